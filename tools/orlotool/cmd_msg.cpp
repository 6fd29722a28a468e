// orlotool msg: texts of the IDE's message catalogue.
#include "ToolCommand.h"

#include "common/Messages.h"
#include "common/Platform.h"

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

int RunMsg(const std::vector<std::string> &argsIn)
{
    std::vector<std::string> args = argsIn;
    std::string lang = orlo::tool::TakeOption(args, "--lang", orlo::SystemLanguageIsChinese() ? "zh" : "en");
    if (lang != "zh" && lang != "en") {
        std::cerr << "orlotool msg: --lang takes zh or en\n";
        return 2;
    }
    bool chinese = lang == "zh";
    const auto &cat = orlo::IdeMessages();
    if (orlo::tool::TakeFlag(args, "--all")) {
        if (!args.empty()) {
            std::cerr << "orlotool msg: unexpected argument '" << args[0] << "'\n";
            return 2;
        }
        for (unsigned n = cat.First(); n <= cat.Last(); ++n) {
            std::cout << n << '\t';
            if (!cat.Has(static_cast<uint16_t>(n), chinese) && n != 344 && n != 353)
                std::cout << "<absent>";
            else
                std::cout << Escaped(orlo::GetMessageText(static_cast<uint16_t>(n), chinese));
            std::cout << '\n';
        }
        return 0;
    }
    long long n = 0;
    if (args.size() != 1 || !orlo::tool::ParseNumber(args[0], n) || n < 0 || n > 65535) {
        std::cerr << "usage: orlotool msg N [--lang zh|en] | --all [--lang zh|en]\n";
        return 2;
    }
    std::cout << orlo::GetMessageText(static_cast<uint16_t>(n), chinese) << '\n';
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(msg, "msg N [--lang zh|en] | msg --all [--lang zh|en]", RunMsg)
