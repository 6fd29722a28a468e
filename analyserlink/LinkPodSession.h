#pragma once
// The analyser program's pod connection over the pod link: the full connect
// with its image updates, the latch, the pen values, and the analyser and
// generator commands (TLinkAnalyserPod).
#include "analyser/core/AnalyserProgram.h"
#include "analyserlink/LinkAnalyserPod.h"
#include "link/pod/PodLink.h"

namespace orlo {

class TLinkPodSession : public IPodSession {
public:
    explicit TLinkPodSession(TPodLink &link) : Link(link), pod_(link) {}
    TPodLink &Link;

    bool PortSearchBusy() const override { return Link.PortSearchBusy; }
    bool Connect(TLAKind laKind, bool chinese) override;
    void Disconnect() override;
    bool LinkFailed() const override { return Link.LinkFailed; }
    void SetLinkFailed(bool failed) override { Link.LinkFailed = failed; }
    bool TargetLost() const override { return Link.TargetLost; }
    uint32_t PodID() const override { return Link.PodID; }
    uint8_t PodKind() const override { return Link.PodKind; }
    bool ReadPenValues(std::array<uint16_t, 8> &values) override;
    IAnalyserPod &AnalyserPod() override { return pod_; }
    TLinkAnalyserPod &LinkPod() { return pod_; }

private:
    TLinkAnalyserPod pod_;
};

} // namespace orlo
