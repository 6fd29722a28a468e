#pragma once
// The installer's Keil driver installation: every driver library that
// INSTALL.INI names is copied into the Keil host folder's C51/BIN or ARM/BIN
// and registered in the host's TOOLS.INI, one log line per library.
#include "installer/InstallMenu.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

// The folder the form offers first: the first Keil host found (drives c: to
// z:, see FindKeilFolder), else the text of message 165.
std::string DefaultKeilPath(bool chinese);

// Installs the drivers into pathKeil (trailing blanks ignored) and returns
// the log lines. A library whose Keil part (C51/BIN/C51.EXE,
// ARM/BIN/ARM.dll) is missing is skipped without a line; a failed copy or a
// failed TOOLS.INI edit gives the failure line.
std::vector<std::string> InstallKeilDrivers(const std::filesystem::path &programFolder, std::string pathKeil,
                                            const std::vector<TInstallMenuRow> &drivers, bool chinese);

} // namespace orlo
