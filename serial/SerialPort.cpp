#include "serial/SerialPort.h"

#include "common/Platform.h"
#include "common/Reasons.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/sysmacros.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : int(left);
}

class TPosixSerialPort : public ISerialPort {
public:
    explicit TPosixSerialPort(int fd) : fd_(fd) {}
    ~TPosixSerialPort() override { Close(); }

    int Write(const uint8_t *data, int count, int timeoutMs) override
    {
        if (fd_ < 0)
            return -1;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_, data + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return -1;
            if (!WaitFor(POLLOUT, deadline))
                return -1;
        }
        return done;
    }

    int Read(uint8_t *data, int count, int timeoutMs) override
    {
        if (fd_ < 0)
            return -1;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int done = 0;
        while (done < count) {
            ssize_t n = ::read(fd_, data + done, size_t(count - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                return -1; // the other end has gone
            if (!WaitFor(POLLIN, deadline))
                return -1;
        }
        return done;
    }

    void DiscardInput() override
    {
        if (fd_ >= 0)
            ::tcflush(fd_, TCIFLUSH);
    }

    void Close() override
    {
        if (fd_ >= 0) {
            // Input is dropped; output already written still reaches the pod
            // (a restart command is the last frame before a close).
            ::tcflush(fd_, TCIFLUSH);
            // The terminal outlives this client (the simulated pod holds its
            // other side): the next client must be able to open it.
            ::ioctl(fd_, TIOCNXCL);
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // Waits until the port is ready or the deadline passes; false on time-out
    // or a broken port.
    bool WaitFor(short events, Clock::time_point deadline)
    {
        for (;;) {
            int left = MsLeft(deadline);
            if (left <= 0)
                return false;
            pollfd p{fd_, events, 0};
            int r = ::poll(&p, 1, left);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            if (p.revents & events)
                return true;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return false;
        }
    }
    int fd_;
};

std::string ReadLine(const fs::path &p)
{
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// "... (COMn)" at the end of a name: n, else -1.
int TrailingComNumber(const std::string &name)
{
    if (name.size() < 7 || name.back() != ')')
        return -1;
    size_t open = name.rfind("(COM");
    if (open == std::string::npos)
        return -1;
    std::string digits = name.substr(open + 4, name.size() - open - 5);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), digit))
        return -1;
    return std::atoi(digits.c_str());
}

bool IsCharacterDevice(const fs::path &device)
{
    struct stat st{};
    return !device.empty() && ::stat(device.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// Whether a virtual port's device (a pseudo-terminal) belongs to this user,
// as the one a pod of the user's opened does.
bool OwnDevice(const fs::path &device)
{
    struct stat st{};
    return ::stat(device.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// The file beside a port's entries that its pod holds locked while it serves
// the port; it names the pod's process and device.
fs::path LockPath(const fs::path &dir, int number) { return dir / ("COM" + std::to_string(number) + ".lock"); }

// Whether a live pod still serves the entry leading to device (as the link
// reads) under number: its lock file is held and names that device. Entries left by a pod that died (its lock gone with
// it, the device number perhaps reused by another program) fail.
bool ServedByLivePod(const fs::path &dir, int number, const std::string &device)
{
    int fd = ::open(LockPath(dir, number).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    // The lock of a pod of this user's: another user's (or one others could
    // have written) names no port of this user.
    bool live = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (live && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        live = false; // nobody holds it
    } else if (live && errno != EWOULDBLOCK) {
        live = false;
    }
    if (live) {
        char text[512];
        ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        std::string content(text, size_t(n > 0 ? n : 0));
        size_t eol = content.find('\n');
        std::string named = eol == std::string::npos ? std::string() : content.substr(eol + 1);
        while (!named.empty() && named.back() == '\n')
            named.pop_back();
        live = !named.empty() && named == device;
    }
    ::close(fd);
    return live;
}


} // namespace

namespace {

constexpr const char *PortBusy = "port busy";

// Opens a terminal device and takes the lock on it that every open port of
// ours holds: the descriptor, or -1 with why ("port busy" when another
// client has it).
int OpenAndLock(const std::string &device, std::string &why)
{
    // Only a terminal is a port: nothing else is opened, created or written.
    if (!IsCharacterDevice(device)) {
        why = "not a terminal";
        return -1;
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == EBUSY ? PortBusy : std::strerror(errno);
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        why = "not a terminal";
        return -1;
    }
    // The exclusive mode (set by the caller) stops other users but not
    // root: a lock on the device holds for every user, for as long as the
    // port stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        why = e == EWOULDBLOCK ? PortBusy : std::strerror(e);
        return -1;
    }
    return fd;
}

} // namespace

bool SerialDeviceHeld(const std::string &device)
{
    std::string why;
    const int fd = OpenAndLock(device, why);
    if (fd >= 0)
        ::close(fd);
    return fd < 0 && why == PortBusy;
}

std::unique_ptr<ISerialPort> OpenSerialDevice(const std::string &device, std::string *error)
{
    auto fail = [&](const std::string &why) -> std::unique_ptr<ISerialPort> {
        if (error)
            *error = device + ": " + why;
        return nullptr;
    };
    std::string why;
    const int fd = OpenAndLock(device, why);
    if (fd < 0)
        return fail(why);
    ::ioctl(fd, TIOCEXCL);
    // A port left in cooked mode would echo, translate line ends and drop
    // bytes of the frames: one that cannot be set up is not used.
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(std::string("cannot read the port's settings: ") + std::strerror(e));
    }
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B2400);
    ::cfsetospeed(&t, B2400);
    t.c_cflag &= ~(PARENB | CSTOPB | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(std::string("cannot set the port to raw mode: ") + std::strerror(e));
    }
    // Bytes left over from an earlier session must not be taken as replies.
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<TPosixSerialPort>(fd);
}

bool FindPortHolder(const std::string &device, TPortHolder &holder)
{
    struct stat st{};
    if (::stat(device.c_str(), &st) != 0)
        return false;
    // A line per lock: "3: FLOCK  ADVISORY  WRITE 1234 00:19:3 0 EOF", the
    // file's device as hexadecimal major:minor and its inode; a waiter's
    // line has "->" after the number and is passed over.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string number, kind, mode, access, pid, file;
        if (!(in >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK")
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        char end = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu%c", &major, &minor, &inode, &end) != 3)
            continue;
        if (makedev(major, minor) != st.st_dev || inode != st.st_ino)
            continue;
        char *rest = nullptr;
        const long id = std::strtol(pid.c_str(), &rest, 10);
        if (id <= 0 || *rest)
            return false;
        holder.Pid = int(id);
        holder.Name.clear();
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, holder.Name);
        return true;
    }
    return false;
}

fs::path VirtualPortDir()
{
    // Full paths only: a relative one would be the working folder's.
    if (const char *d = std::getenv("ORLO_PORT_DIR"); d && *d)
        return fs::path(d).is_absolute() ? fs::path(d) : fs::path();
    if (const char *r = std::getenv("XDG_RUNTIME_DIR"); r && *r && fs::path(r).is_absolute())
        return fs::path(r) / "orlo-ports";
    const fs::path run = UserRuntimeDir();
    return run.empty() ? fs::path() : run / "orlo-ports";
}

bool PrivatePortFolder(const fs::path &dir)
{
    struct stat st{};
    return !dir.empty() && dir.is_absolute() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && PlaceOthersCanChange(dir).empty();
}

std::vector<TPortEntry> ListVirtualPorts(const fs::path &dir)
{
    std::vector<TPortEntry> out;
    // Another user's folder (or one others may write) lists that user's
    // pods, or anything: none of them is this user's port.
    if (!PrivatePortFolder(dir))
        return out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        int n = TrailingComNumber(name);
        if (n < 0)
            continue;
        std::error_code lec;
        fs::path link = fs::read_symlink(it->path(), lec);
        if (lec || link.empty())
            continue;
        // A relative entry leads somewhere in the port folder.
        fs::path target = link.is_absolute() ? link : dir / link;
        if (!IsCharacterDevice(target) || !OwnDevice(target) || !ServedByLivePod(dir, n, link.string()))
            continue;
        out.push_back({name, n, target.string()});
    }
    std::sort(out.begin(), out.end(), [](const TPortEntry &a, const TPortEntry &b) { return a.number < b.number; });
    return out;
}

std::vector<TPortEntry> ListSystemSerialPorts(const fs::path &sysClassTty)
{
    std::vector<TPortEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        std::string tty = it->path().filename().string();
        int base;
        size_t prefix;
        if (tty.rfind("ttyACM", 0) == 0) {
            base = 100;
            prefix = 6;
        } else if (tty.rfind("ttyUSB", 0) == 0) {
            base = 200;
            prefix = 6;
        } else {
            continue;
        }
        std::string idx = tty.substr(prefix);
        if (idx.empty() || !std::all_of(idx.begin(), idx.end(), [](char c) { return c >= '0' && c <= '9'; }) || idx.size() > 2)
            continue;
        // device -> the USB interface; its parent is the USB device.
        std::error_code cec;
        fs::path usbDevice = fs::canonical(it->path() / "device", cec).parent_path();
        std::string vendor = ReadLine(usbDevice / "idVendor");
        std::string product = ReadLine(usbDevice / "idProduct");
        std::string productName = ReadLine(usbDevice / "product");
        std::string friendly;
        if (vendor == "0483" && product == "5740")
            friendly = "STMicroelectronics Virtual COM Port";
        else if (base == 100)
            friendly = "USB Serial Device";
        else
            friendly = productName.empty() ? "USB Serial Port" : productName;
        int n = base + std::atoi(idx.c_str());
        out.push_back({friendly + " (COM" + std::to_string(n) + ")", n, "/dev/" + tty});
    }
    std::sort(out.begin(), out.end(), [](const TPortEntry &a, const TPortEntry &b) { return a.number < b.number; });
    return out;
}

std::vector<TPortEntry> TSystemPorts::EnumeratePorts()
{
    std::vector<TPortEntry> out;
    if (includeSystem_)
        out = ListSystemSerialPorts();
    for (auto &e : ListVirtualPorts(virtualDir_.empty() ? VirtualPortDir() : virtualDir_))
        out.push_back(e);
    return out;
}

std::unique_ptr<ISerialPort> TSystemPorts::OpenPort(int number, std::string *error)
{
    for (auto &e : EnumeratePorts())
        if (e.number == number)
            return OpenSerialDevice(e.device, error);
    if (error)
        *error = ComDeviceName(number) + ": no such port";
    return nullptr;
}

bool TSystemPorts::PortHeld(const TPortEntry &port) { return SerialDeviceHeld(port.device); }

void TSystemPorts::SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string ComDeviceName(int number)
{
    return number <= 9 ? "COM" + std::to_string(number) : "\\\\.\\COM" + std::to_string(number);
}

TVirtualPortAnnouncement::~TVirtualPortAnnouncement() { Withdraw(); }

int TVirtualPortAnnouncement::Announce(const fs::path &dir, const std::string &baseName, const std::string &device,
                                       int preferredNumber, std::string *error, int firstNumber)
{
    Withdraw();
    std::error_code ec;
    if (dir.empty() || !dir.is_absolute()) {
        if (error)
            *error = ReasonText("no folder of this user's own");
        return -1;
    }
    // The folder is made 0700; one there already must be this user's own
    // and closed to others (its mode set on the open folder).
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
    if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) && !(st.st_mode & 022))
            ::fchmod(fd, 0700);
        ::close(fd);
    }
    if (!PrivatePortFolder(dir)) {
        if (error)
            *error = ReasonText("the port folder %s is not this user's own", dir.string());
        return -1;
    }
    // A number belongs to the pod that holds its lock file "COMn.lock"
    // (pods started together never share one); the lock goes with the pod
    // however it ends. Entries left under a number whose lock nobody holds
    // are a dead pod's and are taken over.
    auto tryNumber = [&](int n) -> bool {
        fs::path lockPath = LockPath(dir, n);
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        struct stat held{}, named{};
        // The file must still be the one under the name (a pod withdrawing
        // removes it before it lets go of the lock).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
            ::lstat(lockPath.c_str(), &named) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
            ::close(fd);
            return false;
        }
        // A lock file with other names is no pod's (pods make theirs with one
        // name) and is never written: its name is freed, and a new lock file
        // is made under it.
        if (held.st_nlink != 1 || !S_ISREG(held.st_mode)) {
            ::unlink(lockPath.c_str());
            ::close(fd);
            fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return false;
            }
        }
        std::error_code lec;
        for (fs::directory_iterator it(dir, lec), end; !lec && it != end; it.increment(lec))
            if (TrailingComNumber(it->path().filename().string()) == n)
                fs::remove(it->path(), lec);
        fs::path reservation = dir / ("COM" + std::to_string(n));
        fs::remove(reservation, lec);
        std::string text = std::to_string(::getpid()) + "\n" + device + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()) ||
            ::symlink(device.c_str(), reservation.c_str()) != 0) {
            ::unlink(lockPath.c_str());
            ::close(fd);
            return false;
        }
        lockFd_ = fd;
        return true;
    };
    int n = -1;
    if (preferredNumber > 0 && tryNumber(preferredNumber))
        n = preferredNumber;
    for (int k = firstNumber; n < 0 && k < 100; ++k)
        if (tryNumber(k))
            n = k;
    if (n < 0) {
        if (error)
            *error = "no free virtual port number in " + dir.string();
        return -1;
    }
    std::string friendly = baseName + " (COM" + std::to_string(n) + ")";
    fs::path entry = dir / friendly;
    fs::remove(entry, ec);
    if (::symlink(device.c_str(), entry.c_str()) != 0) {
        if (error)
            *error = entry.string() + ": " + std::strerror(errno);
        fs::remove(dir / ("COM" + std::to_string(n)), ec);
        ::unlink(LockPath(dir, n).c_str());
        ::close(lockFd_);
        lockFd_ = -1;
        return -1;
    }
    dir_ = dir;
    friendly_ = friendly;
    number_ = n;
    return n;
}

void TVirtualPortAnnouncement::Withdraw()
{
    if (number_ < 0)
        return;
    std::error_code ec;
    fs::remove(dir_ / friendly_, ec);
    fs::remove(dir_ / ("COM" + std::to_string(number_)), ec);
    ::unlink(LockPath(dir_, number_).c_str());
    ::close(lockFd_);
    lockFd_ = -1;
    number_ = -1;
    friendly_.clear();
}

} // namespace orlo
