#pragma once
// The stand-alone analyser program: one window, one poll timer, one pod.
// The two editions differ only in the program kind they start with.
#include "common/DesktopSettings.h"

#include <cstdint>
#include <memory>

class QWidget;

namespace orlo {

class IPrompt;

// The program's prompt chain (both editions): Qt's boxes in front of the
// analyser window, the port chooser when several pods answer. RunTessio
// installs it.
std::unique_ptr<IPrompt> MakeTessioPrompt(QWidget *window);

// Runs the program of the given kind (2 analyser, 3 generator) until its
// window closes; returns the exit code.
int RunTessio(int argc, char **argv, TLAKind kind);

} // namespace orlo
