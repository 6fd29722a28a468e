// Fuzz target of the ARM driver's settings readers: the first byte picks the
// reader (option text, project file text, flash driver text), the rest is its
// input. The option text read is written back and read again: the text
// written stays within the host's buffer.
#include "driverarm/ArmOptions.h"

#include <cstdlib>
#include <string>

using namespace orlo::driver::arm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    TDriverOptions o;
    SetDefaultOptions(o);
    switch (data[0] % 3) {
    case 0: {
        ParseOptionText(o, text.c_str());
        std::string written = OptionText(o);
        if (written.size() > 1023)
            std::abort();
        TDriverOptions again;
        SetDefaultOptions(again);
        ParseOptionText(again, written.c_str());
        if (OptionText(again).size() > 1023)
            std::abort();
        break;
    }
    case 1: ReadProjectText(o, text, "fuzz.uvprojx"); break;
    default: ApplyFlashDriverText(o, text); break;
    }
    for (const TAlgorithmEntry &a : o.AlgorithmList)
        if (a.PackFolder.size() > OptionTextMax || a.FileName.size() > OptionTextMax)
            std::abort();
    if (o.DeviceName.size() > OptionTextMax || o.CpuText.size() > OptionTextMax)
        std::abort();
    return 0;
}
