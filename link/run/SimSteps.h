#pragma once
// Runs and steps in the simulator: the host core runs the program on the
// host images until it reaches an address of the stop list (the step-target
// analysis made it) or is paused. A step over runs the step's own
// instructions one at a time and each call among them whole.
//
// Worker thread only.
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"

#include <vector>

namespace orlo {

class TMemoryImages;

class TSimStepper {
public:
    static constexpr uint16_t SimBatch = 100; // instructions between checks of the stop list and of Pause

    TSimStepper(TRunState &state, TMemoryImages &images, IHostCore &core)
        : state_(state), images_(images), core_(core)
    {
    }

    // The user's breakpoints of the request, which stop a call that a step
    // runs whole at any depth.
    std::vector<uint16_t> UserStops;

    // The request of RunKind.
    void Run();

private:
    // Until an address of the stop list or Pause.
    void RunToStop();
    void StepOver();
    bool IsUserStop(uint16_t pc) const;

    TRunState &state_;
    TMemoryImages &images_;
    IHostCore &core_;
};

} // namespace orlo
