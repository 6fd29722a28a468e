// Fuzz target of the flash algorithm file reader: any bytes as an ELF32
// algorithm file, read with a RAM size that lets a valid one load.
#include "driverarm/flash/FlashAlgorithm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static orlo::TFlashAlgorithm algorithm;
    algorithm.AlgorithmRamSize = 0x4000;
    (void)algorithm.LoadFlashAlgorithmBytes(std::span(data, size));
    return 0;
}
