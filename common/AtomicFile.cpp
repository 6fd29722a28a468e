#include "common/AtomicFile.h"
#include "common/InPlaceWrites.h"
#include "common/Reasons.h"

#include "common/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <limits>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace orlo {

using namespace inplace;

namespace {

// Removes temporary files in dir that a writer which no longer runs left
// behind (an interrupted save); those of running writers are left alone,
// and so is the temporary file of an in-place write whose backup is still
// there: it holds the whole text that write was putting in, which may be
// in no other file.
void RemoveStaleTempFiles(const fs::path &dir)
{
    std::error_code ec;
    std::vector<std::string> backedUp;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(BackupMark) != std::string::npos)
            if (std::string tag = WriterTag(name); !tag.empty())
                backedUp.push_back(std::move(tag));
    }
    ec.clear();
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(TempPrefix, 0) != 0 || name.find(BackupMark) != std::string::npos)
            continue;
        if (std::find(backedUp.begin(), backedUp.end(), WriterTag(name)) != backedUp.end())
            continue;
        // The process id, a "-" and exactly six characters.
        const long long pid = PidAndSixCharacters(name, TempPrefix.size());
        if (pid == 0 || pid == ::getpid() || !ProcessEnded(pid))
            continue;
        std::error_code rmEc;
        if (fs::is_regular_file(fs::symlink_status(it->path(), rmEc)))
            fs::remove(it->path(), rmEc);
    }
}

} // namespace

fs::path ResolveLinks(const fs::path &path)
{
    fs::path p = path;
    std::error_code ec;
    // A chain of links ends at most after the system's own limit.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            break;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

bool IsReadOnlyFile(const fs::path &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

namespace {

// Gives the file open as fd the extended attributes of the file from (its
// ACL among them, which the system keeps as one). True when it has them all
// (also when from has none, or its file system keeps none).
bool CopyExtendedAttributes(const char *from, int fd)
{
    std::vector<char> names(1024);
    ssize_t n;
    while ((n = ::listxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
        const ssize_t need = ::listxattr(from, nullptr, 0);
        if (need < 0)
            return false;
        names.resize(size_t(need) + 256);
    }
    if (n < 0)
        return errno == ENOTSUP;
    std::vector<char> value(1024);
    for (ssize_t at = 0; at < n;) {
        const char *name = names.data() + at;
        at += ssize_t(std::strlen(name)) + 1;
        ssize_t size;
        while ((size = ::getxattr(from, name, value.data(), value.size())) < 0 && errno == ERANGE) {
            const ssize_t need = ::getxattr(from, name, nullptr, 0);
            if (need < 0)
                return false;
            value.resize(size_t(need) + 256);
        }
        if (size < 0) {
            if (errno == ENODATA) // removed meanwhile
                continue;
            return false;
        }
        if (::fsetxattr(fd, name, value.data(), size_t(size), 0) != 0)
            return false;
    }
    return true;
}

// Small pieces are gathered up to BufferSize and written together; pieces
// of DirectSize and more are written as they come.
constexpr size_t BufferSize = size_t(256) << 10;
constexpr size_t DirectSize = size_t(64) << 10;

std::atomic<TFileFaultHook> FaultHook{nullptr};

// The fault a test's hook asks for (0: none); errno is set to it.
int Fault(TFileOp op, const char *path)
{
    const TFileFaultHook hook = FaultHook.load(std::memory_order_relaxed);
    if (!hook)
        return 0;
    const int e = hook(op, path);
    if (e)
        errno = e;
    return e;
}

// Writes all of data to fd; false with errno set on failure.
bool WriteAll(int fd, const char *path, const char *data, size_t size)
{
    while (size > 0) {
        if (Fault(TFileOp::Write, path))
            return false;
        ssize_t w = ::write(fd, data, size);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool Sync(int fd, const char *path) { return !Fault(TFileOp::Sync, path) && ::fsync(fd) == 0; }

bool Truncate(int fd, const char *path, off_t size) { return !Fault(TFileOp::Truncate, path) && ::ftruncate(fd, size) == 0; }

// Copies from (from its start) to the start of to.
bool CopyFileData(int from, int to, const char *toPath)
{
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (!WriteAll(to, toPath, buffer, size_t(n)))
            return false;
    }
}

// A write past the file size limit fails with EFBIG instead of killing the
// program: the writer reports it like a full disk.
void IgnoreFileSizeSignal()
{
    struct sigaction now {};
    if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

// Whether no file can be created in dir (refused for root too when the
// folder has no write permission for anyone, as a read-only file is).
bool IsReadOnlyFolder(const fs::path &dir)
{
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & 0222) == 0 || ::access(dir.c_str(), W_OK | X_OK) != 0;
}

// The process's umask, read without changing it (the system's status file
// has it); where that cannot be read, taken by setting and restoring it.
mode_t CurrentUmask()
{
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return mode_t(mask & 0777);
    }
    static std::mutex taking;
    std::lock_guard<std::mutex> lock(taking);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// Creates a new temporary file in dir, named TempPrefix + this process's id
// + "-" + six random characters, with mode (less the umask, as any new
// file), open for reading and writing; its descriptor, with its name in
// name, or -1 with errno set.
int CreateTempFile(const fs::path &dir, mode_t mode, std::string &name)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = (dir / (std::string(TempPrefix) + std::to_string(::getpid()) + "-")).string();
    for (int tries = 0; tries < 100; ++tries) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            for (unsigned char &r : random)
                r = static_cast<unsigned char>(std::rand());
        std::string candidate = stem;
        for (unsigned char r : random)
            candidate += Letters[r % (sizeof Letters - 1)];
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// Closes a writer's temporary file (fd, -1 after) and removes it (name,
// empty after).
void DropTempFile(int &fd, std::string &name)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!name.empty())
        ::unlink(name.c_str());
    name.clear();
}

// Why a writer may not put a new file at target, or nullptr when it may;
// where receives the place the refusal names. A read-only file is not
// replaced, even where the folder would allow it (and for root, whom the
// permissions do not stop); a link that a generated file replaces is not
// the file it leads to. A file that may be written in a folder that may
// not is still not saved (the new text goes to a new file beside it).
const char *RefusalOf(const fs::path &target, TFileLinks links, fs::path &where)
{
    struct stat own;
    const bool link = links == TFileLinks::ReplaceName && ::lstat(target.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    where = target;
    if (!link && IsReadOnlyFile(target))
        return "read-only file";
    where = FolderOf(target);
    if (IsReadOnlyFolder(where))
        return "folder not writable";
    return nullptr;
}

} // namespace

void SetFileFaultHook(TFileFaultHook hook) { FaultHook.store(hook); }

bool IsInReadOnlyFolder(const fs::path &path)
{
    const fs::path file = ResolveLinks(path);
    return IsReadOnlyFolder(FolderOf(file));
}

std::string SameFileAmong(const fs::path &path, const std::vector<std::string> &files)
{
    for (const std::string &f : files)
        if (!f.empty() && IsSameFile(path, f))
            return f;
    return {};
}

std::string WithFileName(const std::string &path, const std::string &why)
{
    if (why.empty())
        return path;
    return why.find(path) == std::string::npos ? path + ": " + why : why;
}

bool WriteGeneratedFile(const fs::path &path, std::string_view data, std::string *error, TFileFlush flush)
{
    TAtomicFile out(path, flush, TFileLinks::ReplaceName);
    if (!out.Open(error))
        return false;
    out.Write(data);
    return out.Commit(error);
}

bool WritePrivateFile(const fs::path &path, std::string_view data, std::string *error)
{
    TAtomicFile out(path, TFileFlush::Durable, TFileLinks::ReplaceName);
    out.MakePrivate();
    if (!out.Open(error))
        return false;
    out.Write(data);
    return out.Commit(error);
}

bool WriteNewFile(const fs::path &path, std::string_view data, std::string *error, int mode)
{
    const fs::path dir = FolderOf(path);
    auto fail = [&](const char *what, const std::string &where) {
        if (error)
            *error = ReasonText(what) + ": " + where + ": " + ErrnoText(errno);
        return false;
    };
    IgnoreFileSizeSignal();
    std::string temp;
    const int fd = CreateTempFile(dir, 0600, temp);
    if (fd < 0)
        return fail(errno == EACCES || errno == EPERM || errno == EROFS ? "folder not writable" : "cannot create",
                    errno == EACCES || errno == EPERM || errno == EROFS ? dir.string() : path.string());
    bool ok = WriteAll(fd, path.c_str(), data.data(), data.size()) && ::fchmod(fd, mode < 0 ? 0666 & ~CurrentUmask() : mode_t(mode)) == 0 &&
              Sync(fd, path.c_str());
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // link, unlike rename, never goes over a file that took the name.
    const bool linked = ok && ::link(temp.c_str(), path.c_str()) == 0;
    if (ok && !linked)
        e = errno;
    ::unlink(temp.c_str());
    errno = e;
    if (!ok)
        return fail("cannot write", path.string());
    if (!linked)
        return fail("cannot create", path.string());
    return true;
}

int CreateFileAtName(const fs::path &path, mode_t mode, std::string *error)
{
    const fs::path dir = FolderOf(path);
    auto fail = [&](const char *what, const std::string &where) {
        const int e = errno;
        if (error)
            *error = ReasonText(what) + ": " + where + ": " + ErrnoText(e);
        errno = e;
        return -1;
    };
    // As for the other writers, for root too.
    if (IsReadOnlyFolder(dir)) {
        errno = EACCES;
        return fail("folder not writable", dir.string());
    }
    std::string temp;
    const int fd = CreateTempFile(dir, 0600, temp);
    if (fd < 0)
        return fail(errno == EACCES || errno == EPERM || errno == EROFS ? "folder not writable" : "cannot create",
                    errno == EACCES || errno == EPERM || errno == EROFS ? dir.string() : path.string());
    if (::fchmod(fd, mode & ~CurrentUmask()) != 0 || Fault(TFileOp::Rename, path.c_str()) ||
        ::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = e;
        return fail("cannot replace", path.string());
    }
    return fd;
}

fs::path KeepTextBeside(const fs::path &file, std::string_view data, std::string *error)
{
    const fs::path named = ResolveLinks(file);
    struct stat st;
    const int mode = ::stat(named.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int(st.st_mode & 0666) : -1;
    std::string why;
    for (int i = 0; i < KeptNewTextNames; ++i) {
        const fs::path kept = KeptNewTextName(named, i);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(kept, ec)))
            continue;
        if (WriteNewFile(kept, data, &why, mode))
            return kept;
        if (!fs::exists(fs::symlink_status(kept, ec)))
            break;
    }
    if (error)
        *error = why.empty() ? WithFileName(KeptNewTextName(named, 0).string(), ErrnoText(EEXIST)) : why;
    return {};
}

bool KeepPresentTextBeside(const fs::path &file, fs::path &kept, std::string *error)
{
    kept.clear();
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (in < 0 && errno == ENOENT)
        return true;
    auto fail = [&](const char *what, const std::string &where) {
        const int e = errno;
        if (error)
            *error = ReasonText(what) + ": " + where + ": " + ErrnoText(e);
        return false;
    };
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0)
            ::close(in);
        return fail("cannot read", file.string());
    }
    std::string temp;
    const int out = CreateTempFile(FolderOf(file), 0600, temp);
    bool ok = out >= 0 && CopyFileData(in, out, temp.c_str()) && ::fchmod(out, st.st_mode & 0777) == 0 &&
              Sync(out, temp.c_str());
    const int e = errno;
    ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (ok && (kept = KeepNewText(file, temp, ".orlo-replaced")) == fs::path(temp))
        ok = false;
    if (!ok) {
        if (!temp.empty())
            ::unlink(temp.c_str());
        kept.clear();
        errno = e ? e : EEXIST;
        return fail("cannot back up", file.string());
    }
    return true;
}

bool WriteGeneratedFile(const fs::path &path, const std::vector<uint8_t> &data, std::string *error, TFileFlush flush)
{
    return WriteGeneratedFile(path, std::string_view(reinterpret_cast<const char *>(data.data()), data.size()), error,
                              flush);
}

TAtomicFile::TAtomicFile(fs::path target, TFileFlush flush, TFileLinks links)
    : target_(links == TFileLinks::Follow ? ResolveLinks(target) : std::move(target)), flush_(flush), links_(links)
{
}

TFileBackup::~TFileBackup() { Discard(); }

void TFileBackup::Discard() { DropTempFile(fd_, tempName_); }

bool TFileBackup::Take(const fs::path &file, const fs::path &backup, std::string *error)
{
    Discard();
    backup_ = backup;
    fileUnreadable_ = true;
    auto fail = [&](const char *what, const std::string &where) {
        const int e = errno;
        if (error)
            *error = ReasonText(what) + ": " + where + ": " + ErrnoText(e);
        Discard();
        errno = e;
        return false;
    };
    IgnoreFileSizeSignal();
    // O_NONBLOCK: a FIFO at the name does not hold the open; it is refused
    // right after, as is every file that is no regular one.
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return fail("cannot open", file.string());
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return fail("cannot read", file.string());
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        if (error)
            *error = file.string() + ": " + ReasonText("not a regular file");
        Discard();
        return false;
    }
    mode_ = st.st_mode & 0777;
    fileUnreadable_ = false;
    // The backup's name is checked as every writer checks its target.
    fs::path where;
    if (const char *refused = RefusalOf(backup, TFileLinks::ReplaceName, where)) {
        ::close(in);
        errno = EACCES;
        return fail(refused, where.string());
    }
    const fs::path dir = FolderOf(backup);
    fd_ = CreateTempFile(dir, 0600, tempName_);
    if (fd_ < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return fail(e == EACCES || e == EPERM || e == EROFS ? "folder not writable" : "cannot create",
                    e == EACCES || e == EPERM || e == EROFS ? dir.string() : backup.string());
    }
    // The file's data, piece by piece, from one data extent to the next
    // (where the file system cannot tell them, the whole file is one); the
    // size set at the end leaves a last hole a hole.
    std::vector<char> buffer(size_t(256) << 10);
    off_t at = 0;
    bool ok = true;
    const char *failed = "cannot write";
    for (bool end = false; ok && !end;) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole, or nothing, from here
            if (errno != EINVAL) {
                ok = false;
                fileUnreadable_ = true;
                failed = "cannot read";
                break;
            }
            data = at;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = std::numeric_limits<off_t>::max();
        for (at = data; ok && at < hole;) {
            const size_t want = size_t(std::min<off_t>(off_t(buffer.size()), hole - at));
            const ssize_t n = ::pread(in, buffer.data(), want, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                fileUnreadable_ = true;
                failed = "cannot read";
                break;
            }
            if (n == 0) {
                end = true;
                break;
            }
            if (::lseek(fd_, at, SEEK_SET) != at || !WriteAll(fd_, backup.c_str(), buffer.data(), size_t(n))) {
                ok = false;
                break;
            }
            at += n;
        }
    }
    const int e = errno;
    ::close(in);
    errno = e;
    if (ok && !Truncate(fd_, backup.c_str(), std::max<off_t>(at, st.st_size)))
        ok = false;
    if (!ok)
        return fail(failed, fileUnreadable_ ? file.string() : backup.string());
    return true;
}

bool TFileBackup::Commit(std::string *error)
{
    auto fail = [&](const char *what) {
        const int e = errno;
        if (error)
            *error = ReasonText(what) + ": " + backup_.string() + ": " + ErrnoText(e);
        Discard();
        return false;
    };
    if (fd_ < 0 || tempName_.empty()) {
        errno = EBADF;
        return fail("cannot write");
    }
    if (::fchmod(fd_, mode_) != 0 || !Sync(fd_, backup_.c_str()))
        return fail("cannot write");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return fail("cannot write");
    if (Fault(TFileOp::Rename, backup_.c_str()) || ::rename(tempName_.c_str(), backup_.c_str()) != 0)
        return fail("cannot replace");
    tempName_.clear();
    return true;
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Discard()
{
    DropTempFile(fd_, tempName_);
    buffer_.clear();
}

bool TAtomicFile::Fail(const char *what, std::string *error, const std::string &where, const std::string &note)
{
    const int e = errno;
    Discard();
    if (error)
        *error = ReasonText(what) + ": " + (where.empty() ? target_.string() : where) + ": " + ErrnoText(e) + note;
    errno = e;
    return false;
}

bool TAtomicFile::Open(std::string *error)
{
    Discard();
    failedErrno_ = 0;
    failedWhat_ = nullptr;
    fs::path where;
    if (const char *refused = RefusalOf(target_, links_, where)) {
        errno = EACCES;
        return Fail(refused, error, where.string());
    }
    IgnoreFileSizeSignal();
    const fs::path dir = FolderOf(target_);
    RemoveStaleTempFiles(dir);
    fd_ = CreateTempFile(dir, 0600, tempName_);
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        return Fail("folder not writable", error, dir.string());
    if (fd_ < 0)
        return Fail("cannot create", error);
    return true;
}

bool TAtomicFile::Drain()
{
    if (buffer_.empty())
        return true;
    const bool ok = WriteAll(fd_, target_.c_str(), buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
}

void TAtomicFile::Write(std::string_view data)
{
    if (fd_ < 0 || failedWhat_)
        return;
    bool ok = true;
    if (data.size() >= DirectSize) {
        // A large piece goes out directly, after what is buffered.
        ok = Drain() && WriteAll(fd_, target_.c_str(), data.data(), data.size());
    } else {
        if (buffer_.size() + data.size() > BufferSize)
            ok = Drain();
        if (buffer_.capacity() < BufferSize)
            buffer_.reserve(BufferSize);
        buffer_.append(data);
    }
    if (!ok) {
        failedErrno_ = errno;
        failedWhat_ = "cannot write";
    }
}

bool TAtomicFile::Commit(std::string *error)
{
    if (fd_ < 0) {
        errno = failedErrno_ ? failedErrno_ : EBADF;
        return Fail(failedWhat_ ? failedWhat_ : "not open", error);
    }
    if (failedWhat_) {
        errno = failedErrno_;
        return Fail(failedWhat_, error);
    }
    if (!Drain())
        return Fail("cannot write", error);
    struct stat st;
    const bool follow = links_ == TFileLinks::Follow;
    // (A generated file takes the place of a symbolic link as of no file.)
    const bool exists = follow ? ::stat(target_.c_str(), &st) == 0
                               : ::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // A file with other hard links keeps them: its text is replaced in place.
    if (follow && exists && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return CommitInPlace(error);
    // The new file gets the owner and group of the one it replaces where
    // this process may give them (root may; others may keep at least a group
    // they belong to), then its permissions (a change of owner clears the
    // set-id bits). A new file gets 0666 less the user's umask, as any
    // program's new file (the temporary file stays private until then).
    // A private file stays as the temporary file was made: 0600, this
    // user's, with no attribute of the file it replaces.
    if (!private_ && exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd_, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd_, uid_t(-1), st.st_gid);
    if (!private_)
        ::fchmod(fd_, exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask()));
    // Then its extended attributes and ACL (after the mode, which would
    // change the ACL's mask). What cannot be given to a new file (an
    // attribute only the system may set) stays with the file: it is
    // written in place.
    if (!private_ && exists && S_ISREG(st.st_mode) && !CopyExtendedAttributes(target_.c_str(), fd_) && follow)
        return CommitInPlace(error);
    if (flush_ == TFileFlush::Durable && !Sync(fd_, target_.c_str()))
        return Fail("cannot write", error);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        return Fail("cannot write", error);
    if (Fault(TFileOp::Rename, target_.c_str()) || ::rename(tempName_.c_str(), target_.c_str()) != 0)
        return Fail("cannot replace", error);
    tempName_.clear();
    return true;
}

bool TAtomicFile::CommitInPlace(std::string *error)
{
    // The target's text goes to a backup beside it first; the new text then
    // overwrites the target, and a failure on the way puts the old text back
    // over the same blocks. Space for a longer text is reserved before the
    // first byte is overwritten, so that a full disk fails the write while
    // the old text is still whole. Only the backup of a write that could not
    // be undone (or was cut short by a crash) stays behind.
    //
    // The backup is made under a temporary file's name (removed as stale
    // when the writer dies while copying) and gets its own name, which
    // names the target, only once it holds the whole old text: a backup
    // found beside a file is always whole (FindLeftBackups).
    const fs::path dir = FolderOf(target_);
    std::string copyName;
    const int backup = CreateTempFile(dir, 0600, copyName);
    if (backup < 0)
        return Fail("cannot create a backup", error, dir.string());
    // The backup's name ends as this writer's temporary file's does: after
    // a crash the two are found together (LeftWriteOf).
    const std::string backupName =
        (dir / BackupNameOf(target_.filename().string(), std::string_view(tempName_).substr(tempName_.size() - 6)))
            .string();
    bool named = false;
    std::string note;
    auto closeBackup = [&](bool remove) {
        ::close(backup);
        if (remove && named && Fault(TFileOp::Unlink, target_.c_str()))
            remove = false;
        if (remove)
            ::unlink(named ? backupName.c_str() : copyName.c_str());
        if (remove && !note.empty())
            ::unlink(note.c_str());
    };
    const bool durable = flush_ == TFileFlush::Durable;
    const char *target = target_.c_str();
    struct stat oldStat {};
    const int old = ::open(target, O_RDONLY | O_CLOEXEC);
    bool saved = old >= 0 && ::fstat(old, &oldStat) == 0 && CopyFileData(old, backup, target) &&
                 (!durable || Sync(backup, target));
    if (old >= 0)
        ::close(old);
    if (saved && ::link(copyName.c_str(), backupName.c_str()) == 0) {
        named = true;
        ::unlink(copyName.c_str());
        // Noted by device and inode for the file's other names.
        const fs::path notes = InPlaceNotes();
        if (!notes.empty()) {
            note = (notes / (NotePrefix(oldStat) + WriterTag(backupName.substr(backupName.rfind('/') + 1)))).string();
            const std::string to = fs::absolute(backupName).string();
            if (::symlink(to.c_str(), note.c_str()) != 0)
                note.clear();
        }
    } else {
        saved = false;
    }
    if (!saved) {
        const int e = errno;
        closeBackup(true);
        errno = e;
        return Fail("cannot back up", error);
    }
    const off_t oldSize = oldStat.st_size;
    const off_t newSize = ::lseek(fd_, 0, SEEK_END);
    int out = ::open(target, O_WRONLY | O_CLOEXEC);
    if (out < 0 || newSize < 0) {
        const int e = errno;
        if (out >= 0)
            ::close(out);
        closeBackup(true);
        errno = e;
        return Fail("cannot write", error);
    }
    // The room first: nothing of the old text has changed when it fails. (A
    // file system without the call takes its chance with the writes.)
    if (newSize > oldSize && (Fault(TFileOp::Write, target) ||
                              (::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP &&
                               errno != ENOSYS))) {
        const int e = errno;
        (void)::ftruncate(out, oldSize); // gives back what was reserved past the end
        ::close(out);
        closeBackup(true);
        errno = e;
        return Fail("cannot write", error);
    }
    bool written = CopyFileData(fd_, out, target) && (newSize >= oldSize || Truncate(out, target, newSize)) &&
                   (!durable || Sync(out, target));
    int e = errno;
    if (written && ::close(out) != 0) {
        // The text may not have reached the file: it is put back as below.
        e = errno;
        written = false;
        out = ::open(target, O_WRONLY | O_CLOEXEC);
        if (out < 0) {
            closeBackup(false);
            errno = e;
            return Fail("cannot write", error, "", ReasonText("; the old text is in %s", backupName));
        }
    }
    if (!written) {
        // The old text back, whole, from the first byte.
        const bool restored = CopyFileData(backup, out, target) && Truncate(out, target, oldSize) &&
                              (!durable || Sync(out, target));
        ::close(out);
        closeBackup(restored);
        errno = e;
        return Fail("cannot write", error, "", restored ? "" : ReasonText("; the old text is in %s", backupName));
    }
    closeBackup(true);
    Discard();
    return true;
}

} // namespace orlo
