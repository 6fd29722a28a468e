#include "common/LeftBackups.h"

#include "common/AtomicFile.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"

#include <set>
#include <vector>

namespace orlo {

namespace {

// The left backups the user has been told of in this run: each is asked
// about once (the question at open or before a save), not at every save.
std::set<std::string> &ToldBackups()
{
    static std::set<std::string> told;
    return told;
}

void TellKept(const std::filesystem::path &kept, bool chinese, uint16_t message = MsgNewTextKept)
{
    if (!kept.empty())
        Prompt().Message(PromptKind::Information, "", FillMessageText(GetMessageText(message, chinese), kept.string()),
                         BtnOk);
}

// Tells, once in a run each, of the files beside file named as its
// backups that are larger than any text of it: none of them is read.
void TellTooLarge(const std::string &file, const std::vector<std::filesystem::path> &tooLarge, bool chinese)
{
    for (const std::filesystem::path &name : tooLarge)
        if (ToldBackups().insert(name.string()).second)
            Prompt().Message(PromptKind::Warning, "",
                             FillMessageText(GetMessageText(MsgNoBackupTooLarge, chinese), file) + name.string(), BtnOk);
}

} // namespace

void OfferLeftBackups(const std::string &file, bool chinese, size_t maxSize)
{
    auto text = [chinese](uint16_t n) { return GetMessageText(n, chinese); };
    std::vector<std::filesystem::path> tooLarge;
    const std::vector<std::filesystem::path> found = FindLeftBackups(file, maxSize, &tooLarge);
    TellTooLarge(file, tooLarge, chinese);
    for (const std::filesystem::path &backup : found) {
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
        std::filesystem::path present;
        if (!RestoreFromBackup(file, backup, &error, &kept, maxSize, &present))
            Prompt().Message(PromptKind::Error, "", FillMessageText(text(MsgNotRestored), file) + error, BtnOk);
        TellKept(present, chinese, MsgReplacedTextKept);
        TellKept(kept, chinese);
    }
}

bool SaveOverLeftBackups(const std::string &file, bool chinese, size_t maxSize)
{
    std::vector<std::filesystem::path> tooLarge;
    const std::vector<std::filesystem::path> found = FindLeftBackups(file, maxSize, &tooLarge);
    TellTooLarge(file, tooLarge, chinese);
    for (const std::filesystem::path &backup : found) {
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
