#pragma once
// A pod session for the program frame: connects when told to, over the
// in-process fake pod, and records what the frame asked of it.
#include "analyser/FakeAnalyserPod.h"
#include "analyser/core/AnalyserProgram.h"

#include <functional>

namespace orlo::test {

class FakeSession : public IPodSession {
public:
    FakeAnalyserPod pod;
    bool connectSucceeds = false;
    bool portSearchBusy = false;
    int connects = 0, disconnects = 0;
    uint32_t podID = 0x0000ABCD;
    uint8_t podKind = 2;
    std::array<uint16_t, 8> penValues{};
    std::function<void()> duringConnect; // runs inside Connect

    bool PortSearchBusy() const override { return portSearchBusy; }
    bool Connect(TLAKind, bool) override
    {
        ++connects;
        if (duringConnect)
            duringConnect();
        if (connectSucceeds)
            pod.failed = false;
        return connectSucceeds;
    }
    void Disconnect() override { ++disconnects; }
    bool LinkFailed() const override { return pod.failed; }
    void SetLinkFailed(bool f) override { pod.failed = f; }
    bool TargetLost() const override { return false; }
    uint32_t PodID() const override { return podID; }
    uint8_t PodKind() const override { return podKind; }
    bool ReadPenValues(std::array<uint16_t, 8> &v) override
    {
        if (pod.failed)
            return false;
        v = penValues;
        return true;
    }
    IAnalyserPod &AnalyserPod() override { return pod; }
};

} // namespace orlo::test
