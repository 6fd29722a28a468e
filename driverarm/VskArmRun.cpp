// The run loop, single steps, the host's stop and the register exports of
// the ARM driver.
#include "driverarm/VskArmDriver.h"

#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"
#include "driverarm/ArmOptions.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace orlo::driver {

namespace {
constexpr uint32_t HaltBit = 1u << 17, LockupBit = 1u << 19;
// The Cortex-M core's debug fault status register and its bit for a halt
// by a DWT comparator (write 1 to clear).
constexpr uint32_t Dfsr = 0xE000ED30, DfsrDwtTrap = 1u << 2;
} // namespace

bool TVskArmDriver::CortexM() const
{
    // CPUID: ARM's implementer code and a part number of the Cortex-M
    // family (C2xh; C60h the M0+).
    const uint32_t part = (CpuId >> 4) & 0xFFF;
    return (CpuId >> 24) == 0x41 && ((part & 0xFF0) == 0xC20 || part == 0xC60);
}

uint32_t TVskArmDriver::CurrentPC()
{
    RegisterMirror[15] = SavedPC;
    return SavedPC;
}

void TVskArmDriver::SetSavedPC(uint32_t value)
{
    if (HostPCCell)
        *HostPCCell = value;
    SavedPC = value;
    RegisterMirror[15] = value;
}

void TVskArmDriver::SetAllRegisters(const uint32_t *words)
{
    SetSavedPC(words[15]);
    std::memcpy(RegisterMirror.data(), words, 59 * sizeof(uint32_t));
    // The mirror now holds what the next run writes to the core; a read
    // before that run must not fetch the core's old set over it.
    if (!HostRunning)
        RegistersValid = true;
}

void TVskArmDriver::ReadRegistersIfNeeded()
{
    if (RegistersValid || HostRunning)
        return;
    ReadCoreRegisters(1);
    ReadFpuRegisters(1);
    // A read that found the link down leaves the mirror as it was: those
    // are not the core's registers.
    RegistersValid = !Link.LinkFailed;
    CheckSessionEnd();
}

bool TVskArmDriver::StepCoreAndWait()
{
    StepCore();
    for (int i = 0; i < 10; ++i)
        if (ReadDebugStatus() & HaltBit)
            return true;
    return false;
}

void TVskArmDriver::Idle()
{
    if (SessionRecord && SessionRecord[hsIdle])
        reinterpret_cast<THostIdle>(SessionRecord[hsIdle])(55, 483);
}

void TVskArmDriver::RunTarget(bool step)
{
    CheckSessionEnd();
    if (DriverFatal)
        return;
    Trace.RunStarted();
    Analyser.StartForRun(LAKindOf(Options.LAKind));
    {
        std::lock_guard l(RunLock);
        // The host's stop may come while no run is on, between two runs of
        // one request (the passes of a counted breakpoint, the step off a
        // breakpoint): then no run starts, and the request ends with the
        // core halted where it is. Both flags change only under the lock,
        // so that a stop is neither lost nor taken for this run's.
        BreakDone = bool(StopRequest);
        if (!BreakDone) {
            SavedPC = RegisterMirror[15];
            RunActive = true;
            InstallBreakpoints(SavedPC, step);
            WriteCoreRegisters(1);
            SetRunFlag(1);
            if (step && CortexM()) {
                // A watchpoint the program set halts the core as the step's
                // own end does: DFSR tells them apart, cleared before the
                // step and read after it.
                uint8_t word[4] = {uint8_t(DfsrDwtTrap), 0, 0, 0};
                WriteMemoryBlock(Dfsr, word, 4);
                StepCoreAndWait();
                StepDebugEvent = ReadMemoryBlock(Dfsr, word, 4) && (word[0] & DfsrDwtTrap);
            } else if (step) {
                StepCoreAndWait();
            } else {
                RunCore(0);
            }
        }
    }
    while (RunActive && !Link.LinkFailed && !DriverFatal) {
        if (BreakDone)
            continue;
        {
            std::lock_guard l(RunLock);
            if (BreakDone)
                continue;
            uint32_t status = ReadDebugStatus();
            ReadEventCounters();
            Halted = (status & HaltBit) != 0;
            if (Halted)
                RunActive = false;
        }
        if (RunActive && Trace.Tracing()) {
            // Trace data is read on every round, about once a millisecond.
            if (Trace.PollWhileRunning())
                continue;
            Idle();
            Wait(1);
        } else if (RunActive) {
            Idle();
            Wait(PollPeriodMs);
        }
    }
    bool lockedUp = false;
    {
        std::lock_guard l(RunLock);
        if (!BreakDone) {
            ReadCoreRegisters(1);
            ReadFpuRegisters(1);
            RegistersValid = true;
            SavedPC = RegisterMirror[15];
            RunActive = false;
            lockedUp = (DebugStatus & LockupBit) && !Link.LinkFailed;
        }
        ClearComparators();
        SetRunFlag(0);
        Trace.AfterStop();
    }
    // A core that stopped in lockup is told, not passed off as a stop at a
    // breakpoint.
    if (lockedUp)
        DriverMessageBox(arm::MsgCoreLockedUp, Text(arm::MsgCoreLockedUp) + arm::HexWithPrefix(SavedPC),
                         int(PromptKind::Warning), BtnOk);
}

int TVskArmDriver::StepOnce()
{
    StepDebugEvent = false;
    RunTarget(true);
    CheckSessionEnd();
    return StepDebugEvent ? StepHaltedAtDebugEvent : 1;
}

int TVskArmDriver::BreakTarget()
{
    {
        std::lock_guard l(RunLock);
        if (!RunActive) {
            // The run the caller saw has ended and the next has not begun:
            // there is nothing to halt, and the request starts no more runs.
            StopRequest = true;
            return 1;
        }
        BreakDone = true;
        HaltCore();
        for (int i = 0; i < 10; ++i)
            if (ReadDebugStatus() & HaltBit)
                break;
        RunActive = false;
        ReadCoreRegisters(1);
        ReadFpuRegisters(1);
        RegistersValid = true;
        ClearComparators();
        SavedPC = RegisterMirror[15];
        SetRunFlag(0);
        StopRequest = false;
    }
    CheckSessionEnd();
    Wait(200);
    return 1;
}

uint32_t TVskArmDriver::AG_GoStep(uint32_t code, uint32_t count, THostSlot *record)
{
    return GoStepRequest(
        code,
        [&] {
            RunRequest([&] {
                if (code == 2) {
                    for (uint32_t i = 0; i < count && !StopRequest && !DriverFatal; ++i)
                        StepOnce();
                } else if (code == 3) {
                    if (record) {
                        SetSlot(record, arErrorAddress, 0);
                        GoUntil(SlotU32(record, arAddress));
                    }
                } else {
                    GoUntil(0xFFFFFFFFu);
                }
            });
            ReadEventCounters();
        },
        [&] { ClosingStep(true, true); });
}

uint32_t TVskArmDriver::AG_RegAcc(uint32_t code, uint32_t index, void *value)
{
    if (Refused())
        return 1;
    uint32_t result = 0;
    auto *v = static_cast<uint32_t *>(value);
    if (!v) {
        result = 3;
    } else if (code == 1) {
        if (!RegistersValid)
            ReadRegistersIfNeeded();
        if (!RegistersValid && !HostRunning)
            result = 1; // the link failed: no register to give
        else if (index <= 15)
            *v = RegisterMirror[index];
        else if (index == 0x500)
            *v = RegisterMirror[15];
        else
            result = 3;
    } else if (code == 2) {
        // A write changes one register of the core's set: the set is
        // fetched first when the mirror is marked stale (as after every
        // stop), so that it is valid when the write lands in it and no later
        // read fetches the core's old value over the write. The core gets
        // the set with the next run.
        ReadRegistersIfNeeded();
        if (!RegistersValid && !HostRunning) {
            result = 1; // the link failed: the write has nothing to land on
        } else if (index <= 14) {
            RegisterMirror[index] = *v;
            if (index == 13)
                RegisterMirror[(RegisterMirror[20] >> 25) & 1 ? 18 : 17] = *v;
        } else if (index == 15 || index == 0x500) {
            SetSavedPC(*v & ~1u);
        } else {
            result = 3;
        }
    } else {
        result = 3;
    }
    ClosingStep(true);
    return result;
}

uint32_t TVskArmDriver::AG_AllReg(uint32_t code, void *pointer)
{
    if (code != 1 && code != 26)
        Link.ResetLinkLatch();
    if (Refused())
        return 1;
    if (!pointer)
        return 3;
    switch (code) {
    case 1:
        std::memcpy(pointer, RegisterMirror.data(), 23 * 4);
        return 0;
    case 2: {
        std::array<uint32_t, 59> words = RegisterMirror;
        SetAllRegisters(words.data());
        RegistersValid = true;
        return 0;
    }
    case 26:
        std::memcpy(pointer, RegisterMirror.data() + 23, 33 * 4);
        return 0;
    default:
        return 3;
    }
}

uint32_t TVskArmDriver::AG_HistFunc(uint32_t code, int32_t, int32_t)
{
    if (DriverFatal || (code == 3 && HostRunning))
        return 0;
    ClosingStep(false);
    return 0;
}

} // namespace orlo::driver
