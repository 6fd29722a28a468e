// The 8051 driver's run control: the pod's breakpoint address list, walks
// over the host's breakpoint list, the run loop that polls the pod, stop,
// step, go until an address, the breakpoint exports and the history.
#include "driver51/Vsk51Driver.h"
#include "analyser/core/AnalyserMessages.h"

#include "common/Prompt.h"
#include "mcs51/Sfr.h"

#include <algorithm>

namespace orlo::driver {

namespace {
// A node's address as a CODE address (its low 24 bits are the offset).
uint32_t NodeCodeAddress(const THostSlot *node) { return 0xFF000000u | (SlotU32(node, hbAddress) & 0xFFFFFF); }
} // namespace

// Runs the target through the pod and reports what it stopped at. RunTarget arms every address in
// BreakAddrList, writes the saved PC and issues a step or go, polls the pod status until the
// target halts or the link fails, then reads the stopped state and the current bank back into the
// mirror and disarms the list. StepOnce, BreakTarget and the AG_ exports build on it: RunLock
// guards each pod exchange, and RunActive and Halted carry the run's state between the run loop
// and a break. Breakpoint exports keep the armed and disarmed bits in the attribute words of CODE
// addresses, and history is read from the pod only when HistoryStale is set.
void TVsk51Driver::ArmBreakAddresses()
{
    for (uint32_t a : BreakAddrList)
        SetBreakpoint(uint16_t(a), 4);
}

// Mode 0 clears the entries that ArmBreakAddresses set with mode 4; RunTarget calls it after every
// stop, so the list should stay the same between the two calls.
void TVsk51Driver::DisarmBreakAddresses()
{
    for (uint32_t a : BreakAddrList)
        SetBreakpoint(uint16_t(a), 0);
}

// Only the low 24 bits of the node's address enter the list: a node at 0xFF001234 becomes 0x1234.
// The result is always 1.
int TVsk51Driver::SwitchBreakpoint(bool on, const THostSlot *node)
{
    // A full list leaves the address out without failing the go.
    SwitchBreakAddress(on, SlotU32(node, hbAddress) & 0xFFFFFF);
    return 1;
}

// The lock is taken for each pod exchange rather than for the whole run, so a break request can
// take it while the loop waits.
void TVsk51Driver::RunTarget(bool step)
{
    Halted = false;
    CheckSessionEnd();
    if (DriverFatal)
        return;
    Link.ResetRunTimer();
    StartAnalyserForRun();
    uint32_t savedPC;
    {
        std::lock_guard runLock(RunLock);
        // Only the 16-bit offset is kept; RunTarget sets Regs.PC back from SavedPC after the stop.
        savedPC = Regs.PC & 0xFFFF;
        ArmBreakAddresses();
        ReadStatus();
        PodControl[0] |= 0x400;
        WriteControl();
        ReadStatus();
    }
    BreakDone = false;
    RunActive = true;
    {
        std::lock_guard runLock(RunLock);
        SavedPC = savedPC;
        WriteStoppedState();
        if (step)
            StepCommand();
        else
            GoCommand();
    }
    Wait(10);
    {
        std::lock_guard runLock(RunLock);
        ReadStatus();
        // A target that does not report status bit 0x08 within 10 ms counts as lost, and the poll
        // loop below does not run.
        if (!(PodStatus & 0x08))
            Link.TargetLost = true;
    }
    Halted = false;
    // The loop polls every 100 ms; it also ends when BreakTarget clears RunActive.
    while (RunActive && !Halted && !DriverFatal && !Link.LinkFailed && !Link.TargetLost) {
        {
            std::lock_guard runLock(RunLock);
            ReadStatus();
            Halted = (PodStatus & 0x08) && !(PodStatus & 0x01);
        }
        if (!Halted)
            Wait(100);
    }
    Wait(100);
    std::lock_guard runLock(RunLock);
    // The stopped state is read after every stop, a host's break included,
    // so that the registers and the PC are those the target stopped with.
    ReadStoppedState();
    // The bank is read after the stopped state because its address comes from the PSW just read
    // back.
    ReadIRam(RegisterAddress(DataMirror[sfr::PSW], 0), 8);
    DataMirror[0] = Stopped.IRam0;
    if (Link.ReadRunTimer()) {
        RunTimerLow = Link.ElapsedCounter;
        RunTimerHigh = Link.ElapsedCounterHigh;
    }
    RunActive = false;
    DisarmBreakAddresses();
    Regs.PC = SavedPC;
}

int TVsk51Driver::StepOnce()
{
    std::vector<uint32_t> saved;
    // The swap leaves the list empty, so ArmBreakAddresses arms nothing; the second swap restores
    // it after the step.
    saved.swap(BreakAddrList); // no breakpoints during a step
    RunTarget(true);
    CheckSessionEnd();
    BreakAddrList.swap(saved);
    return 1;
}

int TVsk51Driver::BreakTarget()
{
    int result = 1;
    {
        std::lock_guard runLock(RunLock);
        SetBreakRequest();
        Wait(200);
        ReadStatus();
        // The same halted test as the run loop: bit 0x08 set and bit 0x01 clear.
        if ((PodStatus & 0x08) && !(PodStatus & 0x01)) {
            RunActive = false;
            StopRequest = false;
            BreakDone = true;
        } else {
            RunActive = false;
            result = 0;
        }
    }
    if (result == 0) {
        // Never shown while a lock is held.
        DriverMessageBox(AnalyserMsgCannotBreak, Text(AnalyserMsgCannotBreak), int(PromptKind::Information), BtnOk);
        // A target that did not stop is reset and its registers are read again.
        ResetAndReadTarget();
    }
    CheckSessionEnd();
    Wait(200);
    return result;
}

uint32_t TVsk51Driver::AG_GoStep(uint32_t code, uint32_t count, THostSlot *record)
{
    return GoStepRequest(
        code,
        [&] {
            StartHistory();
            RunRequest([&] {
                if (code == 2) {
                    // Steps stop early on a stop request or a fatal session, and the memory cache
                    // is dropped after each step.
                    for (uint32_t i = 0; i < count && !StopRequest && !DriverFatal; ++i) {
                        StepOnce();
                        InvalidateMemoryCache();
                    }
                } else {
                    // Code 3 runs until the record's address; any other code passes 0xFFFFFFFF as
                    // the end address.
                    GoUntil(code == 3 && record ? SlotU32(record, arAddress) : 0xFFFFFFFFu);
                }
            });
            // Marks the pod's history as changed, so the next code 3 call of AG_HistFunc reads it
            // again.
            HistoryStale = true;
        },
        [&] { ClosingStep(true, true, true); });
}

THostSlot *TVsk51Driver::AG_BreakFunc(uint32_t code, THostSlot *, THostSlot *node)
{
    if (DriverFatal || !node)
        return nullptr;
    THostSlot *result = node;
    uint16_t *attr = AttrPointer(NodeCodeAddress(node));
    // Code 5 only refuses nodes of kind 2 and does not need an attribute word.
    if (code == 5) {
        if (Kind(node) == 2)
            result = nullptr;
    } else if (!attr) {
        result = nullptr;
    } else if (code == 1 || code == 4) {
        if (Enabled(node))
            *attr = uint16_t((*attr | AttrBreakArmed) & ~AttrBreakDisarmed);
        else
            *attr = uint16_t((*attr | AttrBreakDisarmed) & ~AttrBreakArmed);
    } else if (code == 2) {
        *attr &= uint16_t(~(AttrBreakArmed | AttrBreakDisarmed));
    }
    ClosingStep(false);
    return DriverFatal ? nullptr : result;
}

uint32_t TVsk51Driver::AG_BpInfo(uint32_t code, THostSlot *address)
{
    if (DriverFatal)
        return 0;
    uint32_t result = 0;
    auto attrOf = [&](const THostSlot *n) { return AttrPointer(NodeCodeAddress(n)); };
    // Code 5 counts enabled nodes of kind 0 and disarms those that are armed; code 6 counts every
    // node of kind 0 and clears both bits.
    if (code == 5) {
        ForEachNode([&](THostSlot *n) {
            if (!Enabled(n) || Kind(n) != 0)
                return;
            ++result;
            if (uint16_t *w = attrOf(n); w && (*w & AttrBreakArmed))
                *w = uint16_t((*w & ~AttrBreakArmed) | AttrBreakDisarmed);
        });
    } else if (code == 6) {
        ForEachNode([&](THostSlot *n) {
            if (Kind(n) != 0)
                return;
            ++result;
            if (uint16_t *w = attrOf(n))
                *w &= uint16_t(~(AttrBreakArmed | AttrBreakDisarmed));
        });
    } else if (address && (code == 1 || (code >= 7 && code <= 11))) {
        uint16_t *w = AttrPointer(SlotU32(address, 0));
        if (!w) {
            // 0x80000000 tells the host that no attribute word exists at that address.
            result = 0x80000000u;
        } else if (code == 1 || code == 7) {
            result = *w & 0x58;
        } else if (code == 8) {
            if (*w & AttrBreakDisarmed)
                *w = uint16_t((*w & ~AttrBreakDisarmed) | AttrBreakArmed);
        } else if (code == 9) {
            if (*w & AttrBreakArmed)
                *w = uint16_t((*w & ~AttrBreakArmed) | AttrBreakDisarmed);
        } else if (code == 10) {
            *w &= uint16_t(~(AttrBreakArmed | AttrBreakDisarmed));
        } else if (code == 11) {
            *w = uint16_t((*w | AttrBreakArmed) & ~AttrBreakDisarmed);
        }
    }
    ClosingStep(false);
    return result;
}

uint32_t TVsk51Driver::AG_HistFunc(uint32_t code, int32_t index, int32_t direction)
{
    if (DriverFatal)
        return 0;
    uint32_t result = 0;
    if (code == 0) {
        // Moving forward past HistoryCount wraps to 0: with 5 entries, index 5 moves to 0. Moving
        // back stops at 0.
        if (direction == 1)
            HistoryIndex = HistoryIndex < HistoryCount ? HistoryIndex + 1 : 0;
        else
            HistoryIndex = std::max(0, HistoryIndex - 1);
        result = uint32_t(HistoryIndex);
    } else if (code == 1) {
        if (index == 0) {
            result = CodeAddress(SavedPC);
        } else {
            // Index k gives entry HistoryCount minus k: with 30 entries, index 1 reads entry 29,
            // the newest.
            int at = int(HistoryCount) - index;
            result = at >= 0 && at < int(HistoryTable.size()) ? CodeAddress(HistoryTable[size_t(at)]) : 0;
        }
    } else if (code == 3) {
        if (!HostRunning) {
            if (HistoryStale) {
                HistoryStale = false;
                ReadHistoryCount();
                HistoryTable.clear();
                // The pod is read in chunks of at most 28 entries: 60 entries take reads of 28, 28
                // and 4.
                for (int left = HistoryCount; left > 0 && !Link.LinkFailed; left -= 28)
                    ReadHistory(std::min(left, 28));
            }
            result = HistoryCount;
        }
    }
    ClosingStep(true);
    return result;
}

} // namespace orlo::driver
