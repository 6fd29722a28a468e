/*
 * Builds the search list for the Windows tools.
 */
#include "common/WindowsToolRoots.h"

#include "common/UserHome.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace orlo {

namespace fs = std::filesystem;

std::vector<fs::path> WindowsToolRoots(char lastDrive)
{
    std::vector<fs::path> roots;
    if (const char *v = std::getenv("ORLO_KEIL_ROOTS"); v != nullptr) {
        const std::string_view list(v);
        size_t pos = 0;
        // Stepping to end + 1 past the last separator ends the loop. Empty fields are skipped:
        // "a::b:" gives a and b.
        while (pos <= list.size()) {
            size_t end = list.find(':', pos);
            if (end == std::string_view::npos)
                end = list.size();
            if (end > pos)
                roots.emplace_back(std::string(list.substr(pos, end - pos)));
            pos = end + 1;
        }
        // A variable that is set replaces the Wine search even when it names no folder.
        return roots;
    }
    fs::path prefix;
    if (const char *w = std::getenv("WINEPREFIX"); w != nullptr && *w)
        prefix = w;
    else if (const fs::path home = UserHomeDir(); !home.empty())
        prefix = home / ".wine";
    if (prefix.empty())
        return roots;
    for (char d = 'c'; d <= lastDrive; ++d) {
        fs::path drive = prefix / "dosdevices" / (std::string(1, d) + ":");
        std::error_code ec;
        // A prefix without dosdevices/c: uses drive_c for c:. Later letters are added whether or
        // not they exist.
        if (d == 'c' && !fs::exists(drive, ec))
            drive = prefix / "drive_c";
        roots.push_back(drive);
    }
    return roots;
}

} // namespace orlo
