#pragma once
// The user's home folder, for what the per-user folders of Platform.h and
// the tools' own defaults (a Wine prefix) start from.
#include <filesystem>

namespace orlo {

// HOME, or where that is unset (or not an absolute path) the password
// database's home folder of this user; empty when neither names one. Never
// a shared folder.
std::filesystem::path UserHomeDir();

} // namespace orlo
