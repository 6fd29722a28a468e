/*
 * Builds orlo-agdihost's option table and renders the usage from it. Each row holds the option's
 * name, its value placeholder, its help text, and a setter that stores the value into the given
 * TProgramOptions and answers an empty string.
 */
#include "agdihost/ProgramOptions.h"

#include "agdihost/Script.h"

namespace orlo::agdihost {

// The setters capture into by reference, so the table must not outlive it.
std::vector<TCommandOption> ProgramOptionTable(TProgramOptions &into)
{
    using Value = const std::string &;
    return {
        {"--library", "PATH", "the driver library (default: ../lib/libVSK_51.so, or libVSK_ARM.so with --enum EnumUvARM7)",
         [&into](Value v) {
             into.Library = v;
             return std::string();
         }},
        {"--enum", "NAME",
         "the enumerator: EnumUv351 (8051 library) or EnumUvARM7 (ARM library); without it the\n"
         "enumerator the library exports is used",
         [&into](Value v) {
             into.EnumName = v;
             return std::string();
         }},
        // An empty ARGS starts a pod with nothing added.
        {"--podsim", "\"ARGS\"",
         "start orlo-podsim (a pod of kind L) with ARGS; each one more starts pods 2, 3, ..\n"
         "announcing their ports in the same folder (e.g. --podsim \"--arm STM32F407VG\")",
         [&into](Value v) {
             // Appends, so each repeated --podsim adds one more pod's arguments, an empty one
             // included.
             into.PodArgs.push_back(v);
             return std::string();
         },
         true},
        {"--gui", "", "run with a screen: the library's windows (analyser, tracer, dialogs) can be shown",
         [&into](Value) {
             into.Gui = true;
             return std::string();
         }},
        {"--screenshot", "P",
         "(with --gui) a picture of the settings dialog that cap opens, else of the screen at\n"
         "the end; when it cannot be written the program says why and exits with 1",
         [&into](Value v) {
             into.Screenshot = v;
             // Implies --gui, whatever the order of the two options.
             into.Gui = true;
             return std::string();
         }},
    };
}

std::string HelpText()
{
    // The table is built here only for its texts, so the setters get a throwaway target.
    TProgramOptions unused;
    return "usage: orlo-agdihost [--library PATH] [--enum NAME] [--podsim \"ARGS\"].. [--gui] [--screenshot PATH] "
           "SCRIPT\n"
           "Loads a Vasko driver library (libVSK_51.so or libVSK_ARM.so) as a debugger host would and runs SCRIPT,\n"
           "one command a line ('#' lines are comments), printing each command (\"> ...\") and its result.\n" +
           OptionsHelp(ProgramOptionTable(unused), 19) + kScriptHelp;
}

} // namespace orlo::agdihost
