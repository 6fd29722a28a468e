/*
 * Finds the running program's own file through the /proc/self/exe link; when that cannot be read,
 * it uses argv0 made absolute, or argv0 as given if even that fails.
 */
#include "common/RunningProgram.h"

namespace orlo {

std::filesystem::path RunningProgramPath(const char *argv0)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty())
        return exe;
    const fs::path given = argv0 ? argv0 : "";
    exe = fs::absolute(given, ec);
    return ec ? given : exe;
}

} // namespace orlo
