#include "analyserlink/LinkAnalyserPod.h"

#include "link/pod/PodLink.h"
#include "link/session/DebugSession.h"

namespace orlo {

bool TLinkAnalyserPod::LinkFailed() const { return link_.LinkFailed; }
void TLinkAnalyserPod::WriteLAReg(uint8_t reg, uint8_t value) { link_.WriteLAReg(reg, value); }
bool TLinkAnalyserPod::ReadLAReg(uint8_t reg, uint8_t &value) { return link_.ReadLAReg(reg, value); }

void TLinkAnalyserPod::SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger)
{
    link_.SendTriggerSettings(laControl, trigger);
}

bool TLinkAnalyserPod::ReadCaptureBlock(std::array<uint8_t, 60> &block) { return link_.ReadCaptureBlock(block); }

void TLinkAnalyserPod::SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi)
{
    link_.SendWGConfig(wgControl, outputMask, lengthLo, lengthHi);
}

void TLinkAnalyserPod::Sleep(int milliseconds) { link_.Wait(milliseconds); }

bool TLinkAnalyserPod::ReadAnalyserStatus(TAnalyserStatus &status)
{
    // The link keeps the status values: a read that sends nothing leaves
    // them as they were (Tessio's profile clears them first).
    bool read = link_.ReadAnalyserStatus();
    status.PenStates = link_.PenStates;
    status.PenFrequency = link_.PenFrequency;
    status.PenCounterLow = link_.PenCounterLow;
    status.PenCounterHigh = link_.PenCounterHigh;
    status.TriggerCountLeft = link_.TriggerCountLeft;
    status.MemoryLeft = link_.MemoryLeft;
    status.CaptureWritePos = link_.CaptureWritePos;
    return read;
}

bool TLinkAnalyserPod::ReadWGPosition(TWGPositionReply &reply)
{
    // The raw reply; the analyser takes the index modulo its depth and
    // searches the position in its own records.
    return link_.ReadWGPositionReply(reply.CurPattern, reply.CurRemaining, reply.CurIndex);
}

void TLinkAnalyserPod::WriteGeneratorBlock(const uint8_t *data1024)
{
    int status = 0;
    if (BatchedBlocks)
        link_.WriteBlockBatched(false, data1024, 1024, status);
    else
        link_.WriteBlock(false, data1024, 1024, status);
    link_.StoreWGBlock();
}

std::optional<TLinkAnalyserPod> SessionAnalyserPod(TDebugSession &session)
{
    if (TPodLink *link = session.Link())
        return TLinkAnalyserPod(*link);
    return std::nullopt;
}

} // namespace orlo
