#pragma once
// The update check of a driver library's settings dialog: the library's own
// file (which the updater replaces) and version 160h, through the IDE's
// check with its signed updater.
#include "common/Messages.h"
#include "update/UpdateCheck.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace orlo::driver {

namespace {

// The file of the library this is compiled into.
std::filesystem::path OwnLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&OwnLibraryFile), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

// True when the updater was started (the dialog then closes as cancelled).
[[maybe_unused]] bool RunDriverUpdateCheck(const std::string &ownName, bool chinese)
{
    TUpdateTarget target;
    target.OwnName = ownName;
    target.OwnVersion = 0x160;
    target.Folder = DefaultUpdateFolder();
    target.OwnFile = OwnLibraryFile();
    TUpdateCheck check(LoadUpdateSettings(), target);
    return check.Run(IdeMessages(), chinese) == TUpdateCheck::TOutcome::Started;
}

} // namespace

} // namespace orlo::driver
