#pragma once
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace orlo {

struct TIdeOptions;
class IPrompt;

// The program's prompt chain: Qt's boxes in front of the main window, the
// port chooser when several pods answer. RunOrloSTC installs it.
std::unique_ptr<IPrompt> MakeIdePrompt(QWidget *mainWindow);

// Tells in a box (Prompt()) why the program does not start: why, as the
// command line's parse gave it (a demo that cannot open).
void TellStartRefused(const std::string &why);

// The program block of OrloSTC: command line, locks, forms in their order,
// the connect, the message loop, and the clean-up after it.
int RunOrloSTC(int argc, char **argv);

// The command line (the program's path first) into the options: 0 to go on,
// else the exit code (after --help or an error, told on out or err).
// Switches are the known ones only (--sim, --pod, --demo DIR, --help and
// the link-log switch /L); any other argument is the project file, also
// an absolute path.
int ParseIdeCommandLine(const std::vector<std::string> &args, TIdeOptions &options, std::string &out,
                        std::string &err);

} // namespace orlo
