#pragma once
// Where the Windows tools (the Keil host, its compilers) are looked for: one
// search for the build driver and for the host registration.
#include <filesystem>
#include <vector>

namespace orlo {

// The folders the Windows tools may be installed under, in order: the
// ':'-separated list of ORLO_KEIL_ROOTS when it is set, else the Windows
// drives c: to lastDrive that Wine maps ($WINEPREFIX, else ~/.wine:
// dosdevices/<letter>:, and drive_c for c: in a prefix without
// dosdevices/c:). Empty when there is neither.
std::vector<std::filesystem::path> WindowsToolRoots(char lastDrive);

} // namespace orlo
