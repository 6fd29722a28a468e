#pragma once
// Per-user locations, whole-or-nothing file writes and the system language.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// Per-user folders (XDG), each with an "orlo" subfolder, created on demand.
// Files that the original system kept beside the program live here. Each is
// a full path of a folder of the user's own that no other user can change;
// empty when there is none (the program then says so once, on stderr, and
// every feature that needs the folder is off: nothing goes to the working
// folder).
std::filesystem::path UserConfigDir();  // layout file, edited chip definitions
std::filesystem::path UserStateDir();   // link log
std::filesystem::path UserDataDir();    // HDMON.BIN and other generated pictures
std::filesystem::path UserCacheDir();   // update downloads, work files
std::filesystem::path UserRuntimeDir(); // sockets and announced virtual ports
// Why a per-user folder could not be used (the first folder that failed and
// its reason, as the stderr line names it); empty when none failed.
std::string NoPrivateFolderProblem();

// Writes a file whole or not at all: a temporary file beside it, flushed to
// the disk, then rename (TAtomicFile of common/AtomicFile.h writes in pieces).
// Returns false and sets error (when given) on any failure. Temporary files
// that an interrupted save left in the folder are removed.
bool WriteFileAtomic(const std::filesystem::path &path, std::string_view data, std::string *error = nullptr);
bool WriteFileAtomic(const std::filesystem::path &path, const std::vector<uint8_t> &data,
                     std::string *error = nullptr);
// Reads a whole regular file of at most maxSize bytes; false (with error)
// when it cannot be read, is no regular file (a folder, a device, a pipe)
// or is larger. Every reader passes the largest size its format can hold.
constexpr size_t DefaultMaxFileSize = size_t(64) << 20;
bool ReadFileBytes(const std::filesystem::path &path, std::vector<uint8_t> &out, std::string *error = nullptr,
                   size_t maxSize = DefaultMaxFileSize);

// The first maxBytes bytes of a regular file (all of a shorter one); false
// (with error) for what ReadFileBytes refuses, a larger size apart.
bool ReadFilePrefix(const std::filesystem::path &path, std::vector<uint8_t> &out, size_t maxBytes,
                    std::string *error = nullptr);

// The text of line (1 for the first) of a regular file, cut to maxChars,
// read without holding more of the file than that: a line of any length
// costs no memory. False (out empty) when the file has fewer lines or cannot
// be read (a FIFO, a device: error given).
bool ReadFileLine(const std::filesystem::path &path, int line, size_t maxChars, std::string &out,
                  std::string *error = nullptr);

// True when a and b name the same existing file (the same device and
// inode, whatever the names): a tool never writes an output over its input.
bool IsSameFile(const std::filesystem::path &a, const std::filesystem::path &b);

// What tells one version of a file on disk from another: its modification
// time in nanoseconds, its size, and the device and inode that hold it (a
// file written anew under the same name has another inode). A path that
// names no file (or no regular one, a link to one included) has Exists false.
struct TFileStamp {
    bool Exists = false;
    int64_t ModifiedNs = 0;
    uint64_t Size = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool operator==(const TFileStamp &) const = default;
};
TFileStamp FileStampOf(const std::filesystem::path &path);

// Chinese when ORLO_LANG=zh, English when ORLO_LANG=en, else from the locale
// (LC_ALL, LC_MESSAGES, LANG starting with "zh").
bool SystemLanguageIsChinese();

// Whether path names a regular file (a link to one included); never throws.
bool IsRegularFile(const std::filesystem::path &path);
// Whether something may be at path: true when it exists, and when it cannot
// be examined (a folder on the way without search rights, a looping link),
// so that the reader that follows fails and names the file; false only when
// nothing is there. Never throws.
bool PathMayExist(const std::filesystem::path &path);

// Whether path, links followed, lies in folder (links followed) or in a
// folder below it; false when either cannot be resolved. Never throws.
bool LiesInFolder(const std::filesystem::path &path, const std::filesystem::path &folder);

// Whether another local user could change what path names: the first of
// path (links followed) and the folders above it that is owned by neither
// this user nor root, or that its group or all may write (a folder above
// with the sticky bit, such as /tmp, excepted: nobody else may rename what
// lies in it). Empty when none; reason receives why (a reason text, with
// ReasonText's language).
std::filesystem::path PlaceOthersCanChange(const std::filesystem::path &path, std::string *reason = nullptr);

// Finds a file in dir whose name equals name ignoring ASCII case; returns dir
// joined with the name as found on disk, or with name itself when there is
// no such file.
std::filesystem::path FindFileIgnoringCase(const std::filesystem::path &dir, const std::string &name);
// ASCII case-insensitive comparison, the one rule for names that the
// system compares without regard to case.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

} // namespace orlo
