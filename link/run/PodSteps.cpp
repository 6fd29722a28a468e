#include "link/run/PodSteps.h"

#include "link/run/CallFrame.h"
#include "mcs51/Instructions.h"
#include "mcs51/MemoryImages.h"
#include "mcs51/Sfr.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

namespace orlo {

namespace {


// What the instruction reads of the chip before the step and writes to it
// after the step, by opcode.
enum class TMirror : uint8_t {
    None,
    Stack,        // ACALL, LCALL, RET: the chip's SP after
    Reti,         // RETI: SP, and the chip's interrupt logic leaves its in-progress state
    Push,         // PUSH dir
    Pop,          // POP dir
    ReadDir,      // reads dir
    ReadWriteDir, // reads and writes dir
    WriteDir,     // writes dir
    MoveDirDir,   // MOV dir,dir: reads the second byte, writes the third
    ReadBit,      // reads the bit's byte
    ReadWriteBit, // reads and writes the bit's byte
    MovxReadDptr,
    MovxReadRi,
    MovxWriteDptr,
    MovxWriteRi,
};

// The mirror of each opcode, from the bytes the operand table says it reads
// and writes.
TMirror MirrorOf(uint8_t op)
{
    const TInstruction i = DecodeInstruction(0, op, 0, 0);
    if (i.IsCall() || i.Kind == TFlowKind::Return)
        return op == 0x32 ? TMirror::Reti : TMirror::Stack;
    const TOperands &o = OperandTable[op];
    const auto reads = [&o](uint16_t p) { return (o.Reads & p) != 0; };
    const auto writes = [&o](uint16_t p) { return (o.Writes & p) != 0; };
    if (writes(place::Stack))
        return TMirror::Push;
    if (reads(place::Stack))
        return TMirror::Pop;
    if (writes(place::Direct3))
        return TMirror::MoveDirDir;
    if (reads(place::Direct))
        return writes(place::Direct) ? TMirror::ReadWriteDir : TMirror::ReadDir;
    if (writes(place::Direct))
        return TMirror::WriteDir;
    if (reads(place::BitByte))
        return writes(place::BitByte) ? TMirror::ReadWriteBit : TMirror::ReadBit;
    if (reads(place::XData))
        return reads(place::Dptr) ? TMirror::MovxReadDptr : TMirror::MovxReadRi;
    if (writes(place::XData))
        return reads(place::Dptr) ? TMirror::MovxWriteDptr : TMirror::MovxWriteRi;
    return TMirror::None;
}

std::array<TMirror, 256> MakeMirrorTable()
{
    std::array<TMirror, 256> t{};
    for (int op = 0; op < 256; ++op)
        t[op] = MirrorOf(uint8_t(op));
    return t;
}
// Made at its first use: the operand table it reads belongs to another library.
const std::array<TMirror, 256> &MirrorTable()
{
    static const std::array<TMirror, 256> table = MakeMirrorTable();
    return table;
}

} // namespace

bool TPodStepper::Going() const
{
    return state_.RunRequested && !pod_.LinkDown() && !state_.StopListFull;
}

void TPodStepper::ReadSfr(uint8_t sfr)
{
    if (sfr >= 0x80)
        pod_.ReadSfr(sfr);
}

void TPodStepper::WriteSfr(uint8_t sfr)
{
    if (sfr >= 0x80)
        pod_.WriteSfr(sfr);
}

void TPodStepper::StepInstruction()
{
    uint8_t *data = images_.DataImage.data();
    const uint8_t *code = images_.CodeImage.data();
    const uint16_t pc = core_.CorePC();
    state_.TargetPC = pc;
    const uint8_t op = code[pc];
    const uint8_t b1 = code[uint16_t(pc + 1)];
    const uint8_t b2 = code[uint16_t(pc + 2)];
    const uint8_t bitByte = b1 >= 0x80 ? BitByteAddress(b1) : 0; // 0: a RAM bit, nothing to transfer
    const uint16_t dptr = static_cast<uint16_t>(data[sfr::DPH] << 8 | data[sfr::DPL]);
    const uint8_t ri = data[RegisterAddress(data[sfr::PSW], op & 1u)];
    const TMirror mirror = MirrorTable()[op];

    // Which SFRs hold the chip's values: those current before the step, and
    // those fetched for it. An SFR the step neither fetched nor had current
    // is fetched when a view or a watch asks for it; its host byte may be
    // anything since the stop (a timer or the serial port's registers).
    // The registers of the monitor's halt frame, B, IP, IPH and P2 are the
    // host's to give back at the resume: their host bytes are current.
    std::array<uint8_t, 0x80> sfrCurrent;
    std::copy(images_.DataValid.begin() + 0x80, images_.DataValid.begin() + 0x100, sfrCurrent.begin());
    for (uint8_t sfr : {sfr::SP, sfr::DPL, sfr::DPH, sfr::PCON, sfr::TCON, sfr::IE, sfr::PSW, sfr::ACC, sfr::B,
                        sfr::IP, sfr::IPH, sfr::P2, sfr::CCON})
        sfrCurrent[sfr - 0x80u] = 1;
    const auto fetched = [&](uint8_t sfr) {
        ReadSfr(sfr);
        if (sfr >= 0x80)
            sfrCurrent[sfr - 0x80u] = 1;
    };
    switch (mirror) {
    case TMirror::Push:
    case TMirror::ReadDir:
    case TMirror::ReadWriteDir:
    case TMirror::MoveDirDir:
        fetched(b1);
        break;
    case TMirror::ReadBit:
    case TMirror::ReadWriteBit:
        fetched(bitByte);
        break;
    case TMirror::MovxReadDptr:
        pod_.ReadXDataBlock(dptr, 1);
        break;
    case TMirror::MovxReadRi:
        pod_.ReadXDataBlock(static_cast<uint16_t>(data[sfr::P2] << 8 | ri), 1);
        break;
    default:
        break;
    }

    // The step itself.
    core_.SimStep();
    ++state_.HostSteps;
    // B travels through its own SFR access, not in the monitor's register
    // frame. The host's internal RAM is now the current one.
    pod_.WriteSfrValue(sfr::B, data[sfr::B]);
    std::fill(images_.DataValid.begin(), images_.DataValid.begin() + 0x80, 1);
    std::copy(sfrCurrent.begin(), sfrCurrent.end(), images_.DataValid.begin() + 0x80);
    std::fill(images_.UpperIDataValid.begin(), images_.UpperIDataValid.end(), 1);

    switch (mirror) {
    case TMirror::Stack:
        pod_.SetTargetSP(data[sfr::SP]);
        break;
    case TMirror::Reti:
        pod_.SetTargetSP(data[sfr::SP]);
        pod_.MonitorReti();
        break;
    case TMirror::Push:
        pod_.SetTargetSP(data[sfr::SP]);
        break;
    case TMirror::Pop:
        WriteSfr(b1);
        pod_.SetTargetSP(data[sfr::SP]);
        break;
    case TMirror::ReadWriteDir:
    case TMirror::WriteDir:
        WriteSfr(b1);
        break;
    case TMirror::MoveDirDir:
        WriteSfr(b2);
        break;
    case TMirror::ReadWriteBit:
        WriteSfr(bitByte);
        break;
    case TMirror::MovxWriteDptr:
        pod_.WriteXDataBlock(dptr, 1);
        break;
    case TMirror::MovxWriteRi:
        pod_.WriteXDataPage(ri, 1);
        break;
    default:
        break;
    }
    state_.TargetPC = core_.CorePC();
}

int32_t TPodStepper::CallReturnAddress()
{
    const TInstruction i = DecodeInstructionIn(images_.CodeImage.data(), state_.TargetPC);
    return i.IsCall() ? i.Next() : -1;
}

uint16_t TPodStepper::StepDestination()
{
    const TInstruction i = DecodeInstructionIn(images_.CodeImage.data(), state_.TargetPC);
    return i.IsCall() ? i.Target : i.Next();
}

bool TPodStepper::AtStopAddress(uint16_t Address) const
{
    if (state_.IsStopAddress(Address))
        return true;
    return state_.RunKind == TRunKind::TraceInto &&
           (DasmActive || BuiltinAsmBuild || (Lines && Lines->IsLineAddress(Address)));
}

void TPodStepper::RunCallToReturn(uint16_t returnAddress)
{
    // The return address joins the stop list while the call runs (unless it
    // is listed already). A full list cannot take it: the step is refused
    // rather than written past the list's end.
    const TCallFrame call{returnAddress, images_.DataImage[sfr::SP]};
    const bool listed = state_.IsStopAddress(returnAddress);
    if (!listed && !state_.AppendStopAddress(returnAddress)) {
        state_.StopListFull = 1;
        return;
    }
    // A stop at the return address with SP above its level before the call
    // is a deeper call's return (the routine called itself): the call has
    // not returned yet. A breakpoint of the user's there stops at any depth.
    const bool userStop = IsUserStop(returnAddress);
    do
        RunWithBreakpoints(state_.StopCount());
    while (!userStop && Going() && call.DeeperReturn(core_.CorePC(), images_.DataImage[sfr::SP]));
    if (!listed)
        state_.RemoveStopAddress(returnAddress);
}

void TPodStepper::HostStepCall(uint16_t returnAddress)
{
    // The host steps the call and the routine until it has returned to the
    // return address with SP back at its level before the call, or gets to a
    // breakpoint. The calls it meets run on the chip where their own return
    // address takes a stop.
    const TCallFrame call{returnAddress, images_.DataImage[sfr::SP]};
    // The step's own stop there (a step over at instruction level lists it)
    // is not planted while the routine's calls run on the chip.
    const bool own = !IsUserStop(returnAddress) && state_.RemoveStopAddress(returnAddress);
    StepInstruction();
    while (Going()) {
        const uint16_t pc = core_.CorePC();
        if (call.Returned(pc, images_.DataImage[sfr::SP]) || IsUserStop(pc))
            break;
        state_.TargetPC = pc;
        const int32_t a = CallReturnAddress();
        if (a != -1 && ReturnStopFits(static_cast<uint16_t>(a)))
            RunCallToReturn(static_cast<uint16_t>(a));
        else
            StepInstruction();
    }
    if (own)
        state_.AppendStopAddress(returnAddress);
}

bool TPodStepper::IsUserStop(uint16_t a) const
{
    return std::find(UserStops.begin(), UserStops.end(), a) != UserStops.end();
}

bool TPodStepper::ReturnStopFits(uint16_t a) const
{
    return state_.NoOtherBreakNear(a) && !pod_.MonitorCovers(a, static_cast<uint16_t>(a + 2)) &&
           !pod_.CallCoversInstruction(a);
}

void TPodStepper::StepCallOrRun(int32_t returnAddress)
{
    const uint16_t a = static_cast<uint16_t>(returnAddress);
    // The monitor's jumps hold the bytes of the return address in the chip:
    // no breakpoint fits there; step into the call.
    if (pod_.MonitorCovers(a, static_cast<uint16_t>(a + 2)))
        StepInstruction();
    // A call there would overlap another breakpoint (one within 2 bytes), or
    // cover an instruction the program can get to (the routine's own jumps,
    // a deeper call's return): the program would run into half of it. The
    // host steps the call to its return instead.
    else if (!state_.NoOtherBreakNear(a) || pod_.CallCoversInstruction(a))
        HostStepCall(a);
    else
        RunCallToReturn(a);
}

bool TPodStepper::ChipRuns(uint16_t pc) const
{
    const uint8_t op = images_.CodeImage[pc];
    // At 0000H the monitor resumes a long jump from below itself.
    if (pc == 0 && op == 0x02)
        return true;
    return !pod_.MonitorCovers(pc, static_cast<uint16_t>(pc + InstrLengthTable[op] - 1));
}

void TPodStepper::StepOverInstruction()
{
    state_.TargetPC = core_.CorePC();
    const int32_t a = CallReturnAddress();
    if (a == -1)
        StepInstruction();
    else
        StepCallOrRun(a);
}

void TPodStepper::TraceSourceLine()
{
    do {
        state_.TargetPC = core_.CorePC();
        const int32_t a = CallReturnAddress();
        const uint16_t to = StepDestination();
        if (a == -1 || AtStopAddress(to))
            StepInstruction(); // into the routine, whose start is a line
        else if (analysis_.CallMayReachLine(to))
            StepInstruction(); // followed to the first line start it comes to
        else
            StepCallOrRun(a); // the routine comes to no line (library code): run it
    } while (!AtStopAddress(core_.CorePC()) && !(Lines && Lines->IsLineAddress(core_.CorePC())) && Going());
}

void TPodStepper::StepOverSourceLine()
{
    do {
        state_.TargetPC = core_.CorePC();
        const int32_t a = CallReturnAddress();
        if (a == -1)
            StepInstruction();
        else
            StepCallOrRun(a);
    } while (!AtStopAddress(core_.CorePC()) && !(Lines && Lines->IsLineAddress(core_.CorePC())) && Going());
}

void TPodStepper::Stopped(uint16_t Planted)
{
    uint16_t pc = 0;
    if (pod_.ReadContext(state_.StopList().first(Planted), pc)) {
        core_.SetCorePC(pc);
        state_.TargetPC = pc;
        state_.RunToAddress = pc;
    }
}

void TPodStepper::RunWithBreakpoints(uint16_t Count)
{
    const auto nearPc = [&] {
        const uint16_t pc = core_.CorePC();
        return std::any_of(state_.StopList().begin(), state_.StopList().end(),
                           [pc](uint16_t stop) { return std::abs(int(stop) - int(pc)) < 3; });
    };
    for (;;) {
        // The program's instructions in the bytes of the monitor's jumps run
        // on the host: the chip holds the jumps there.
        while (!ChipRuns(core_.CorePC()) && Going()) {
            StepInstruction();
            if (AtStopAddress(core_.CorePC()))
                return;
        }
        if (!Going())
            return;
        // A breakpoint call (3 bytes) cannot be planted within 2 bytes of
        // the PC: step on the host until none is near.
        if (Count == 0 || !nearPc())
            break;
        do
            StepInstruction();
        while (!state_.NoOtherBreakNear(core_.CorePC()) && !AtStopAddress(core_.CorePC()) && Going());
        if (AtStopAddress(core_.CorePC()) || !Going())
            return;
        // The steps may have led into the monitor's jumps: look again.
    }
    pod_.PlantBreakpoints(Count != 0, state_.StopList().first(Count));
    pod_.ResumeTarget(core_.CorePC());
    bool stopped = false;
    do {
        pod_.ReadRunTimer();
        Sleep(PollMs);
        if (pod_.TargetHalted()) {
            Stopped(Count);
            stopped = true;
        }
    } while (!stopped && state_.RunRequested && !pod_.LinkDown());
    // A stop that came with a pause needs no break request.
    if (stopped || pod_.LinkDown())
        return;
    // Pause: ask the monitor to stop the target.
    pod_.BreakRequest();
    Sleep(PollMs);
    if (pod_.TargetHalted()) {
        Stopped(Count);
        pod_.ReadRunTimer();
    } else {
        state_.PauseFailed = 1;
        pod_.SetTargetLost();
        state_.TargetRunning = 0;
    }
}

} // namespace orlo
