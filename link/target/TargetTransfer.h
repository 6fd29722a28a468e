#pragma once
// The pod side of the target model: the target model's readers fetch SFRs and
// XDATA through it and its writers send them, one byte at most once per stop
// (the valid maps are kept by the target model). Block transfers go in
// 32-byte frames with a status-bar progress for long ones.
#include "sim51/TargetModel.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orlo {

class TMonitorLink;

// The status bar's progress gauge. The default shows nothing.
class IStatusProgress {
public:
    virtual ~IStatusProgress() = default;
    virtual void StartProgress(int maximum, const std::string &caption) = 0;
    virtual void StepProgress() = 0;
    virtual void ClearProgress() = 0;
};

class TTargetTransfer : public ITargetAccess {
public:
    static constexpr uint8_t ChunkSize = 32;

    explicit TTargetTransfer(TMonitorLink &monitor);

    TMonitorLink &Monitor;
    IStatusProgress *Progress = nullptr; // not owned
    bool Chinese = false;                // language of the progress captions
    // Set by the run control while the target runs on the pod.
    std::atomic<bool> Running{false};
    uint16_t TransferAddress = 0;

    bool TargetRunning() const override { return Running; }
    void ReadSfr(uint8_t address) override;
    void WriteSfr(uint8_t address, uint8_t value) override;
    void UploadXData(uint16_t start, uint32_t count) override;
    void DownloadXData(uint16_t start, uint32_t count) override;

private:
    bool Skipped(uint32_t start, uint32_t count) const;
    template <class Chunk> void Transfer(uint16_t messageNumber, uint16_t start, uint32_t count, Chunk chunk);
};

} // namespace orlo
