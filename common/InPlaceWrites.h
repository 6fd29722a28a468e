#pragma once
// What an in-place write leaves on disk, by name: the atomic writer's
// temporary files, the backup of a file written in place, the notes of the
// in-place writes that run, and the names under which a left write's texts
// are kept beside the file. The writer (AtomicFile) makes them and clears
// what it left; the recovery of a write cut short (LeftBackups) finds them
// after a crash. Used by those two only.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace orlo::inplace {

// Temporary files of the atomic writer: ".orlo-" + the writer's process id +
// "-" + six random characters. Short whatever the target's name, so that a
// name near the file system's limit can still be saved.
inline constexpr std::string_view TempPrefix = ".orlo-";
// The backup of a file written in place: "." + the file's name +
// BackupMark + the writer's process id + "-" + six random characters (the
// file's name cut where the whole would pass the system's limit). Never
// removed as a stale temporary file: after a crash it holds the only whole
// text. It gets its name only once it holds the whole text.
inline constexpr std::string_view BackupMark = ".orlo-backup-";
inline constexpr size_t NameLimit = 255;

// Whether the process pid has ended (a process that runs, or that this
// one may not signal, is taken for running).
bool ProcessEnded(long long pid);
// The process id at name[at..] followed by "-" and exactly six characters
// to the end; 0 when name is not so.
long long PidAndSixCharacters(const std::string &name, size_t at);
// The name of the backup of the file named fileName made by this process,
// with the random characters of its temporary file.
std::string BackupNameOf(const std::string &fileName, std::string_view random6);
// Whether name is a backup (BackupNameOf) of the file named fileName, and
// the process that made it.
bool IsBackupOf(const std::string &name, const std::string &fileName, long long &pid);
// The process id and random characters that end a backup's name
// (BackupNameOf) or a temporary file's; empty when name has none.
std::string WriterTag(const std::string &name);
// The name of the dead writer's temporary file beside backup.
std::filesystem::path NewTextOf(const std::filesystem::path &backup);
// The folder of file, where its temporary files and backups go.
std::filesystem::path FolderOf(const std::filesystem::path &file);

// In-place writes that run are noted in the user's state folder, one
// symbolic link each named by the device and inode of the file written and
// the writer's tag, leading to the backup: a file with several hard links
// finds its backup under any of its names, in any folder.
std::filesystem::path InPlaceNotes();
std::string NotePrefix(const struct stat &st);

// Puts the new text of a left write out of the way of the stale temporary
// files' removal, under a name the user sees beside the file (file +
// suffix, a number added when that is taken).
std::filesystem::path KeptNewTextName(const std::filesystem::path &file, int i,
                                      std::string_view suffix = ".orlo-new");
inline constexpr int KeptNewTextNames = 100;
// Gives newText the first free of those names (never over a file there)
// and removes its own name; newText itself, left as it is, when none is
// free.
std::filesystem::path KeepNewText(const std::filesystem::path &file, const std::filesystem::path &newText,
                                  std::string_view suffix = ".orlo-new");

} // namespace orlo::inplace
