#pragma once
// The test program of the monitor tests, and the bench pieces they share.
#include "mcs51/MemoryImages.h"
#include "link/pod/PodLink.h"
#include "sim51/Sim8051.h"
#include "link/target/TargetSession.h"
#include "support/WaitUntil.h"

#include <array>
#include <chrono>
#include <memory>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace orlo::test {

// A small program (hand-assembled 8051 code):
//   0000 02 01 00     LJMP 0100h
//   0100 75 81 30     MOV  SP,#30h
//   0103 74 05        MOV  A,#05h
//   0105 78 40        MOV  R0,#40h
//   0107 F6     loop: MOV  @R0,A
//   0108 04           INC  A
//   0109 08           INC  R0
//   010A B8 50 FA     CJNE R0,#50h,loop
//   010D 90 12 34     MOV  DPTR,#1234h
//   0110 F0           MOVX @DPTR,A
//   0111 75 F0 77     MOV  B,#77h
//   0114 D2 AF        SETB EA
//   0116 D2 A8        SETB EX0
//   0118 05 31  spin: INC  31h
//   011A 80 FC        SJMP spin
//   0120 C2 AF  dead: CLR  EA
//   0122 80 FE        SJMP $
inline const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> kProgram = {
    {0x0000, {0x02, 0x01, 0x00}},
    {0x0100, {0x75, 0x81, 0x30, 0x74, 0x05, 0x78, 0x40, 0xF6, 0x04, 0x08, 0xB8, 0x50, 0xFA, 0x90, 0x12, 0x34,
              0xF0, 0x75, 0xF0, 0x77, 0xD2, 0xAF, 0xD2, 0xA8, 0x05, 0x31, 0x80, 0xFC}},
    {0x0120, {0xC2, 0xAF, 0x80, 0xFE}},
};
inline constexpr uint16_t kLoopEnd = 0x010D, kSpin = 0x0118, kDead = 0x0120;

inline void LoadProgram(TMemoryImages &m)
{
    for (const auto &[at, bytes] : kProgram)
        std::copy(bytes.begin(), bytes.end(), m.CodeImage.begin() + at);
}

// The host's side of a debugging session over a link, for a chip with the
// debug pin on P3.2 and its interrupt, with the run worker's moves.
struct THostSession : TTargetSession {
    THostSession(TPodLink &l, int chipIndex) : TTargetSession(l) { UseChip(chipIndex, 0xB2, true, 2); }
    // The program counter, as the run state keeps it: where the next run
    // starts, and where the last one stopped.
    uint16_t PC = 0;
    // The monitor file the user programs with the vendor's tool.
    std::vector<uint8_t> MonitorFile() const
    {
        TProjectSettings copy = Settings;
        TMonitorImage file;
        file.Settings = &copy;
        file.Pod = Image.Pod;
        return file.MonitorFileBytes();
    }
    // Polls the pod as the run worker does until the target stopped.
    bool WaitStop(int ms)
    {
        Transfer.Running = true;
        bool halted = false;
        test::WaitUntil([&] { return (halted = Link.TargetHalted()) || Link.LinkFailed; }, std::chrono::milliseconds(ms));
        Transfer.Running = false;
        if (halted)
            PC = Target.ReadContext(Target.PlantedBreakpoints());
        return halted;
    }
    // A run: plant, resume, wait for the stop, read the stopped state.
    bool Run(std::vector<uint16_t> breakpoints, int waitMs = 3000)
    {
        Images.BeginMemoryRefresh();
        Monitor.SetRunMode(1);
        Target.PlantBreakpoints(breakpoints);
        if (!Target.ResumeTarget(PC))
            return false;
        return WaitStop(waitMs);
    }
    // Waits until the pod's run timer shows that the running chip has run
    // another millisecond of its own time (1 ms is about 900 machine
    // cycles): the program is well on its way. False when the timer does not
    // get there within half a minute.
    bool RunsOn()
    {
        if (!Link.ReadRunTimer())
            return false;
        const uint32_t base = Link.ElapsedCounter;
        bool failed = false;
        const bool ran = test::WaitUntil([&] {
            failed = !Link.ReadRunTimer();
            return failed || Link.ElapsedCounter - base >= 100000u; // 10 ns steps
        }, std::chrono::seconds(30));
        return ran && !failed;
    }
    // Pause: the debug pin, then whether the chip stopped.
    bool Pause(int waitMs = 500)
    {
        Monitor.BreakRequest();
        return WaitStop(waitMs);
    }
};

// The test program run in our simulator to its stop at address stop; the
// machine cycles it took in cycles when given.
inline std::unique_ptr<TMemoryImages> SimulateTo(uint16_t stop, uint64_t *cycles = nullptr)
{
    auto sim = std::make_unique<TMemoryImages>();
    LoadProgram(*sim);
    TSim8051 core(*sim);
    core.ResetCpu();
    std::array<uint16_t, 1> stops = {stop};
    if (core.SimRun(1000, stops).Stop != TSimStop::StopAddress)
        return nullptr;
    if (cycles)
        *cycles = core.ElapsedCounter;
    return sim;
}

} // namespace orlo::test
