#pragma once
// Runs and steps in the simulator: the host core runs the program on the
// host images until it reaches an address of the stop list (the step-target
// analysis made it) or is paused. A step over, and a step of a source line,
// runs the step's own instructions one at a time and each call among them
// that it does not go into whole. Where the way goes on at an address only
// the run tells (JMP @A+DPTR, a call into code without lines that can come
// to a line, and so the RETs in that code), the step ends at the first line
// start it reaches, as the steps on the pod do.
//
// Worker thread only.
#include "link/run/LineQueries.h"
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"
#include "link/run/StepTargets.h"

#include <vector>

namespace orlo {

class TMemoryImages;

class TSimStepper {
public:
    static constexpr uint16_t SimBatch = 100; // instructions between checks of the stop list and of Pause

    TSimStepper(TRunState &state, TMemoryImages &images, IHostCore &core, TStepAnalysis &analysis)
        : state_(state), images_(images), core_(core), analysis_(analysis)
    {
    }

    // The user's breakpoints of the request, which stop a call that a step
    // runs whole at any depth.
    std::vector<uint16_t> UserStops;
    // The line tables of the request (null: none).
    const IStepLines *Lines = nullptr;

    // The request of RunKind.
    void Run();

private:
    // Until an address of the stop list or Pause.
    void RunToStop();
    // The step's own instructions one at a time; intoCalls: a call whose
    // routine starts a line, or can come to one, is gone into.
    void Step(bool intoCalls, bool sourceLine);
    bool IsUserStop(uint16_t pc) const;
    bool IsLine(uint16_t pc) const { return Lines && Lines->IsLineAddress(pc); }

    TRunState &state_;
    TMemoryImages &images_;
    IHostCore &core_;
    TStepAnalysis &analysis_;
};

} // namespace orlo
