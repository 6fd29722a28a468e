#include "common/LeftBackups.h"

#include "common/AtomicFile.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"

#include <set>

namespace orlo {

namespace {

// The left backups the user has been told of in this run: each is asked
// about once (the question at open or before a save), not at every save.
std::set<std::string> &ToldBackups()
{
    static std::set<std::string> told;
    return told;
}

void TellKept(const std::filesystem::path &kept, bool chinese)
{
    if (!kept.empty())
        Prompt().Message(PromptKind::Information, "", FillMessageText(GetMessageText(MsgNewTextKept, chinese), kept.string()),
                         BtnOk);
}

} // namespace

void OfferLeftBackups(const std::string &file, bool chinese)
{
    auto text = [chinese](uint16_t n) { return GetMessageText(n, chinese); };
    for (const std::filesystem::path &backup : FindLeftBackups(file)) {
        if (!ToldBackups().insert(backup.string()).second)
            continue;
        std::string error;
        std::filesystem::path kept;
        if (LeftWriteOf(file, backup).Finished) {
            // The save had written the file whole: the file as it is, or the
            // old text.
            const PromptButton answer =
                Prompt().Message(PromptKind::Warning, "",
                                 FillMessageText(text(MsgFinishedSave), file) + backup.string() + text(MsgKeepItAsItIs),
                                 BtnYes | BtnNo | BtnCancel);
            if (answer == BtnYes) {
                DropLeftBackup(file, backup, &kept);
                TellKept(kept, chinese);
                continue;
            }
            if (answer != BtnNo)
                continue;
        } else if (Prompt().Message(PromptKind::Warning, "",
                                    FillMessageText(text(MsgLeftBackup), file) + backup.string() + text(MsgRestoreIt),
                                    BtnYes | BtnNo) != BtnYes) {
            continue;
        }
        if (!RestoreFromBackup(file, backup, &error, &kept))
            Prompt().Message(PromptKind::Error, "", FillMessageText(text(MsgNotRestored), file) + error, BtnOk);
        TellKept(kept, chinese);
    }
}

bool SaveOverLeftBackups(const std::string &file, bool chinese)
{
    for (const std::filesystem::path &backup : FindLeftBackups(file)) {
        if (ToldBackups().count(backup.string()))
            continue;
        const std::string text = FillMessageText(GetMessageText(MsgLeftBackup, chinese), file) + backup.string() +
                                 GetMessageText(MsgSaveAnyway, chinese);
        if (Prompt().Message(PromptKind::Warning, "", text, BtnYes | BtnNo) != BtnYes)
            return false;
        ToldBackups().insert(backup.string());
    }
    return true;
}

} // namespace orlo
