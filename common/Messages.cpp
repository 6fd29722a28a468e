/*
 * Looks up numbered texts in two languages in a table sorted by number, and fills "%s"
 * placeholders in a text by plain replacement. Find first rejects numbers outside first..last,
 * then binary-searches the entries, so they must be in ascending order. Has and Text both go
 * through Find. Text falls back to the language's fallback only when the entry or its text for
 * that language is missing, and cuts every result to MaxMessageBytes on a GBK character boundary.
 * FillMessageText and FillMessageTextInTurn share FillEach and differ only in the source of each
 * value.
 */
#include "common/Messages.h"

#include "common/TextCodec.h"

#include <algorithm>
#include <optional>

namespace orlo {

TMessageCatalogue::TMessageCatalogue(const TMessageEntry *entries, size_t count, uint16_t first, uint16_t last,
                                     const char *chineseFallback, const char *englishFallback)
    : entries_(entries), count_(count), first_(first), last_(last), chineseFallback_(chineseFallback),
      englishFallback_(englishFallback)
{
}

const TMessageEntry *TMessageCatalogue::Find(uint16_t number) const
{
    if (number < first_ || number > last_)
        return nullptr;
    const TMessageEntry *end = entries_ + count_;
    const TMessageEntry *it =
        std::lower_bound(entries_, end, number, [](const TMessageEntry &e, uint16_t n) { return e.number < n; });
    return (it != end && it->number == number) ? it : nullptr;
}

bool TMessageCatalogue::Has(uint16_t number, bool chinese) const
{
    const TMessageEntry *e = Find(number);
    return e && (chinese ? e->chinese : e->english) != nullptr;
}

std::string TMessageCatalogue::Text(uint16_t number, bool chinese) const
{
    const TMessageEntry *e = Find(number);
    const char *t = e ? (chinese ? e->chinese : e->english) : nullptr;
    // A text that is present but empty is kept as it is; only a null pointer takes the fallback.
    if (!t)
        t = chinese ? chineseFallback_ : englishFallback_;
    return CutGbk(t, MaxMessageBytes);
}

namespace {
// text with its "%s" replaced, from the first, by what next() gives each,
// until it gives nothing; the result cut to maxBytes.
template <class Next> std::string FillEach(std::string_view text, size_t maxBytes, Next next)
{
    std::string out;
    size_t from = 0;
    // The next search starts after the "%s" just replaced, so a "%s" inside a value is never
    // filled. For example, "a%sb%s" with the single value "x" gives "axb%s".
    for (size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", from)) {
        const std::optional<std::string_view> value = next();
        if (!value)
            break;
        out.append(text.substr(from, at - from));
        out.append(*value);
        from = at + 2;
    }
    out.append(text.substr(from));
    return CutGbk(out, maxBytes);
}
} // namespace

std::string FillMessageText(std::string_view text, std::string_view value)
{
    // The lambda returns the same value every time and never runs out, so every "%s" in the text
    // is replaced.
    return FillEach(text, MaxMessageBytes, [value] { return std::optional<std::string_view>(value); });
}

std::string FillMessageTextInTurn(std::string_view text, std::initializer_list<std::string_view> values,
                                  size_t maxBytes)
{
    auto it = values.begin();
    return FillEach(text, maxBytes, [&]() -> std::optional<std::string_view> {
        if (it == values.end())
            return std::nullopt;
        return *it++;
    });
}

} // namespace orlo
