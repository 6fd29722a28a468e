#pragma once
// The drivers' option text: a run of " -Letter(s)Value" items that the host
// keeps in its project. The tokenizer and value readers are shared by both
// drivers; the 8051 driver's fields, parser and writer follow.
#include <cstdint>
#include <string>

namespace orlo::driver {

constexpr int OptionTextLimit = 1023;

// Parse state over a null-terminated option text.
struct TOptParse {
    const char *Cursor = nullptr;
    int Count = 0;
    bool End = false;

    explicit TOptParse(const char *text);
    char Here() const { return End ? '\0' : *Cursor; }
    // Advances one character; the end flag is set at NUL or past the limit.
    void OptNextChar();
    // Skips to the next '-' (consumed with the blanks after it); false at the end.
    bool NextOption();
    // Takes the character under the cursor upper-cased and consumes it.
    char TakeLetter();
    // Decimal: the first character is always consumed (a non-digit gives 0).
    uint32_t OptReadNumber();
    // Hex digits, stopping at the first other character (not consumed).
    uint32_t OptReadHex();
    // A quoted text (at most maxLength characters kept).
    std::string OptReadQuoted(size_t maxLength = 255);
    // A one-hex-digit index (always consumed; 0 when not a hex digit).
    int OptReadIndex1();
    // A two-hex-digit index (both consumed; 0 when either is not a hex digit).
    int OptReadIndex2();
};

// The chain tables (G, H, D and P options) have 9 entries; their index is
// read as two hex digits, and an option whose index is 9 or more is ignored
// (its value is skipped by the next option search). True when the index
// read names an entry.
constexpr int ChainEntries = 9;
bool OptReadChainIndex(TOptParse &parse, int &index);

// The path text cut back to just before its last separator ('\' or '/').
std::string CutLastPathComponent(const std::string &path);

// Appends whole tokens to the host's option buffer; a token that would pass
// the 1023-byte limit is left out entirely (the text is never cut inside a
// token), and every later token is tried on its own.
class TOptionWriter {
public:
    explicit TOptionWriter(char *buffer);
    bool AppendOptionText(const std::string &token);
    int Length() const { return length_; }
    int Dropped() const { return dropped_; }

private:
    char *buffer_;
    int length_ = 0;
    int dropped_ = 0;
};

std::string IntToShortStr(int64_t v);

// The 8051 driver's settings.
struct TDriverOptions {
    uint32_t O = 7;
    uint32_t F = 768;
    int32_t ConnectResult = -1;
    uint8_t WP = 0, WX = 0, WK = 0, WV = 0;
    uint32_t WO = 12000000;
    uint8_t WL = 0; // LAKind
    std::string HostFolder, HostParent;

    bool operator==(const TDriverOptions &) const = default;
};

void ParseDriverOptions(TDriverOptions &options, const char *pathText, const char *optionText);
// Writes the whole option text into the host's buffer (1023 bytes and the
// terminator; cleared first).
void WriteDriverOptions(const TDriverOptions &options, char *buffer);

} // namespace orlo::driver
