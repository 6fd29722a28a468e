#include "common/Platform.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

fs::path XdgDir(const char *var, const char *homeFallback)
{
    fs::path base;
    const char *v = std::getenv(var);
    if (v && *v && fs::path(v).is_absolute()) {
        base = v;
    } else {
        const char *home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / homeFallback;
    }
    fs::path dir = base / "orlo";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

} // namespace

fs::path UserConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
fs::path UserStateDir() { return XdgDir("XDG_STATE_HOME", ".local/state"); }
fs::path UserDataDir() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
fs::path UserCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

fs::path UserRuntimeDir()
{
    const char *v = std::getenv("XDG_RUNTIME_DIR");
    if (v && *v && fs::path(v).is_absolute()) {
        fs::path dir = fs::path(v) / "orlo";
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir;
    }
    return XdgDir("XDG_CACHE_HOME", ".cache") / "run";
}

namespace {

// Temporary files of the atomic writer: ".orlo-" + the writer's process id +
// "-" + six random characters. Short whatever the target's name, so that a
// name near the file system's limit can still be saved.
constexpr std::string_view TempPrefix = ".orlo-";

// Removes temporary files in dir that a writer which no longer runs left
// behind (an interrupted save); those of running writers are left alone.
void RemoveStaleTempFiles(const fs::path &dir)
{
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(TempPrefix, 0) != 0)
            continue;
        // The process id, a "-" and exactly six characters.
        size_t at = TempPrefix.size(), digits = 0;
        long long pid = 0;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10) {
            pid = pid * 10 + (name[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || pid <= 0 || pid > INT32_MAX || at >= name.size() || name[at] != '-' ||
            name.size() - at - 1 != 6)
            continue;
        if (pid_t(pid) == ::getpid())
            continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code rmEc;
        if (fs::is_regular_file(fs::symlink_status(it->path(), rmEc)))
            fs::remove(it->path(), rmEc);
    }
}

} // namespace

bool WriteFileAtomic(const fs::path &path, std::string_view data, std::string *error)
{
    auto fail = [&](const std::string &what) {
        if (error)
            *error = what + ": " + path.string() + ": " + std::strerror(errno);
        return false;
    };
    fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    RemoveStaleTempFiles(dir);
    std::string tmpl = (dir / (std::string(TempPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        return fail("cannot create");
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            ::unlink(name.data());
            errno = e;
            return fail("cannot write");
        }
        done += static_cast<size_t>(w);
    }
    // Keep the permissions of a file that is replaced; new files get 0644.
    struct stat st;
    mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int e = errno;
        ::unlink(name.data());
        errno = e;
        return fail("cannot write");
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(name.data());
        errno = e;
        return fail("cannot replace");
    }
    return true;
}

bool WriteFileAtomic(const fs::path &path, const std::vector<uint8_t> &data, std::string *error)
{
    return WriteFileAtomic(path, std::string_view(reinterpret_cast<const char *>(data.data()), data.size()), error);
}

bool ReadFileBytes(const fs::path &path, std::vector<uint8_t> &out, std::string *error, size_t maxSize)
{
    auto fail = [&](const std::string &what) {
        if (error)
            *error = what + ": " + path.string() + ": " + std::strerror(errno);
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
        return refuse("not a regular file");
    }
    if (uint64_t(st.st_size) > maxSize) {
        ::close(fd);
        return refuse("larger than " + std::to_string(maxSize) + " bytes");
    }
    std::vector<uint8_t> data;
    data.reserve(size_t(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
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
        // A file that grows while it is read is held to the same bound.
        if (data.size() + size_t(n) > maxSize) {
            ::close(fd);
            return refuse("larger than " + std::to_string(maxSize) + " bytes");
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    out = std::move(data);
    return true;
}

bool IsSameFile(const fs::path &a, const fs::path &b)
{
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
