#pragma once
// The target code image, breakpoints, halt and resume on the pod. The chip
// runs the user program with the monitor at the top of its flash; this layer
// keeps the image of what the flash must hold, programs only the 512-byte
// sectors that changed, plants breakpoints as LCALLs into the monitor, reads
// the chip's state when it stops and hands it back when it resumes.
#include "common/MessageNumbers.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orlo {

class TMonitorLink;
class IStatusProgress;

// A planted breakpoint whose 3-byte call runs past its own instruction over
// the start of another instruction the program can reach.
struct TCoveredStart {
    uint16_t Breakpoint = 0, Start = 0;
    bool operator==(const TCoveredStart &) const = default;
};

class TTargetControl {
public:
    static constexpr uint32_t SectorSize = 512, PieceSize = 32;

    explicit TTargetControl(TMonitorLink &monitor);

    TMonitorLink &Monitor;
    IStatusProgress *Progress = nullptr; // not owned
    bool Chinese = false;

    std::vector<uint8_t> TargetCodeImage; // 64 KB
    std::vector<uint8_t> FlashShadow;     // 64 KB: what the chip's flash is known to hold
    // Per 512-byte sector: whether FlashShadow holds what the pod confirmed
    // for it. Unknown sectors are always reprogrammed.
    std::vector<uint8_t> SectorKnown;
    uint16_t DownloadStart = 0, DownloadEnd = 0;
    uint8_t ResumeAtStopFlag = 0;
    // The sector at 0000H was (or may have been) erased and the monitor's
    // reset jump in it was not confirmed written back: a programming pass
    // was cut off in between. The chip cannot be reset into the monitor
    // until the jump is programmed again. Kept across connects (the chip's
    // flash is forgotten, not this); cleared by the jump's write and by a
    // monitor that starts.
    bool ResetJumpErased = false;
    // The text for a target that could not be reset while ResetJumpErased
    // holds (what happened, what repairs it); empty otherwise.
    std::string ResetJumpErasedText() const;

    // Breakpoints the last planting refused, and why the last download or
    // resume was refused (empty when it was not).
    std::vector<uint16_t> RefusedBreakpoints;
    // The planted breakpoints that cover the start of another instruction
    // the program can get to other than through the breakpoint's own
    // instruction (a jump's or call's target, a call's return address).
    std::vector<TCoveredStart> CoveredStarts;
    std::string Refusal;
    // Why the last download was refused for code in the monitor's area;
    // until a download goes through, the chip holds an older program and
    // a resume is refused with this reason.
    std::string LastDownloadRefusal;
    // What the last download has to tell the user although it went through
    // (the program has code where the monitor's debug jump goes); empty when
    // nothing.
    std::string Warning;

    // The chip's flash is unknown (a new connect): every sector counts as
    // changed until it is programmed.
    void ForgetFlash();
    void BuildTargetImage();
    bool BlockDiffers(uint32_t blockStart) const;
    bool PieceUsed(uint32_t pieceStart) const;
    // True when every erase and program command was acknowledged. A sector
    // counts as written (in FlashShadow) only once the pod confirmed it.
    bool ProgramChangedBlocks();
    // Programs the program into the chip: only the sectors that differ from
    // what the pod confirmed before (or are unknown). Refused (false, Refusal
    // set, nothing sent) when the program has code in the monitor's area or
    // in the three bytes below it, which hold the program's moved reset jump.
    // A program with code at the debug interrupt's vector is downloaded with
    // Warning set: the chip holds the monitor's jump there instead.
    bool DownloadProgram(uint16_t start, uint16_t length);

    // The chip holds the monitor's jumps in place of the program's bytes at
    // 0000H-0002H (the reset jump) and, when the debug interrupt is used, at
    // its vector. True when [from, to] touches one of them.
    bool MonitorCovers(uint32_t from, uint32_t to) const;
    // The program has bytes of its own at the debug interrupt's vector (a
    // lone RETI, which compilers put in a vector the program does not use,
    // does not count).
    bool ProgramOnDebugVector() const;
    // "0003H-0005H (P3.2)": the debug vector's jump and the pin, for texts.
    std::string DebugVectorText() const;
    // Empty when the chip can run the program from pc; else why not (the
    // monitor's jumps or its area are there). At 0000H the chip runs the
    // program's first three bytes moved below the monitor, which is right
    // only when they are one long jump (or erased).
    std::string CannotRunAt(uint16_t pc) const;
    // Plants the addresses of list as LCALLs to the monitor's breakpoint
    // routine (an empty list removes every breakpoint). Breakpoints whose
    // three bytes would overwrite the reset jump, the debug vector's jump, the
    // moved reset jump or the monitor are refused and listed in
    // RefusedBreakpoints. Breakpoints on instructions shorter than the call
    // are planted all the same; CoveredStarts lists those whose call covers
    // an instruction the program can reach.
    void PlantBreakpoints(std::span<const uint16_t> list);
    // The program can get to Address other than by running the instruction
    // before it: the target of a jump or call, or the return address of a
    // call, in the program's code below the monitor.
    bool ReachableStart(uint16_t address) const;
    // The starts of instructions that a breakpoint's call planted at address
    // would cover (its own instruction is shorter than the call) and that
    // the program can get to other than through that instruction: those
    // ReachableStart finds, and one that follows an instruction after which
    // the program goes on only by a jump (AJMP, LJMP, SJMP, RET, RETI, JMP
    // @A+DPTR: an entry of a jump table, say). Empty when none.
    std::vector<uint16_t> CoveredStartsAt(uint16_t address) const;
    // A breakpoint's call can be planted at address: it overwrites neither
    // the monitor's jumps, nor the moved reset jump, nor the monitor.
    bool Plantable(uint16_t address) const;
    // What a planting of list would cover: for each address that can be
    // planted, the starts CoveredStartsAt finds (each pair once).
    std::vector<TCoveredStart> CoveredStartsOf(std::span<const uint16_t> list) const;
    // The addresses the last PlantBreakpoints was given.
    const std::vector<uint16_t> &PlantedBreakpoints() const { return planted_; }
    // The stop read: registers and internal RAM into the host images.
    // Returns the stop PC, moved back over the breakpoint's call when the
    // chip stopped at an address of planted.
    uint16_t ReadContext(std::span<const uint16_t> planted);
    void ArmDebugInterrupt();
    // Hands the registers back and lets the target run from pc (0: the
    // program's start). Refused (false, Refusal set, nothing sent) when SP is
    // above F6h (the nine-byte return frame above SP would wrap over the
    // registers) or when the chip cannot run the program from pc
    // (CannotRunAt).
    bool ResumeTarget(uint16_t pc);
    // Stops the target into the monitor and reads its state; returns the
    // stop PC (the planted breakpoints count).
    uint16_t HaltTarget();

    // Shows the refused breakpoints or the refusal through the prompt; call
    // on the GUI thread with no lock held. False when there was none.
    bool ReportRefusedBreakpoints() const;
    bool ReportRefusal() const;
    std::string RefusedBreakpointsText() const;

private:
    std::vector<uint16_t> planted_;
    // Targets of the jumps and calls and return addresses of the calls in the
    // code image, by address (built on demand by ReachableStart).
    mutable std::vector<uint8_t> reached_;
    bool Overlaps(uint32_t a, uint32_t from, uint32_t to) const { return a <= to && a + 2 >= from; }
};

} // namespace orlo
