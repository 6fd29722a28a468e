#include "analyserlink/LinkAnalyserPod.h"

#include "link/session/DebugSession.h"

namespace orlo {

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
