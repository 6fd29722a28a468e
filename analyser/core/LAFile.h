#pragma once
// The .LA file: everything the analyser window shows and everything the
// generator needs to repeat its output, as a fixed 68896-byte image.
#include "analyser/core/AnalyserState.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

constexpr size_t LAFileSize = 68896;

// The file image of the analyser's state.
std::vector<uint8_t> EncodeLAFile(const TAnalyser &a);

// The generator's settings as the file holds them: the channel and pin
// names, the pin scripts, the generator's options and length and the serial
// frame (not the pattern, nor the generator's position). The same image:
// nothing of them changed.
std::string GeneratorSettingsImage(const TAnalyser &a);

enum class LAReadResult {
    Ok,
    CannotOpen,  // the file could not be read
    BadHeader,   // not a .LA file
    Truncated,   // shorter than the format
    BadContents, // a count, length or value outside what the format allows
};

// Decodes a file image into a, converting durations and marks from the
// file's tick to a.TickNs. All or nothing: on any error a is unchanged and
// error (when given) says what was wrong.
LAReadResult DecodeLAFile(TAnalyser &a, const std::vector<uint8_t> &data, std::string *error = nullptr);

// Writes the file atomically; false with error on any failure.
bool WriteLAFile(const TAnalyser &a, const std::filesystem::path &path, std::string *error = nullptr);
// Reads a file into a (all or nothing).
LAReadResult ReadLAFile(TAnalyser &a, const std::filesystem::path &path, std::string *error = nullptr);

// Opens a file as the window's load command does: reads it and, in the
// generator kind, downloads the loaded pattern (after its conversion to the
// program's time base).
LAReadResult OpenLAFile(TAnalyser &a, const std::filesystem::path &path, std::string *error = nullptr);

// Converts the capture buffer from fileTick to a.TickNs: durations double
// (10 ns to 5 ns, long records split at 80000h ticks) or halve (5 ns to
// 10 ns); the trigger time, the marks and the generator position move with
// them. Other pairs are left alone. TotalTime is recomputed in every case.
void ConvertTimeBase(TAnalyser &a, uint32_t fileTick);

// Text of at most capacity bytes in the files' code page (GBK with the
// Chinese language setting, Windows-1252 with the English one). Names are
// checked when they are given (TLAView::Rename), so nothing is cut here.
std::string EncodeShortText(const std::string &utf8, size_t capacity);

} // namespace orlo
