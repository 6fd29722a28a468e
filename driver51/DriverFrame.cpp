/*
 * Holds the driver's side of the host interface. HandOver stores the pointers and values the host
 * passes by number, and the frame reaches the host through its callback (progress, commands, load
 * ranges) and through the host window's post and send. Execution breakpoints live in the host's
 * node list. GoUntil steps over those under the PC, arms a temporary node for the until address,
 * runs the target and checks each stop, while StopRequest and HostRunning are shared with
 * HostStopRequest. Message boxes hold back the poll permission while they are open and go to a
 * sink, a presenter or the prompt, in that order.
 */
#include "driver51/DriverFrame.h"

#include "analyser/core/AnalyserMessages.h"
#include "common/Platform.h"
#include "common/Prompt.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace orlo::driver {

namespace {
// Process-wide hooks; a function's static so that the library's start-up
// code may set them before this file's own initialisation has run.
struct THooks {
    // One mutex guards every hook below. Readers copy a hook under it and call the copy after
    // releasing the lock.
    std::mutex Lock;
    TDriverMessageSink Sink = nullptr;
    void *SinkCtx = nullptr;
    TDriverMessageObserver Observer = nullptr;
    void *ObserverCtx = nullptr;
    TBoxPresenter Presenter;
    std::function<void()> EnsureForms;
};
THooks &Hooks()
{
    static THooks hooks;
    return hooks;
}
} // namespace

TDriverFrame::TDriverFrame(size_t breakAddressLimit) : BreakAddressLimit(breakAddressLimit) {}

bool TDriverFrame::HandOver(uint8_t low, void *argument)
{
    // Codes 7 and 8 answer 0 through argument when one is given. Unknown codes return false.
    switch (low) {
    case 7:
    case 8:
        if (argument)
            *static_cast<uint32_t *>(argument) = 0;
        return true;
    case 9: Handle9 = argument; return true;
    case 10: HostWindow = static_cast<THostWindow *>(argument); return true;
    case 11: Handle11 = argument; return true;
    case 14: BreakHead = static_cast<THostSlot *>(argument); return true;
    case 15: HostPCCell = static_cast<THostSlot *>(argument); return true;
    // The message number is copied by value, and a null argument gives 0.
    case 17: HostNotifyMessage = argument ? *static_cast<const uint32_t *>(argument) : 0; return true;
    case 18: Callback = reinterpret_cast<THostCallback>(argument); return true;
    default: return false;
    }
}

void TDriverFrame::PostShutdown()
{
    if (HostWindow && HostWindow->post)
        HostWindow->post(HostWindow->ctx, HostNotifyMessage, hnShutdown, 0);
}

void TDriverFrame::Send(uintptr_t wParam, intptr_t lParam)
{
    if (HostWindow && HostWindow->send)
        HostWindow->send(HostWindow->ctx, HostNotifyMessage, wParam, lParam);
}

void *TDriverFrame::CallHost(uint32_t code, void *argument)
{
    return Callback ? Callback(code, argument) : nullptr;
}

void TDriverFrame::HostProgressStart(const std::string &label)
{
    THostSlot p[hpSlots] = {hpStart, 0, 0, 100, reinterpret_cast<THostSlot>(label.c_str())};
    CallHost(hcProgress, p);
}

void TDriverFrame::HostProgressSetPos(int position)
{
    // The position is clamped to 0..100, so 150 is sent as 100 and -5 as 0.
    THostSlot p[hpSlots] = {hpSetPosition, THostSlot(position > 100 ? 100 : position < 0 ? 0 : position), 0, 100, 0};
    CallHost(hcProgress, p);
}

void TDriverFrame::HostProgressEnd()
{
    THostSlot p[hpSlots] = {hpEnd, 100, 0, 100, 0};
    CallHost(hcProgress, p);
}

void TDriverFrame::HostRunCommand(const char *command) { CallHost(hcRunCommand, const_cast<char *>(command)); }

void TDriverFrame::WalkLoadRanges(const std::function<void(const THostSlot *)> &fn)
{
    if (!Callback)
        return;
    // The host is asked first with null and then with the previous node. A null node or one of
    // zero length ends the walk and is not passed to fn.
    auto *node = static_cast<THostSlot *>(CallHost(hcNextLoadRange, nullptr));
    while (node && node[lrLength] != 0) {
        fn(node);
        node = static_cast<THostSlot *>(CallHost(hcNextLoadRange, node));
    }
    CallHost(hcNextLoadRange, nullptr);
}

void TDriverFrame::ForEachNode(const std::function<void(THostSlot *)> &fn) const
{
    for (THostSlot *n = FirstNode(); n; n = NextNode(n))
        fn(n);
}

bool TDriverFrame::AddBreakAddress(uint32_t address)
{
    // A duplicate counts as success and uses no slot. False is returned only when the list is
    // full.
    if (std::find(BreakAddrList.begin(), BreakAddrList.end(), address) != BreakAddrList.end())
        return true;
    if (BreakAddrList.size() >= BreakAddressLimit)
        return false;
    BreakAddrList.push_back(address);
    return true;
}

void TDriverFrame::RemoveBreakAddress(uint32_t address)
{
    BreakAddrList.erase(std::remove(BreakAddrList.begin(), BreakAddrList.end(), address), BreakAddrList.end());
}

// Returns 1 for success. Removal always succeeds.
int TDriverFrame::SwitchBreakAddress(bool on, uint32_t address)
{
    if (on)
        return AddBreakAddress(address) ? 1 : 0;
    RemoveBreakAddress(address);
    return 1;
}

int TDriverFrame::SwitchExecBreakpoints(bool on, uint32_t untilAddress)
{
    // The counts of enabled nodes of kinds 0 to 2 are refreshed on every call, even a repeated
    // one, so GoUntil reads current counts.
    KindCount = {};
    ForEachNode([&](THostSlot *n) {
        if (Enabled(n) && Kind(n) <= 2)
            ++KindCount[size_t(Kind(n))];
    });
    if (on) {
        // ExecNesting makes a repeated on or off call do nothing and return 1.
        if (ExecNesting)
            return 1;
        ExecNesting = 1;
    } else {
        if (!ExecNesting)
            return 1;
        ExecNesting = 0;
    }
    // While any enabled kind-1 or kind-2 node exists, kind-0 nodes are not switched, and GoUntil
    // only steps.
    if (KindCount[1] || KindCount[2])
        return 1;
    int result = 1;
    ForEachNode([&](THostSlot *n) {
        if (result == 0 || !Enabled(n) || Kind(n) != 0)
            return;
        // The node at the until address is remembered, so GoUntil needs no temporary node for it.
        if (SlotU32(n, hbAddress) == untilAddress)
            UntilNode = n;
        if (!SwitchBreakpoint(on, n))
            result = 0;
    });
    return result;
}

void TDriverFrame::GoUntil(uint32_t untilAddress)
{
    UntilNode = nullptr;
    // A stop that arrived before the run is used up here, and nothing runs.
    if (StopRequest) {
        StopRequest = false;
        return;
    }
    if (!KindCount[1] && !KindCount[2]) {
        if (!SwitchExecBreakpoints(true, untilAddress)) {
            StopRequest = false;
            return;
        }
    }
    // Zero-filled on the stack. It is armed only when no enabled node sits at the until address,
    // and 0xFFFFFFFF means there is no until address.
    THostSlot temporary[hbSlots] = {};
    while (!StopRequest) {
        // A breakpoint under the PC is stepped over here, so that the
        // instruction the step lands on is checked for one of its own (the
        // pod would run past a breakpoint at the address a go starts from).
        LastPC = CurrentPC();
        // A single step is taken when the until address has a node, when kind-1 or kind-2 nodes
        // exist, or when a node sits under the PC.
        if (HasExecBreakpoint(untilAddress) || KindCount[1] || KindCount[2] || HasExecBreakpoint(LastPC)) {
            const bool debugEvent = StepOnce() == StepHaltedAtDebugEvent;
            InvalidateMemoryCache();
            LastPC = CurrentPC();
            if (CheckBreakpointHit(LastPC) == 1 || DriverFatal || debugEvent)
                break;
            if (LastPC == untilAddress)
                break;
            if (HasExecBreakpoint(LastPC))
                continue;
        }
        // With kind-1 or kind-2 nodes present, the target is never run freely, only stepped.
        if (KindCount[1] || KindCount[2])
            continue;
        // Cleared each pass, so that the test after GoTarget sees the temporary node as armed only
        // when this pass armed it.
        temporary[hbFlags] &= ~THostSlot(HB_ENABLED);
        if (!UntilNode && untilAddress != 0xFFFFFFFFu) {
            temporary[hbFlags] = HB_ENABLED;
            temporary[hbAddress] = untilAddress;
            temporary[hbCount] = 1;
            temporary[hbTemporary] = 1;
            UntilNode = temporary;
            SwitchBreakpoint(true, temporary);
        }
        GoTarget();
        if (temporary[hbFlags] & HB_ENABLED) {
            SwitchBreakpoint(false, temporary);
            UntilNode = nullptr;
        }
        // The end of the session or the host's stop ends the request
        // wherever the target stopped. The breakpoints are still switched
        // off (in the list only, nothing goes to the pod), so that a later
        // session starts without them.
        if (DriverFatal || BreakDone)
            break;
        LastPC = CurrentPC();
        if (LastPC == untilAddress)
            break;
        // CheckBreakpointHit returns 1 for a hit and 2 for a stop where no node sits; both end the
        // request. 0 means a count was used up or a command was run, and the loop continues.
        if (CheckBreakpointHit(LastPC) != 0)
            break;
    }
    UntilNode = nullptr;
    // The breakpoints are switched off on every way out of the loop.
    SwitchExecBreakpoints(false, untilAddress);
}

void TDriverFrame::RunRequest(const std::function<void()> &body)
{
    // StopRequest is cleared both before and after the body, so a stop given during one request
    // does not cancel the next.
    HostRunning = true;
    StopRequest = false;
    body();
    StopRequest = false;
    InvalidateMemoryCache();
    HostRunning = false;
}

uint32_t TDriverFrame::GoStepRequest(uint32_t code, const std::function<void()> &run,
                                     const std::function<void()> &closing)
{
    // A fatal session answers at once: 0 for a stop, 1 for anything else. Neither run nor closing
    // is called.
    if (DriverFatal)
        return code == 1 ? 0 : 1;
    const bool runs = code >= 2 && code <= 4;
    uint32_t result = 0;
    if (code == 1)
        result = HostStopRequest();
    else if (runs)
        run();
    // closing is called for every code once the session is not fatal. A run that leaves the
    // session fatal makes the result 1.
    closing();
    if (runs && DriverFatal)
        result = 1;
    return result;
}

uint32_t TDriverFrame::HostStopRequest()
{
    // Set first as well: a run that would start while the stop is on its
    // way (between two runs of one request) does not start.
    StopRequest = true;
    uint32_t result = uint32_t(StopTarget());
    if (result == 1)
        HostRunning = false;
    if (HostRunning)
        InvalidateMemoryCache();
    // Set after the stop (which clears it when it halts the target).
    StopRequest = true;
    return result;
}

// Returns 0 when the host is not running and 1 when no run is active; otherwise the target's break
// decides.
int TDriverFrame::StopTarget()
{
    if (!HostRunning)
        return 0;
    if (!RunActive)
        return 1;
    return BreakTarget();
}

void TDriverFrame::EndFaultedSession(bool message, uint16_t errorNumber)
{
    // The box comes first, then the session is closed, and then the host is told.
    if (message)
        DriverMessageBox(errorNumber, Text(errorNumber), int(PromptKind::Error), BtnYes);
    CloseSession();
    PostShutdown();
}

bool TDriverFrame::HoldPoll()
{
    std::lock_guard l(RunLock);
    // exchange returns the previous permission and clears it in one step. Both this and
    // RestorePoll run under RunLock, so the change is ordered with the code that holds the run
    // lock.
    return PollAllowed.exchange(false);
}

void TDriverFrame::RestorePoll(bool saved)
{
    std::lock_guard l(RunLock);
    PollAllowed = saved;
}

uint32_t TDriverFrame::DriverMessageBox(uint32_t number, const std::string &text, int kind, unsigned buttons)
{
    // Only around the change of the permission: the run loop and the
    // analyser's timer go on while the box is open.
    const bool poll = HoldPoll();
    if (BeforeBox)
        BeforeBox();
    {
        TDriverMessageObserver observer;
        void *ctx;
        {
            std::lock_guard l(Hooks().Lock);
            observer = Hooks().Observer;
            ctx = Hooks().ObserverCtx;
        }
        // The observer sees every message, whichever route then answers it.
        if (observer)
            observer(ctx, number, kind, text.c_str());
    }
    uint32_t answer;
    if (HasSink()) {
        answer = CallSink(number, text);
    } else {
        EnsureForms();
        if (auto p = BoxPresenter())
            answer = p(number, text, kind, buttons);
        else
            answer = Prompt().Message(PromptKind(kind), "", text, buttons);
    }
    RestorePoll(poll);
    return answer;
}

void TDriverFrame::SetMessageSink(TDriverMessageSink s, void *ctx)
{
    std::lock_guard l(Hooks().Lock);
    Hooks().Sink = s;
    Hooks().SinkCtx = ctx;
}

void TDriverFrame::SetMessageObserver(TDriverMessageObserver observer, void *ctx)
{
    std::lock_guard l(Hooks().Lock);
    Hooks().Observer = observer;
    Hooks().ObserverCtx = ctx;
}

bool TDriverFrame::HasSink()
{
    std::lock_guard l(Hooks().Lock);
    return Hooks().Sink != nullptr;
}

uint32_t TDriverFrame::CallSink(uint32_t number, const std::string &text)
{
    TDriverMessageSink s;
    void *ctx;
    {
        std::lock_guard l(Hooks().Lock);
        s = Hooks().Sink;
        ctx = Hooks().SinkCtx;
    }
    return s ? s(ctx, number, text.c_str()) : 0;
}

void TDriverFrame::SetBoxPresenter(TBoxPresenter p)
{
    std::lock_guard l(Hooks().Lock);
    Hooks().Presenter = std::move(p);
}

TBoxPresenter TDriverFrame::BoxPresenter()
{
    std::lock_guard l(Hooks().Lock);
    return Hooks().Presenter;
}

void TDriverFrame::SetEnsureForms(std::function<void()> fn)
{
    std::lock_guard l(Hooks().Lock);
    Hooks().EnsureForms = std::move(fn);
}

void TDriverFrame::EnsureForms()
{
    std::function<void()> fn;
    {
        std::lock_guard l(Hooks().Lock);
        fn = Hooks().EnsureForms;
    }
    if (fn)
        fn();
}

bool TDriverFrame::CapabilityAnswered(uint32_t code, const THostSlot *record, uint32_t id, uint32_t &answer)
{
    // Code 2 answers with id, and codes 100 and 109 with 1. Any other code, and codes 1 and 110
    // without a record, answer 0. Codes 1 and 110 with a record return false and are left to the
    // caller, while code 1 without a record gives answer 0 and true.
    if (code == 2)
        answer = id;
    else if (code == 100 || code == 109)
        answer = 1;
    else if ((code != 1 && code != 110) || !record)
        answer = 0;
    else
        return false;
    return true;
}

bool TDriverFrame::SettingsAccepted(uint32_t number, const std::string &text, const std::function<bool()> &dialog)
{
    // With a sink, an answer of 1 means accepted, and no dialog is shown.
    if (HasSink())
        return CallSink(number, text) == 1;
    EnsureForms();
    return dialog();
}

void TDriverFrame::Wait(int ms) const
{
    // The time slept is LinkTiming's answer for ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(LinkTiming().Wait(ms)));
}

std::string BoundedText(const char *text, size_t limit)
{
    // Stops at the first NUL or at limit, whichever comes first: "ABCDEF" with limit 4 gives
    // "ABCD". A null text gives an empty string.
    if (!text)
        return {};
    size_t n = 0;
    while (n < limit && text[n])
        ++n;
    return std::string(text, n);
}

std::string DriverMessageText(uint16_t number, bool chinese)
{
    return AnalyserMessageText(THostProfile::For(AnalyserHost::Vsk51), number, chinese);
}


bool TDriverFrame::HasExecBreakpoint(uint32_t address) const
{
    bool found = false;
    // Only enabled kind-0 nodes count.
    ForEachNode([&](THostSlot *n) {
        if (Enabled(n) && Kind(n) == 0 && SlotU32(n, hbAddress) == address)
            found = true;
    });
    return found;
}

// Returns 2 when no enabled kind-0 node sits at pc. A count of 1 stops and returns 1 unless the
// node has a command, which is run instead, with 0 returned. Any other count is lowered by one and
// 0 is returned, so a count of 3 lets two hits pass and stops on the third.
int TDriverFrame::CheckBreakpointHit(uint32_t pc)
{
    THostSlot *hit = nullptr;
    for (THostSlot *n = FirstNode(); n && !hit; n = NextNode(n))
        if (Enabled(n) && Kind(n) == 0 && SlotU32(n, hbAddress) == pc)
            hit = n;
    if (!hit)
        return 2;
    int32_t count = int32_t(SlotU32(hit, hbCount));
    if (count == 1) {
        if (!hit[hbCommand])
            return 1;
        HostRunCommand(reinterpret_cast<const char *>(hit[hbCommand]));
        return 0;
    }
    SetSlot(hit, hbCount, uint32_t(count - 1));
    return 0;
}

} // namespace orlo::driver
