#pragma once
// The 8051 driver behind libVSK_51.so: target command layer, memory cache
// and attribute maps, register record and register view, run control and
// breakpoints, session flows and the host exports' logic. One object per
// library (Vsk51Driver()); tests may create their own.
#include "driver51/DriverAnalyser.h"
#include "driver51/DriverFrame.h"
#include "driver51/OptionText.h"
#include "driver51/PodBringUp.h"
#include "link/pod/PodLink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orlo::driver {

// 8051 spaces in the top byte of a target address.
constexpr uint8_t SpaceXData = 0x01, SpaceData = 0xF0, SpaceIData = 0xF3, SpacePData = 0xFE, SpaceCode = 0xFF;
constexpr uint32_t CodeAddress(uint32_t offset) { return 0xFF000000u | (offset & 0xFFFF); }

// Attribute word bits.
constexpr uint16_t AttrCached = 0x8000, AttrBreakArmed = 0x08, AttrBreakDisarmed = 0x40;

struct TMemoryBank {
    std::unique_ptr<uint8_t[]> Data;
    std::unique_ptr<uint16_t[]> Attrs;
};

struct TRegisterRecord {
    std::array<uint8_t, 8> R{};
    uint32_t PC = 0;
    uint8_t SP = 0, PSW = 0, B = 0, ACC = 0;
    uint16_t DPTR = 0;
};

struct TStoppedState {
    uint8_t SP = 0, ACC = 0, PSW = 0, DPH = 0, DPL = 0, IRam0 = 0, B = 0;
};

class TVsk51Driver : public TDriverFrame {
public:
    // ports: the port system (nullptr: the system's ports, owned); timing:
    // the link's, which the program chose.
    explicit TVsk51Driver(IPortSystem *ports = nullptr, TLinkTiming timing = {});
    ~TVsk51Driver();

    std::unique_ptr<IPortSystem> OwnedPorts;
    TPodLink Link;
    const TLinkTiming &LinkTiming() const override { return Link.Timing; }

    // ---- session ----
    TDriverOptions Options;
    std::string HostBinFolder;
    bool UseChinese = false;
    bool ShowAnalyserAtReset = false; // set by each connect
    // The analyser or generator the option -WL chooses (LAKind 2 or 3).
    TDriverAnalyser Analyser{Link, RunLock, PollAllowed};
    bool AnalyserKind() const { return Options.WL == 2 || Options.WL == 3; }
    std::string Text(uint16_t number) const override { return DriverMessageText(number, UseChinese); }

    // ---- target images and command layer ----
    std::array<uint8_t, 512> DataMirror{};
    std::vector<uint8_t> XDataImage, CodeImage;
    TStoppedState Stopped;
    uint32_t SavedPC = 0;
    uint16_t PodStatus = 0, PodStatus2 = 0;
    std::array<uint16_t, 4> PodControl{};
    bool HistorySupported = false;
    uint16_t HistoryCount = 0;
    std::vector<uint16_t> HistoryTable;

    void WriteControl();
    void ReadStatus();
    void SetCodeAddress(uint16_t address);
    void WriteCodeChunk(uint16_t address, int n);
    void WriteXDataChunk(uint16_t address, int n);
    void WriteIRam(uint8_t position, int n); // from DataMirror (upper half from 0x100 + position)
    void WriteSFR(uint8_t position, int n);
    void SetBreakpoint(uint16_t address, uint8_t value);
    void ReadXDataChunk(uint16_t address, int n);
    void ReadIRam(uint8_t position, int n);
    void ReadSFR(uint8_t position, int n);
    void ClearCodeRange(uint16_t start, uint16_t end, uint8_t value);
    void StepCommand();
    void GoCommand();
    void ReadStoppedState();
    void WriteStoppedState();
    bool ResetTargetCommand();
    void StartHistory();
    void ReadHistoryCount();
    void ReadHistory(int count);
    void SetBreakRequest();
    void ResetControl();
    void InitTarget();
    void CheckTarget();

    // ---- memory cache ----
    std::array<TMemoryBank, 520> Banks;
    static int BankOfAddress(uint32_t address);
    static uint32_t PositionOf(uint32_t address);
    TMemoryBank *EnsureBank(uint32_t address);
    void SetRangeAttributes(uint32_t address, uint32_t count, uint16_t bits);
    uint16_t *GetBankAttrs(uint32_t address);
    uint16_t *AttrPointer(uint32_t address);
    void SetDefaultAttributes();
    void MarkCached(const uint8_t *buffer, uint32_t address, uint32_t count);
    // The DATA cache takes the mirror's bytes of positions [position,
    // position + count) of the direct space, after a change that reached the
    // mirror by another road (a register write, an IDATA write below 80h).
    void MirrorIntoDataCache(uint32_t position, uint32_t count);
    void InvalidateMemoryCache() override;
    void FreeMemoryBanks();
    int ReadMemory(uint32_t address, uint8_t *buffer, uint32_t count);
    int WriteMemory(uint32_t address, const uint8_t *buffer, uint32_t count);

    // ---- registers and register view ----
    TRegisterRecord Regs, ViewCopy;
    std::atomic<bool> RegistersValid{false};
    uint32_t RunTimerLow = 0;
    uint8_t RunTimerHigh = 0;
    uint8_t ViewItems[23 * RV_ITEM_SIZE] = {};
    THostRegGroup ViewGroups[2] = {};
    THostSlot ViewRecord[rvSlots] = {};
    uint32_t CurrentPC() override;
    void SetSavedPC(uint32_t value);
    void ReadRegisters();
    void SetRegisters(const TRegisterRecord &record);
    void RegisterView();
    uint32_t ViewGetValue(uint8_t *item, uint32_t code);
    uint32_t ViewSetValue(uint8_t *item, uint32_t value);
    static std::string DurationText(uint64_t ticks);
    // Formats one register-view item from ViewCopy (text, Changed, Updated).
    void FormatItem(uint8_t *item);

    // ---- run control and breakpoints ----
    static constexpr size_t MaxBreakAddresses = 1000;
    std::atomic<bool> HistoryStale{false};
    int HistoryIndex = 0;

    void ArmBreakAddresses();
    void DisarmBreakAddresses();
    int SwitchBreakpoint(bool on, const THostSlot *node) override;
    void RunTarget(bool step);
    int StepOnce() override;
    void GoTarget() override { RunTarget(false); }
    int BreakTarget() override;

    // ---- session flows ----
    // The pod answered its identification but not the 8051's target
    // commands: it holds another kind of target (set by the enumerator).
    bool OtherTarget = false;
    bool PodHoldsOtherTarget();
    void CheckSessionEnd();
    void CloseSession() override;
    bool ConnectPod();
    bool ConnectForEnum();
    int InitTargetForEnum();
    int ResetAndReadTarget();
    void RefreshRegisters();
    void ResetAnalyser();
    // Before a go or step: a capture (automatic capture) or the generator
    // (generate while the target runs) starts with the target.
    void StartAnalyserForRun();
    void ClosingStep(bool message, bool checkEnd = true, bool writePC = false);
    // The settings dialog: true when accepted.
    static void SetSettingsDialog(std::function<bool(TVsk51Driver &)> dialog);

    // ---- exports ----
    ORLO_DRIVER_EXPORT_MEMBERS;
    uint32_t EnumUv351(uint8_t *record, uint32_t code);

private:
    bool Blocked(bool linkOnly) const { return Link.LinkFailed || (!linkOnly && Link.TargetLost); }
    // The link's class 3 exchange with the 8051 commands' usual timeout.
    bool Exchange(int needed, int timeoutMs = 1000) { return Link.TargetExchange(needed, timeoutMs); }
    // Writes n bytes of an image from a (code and XDATA chunks).
    void WriteImageChunk(uint8_t code, const std::vector<uint8_t> &image, uint16_t a, int n, int most, int timeoutMs);
    // Walks a request in pieces of at most 256 bytes that end at the end of
    // their space; fn(address, position, count, offset) returns false to stop.
    void ForEachPiece(uint32_t address, uint32_t count,
                      const std::function<bool(uint32_t, uint32_t, uint32_t, uint32_t)> &fn);
    // A command whose reply carries nothing used (nothing while a latch is set).
    void TargetCommand(std::initializer_list<uint8_t> frame, int timeoutMs = 1000);
    bool ChipLatchesSet() const { return Link.LinkFailed || Link.TargetLost; }
    void DownloadCodePiece(uint16_t start, uint32_t count);
    // Whether DATA positions [position, position + count) hold a register of
    // the register record (a bank's R0-R7, SP, DPTR, PSW, ACC or B).
    static bool HoldsRegister(uint32_t position, uint32_t count);
    // The stopped-state copy of a DATA position, or nil.
    uint8_t *StoppedField(uint8_t position);
    // Message 134 when the target did not come out of reset: 1, else 0.
    int TargetLostMessage();
};

// The library's driver (created on first use).
TVsk51Driver &Vsk51Driver();

// The host's tool folder from a command line: quotes dropped, up to the
// first blank, cut back to the executable's folder's parent, "C51\BIN\"
// appended (with the separator the path uses).
std::string GetHostBinFolder(const std::string &commandLine);

} // namespace orlo::driver
