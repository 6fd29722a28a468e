#include "link/run/StepTargets.h"

#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"
#include "sim51/TargetModel.h"

#include <deque>
#include <unordered_set>
#include <utility>

namespace orlo {

uint8_t TImageStepMemory::ReadCode(uint16_t Address) { return images_.CodeImage[Address]; }
uint8_t TImageStepMemory::ReadData(uint8_t Address) { return images_.DataImage[Address]; }
uint8_t TImageStepMemory::ReadIData(uint8_t Address)
{
    return Address >= 0x80 ? images_.UpperIData[Address] : images_.DataImage[Address];
}

uint8_t TModelStepMemory::ReadCode(uint16_t Address) { return model_.ReadCode(Address); }
uint8_t TModelStepMemory::ReadData(uint8_t Address) { return model_.ReadData(Address); }
uint8_t TModelStepMemory::ReadIData(uint8_t Address) { return model_.ReadIData(Address); }

uint8_t TStepAnalysis::InstructionLength(uint16_t Address)
{
    return InstrLengthTable[memory_.ReadCode(Address)];
}

uint16_t TStepAnalysis::CodeWord(uint16_t Address)
{
    return static_cast<uint16_t>(memory_.ReadCode(Address) << 8 | memory_.ReadCode(uint16_t(Address + 1)));
}

TInstruction TStepAnalysis::Decode(uint16_t Address)
{
    return DecodeInstructionAt(Address, [this](uint16_t a) { return memory_.ReadCode(a); });
}

TStepAnalysis::TStepTarget TStepAnalysis::NextInstrTarget(uint16_t Address)
{
    const TInstruction i = Decode(Address);
    TStepTarget t;
    t.BranchKind = i.IsCall() ? BranchCall : i.Kind == TFlowKind::JumpIndirect ? BranchIndirect : BranchNone;
    t.JumpForm = i.IsAjmp() ? 0 : i.IsLjmp() ? 1 : 2;
    switch (i.Kind) {
    case TFlowKind::Return: {
        const uint8_t sp = memory_.ReadData(sfr::SP);
        t.Address = ReturnTarget(memory_.ReadIData(sp), memory_.ReadIData(uint8_t(sp - 1)));
        break;
    }
    case TFlowKind::JumpIndirect:
        t.Address = IndirectJumpTarget(
            static_cast<uint16_t>(memory_.ReadData(sfr::DPH) << 8 | memory_.ReadData(sfr::DPL)), memory_.ReadData(sfr::ACC));
        break;
    default:
        t.Address = i.Target;
        break;
    }
    return t;
}

void TStepAnalysis::ResetWork()
{
    workCount_ = 0;
    steps_ = 0;
    abort_ = false;
    pushed_.assign(0x10000, false);
}

void TStepAnalysis::Guard()
{
    if (steps_ <= GuardLimit)
        ++steps_;
    if (steps_ > GuardLimit)
        abort_ = true;
}

void TStepAnalysis::Push(uint16_t Address)
{
    Guard();
    // Code without lines is followed once from each address: a loop in it,
    // or two ways into it, adds nothing new the second time.
    if (pushed_[Address])
        return;
    pushed_[Address] = true;
    if (workCount_ >= WorkStackSize) {
        abort_ = true;
        return;
    }
    work_[workCount_++] = Address;
}

uint16_t TStepAnalysis::Pop()
{
    Guard();
    return work_[--workCount_];
}

bool TStepAnalysis::NextLine(uint16_t Address, uint16_t &Next) const
{
    Next = 0xFFFF;
    return lines_ && lines_->NextLineAddress(Address, Next);
}

void TStepAnalysis::AddStopTarget(uint16_t Address, uint8_t BranchKind, TRunKind Kind)
{
    Guard();
    // Inside the line being stepped; a jump back to the line's start begins
    // the line again and stops, as the steps on the pod stop there.
    if (StepRangeStart < Address && Address < StepRangeEnd)
        return;
    if (BranchKind == BranchCall &&
        (Kind == TRunKind::StepOver || (Kind == TRunKind::TraceInto && !IsLine(Address))))
        return;
    uint16_t next;
    if (!NextLine(Address, next) && Address != StepRangeEnd)
        Push(Address); // code without line information: follow it
    else
        AddStopAddress(Address);
}

void TStepAnalysis::AddJumpTable(uint16_t TableAddress)
{
    Guard();
    uint16_t pos = TableAddress;
    TStepTarget t = NextInstrTarget(pos);
    const uint8_t form = t.JumpForm;
    // Only a table of AJMPs or of LJMPs is walked: any other first entry
    // means the address is not such a table, and walking it would list the
    // next address of every instruction up to the guard.
    if (form == 2)
        return;
    do {
        Guard();
        if (state_.StopCount() < TRunState::MaxBreaks)
            state_.AppendStopAddress(t.Address);
        pos = static_cast<uint16_t>(pos + InstructionLength(pos));
        t = NextInstrTarget(pos);
    } while (t.JumpForm == form && !abort_);
}

void TStepAnalysis::AddCaseTable(uint16_t Start, uint16_t End, bool Wide)
{
    AddStopAddress(CodeWord(uint16_t(End - 2)));
    for (int p = Start; p < int(End) - 4; p += Wide ? 4 : 3)
        AddStopAddress(CodeWord(uint16_t(p)));
}

bool TStepAnalysis::CallMayReachLine(uint16_t Target)
{
    return CallMayReach(Target, [this](uint16_t a) { return IsLine(a); }, [](uint16_t) { return false; });
}

bool TStepAnalysis::CallMayReach(uint16_t Target, const std::function<bool(uint16_t)> &reaches,
                                 const std::function<bool(uint16_t)> &ends)
{
    // The called code is walked without running it: every way through its
    // branches, jumps and calls, counting the bytes it pushes and pops. A
    // way ends at a RET or RETI with nothing of its own on the stack (the
    // code returns); one with bytes of its own there jumps to an address
    // the code pushed (sdcc's call through a pointer: PUSH, PUSH, RET).
    constexpr int MaxDepth = 16;
    std::unordered_set<uint32_t> seen;
    std::vector<std::pair<uint16_t, int>> ways{{Target, 0}};
    int walked = 0;
    while (!ways.empty()) {
        const auto [address, depth] = ways.back();
        ways.pop_back();
        if (!seen.insert(uint32_t(address) << 8 | uint8_t(depth)).second)
            continue;
        if (reaches(address) || ++walked > MaxCallWalk || depth > MaxDepth || depth < -MaxDepth)
            return true;
        if (ends(address))
            continue;
        const TInstruction i = Decode(address);
        if (WrittenDirectAddress(i.Opcode, memory_.ReadCode(uint16_t(address + 1)),
                                 memory_.ReadCode(uint16_t(address + 2))) == sfr::SP)
            return true; // SP set by other means: the stack cannot be followed
        switch (i.Kind) {
        case TFlowKind::Return:
            if (depth != 0)
                return true;
            break;
        case TFlowKind::JumpIndirect:
            return true;
        case TFlowKind::Call:
            // The called routine on its own stack level; it comes back to the
            // next instruction.
            ways.emplace_back(i.Target, 0);
            ways.emplace_back(i.Next(), depth);
            break;
        case TFlowKind::Jump:
            ways.emplace_back(i.Target, depth);
            break;
        case TFlowKind::Branch:
            ways.emplace_back(i.Target, depth);
            ways.emplace_back(i.Next(), depth);
            break;
        case TFlowKind::Next:
            if (i.Opcode == opcode::Push) {
                ways.emplace_back(i.Next(), depth + 1);
            } else if (i.Opcode == opcode::Pop) {
                ways.emplace_back(i.Next(), depth - 1);
            } else {
                ways.emplace_back(i.Next(), depth);
            }
            break;
        }
    }
    return false;
}

std::vector<uint16_t> TStepAnalysis::FindMainStart()
{
    // The start-up code is followed as it runs from the reset address: a
    // conditional branch both ways, an unconditional jump to its target only
    // (what follows it is not reached by falling through: sdcc's start-up
    // has an LJMP to an LJMP main there, and the code after it leads into
    // the first function of the file, which may never run), a call stepped
    // over. Each way ends at its first line, or without one at a return, an
    // indirect jump, or after MaxStartUpWalk instructions.
    steps_ = 0;
    abort_ = false;
    std::vector<uint16_t> lines;
    std::vector<bool> seen(0x10000, false);
    std::deque<std::pair<uint16_t, int>> ways;
    auto follow = [&](uint16_t address, int count) {
        if (!seen[address]) {
            seen[address] = true;
            ways.emplace_back(address, count);
        }
    };
    auto successors = [&](uint16_t address, int count) {
        const TInstruction i = Decode(address);
        switch (i.Kind) {
        case TFlowKind::Return:
        case TFlowKind::JumpIndirect:
            return;
        case TFlowKind::Call:
            follow(i.Next(), count);
            return;
        case TFlowKind::Jump:
            follow(i.Target, count);
            return;
        case TFlowKind::Branch:
            if (i.Target != i.Next())
                follow(i.Target, count);
            follow(i.Next(), count);
            return;
        case TFlowKind::Next:
            follow(i.Next(), count);
            return;
        }
    };
    const uint16_t start = Settings.ChipStartAddress;
    seen[start] = true;
    successors(start, 1);
    while (!ways.empty() && !abort_) {
        Guard();
        const auto [address, count] = ways.front();
        ways.pop_front();
        if (IsLine(address))
            lines.push_back(address);
        else if (count < MaxStartUpWalk)
            successors(address, count + 1);
    }
    return lines;
}

void TStepAnalysis::FlowAnalysis(uint16_t Start, TRunKind Kind)
{
    Push(Start);
    while (workCount_ >= 1 && workCount_ < WorkStackSize && !abort_) {
        const uint16_t address = Pop();
        StepRangeStart = address;
        const bool found = NextLine(address, StepRangeEnd);
        if (StepRangeEnd == 0xFFFF) {
            StepRangeEnd = 0;
            if (found)
                AddStopAddress(StepRangeStart); // the last line of a module
        }
        uint16_t pos = StepRangeStart;
        do {
            const TInstruction i = Decode(pos);
            // The fall-through, then the instruction's other exit (each once:
            // an exit into code without lines is followed from the work stack).
            AddStopTarget(i.Next(), BranchNone, Kind);
            const TStepTarget target = NextInstrTarget(pos);
            const uint16_t t = target.Address;
            const uint8_t kind = target.BranchKind;
            if (t != i.Next() || kind == BranchCall)
                AddStopTarget(t, kind, Kind);
            if (kind == BranchIndirect) {
                // The MOV DPTR,#table in front of the jump, in the two forms
                // compilers emit.
                uint16_t table;
                if (memory_.ReadCode(uint16_t(pos - 1)) == 0xE0)
                    table = CodeWord(uint16_t(pos - 4));
                else
                    table = CodeWord(uint16_t(pos - 5));
                AddJumpTable(table);
            } else if (kind == BranchCall && i.IsLcall() && memory_.ReadCode(t) == opcode::Pop &&
                       memory_.ReadCode(uint16_t(t + 1)) == sfr::DPH && memory_.ReadCode(uint16_t(t + 2)) == opcode::Pop &&
                       memory_.ReadCode(uint16_t(t + 3)) == sfr::DPL && CodeWord(uint16_t(pos + 3)) == StepRangeEnd) {
                // A case-table call: the table follows it inline up to the
                // next line.
                AddCaseTable(static_cast<uint16_t>(pos + 3), StepRangeEnd,
                             memory_.ReadCode(uint16_t(pos - 1)) == 0xF0);
                pos = StepRangeEnd;
            }
            pos = static_cast<uint16_t>(pos + InstructionLength(pos));
        } while (pos < StepRangeEnd && !abort_);
    }
}

void TStepAnalysis::StepTargets(TRunKind Kind)
{
    state_.ClearStops();
    ResetWork();
    LineStep = false;
    if (Kind == TRunKind::Run || Kind == TRunKind::RunWithoutBreakpoints)
        return;
    if (Kind == TRunKind::RunToCursor) {
        AddStopAddress(state_.RunToAddress);
        return;
    }
    const uint16_t pc = state_.TargetPC;
    const bool instructionLevel = Settings.BuiltinAsmBuild || (Settings.DasmActive && state_.DebugStarted) ||
                                  Settings.ObjectImageLoaded;
    if (instructionLevel) {
        const uint8_t length = InstructionLength(pc);
        const TStepTarget t = NextInstrTarget(pc);
        AddStopAddress(Kind == TRunKind::StepOver && t.BranchKind == BranchCall ? static_cast<uint16_t>(pc + length)
                                                                                : t.Address);
        AddStopAddress(static_cast<uint16_t>(pc + length));
        return;
    }
    if (!state_.DebugStarted && pc == Settings.ChipStartAddress) {
        state_.DebugStarted = 1;
        // Every first line the start-up code can reach: the run stops at the
        // one it reaches. Start-up code that reaches none is stepped as one
        // instruction below (a step that stops nowhere would run for ever).
        const std::vector<uint16_t> lines = FindMainStart();
        for (uint16_t line : lines)
            AddStopAddress(line);
        if (!lines.empty())
            return;
    }
    if (!Settings.DasmActive && state_.DebugInfoLoaded && IsLine(pc)) {
        LineStep = true;
        FlowAnalysis(pc, Kind);
        return;
    }
    StepRangeStart = static_cast<uint16_t>(pc + InstructionLength(pc));
    const TStepTarget t = NextInstrTarget(pc);
    AddStopAddress(StepRangeStart);
    if (!(Kind == TRunKind::StepOver && t.BranchKind == BranchCall))
        AddStopAddress(t.Address);
}

} // namespace orlo
