#pragma once
// The object-file commands (Load object as..., Save object as...) after the
// object-file dialog has answered, and the outputs written after a build.
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"

#include <functional>
#include <string>
#include <vector>

namespace orlo {

// What the object-file dialog answered: Result 0 Cancel, 1 an address could
// not be read (already reported), 2 OK; Format 0 binary, 1 Intel HEX.
struct TObjectDialogAnswer {
    int Result = 0;
    int Format = 1;
    std::string FileName;
    bool Default = true; // the "Default" box: the whole 64 KB for a load
};

struct TObjectCommandHooks {
    std::function<void()> ResetTarget;
    std::function<void(uint16_t start, uint32_t length)> DownloadProgram; // sends nothing in simulator mode
    std::function<void(bool Show)> CloseMessageGroup;
    std::function<void()> RefreshMessageTree;
};

// Load object as: loads the file the dialog named, then resets the CPU and
// downloads the range (also after a failed load or an unreadable address).
// Returns whether ObjectImageLoaded is to be set (any answer but Cancel).
bool LoadObjectCommand(TObjectFiles &files, const TProjectSettings &settings, const TObjectDialogAnswer &answer,
                       const TObjectCommandHooks &hooks);
// Save object as: saves the object range in the chosen format, asking before
// an existing file is overwritten.
void SaveObjectCommand(TObjectFiles &files, const TProjectSettings &settings, const TObjectDialogAnswer &answer,
                       const TObjectCommandHooks &hooks);

// After a build that loaded its debug information: the disassembly range
// (and with DefaultAddress the object range) becomes the code range; the
// project's HEX and binary files are written when the options ask for them
// (<main source name> when one was built alone, else <project name>).
// One that is the same file as one of inputs (the files the build read,
// whatever links join the names) is not written. False when one of them
// was not written (reported in the messages).
bool WriteBuildOutput(TProject &project, TObjectFiles &files, uint16_t CodeLow, uint16_t CodeHigh,
                      const std::vector<std::string> &inputs = {});

// " (Pyxis not support)" when Supported is false, else empty.
std::string NotSupportedSuffix(bool Supported, bool Chinese);

} // namespace orlo
