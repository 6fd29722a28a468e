/*
 * Simulates the target chip of a second pod command set. It has its own 8051 core with erased
 * flash and a run thread that executes one instruction at a time. After each instruction the
 * thread checks the program counter against the planted breakpoints and can record it in a capped
 * history. MonitorCommand takes the lock and dispatches each command code. Commands that change
 * memory or the core are answered with a zero byte and no effect while the target runs. Host
 * mistakes are reported through Complain, and malformed frames mostly get no answer at all.
 */
#include "podsim/VaskoChip.h"

#include "common/Bytes.h"
#include "mcs51/Sfr.h"
#include "podproto/PodProtocol.h"

#include <algorithm>
#include <chrono>

namespace orlo::podsim {

namespace {
// Caps the program-counter history at 1024 entries. Later steps are not recorded until ReadHistory
// drains it.
constexpr size_t MaxHistory = 1024;
namespace vskcmd = podproto::vskcmd;
} // namespace

// The core is reset before the run thread starts, because RunLoop reads it at once.
TVaskoChip::TVaskoChip()
{
    mem_ = std::make_unique<TMemoryImages>();
    std::fill(mem_->CodeImage.begin(), mem_->CodeImage.end(), 0xFF); // erased flash
    core_ = std::make_unique<TSim8051>(*mem_);
    core_->ResetTarget();
    thread_ = std::thread([this] { RunLoop(); });
}

// quit_ is set under the lock so the thread's wait predicate cannot miss it before notify_all.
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

// Multiplies the core's elapsed counter by 100.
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

// Called with the lock held. Clearing bit 10h of the second control word makes a later ReadStatus
// show the break request as served.
void TVaskoChip::Halt()
{
    running_ = false;
    control_[1] &= uint16_t(~0x10); // the break request is served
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
        // Slices of instructions; the breakpoint list stops the core before
        // it executes an instruction at a planted address.
        bool stopped = false;
        // A breakpoint is checked against the PC after each step. The core therefore halts before
        // executing the instruction at a planted address, and that instruction runs on the next
        // Go. A slice has up to 500 instructions.
        for (int i = 0; i < 500 && !stopped; ++i) {
            core_->SimRun(1);
            if (historyOn_ && history_.size() < MaxHistory)
                history_.push_back(core_->CorePC);
            stopped = std::find(breaks_.begin(), breaks_.end(), core_->CorePC) != breaks_.end();
        }
        if (stopped) {
            Halt();
            continue;
        }
        // The lock is released between slices so commands can come in.
        l.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        l.lock();
    }
}

// Parameter lengths must match exactly.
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
    switch (code) {
    case vskcmd::WriteControl: return WriteControl(p, n);
    case vskcmd::ReadStatus: return ReadStatus(n);
    case vskcmd::SetCodeAddress: return SetCodeAddress(p, n);
    case vskcmd::WriteCodeChunk: return WriteCodeChunk(p, n);
    case vskcmd::WriteXDataChunk: return WriteXDataChunk(p, n);
    case vskcmd::WriteIRam: return WriteIRam(p, n);
    case vskcmd::WriteSFR: return WriteSFR(p, n);
    case vskcmd::SetBreakpoint: return SetBreakpoint(p, n);
    case vskcmd::ReadXDataChunk: return ReadXDataChunk(p, n);
    case vskcmd::ReadIRam: return ReadRam(code, p, n);
    case vskcmd::ReadSFR: return ReadRam(code, p, n);
    case vskcmd::ClearCodeRange: return ClearCodeRange(p, n);
    case vskcmd::Step: return Step(n);
    case vskcmd::Go: return Go(n);
    case vskcmd::ReadStoppedState: return ReadStoppedState(n);
    case vskcmd::WriteStoppedState: return WriteStoppedState(p, n);
    case vskcmd::ResetTarget: return ResetTarget(p, n);
    case vskcmd::StartHistory: return StartHistory();
    // The count is sent high byte first, unlike the little-endian words elsewhere.
    case vskcmd::ReadHistoryCount: return Bytes{uint8_t(history_.size() >> 8), uint8_t(history_.size())};
    case vskcmd::ReadHistory: return ReadHistory(p, n);
    default:
        Say("host error: unknown target command " + std::to_string(code));
        return std::nullopt;
    }
}

bool TVaskoChip::Stopped(uint8_t code)
{
    // Commands that touch the target's memories need it stopped.
    if (!running_)
        return true;
    Say("host error: target command " + std::to_string(code) + " while the target runs");
    return false;
}

// Takes eight bytes as four little-endian control words.
std::optional<Bytes> TVaskoChip::WriteControl(const uint8_t *p, int n)
{
    if (!Expect(vskcmd::WriteControl, n, 8))
        return std::nullopt;
    for (int i = 0; i < 4; ++i)
        control_[size_t(i)] = GetLe16(p + 2 * i);
    // The core runs its slices under the lock, so it stands between two
    // instructions here: the break takes effect before the answer, however
    // late the run thread would get to it.
    if ((control_[1] & 0x10) && running_)
        Halt();
    return Bytes{0};
}

// Status bit 08h is set unless Absent, and bit 01h is set while running. Two zero bytes follow,
// then the four control words, low byte first, for 12 bytes in all.
std::optional<Bytes> TVaskoChip::ReadStatus(int n)
{
    if (!Expect(vskcmd::ReadStatus, n, 0))
        return std::nullopt;
    uint16_t status = uint16_t((Absent ? 0 : 0x08) | (running_ ? 0x01 : 0));
    Bytes r = {uint8_t(status), uint8_t(status >> 8), 0, 0};
    for (uint16_t c : control_) {
        r.push_back(uint8_t(c));
        r.push_back(uint8_t(c >> 8));
    }
    return r;
}

// WriteCodeChunk compares its address against this one.
std::optional<Bytes> TVaskoChip::SetCodeAddress(const uint8_t *p, int n)
{
    if (!Expect(vskcmd::SetCodeAddress, n, 2))
        return std::nullopt;
    codeAddress_ = GetLe16(p);
    return Bytes{0};
}

// The first parameter byte is the payload count. The length must be the header plus that count,
// e.g. header 3 with a count of 5 needs 8 bytes.
bool TVaskoChip::WriteFrame(uint8_t code, const uint8_t *p, int n, int head)
{
    if (n >= head && n == head + p[0])
        return true;
    Say("host error: write command " + std::to_string(code) + " of length " + std::to_string(n));
    return false;
}

// More than 28 bytes, or an address other than the expected one, is reported but still written.
// The expected address then advances past the chunk and wraps at FFFFh.
std::optional<Bytes> TVaskoChip::WriteCodeChunk(const uint8_t *p, int n)
{
    // Count, address, bytes.
    if (!WriteFrame(vskcmd::WriteCodeChunk, p, n, 3))
        return std::nullopt;
    if (!Stopped(vskcmd::WriteCodeChunk))
        return Bytes{0};
    int count = p[0];
    uint16_t a = GetLe16(p + 1);
    if (count > 28)
        Say("host error: code write of " + std::to_string(count) + " bytes");
    if (a != codeAddress_)
        Say("host error: code write at " + std::to_string(a) + " after the code address " +
            std::to_string(codeAddress_));
    for (int i = 0; i < count; ++i)
        mem_->CodeImage[uint16_t(a + i)] = p[3 + i];
    codeAddress_ = uint16_t(a + count);
    return Bytes{0};
}

std::optional<Bytes> TVaskoChip::WriteXDataChunk(const uint8_t *p, int n)
{
    // Count, address, bytes.
    if (!WriteFrame(vskcmd::WriteXDataChunk, p, n, 3))
        return std::nullopt;
    if (!Stopped(vskcmd::WriteXDataChunk))
        return Bytes{0};
    // No continuity check is made, unlike code writes. Addresses wrap at FFFFh.
    uint16_t a = GetLe16(p + 1);
    for (int i = 0; i < p[0]; ++i)
        mem_->XDataImage[uint16_t(a + i)] = p[3 + i];
    return Bytes{0};
}

std::optional<Bytes> TVaskoChip::WriteIRam(const uint8_t *p, int n)
{
    // Count, position, bytes.
    if (!WriteFrame(vskcmd::WriteIRam, p, n, 2))
        return std::nullopt;
    if (!Stopped(vskcmd::WriteIRam))
        return Bytes{0};
    // The write stops at position FFh instead of wrapping.
    for (int i = 0; i < p[0] && p[1] + i < 256; ++i)
        Indirect(uint8_t(p[1] + i)) = p[2 + i];
    return Bytes{0};
}

std::optional<Bytes> TVaskoChip::WriteSFR(const uint8_t *p, int n)
{
    // Count, position, bytes.
    if (!WriteFrame(vskcmd::WriteSFR, p, n, 2))
        return std::nullopt;
    if (!Stopped(vskcmd::WriteSFR))
        return Bytes{0};
    // Positions below 80h are reported and skipped. The rest go to the SFRs through Direct.
    for (int i = 0; i < p[0] && p[1] + i < 256; ++i) {
        if (p[1] + i < 0x80)
            Say("host error: SFR write below 80h");
        else
            Direct(uint8_t(p[1] + i)) = p[2 + i];
    }
    return Bytes{0};
}

// A value of 4 plants only if the address is absent, so duplicates never appear. 0 removes only if
// present. Other values are ignored.
std::optional<Bytes> TVaskoChip::SetBreakpoint(const uint8_t *p, int n)
{
    // Count, address, one value per address: 4 plants, 0 removes.
    if (n < 3 || n != 3 + p[0]) {
        Say("host error: breakpoint command of length " + std::to_string(n));
        return std::nullopt;
    }
    uint16_t a = GetLe16(p + 1);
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

// Reads need no stopped target. The run thread is held at the lock, so a running target shows its
// state between instructions.
std::optional<Bytes> TVaskoChip::ReadXDataChunk(const uint8_t *p, int n)
{
    if (!Expect(vskcmd::ReadXDataChunk, n, 3) || p[0] > 32)
        return std::nullopt;
    Bytes r;
    for (int i = 0; i < p[0]; ++i)
        r.push_back(mem_->XDataImage[uint16_t(GetLe16(p + 1) + i)]);
    return r;
}

std::optional<Bytes> TVaskoChip::ReadRam(uint8_t code, const uint8_t *p, int n)
{
    // Count, position: internal RAM (ReadIRam) or the SFRs (ReadSFR).
    if (!Expect(code, n, 2))
        return std::nullopt;
    Bytes r;
    for (int i = 0; i < p[0] && p[1] + i < 256; ++i)
        r.push_back(code == vskcmd::ReadIRam ? Indirect(uint8_t(p[1] + i)) : Direct(uint8_t(p[1] + i)));
    return r;
}

// A bad length or a running target gets the zero answer, not silence. The 32-bit counter lets an
// end of FFFFh finish. An end below the start clears nothing, and both ends are inclusive.
std::optional<Bytes> TVaskoChip::ClearCodeRange(const uint8_t *p, int n)
{
    if (!Expect(vskcmd::ClearCodeRange, n, 5) || !Stopped(vskcmd::ClearCodeRange))
        return Bytes{0};
    // The range is erased: blank flash reads FFh, whatever the value byte
    // (the host sends 0).
    for (uint32_t a = GetLe16(p); a <= GetLe16(p + 2); ++a)
        mem_->CodeImage[a] = 0xFF;
    return Bytes{0};
}

// A step counts as a run, like Go.
std::optional<Bytes> TVaskoChip::Step(int n)
{
    // One instruction.
    if (!Expect(vskcmd::Step, n, 0) || !Stopped(vskcmd::Step))
        return Bytes{0};
    core_->SimRun(1);
    ++runs_;
    if (historyOn_ && history_.size() < MaxHistory)
        history_.push_back(core_->CorePC);
    return Bytes{0};
}

// Only wakes the thread. Breakpoints and a break request in the control words end the run.
std::optional<Bytes> TVaskoChip::Go(int n)
{
    if (!Expect(vskcmd::Go, n, 0) || !Stopped(vskcmd::Go))
        return Bytes{0};
    ++runs_;
    running_ = true;
    changed_.notify_all();
    return Bytes{0};
}

std::optional<Bytes> TVaskoChip::ReadStoppedState(int n)
{
    if (!Expect(vskcmd::ReadStoppedState, n, 0))
        return std::nullopt;
    // Answers ACC, PSW, DPH, DPL, the PC low byte first, and internal RAM byte 0.
    uint16_t pc = core_->CorePC;
    return Bytes{Direct(sfr::ACC), Direct(sfr::PSW), Direct(sfr::DPH), Direct(sfr::DPL),
                 uint8_t(pc),      uint8_t(pc >> 8), Direct(0)};
}

std::optional<Bytes> TVaskoChip::WriteStoppedState(const uint8_t *p, int n)
{
    // ACC, PSW, DPH, DPL, the PC, internal RAM byte 0.
    if (!Expect(vskcmd::WriteStoppedState, n, 7) || !Stopped(vskcmd::WriteStoppedState))
        return Bytes{0};
    Direct(sfr::ACC) = p[0];
    Direct(sfr::PSW) = p[1];
    Direct(sfr::DPH) = p[2];
    Direct(sfr::DPL) = p[3];
    core_->CorePC = GetLe16(p + 4);
    Direct(0) = p[6];
    return Bytes{0};
}

// Parameters other than 200 and 2 with zero spare bytes are reported, but the reset still happens.
// Breakpoints are cleared and the cycle counter restarts, while the history is kept.
std::optional<Bytes> TVaskoChip::ResetTarget(const uint8_t *p, int n)
{
    if (!Expect(vskcmd::ResetTarget, n, 4))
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
    // An absent target answers 0 in place of the done code.
    return Bytes{uint8_t(Absent ? 0 : vskcmd::ResetDone), vskcmd::HistoryAvailable};
}

std::optional<Bytes> TVaskoChip::StartHistory()
{
    historyOn_ = true;
    history_.clear();
    return Bytes{0};
}

// Up to 28 entries are answered, with zeros padding any shortfall. The entries sent are then
// dropped from the front. With 3 stored and 5 asked, the answer holds 3 PCs and 2 zero entries,
// and the history ends empty.
std::optional<Bytes> TVaskoChip::ReadHistory(const uint8_t *p, int n)
{
    // Count entries, each a program counter, low byte first.
    if (!Expect(vskcmd::ReadHistory, n, 1) || p[0] > 28)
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

} // namespace orlo::podsim
