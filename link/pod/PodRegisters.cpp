// Commands the pod executes itself: its registers, the analyser and
// generator block, the capture read-out and the run-time counter.
#include "link/pod/PodLink.h"
#include "podproto/PodProtocol.h"

namespace orlo {

using namespace podproto;

// Depth is 1024 for kind 3, 2048 for kind 'D' only under the IDE profile, and 4096 otherwise. All
// are powers of two, which the index mask in ReadWGPosition needs.
int TPodLink::CaptureDepth() const
{
    if (PodKind == 3)
        return 1024;
    if (PodKind == PodKindD && Profile.Deliverable == TDeliverable::Ide)
        return 2048;
    return 4096;
}

uint8_t TPodLink::MapLARegister(uint8_t reg) const
{
    // Only the low nibble survives, so reg 0x05 and reg 0x25 both map to 0x15.
    if (PodKind == PodKindD && Profile.RemapKindD)
        return uint8_t((reg & 0x0F) | 0x10);
    return reg;
}

// Uses a fixed 1000 ms time-out. With needed 0 any reply, even an empty one, passes, so write
// commands only need the exchange to go through. A short reply latches LinkFailed, and every later
// Skip() then sends nothing until ResetLinkLatch.
bool TPodLink::TargetExchange(int needed)
{
    if (!SendTargetCommand(1000))
        return false;
    if (!ReplyHas(0, needed)) {
        LinkFailed = true; // fewer reply bytes than the command's fields
        return false;
    }
    return true;
}

bool TPodLink::WritePodReg(uint8_t reg, uint8_t value)
{
    // Skip is tested before taking LinkLock. It is also true in simulator mode when the profile
    // tests for it.
    if (Skip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({6, ClassTarget, podcmd::WritePodReg, reg, value});
    return TargetExchange(0);
}

bool TPodLink::ReadPodReg(uint8_t reg, uint8_t &value)
{
    if (Skip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({5, ClassTarget, podcmd::ReadPodReg, reg});
    if (!TargetExchange(1))
        return false;
    value = ReplyFrame[0];
    return true;
}

bool TPodLink::WriteLAReg(uint8_t reg, uint8_t value)
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({6, ClassTarget, podcmd::WriteLAReg, MapLARegister(reg), value});
    return TargetExchange(0);
}

bool TPodLink::ReadLAReg(uint8_t reg, uint8_t &value)
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({5, ClassTarget, podcmd::ReadLAReg, MapLARegister(reg)});
    if (!TargetExchange(1))
        return false;
    value = ReplyFrame[0];
    return true;
}

bool TPodLink::SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &t)
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({14, ClassTarget, podcmd::Trigger, laControl, t[0], t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]});
    return TargetExchange(0);
}

bool TPodLink::ReadAnalyserStatus()
{
    // Under the Tessio profile the values are zeroed before anything can fail, so a skipped or
    // short read leaves zeros. Other profiles keep the last values.
    if (Profile.StatusClearedBeforeSend) {
        PenStates = PenFrequency = PenCounterLow = 0;
        PenCounterHigh = TriggerCountLeft = MemoryLeft = CaptureWritePos = 0;
    }
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassTarget, podcmd::AnalyserStatus});
    if (!TargetExchange(20))
        return false;
    // The 20-byte reply holds three 32-bit values at offsets 0, 4 and 8, then four 16-bit values
    // at 12..18.
    PenStates = ReplyU32(0);
    PenFrequency = ReplyU32(4);
    PenCounterLow = ReplyU32(8);
    PenCounterHigh = ReplyU16(12);
    TriggerCountLeft = ReplyU16(14);
    MemoryLeft = ReplyU16(16);
    CaptureWritePos = ReplyU16(18);
    return true;
}

bool TPodLink::ReadCaptureBlock(std::array<uint8_t, 60> &block)
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassTarget, podcmd::CaptureBlock});
    if (!TargetExchange(60))
        return false;
    std::copy(ReplyFrame, ReplyFrame + 60, block.begin());
    return true;
}

bool TPodLink::SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi)
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({8, ClassTarget, podcmd::WGConfig, wgControl, outputMask, lengthLo, lengthHi});
    return TargetExchange(0);
}

bool TPodLink::ReadWGPositionReply(uint8_t &pattern, uint32_t &remaining, uint16_t &index)
{
    // Only the latch is tested here: the generator position is read in every mode.
    if (LinkFailed)
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassTarget, podcmd::WGPosition});
    if (!TargetExchange(6))
        return false;
    pattern = ReplyFrame[0];
    // Remaining is 24 bits, least significant byte first: bytes 0x10, 0x20, 0x03 give 0x032010.
    remaining = uint32_t(ReplyFrame[1]) | uint32_t(ReplyFrame[2]) << 8 | uint32_t(ReplyFrame[3]) << 16;
    index = ReplyU16(4);
    return true;
}

bool TPodLink::ReadWGPosition()
{
    uint16_t index = 0;
    if (!ReadWGPositionReply(CurPattern, CurRemaining, index))
        return false;
    // With depth 4096, index 5000 becomes 5000 & 4095 = 904.
    CurIndex = uint16_t(index & (CaptureDepth() - 1));
    return true;
}

bool TPodLink::StoreWGBlock()
{
    if (AnalyserSkip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassTarget, podcmd::WGStore});
    return TargetExchange(0);
}

// The write's result is dropped; a failure shows only through the latches.
void TPodLink::ResetRunTimer() { WritePodReg(podreg::RunTimerReset, 1); }

bool TPodLink::ReadRunTimer()
{
    if (Skip())
        return false;
    std::lock_guard lock(LinkLock);
    SetFrame({4, ClassTarget, podcmd::RunTimer});
    if (!TargetExchange(5))
        return false;
    ElapsedCounter = ReplyU32(0);
    // The fifth byte extends the counter to 40 bits.
    ElapsedCounterHigh = ReplyFrame[4];
    return true;
}

bool TPodLink::TargetHalted()
{
    // If the read fails, the last known state is kept. Before any successful read, LastRunState is
    // 0, which counts as halted.
    uint8_t v = LastRunState;
    if (ReadPodReg(podreg::RunState, v))
        LastRunState = v;
    return (LastRunState & 1) == 0;
}

void TPodLink::PollPenStatus()
{
    ReadAnalyserStatus(); // skips by itself (Tessio's clears the status values first)
    // A short status reply has just latched LinkFailed (or simulator mode applies), so the pen
    // values are not requested then.
    if (Skip())
        return;
    ReadPenValues(PenValues);
}

} // namespace orlo
