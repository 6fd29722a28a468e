// orlotool: the suite's headless capabilities on the command line.
#include "ToolCommand.h"

#include <algorithm>
#include <exception>
#include <iostream>

static void Usage()
{
    std::cerr << "usage: orlotool <command> [arguments]\ncommands:\n";
    for (const auto &[name, cmd] : orlo::tool::Commands())
        std::cerr << "  " << cmd.usage << "\n";
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        Usage();
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage();
        return 0;
    }
    if (name == "--commands") { // the command names, one a line (for scripts and tests)
        for (const auto &[command, cmd] : orlo::tool::Commands())
            std::cout << command << "\n";
        return 0;
    }
    auto it = orlo::tool::Commands().find(name);
    if (it == orlo::tool::Commands().end()) {
        std::cerr << "orlotool: unknown command '" << name << "'\n";
        Usage();
        return 2;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    // Every command answers --help with its usage.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << "usage: orlotool " << it->second.usage << "\n";
        return 0;
    }
    try {
        return it->second.run(args);
    } catch (const orlo::tool::TMissingValue &e) {
        return orlo::tool::BadArgument(name, e.what());
    } catch (const std::exception &e) {
        std::cerr << "orlotool " << name << ": " << e.what() << "\n";
        return 1;
    }
}
