#pragma once
// The installer's Keil driver installation: every driver library that
// INSTALL.INI names is copied into the Keil host folder's C51/BIN or ARM/BIN
// and registered in the host's TOOLS.INI, one log line per library. The
// IDE's Install Keil Driver command installs its 8051 library the same way.
#include "installer/InstallMenu.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

// The folder the form offers first: the first Keil host found (drives c: to
// z:, see FindKeilFolder), else the text of message 165.
std::string DefaultKeilPath(bool chinese);

// What an installation did: the host's parts found, and one entry per
// library whose part is there.
struct TKeilDriverOutcome {
    TInstallMenuRow Row;
    std::string Label;  // ("caption") in the language of the run
    bool Ok = false;
    std::string Reason; // why it failed, a user text
    bool ToolsIni = false; // it failed on TOOLS.INI (else on the driver file)
};
struct TKeilInstallOutcome {
    std::filesystem::path Keil; // the host folder, trailing blanks dropped
    bool HaveC51 = false;       // C51/BIN/C51.EXE is there
    bool HaveArm = false;       // ARM/BIN/ARM.dll is there
    std::vector<TKeilDriverOutcome> Drivers;
    // Neither part is there: nothing could be installed.
    bool NoKeilPart() const { return !HaveC51 && !HaveArm; }
};

// Installs the drivers into pathKeil (trailing blanks ignored). A library
// whose Keil part is missing is skipped. Each library is installed whole or
// not at all: a failed one leaves the host folder as it was.
TKeilInstallOutcome InstallKeilDriverRows(const std::filesystem::path &programFolder, std::string pathKeil,
                                          const std::vector<TInstallMenuRow> &drivers, bool chinese);

// The text that says no C51 or ARM installation was found in the folder
// (message 167 when there is no such folder).
std::string NoKeilPartText(const std::filesystem::path &keil, bool chinese);

// The log lines of an installation: one per library installed or failed;
// a library whose part is missing gives none, and a folder without either
// part gives the line that says so.
std::vector<std::string> InstallKeilDrivers(const std::filesystem::path &programFolder, std::string pathKeil,
                                            const std::vector<TInstallMenuRow> &drivers, bool chinese);

} // namespace orlo
