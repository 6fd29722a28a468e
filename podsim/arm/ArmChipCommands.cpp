// The simulated Cortex-M target's side of the pod's ARM debug commands
// (class 3): identification, registers, memory, run, step and halt, the
// code comparators, RAM save and restore, the floating-point registers; the
// trace commands go on to ArmChipTrace.cpp. The core, its bus and the run
// thread the commands drive are in ArmChip.cpp.
#include "common/Bytes.h"
#include "podproto/PodProtocol.h"
#include "podsim/arm/ArmChip.h"

#include <algorithm>

namespace orlo::podsim {

namespace armcmd = podproto::armcmd;

std::optional<Bytes> TArmChip::MonitorCommand(uint8_t code, const uint8_t *p, int n)
{
    const Bytes done = {armcmd::Done}, ok = {0};
    // Commands that need the core stopped wait for nothing: they stop the
    // slice loop only where the host asks (halt) and otherwise interleave.
    switch (code) {
    case armcmd::IdentifyWord: return ok; // the bring-up's identify word
    case armcmd::ConnectDebugPort: return done;
    case armcmd::ReadTargetIds: return ReadTargetIds();
    case armcmd::ReadDebugUnits:
        return Words({0, 0, 0, 0, 0, 0, DebugRegister(RegFpCtrl), DebugRegister(RegDwtCtrl)});
    case armcmd::SetRunFlag: return done;
    case armcmd::ResetEventCounters: return done;
    case armcmd::ReadResultRegister: {
        TCommandLock g(*this);
        return Words({GetReg(0)});
    }
    case armcmd::WriteCallRegisters: return WriteCallRegisters(p, n);
    case armcmd::ResetCore:
        if (!Need(code, n, 4))
            return ok;
        Reset(GetLe32(p));
        return Bytes{armcmd::Done, 0, 0, 0, 0};
    case armcmd::ResetAndRun:
        Reset(0xFFFFFFFF);
        StartRun();
        return done;
    case armcmd::ReadMemoryBlock: return ReadMemoryBlock(p, n);
    case armcmd::WriteMemoryBlock: return WriteMemoryBlock(p, n);
    case armcmd::ReadCoreRegisters: return ReadCoreRegisters(p, n);
    case armcmd::WriteCoreRegisters: return WriteCoreRegisters(p, n);
    case armcmd::RunCore:
        ++runs_;
        StartRun();
        return ok;
    case armcmd::StepCore:
        HaltRun();
        StepOne();
        return ok;
    case armcmd::ReadDebugStatus:
        AwaitSlice();
        return Words({DebugRegister(RegDhcsr), 0});
    case armcmd::HaltCore:
        HaltRun();
        return ok;
    case armcmd::BreakComparators: return BreakComparators(p, n);
    case armcmd::SaveTargetRam:
    case armcmd::RestoreTargetRam: return TargetRam(code, p, n);
    case armcmd::ReadFpuRegisters: return ReadFpuRegisters(p, n);
    case armcmd::WriteFpuRegister: return WriteFpuRegister(p, n);
    case podproto::tracecmd::TracePort:
    case podproto::tracecmd::Comparator:
    case podproto::tracecmd::TraceEnable:
        return TraceCommand(code, p, n);
    default:
        Say("host error: unknown ARM command " + std::to_string(code));
        return std::nullopt;
    }
}

bool TArmChip::Need(uint8_t code, int n, int count)
{
    if (n >= count)
        return true;
    Say("host error: ARM command " + std::to_string(code) + " with " + std::to_string(n) + " parameter bytes");
    return false;
}

Bytes TArmChip::Words(std::initializer_list<uint32_t> list)
{
    Bytes b;
    for (uint32_t w : list)
        AppendLe32(b, w);
    return b;
}

Bytes TArmChip::ReadTargetIds()
{
    TCommandLock g(*this);
    return Words({DebugPortIdcode, 0, 0, 0, 0, Cpuid(), DebugRegister(RegDhcsr), 0});
}

Bytes TArmChip::WriteCallRegisters(const uint8_t *p, int n)
{
    // R0-R3, R9, SP, LR, PC, xPSR, MSP, PSP.
    if (!Need(armcmd::WriteCallRegisters, n, 44))
        return Bytes{0};
    HaltRun();
    TCommandLock g(*this);
    static const int order[] = {0, 1, 2, 3, 9, 13, 14, 15, 16, 17, 18};
    for (int i = 0; i < 11; ++i)
        SetReg(order[i], GetLe32(p + 4 * i));
    return Bytes{0};
}

Bytes TArmChip::ReadMemoryBlock(const uint8_t *p, int n)
{
    // Word count, address.
    if (!Need(armcmd::ReadMemoryBlock, n, 5))
        return Bytes{0};
    uint32_t count = uint32_t(p[0]) * 4;
    Bytes b(count);
    ReadMemory(GetLe32(p + 1), b.data(), count);
    return b;
}

Bytes TArmChip::WriteMemoryBlock(const uint8_t *p, int n)
{
    // Word count, address, the bytes.
    if (!Need(armcmd::WriteMemoryBlock, n, 5))
        return Bytes{0};
    uint32_t count = uint32_t(p[0]) * 4;
    if (n < int(5 + count)) {
        Say("host error: memory write frame shorter than its word count");
        count = uint32_t(n - 5);
    }
    if (!WriteMemory(GetLe32(p + 1), p + 5, count))
        Say("memory write to unmapped addresses ignored");
    return Bytes{0};
}

Bytes TArmChip::ReadCoreRegisters(const uint8_t *p, int n)
{
    // Flag, half: half 0 reads R0-R12; half 1 SP, LR, PC, xPSR, MSP, PSP,
    // the carried word and the special registers' word, then DHCSR.
    if (!Need(armcmd::ReadCoreRegisters, n, 2))
        return Bytes{0};
    TCommandLock g(*this);
    Bytes b;
    if (p[1] == 0) {
        for (int r = 0; r <= 12; ++r)
            AppendLe32(b, GetReg(r));
    } else {
        for (int r = 13; r <= 20; ++r)
            AppendLe32(b, GetReg(r));
        AppendLe32(b, DebugRegister(RegDhcsr));
    }
    return b;
}

Bytes TArmChip::WriteCoreRegisters(const uint8_t *p, int n)
{
    if (!Need(armcmd::WriteCoreRegisters, n, 2))
        return Bytes{0};
    TCommandLock g(*this);
    int first = p[1] == 0 ? 0 : 13, last = p[1] == 0 ? 12 : 20;
    if (!Need(armcmd::WriteCoreRegisters, n, 2 + 4 * (last - first + 1)))
        return Bytes{0};
    for (int r = first; r <= last; ++r)
        SetReg(r, GetLe32(p + 2 + 4 * (r - first)));
    return Bytes{0};
}

Bytes TArmChip::BreakComparators(const uint8_t *p, int n)
{
    // With the flag byte: flag, count, words; without: count, words.
    TCommandLock g(*this);
    int at;
    if (n >= 2 && n == 2 + 4 * p[1])
        at = 1;
    else if (n >= 1 && n == 1 + 4 * p[0])
        at = 0;
    else {
        Say("host error: comparator frame of " + std::to_string(n) + " parameter bytes");
        return Bytes{0};
    }
    int c = p[at];
    comparators_.fill(0);
    for (int i = 0; i < c && i < CodeComparators; ++i)
        comparators_[size_t(i)] = GetLe32(p + at + 1 + 4 * i);
    if (c > CodeComparators)
        Say("host error: more comparator words than the unit has");
    return Bytes{0};
}

Bytes TArmChip::TargetRam(uint8_t code, const uint8_t *p, int n)
{
    // Address, length: saved into the pod, or written back.
    if (!Need(code, n, 6))
        return Bytes{0};
    uint32_t address = GetLe32(p);
    uint32_t length = GetLe16(p + 4);
    if (code == armcmd::SaveTargetRam) {
        saved_.assign(length, 0);
        savedAddress_ = address;
        ReadMemory(address, saved_.data(), length);
    } else {
        if (address != savedAddress_ || length != saved_.size())
            Say("host error: RAM restore of a range that was not saved");
        WriteMemory(savedAddress_, saved_.data(), uint32_t(saved_.size()));
    }
    return Bytes{0};
}

Bytes TArmChip::ReadFpuRegisters(const uint8_t *p, int n)
{
    if (!Need(armcmd::ReadFpuRegisters, n, 2))
        return Bytes{0};
    if (!device_.Fpu)
        Say("host error: floating-point registers read on a core without FPU");
    TCommandLock g(*this);
    Bytes b;
    int first = 23 + 10 * std::min<int>(p[1], 2), count = p[1] >= 2 ? 13 : 10;
    for (int i = 0; i < count; ++i)
        AppendLe32(b, GetReg(first + i));
    return b;
}

Bytes TArmChip::WriteFpuRegister(const uint8_t *p, int n)
{
    // Index, value: S0-S31 are 64-95, FPSCR 33.
    if (!Need(armcmd::WriteFpuRegister, n, 5))
        return Bytes{0};
    TCommandLock g(*this);
    uint8_t index = p[0];
    uint32_t value = GetLe32(p + 1);
    if (index >= 64 && index < 96)
        SetReg(23 + index - 64, value);
    else if (index == 33)
        SetReg(55, value);
    else
        Say("host error: floating-point register index " + std::to_string(index));
    return Bytes{0};
}

} // namespace orlo::podsim
