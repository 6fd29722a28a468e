#pragma once
// Step-target analysis: every address at which execution can leave the
// current instruction or source line, for the simulator's stop list, and the
// instruction decoder that tells the pod's stepping whether an instruction
// is a call and where it leads.
#include "link/run/LineQueries.h"
#include "link/run/RunState.h"
#include "mcs51/Instructions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace orlo {

// What the analysis reads of the target: code bytes, and SP with the stack
// for RET and RETI (direct addresses: SFRs 80h-FFh, RAM below; indirect:
// internal RAM 00h-FFh).
class IStepMemory {
public:
    virtual ~IStepMemory() = default;
    virtual uint8_t ReadCode(uint16_t Address) = 0;
    virtual uint8_t ReadData(uint8_t Address) = 0;
    virtual uint8_t ReadIData(uint8_t Address) = 0;
};

class TMemoryImages;

// Reads straight from the host images: in simulator mode they are the
// target's memories.
class TImageStepMemory : public IStepMemory {
public:
    explicit TImageStepMemory(TMemoryImages &images) : images_(images) {}
    uint8_t ReadCode(uint16_t Address) override;
    uint8_t ReadData(uint8_t Address) override;
    uint8_t ReadIData(uint8_t Address) override;

private:
    TMemoryImages &images_;
};

class TTargetModel;

// Reads through the target model: on the pod it fetches what is not
// current yet.
class TModelStepMemory : public IStepMemory {
public:
    explicit TModelStepMemory(TTargetModel &model) : model_(model) {}
    uint8_t ReadCode(uint16_t Address) override;
    uint8_t ReadData(uint8_t Address) override;
    uint8_t ReadIData(uint8_t Address) override;

private:
    TTargetModel &model_;
};

// The program's state that decides the kind of analysis.
struct TStepSettings {
    bool DasmActive = false;        // the disassembly window is the active window
    bool BuiltinAsmBuild = false;   // the last build was the built-in assembler's
    bool ObjectImageLoaded = false; // the code image is a bare object file
    uint16_t ChipStartAddress = 0;  // where the project's chip starts after reset
};

class TStepAnalysis {
public:
    static constexpr uint16_t WorkStackSize = 1000;
    static constexpr uint16_t GuardLimit = 8000;
    static constexpr int MaxStartUpWalk = 99;

    // Kinds of a step target's BranchKind.
    static constexpr uint8_t BranchNone = 0, BranchCall = 1, BranchIndirect = 2;
    // Where an instruction transfers control, and how.
    struct TStepTarget {
        uint16_t Address = 0;
        uint8_t BranchKind = BranchNone;
        uint8_t JumpForm = 2; // 0 AJMP, 1 LJMP, 2 any other instruction
    };

    // lines may be null: no debug information.
    TStepAnalysis(TRunState &state, IStepMemory &memory, const IStepLines *lines = nullptr)
        : state_(state), memory_(memory), lines_(lines)
    {
    }

    void SetLines(const IStepLines *lines) { lines_ = lines; }
    TStepSettings Settings;

    // Where the instruction at Address transfers control (the taken target
    // of a conditional branch), with its branch kind and jump form.
    TStepTarget NextInstrTarget(uint16_t Address);
    // The instruction at Address.
    TInstruction Decode(uint16_t Address);
    // Length of the instruction at Address.
    uint8_t InstructionLength(uint16_t Address);
    // Fills RunBreakList for a simulator request at TargetPC.
    void StepTargets(TRunKind Kind);
    // The first source lines the code reaches from the reset address, in
    // the order of the walk; empty when none is reached within
    // MaxStartUpWalk instructions.
    std::vector<uint16_t> FindMainStart();

    // Whether the code that a call at some address leads to can come to the
    // start of a source line before it returns: it reaches one, directly or
    // through the calls it makes, or goes on where only the run can tell
    // (JMP @A+DPTR, a RET that jumps to an address the code pushed). Code
    // too long to walk counts as reaching one.
    bool CallMayReachLine(uint16_t Target);
    // The same walk for any kind of address: whether the called code can
    // come to an address where reaches holds before it returns (or goes
    // where only the run can tell). A way ends without reaching at an
    // address where ends holds (a planted stop that halts the run).
    bool CallMayReach(uint16_t Target, const std::function<bool(uint16_t)> &reaches,
                      const std::function<bool(uint16_t)> &ends);
    static constexpr int MaxCallWalk = 20000;

    // Adders of the flow analysis (public for the tests of the tables).
    void AddStopTarget(uint16_t Address, uint8_t BranchKind, TRunKind Kind);
    void AddJumpTable(uint16_t TableAddress);
    void AddCaseTable(uint16_t Start, uint16_t End, bool Wide);
    void AddStopAddress(uint16_t Address) { state_.AddStopAddress(Address); }

    // The last StepTargets analysed the source line at TargetPC (not a
    // single instruction, nor the start-up code).
    bool LineStep = false;

    uint16_t StepRangeStart = 0;
    uint16_t StepRangeEnd = 0;

private:
    void ResetWork();
    void Guard();
    void Push(uint16_t Address);
    uint16_t Pop();
    bool IsLine(uint16_t Address) const { return lines_ && lines_->IsLineAddress(Address); }
    bool NextLine(uint16_t Address, uint16_t &Next) const;
    uint16_t CodeWord(uint16_t Address); // big-endian word at Address
    void FlowAnalysis(uint16_t Start, TRunKind Kind);

    TRunState &state_;
    IStepMemory &memory_;
    const IStepLines *lines_;
    std::array<uint16_t, WorkStackSize> work_{};
    uint16_t workCount_ = 0;
    std::vector<bool> pushed_ = std::vector<bool>(0x10000, false);
    uint16_t steps_ = 0;
    bool abort_ = false;
};

} // namespace orlo
