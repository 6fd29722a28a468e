#pragma once
// orlo-agdihost's command line: its options (one table: what each sets and
// its help) and the program's help, which lists them before the script
// commands.
#include "common/CommandLine.h"

#include <string>
#include <vector>

namespace orlo::agdihost {

struct TProgramOptions {
    std::string Library;    // --library (empty: the one of the enumerator beside the program)
    std::string EnumName;   // --enum (empty: the one the library exports)
    std::string Screenshot; // --screenshot
    std::vector<std::string> PodArgs; // each --podsim, a pod each
    bool Gui = false;       // --gui, --screenshot
    std::string ScriptPath; // the one argument
};

std::vector<TCommandOption> ProgramOptionTable(TProgramOptions &into);

// The usage of orlo-agdihost, its options and the list of script commands.
std::string HelpText();

} // namespace orlo::agdihost
