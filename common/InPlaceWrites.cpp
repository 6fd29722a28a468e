/*
 * Names and recognises the side files of an in-place write. A backup name is "." + file name +
 * BackupMark + pid + "-" + six characters; a new text is TempPrefix + the same tag. IsBackupOf and
 * WriterTag read the writer's pid and tag back from a name, and ProcessEnded tells whether that
 * writer is gone. KeepNewText moves a new text aside under numbered names, and InPlaceNotes and
 * NotePrefix place notes keyed by device and inode.
 */
#include "common/InPlaceWrites.h"

#include "common/Platform.h"
#include "common/TextCodec.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo::inplace {

// Signal 0 only checks the process; ESRCH means none exists. Any other failure, such as no
// permission, counts as still running. The range check keeps the pid positive and within pid_t,
// since kill treats 0 and negative values as groups.
bool ProcessEnded(long long pid) { return pid > 0 && pid <= INT32_MAX && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

long long PidAndSixCharacters(const std::string &name, size_t at)
{
    size_t digits = 0;
    long long pid = 0;
    // At most ten digits, followed by "-" and exactly six characters ending the name.
    // "1234-abcdef" gives 1234; "1234-abc" and "-abcdef" give 0.
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10) {
        pid = pid * 10 + (name[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || at >= name.size() || name[at] != '-' || name.size() - at - 1 != 6)
        return 0;
    return pid;
}

std::string BackupNameOf(const std::string &fileName, std::string_view random6)
{
    const std::string tail = std::string(BackupMark) + std::to_string(::getpid()) + "-" + std::string(random6);
    std::string name = fileName;
    // Cut to the limit, not inside a UTF-8 character.
    if (1 + name.size() + tail.size() > NameLimit)
        name = CutUtf8(name, NameLimit - 1 - tail.size());
    // The leading dot hides the backup in directory listings.
    return "." + name + tail;
}

bool IsBackupOf(const std::string &name, const std::string &fileName, long long &pid)
{
    const size_t mark = name.rfind(BackupMark);
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark < 1)
        return false;
    // A pid of 0 means the name is not of the expected form.
    pid = PidAndSixCharacters(name, mark + BackupMark.size());
    if (pid == 0)
        return false;
    const std::string named = name.substr(1, mark - 1);
    // A name cut to the limit names every file it begins.
    return named == fileName || (name.size() >= NameLimit - 4 && !named.empty() && fileName.rfind(named, 0) == 0);
}

std::string WriterTag(const std::string &name)
{
    const size_t mark = name.rfind(BackupMark);
    // A backup's tag follows its mark; a new text's tag follows TempPrefix at the start of the
    // name; any other name has no tag.
    size_t at = mark != std::string::npos ? mark + BackupMark.size()
                : name.rfind(TempPrefix, 0) == 0 ? TempPrefix.size()
                                                  : std::string::npos;
    if (at == std::string::npos || PidAndSixCharacters(name, at) == 0)
        return {};
    return name.substr(at);
}

fs::path NewTextOf(const fs::path &backup)
{
    const std::string tag = WriterTag(backup.filename().string());
    // A name without a tag gives an empty path.
    return tag.empty() ? fs::path() : backup.parent_path() / (std::string(TempPrefix) + tag);
}

// A bare file name lies in the current folder, ".".
fs::path FolderOf(const fs::path &file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

fs::path InPlaceNotes()
{
    const fs::path state = UserStateDir();
    if (state.empty())
        return {};
    // Private whatever the umask, as the state folder it lies in.
    fs::path dir = state / "in-place";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

std::string NotePrefix(const struct stat &st)
{
    // Device and inode name the file whatever its path: something like "2049-131-".
    return std::to_string(uint64_t(st.st_dev)) + "-" + std::to_string(uint64_t(st.st_ino)) + "-";
}

fs::path KeptNewTextName(const fs::path &file, int i, std::string_view suffix)
{
    // i 0 gives file + suffix; i 1 gives file + suffix + "-2".
    return file.string() + std::string(suffix) + (i == 0 ? std::string() : "-" + std::to_string(i + 1));
}

fs::path KeepNewText(const fs::path &file, const fs::path &newText, std::string_view suffix)
{
    for (int i = 0; i < KeptNewTextNames; ++i) {
        const fs::path kept = KeptNewTextName(file, i, suffix);
        // link: never over a file of that name.
        if (::link(newText.c_str(), kept.c_str()) == 0) {
            ::unlink(newText.c_str());
            return kept;
        }
        if (errno != EEXIST)
            break;
    }
    return newText; // stays as it is, and is not removed as stale
}

} // namespace orlo::inplace
