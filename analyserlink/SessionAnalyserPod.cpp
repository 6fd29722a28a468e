/*
 * Forwards each analyser and generator command to the pod that pod_ yields at the moment of the
 * call, so a command reaches whichever session is current. With no pod, commands that send are
 * dropped and reads return false.
 */
#include "analyserlink/SessionAnalyserPod.h"

namespace orlo {

void TSessionAnalyserPod::WriteLAReg(uint8_t reg, uint8_t value)
{
    if (auto pod = pod_())
        pod->WriteLAReg(reg, value);
}

bool TSessionAnalyserPod::ReadLAReg(uint8_t reg, uint8_t &value)
{
    // pod_ is called again for every command and never kept, because the current session can
    // change between calls. A read without a pod returns false and leaves value as it was.
    auto pod = pod_();
    return pod && pod->ReadLAReg(reg, value);
}

void TSessionAnalyserPod::SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger)
{
    if (auto pod = pod_())
        pod->SendTriggerSettings(laControl, trigger);
}

bool TSessionAnalyserPod::ReadAnalyserStatus(TAnalyserStatus &status)
{
    auto pod = pod_();
    return pod && pod->ReadAnalyserStatus(status);
}

bool TSessionAnalyserPod::ReadCaptureBlock(std::array<uint8_t, 60> &block)
{
    auto pod = pod_();
    return pod && pod->ReadCaptureBlock(block);
}

void TSessionAnalyserPod::SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi)
{
    if (auto pod = pod_())
        pod->SendWGConfig(wgControl, outputMask, lengthLo, lengthHi);
}

bool TSessionAnalyserPod::ReadWGPosition(TWGPositionReply &reply)
{
    auto pod = pod_();
    return pod && pod->ReadWGPosition(reply);
}

void TSessionAnalyserPod::WriteGeneratorBlock(const uint8_t *data1024)
{
    if (auto pod = pod_())
        pod->WriteGeneratorBlock(data1024);
}

void TSessionAnalyserPod::Sleep(int milliseconds)
{
    if (auto pod = pod_())
        pod->Sleep(milliseconds);
}

} // namespace orlo
