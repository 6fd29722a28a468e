#pragma once
// Where the running program is, for the files it finds beside itself.
#include <filesystem>

namespace orlo {

// The running program's own file (/proc/self/exe), whatever folder it was
// started from and however it was named (through PATH, a relative path or a
// link); argv0 made absolute only when that cannot be read.
std::filesystem::path RunningProgramPath(const char *argv0);

} // namespace orlo
