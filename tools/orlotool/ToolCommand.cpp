#include "ToolCommand.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orlo::tool {

std::map<std::string, Command> &Commands()
{
    static std::map<std::string, Command> commands;
    return commands;
}

Registrar::Registrar(const char *name, const char *usage, CommandFn fn)
{
    Commands()[name] = Command{usage, std::move(fn)};
}

std::string TakeOption(std::vector<std::string> &args, const std::string &name,
                       const std::string &fallback)
{
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == name) {
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return v;
        }
    }
    return fallback;
}

bool TakeFlag(std::vector<std::string> &args, const std::string &name)
{
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

bool ParseNumber(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    std::string t = text;
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        t = t.substr(2);
        base = 16;
    } else if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) {
        t.pop_back();
        base = 16;
    }
    if (t.empty())
        return false;
    for (char c : t)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    value = std::strtoll(t.c_str(), nullptr, base);
    return true;
}

} // namespace orlo::tool
