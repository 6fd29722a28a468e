/*
 * Parses the programs' numbers and command lines. ParseNumber and ParseAddress take off a hex mark
 * and leave the digits to ParseDigits. ReadCommandLine walks args once, left to right, against the
 * option table and fills a TCommandLine. Has, Value, ValuesOf and EachValue then search its Given
 * list in the order the options were given. OptionsHelp lays out the same table as help text.
 */
#include "common/CommandLine.h"

#include <algorithm>
#include <climits>

namespace orlo {

bool ParseDigits(const std::string &t, int base, long long &value)
{
    if (t.empty())
        return false;
    unsigned long long v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Refuses any digit that would push v past LLONG_MAX. For base 10 and d = 7, v must be at
        // most (LLONG_MAX - 7) / 10, so that v * 10 + 7 still fits.
        if (v > (static_cast<unsigned long long>(LLONG_MAX) - unsigned(d)) / unsigned(base))
            return false;
        v = v * unsigned(base) + unsigned(d);
    }
    value = static_cast<long long>(v);
    return true;
}

namespace {

// Takes a 0x prefix or an H suffix off text; true when there was one.
bool StripHexMark(std::string &t)
{
    // The length checks leave "0x" and "H" on their own unstripped, so ParseDigits then refuses
    // them. "105H" becomes "105".
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        return true;
    }
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        return true;
    }
    return false;
}

} // namespace

bool ParseNumber(const std::string &text, long long &value)
{
    std::string t = text;
    // Only a mark makes the number hexadecimal: "0105" reads as decimal 105 here, but as 105h
    // (261) in ParseAddress.
    const bool hex = StripHexMark(t);
    return ParseDigits(t, hex ? 16 : 10, value);
}

bool ParseAddress(const std::string &text, long long &value)
{
    std::string t = text;
    // The result is not needed, since an address is read in base 16 with or without a mark.
    StripHexMark(t);
    return ParseDigits(t, 16, value);
}

bool TCommandLine::Has(const std::string &name) const
{
    return std::any_of(Given.begin(), Given.end(), [&name](const TGivenOption &g) { return g.Name == name; });
}

std::vector<std::string> TCommandLine::ValuesOf(const std::string &name) const
{
    // Only the first time the option was given counts; later occurrences are ignored.
    for (const TGivenOption &g : Given)
        if (g.Name == name)
            return g.Values;
    return {};
}

std::string TCommandLine::Value(const std::string &name, const std::string &fallback) const
{
    for (const TGivenOption &g : Given)
        if (g.Name == name && !g.Values.empty())
            return g.Values.front();
    return fallback;
}

std::vector<std::string> TCommandLine::EachValue(const std::string &name) const
{
    std::vector<std::string> values;
    // Occurrences that carry no value add nothing, so the result can be shorter than the number of
    // times the option was given.
    for (const TGivenOption &g : Given)
        if (g.Name == name && !g.Values.empty())
            values.push_back(g.Values.front());
    return values;
}

TCommandLine ReadCommandLine(const std::vector<TCommandOption> &table, const std::vector<std::string> &args,
                             size_t maxArguments, bool dashArguments)
{
    TCommandLine line;
    // Records the mistake in line and returns a copy of it, so every error path ends the reading
    // with a single return.
    auto mistake = [&line](std::string text, bool usage) {
        line.Outcome = TCommandLine::Mistake;
        line.Error = std::move(text);
        line.ShowUsage = usage;
        return line;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Checked before the table, so --help or -h asks for help wherever it stands. It is only
        // seen if no earlier argument already ended the reading with a mistake.
        if (a == "--help" || a == "-h") {
            line.Outcome = TCommandLine::Help;
            return line;
        }
        auto option = std::find_if(table.begin(), table.end(), [&a](const TCommandOption &o) { return o.Name == a; });
        if (option == table.end()) {
            // With dashArguments, "-" and "-1" fall through as arguments. Without it, any text
            // starting with '-' is an unknown option. An empty text is an argument either way.
            if (dashArguments ? a.rfind("--", 0) == 0 : !a.empty() && a[0] == '-')
                return mistake("unknown option " + a, true);
            // With the default maxArguments of 0, the first plain argument is already a mistake.
            if (line.Arguments.size() >= maxArguments)
                return mistake("unexpected argument " + a, true);
            line.Arguments.push_back(a);
            continue;
        }
        if (!option->Take && !option->Repeats && line.Has(a))
            return mistake(a + " given twice", true);
        // For "--kind D", given becomes {"--kind", {"D"}} once the loop below has taken "D".
        TGivenOption given{a, {}};
        // An option with an empty Value takes no arguments. Otherwise it takes ValueCount of them,
        // and at least one even when ValueCount is 0. Each value is taken as it stands, even when
        // it looks like an option such as "--help".
        for (size_t n = option->Value.empty() ? 0 : std::max<size_t>(option->ValueCount, 1); n > 0; --n) {
            if (i + 1 >= args.size() || (args[i + 1].empty() && !option->EmptyValue))
                return mistake(a + " needs a value", true);
            given.Values.push_back(args[++i]);
        }
        if (option->Take) {
            // Take gets the first value, or an empty string for an option that takes none. Its
            // error is about the value, not the form, so ShowUsage stays false.
            if (std::string error = option->Take(given.Values.empty() ? std::string() : given.Values.front());
                !error.empty())
                return mistake(error, false);
        }
        // The option is recorded only once Take has accepted it, so a refused value never shows up
        // in Given.
        line.Given.push_back(std::move(given));
    }
    return line;
}

std::string OptionsHelp(const std::vector<TCommandOption> &table, size_t column)
{
    std::string text;
    const std::string indent(column, ' ');
    for (const TCommandOption &o : table) {
        // Name "--kind" with Value "2|3|D|S|L" gives the head "  --kind 2|3|D|S|L".
        std::string head = "  " + o.Name + (o.Value.empty() ? "" : " " + o.Value);
        // At least a space between the head and its help.
        if (head.size() < column)
            text += head + std::string(column - head.size(), ' ');
        else
            text += head + "\n" + indent;
        // Splits Help at each '\n' and ends every piece with a newline. Pieces after the first
        // start at the column. An empty Help still ends the head with one newline.
        size_t at = 0;
        for (bool first = true;; first = false) {
            const size_t end = o.Help.find('\n', at);
            if (!first)
                text += indent;
            text += o.Help.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\n";
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    return text;
}

} // namespace orlo
