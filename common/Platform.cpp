#include <algorithm>
#include "common/Platform.h"
#include "common/Reasons.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/UserHome.h"

#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <climits>
#include <fcntl.h>
#include <atomic>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// The per-user folders (UserConfigDir and the others): the XDG variable's
// folder, else the one under the home folder (UserHomeDir), each with an
// "orlo" subfolder made 0700. A folder that is not the user's own (another
// user made it) is passed over; with none the result is empty, never a
// shared folder such as the temporary one.

// Whether the folder is owned by this user.
bool OwnedBySelf(const fs::path &dir)
{
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes the missing folders of path, each 0700, but only inside a folder
// of this user's own: nothing is created in another owner's folder (a home
// that is not the user's, the root folder).
void MakeOwnFolders(const fs::path &path)
{
    std::error_code ec;
    if (fs::is_directory(path, ec) || !path.has_parent_path() || path.parent_path() == path)
        return;
    MakeOwnFolders(path.parent_path());
    if (OwnedBySelf(path.parent_path()))
        ::mkdir(path.c_str(), 0700);
}

// The first reason a per-user folder could not be used, for the one word.
std::mutex problemLock;
std::string firstProblem;
std::atomic<bool> problemSaid{false};

void NoteProblem(const std::string &what)
{
    std::lock_guard<std::mutex> hold(problemLock);
    if (firstProblem.empty())
        firstProblem = what;
}

// Says once per process that the features needing a folder of the user's
// own are off, naming the first folder that could not be used.
void SayNoPrivateFolder()
{
    if (problemSaid.exchange(true))
        return;
    std::string problem;
    {
        std::lock_guard<std::mutex> hold(problemLock);
        problem = firstProblem;
    }
    std::fprintf(stderr, "%s\n",
                 FillMessageText(GetMessageText(MsgNoPrivateFolder, SystemLanguageIsChinese()), problem).c_str());
}

// path with its symbolic links resolved one part at a time, each link read
// only when this user or root owns it: another user's link could be
// re-pointed after any check. False with refused set to the first link of
// another owner, or with errno (a loop, a link that cannot be read). The
// parts from the first one that does not exist are kept as written.
bool ResolveOwnLinks(const fs::path &path, fs::path &resolved, fs::path &refused)
{
    std::vector<std::string> rest; // the parts still to go, the next one last
    for (const fs::path &part : path.relative_path())
        rest.insert(rest.begin(), part.string());
    fs::path at = "/";
    const uid_t self = ::geteuid();
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        struct stat st;
        if (::lstat((at / part).c_str(), &st) != 0) {
            at /= part;
            while (!rest.empty()) {
                at /= rest.back();
                rest.pop_back();
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            at /= part;
            continue;
        }
        if (st.st_uid != self && st.st_uid != 0) {
            refused = at / part;
            return false;
        }
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink((at / part).c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size() || ++links > 40) {
            if (n >= 0)
                errno = ELOOP;
            return false;
        }
        const fs::path to(std::string(target.data(), size_t(n)));
        if (to.is_absolute())
            at = "/";
        std::vector<std::string> more;
        for (const fs::path &p : to.relative_path())
            more.push_back(p.string());
        rest.insert(rest.end(), more.rbegin(), more.rend());
    }
    resolved = at;
    return true;
}

// The "orlo" folder in base when it is this user's own and no other user
// can change it (nor any folder above it, nor a link on the way): made 0700
// where missing; a folder of the user's that others may read is made 0700.
// The folder is found by its name with every link resolved, then made,
// checked and closed through the open handles of base and of itself, never
// again by a name that a link could send elsewhere; the name returned holds
// no link. Empty (the problem noted) otherwise.
fs::path OwnOrloFolderIn(const fs::path &base)
{
    if (base.empty() || !base.is_absolute())
        return {};
    fs::path real, refused;
    auto linkProblem = [&](const fs::path &given) {
        NoteProblem(refused.empty() ? given.string() + ": " + ErrnoText(errno)
                                    : refused.string() + ": " + ReasonText("a symbolic link owned by another user"));
        return fs::path();
    };
    if (!ResolveOwnLinks(base, real, refused))
        return linkProblem(base);
    MakeOwnFolders(real);
    auto openFolder = [](int at, const char *name) {
        return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    if (const int baseFd = openFolder(AT_FDCWD, real.c_str()); baseFd >= 0) {
        struct stat st;
        if (::fstat(baseFd, &st) == 0 && st.st_uid == ::geteuid())
            ::mkdirat(baseFd, "orlo", 0700);
        ::close(baseFd);
    }
    fs::path dir;
    if (!ResolveOwnLinks(real / "orlo", dir, refused))
        return linkProblem(real / "orlo");
    int fd = openFolder(AT_FDCWD, dir.c_str());
    // A folder the user closed even to itself is still examined (its
    // owner, its mode) through a handle that reads nothing.
    if (fd < 0 && errno == EACCES)
        fd = ::openat(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int e = errno;
        if (fd >= 0)
            ::close(fd);
        NoteProblem(dir.string() + ": " + ErrnoText(e == ELOOP ? ENOTDIR : e));
        return {};
    }
    std::string why;
    fs::path open;
    if (st.st_uid != ::geteuid()) {
        why = ReasonText("owned by another user");
        open = dir;
    } else {
        open = PlaceOthersCanChange(dir, &why);
    }
    // The name still leads to the folder checked through its handle.
    struct stat named;
    if (open.empty() && (::lstat(dir.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)) {
        why = ErrnoText(ESTALE);
        open = dir;
    }
    if (!open.empty()) {
        ::close(fd);
        NoteProblem(open.string() + ": " + why);
        return {};
    }
    // Others may read it: closed through its handle (one the user closed
    // even to itself is left as it is).
    if (st.st_mode & 077)
        ::fchmod(fd, 0700);
    ::close(fd);
    return dir;
}

} // namespace

std::string NoPrivateFolderProblem()
{
    std::lock_guard<std::mutex> hold(problemLock);
    return firstProblem;
}

namespace {

fs::path OwnOrloFolder(const std::vector<fs::path> &bases)
{
    for (const fs::path &base : bases)
        if (fs::path dir = OwnOrloFolderIn(base); !dir.empty())
            return dir;
    SayNoPrivateFolder();
    return {};
}

fs::path XdgDir(const char *var, const char *homeFallback)
{
    const char *v = std::getenv(var);
    const fs::path home = UserHomeDir();
    if (!(v && *v) && home.empty())
        NoteProblem("HOME");
    return OwnOrloFolder({v && *v ? fs::path(v) : fs::path(), home.empty() ? fs::path() : home / homeFallback});
}

} // namespace

fs::path UserHomeDir()
{
    // HOME only when it is this user's own folder: a HOME kept from another
    // user (sudo -E, su without -) is not where this user's files go.
    if (const char *home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute() && OwnedBySelf(home))
        return home;
    // Not the environment's: the password database's.
    std::vector<char> buffer(16384);
    struct passwd pw, *found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

fs::path UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
fs::path UserStateDir() { return XdgDir("XDG_STATE_HOME", ".local/state"); }
fs::path UserDataDir() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
fs::path UserCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

fs::path UserRuntimeDir()
{
    const char *v = std::getenv("XDG_RUNTIME_DIR");
    if (fs::path dir = OwnOrloFolderIn(v && *v ? fs::path(v) : fs::path()); !dir.empty())
        return dir;
    const fs::path cache = UserCacheDir();
    if (cache.empty())
        return {};
    const fs::path run = cache / "run";
    ::mkdir(run.c_str(), 0700);
    return OwnedBySelf(run) && PlaceOthersCanChange(run).empty() ? run : fs::path();
}

bool WriteFileAtomic(const fs::path &path, std::string_view data, std::string *error)
{
    TAtomicFile out(path);
    if (!out.Open(error))
        return false;
    out.Write(data);
    return out.Commit(error);
}

bool WriteFileAtomic(const fs::path &path, const std::vector<uint8_t> &data, std::string *error)
{
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char *>(data.data()), data.size()), error);
}

namespace {

// A regular file's bytes: all of them up to maxSize (a larger file is an
// error), or with cut its first maxSize bytes.
bool ReadRegularFile(const fs::path &path, std::vector<uint8_t> &out, std::string *error, size_t maxSize, bool cut)
{
    auto fail = [&](const std::string &what) {
        if (error)
            *error = ReasonText(what) + ": " + path.string() + ": " + ErrnoText(errno);
        return false;
    };
    auto refuse = [&](const std::string &what) {
        if (error)
            *error = path.string() + ": " + what;
        return false;
    };
    // Plain reads: a folder or a failing device gives an error, never an
    // exception. O_NONBLOCK keeps a FIFO from blocking the open; it is
    // refused right after.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail("cannot open");
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return fail("cannot read");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(ReasonText("not a regular file"));
    }
    if (uint64_t(st.st_size) > maxSize && !cut) {
        ::close(fd);
        return refuse(ReasonText("larger than %s bytes", std::to_string(maxSize)));
    }
    std::vector<uint8_t> data;
    // Read straight into the result, with room to notice a file that grows
    // while it is read.
    data.resize(std::min<uint64_t>(uint64_t(st.st_size), maxSize) + (cut ? 0 : 4096));
    size_t have = 0;
    for (;;) {
        if (have == data.size()) {
            if (cut && have >= maxSize)
                break;
            data.resize(cut ? std::min(have + 65536, maxSize) : have + 65536);
        }
        ssize_t n = ::read(fd, data.data() + have, data.size() - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return fail("cannot read");
        }
        if (n == 0)
            break;
        have += size_t(n);
        // A file that grows while it is read is held to the same bound.
        if (have > maxSize) {
            ::close(fd);
            return refuse(ReasonText("larger than %s bytes", std::to_string(maxSize)));
        }
    }
    data.resize(have);
    ::close(fd);
    out = std::move(data);
    return true;
}

} // namespace

bool ReadFileBytes(const fs::path &path, std::vector<uint8_t> &out, std::string *error, size_t maxSize)
{
    return ReadRegularFile(path, out, error, maxSize, false);
}

bool ReadFilePrefix(const fs::path &path, std::vector<uint8_t> &out, size_t maxBytes, std::string *error)
{
    return ReadRegularFile(path, out, error, maxBytes, true);
}

bool ReadFileLine(const fs::path &path, int line, size_t maxChars, std::string &out, std::string *error)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = ReasonText("cannot open") + ": " + path.string() + ": " + ErrnoText(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = path.string() + ": not a regular file";
        return false;
    }
    // Lines end at CR, LF or CR LF, as the editor splits them. Only the
    // wanted line's first maxChars characters are kept, whatever its length.
    char buffer[65536];
    int current = 1;
    bool taken = false;
    bool afterCr = false; // the last byte was a CR (its LF, if any, may be in the next read)
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n' && afterCr) {
                afterCr = false; // the second half of a CR LF
                continue;
            }
            afterCr = c == '\r';
            if (c == '\r' || c == '\n') {
                if (current >= line) {
                    taken = true;
                    break;
                }
                ++current;
            } else if (current >= line && out.size() <= maxChars) {
                out += c;
            }
        }
        if (taken || (current >= line && out.size() > maxChars))
            break;
    }
    ::close(fd);
    if (out.size() > maxChars)
        out.resize(maxChars);
    return current >= line;
}

bool LiesInFolder(const fs::path &path, const fs::path &folder)
{
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path dir = fs::weakly_canonical(folder, ec);
    if (ec || dir.empty())
        return false;
    auto f = file.begin();
    for (auto d = dir.begin(); d != dir.end(); ++d, ++f) {
        // (A trailing "/" of the folder is an empty last part.)
        if (d->empty() && std::next(d) == dir.end())
            break;
        if (f == file.end() || *f != *d)
            return false;
    }
    return f != file.end();
}

bool IsSameFile(const fs::path &a, const fs::path &b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TFileStamp FileStampOf(const fs::path &path)
{
    TFileStamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.Exists = true;
    s.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
    s.Size = uint64_t(st.st_size);
    s.Device = uint64_t(st.st_dev);
    s.Inode = uint64_t(st.st_ino);
    return s;
}

bool SystemLanguageIsChinese()
{
    if (const char *o = std::getenv("ORLO_LANG"); o && *o) {
        std::string v = o;
        if (v == "zh")
            return true;
        if (v == "en")
            return false;
    }
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return std::strncmp(v, "zh", 2) == 0;
    }
    return false;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

bool IsRegularFile(const fs::path &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool PathMayExist(const fs::path &path)
{
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    return exists || ec;
}

fs::path PlaceOthersCanChange(const fs::path &path, std::string *reason)
{
    std::error_code ec;
    fs::path place = fs::canonical(path, ec);
    if (ec) {
        if (reason)
            *reason = ErrnoText(ec.value());
        return path;
    }
    const uid_t self = ::geteuid();
    for (bool first = true;; first = false) {
        struct stat st;
        if (::stat(place.c_str(), &st) != 0) {
            if (reason)
                *reason = ErrnoText(errno);
            return place;
        }
        if (st.st_uid != self && st.st_uid != 0) {
            if (reason)
                *reason = ReasonText("owned by another user");
            return place;
        }
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (first || !sticky)) {
            if (reason)
                *reason = ReasonText("writable by other users");
            return place;
        }
        if (place == place.root_path() || !place.has_parent_path())
            return {};
        place = place.parent_path();
    }
}

fs::path FindFileIgnoringCase(const fs::path &dir, const std::string &name)
{
    std::error_code ec;
    if (fs::exists(dir / name, ec))
        return dir / name;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (SameTextIgnoringCase(n, name))
            return it->path();
    }
    return dir / name;
}

} // namespace orlo
