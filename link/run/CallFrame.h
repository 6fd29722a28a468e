#pragma once
// A call that a step runs whole, on the pod or in the simulator.
#include <cstdint>

namespace orlo {

struct TCallFrame {
    uint16_t ReturnAddress = 0;
    uint8_t Sp = 0; // SP before the call

    // The call has returned when the program is at its return address with
    // SP back at its level before the call. At the same address with SP
    // above that level it is a deeper call's return (the routine called
    // itself, directly or not): the call has not returned yet.
    bool Returned(uint16_t Pc, uint8_t CurrentSp) const { return Pc == ReturnAddress && CurrentSp <= Sp; }
    // At the return address of a deeper call of the same routine.
    bool DeeperReturn(uint16_t Pc, uint8_t CurrentSp) const { return Pc == ReturnAddress && CurrentSp > Sp; }
};

} // namespace orlo
