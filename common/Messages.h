#pragma once
// Numbered two-language message catalogues and their lookup.
//
// Each deliverable has its own catalogue (the IDE's covers 101..2123; the
// analyser program, the driver libraries and the installer have theirs with
// other numbers and fallbacks). All are generated at build time from
// data/*.msg by tools/msggen (CMake: orlo_message_catalogue) and share this
// lookup. A number has, per language, either no text (the lookup gives that
// language's fallback) or a text, possibly empty.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orlo {

struct TMessageEntry {
    uint16_t number;
    const char *chinese; // nullptr: absent
    const char *english; // nullptr: absent
};

class TMessageCatalogue {
public:
    // entries: count entries in ascending number order, all within first..last.
    TMessageCatalogue(const TMessageEntry *entries, size_t count, uint16_t first, uint16_t last,
                      const char *chineseFallback, const char *englishFallback);
    // The text of number in the selected language, at most MaxMessageBytes
    // bytes as GBK counts them (cut on a character boundary); the fallback for
    // an absent or out-of-range number.
    std::string Text(uint16_t number, bool chinese) const;
    // Whether the number has a text (possibly empty) in that language.
    bool Has(uint16_t number, bool chinese) const;
    uint16_t First() const { return first_; }
    uint16_t Last() const { return last_; }

private:
    const TMessageEntry *Find(uint16_t number) const;
    const TMessageEntry *entries_;
    size_t count_;
    uint16_t first_, last_;
    const char *chineseFallback_;
    const char *englishFallback_;
};

// The IDE's catalogue (101..2123, and above it texts of the program's own).
const TMessageCatalogue &IdeMessages();

// The IDE's lookup. Chinese is the language flag (DesktopSettings.Chinese);
// reportedSymbol is the symbol the built-in assembler is reporting, joined to
// the fixed texts of 344 and 353. Message 2120 names DefaultUpdateHost; use
// UpdateConnectErrorText for another host.
std::string GetMessageText(uint16_t Number, bool Chinese, std::string_view reportedSymbol = {});

// The longest texts the catalogues may hold, in bytes of GBK.
constexpr size_t MaxMessageBytes = 255;

// text with each "%s" replaced by value (798: a file name), by plain text
// replacement: neither text nor value is ever read as a format. The result is
// cut to MaxMessageBytes like every catalogue text.
std::string FillMessageText(std::string_view text, std::string_view value);
// text with its "%s" replaced in turn: the first by the first value, the next
// by the next, the same way (a value that holds "%s" is never filled again);
// a "%s" beyond the values stays, a value beyond the "%s" is left out. The
// result is cut to maxBytes (a catalogue text's limit unless the text goes
// on where no limit holds, as a reason does).
std::string FillMessageTextInTurn(std::string_view text, std::initializer_list<std::string_view> values,
                                  size_t maxBytes = MaxMessageBytes);

// The update server that the update check asks unless configured otherwise.
inline constexpr std::string_view DefaultUpdateHost = "update.orlostc.org";

// Message 2120, "could not connect to the update server", naming host.
std::string UpdateConnectErrorText(bool Chinese, std::string_view host = DefaultUpdateHost);

} // namespace orlo
