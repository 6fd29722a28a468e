// The simulated pod's engine: the frames from the host taken apart and
// checked, each frame's command handed to its group (the pod's own
// commands, the target commands, the bulk commands), and the answer framed.
#include "podsim/PodEngine.h"
#include "podsim/PodKinds.h"

#include "podproto/PodProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace orlo::podsim {

using namespace podproto;

// The flash starts erased (FFh). faultSeen_ keeps one counter for each configured fault.
TPodEngine::TPodEngine(TPodSimOptions options) : Flash(FlashSize, 0xFF), opt_(std::move(options))
{
    faultSeen_.assign(opt_.faults.size(), 0);
    // A 'D' pod's firmware is not ours to program: it always runs.
    FirmwareRunning = opt_.kind == KindD || opt_.kind == KindL;
    Memory.resize(4096);
    WGMemory.assign(4096, 0);
}

// Memory is always 4096 entries, so every depth fits; the depth only bounds the wrap.
int TPodEngine::Depth() const
{
    if (opt_.kind == 3)
        return 1024;
    if (opt_.kind == KindD)
        return 2048;
    return 4096;
}

// With a deterministic clock, Feed advances clock_ once per whole frame, including frames whose
// check fails. Otherwise steady-clock nanoseconds are divided by 5 into 5 ns ticks.
uint64_t TPodEngine::Now()
{
    if (opt_.ticksPerFrame)
        return clock_;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return uint64_t(ns) / 5;
}

std::vector<TAction> TPodEngine::Feed(const uint8_t *data, size_t count)
{
    std::vector<TAction> out;
    rx_.insert(rx_.end(), data, data + count);
    while (!rx_.empty()) {
        // The length byte counts the whole frame; below 4 it cannot hold class, code and check, so
        // one byte is dropped and parsing resyncs on the next.
        size_t l = rx_[0];
        if (l < 4) {
            Say("host error: frame length byte " + std::to_string(l) + " is below 4; byte dropped");
            rx_.erase(rx_.begin());
            continue;
        }
        // A partial frame stays in rx_ until more bytes arrive.
        if (rx_.size() < l)
            break;
        Bytes f(rx_.begin(), rx_.begin() + long(l));
        rx_.erase(rx_.begin(), rx_.begin() + long(l));
        clock_ += opt_.ticksPerFrame;
        unsigned sum = 0;
        for (uint8_t b : f)
            sum += b;
        // All bytes, the check byte included, must sum to 0 mod 256.
        if (sum & 0xFF) {
            Say("host error: bad check byte in frame class " + std::to_string(f[1]) + " code " +
                std::to_string(f[2]) + " (sum " + std::to_string(sum & 0xFF) + ", want 0); frame ignored");
            continue;
        }
        HandleFrame(f, out);
        // This scans every action gathered so far, so any Restart, Disappear or End stops the
        // loop.
        for (auto &a : out)
            if (a.kind != TAction::Send)
                return out; // the port goes; later bytes are lost with it
    }
    return out;
}

void TPodEngine::HandleFrame(const Bytes &f, std::vector<TAction> &out)
{
    uint8_t cls = f[1], code = f[2];
    if (Trace) {
        std::string line = "RX " + std::to_string(cls) + "." + std::to_string(code) + " len " + std::to_string(f.size());
        // Analyser register writes show their register and value.
        if (cls == ClassTarget && code == podcmd::WriteLAReg && f.size() == 6) {
            char rv[16];
            std::snprintf(rv, sizeof rv, " reg %02X=%02X", f[3], f[4]);
            line += rv;
        }
        Trace(line);
    }
    if (cls == ClassBuffer) {
        // The layout is length, class 0, offset low, offset high, count, data, check, hence n+6.
        // For example, 3 bytes at offset 100h arrive in a 9-byte frame.
        size_t n = f.size() >= 5 ? f[4] : 0;
        size_t offset = size_t(f[2]) | size_t(f[3]) << 8;
        if (f.size() != n + 6) {
            Say("host error: buffer write of " + std::to_string(n) + " bytes in a frame of length " +
                std::to_string(f.size()));
            return;
        }
        if (offset + n > buffer_.size()) {
            Say("host error: buffer write beyond the 1024-byte buffer at offset " + std::to_string(offset));
            return;
        }
        std::memcpy(buffer_.data() + offset, f.data() + 5, n);
        return;
    }
    std::optional<Bytes> payload;
    if (cls == ClassSystem) {
        payload = HandleSystem(f, out);
        if (!out.empty() && out.back().kind == TAction::Restart) {
            // The restart commands await no answer; faults do not apply.
            return;
        }
    } else if (cls == ClassTarget) {
        if (!FirmwareRunning) {
            Say("host error: class 3 command " + std::to_string(code) + " sent while the pod runs its loader");
            return;
        }
        payload = HandleTarget(f);
    } else if (cls == ClassBulk) {
        payload = HandleBulk(f, out);
    } else {
        Say("host error: unknown frame class " + std::to_string(cls));
        return;
    }
    if (!payload)
        return;
    // The reply's length byte counts the two header bytes plus the payload; class 8 replies also
    // take ReplyTarget. ApplyFaults decides what is finally sent.
    Bytes frame(payload->size() + 2);
    frame[0] = uint8_t(frame.size());
    frame[1] = cls == ClassSystem ? ReplySystem : ReplyTarget;
    std::copy(payload->begin(), payload->end(), frame.begin() + 2);
    ApplyFaults(f, frame, out);
}

std::optional<Bytes> TPodEngine::HandleBulk(const Bytes &f, std::vector<TAction> &out)
{
    if (!FirmwareRunning) {
        Say("host error: class 8 command " + std::to_string(f[2]) + " sent while the pod runs its loader");
        return std::nullopt;
    }
    Bytes bulk;
    if (f[2] == armcmd::TestLinkTransfer)
        return LinkTest(f, out);
    // The parameters exclude the length, class, code and check bytes, hence size minus 4.
    auto a = Chip ? Chip->BulkCommand(f[2], f.data() + 3, int(f.size()) - 4, bulk) : std::nullopt;
    if (!a) {
        Say("host error: class 8 command " + std::to_string(f[2]) + " has no target to serve it");
        return std::nullopt;
    }
    // The bulk frames are queued here, before the reply frame that HandleFrame queues after this
    // returns.
    SendBulk(bulk, out);
    return a;
}

void TPodEngine::SendBulk(const Bytes &bulk, std::vector<TAction> &out)
{
    // The data first, in frames of the bulk types, then the reply frame.
    Bytes frames;
    // For example, 600 bytes give frames of 253, 253 and 94 bytes with length bytes 255, 255 and
    // 96; only the first has type ReplyBulkFirst. All of them go in one Send action, and empty
    // bulk data sends nothing.
    for (size_t at = 0; at < bulk.size(); at += tracecmd::BulkFramePayload) {
        size_t n = std::min<size_t>(tracecmd::BulkFramePayload, bulk.size() - at);
        frames.push_back(uint8_t(n + 2));
        frames.push_back(at == 0 ? ReplyBulkFirst : ReplyBulkNext);
        frames.insert(frames.end(), bulk.begin() + long(at), bulk.begin() + long(at + n));
    }
    if (!frames.empty())
        out.push_back({TAction::Send, frames, 0});
}

bool TPodEngine::ExpectLength(const Bytes &f, size_t length)
{
    if (f.size() == length)
        return true;
    Say("host error: command 1." + std::to_string(f[2]) + " has length " + std::to_string(f.size()) + ", want " +
        std::to_string(length));
    return false;
}

} // namespace orlo::podsim
