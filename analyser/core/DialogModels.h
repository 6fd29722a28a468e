#pragma once
// What the trigger dialog and the serial frame dialog read and write, kept
// apart from the widgets so that the rules can be used and tested headless.
#include "analyser/core/AnalyserState.h"

#include <array>
#include <string>

namespace orlo {

// The trigger dialog's controls. Button per channel: 0 none down, 'L' level
// low, 'U' rising edge, 'H' level high, 'D' falling edge.
struct TTriggerDialogValues {
    int PortIndex = 0;  // LAPSEL
    int ModeIndex = 1;  // TriggerMode: 0 automatic, 1 user defined
    std::array<bool, 8> Enabled{};
    std::array<char, 8> Button{};
    std::string CounterText = "1";
    int Slider = 8;     // 0..16

    // The edge buttons of one channel put those of the seven others up.
    void PressEdge(int channel, char button);
};

TTriggerDialogValues TriggerToDialog(const TAnalyser &a);
// Stores the dialog into the trigger settings and LAControl. A count that is
// not a number becomes 1 (CounterText shows "1"); a count outside 1..65536
// is refused: false with errorText, and nothing changes.
bool DialogToTrigger(TAnalyser &a, TTriggerDialogValues &values, std::string &errorText);

// The serial frame dialog's texts.
struct TSerialDialogValues {
    std::string Baud;
    std::string Data;
    std::string Parity;
    std::string Stop;
};

// The texts the dialog shows for the current settings; out-of-range
// settings are set to their defaults first, as the dialog does.
TSerialDialogValues SerialToDialog(TAnalyser &a);
// Reads the dialog back. All or nothing: on failure nothing changes and
// errorText holds the text of the last failing field.
bool DialogToSerial(TAnalyser &a, const TSerialDialogValues &values, std::string &errorText);

// The baud-rate list of the dialog.
extern const std::array<const char *, 18> BaudRateChoices;

} // namespace orlo
