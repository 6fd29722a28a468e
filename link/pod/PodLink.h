#pragma once
// The pod link: one transport for every pod operation of the IDE, Tessio and
// the two driver libraries (a profile says how they differ). It finds the
// pod's port by friendly name, sends one command frame at a time, collects
// the pod's reply frames within a per-command time-out, and keeps the sticky
// latches that every higher operation tests before it sends anything.
//
// One TPodLink per program holds the whole link state. Command operations
// take LinkLock per exchange; SendCommand, ReadReply and SendTargetCommand
// do not take it themselves.
#include "common/DesktopSettings.h"
#include "link/pod/LinkTiming.h"
#include "link/pod/ProgressWindow.h"
#include "serial/SerialPort.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlo {

enum class TDeliverable { Ide, Tessio, Vsk51, VskArm };

// What differs between the deliverables that carry the link.
struct TLinkProfile {
    TDeliverable Deliverable = TDeliverable::Ide;
    std::vector<std::string> ClassANames; // the pod's own port kinds
    std::vector<std::string> ClassBNames; // the system's generic CDC port
    std::vector<uint8_t> AcceptedKinds;   // pod kinds the version command accepts
    bool HasLinkLog = true;
    int BlockFrameData = 56;              // data bytes per buffer-write frame
    bool RemapKindD = true;               // analyser register remap on pod kind 'D'
    bool StatusClearedBeforeSend = false; // Tessio zeroes the status values first
    bool SimulatorTest = true;            // Tessio has no simulator mode
    // Version words of the logic images (capture, generator) and the layout
    // word the algorithm image carries.
    uint32_t FpgaCaptureVersion = 0x10010100, FpgaGeneratorVersion = 0x10010200;
    uint32_t Kind3CaptureVersion = 0x10010100, Kind3GeneratorVersion = 0x10010200;
    uint32_t Kind2LayoutWord = 0x10010120, Kind3LayoutWord = 0x10010209;
    uint32_t AnalyserCaptureVersion = 0xD0010100, AnalyserGeneratorVersion = 0xD0010200;

    static TLinkProfile Ide();
    static TLinkProfile Tessio();
    static TLinkProfile Vsk51();
    static TLinkProfile VskArm();
};

// The settings the link reads from the program; the program fills it from
// its project and desktop settings before a connect.
struct TLinkConfig {
    int PodIndex = 0;            // pod model row - 1
    int VoltageIndex = 0;
    int CrystalIndex = 0;        // corrected by ComputePodOptions
    uint8_t PowerFlags = 0;
    int PowerDownDelayIndex = 0; // corrected by ComputePodOptions
    bool Chinese = false;        // language flag sent with the version command
    TLAKind LAKind = TLAKind::Timer;
    bool Simulator = false;      // programs run on the instruction-set simulator
    int BlockWriteTimeoutMs = 1000; // VSK_ARM takes it from its settings
};

// Pod kinds.
constexpr uint8_t PodKindD = 0x44, PodKindS = 0x53, PodKindL = 0x4C;

// The pod's option block.
struct TPodOptions {
    std::array<uint8_t, 10> Opt{};
    uint8_t Check = 0;
    std::array<uint32_t, 4> Values{};
};

struct TPodModel {
    uint8_t Listed = 1, CpuFamily = 0;
    uint16_t Word = 0;
    uint8_t Byte = 1;
    const char *DisplayName, *ShortName, *MonitorImageName;
    uint8_t Tail1 = 22, Tail2 = 2;
};
// Rows 1..4 (row 0 is empty), indexed by PodIndex + 1.
const std::array<TPodModel, 5> &PodModelTable();

class TPodLink {
public:
    // timing: the program's (see TLinkTiming).
    explicit TPodLink(IPortSystem &ports, TLinkProfile profile = TLinkProfile::Ide(), TLinkTiming timing = {});
    ~TPodLink();
    TPodLink(const TPodLink &) = delete;
    TPodLink &operator=(const TPodLink &) = delete;

    TLinkProfile Profile;
    TLinkConfig Config;
    // Scales the link's deadlines and its waits by the clock.
    TLinkTiming Timing;
    IProgressWindow *InitForm = nullptr; // not owned

    // ---- transport state ----
    uint8_t CmdFrame[256] = {};
    uint8_t ReplyFrame[4100] = {};
    uint8_t RxFrame[256] = {};
    uint8_t BulkReply[4096] = {};
    int32_t BulkCount = 0;
    int32_t ReplyTimeout = 1000;
    // Bytes of ReplyFrame that came from the pod in the last exchange (the
    // end frame's length; 2 less after SendTargetCommand's shift); 0 when no
    // end frame came. Reply fields beyond it are never read.
    int ReplyLength = 0;
    bool PortOpen = false;
    std::atomic<bool> PodConnected{false};
    std::atomic<bool> CommandBusy{false};
    int32_t LastPort = -1;
    std::string PortError; // why the last OpenCOM failed ("<device>: port busy"), else empty
    // The last OpenCOM found the port held by another client (PortBusyDevice
    // its device, else empty), and which process that is where the system
    // tells (PortHolder.Pid 0: not told).
    std::string PortBusyDevice;
    TPortHolder PortHolder;
    // What a user is told of that: "another program holds the port DEVICE
    // (NAME, process PID)" in the language asked for; empty when the port
    // was not busy.
    std::string PortBusyText(bool chinese) const;
    std::string PortFriendlyName;
    std::atomic<bool> PortSearchBusy{false};
    std::atomic<bool> LinkFailed{false};
    std::atomic<bool> TargetLost{false};
    // The pod runs its loader (its last version answer said so, or the
    // firmware was just erased): it serves only its own commands, and no
    // target command is sent to it until a version answer names the
    // firmware running.
    std::atomic<bool> LoaderRunning{false};
    std::recursive_mutex LinkLock;
    bool LinkLogOpen = false;

    // ---- transport operations ----
    int FindPodPort();
    int SearchPorts();
    int ChoosePort(const std::vector<TPortEntry> &ports);
    void OpenCOM(int port);
    void CloseCOM();
    int WriteCOM(const uint8_t *buffer, int count);
    int ReadCOM(uint8_t *buffer, int count);
    // A deadline of ms stretched by Timing.
    int Stretched(int ms) const { return Timing.Deadline(ms); }
    // One exchange of CmdFrame; true when it went through (no latch set).
    bool SendCommand(bool waitReply, int timeoutMs);
    void ReadReply();
    bool SendTargetCommand(int timeoutMs);
    // One class 3 exchange of CmdFrame whose reply must carry at least
    // `needed` bytes; false when a latch is set or the reply is shorter
    // (then LinkFailed is latched).
    bool TargetExchange(int needed, int timeoutMs);
    void ResetLinkLatch() { LinkFailed = false; }
    void OpenLinkLog(bool enable);
    void LinkLog(const std::string &text);
    void CloseLinkLog();
    std::string LinkLogPath() const;

    // Fills CmdFrame's length, class and code (and parameters).
    void SetFrame(std::initializer_list<uint8_t> bytes);
    // Whether reply bytes [offset, offset + n) came from the pod (indexes as
    // ReplyFrame stands, shifted or not).
    bool ReplyHas(int offset, int n) const { return offset >= 0 && n >= 0 && offset + n <= ReplyLength; }
    uint32_t ReplyU32(int offset) const;
    uint16_t ReplyU16(int offset) const;

    // ---- pod system commands ----
    uint8_t PodKind = 0;
    uint8_t PodStatus = 255;
    uint32_t PodID = 0, PodSecond = 0;
    TPodOptions PodOptions;
    struct TVersion {
        uint8_t MVer = 0, SVer = 0, Monitor = 0, Kind = 0, EMU = 0;
    };
    TVersion GetVersion(uint8_t mode = 1, uint8_t value = 0);
    bool ReadID(uint32_t &id, uint32_t &second);
    // Set by a driver's connect, cleared by CloseCOM: meanwhile a timer of
    // the driver's windows keeps the pod's link alive with KeepAliveTick
    // (ReadID, its answer discarded; nothing while the link is in use, the
    // port closed or the link failed).
    std::atomic<bool> KeepAlive{false};
    void KeepAliveTick();
    void WriteBlock(bool scramble, const uint8_t *block, int length, int &status);
    // Frames laid end to end in BatchFrames, each beginning with its length
    // byte, a 0 length byte after the last: each gets its check byte and all
    // go out in one write; no reply is read. A failed write latches
    // LinkFailed and leaves the port open.
    std::array<uint8_t, 2048> BatchFrames{};
    void SendFramesBatched();
    // WriteBlock's frames sent with SendFramesBatched, under LinkLock for
    // the whole block.
    void WriteBlockBatched(bool scramble, const uint8_t *block, int count, int &status);
    bool ProgFlash(uint8_t mode, uint32_t address, uint16_t length);
    // Reads count bytes of the pod's flash; false (out unchanged) on failure.
    bool ReadFlash(uint32_t address, uint8_t count, std::vector<uint8_t> &out);
    bool ReadFlashWord(uint32_t address, uint32_t &word);
    void EraseMonitor();
    void RunMonitor();
    bool ReadPenValues(std::array<uint16_t, 8> &values);
    void WriteOpt();
    void ComputePodOptions();
    void ReadPodOptions();
    bool IsStc12Pod() const;

    // ---- connect and image update ----
    struct TImageRecord {
        uint32_t Version = 0;
        std::vector<uint8_t> Image;
    };
    TImageRecord FpgaRecord, Kind3Record, AnalyserRecord;
    // Set when the last connect programmed something; names what.
    std::vector<std::string> Programmed;
    std::string UpdateError; // why the last update failed, else empty
    void ConnectPX2();
    void QuickConnect();
    bool SelectPodImages();
    void UpdatePodFirmware();
    void UpdateFpgaImages();
    void UpdateKind3Images();
    void UpdateAnalyserImage();
    void Reconnect(int waitMs = 1888, bool clearTargetLost = true);

    // ---- pod registers, analyser and generator ----
    uint32_t PenStates = 0, PenFrequency = 0, PenCounterLow = 0;
    uint16_t PenCounterHigh = 0, TriggerCountLeft = 0, MemoryLeft = 0, CaptureWritePos = 0;
    std::array<uint16_t, 8> PenValues{};
    uint8_t CurPattern = 0;
    uint32_t CurRemaining = 0;
    uint16_t CurIndex = 0;
    uint32_t ElapsedCounter = 0;
    uint8_t ElapsedCounterHigh = 0;
    uint8_t LPPin = 0;
    uint8_t LastRunState = 0; // register 4 of the last TargetHalted read

    bool WritePodReg(uint8_t reg, uint8_t value);
    bool ReadPodReg(uint8_t reg, uint8_t &value);
    bool WriteLAReg(uint8_t reg, uint8_t value);
    bool ReadLAReg(uint8_t reg, uint8_t &value);
    uint8_t MapLARegister(uint8_t reg) const;
    bool SendTriggerSettings(uint8_t laControl, const std::array<uint8_t, 8> &trigger);
    bool ReadAnalyserStatus();
    // 15 samples of value byte + 24-bit stamp (60 bytes).
    bool ReadCaptureBlock(std::array<uint8_t, 60> &block);
    bool SendWGConfig(uint8_t wgControl, uint8_t outputMask, uint8_t lengthLo, uint8_t lengthHi);
    // CurPattern, CurRemaining and CurIndex (reduced to the generator depth);
    // the position in the pattern is the analyser's to work out.
    bool ReadWGPosition();
    // The position reply alone (index not yet reduced to the depth).
    bool ReadWGPositionReply(uint8_t &pattern, uint32_t &remaining, uint16_t &index);
    bool StoreWGBlock();
    bool ReadRunTimer();
    bool TargetHalted();
    void ResetRunTimer();
    void PollPenStatus();
    // Capture and generator depth of the connected pod.
    int CaptureDepth() const;

    // Waits ms (scaled by Timing).
    void Wait(int ms);
    // Waits ms for the pod to restart after RunMonitor or EraseMonitor. A wait
    // shortened by Timing (tests against the simulated pod) lasts at least
    // the shortened time and ends once the port last opened has been seen
    // withdrawn and listed again, or when the whole wait, stretched as a
    // deadline, has passed: a busy machine can hold the pod back, before it
    // takes the command or while it restarts, for longer than the shortened
    // wait.
    void WaitForRestart(int ms);

private:
    bool Skip() const { return LinkFailed || (Profile.SimulatorTest && Config.Simulator); }
    bool AnalyserSkip() const { return Skip(); }
    bool TargetExchange(int needed);
    void ReopenAfterWait(int ms);
    // Finds the pod's port and opens it; without a port LinkFailed is set
    // (and TargetLost cleared when asked). True when the port is open.
    bool FindAndOpen(bool clearTargetLost = true);
    void UpdateProgressShow(const std::string &caption, int maximum);
    bool ProgramArea(uint32_t address, const std::vector<uint8_t> &image, size_t length);
    bool EraseArea(uint32_t address, int pages);
    bool VerifyArea(const char *label, uint32_t address, const std::vector<uint8_t> &image, size_t length);
    void Step();
    void RestartPodAfterLoader();

    IPortSystem &ports_;
    std::unique_ptr<ISerialPort> port_;
    std::FILE *log_ = nullptr;
};

// True when a program argument is exactly the link log switch "/L" or "/l".
bool HasLinkLogSwitch(const std::vector<std::string> &args);
// The port number read from a friendly name, starting right after the
// matched text: the first decimal digit within 11 characters, then digits up
// to ")" (or the end of the name). -1 when there is none.
int PortNumberFromName(const std::string &name, size_t afterMatch);

} // namespace orlo
