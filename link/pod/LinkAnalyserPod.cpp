#include "link/pod/LinkAnalyserPod.h"

namespace orlo {

bool TLinkAnalyserPod::ReadAnalyserStatus(TAnalyserStatus &status)
{
    status = {};
    if (!link_.ReadAnalyserStatus())
        return false;
    status.PenStates = link_.PenStates;
    status.PenFrequency = link_.PenFrequency;
    status.PenCounterLow = link_.PenCounterLow;
    status.PenCounterHigh = link_.PenCounterHigh;
    status.TriggerCountLeft = link_.TriggerCountLeft;
    status.MemoryLeft = link_.MemoryLeft;
    status.CaptureWritePos = link_.CaptureWritePos;
    return true;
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
    link_.WriteBlock(false, data1024, 1024, status);
    link_.StoreWGBlock();
}

} // namespace orlo
