/*
 * Helpers for the driver tests. HostRun searches the host's captured standard output line by line.
 * RunAgdiHost writes a script to a numbered file in dir and runs orlo-agdihost on it, using
 * libVSK_51.so from the lib folder beside the program's bin folder. AssembleFixture copies a
 * fixture's source into dir and builds it with sdas8051 and sdld into an .ihx.
 */
#include "AgdiTestSupport.h"

#include <sstream>

namespace orlo::test {

std::vector<std::string> HostRun::Lines(const std::string &prefix) const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(prefix, 0) == 0)
            lines.push_back(l);
    return lines;
}

// Only the command's own output block counts: the next line starting with "> " ends the search
// with "", so a match from a later command's output is never returned.
std::string HostRun::After(const std::string &command, const std::string &prefix) const
{
    std::istringstream in(out);
    bool seen = false;
    for (std::string l; std::getline(in, l);) {
        if (l == "> " + command)
            seen = true;
        else if (seen && l.rfind("> ", 0) == 0)
            return {};
        else if (seen && l.rfind(prefix, 0) == 0)
            return l;
    }
    return {};
}

HostRun RunAgdiHost(const TempDir &dir, const std::string &script, const std::string &podArgs,
                    const std::vector<std::string> &extra, int timeoutMs)
{
    // The counter gives each call its own script file, so a test that runs the host twice in one
    // dir keeps both scripts.
    static int serial = 0;
    auto path = dir / ("script" + std::to_string(++serial) + ".txt");
    WriteFileText(path, script);
    // For a program at prefix/bin/orlo-agdihost, two parent_path calls give prefix, so the library
    // is prefix/lib/libVSK_51.so.
    std::vector<std::string> args = {"--library", (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" /
                                                   "libVSK_51.so")
                                                      .string(),
                                     "--podsim", podArgs};
    args.insert(args.end(), extra.begin(), extra.end());
    // The script path always comes last, after any extra arguments.
    args.push_back(path.string());
    auto r = RunProgram(ProgramPath("orlo-agdihost"), args, {}, timeoutMs);
    return {r.exitCode, r.out, r.err};
}

std::string AssembleFixture(const TempDir &dir, const std::string &name, std::string &error)
{
    auto source = dir / (name + ".asm");
    WriteFileText(source, ReadFileText(Fixture("driver51/" + name + ".asm")));
    auto a = RunProgram("sdas8051", {"-los", source.string()});
    auto rel = dir / (name + ".rel"), ihx = dir / (name + ".ihx");
    auto l = RunProgram("sdld", {"-i", ihx.string(), rel.string()});
    // Besides a nonzero exit code, any "rror" in sdld's stderr counts as failure; it matches both
    // "Error" and "error".
    if (a.exitCode != 0 || l.exitCode != 0 || l.err.find("rror") != std::string::npos) {
        error = a.err + l.out + l.err;
        return {};
    }
    return ihx.string();
}

} // namespace orlo::test
