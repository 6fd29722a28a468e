#include "podsim/VaskoChip.h"

#include "link/pod/PodProtocol.h"

#include <algorithm>
#include <chrono>

namespace orlo::podsim {

namespace {
constexpr size_t MaxHistory = 1024;
namespace vskcmd = podproto::vskcmd;
} // namespace

TVaskoChip::TVaskoChip()
{
    mem_ = std::make_unique<TMemoryImages>();
    std::fill(mem_->CodeImage.begin(), mem_->CodeImage.end(), 0);
    core_ = std::make_unique<TSim8051>(*mem_);
    core_->ResetTarget();
    thread_ = std::thread([this] { RunLoop(); });
}

TVaskoChip::~TVaskoChip()
{
    {
        std::lock_guard l(lock_);
        quit_ = true;
        running_ = false;
    }
    changed_.notify_all();
    thread_.join();
}

void TVaskoChip::Say(const std::string &s)
{
    if (Complain)
        Complain(s);
}

std::optional<uint64_t> TVaskoChip::RunTime() const
{
    std::lock_guard l(lock_);
    return core_->ElapsedCounter * 100;
}

uint8_t TVaskoChip::IRam(uint8_t a)
{
    std::lock_guard l(lock_);
    return Indirect(a);
}

uint8_t TVaskoChip::XData(uint16_t a)
{
    std::lock_guard l(lock_);
    return mem_->XDataImage[a];
}

uint16_t TVaskoChip::PC()
{
    std::lock_guard l(lock_);
    return core_->CorePC;
}

void TVaskoChip::Halt()
{
    running_ = false;
    control_[1] &= uint16_t(~0x10); // the break request is served
    breakRequest_ = false;
    changed_.notify_all();
}

void TVaskoChip::RunLoop()
{
    std::unique_lock l(lock_);
    while (!quit_) {
        if (!running_) {
            changed_.wait(l, [&] { return quit_ || running_; });
            continue;
        }
        if (breakRequest_) {
            Halt();
            continue;
        }
        // Slices of instructions; the breakpoint list stops the core before
        // it executes an instruction at a planted address.
        bool stopped = false;
        for (int i = 0; i < 500 && !stopped; ++i) {
            core_->SimRunCount = 1;
            core_->RunBreakList = {};
            core_->SimRun();
            if (historyOn_ && history_.size() < MaxHistory)
                history_.push_back(core_->CorePC);
            stopped = std::find(breaks_.begin(), breaks_.end(), core_->CorePC) != breaks_.end();
        }
        if (stopped) {
            Halt();
            continue;
        }
        l.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        l.lock();
    }
}

bool TVaskoChip::Expect(uint8_t code, int count, int want)
{
    if (count == want)
        return true;
    Say("host error: target command " + std::to_string(code) + " with " + std::to_string(count) +
        " parameter bytes, want " + std::to_string(want));
    return false;
}

std::optional<Bytes> TVaskoChip::MonitorCommand(uint8_t code, const uint8_t *p, int n)
{
    std::unique_lock l(lock_);
    auto u16 = [&](int at) { return uint16_t(p[at] | p[at + 1] << 8); };
    // Commands that touch the target's memories need it stopped.
    auto stopped = [&] {
        if (running_) {
            Say("host error: target command " + std::to_string(code) + " while the target runs");
            return false;
        }
        return true;
    };
    switch (code) {
    case vskcmd::WriteControl: // control words
        if (!Expect(code, n, 8))
            return std::nullopt;
        for (int i = 0; i < 4; ++i)
            control_[size_t(i)] = u16(2 * i);
        if ((control_[1] & 0x10) && running_) {
            breakRequest_ = true;
            changed_.notify_all();
            // Answer once the core has taken the request.
            changed_.wait_for(l, std::chrono::milliseconds(500), [&] { return !running_; });
        }
        return Bytes{0};
    case vskcmd::ReadStatus: { // status
        if (!Expect(code, n, 0))
            return std::nullopt;
        uint16_t status = uint16_t((Absent ? 0 : 0x08) | (running_ ? 0x01 : 0));
        Bytes r = {uint8_t(status), uint8_t(status >> 8), 0, 0};
        for (uint16_t c : control_) {
            r.push_back(uint8_t(c));
            r.push_back(uint8_t(c >> 8));
        }
        return r;
    }
    case vskcmd::SetCodeAddress:
        if (!Expect(code, n, 2))
            return std::nullopt;
        codeAddress_ = u16(0);
        return Bytes{0};
    case vskcmd::WriteCodeChunk:
    case vskcmd::WriteXDataChunk:
    case vskcmd::WriteIRam:
    case vskcmd::WriteSFR: {
        int head = code == vskcmd::WriteCodeChunk || code == vskcmd::WriteXDataChunk ? 3 : 2;
        if (n < head || n != head + p[0]) {
            Say("host error: write command " + std::to_string(code) + " of length " + std::to_string(n));
            return std::nullopt;
        }
        if (!stopped())
            return Bytes{0};
        int count = p[0];
        if (code == vskcmd::WriteCodeChunk) {
            uint16_t a = u16(1);
            if (count > 28)
                Say("host error: code write of " + std::to_string(count) + " bytes");
            if (a != codeAddress_)
                Say("host error: code write at " + std::to_string(a) + " after the code address " +
                    std::to_string(codeAddress_));
            for (int i = 0; i < count; ++i)
                mem_->CodeImage[uint16_t(a + i)] = p[3 + i];
            codeAddress_ = uint16_t(a + count);
        } else if (code == vskcmd::WriteXDataChunk) {
            uint16_t a = u16(1);
            for (int i = 0; i < count; ++i)
                mem_->XDataImage[uint16_t(a + i)] = p[3 + i];
        } else if (code == vskcmd::WriteIRam) {
            for (int i = 0; i < count && p[1] + i < 256; ++i)
                Indirect(uint8_t(p[1] + i)) = p[2 + i];
        } else {
            for (int i = 0; i < count && p[1] + i < 256; ++i) {
                if (p[1] + i < 0x80)
                    Say("host error: SFR write below 80h");
                else
                    Direct(uint8_t(p[1] + i)) = p[2 + i];
            }
        }
        return Bytes{0};
    }
    case vskcmd::SetBreakpoint: {
        if (n < 3 || n != 3 + p[0]) {
            Say("host error: breakpoint command of length " + std::to_string(n));
            return std::nullopt;
        }
        uint16_t a = u16(1);
        for (int i = 0; i < p[0]; ++i) {
            uint16_t at = uint16_t(a + i);
            auto it = std::find(breaks_.begin(), breaks_.end(), at);
            if (p[3 + i] == 4 && it == breaks_.end())
                breaks_.push_back(at);
            else if (p[3 + i] == 0 && it != breaks_.end())
                breaks_.erase(it);
        }
        return Bytes{0};
    }
    case vskcmd::ReadXDataChunk: {
        if (!Expect(code, n, 3) || p[0] > 32)
            return std::nullopt;
        Bytes r;
        for (int i = 0; i < p[0]; ++i)
            r.push_back(mem_->XDataImage[uint16_t(u16(1) + i)]);
        return r;
    }
    case vskcmd::ReadIRam:
    case vskcmd::ReadSFR: {
        if (!Expect(code, n, 2))
            return std::nullopt;
        Bytes r;
        for (int i = 0; i < p[0] && p[1] + i < 256; ++i)
            r.push_back(code == vskcmd::ReadIRam ? Indirect(uint8_t(p[1] + i)) : Direct(uint8_t(p[1] + i)));
        return r;
    }
    case vskcmd::ClearCodeRange: {
        if (!Expect(code, n, 5) || !stopped())
            return Bytes{0};
        for (uint32_t a = u16(0); a <= u16(2); ++a)
            mem_->CodeImage[a] = p[4];
        return Bytes{0};
    }
    case vskcmd::Step: // one instruction
        if (!Expect(code, n, 0) || !stopped())
            return Bytes{0};
        core_->SimRunCount = 1;
        core_->RunBreakList = {};
        core_->SimRun();
        ++runs_;
        if (historyOn_ && history_.size() < MaxHistory)
            history_.push_back(core_->CorePC);
        return Bytes{0};
    case vskcmd::Go:
        if (!Expect(code, n, 0) || !stopped())
            return Bytes{0};
        breakRequest_ = false;
        ++runs_;
        running_ = true;
        changed_.notify_all();
        return Bytes{0};
    case vskcmd::ReadStoppedState: {
        if (!Expect(code, n, 0))
            return std::nullopt;
        uint16_t pc = core_->CorePC;
        return Bytes{Direct(0xE0), Direct(0xD0), Direct(0x83), Direct(0x82), uint8_t(pc), uint8_t(pc >> 8), Direct(0)};
    }
    case vskcmd::WriteStoppedState:
        if (!Expect(code, n, 7) || !stopped())
            return Bytes{0};
        Direct(0xE0) = p[0];
        Direct(0xD0) = p[1];
        Direct(0x83) = p[2];
        Direct(0x82) = p[3];
        core_->CorePC = u16(4);
        Direct(0) = p[6];
        return Bytes{0};
    case vskcmd::ResetTarget:
        if (!Expect(code, n, 4))
            return std::nullopt;
        if (p[0] != 200 || p[1] != 2)
            Say("host error: reset with parameters " + std::to_string(p[0]) + ", " + std::to_string(p[1]));
        if (p[2] || p[3])
            Say("host error: reset frame with non-zero spare bytes");
        running_ = false;
        breaks_.clear();
        core_->ResetCpu();
        core_->CorePC = 0;
        core_->ElapsedCounter = 0;
        return Bytes{uint8_t(Absent ? 0 : vskcmd::ResetDone), vskcmd::HistoryAvailable};
    case vskcmd::StartHistory:
        historyOn_ = true;
        history_.clear();
        return Bytes{0};
    case vskcmd::ReadHistoryCount:
        return Bytes{uint8_t(history_.size() >> 8), uint8_t(history_.size())};
    case vskcmd::ReadHistory: {
        if (!Expect(code, n, 1) || p[0] > 28)
            return std::nullopt;
        Bytes r;
        for (int i = 0; i < p[0]; ++i) {
            uint16_t v = i < int(history_.size()) ? history_[size_t(i)] : 0;
            r.push_back(uint8_t(v));
            r.push_back(uint8_t(v >> 8));
        }
        history_.erase(history_.begin(), history_.begin() + std::min<long>(p[0], long(history_.size())));
        return r;
    }
    default:
        Say("host error: unknown target command " + std::to_string(code));
        return std::nullopt;
    }
}

} // namespace orlo::podsim
