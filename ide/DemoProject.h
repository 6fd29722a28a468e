#pragma once
// The demo project that OrloSTC opens when asked (--demo DIR) and that the
// tests build on: one assembler module for the built-in assembler, written
// with the chip's register names (the project predefines them), set up
// for the simulator and for a pod with the simulated chip of index
// DemoChipIndex (debug pin P3.2 with its interrupt).
#include "ide/DemoSource.h"

#include <string>

namespace orlo {

inline constexpr int DemoChipIndex = 42;
inline constexpr const char *DemoProjectName = "DEMO.PRJ";
inline constexpr const char *DemoSourceName = "DEMO.ASM";
// Writes DEMO.ASM and DEMO.PRJ into dir (created when missing), never over
// anything there: a DEMO.PRJ there is the project to open as it is; a
// DEMO.ASM there without it is refused unless it holds the demo's text.
// The project's path (absolute), or empty with error set.
std::string WriteDemoProject(const std::string &dir, std::string &error);
// Writes a project of one module with the given source (tests).
std::string WriteAsmProject(const std::string &dir, const std::string &projectName, const std::string &sourceName,
                            const std::string &source, std::string &error);

} // namespace orlo
