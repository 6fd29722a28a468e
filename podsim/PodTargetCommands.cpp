// The simulated pod's target commands (class 3): the pod and analyser
// registers, the trigger, capture and generator commands, the run timer,
// and the monitor commands passed on to the target chip.
#include "podsim/PodEngine.h"
#include "podsim/PodKinds.h"

#include "common/Bytes.h"
#include "podproto/PodProtocol.h"

#include <algorithm>

namespace orlo::podsim {

using namespace podproto;

// f[2] picks the command. Any code not listed is handed to the target chip with the bytes after
// the three header bytes, minus one trailing byte. Without a chip, the answer is a single zero
// byte.
std::optional<Bytes> TPodEngine::HandleTarget(const Bytes &f)
{
    switch (f[2]) {
    case podcmd::WritePodReg: return WritePodReg(f);
    case podcmd::ReadPodReg: return ReadPodReg(f);
    case podcmd::WriteLAReg: return WriteLAReg(f);
    case podcmd::ReadLAReg: return ReadLAReg(f);
    case podcmd::Trigger: return TriggerSettings(f);
    case podcmd::AnalyserStatus: return AnalyserStatus();
    case podcmd::CaptureBlock: return CaptureBlock();
    case podcmd::WGConfig: return WGConfig(f);
    case podcmd::WGPosition: return WGPosition();
    case podcmd::WGStore: return WGStore();
    case podcmd::RunTimer: return RunTimer();
    default:
        // Commands the pod passes on to the target chip; without one, the
        // pod answers without the monitor's acknowledgement.
        if (Chip)
            return Chip->MonitorCommand(f[2], f.data() + 3, int(f.size()) - 4);
        return Bytes{0};
    }
}

// For kind D, only registers 0x10 to 0x1F map onto 0 to 15; any other register is reported but
// still masked. Other kinds keep the low five bits, so 0x24 becomes 4.
uint8_t TPodEngine::LARegister(uint8_t r)
{
    if (opt_.kind == KindD) {
        if ((r & 0xF0) != 0x10)
            Say("host error: analyser register " + std::to_string(r) + " not mapped for pod kind 'D'");
        return r & 0x0F;
    }
    return r & 0x1F;
}

// Only a six-byte frame writes; any other length is still answered with 0 and changes nothing. The
// stored index is masked to five bits, but the checks below compare the full register byte.
std::optional<Bytes> TPodEngine::WritePodReg(const Bytes &f)
{
    if (f.size() == 6) {
        PodRegs[f[3] & 0x1F] = f[4];
        // Keeps the last two start-timeout writes: the earlier one moves to the high half.
        if (f[3] == podreg::StartTimeout) {
            MonitorTimeoutHigh = MonitorTimeoutLow;
            MonitorTimeoutLow = f[4];
        }
        // Writing 1 restarts every run-time source: host time now, the chip's timer with the
        // crystal index from the option block, and the chip's run-time baseline (0 when the chip
        // gives none).
        if (f[3] == podreg::RunTimerReset && f[4] == 1) {
            runTimerStart_ = Now();
            if (Chip)
                Chip->StartRunTimer(OptionCrystalIndex());
            auto chipTime = Chip ? Chip->RunTime() : std::nullopt;
            chipTimerStart_ = chipTime ? *chipTime : 0;
        }
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::ReadPodReg(const Bytes &f)
{
    uint8_t r = f.size() == 5 ? f[3] : 0;
    uint8_t v = PodRegs[r & 0x1F];
    // The run state is not stored. It is read live from the chip, and reads 0 when there is no
    // chip.
    if (r == podreg::RunState)
        v = (Chip && Chip->Running()) ? 1 : 0;
    return Bytes{v};
}

std::optional<Bytes> TPodEngine::WriteLAReg(const Bytes &f)
{
    if (f.size() == 6) {
        uint8_t r = LARegister(f[3]);
        LARegs[r] = f[4];
        // Register 4 is a control register. It goes to the generator or the analyser, whichever
        // GeneratorImage picks, and the raw byte is stored as well.
        if (r == 4) {
            if (GeneratorImage())
                WriteGeneratorControl(f[4]);
            else
                WriteAnalyserControl(f[4]);
        }
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::ReadLAReg(const Bytes &f)
{
    uint8_t r = f.size() == 5 ? LARegister(f[3]) : 0;
    // Every register other than 4 reads back what was last written to it.
    if (r != 4)
        return Bytes{LARegs[r]};
    if (GeneratorImage()) {
        uint8_t pattern;
        uint32_t remaining;
        uint16_t index;
        // Called for its side effect: it stops a single play that has run to its end and sets
        // WGResetNeeded, so the flags below are current.
        GeneratorState(pattern, remaining, index);
        return Bytes{uint8_t((WGResetNeeded ? 1 : 0) | (WGRunning ? 2 : 0))};
    }
    // Called before Wrapped and Done are read, so they reflect an automatic capture that has
    // reached its end.
    EndAutomaticCapture();
    return Bytes{uint8_t((Wrapped ? 1 : 0) | (Done ? 2 : 0))};
}

std::optional<Bytes> TPodEngine::TriggerSettings(const Bytes &f)
{
    // The frame is 14 bytes: control, the first trigger byte twice, then seven more. Trigger is
    // taken from bytes 5 to 12, so byte 4 is only compared with byte 5.
    if (f.size() != 14) {
        Say("host error: trigger settings frame of length " + std::to_string(f.size()));
        return Bytes{0};
    }
    if (f[4] != f[5])
        Say("host error: the first trigger byte must be sent twice");
    LAControl = f[3];
    Trigger = {f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
    // For the Vasko pod, the analyser is now the engine that register 4 controls.
    vaskoGenerator_ = false;
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::AnalyserStatus()
{
    EndAutomaticCapture();
    Bytes p(20, 0);
    // One state nibble per pen input: 1 high, 0 low.
    uint32_t states = 0;
    for (int n = 0; n < 8; ++n)
        states |= uint32_t((PenInput() >> n) & 1) << (4 * n);
    SetLe32(p.data(), states);
    // The trigger counter still to run, minus one (the host shows it plus
    // one); it stays at 0 once the trigger has come.
    uint16_t left = uint16_t(EventsLeft > 0 ? EventsLeft - 1 : 0);
    p[14] = uint8_t(left);
    p[15] = uint8_t(left >> 8);
    // Free memory is the depth minus the write position until the memory wraps, then 0: with a
    // depth of 1024 and WritePos 100, it is 924.
    uint16_t memLeft = uint16_t(Wrapped ? 0 : Depth() - WritePos);
    p[16] = uint8_t(memLeft);
    p[17] = uint8_t(memLeft >> 8);
    p[18] = uint8_t(WritePos);
    p[19] = uint8_t(WritePos >> 8);
    return p;
}

std::optional<Bytes> TPodEngine::CaptureBlock()
{
    Bytes p;
    // Fifteen 4-byte samples (value plus a 24-bit stamp), 60 bytes in all. Reading continues from
    // ReadPos, wraps at the depth and carries over to the next call.
    for (int j = 0; j < 15; ++j) {
        const TSample &s = Memory[size_t(ReadPos)];
        p.push_back(s.value);
        p.push_back(uint8_t(s.stamp));
        p.push_back(uint8_t(s.stamp >> 8));
        p.push_back(uint8_t(s.stamp >> 16));
        ReadPos = (ReadPos + 1) % Depth();
    }
    return p;
}

std::optional<Bytes> TPodEngine::WGConfig(const Bytes &f)
{
    if (f.size() == 8) {
        WGControl = f[3];
        WGOutputMask = f[4];
        // The step count is the 16-bit field plus one: bytes 0xFF, 0x03 give 1024. It is capped at
        // the depth after the complaint.
        WGSteps = f[6] * 256 + f[5] + 1;
        if (WGSteps > Depth())
            Say("host error: generator length " + std::to_string(WGSteps) + " exceeds the depth");
        WGSteps = std::min(WGSteps, Depth());
        // For the Vasko pod, the generator is now the engine that register 4 controls.
        vaskoGenerator_ = true;
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::WGPosition()
{
    uint8_t pattern;
    uint32_t remaining;
    uint16_t index;
    GeneratorState(pattern, remaining, index);
    // Six bytes: the pattern, a 24-bit remaining count and a 16-bit next index, each
    // little-endian.
    return Bytes{pattern,        uint8_t(remaining), uint8_t(remaining >> 8), uint8_t(remaining >> 16),
                 uint8_t(index), uint8_t(index >> 8)};
}

std::optional<Bytes> TPodEngine::WGStore()
{
    // Stores 256 little-endian words from the 1024-byte buffer, starting at WGStorePos and
    // wrapping at the depth; only a control write with bit 0x02 rewinds WGStorePos to 0.
    for (int r = 0; r < 256; ++r) {
        WGMemory[size_t(WGStorePos)] = GetLe32(buffer_.data() + 4 * r);
        WGStorePos = (WGStorePos + 1) % Depth();
    }
    return Bytes{0};
}

std::optional<Bytes> TPodEngine::RunTimer()
{
    auto sinceReset = Chip ? Chip->RunTimerTime() : std::nullopt;
    auto chipTime = Chip ? Chip->RunTime() : std::nullopt;
    // Prefers the chip's own timer since its reset, then the chip's run time less its baseline,
    // and otherwise the host clock halved.
    uint64_t t = sinceReset  ? *sinceReset
                 : chipTime ? *chipTime - chipTimerStart_
                            : (Now() - runTimerStart_) / 2; // 10 ns steps
    // After scaling, only the low 40 bits are sent, as five little-endian bytes.
    t *= opt_.runTimerScale;
    return Bytes{uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24), uint8_t(t >> 32)};
}

// The count is bytes 4 and 5, little-endian. A wrong frame length or a count beyond the buffer
// gets no reply at all.
std::optional<Bytes> TPodEngine::LinkTest(const Bytes &f, std::vector<TAction> &out)
{
    // The link test: the buffer's first Count bytes go back as they came.
    if (f.size() != 7) {
        Say("host error: link test of length " + std::to_string(f.size()) + ", want 7");
        return std::nullopt;
    }
    size_t count = size_t(f[4] | f[5] << 8);
    if (count > buffer_.size()) {
        Say("host error: link test of " + std::to_string(count) + " bytes, beyond the 1024-byte buffer");
        return std::nullopt;
    }
    // The echoed bytes go into out through SendBulk, and the returned two-byte count is the reply.
    SendBulk(Bytes(buffer_.begin(), buffer_.begin() + long(count)), out);
    return Bytes{uint8_t(count), uint8_t(count >> 8)};
}

} // namespace orlo::podsim
