#pragma once
// The analyser's pod over a debugging session: each command goes over the
// link of the session of the moment (a program that builds a new session
// for a new mode hands the way to it), and does nothing without a link
// (simulator mode). Its users never name the link.
#include "analyser/core/AnalyserPod.h"
#include "analyserlink/LinkAnalyserPod.h"

#include <functional>
#include <optional>
#include <utility>

namespace orlo {

class TSessionAnalyserPod : public IAnalyserPod {
public:
    // pod: the analyser commands over the session's link of the moment,
    // none without one; linkFailed: whether that session has no working
    // link (simulator mode counts as a failed link).
    TSessionAnalyserPod(std::function<std::optional<TLinkAnalyserPod>()> pod, std::function<bool()> linkFailed)
        : pod_(std::move(pod)), linkFailed_(std::move(linkFailed))
    {
    }
    bool LinkFailed() const override { return linkFailed_(); }
    void WriteLAReg(uint8_t reg, uint8_t value) override;
    bool ReadLAReg(uint8_t reg, uint8_t &value) override;
    void SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger) override;
    bool ReadAnalyserStatus(TAnalyserStatus &status) override;
    bool ReadCaptureBlock(std::array<uint8_t, 60> &block) override;
    void SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi) override;
    bool ReadWGPosition(TWGPositionReply &reply) override;
    void WriteGeneratorBlock(const uint8_t *data1024) override;
    void Sleep(int milliseconds) override;

private:
    std::function<std::optional<TLinkAnalyserPod>()> pod_;
    std::function<bool()> linkFailed_;
};

} // namespace orlo
