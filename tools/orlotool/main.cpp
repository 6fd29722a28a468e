// orlotool: the suite's headless capabilities on the command line.
#include "ToolCommand.h"

#include <algorithm>
#include <exception>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The usage: on stdout when asked for (--help), on stderr after a mistake.
static void Usage(std::ostream &out)
{
    out << "usage: orlotool <command> [arguments]\ncommands:\n";
    for (const auto &[name, cmd] : orlo::tool::Commands())
        out << "  " << cmd.usage << "\n";
}

int main(int argc, char **argv)
{
#if defined(__GLIBC__)
    // A command lives for moments: its memory images (eight blocks of 128 KB
    // and more) come from the heap rather than a mapping each, whose unmapping
    // at the end cost more than a short simulation run.
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    if (argc < 2) {
        Usage(std::cerr);
        return 2;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage(std::cout);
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
        Usage(std::cerr);
        return 2;
    }
    orlo::tool::CurrentCommand() = name;
    orlo::tool::ProgramLinkTiming() = orlo::LinkTimingFromEnvironment();
    std::vector<std::string> args(argv + 2, argv + argc);
    // Every command answers --help with its usage.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << "usage: orlotool " << it->second.usage << "\n";
        return 0;
    }
    try {
        return it->second.run(args);
    } catch (const std::exception &e) {
        std::cerr << "orlotool " << name << ": " << e.what() << "\n";
        return 1;
    }
}
