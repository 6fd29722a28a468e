#pragma once
// The ARM driver behind libVSK_ARM.so: the ARM debug commands of the pod
// link, the paged memory cache with its attribute words, the register
// mirror, the run loop, the code comparators and RAM breakpoint patches,
// and the session flows and host exports. One object per library
// (VskArmDriver()); tests may create their own.
#include "driver51/DriverAnalyser.h"
#include "driver51/DriverFrame.h"
#include "driver51/PodBringUp.h"
#include "driverarm/ArmOptions.h"
#include "driverarm/trace/TraceSession.h"
#include "link/pod/PodLink.h"

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlo::driver {

class TArmFlash;

// Attribute word bits of the ARM driver.
constexpr uint32_t ArmAttrCached = 0x10, ArmAttrUpperHalf = 0x80, ArmAttrBreakSet = 0x400,
                   ArmAttrBreakOff = 0x800;
// AG_BpInfo's answer for an address without an attribute word.
constexpr uint32_t NoAttributeWord = 0x80000000u;
// Option bits.
constexpr uint32_t ArmOptVerify = 0x1, ArmOptCacheMemory = 0x4, ArmOptSoftwareBP = 0x4000,
                   ArmOptAutoJtag = 0x8000;

struct TArmPage {
    std::unique_ptr<uint8_t[]> Data;   // 64 KB + 4 spare bytes
    std::unique_ptr<uint32_t[]> Attrs; // one word a byte
};

struct TArmPatch {
    uint32_t Address = 0;
    uint16_t Replaced = 0;
};
struct TArmPatchChange {
    uint32_t Address = 0;
    uint16_t Replaced = 0;
    bool Add = false, Done = false;
};

class TVskArmDriver : public TDriverFrame {
public:
    // ports: the port system (nullptr: the system's ports, owned); timing:
    // the link's, which the program chose.
    explicit TVskArmDriver(IPortSystem *ports = nullptr, TLinkTiming timing = {});
    ~TVskArmDriver();

    std::unique_ptr<IPortSystem> OwnedPorts;
    TPodLink Link;
    const TLinkTiming &LinkTiming() const override { return Link.Timing; }

    // ---- settings ----
    // The whole settings record (option text and project file); the core
    // fields below are taken from it by ApplyOptions.
    arm::TDriverOptions Options;
    // The last parse's project file read (why it was not used, if not).
    arm::TParseResult LastParse;
    // Builds Options from the host's option text and project file.
    void ParseSettings(int mode, const std::string &projectPath, const std::string &pathText,
                       const std::string &optionText);
    void ApplyOptions();
    // The settings dialog (set by the forms library): true for OK. It edits
    // the driver's Options; the caller restores them on Cancel.
    using TSettingsDialog = std::function<bool(TVskArmDriver &)>;
    static void SetSettingsDialog(TSettingsDialog dialog);
    uint32_t OptionBits = ArmOptCacheMemory | ArmOptAutoJtag;
    int32_t Idcode = -1;
    uint32_t ChainIdcode0 = 0; // the manual JTAG chain's first device
    int PowerOutput = 0;
    bool UseChinese = false;
    std::string Text(uint16_t number) const override;

    // ---- debug commands of the pod link ----
    static constexpr int TargetCommandTimeout = 2000;
    static constexpr int PowerOnDelays[8] = {0, 10, 20, 50, 100, 200, 500, 1000};
    uint32_t DebugPortId = 0, CpuId = 0;
    std::atomic<uint32_t> DebugStatus{0};
    uint32_t FpbControl = 0, DwtControl = 0;
    int BreakComparatorCount = 0;
    std::array<uint32_t, 8> BreakComparators{};
    std::array<uint32_t, 59> RegisterMirror{};

    bool ConnectDebugPort();
    bool ReadTargetIds();
    bool ReadDebugUnits();
    bool SetRunFlag(uint8_t flag);
    void ReadResultRegister();
    void WriteCallRegisters();
    uint8_t ResetCore(uint32_t address);
    bool ResetAndRun();
    bool ResetEventCounters();
    void ReadEventCounters() {}
    bool ReadMemoryBlock(uint32_t address, uint8_t *buffer, uint32_t n);
    bool WriteMemoryBlock(uint32_t address, const uint8_t *buffer, uint32_t n);
    void ReadCoreRegisters(uint8_t flag);
    void WriteCoreRegisters(uint8_t flag);
    void RunCore(uint8_t flag);
    void StepCore();
    uint32_t ReadDebugStatus();
    void HaltCore();
    void WriteBreakComparators(uint8_t flag);
    void ClearBreakComparators();
    void SaveTargetRam(uint32_t address, uint16_t length);
    void RestoreTargetRam(uint32_t address, uint16_t length);
    bool HasFpu() const { return ((CpuId >> 4) & 0xF) == 4; }
    void ReadFpuRegisters(uint8_t flag);
    void WriteFpuRegister(uint8_t index, uint32_t value);
    void SendIdentifyWord(uint32_t value);
    // The pod sends Count bytes of its buffer back in bulk frames, into the
    // link's bulk buffer (filled with 5Ah first); false on a failed link.
    bool TestLinkTransfer(uint8_t mode, uint16_t count);
    // The tracer window's link test: a block written into the pod's buffer
    // in one batched write and read back. Sets the count of bytes that came
    // back different (or missing) and the time taken; false when the link
    // failed (or no pod is connected).
    bool LinkTest(int &differing, int &milliseconds);
    int ConnectTarget();
    int ConnectAndStoreIdcode();
    uint8_t ResetTargetCore(uint32_t address);

    // ---- memory cache ----
    static constexpr size_t PageCount = 65536, PageSize = 65536;
    // At most this many pages are cached at once; beyond it reads and
    // writes of new pages fail with the address (and a message once).
    size_t PageCap = 256;
    std::vector<TArmPage> Pages;
    size_t PagesInUse = 0;
    bool CapMessageShown = false;
    uint32_t LowestLoaded = 0xFFFFFFFF;
    std::vector<TArmPatch> PatchList;
    TArmPage *EnsurePage(uint32_t address);
    uint32_t SetRangeAttributes(uint32_t bits, uint32_t address, uint32_t count);
    uint32_t *AttrPointer(uint32_t address);
    uint8_t *CachePointer(uint32_t address);
    void OrAttributes(uint32_t address, uint32_t bits);
    uint32_t ReadCached(uint32_t address, uint8_t *buffer, uint32_t count);
    uint32_t ReadUncached(uint32_t address, uint8_t *buffer, uint32_t count);
    uint32_t WriteCacheOnly(uint32_t address, const uint8_t *buffer, uint32_t count);
    uint32_t WriteThrough(uint32_t address, const uint8_t *buffer, uint32_t count);
    bool ReadTargetDirect(uint32_t address, uint8_t *buffer, uint32_t count);
    void InvalidateMemoryCache() override;
    void FreeMemoryPages();
    // Whether the whole range is held for the flash download (flash
    // algorithm ranges; none until flash algorithms are configured).
    bool HeldForFlashDownload(uint32_t address, uint32_t count) const;

    // ---- registers and run control ----
    uint32_t SavedPC = 0;
    std::atomic<bool> RegistersValid{false};
    THostSlot *SessionRecord = nullptr;
    std::array<uint32_t, 99> ViewCopy{};
    // The register window handed to the host (hcRegisterView), chosen by
    // the settings' core type: the reduced Cortex-M view (M0, M1, R4), the
    // Cortex-M4 view with its FPU group, the ARM7 view with the processor
    // modes' banked registers, else the full Cortex-M view (also the M4 view
    // when no core type is set and the core reports an FPU). Its edit
    // function takes a pointer to the value (one word, two words low first,
    // or a double for the Float and Double items).
    std::vector<uint8_t> ViewItems;
    std::array<THostRegGroup, 8> ViewGroups{};
    // The ARM7 registers by ARM7 register number (R0-R15, the FIQ, IRQ,
    // Supervisor, Abort and Undefined banks, CPSR, the five SPSRs, 3 more);
    // only the ARM7 window's edits change them.
    std::array<uint32_t, 40> Arm7RegisterFile{};
    void SetViewRegisters(const uint32_t *words);
    THostSlot ViewRecord[rvSlots] = {};
    void RegisterView();
    uint32_t CurrentPC() override;
    void SetSavedPC(uint32_t value);
    void SetAllRegisters(const uint32_t *words);
    void ReadRegistersIfNeeded();
    bool StepCoreAndWait();
    void RunTarget(bool step);
    // The CPUID read at connect is a Cortex-M core's (with its debug
    // registers in the system control space).
    bool CortexM() const;
    // The last step ended with the core halted by a DWT comparator.
    bool StepDebugEvent = false;
    int StepOnce() override;
    void GoTarget() override { RunTarget(false); }
    int BreakTarget() override;
    void Idle();
    int PollPeriodMs = 100;

    // ---- flash programming through the flash algorithms ----
    std::unique_ptr<TArmFlash> Flash;

    // ---- breakpoints ----
    std::vector<uint32_t> CurrentPatches;
    std::vector<TArmPatchChange> PatchChanges;
    static constexpr size_t MaxBreakAddresses = 4096, MaxPatches = 1024;
    int SwitchBreakpoint(bool on, const THostSlot *node) override;
    bool InFlashRegion(uint32_t address) const;
    bool TryComparator(uint32_t address);
    void InstallBreakpoints(uint32_t pc, bool step);
    void ClearComparators();
    void BuildPatchChanges();
    void ApplyPatchChanges();
    void CommitPatches();
    void RebuildWhileRunning();
    void StartBreakpoints();
    void EndBreakpoints();
    std::string IgnoreMessage(const std::vector<uint32_t> &addresses, size_t from) const;

    // ---- session ----
    bool CheckTargetIdentity();
    uint32_t ConnectSession();
    void ResetSession();
    void CheckSessionEnd();
    void CloseSession() override;
    void ClosingStep(bool message, bool writePC = false);
    // The last connect of AG_Init failed (no pod, no target, no reset).
    bool ConnectFailed = false;
    // AG_Init 0x0418: the host record's words adjusted by its word 1.
    static void AdjustHostRecord(THostSlot *record);

    // ---- the logic analyser or signal generator (LAKind 2 or 3) ----
    TDriverAnalyser Analyser{Link, RunLock, PollAllowed, AnalyserHost::VskArm};
    bool AnalyserKind() const { return IsAnalyserKind(LAKindOf(Options.LAKind)); }
    bool ShowAnalyserAtReset = false; // set by each connect
    void ResetAnalyser();

    // ---- trace session (the tracer extra function) ----
    TTraceSession Trace{Link, DwtControl};

    // ---- exports ----
    ORLO_DRIVER_EXPORT_MEMBERS;
    uint32_t EnumUvARM7(uint8_t *record, uint32_t code);

private:
    // The link's class 3 exchange with the ARM commands' usual timeout.
    bool Exchange(int needed, int timeoutMs = TargetCommandTimeout) { return Link.TargetExchange(needed, timeoutMs); }
    bool ZTest(std::initializer_list<uint8_t> frame, int timeoutMs = TargetCommandTimeout);
    // A command whose reply carries no fields: nothing is sent while
    // LinkFailed is latched; fill puts the parameters after the frame's head.
    bool SendFrame(std::initializer_list<uint8_t> frame, const std::function<void()> &fill = nullptr);
    void PutWord(int offset, uint32_t value);
    uint32_t ReadPiece(uint32_t address, uint32_t left, bool useCache, uint8_t *buffer, uint32_t &delivered);
    void RestorePatchedBytes(uint32_t start, uint8_t *piece, uint32_t count) const;
    void ShowIgnore(const std::vector<uint32_t> &addresses, size_t from);
};

// A Float or Double item's text (n = 8 for single, 16 for double precision).
std::string FloatText(double x, int n);

// The library's driver (created on first use).
TVskArmDriver &VskArmDriver();

} // namespace orlo::driver
