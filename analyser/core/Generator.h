#pragma once
// The signal generator: pin scripts and their compiler, the merge of the
// eight pins into one pattern, its download and the position read-back.
#include "analyser/core/AnalyserState.h"

#include <array>
#include <string>

namespace orlo {

// Compiles the pin scripts of one apply. The first error stops the pin and
// every later pin of the same apply; ErrorText names the pin.
class TPinScriptCompiler {
public:
    explicit TPinScriptCompiler(TAnalyser &a) : a_(a) {}

    // True when the script compiled as a script (the caller then stores the
    // text as the pin's script); the copy forms ("WGPOD.n", blank) give false.
    bool CompilePinScript(int pin, const std::string &script);
    void ReportScriptError(const std::string &message);
    void CopyChannelToPin(int pin, int channel);
    void CompactPin(int pin);

    // A message of the analyser's table in the analyser's language.
    std::string Msg(uint16_t n) const;

    bool Error = false;
    std::string ErrorText;

private:
    struct Group {
        size_t Resume;          // scan position after the "("
        int64_t Remaining = 0;
        bool CountSet = false;
        size_t SegmentsAtPass;  // segments when this pass began
    };

    // Scanner over the upper-cased text: every fetch skips blanks and tabs.
    char Peek();
    char Next();
    bool AtEnd();
    // An optional decimal number; false when there is none. Saturates far
    // above every limit instead of overflowing.
    bool Number(int64_t &value);
    bool Time(int64_t &ticks);
    void AppendSegment(bool high, int64_t duration);
    void SerialByte(uint8_t byte);
    void CompileItems();

    TAnalyser &a_;
    std::string text_;
    size_t pos_ = 0;
    int pin_ = 255;
    std::vector<Group> stack_;
};

// The values of the generator dialog.
struct TWGDialogValues {
    std::array<std::string, 8> Scripts;
    std::array<bool, 8> OC{};  // checked: the pin's output-mask bit is clear
    bool Auto = false;
    bool Loop = true;
    int PodSelIndex = 0;
    std::string LengthText = "10m";

    static TWGDialogValues From(const TAnalyser &a);
};

// Reads the dialog, compiles every pin and merges. On any error nothing of
// the analyser's state changes and errorText holds the text to show.
bool ApplyWGSetting(TAnalyser &a, const TWGDialogValues &values, std::string &errorText);

// The dialog's values as typed, for a copy of work in progress: applied
// (ApplyWGSetting) where they compile; where they do not, kept as they are
// (the scripts, the length text and the options), the pattern left as it
// was.
void TakeTypedWGSetting(TAnalyser &a, const TWGDialogValues &values);

// Parses a generator length text ("10m", "4U", "2000"); the tick count, or
// false with the error message number (1017, or 1012 for a bad length, 1020
// for an empty one).
bool ParseWGLength(const std::string &text, uint32_t tickNs, int64_t &ticks, uint16_t &errorMessage);

// Merges the pins' segment lists into the capture buffer.
void MergePins(TAnalyser &a);
// Sends the pattern to the pod. False when there is nothing to send.
bool DownloadWG(TAnalyser &a);
// The 4-byte download records of the first depth capture records.
std::vector<uint8_t> WGDownloadRecords(const TAnalyser &a);
// Computes WGPosition from a position reply.
void ReadWGPosition(TAnalyser &a, const TWGPositionReply &reply);

} // namespace orlo
