#pragma once
// A file written whole or not at all, in pieces: the text goes to a
// temporary file beside the target, which replaces the target by rename only
// when Commit succeeds. A symbolic link is written through: its target is
// replaced and the link stays (a generated file, TFileLinks::ReplaceName,
// replaces the link instead). The new file keeps the owner and group of the
// one it replaces where the process may give them, its permissions, and its
// extended attributes and ACL (a file whose attributes cannot all be given
// to a new one is written in place). A
// file with several hard links is not replaced but written in place, after a
// backup of its text that puts it back when the write fails (the old text
// stays whole: space for the new one is reserved before the first byte is
// overwritten). A read-only target is refused, and a folder where no file
// can be created is named as such in the error. A writer destroyed without Commit (an error, an
// exception) removes its temporary file and leaves the target as it was.
//
//   TAtomicFile out(path);
//   if (!out.Open(&error)) ...
//   out.Write(piece); ...          // buffered; the first failure is kept
//   if (!out.Commit(&error)) ...   // flush, close, rename
#include "common/Platform.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// The file a path finally names: symbolic links followed (also one whose
// target does not exist yet), the path itself when it is no link.
std::filesystem::path ResolveLinks(const std::filesystem::path &path);
// Whether path is an existing regular file that this process may not
// write, or that has no write permission for anyone (refused for root too).
bool IsReadOnlyFile(const std::filesystem::path &path);
// Whether the folder of the file path finally names (links followed)
// exists and no file can be created in it (or it has no write permission
// for anyone): the writers cannot save there even when the file itself may
// be written.
bool IsInReadOnlyFolder(const std::filesystem::path &path);

// The first of files that is the same file as path (the same device and
// inode, links followed); empty when none is. A writer checks its output
// against every file it was made from.
std::string SameFileAmong(const std::filesystem::path &path, const std::vector<std::string> &files);
// A failure's text that names path once: why alone when it names path
// already (the writers' and readers' errors do), else path + ": " + why;
// path alone when why is empty.
std::string WithFileName(const std::string &path, const std::string &why);

// Whether the text reaches the disk before the rename.
enum class TFileFlush {
    // fsync before the rename: after a crash the target is the old file or
    // the new one. For what the user edited and saved.
    Durable,
    // No fsync (the rename still replaces the target whole): after a crash
    // the target may be empty. For outputs that a build writes again (a
    // listing, a HEX file), where the flush would cost more than the build.
    Regenerable,
};

// What a writer does with a link at its target's name.
enum class TFileLinks {
    // A file the user edits: a symbolic link is written through, a file
    // with several hard links is written in place; every name keeps
    // showing the new text.
    Follow,
    // A file the program generates (a build's outputs): the new file takes
    // the name itself, by rename. A symbolic link that stood there is
    // replaced and a hard link is broken: the file they led to stays as it
    // was.
    ReplaceName,
};

// WriteFileAtomic for a generated file (TFileLinks::ReplaceName): a build's
// outputs are not flushed (TFileFlush::Regenerable); what a build cannot
// make again (the desktop and layout files, backups, recovery copies) is
// written TFileFlush::Durable.
bool WriteGeneratedFile(const std::filesystem::path &path, std::string_view data, std::string *error = nullptr,
                        TFileFlush flush = TFileFlush::Regenerable);
bool WriteGeneratedFile(const std::filesystem::path &path, const std::vector<uint8_t> &data,
                        std::string *error = nullptr, TFileFlush flush = TFileFlush::Regenerable);

// WriteGeneratedFile for a file of this user's alone (recovery copies):
// made 0600 whatever the umask and whatever the file it replaces allowed,
// with none of that file's owner, attributes or ACL; flushed (Durable).
bool WritePrivateFile(const std::filesystem::path &path, std::string_view data, std::string *error = nullptr);

// Writes a new file whole under a name where nothing is: false, with
// error, when something is there already (nothing is written over it, a
// link included) or the write fails (nothing is left behind). mode: the
// new file's permissions as given; -1: 0666 less the umask.
bool WriteNewFile(const std::filesystem::path &path, std::string_view data, std::string *error = nullptr,
                  int mode = -1);

// Keeps text beside file under the name the in-place writer gives a left
// write's new text: file + ".orlo-new" (a number added when that is
// taken), never over anything there, with the mode of file (0666 less
// the umask when there is none). The name, or empty with error.
std::filesystem::path KeepTextBeside(const std::filesystem::path &file, std::string_view data,
                                     std::string *error = nullptr);

// Copies the text file holds now beside it, in pieces, as file +
// ".orlo-replaced" (a number added when that is taken), never over
// anything there, with the file's permissions, flushed: in kept, empty when
// there is no file. False, with error, when it cannot (nothing is left).
bool KeepPresentTextBeside(const std::filesystem::path &file, std::filesystem::path &kept,
                           std::string *error = nullptr);

// A new empty file that takes the name path at once, open for writing, for
// a generated file written as it goes (a log): made beside it under a
// temporary name and renamed over it, so that a symbolic link or a file
// with other hard links found there is replaced, never written into. Its
// descriptor (the caller closes it), or -1 with error.
int CreateFileAtName(const std::filesystem::path &path, mode_t mode, std::string *error = nullptr);

// The calls of the writers that a test can make fail.
enum class TFileOp { Write, Sync, Rename, Truncate, Unlink };
// A test's hook into the writers of this file: called before every write,
// fsync, rename and truncate (of the temporary file, the backup or the
// target) and before an in-place write removes its backup, with the
// target's path; a result other than 0 is the errno with
// which that call fails (the call is not made). Null (the
// default) costs one load per call. Not for use outside tests.
using TFileFaultHook = int (*)(TFileOp op, const char *path);
void SetFileFaultHook(TFileFaultHook hook);

// The backup of a file that a save is about to replace: Take copies the
// file as it is now (links at its name followed) in pieces, never holding
// it whole, to a temporary file beside backup; the holes of a sparse file
// stay holes. A FIFO or a device at the file's name is refused at once,
// never waited on. Commit then gives the copy the file's permissions, flushes
// it to the disk and renames it to backup's name (a link there is replaced,
// never written through). Destroyed without Commit, the copy goes and
// nothing is changed. Every backup a program makes is made here.
class TFileBackup {
public:
    TFileBackup() = default;
    ~TFileBackup();
    TFileBackup(const TFileBackup &) = delete;
    TFileBackup &operator=(const TFileBackup &) = delete;

    // False, with error, when the file cannot be read (FileUnreadable then
    // tells) or the copy cannot be written.
    bool Take(const std::filesystem::path &file, const std::filesystem::path &backup, std::string *error = nullptr);
    bool FileUnreadable() const { return fileUnreadable_; }
    // False, with error, when the copy cannot be put in place.
    bool Commit(std::string *error = nullptr);

private:
    void Discard();

    std::filesystem::path backup_;
    std::string tempName_;
    int fd_ = -1;
    mode_t mode_ = 0600;
    bool fileUnreadable_ = false;
};

class TAtomicFile {
public:
    explicit TAtomicFile(std::filesystem::path target, TFileFlush flush = TFileFlush::Durable,
                         TFileLinks links = TFileLinks::Follow);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Creates the temporary file (and removes those that interrupted writers
    // left in the folder). False, with error when given, when it cannot.
    bool Open(std::string *error = nullptr);
    // Appends data. A failure is kept and reported by Commit; later writes
    // are dropped.
    void Write(std::string_view data);
    // Writes what is buffered, closes, and replaces the target. False, with
    // error, on any failure (of this call or of an earlier Write); the target
    // is then unchanged and the temporary file gone.
    bool Commit(std::string *error = nullptr);

    const std::filesystem::path &Target() const { return target_; }
    // The file is this user's alone: 0600, no owner, attributes or ACL of
    // the file it replaces (WritePrivateFile).
    void MakePrivate() { private_ = true; }

private:
    bool Drain();
    bool CommitInPlace(std::string *error);
    // what + ": " + where (the target when empty) + ": " + errno's text + note.
    bool Fail(const char *what, std::string *error, const std::string &where = {}, const std::string &note = {});
    void Discard();

    std::filesystem::path target_;
    TFileFlush flush_;
    TFileLinks links_;
    std::string tempName_;
    int fd_ = -1;
    int failedErrno_ = 0;
    const char *failedWhat_ = nullptr;
    std::string buffer_;
    bool private_ = false;
};

} // namespace orlo
