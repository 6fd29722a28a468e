#pragma once
// A pod that is never there: every command does nothing and every connect
// fails. The program runs with it where no pod link is built in.
#include "analyser/core/AnalyserProgram.h"

namespace orlo {

class TAbsentPod : public IAnalyserPod {
public:
    bool LinkFailed() const override { return true; }
    void WriteLAReg(uint8_t, uint8_t) override {}
    bool ReadLAReg(uint8_t, uint8_t &) override { return false; }
    void SendTriggerSettings(uint8_t, const std::array<uint8_t, 8> &) override {}
    bool ReadAnalyserStatus(TAnalyserStatus &) override { return false; }
    bool ReadCaptureBlock(std::array<uint8_t, 60> &) override { return false; }
    void SendWGConfig(uint8_t, uint8_t, uint8_t, uint8_t) override {}
    bool ReadWGPosition(TWGPositionReply &) override { return false; }
    void WriteGeneratorBlock(const uint8_t *) override {}
    void Sleep(int) override {}
};

class TNoPodSession : public IPodSession {
public:
    bool PortSearchBusy() const override { return false; }
    bool Connect(uint8_t, bool) override { return false; }
    void Disconnect() override {}
    bool LinkFailed() const override { return true; }
    void SetLinkFailed(bool) override {}
    uint32_t PodID() const override { return 0; }
    uint8_t PodKind() const override { return 0; }
    bool ReadPenValues(std::array<uint16_t, 8> &) override { return false; }
    IAnalyserPod &AnalyserPod() override { return pod_; }

private:
    TAbsentPod pod_;
};

} // namespace orlo
