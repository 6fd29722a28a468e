/*
 * Carries out the object-file load and save commands once the dialog has answered, writes the HEX
 * and binary outputs after a build, and builds a caption suffix for unsupported features. Load and
 * save both end through Finish, which closes the message group and refreshes the message tree.
 * Load also resets the target and downloads the code range. WriteBuildOutput stores the code and
 * disassembly ranges on the object files before it writes any file, so the saves use the new
 * range.
 */
#include "builder/BuildOutputs.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"

namespace orlo {

namespace {
constexpr const char *EmulatorModelName = "Pyxis";

// Each hook is optional and an unset one is skipped, so a caller may pass an empty hook set.
void Finish(const TObjectCommandHooks &hooks)
{
    if (hooks.CloseMessageGroup)
        hooks.CloseMessageGroup(true);
    if (hooks.RefreshMessageTree)
        hooks.RefreshMessageTree();
}
} // namespace

bool LoadObjectCommand(TObjectFiles &files, const TProjectSettings &settings, const TObjectDialogAnswer &answer,
                       const TObjectCommandHooks &hooks)
{
    if (answer.Result == 0)
        return false;
    // Result 1 skips the file step but still resets the target and downloads, the same as a
    // successful load.
    if (answer.Result == 2) {
        if (answer.Format == 1) {
            // The flag is raised only around LoadHex and cleared right after, so later loads are
            // unaffected.
            files.RefuseBeyond64K = true;
            files.LoadHex(answer.FileName);
            files.RefuseBeyond64K = false;
        } else if (answer.Default)
            files.LoadBin(answer.FileName, 0, 0xFFFF);
        else
            files.LoadBin(answer.FileName, settings.StartAddress, settings.EndAddress);
    }
    if (hooks.ResetTarget)
        hooks.ResetTarget();
    // The length counts both ends: CodeLow 0x0100 and CodeHigh 0x01FF give 256 bytes. A high end
    // below the low end sends nothing.
    if (hooks.DownloadProgram && files.CodeHigh >= files.CodeLow)
        hooks.DownloadProgram(files.CodeLow, uint32_t(files.CodeHigh - files.CodeLow + 1));
    Finish(hooks);
    return true;
}

void SaveObjectCommand(TObjectFiles &files, const TProjectSettings &settings, const TObjectDialogAnswer &answer,
                       const TObjectCommandHooks &hooks)
{
    if (answer.Result == 0)
        return;
    if (answer.Result == 2) {
        if (answer.Format == 1)
            files.SaveHex(answer.FileName, settings.StartAddress, settings.EndAddress, true);
        else
            files.SaveBin(answer.FileName, settings.StartAddress, settings.EndAddress, true);
    }
    Finish(hooks);
}

bool WriteBuildOutput(TProject &project, TObjectFiles &files, uint16_t CodeLow, uint16_t CodeHigh,
                      const std::vector<std::string> &inputs)
{
    const std::string &base = project.MainSourceName.empty() ? project.ProjectFileName : project.MainSourceName;
    std::string name = UpperCaseAscii(SplitPath(base).Name);
    TProjectSettings &s = project.ProjectSettings;
    files.CodeLow = CodeLow;
    files.CodeHigh = CodeHigh;
    files.DisasmStart = CodeLow;
    files.DisasmEnd = CodeHigh;
    // With DefaultAddress the saved range follows the code just built, and the saves below use it.
    if (s.DefaultAddress) {
        s.StartAddress = CodeLow;
        s.EndAddress = CodeHigh;
    }
    bool written = true;
    if (s.AutoHex) {
        const std::string hex = project.ProjectDir + name + ".HEX";
        // RefuseOutput is checked first, and && stops there, so a file the build read is never
        // saved over.
        written = !files.RefuseOutput(hex, inputs) && files.SaveHex(hex, s.StartAddress, s.EndAddress, false);
    }
    if (s.AutoBin) {
        const std::string bin = project.ProjectDir + name + ".BIN";
        // Putting written last means the BIN save still runs after a failed HEX save. The result
        // is false if either one failed.
        written = !files.RefuseOutput(bin, inputs) && files.SaveBin(bin, s.StartAddress, s.EndAddress, false) &&
                  written;
    }
    return written;
}

std::string NotSupportedSuffix(bool Supported, bool Chinese)
{
    if (Supported)
        return {};
    return std::string(" (") + EmulatorModelName + " " + GetMessageText(MsgNotSupport, Chinese) + ")";
}

} // namespace orlo
