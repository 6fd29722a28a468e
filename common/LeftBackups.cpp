#include "common/LeftBackups.h"

#include "common/AtomicFile.h"
#include "common/InPlaceWrites.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Prompt.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace orlo {

using namespace inplace;

namespace {

// Whether a and b are regular files of the same bytes, compared a piece at
// a time: neither is held whole, whatever its size.
bool SameBytes(const fs::path &a, const fs::path &b)
{
    const int x = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const int y = x < 0 ? -1 : ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat sx, sy;
    bool same = x >= 0 && y >= 0 && ::fstat(x, &sx) == 0 && ::fstat(y, &sy) == 0 && S_ISREG(sx.st_mode) &&
                S_ISREG(sy.st_mode) && sx.st_size == sy.st_size;
    std::vector<char> bx(size_t(64) << 10), by(bx.size());
    // Reads up to size bytes of fd (fewer only at its end).
    auto fill = [](int fd, char *into, size_t size) -> ssize_t {
        size_t have = 0;
        while (have < size) {
            const ssize_t n = ::read(fd, into + have, size - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            have += size_t(n);
        }
        return ssize_t(have);
    };
    while (same) {
        const ssize_t nx = fill(x, bx.data(), bx.size()), ny = fill(y, by.data(), by.size());
        same = nx >= 0 && nx == ny && std::memcmp(bx.data(), by.data(), size_t(nx)) == 0;
        if (nx <= 0)
            break;
    }
    if (x >= 0)
        ::close(x);
    if (y >= 0)
        ::close(y);
    return same;
}

// Whether path is larger than maxSize bytes (a sparse file included,
// which takes no room on the disk).
bool LargerThan(const fs::path &path, size_t maxSize)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && uint64_t(st.st_size) > maxSize;
}

// The device and inode (as NotePrefix gives them) of the file that the
// in-place write which left backup was writing, from its note; empty when
// no note of it is there.
std::string NotedFor(const fs::path &notes, const fs::path &backup)
{
    const std::string tag = WriterTag(backup.filename().string());
    if (notes.empty() || tag.empty())
        return {};
    const fs::path whole = fs::absolute(backup);
    std::error_code ec;
    for (auto it = fs::directory_iterator(notes, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= tag.size() || name.compare(name.size() - tag.size(), tag.size(), tag) != 0)
            continue;
        std::error_code linkEc;
        if (fs::read_symlink(it->path(), linkEc) == whole && !linkEc)
            return name.substr(0, name.size() - tag.size());
    }
    return {};
}

// Whether a file beside backup of the name it was made for (a name cut to
// the limit: one that begins so) is the file st describes.
bool BackupBelongsTo(const fs::path &backup, const struct stat &st)
{
    const std::string name = backup.filename().string();
    const size_t mark = name.rfind(BackupMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark < 1)
        return false;
    const std::string named = name.substr(1, mark - 1);
    auto same = [&](const fs::path &p) {
        struct stat other;
        return ::stat(p.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
    };
    if (same(backup.parent_path() / named))
        return true;
    if (name.size() < NameLimit - 4)
        return false;
    std::error_code ec;
    for (auto it = fs::directory_iterator(backup.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind(named, 0) == 0 && same(it->path()))
            return true;
    return false;
}

} // namespace

std::vector<fs::path> FindLeftBackups(const fs::path &path, size_t maxSize, std::vector<fs::path> *tooLarge)
{
    std::vector<fs::path> found;
    const fs::path file = ResolveLinks(path);
    const std::string fileName = file.filename().string();
    auto take = [&](const fs::path &backup) {
        if (std::find(found.begin(), found.end(), backup) != found.end())
            return;
        if (LargerThan(backup, maxSize)) {
            // No text the file can hold: no backup of it.
            if (tooLarge && std::find(tooLarge->begin(), tooLarge->end(), backup) == tooLarge->end())
                tooLarge->push_back(backup);
            return;
        }
        if (SameBytes(backup, file)) {
            // Nothing to restore: the file holds the old text. A new text
            // beside it that is not the file's is kept.
            const fs::path newText = NewTextOf(backup);
            std::error_code rmEc;
            if (fs::is_regular_file(fs::symlink_status(newText, rmEc)))
                KeepNewText(file, newText);
            fs::remove(backup, rmEc);
            return;
        }
        found.push_back(backup);
    };
    struct stat st;
    const bool isFile = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const fs::path notes = InPlaceNotes();
    std::error_code ec;
    for (auto it = fs::directory_iterator(FolderOf(file), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        long long pid = 0;
        std::error_code typeEc;
        if (!IsBackupOf(it->path().filename().string(), fileName, pid) || pid == ::getpid() || !ProcessEnded(pid) ||
            !fs::is_regular_file(fs::symlink_status(it->path(), typeEc)))
            continue;
        // A backup belongs to the file it was made from, not to the name: a
        // file made under that name since then is another one. The writer's
        // note gives the file's device and inode (a writer that could not
        // note it leaves the name alone to go by).
        if (const std::string noted = NotedFor(notes, it->path());
            !noted.empty() && (!isFile || noted != NotePrefix(st)))
            continue;
        take(it->path());
    }
    // Under another name (a hard link): found by the file's device and inode.
    if (!notes.empty() && isFile) {
        const std::string prefix = NotePrefix(st);
        ec.clear();
        for (auto it = fs::directory_iterator(notes, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const long long pid = PidAndSixCharacters(name, prefix.size());
            if (pid == 0 || pid == ::getpid() || !ProcessEnded(pid))
                continue;
            std::error_code linkEc;
            const fs::path backup = fs::read_symlink(it->path(), linkEc);
            // The note counts only while its backup still belongs to this
            // file: a file of the backup's name beside it is this one. The
            // file written and all its names deleted, another file may get
            // its inode number.
            if (!linkEc && fs::is_regular_file(fs::symlink_status(backup, linkEc)) &&
                WriterTag(backup.filename().string()) == name.substr(prefix.size()) && BackupBelongsTo(backup, st))
                take(backup);
            if (!fs::exists(fs::symlink_status(backup, linkEc)))
                fs::remove(it->path(), linkEc);
        }
    }
    std::sort(found.begin(), found.end());
    if (tooLarge)
        std::sort(tooLarge->begin(), tooLarge->end());
    return found;
}

TLeftWrite LeftWriteOf(const fs::path &path, const fs::path &backup)
{
    TLeftWrite left;
    const fs::path newText = NewTextOf(backup);
    std::error_code ec;
    if (newText.empty() || !fs::is_regular_file(fs::symlink_status(newText, ec)))
        return left;
    left.NewText = newText;
    left.Finished = SameBytes(ResolveLinks(path), newText);
    return left;
}

bool RestoreFromBackup(const fs::path &path, const fs::path &backup, std::string *error, fs::path *keptNewText,
                       size_t maxSize, fs::path *keptPresentText)
{
    std::vector<uint8_t> kept;
    const fs::path file = ResolveLinks(path);
    const fs::path newText = LeftWriteOf(path, backup).NewText;
    if (!ReadFileBytes(backup, kept, error, maxSize))
        return false;
    // The text the file holds now is kept first, unless the write's new
    // text (kept below) is that text: whatever the file is, nothing of it
    // is lost.
    fs::path present;
    if ((newText.empty() || !SameBytes(file, newText)) && !KeepPresentTextBeside(file, present, error))
        return false;
    if (!WriteFileAtomic(file, kept, error)) {
        if (!present.empty())
            ::unlink(present.c_str());
        return false;
    }
    if (keptPresentText)
        *keptPresentText = present;
    std::error_code ec;
    if (!newText.empty() && SameBytes(file, newText)) {
        fs::remove(newText, ec);
    } else if (!newText.empty()) {
        const fs::path to = KeepNewText(file, newText);
        if (keptNewText)
            *keptNewText = to;
    }
    fs::remove(backup, ec);
    return true;
}

void DropLeftBackup(const fs::path &path, const fs::path &backup, fs::path *keptNewText)
{
    const fs::path file = ResolveLinks(path);
    const TLeftWrite left = LeftWriteOf(path, backup);
    std::error_code ec;
    if (!left.NewText.empty()) {
        if (left.Finished)
            fs::remove(left.NewText, ec);
        else if (const fs::path to = KeepNewText(file, left.NewText); keptNewText)
            *keptNewText = to;
    }
    fs::remove(backup, ec);
}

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
