#pragma once
// The analyser and generator logic's view of the pod, served by the pod link.
#include "analyser/core/AnalyserPod.h"

#include <optional>

namespace orlo {

class TDebugSession;
class TPodLink;

class TLinkAnalyserPod : public IAnalyserPod {
public:
    explicit TLinkAnalyserPod(TPodLink &link) : link_(link) {}
    bool LinkFailed() const override;
    void WriteLAReg(uint8_t reg, uint8_t value) override;
    bool ReadLAReg(uint8_t reg, uint8_t &value) override;
    void SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger) override;
    bool ReadAnalyserStatus(TAnalyserStatus &status) override;
    bool ReadCaptureBlock(std::array<uint8_t, 60> &block) override;
    void SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi) override;
    bool ReadWGPosition(TWGPositionReply &reply) override;
    void WriteGeneratorBlock(const uint8_t *data1024) override;
    void Sleep(int milliseconds) override;
    // The generator's blocks go out as one write each (the ARM driver's
    // pod link), not frame by frame.
    bool BatchedBlocks = false;

private:
    TPodLink &link_;
};

// The analyser's pod over a debugging session's link; none in simulator
// mode. Made for each use: the session's link is the one of the moment.
std::optional<TLinkAnalyserPod> SessionAnalyserPod(TDebugSession &session);

} // namespace orlo
