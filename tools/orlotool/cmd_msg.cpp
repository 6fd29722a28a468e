// orlotool msg: texts of the IDE's message catalogue.
//
//   orlotool msg N [--lang zh|en]      the text of number N (0..65535) as the
//                                      program shows it, fallbacks included
//   orlotool msg --all [--lang zh|en]  one line per number of the catalogue:
//                                      N<TAB>text, CR and LF written as \r and
//                                      \n, <absent> where the number has no
//                                      text in that language
// Without --lang the language follows ORLO_LANG or the locale.
#include "ToolCommand.h"

#include "common/Messages.h"
#include "common/Platform.h"

#include <cstdint>
#include <iostream>

namespace {

std::string Escaped(const std::string &t)
{
    std::string out;
    for (char c : t) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

const orlo::tool::TToolForm MsgForm = {
    "msg", "N", SIZE_MAX,
    {
        {"--lang", "zh|en", "the language (default: as ORLO_LANG or the locale say)"},
        {"--all", "", "every number of the catalogue (no N) as N<TAB>text, CR/LF as \\r \\n,\n"
                      "<absent> where none"},
    },
    "    The text of message N (0..65535) as the program shows it, fallbacks included.\n"};

int RunMsg(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    if (int rc = 0; !orlo::tool::ReadForm(MsgForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    std::string lang = line.Value("--lang", orlo::SystemLanguageIsChinese() ? "zh" : "en");
    if (lang != "zh" && lang != "en") {
        return orlo::tool::BadArgument("msg", "--lang takes zh or en");
    }
    const bool chinese = lang == "zh";
    const auto &cat = orlo::IdeMessages();
    if (line.Has("--all")) {
        if (!args.empty()) {
            return orlo::tool::BadArgument("msg", "unexpected argument '" + args[0] + "'");
        }
        for (unsigned n = cat.First(); n <= cat.Last(); ++n) {
            const auto number = static_cast<uint16_t>(n);
            std::cout << n << '\t';
            if (cat.Has(number, chinese))
                std::cout << Escaped(orlo::GetMessageText(number, chinese));
            else
                std::cout << "<absent>";
            std::cout << '\n';
        }
        return 0;
    }
    long long n = 0;
    if (args.size() != 1)
        return orlo::tool::BadArgument("msg", args.empty() ? "expected a message number N"
                                                            : "unexpected argument '" + args[1] + "'");
    if (!orlo::tool::ParseNumber(args[0], n) || n > 65535)
        return orlo::tool::BadArgument("msg", args[0] + " is not a message number 0..65535");
    std::cout << orlo::GetMessageText(static_cast<uint16_t>(n), chinese) << '\n';
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(msg, orlo::tool::FormUsage(MsgForm), RunMsg)
