/*
 * Turns the capture into a value-change dump: SignalNames picks one name per bit and CaptureToVcd
 * writes the header followed by only the changes. For example, records of value 0x01 for 5 ticks
 * and then 0x03 for 2 ticks produce "#0" with all eight bits, then "#5" with bit 1 only, then "#7"
 * as the end time.
 */
#include "analyser/core/Vcd.h"

#include <algorithm>

namespace orlo {

std::array<std::string, 8> SignalNames(const TAnalyser &a)
{
    std::array<std::string, 8> names;
    for (int n = 0; n < 8; ++n) {
        std::string s = a.IsWGKind() ? a.WGPins[n].Name : a.Channels[0].Channels[n].Name;
        // An unnamed pin or channel falls back to D and its index, so every signal has a name.
        if (s.empty())
            s = "D" + std::to_string(n);
        std::replace_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; }, '_');
        names[n] = s;
    }
    return names;
}

std::string CaptureToVcd(const TAnalyser &a, const std::array<std::string, 8> &names)
{
    std::string out;
    out += "$comment OrloSTC analyser capture $end\n";
    out += "$timescale " + std::to_string(a.TickNs) + " ns $end\n";
    out += "$scope module capture $end\n";
    for (int n = 0; n < 8; ++n)
        out += "$var wire 1 " + std::string(1, static_cast<char>('!' + n)) + " " + names[n] + " $end\n";
    out += "$upscope $end\n$enddefinitions $end\n";

    // The count is clamped to 0..MaxCaptureRecords, so a negative count writes no changes and an
    // oversized one stops at the buffer limit.
    const int64_t count = std::clamp<int64_t>(a.Capture.RecordCount, 0, MaxCaptureRecords);
    int64_t t = 0;
    // Starting at -1 makes the first record differ from any byte, so all eight bits are written at
    // time 0.
    int previous = -1;
    for (int64_t i = 0; i < count; ++i) {
        const int value = static_cast<int>(a.Capture.Records[i].Value & 0xFF);
        if (value != previous) {
            out += "#" + std::to_string(t) + "\n";
            for (int n = 0; n < 8; ++n) {
                const int bit = (value >> n) & 1;
                // After the first record, only the bits that differ from the previous value are
                // written.
                if (previous < 0 || ((previous >> n) & 1) != bit)
                    out += std::string(1, static_cast<char>('0' + bit)) + static_cast<char>('!' + n) + "\n";
            }
            previous = value;
        }
        // Negative durations add nothing, so timestamps never go backwards.
        t += std::max<int64_t>(a.Capture.Records[i].Duration, 0);
    }
    // The closing timestamp marks where the last record ends, so its length is kept.
    out += "#" + std::to_string(t) + "\n";
    return out;
}

} // namespace orlo
