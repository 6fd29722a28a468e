#pragma once
// The part of a Vasko driver library that faces the host and is the same in
// both drivers: the hand-over items, the driver-wide flags every export
// consults, the refusal rule, the closing step's shutdown notification, the
// host callback helpers (progress, run command, load-range walk), walks over
// the host's breakpoint list with the go-until road over it, the run lock
// with the analyser window's poll permission, and the driver's message boxes.
#include "driver51/HostInterface.h"
#include "link/pod/LinkTiming.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orlo::driver {

// Slot access of a host record.
inline uint32_t SlotU32(const THostSlot *record, int slot) { return uint32_t(record[slot]); }
inline void SetSlot(THostSlot *record, int slot, uintptr_t value) { record[slot] = value; }

// Presents a message box or the settings dialog (the forms layer installs
// one that marshals to the GUI thread). Returns the button pressed.
using TBoxPresenter = std::function<uint32_t(uint32_t number, const std::string &text, int kind, unsigned buttons)>;

class TDriverFrame {
public:
    explicit TDriverFrame(size_t breakAddressLimit);
    virtual ~TDriverFrame() = default;

    // ---- hand-over items ----
    THostCallback Callback = nullptr;
    THostWindow *HostWindow = nullptr;
    void *Handle9 = nullptr, *Handle11 = nullptr;
    THostSlot *BreakHead = nullptr; // the host's head variable
    THostSlot *HostPCCell = nullptr;
    uint32_t HostNotifyMessage = 0;

    // ---- driver-wide state ----
    std::atomic<bool> DriverFatal{false};
    std::atomic<bool> HostRunning{false};
    std::array<bool, 13> Features{};
    bool Feature(int n) const { return n >= 0 && n < int(Features.size()) && Features[size_t(n)]; }

    // The common hand-over items of AG_Init 0x03nn; true when low was one of them.
    bool HandOver(uint8_t low, void *argument);
    // The refusal rule of the memory and register exports.
    bool Refused() const { return (HostRunning && !Feature(1)) || DriverFatal; }
    // Posts hnShutdown to the host window (nothing when none is known).
    void PostShutdown();
    void Send(uintptr_t wParam, intptr_t lParam);

    // ---- callback helpers ----
    void *CallHost(uint32_t code, void *argument);
    void HostProgressStart(const std::string &label);
    void HostProgressSetPos(int position);
    void HostProgressEnd();
    void HostRunCommand(const char *command);
    // Walks the host's download list; fn gets each node with a non-zero
    // Length. The walk always ends with one more call with nil.
    void WalkLoadRanges(const std::function<void(const THostSlot *)> &fn);

    // ---- host breakpoint list ----
    THostSlot *FirstNode() const { return BreakHead ? reinterpret_cast<THostSlot *>(*BreakHead) : nullptr; }
    static THostSlot *NextNode(const THostSlot *n) { return reinterpret_cast<THostSlot *>(n[hbNext]); }
    static bool Enabled(const THostSlot *n) { return n[hbFlags] & HB_ENABLED; }
    static int Kind(const THostSlot *n) { return int(n[hbFlags] & HB_KIND_MASK); }
    void ForEachNode(const std::function<void(THostSlot *)> &fn) const;
    // Whether an enabled execution node sits at address.
    bool HasExecBreakpoint(uint32_t address) const;
    // A stop at pc against the host's list: 1 stop here, 0 go on (a pass
    // counted down, or the node's command handed to the host), 2 no node.
    int CheckBreakpointHit(uint32_t pc);

    // ---- the driver's execution breakpoint addresses ----
    // The addresses the driver plants before a go, each once, at most
    // BreakAddressLimit of them.
    std::vector<uint32_t> BreakAddrList;
    const size_t BreakAddressLimit;
    // True when address is in the list afterwards; false when the list is
    // full without it.
    bool AddBreakAddress(uint32_t address);
    void RemoveBreakAddress(uint32_t address);
    // Adds (on) or removes address: 0 when the list was full without it.
    int SwitchBreakAddress(bool on, uint32_t address);

    // ---- go until an address ----
    // StopRequest: the host asked for a stop (set by AG_GoStep code 1,
    // cleared at the end of every go or step request). BreakDone: the last
    // run ended by the host's stop.
    std::atomic<bool> StopRequest{false}, BreakDone{false};
    std::atomic<uint32_t> LastPC{0};
    // Enabled host nodes by kind, as the last SwitchExecBreakpoints found
    // them; kinds 1 and 2 make the run roads single-step.
    std::array<int, 3> KindCount{};
    int ExecNesting = 0;
    THostSlot *UntilNode = nullptr;
    // Plants (on) or removes every enabled execution node's breakpoint once
    // per go; 0 when one could not be planted.
    int SwitchExecBreakpoints(bool on, uint32_t untilAddress);
    // Runs until untilAddress (-1: none), a breakpoint that stops, the
    // host's stop or the end of the session.
    void GoUntil(uint32_t untilAddress);
    // The target runs (RunActive) until it halts (Halted) or is stopped.
    std::atomic<bool> RunActive{false}, Halted{false};
    // The host's go or step request: body runs with HostRunning set and
    // StopRequest clear; after it StopRequest is cleared, the memory cache
    // dropped and HostRunning cleared.
    void RunRequest(const std::function<void()> &body);
    // The part of AG_GoStep both drivers share: a session that has ended
    // runs nothing (a stop request answers 0, a run 1); code 1 is the host's
    // stop request; codes 2 (step), 3 (go until an address) and 4 (go) call
    // run. closing ends every request; a run after which the session has
    // ended answers 1 (it did not run: the PC is not the target's).
    uint32_t GoStepRequest(uint32_t code, const std::function<void()> &run, const std::function<void()> &closing);
    // The host's stop request: stops the target (StopTarget) and leaves
    // StopRequest set, so that a request that comes between two runs of a
    // go ends it too. Returns StopTarget's result.
    uint32_t HostStopRequest();
    // 0 when the host is not running the target, 1 when the target was
    // stopped (or was not running), else BreakTarget's result.
    int StopTarget();
    // The end of a session after a fault: the driver's communication error
    // box errorNumber (when message), the session closed and the host told.
    void EndFaultedSession(bool message, uint16_t errorNumber);
    // The driver's own roads that the walks above use.
    // Breaks into a running target: 1 when it stopped.
    virtual int BreakTarget() = 0;
    virtual int SwitchBreakpoint(bool on, const THostSlot *node) = 0;
    // One step of the target: 1, or StepHaltedAtDebugEvent when a debug
    // event of the program's own (a watchpoint it set) halted the core as
    // the step ended, so that a go that stepped off a breakpoint ends there.
    static constexpr int StepHaltedAtDebugEvent = 2;
    virtual int StepOnce() = 0;
    virtual void GoTarget() = 0;
    virtual uint32_t CurrentPC() = 0;
    virtual void InvalidateMemoryCache() = 0;
    virtual void CloseSession() = 0;
    // The driver's message text in the session's language.
    virtual std::string Text(uint16_t number) const = 0;

    // ---- run lock and poll permission ----
    // Guards the run state and every poll of the pod; whoever also needs the
    // link's lock takes this one first.
    std::recursive_mutex RunLock;
    // The analyser window's timer polls the pod only while this is set: from
    // the first reset of the target on, except while a message box is open
    // or flash is being re-programmed.
    std::atomic<bool> PollAllowed{false};
    bool AnalyserFirstReset = true;
    // Clears the permission under RunLock and returns what it was, for
    // RestorePoll.
    bool HoldPoll();
    void RestorePoll(bool saved);

    // ---- message boxes ----
    // kind: PromptKind as int. Under no lock; a sink set through the export
    // answers at once. The poll permission is held while the box is open.
    uint32_t DriverMessageBox(uint32_t number, const std::string &text, int kind, unsigned buttons);
    // Called before every box (the 8051 driver minimises its analyser window).
    std::function<void()> BeforeBox;

    // Sink and presenter are process-wide (one library per process).
    static void SetMessageSink(TDriverMessageSink sink, void *ctx);
    static void SetMessageObserver(TDriverMessageObserver observer, void *ctx);
    static bool HasSink();
    static uint32_t CallSink(uint32_t number, const std::string &text);
    static void SetBoxPresenter(TBoxPresenter presenter);
    static TBoxPresenter BoxPresenter();
    // Called before a box or dialog: lets the forms layer create its forms
    // once a QApplication exists.
    static void SetEnsureForms(std::function<void()> fn);
    static void EnsureForms();

    // DllUv3Cap's questions that need no settings dialog: true with answer
    // set (the driver's id for code 2, 1 for codes 100 and 109, 0 for any
    // code other than 1 and 110 or without a record); false when the
    // settings are asked for.
    static bool CapabilityAnswered(uint32_t code, const THostSlot *record, uint32_t id, uint32_t &answer);
    // The settings question of DllUv3Cap: a sink set through the export
    // answers it (1 for OK), else dialog (once the forms exist).
    bool SettingsAccepted(uint32_t number, const std::string &text, const std::function<bool()> &dialog);

    // The timing of the driver's link, which also scales the wall-clock
    // waits of the run roads.
    virtual const TLinkTiming &LinkTiming() const = 0;
    void Wait(int ms) const;
};

// The member functions behind the exports both driver libraries have
// (driver51/lib/DriverExports.h calls them on the library's driver), in a
// driver's class declaration.
#define ORLO_DRIVER_EXPORT_MEMBERS                                                                                   \
    uint32_t AG_Init(uint32_t code, void *argument);                                                                 \
    uint32_t AG_MemAcc(uint32_t code, uint8_t *buffer, THostSlot *record, uint32_t count);                           \
    uint32_t AG_MemAtt(uint32_t code, uint32_t bits, THostSlot *record);                                             \
    uint32_t AG_BpInfo(uint32_t code, THostSlot *address);                                                           \
    THostSlot *AG_BreakFunc(uint32_t code, THostSlot *record, THostSlot *node);                                      \
    uint32_t AG_GoStep(uint32_t code, uint32_t count, THostSlot *record);                                            \
    uint32_t AG_RegAcc(uint32_t code, uint32_t index, void *value);                                                  \
    uint32_t AG_AllReg(uint32_t code, void *pointer);                                                                \
    uint32_t AG_HistFunc(uint32_t code, int32_t index, int32_t direction);                                           \
    uint32_t DllUv3Cap(uint32_t code, THostSlot *record)

// The settings dialog of a driver class, process-wide, set by the forms
// library during the library's start-up (which may come before this unit's
// own initialisation: the slot is made on first use).
template <class TDriver> class TSettingsDialogHook {
public:
    using TDialog = std::function<bool(TDriver &)>;
    static void Set(TDialog dialog)
    {
        std::lock_guard l(Lock());
        Slot() = std::move(dialog);
    }
    // The dialog's answer for driver: true for OK, false without a dialog.
    static bool Run(TDriver &driver)
    {
        TDialog dialog;
        {
            std::lock_guard l(Lock());
            dialog = Slot();
        }
        return dialog && dialog(driver);
    }

private:
    static std::mutex &Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static TDialog &Slot()
    {
        static TDialog dialog;
        return dialog;
    }
};

// A text field of a host record, read up to its terminator or limit bytes
// (empty for nil).
std::string BoundedText(const char *text, size_t limit);

// UTF-8 text of a driver message through the analyser catalogue (the host
// variant chooses the driver's table).
std::string DriverMessageText(uint16_t number, bool chinese);

} // namespace orlo::driver
