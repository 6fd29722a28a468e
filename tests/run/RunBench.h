#pragma once
// The run control twice over the same code: with the simulator, and with a
// pod whose chip is a second 8051 core; what the views show at each stop.
#include "RunFakes.h"
#include "common/Helpers.h"
#include "link/run/RunControl.h"
#include "link/run/SimHostCore.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>

namespace orlo::test {

using namespace std::chrono_literals;

// What the views show at a stop.
struct TSnapshot {
    uint16_t PC;
    std::array<uint8_t, 0x80> Ram;
    uint8_t A, B, PSW, SP, DPL, DPH, P1, P2;
    std::array<uint8_t, 4> XData;
    bool operator==(const TSnapshot &) const = default;
    // Internal RAM above SP is free stack: on the pod the monitor's frame
    // and the breakpoint calls leave their bytes there.
    void DropFreeStack()
    {
        for (int a = SP + 1; a < 0x80; ++a)
            Ram[a] = 0;
    }
};

inline std::ostream &operator<<(std::ostream &os, const TSnapshot &s)
{
    os << "PC=" << HexWord(s.PC) << " A=" << HexByte(s.A) << " B=" << HexByte(s.B) << " PSW=" << HexByte(s.PSW)
       << " SP=" << HexByte(s.SP) << " DPTR=" << HexByte(s.DPH) << HexByte(s.DPL) << " P1=" << HexByte(s.P1)
       << " P2=" << HexByte(s.P2) << " RAM";
    for (uint8_t b : s.Ram)
        os << ' ' << HexByte(b);
    return os;
}

// The images as they stand (the simulator's machine).
inline TSnapshot Snapshot(const TMemoryImages &m, uint16_t pc)
{
    const auto &d = m.DataImage;
    TSnapshot s{pc, {}, d[0xE0], d[0xF0], d[0xD0], d[0x81], d[0x82], d[0x83], d[0x90], d[0xA0],
                {m.XDataImage[0x1234], m.XDataImage[0x4567], m.XDataImage[0x4667], m.XDataImage[0x1334]}};
    std::copy(d.begin(), d.begin() + 0x80, s.Ram.begin());
    s.DropFreeStack();
    return s;
}

// What the target model shows (on the pod it fetches what is not current).
inline TSnapshot Snapshot(TTargetModel &model, uint16_t pc)
{
    TSnapshot s{pc,
                {},
                model.ReadData(0xE0),
                model.ReadData(0xF0),
                model.ReadData(0xD0),
                model.ReadData(0x81),
                model.ReadData(0x82),
                model.ReadData(0x83),
                model.ReadData(0x90),
                model.ReadData(0xA0),
                {model.ReadXData(0x1234), model.ReadXData(0x4567), model.ReadXData(0x4667), model.ReadXData(0x1334)}};
    for (int a = 0; a < 0x80; ++a)
        s.Ram[a] = model.ReadData(uint8_t(a));
    s.DropFreeStack();
    return s;
}

// One side of the comparison: the run control with the simulator or with a
// pod whose chip runs the same code.
class TBench {
public:
    TBench(bool simulator, const std::vector<uint8_t> &code, const IStepLines *lines)
    {
        std::copy(code.begin(), code.end(), host.CodeImage.begin());
        std::copy(code.begin(), code.end(), chip.CodeImage.begin());
        hostSim.ResetTarget();
        chipSim.ResetTarget();
        ui.State = &state;
        ui.Dasm = true;
        state.DebugInfoLoaded = 1;
        control = std::make_unique<TRunControl>(state, host, core, ui, memory, &pod);
        control->Simulator = simulator;
        control->Sleep = [](int) {};
        control->SetLines(lines);
    }
    ~TBench() { control.reset(); }

    TSnapshot Do(const std::function<void(TRunControl &)> &request)
    {
        request(*control);
        EXPECT_TRUE(control->WaitForIdle(30s));
        control->AppMessage();
        return Snapshot(host, state.TargetPC);
    }

    TMemoryImages host, chip;
    TRunState state;
    TSim8051 hostSim{host}, chipSim{chip};
    TSimHostCore core{hostSim, &state};
    TSimHostCore chipCore{chipSim};
    TFakeChipPod pod{host, chip, chipCore};
    TFakeHost ui;
    TImageStepMemory memory{host};
    std::unique_ptr<TRunControl> control;
};

using TRequest = std::pair<std::string, std::function<void(TRunControl &)>>;

inline void CompareSides(const std::vector<uint8_t> &code, const IStepLines *lines, const std::vector<TRequest> &requests,
                  const std::function<void(TBench &)> &setUp = {})
{
    TBench sim(true, code, lines), pod(false, code, lines);
    if (setUp) {
        setUp(sim);
        setUp(pod);
    }
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        const TSnapshot a = sim.Do(request), b = pod.Do(request);
        ASSERT_EQ(a, b);
    }
}

} // namespace orlo::test
