#pragma once
// Runs one outside program (a compiler, the linker, the search tool) as a
// child process: an argument vector, never a shell; the environment changes
// apply to the child only; the working folder is the child's, never the
// calling process's. The caller's thread keeps its event loop turning while
// the child runs, so windows repaint and timers fire; the call returns when
// the child has ended, was killed after the time-out, or was killed because
// it wrote more than the output limit.
//
// A Windows program (a file that starts with "MZ") runs through wine when
// wine is installed; without wine it cannot be started. The program is
// given by its full path and started by it; the child's PATH keeps only
// the full entries of the caller's (SearchPathEntries), so that neither
// this call nor wine after it finds a program in the child's folder.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlo {

struct TToolRun {
    std::string Program;                                          // full path of the executable (else not started)
    std::vector<std::string> Arguments;
    std::string WorkingFolder;                                    // empty: the caller's
    std::vector<std::pair<std::string, std::string>> Environment; // set for the child only
    std::chrono::milliseconds TimeOut{18000};
    size_t OutputLimit = 200000; // standard output and error together
    bool KeepOutput = false;     // keep what the child writes (else it is read and dropped)
};

enum class TToolOutcome { Finished, NotStarted, TimedOut, Crashed, Flooded };

struct TToolResult {
    TToolOutcome Outcome = TToolOutcome::NotStarted;
    int ExitCode = 0;
    std::string Output; // with KeepOutput, at most OutputLimit bytes
    std::string Error;  // why the program could not be started
};

TToolResult RunToolProcess(const TToolRun &run);

// The runner's report of a tool that did not end by itself (timed out,
// crashed, flooded its output), to be followed by the command; empty for
// the other outcomes.
std::string ToolOutcomeText(TToolOutcome outcome, bool chinese);

// Splits an option line that the user typed into arguments: blanks separate
// arguments except inside parentheses or double quotes. Double quotes outside
// parentheses group and are removed; inside parentheses everything is kept as
// typed (DEFINE("A B") stays one argument with its quotes).
std::vector<std::string> SplitToolOptions(std::string_view options);

// A path that names a different place in each process that resolves it
// (/proc and /dev/fd: /proc/self/cwd is the working folder of whoever looks):
// what was checked there is not what a child would run.
bool IsPerProcessPath(const std::string &path);
// The full paths of PATH's entries (a relative entry, an empty one and one
// under IsPerProcessPath left out: they name what lies where the program
// was started, or the child's folder). Taken from value, or from the
// environment when value is null.
std::vector<std::string> SearchPathEntries(const char *value = nullptr);
// The first executable regular file named name in SearchPathEntries (its
// path as entry/name, so that a program that looks at its own name keeps
// it); empty when there is none.
std::string FindProgramInPath(const std::string &name);
// The path of wine when it is installed, else empty.
std::string WineProgram();
// Whether the file starts with the "MZ" mark of a Windows executable.
bool IsWindowsExecutable(const std::string &path);

} // namespace orlo
