// The pin-script compiler on arbitrary text: it must end (a hang shows as a
// time-out) and stay within the generator's depth.
#include "analyser/core/Generator.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static orlo::TAnalyser *a = [] {
        auto *p = new orlo::TAnalyser;
        p->StartUp(orlo::TLAKind::Generator);
        return p;
    }();
    if (size > 255)
        size = 255;
    a->WGLengthTicks = 2000000000;
    orlo::TPinScriptCompiler c(*a);
    c.CompilePinScript(static_cast<int>(size % 8), std::string(reinterpret_cast<const char *>(data), size));
    for (const auto &s : a->Segments)
        if (s.Level.size() > 4096)
            std::abort();
    return 0;
}
