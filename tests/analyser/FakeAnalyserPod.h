/*
 * Stands in for the pod link in tests. Each IAnalyserPod call is appended to log as a short text,
 * and reads answer from fields the test fills beforehand. Setting failed makes every write a no-op
 * and every read return false, as LinkFailed reports. Generator downloads are kept whole in
 * generatorBlocks and the last configuration in wgConfig, so a test can check both the call order
 * and the bytes. SetSamples builds the capture blocks that ReadCaptureBlock hands out in turn.
 */
#pragma once
// An in-process pod for the analyser logic: records what is sent and plays
// back scripted replies.
#include "analyser/core/AnalyserPod.h"

#include <deque>
#include <string>
#include <vector>

namespace orlo::test {

class FakeAnalyserPod : public IAnalyserPod {
public:
    bool failed = false;
    std::vector<std::string> log;
    std::deque<uint8_t> regReplies; // ReadLAReg answers; the last one repeats
    uint8_t lastReg = 0;
    TAnalyserStatus status;
    // Capture read-out blocks of 60 bytes, handed out by ReadCaptureBlock from index nextBlock and
    // filled by SetSamples.
    std::vector<std::array<uint8_t, 60>> blocks;
    size_t nextBlock = 0;
    std::vector<std::vector<uint8_t>> generatorBlocks;
    // The four bytes of the last SendWGConfig call.
    std::array<uint8_t, 4> wgConfig{};
    TWGPositionReply position;
    // Total milliseconds asked of Sleep; nothing actually waits.
    int slept = 0;

    bool LinkFailed() const override { return failed; }
    void WriteLAReg(uint8_t reg, uint8_t value) override
    {
        if (failed)
            return;
        // Logged as W<reg>=<value>, e.g. "W4=7".
        log.push_back("W" + std::to_string(reg) + "=" + std::to_string(value));
    }
    bool ReadLAReg(uint8_t reg, uint8_t &value) override
    {
        if (failed)
            return false;
        // With an empty queue the previous answer, 0 at first, is given again.
        if (!regReplies.empty()) {
            lastReg = regReplies.front();
            if (regReplies.size() > 1)
                regReplies.pop_front();
        }
        value = lastReg;
        log.push_back("R" + std::to_string(reg));
        return true;
    }
    void SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &t) override
    {
        if (failed)
            return;
        // Logged as T followed by laControl and the eight trigger bytes, comma-separated.
        std::string s = "T" + std::to_string(laControl);
        for (uint8_t b : t)
            s += "," + std::to_string(b);
        log.push_back(s);
    }
    bool ReadAnalyserStatus(TAnalyserStatus &s) override
    {
        if (failed)
            return false;
        s = status;
        log.push_back("S");
        return true;
    }
    bool ReadCaptureBlock(std::array<uint8_t, 60> &block) override
    {
        if (failed)
            return false;
        // Past the scripted blocks an all-zero block is returned, and the index still advances.
        block = nextBlock < blocks.size() ? blocks[nextBlock] : std::array<uint8_t, 60>{};
        ++nextBlock;
        return true;
    }
    void SendWGConfig(uint8_t c, uint8_t m, uint8_t lo, uint8_t hi) override
    {
        if (failed)
            return;
        wgConfig = {c, m, lo, hi};
        log.push_back("C" + std::to_string(c) + "," + std::to_string(m) + "," + std::to_string(lo) + "," +
                      std::to_string(hi));
    }
    bool ReadWGPosition(TWGPositionReply &r) override
    {
        if (failed)
            return false;
        r = position;
        return true;
    }
    void WriteGeneratorBlock(const uint8_t *data) override
    {
        if (failed)
            return;
        // Exactly 1024 bytes are copied from data.
        generatorBlocks.emplace_back(data, data + 1024);
        log.push_back("B");
    }
    void Sleep(int ms) override { slept += ms; }

    // Puts samples (value, stamp) into read-out blocks in pod memory order.
    void SetSamples(const std::vector<std::pair<uint8_t, uint32_t>> &samples, int depth)
    {
        blocks.clear();
        nextBlock = 0;
        std::vector<std::pair<uint8_t, uint32_t>> all = samples;
        // Padded with zero pairs, or cut, to depth samples, so the blocks cover the whole memory.
        all.resize(static_cast<size_t>(depth));
        // Each block packs 15 samples of four bytes: the value, then the 24-bit stamp low byte
        // first, so stamp 012345h is stored 45 23 01. A depth of 4096 gives 274 blocks, the last
        // zero-filled past the depth.
        for (size_t i = 0; i < all.size(); i += 15) {
            std::array<uint8_t, 60> b{};
            for (size_t j = 0; j < 15 && i + j < all.size(); ++j) {
                b[4 * j] = all[i + j].first;
                b[4 * j + 1] = static_cast<uint8_t>(all[i + j].second);
                b[4 * j + 2] = static_cast<uint8_t>(all[i + j].second >> 8);
                b[4 * j + 3] = static_cast<uint8_t>(all[i + j].second >> 16);
            }
            blocks.push_back(b);
        }
    }
};

} // namespace orlo::test
