#pragma once
// The simulated pod's engine: everything the pod does with the frames it
// receives, without any I/O. It keeps its own 256 KB flash in 2 KB pages,
// the 1 KB block buffer, the loader and firmware states, the pod registers,
// the run-time counter, the logic pen, a capture engine and a signal
// generator engine, and answers each frame as the host expects of the pod.
// Host mistakes (bad check bytes, malformed frames) are reported through
// the Complain callback.
#include "podsim/GeneratorClock.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlo::podsim {

using Bytes = std::vector<uint8_t>;

// A fault to inject into the pod's answer to a matching frame.
struct TFault {
    enum Kind { Delay, NoReply, Short, Truncated, WrongType, BulkOnly, BulkOverflow, Garbage, Gone, End };
    Kind kind = NoReply;
    int arg = 0;      // delay or absence in ms
    int cls = -1;     // frame class to match (-1: any)
    int code = -1;    // command code to match (-1: any)
    int skip = 0;     // matching frames to let pass first
    int count = 1;    // how many matching frames get the fault
};
// "kind[:arg][@class.code][%skip][#count]"; nullopt with error on bad text.
std::optional<TFault> ParseFault(const std::string &text, std::string *error);

// One change of the signal source: from tick on, the eight inputs read value.
struct TSignalChange {
    uint64_t tick = 0;
    uint8_t value = 0;
};
// "tick:hex,tick:hex,..." (ticks in decimal, values in hexadecimal).
std::optional<std::vector<TSignalChange>> ParseSignal(const std::string &text, std::string *error);

// The seam for the simulated target chip behind the monitor commands.
class ITargetChip {
public:
    virtual ~ITargetChip() = default;
    virtual bool Running() const = 0;
    // How many runs (steps and goes) the chip has started, when it counts them.
    virtual uint64_t Runs() const = 0;
    // Answer payload of a monitor command (class 3, codes the pod does not
    // execute itself); nullopt: no answer.
    virtual std::optional<Bytes> MonitorCommand(uint8_t code, const uint8_t *params, int count) = 0;
    // The chip's run time in 10 ns steps, when it keeps one; the pod's run
    // timer then counts the chip's time instead of the pod's clock.
    virtual std::optional<uint64_t> RunTime() const = 0;
    // The run timer is reset: a chip that keeps its own time measures from
    // here, at the crystal of the pod's option block (its index in the pod's
    // crystal list; none when the block holds none) when it takes its clock
    // from the pod. RunTimerTime is then the time since, in 10 ns steps.
    virtual void StartRunTimer(std::optional<uint8_t> crystalIndex) = 0;
    virtual std::optional<uint64_t> RunTimerTime() const = 0;
    // Class 8 commands: the reply payload, with bulk data the pod sends in
    // bulk frames before it; nullopt: no answer.
    virtual std::optional<Bytes> BulkCommand(uint8_t code, const uint8_t *params, int count, Bytes &bulk) = 0;
};

struct TPodSimOptions {
    uint8_t kind = 2;
    uint32_t serial = 0x00012345, second = 0;
    uint8_t status = 1;
    std::vector<TFault> faults;
    // Deterministic clock: every frame advances time by this many 5 ns
    // ticks; 0 takes the time from the machine's monotonic clock.
    uint32_t ticksPerFrame = 1000;
    // The run timer counts this many times as fast as the time it measures.
    uint32_t runTimerScale = 1;
    std::vector<TSignalChange> signal;
};

// What the I/O loop must do after a frame.
struct TAction {
    // End: the pod goes for good (its process ends), as a pod unplugged
    // right after it took the frame.
    enum Kind { Send, Restart, Disappear, End } kind = Send;
    Bytes bytes;     // Send
    int delayMs = 0; // Send: wait first; Disappear: how long the port is gone
};

class TPodEngine {
public:
    explicit TPodEngine(TPodSimOptions options);

    // Bytes from the host; returns what to do, in order.
    std::vector<TAction> Feed(const uint8_t *data, size_t count);
    // Forget a partly received frame (the port was dropped).
    void ResetReceiver() { rx_.clear(); }

    std::function<void(const std::string &)> Complain;  // host mistakes
    std::function<void(const std::string &)> Trace;     // one line per frame
    ITargetChip *Chip = nullptr;                        // not owned; none: no target

    // ---- flash ----
    static constexpr uint32_t FlashBase = 0x08000000, FlashSize = 0x40000, PageSize = 0x800;
    Bytes Flash;
    bool FirmwareRunning = false; // else the loader runs
    // Whether the firmware in flash is complete (marker, sum, version words).
    bool FirmwareValid() const;
    // Writes bytes as the pod's own programming would (erased first).
    void PreloadArea(uint32_t address, const Bytes &data);
    // Fills the flash with current firmware and logic images for a program
    // kind (0-2 capture, 3 generator) of the IDE's image versions.
    // version: the Vasko pod's image version (0x03800100: the ARM driver's).
    void PreloadCurrentImages(int laKind, uint32_t version = 0x03510100);
    uint32_t FlashWord(uint32_t address) const;

    // Worn cells: programming reports success, but they read back as 00h.
    std::vector<uint32_t> BadCells;

    // ---- counters for tests ----
    int ProgramCount = 0, EraseCount = 0;

    // ---- registers ----
    std::array<uint8_t, 32> PodRegs{};
    std::array<uint8_t, 32> LARegs{};
    uint8_t MonitorTimeoutHigh = 0, MonitorTimeoutLow = 0;

    // Capture engine.
    int Depth() const;
    struct TSample {
        uint8_t value = 0;
        uint32_t stamp = 0;
    };
    std::vector<TSample> Memory;
    int WritePos = 0, ReadPos = 0;
    bool Wrapped = false, Done = false, Armed = false, Triggered = false;
    uint8_t LAControl = 0;
    std::array<uint8_t, 8> Trigger{};
    int EventsLeft = 0;

    // Vasko pod ('L'): its version words and what the bring-up sent.
    std::array<uint32_t, 4> VaskoVersions{};
    int VaskoDataShifts = 0, VaskoFirmwareBlocks = 0, VaskoStarts = 0;

    // Generator engine.
    std::vector<uint32_t> WGMemory; // value | (duration - 1) << 8
    int WGStorePos = 0;
    uint8_t WGControl = 0, WGOutputMask = 0xFF;
    int WGSteps = 1;
    bool WGRunning = false, WGResetNeeded = false;
    uint64_t WGStartTick = 0;

private:
    void HandleFrame(const Bytes &f, std::vector<TAction> &out);
    // The command handlers answer a reply payload; nullopt: no reply.
    std::optional<Bytes> HandleSystem(const Bytes &f, std::vector<TAction> &out);
    std::optional<Bytes> HandleTarget(const Bytes &f);
    std::optional<Bytes> HandleBulk(const Bytes &f, std::vector<TAction> &out);
    void SendBulk(const Bytes &bulk, std::vector<TAction> &out);
    std::optional<Bytes> LinkTest(const Bytes &f, std::vector<TAction> &out);
    // False (and a complaint) when a system command's frame has another length.
    bool ExpectLength(const Bytes &f, size_t length);
    // The pod's own commands.
    std::optional<Bytes> Version(const Bytes &f);
    std::optional<Bytes> ReadId(const Bytes &f);
    std::optional<Bytes> ProgFlashCommand(const Bytes &f);
    std::optional<Bytes> ReadFlash(const Bytes &f);
    void EraseMonitor(std::vector<TAction> &out);
    void RunMonitor(std::vector<TAction> &out);
    std::optional<Bytes> ReadPens();
    std::optional<Bytes> WriteOptionBlock(const Bytes &f);
    // The crystal index of the option block in flash; none when no host
    // has written a valid block.
    std::optional<uint8_t> OptionCrystalIndex() const;
    // The Vasko pod's: its version words, firmware blocks, start and FPGA.
    std::optional<Bytes> WriteVaskoVersions(const Bytes &f);
    std::optional<Bytes> FirmwareBlock(const Bytes &f);
    std::optional<Bytes> StartPod(const Bytes &f);
    std::optional<Bytes> FpgaCommand(const Bytes &f);
    // Pod registers, analyser and generator.
    uint8_t LARegister(uint8_t r);
    std::optional<Bytes> WritePodReg(const Bytes &f);
    std::optional<Bytes> ReadPodReg(const Bytes &f);
    std::optional<Bytes> WriteLAReg(const Bytes &f);
    std::optional<Bytes> ReadLAReg(const Bytes &f);
    std::optional<Bytes> TriggerSettings(const Bytes &f);
    std::optional<Bytes> AnalyserStatus();
    std::optional<Bytes> CaptureBlock();
    std::optional<Bytes> WGConfig(const Bytes &f);
    std::optional<Bytes> WGPosition();
    std::optional<Bytes> WGStore();
    std::optional<Bytes> RunTimer();
    void ApplyFaults(const Bytes &f, Bytes reply, std::vector<TAction> &out);
    bool ProgramFlash(uint32_t address, uint32_t length);
    bool EraseFlash(uint32_t address, uint32_t pages);
    void WriteAnalyserControl(uint8_t v);
    void WriteGeneratorControl(uint8_t v);
    bool GeneratorImage() const;
    void RunCapture(bool forced);
    void StoreSample(uint8_t value, uint64_t tick);
    // The Vasko pod's automatic capture records its inputs while the target
    // runs: armed before a run, done when the target stops after it.
    bool VaskoAutomatic() const;
    void EndAutomaticCapture();
    bool ConditionMet(uint8_t value, std::optional<uint8_t> previous) const;
    void GeneratorState(uint8_t &pattern, uint32_t &remaining, uint16_t &index);
    // The generator's time: the pod's clock, or with control bit 3 the
    // target's run (it generates only while the target runs).
    uint64_t GeneratorNow() { return (WGControl & 0x08) ? runClock_.Now(Chip, Now()) : Now(); }
    uint64_t Now();
    void Say(const std::string &s) { if (Complain) Complain(s); }

    TPodSimOptions opt_;
    Bytes rx_;
    std::array<uint8_t, 1024> buffer_{};
    uint8_t vaskoInstruction_ = 0;
    bool vaskoGenerator_ = false; // Vasko pod: register 4 drives the generator
    TRunGatedClock runClock_;
    uint64_t clock_ = 0, runTimerStart_ = 0, chipTimerStart_ = 0;
    std::vector<int> faultSeen_;
    // Capture bookkeeping.
    uint64_t captureTick_ = 0, lastStampTick_ = 0;
    int afterTrigger_ = 0;
    uint64_t autoRuns_ = 0; // the chip's runs when the automatic capture was armed
    bool conditionBefore_ = false;
    std::optional<uint8_t> lastValue_;
    // The level on the analyser inputs now (what the logic pen sees).
    uint8_t PenInput() const;
    size_t signalPos_ = 0;
};

} // namespace orlo::podsim
