#pragma once
// Starting another program: by its path with an argument list, never through
// a shell, not waited for. Callers take a launcher so that tests can record
// what would have been started.
#include <functional>
#include <string>
#include <vector>

namespace orlo {

// Starts program (a full path) with args; false with error when it could
// not be started, or program is no full path.
using TLauncher =
    std::function<bool(const std::string &program, const std::vector<std::string> &args, std::string *error)>;

// The real launcher: QProcess::startDetached.
bool StartDetachedProgram(const std::string &program, const std::vector<std::string> &args, std::string *error);

} // namespace orlo
