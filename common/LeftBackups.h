#pragma once
// What an in-place write cut short (a crash, a kill) left beside a file:
// the backups found, the old text put back or the file kept as it is; and
// the questions about them, asked when a source, a project or its desktop
// file is read (put the old text back, or keep the file as it is) and
// before a save goes over the file. Each backup is asked about once in a
// run.
#include "common/Platform.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace orlo {

// The backups beside the file path finally names that writers which no
// longer run left when an in-place write of it was cut short (a crash, a
// kill): each holds, whole, the text the file had before that write, which
// may have left the file part new and part old. A backup whose text equals
// the file's has nothing to restore and is removed instead of returned.
// A file there that is named as a backup but is larger than maxSize (the
// largest text the file's reader takes) is no backup of it: it is never
// read, and is listed in tooLarge, when given, for the user to be told.
std::vector<std::filesystem::path> FindLeftBackups(const std::filesystem::path &path,
                                                   size_t maxSize = DefaultMaxFileSize,
                                                   std::vector<std::filesystem::path> *tooLarge = nullptr);
// The backups are found beside the name path gives and beside the name
// the write used: a file with several hard links is found under any of
// them (in-place writes are noted by device and inode in the user's state
// folder while they run). A backup whose note names another file (one
// made under the name since the write) is not this file's.

// What else a writer that died during an in-place write left beside the
// backup: NewText is its temporary file, which holds the whole text that
// write was putting in (empty when it is gone); Finished tells that the
// file holds that text whole (the writer died at its very end, when it
// removed the backup), so that the file as it is is the finished save.
struct TLeftWrite {
    std::filesystem::path NewText;
    bool Finished = false;
};
TLeftWrite LeftWriteOf(const std::filesystem::path &path, const std::filesystem::path &backup);

// Puts the text of backup (one of FindLeftBackups) back into the file path
// finally names, written as every file is (whole or not at all; in place
// for a hard-linked file), then removes the backup. False, with error,
// when it could not; the backup then stays. The new text of that write
// (LeftWriteOf), when it is there and is not what the file now holds, is
// never thrown away: it is kept beside the file as path + ".orlo-new" (a
// number added when that is taken), named in keptNewText. Nor is the text
// the file holds before the restore, when that is not the write's new
// text: it is kept, with the file's permissions, as path +
// ".orlo-replaced" before anything is written, named in keptPresentText
// (nothing is restored when it cannot be kept). A backup larger than
// maxSize is refused (the error says so).
bool RestoreFromBackup(const std::filesystem::path &path, const std::filesystem::path &backup,
                       std::string *error = nullptr, std::filesystem::path *keptNewText = nullptr,
                       size_t maxSize = DefaultMaxFileSize, std::filesystem::path *keptPresentText = nullptr);
// Keeps the file as it is: removes backup, and the write's new text when
// it equals the file's (else that is kept as RestoreFromBackup keeps it).
void DropLeftBackup(const std::filesystem::path &path, const std::filesystem::path &backup,
                    std::filesystem::path *keptNewText = nullptr);

// Asks about each backup that FindLeftBackups finds for file: a write cut
// in its middle offers the old text back; one cut at its very end, when
// the file holds the new text whole, offers to keep the file as it is or
// to put the old text back. A text of the cut write that the answer does
// not keep in the file is kept beside it, and the user is told where.
// maxSize is the largest text the file's reader takes: a file named as
// its backup that is larger is no backup; it is named to the user (once)
// and never read.
void OfferLeftBackups(const std::string &file, bool chinese, size_t maxSize = DefaultMaxFileSize);
// Before a save over file: true when the save may go on (no backup the
// user was not told of, or the user agrees to save over it).
bool SaveOverLeftBackups(const std::string &file, bool chinese, size_t maxSize = DefaultMaxFileSize);

} // namespace orlo
