// The .LA reader on arbitrary bytes: it must never crash, read outside the
// data or leave the state half-changed.
#include "analyser/core/LAFile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static orlo::TAnalyser *a = [] {
        auto *p = new orlo::TAnalyser;
        p->StartUp(orlo::TLAKind::Generator);
        return p;
    }();
    const std::vector<uint8_t> before = orlo::EncodeLAFile(*a);
    std::vector<uint8_t> input(data, data + size);
    if (orlo::DecodeLAFile(*a, input) != orlo::LAReadResult::Ok) {
        if (orlo::EncodeLAFile(*a) != before)
            std::abort(); // a refused file changed the state
        return 0;
    }
    // What was accepted must be usable: sums and a re-encode stay in bounds.
    volatile int64_t total = a->SumDurations(a->Capture.RecordCount);
    (void)total;
    orlo::EncodeLAFile(*a);
    return 0;
}
