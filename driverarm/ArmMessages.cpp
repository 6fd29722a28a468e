#include "driverarm/ArmMessages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orlo::driver::arm {

namespace {

// Analyser program number -> this table's number with the same text.
constexpr auto AnalyserWindowNumbers = std::to_array<std::pair<uint16_t, uint16_t>>({
    {101, 2400},  // File writting error
    {102, 2401},  // File reading error
    {127, 2402},  // File exist, overwrite ?
    {135, 2403},  // no pod connected (title suffix)
    {138, 438},   // OK
    {139, 439},   // Cancel
    {140, 440},   // Help
    {307, 2404},  // Null string
    {763, 2407},  // the analyser window's title (763 has no English here)
    {1040, 2405}, // Empty () group
    {1919, 2408}, // a capture not saved since it was taken: save it?
    {1920, 2409}, // Save
    {1921, 2410}, // Discard
    {1922, 2411}, // a capture cut by a lost pod
    {1926, 2412}, // the generator's settings not saved since they were changed: save them?
    {1990, 2406}, // a name the file's code page cannot hold
});

} // namespace

std::string AnalyserWindowText(uint16_t analyserNumber, bool chinese)
{
    const auto *it = std::find_if(AnalyserWindowNumbers.begin(), AnalyserWindowNumbers.end(),
                                  [&](const auto &p) { return p.first == analyserNumber; });
    return GetMessageText(it == AnalyserWindowNumbers.end() ? analyserNumber : it->second, chinese);
}

THostProfile AnalyserProfile()
{
    THostProfile p = THostProfile::For(AnalyserHost::VskArm);
    p.Texts = &AnalyserWindowText;
    return p;
}

} // namespace orlo::driver::arm
