#pragma once
// What the analyser and generator logic needs of the pod link. The link
// provides the real implementation over the serial port; tests use fakes.
// Every operation does nothing (and leaves out-values untouched) while the
// link has failed.
#include <array>
#include <cstdint>

namespace orlo {

// Reply of the analyser status command.
struct TAnalyserStatus {
    uint32_t PenStates = 0;
    uint32_t PenFrequency = 0;
    uint32_t PenCounterLow = 0;
    uint16_t PenCounterHigh = 0;
    uint16_t TriggerCountLeft = 0;
    uint16_t MemoryLeft = 0;
    uint16_t CaptureWritePos = 0;
};

// Reply of the generator position command (raw, before the index is taken
// modulo the generator depth).
struct TWGPositionReply {
    uint8_t CurPattern = 0;
    uint32_t CurRemaining = 0; // 24-bit
    uint16_t CurIndex = 0;
};

class IAnalyserPod {
public:
    virtual ~IAnalyserPod() = default;
    virtual bool LinkFailed() const = 0;
    virtual void WriteLAReg(uint8_t reg, uint8_t value) = 0;
    // Returns false when nothing was read (value untouched).
    virtual bool ReadLAReg(uint8_t reg, uint8_t &value) = 0;
    // LAControl, then the eight trigger bytes (the link sends the first twice).
    virtual void SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger) = 0;
    // Returns false when nothing was read. Tessio's link clears the status
    // before sending; the IDE's keeps the values of the last read.
    virtual bool ReadAnalyserStatus(TAnalyserStatus &status) = 0;
    // One block of 15 samples (value byte, 24-bit little-endian stamp).
    virtual bool ReadCaptureBlock(std::array<uint8_t, 60> &block) = 0;
    virtual void SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi) = 0;
    virtual bool ReadWGPosition(TWGPositionReply &reply) = 0;
    // Puts 1024 bytes into the pod's block buffer (unscrambled), then stores
    // them as the next 256 generator records.
    virtual void WriteGeneratorBlock(const uint8_t *data1024) = 0;
    // Blocking wait between commands (tests make it instant).
    virtual void Sleep(int milliseconds) = 0;
};

} // namespace orlo
