// Port enumeration: serial devices from a sysfs tree, and the virtual ports
// that simulated pods announce.
#include "serial/SerialPort.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <stdlib.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace orlo;
using orlo::test::TempDir;
using orlo::test::WriteFileText;

// The terminal calls of this test binary, interposed so that a test can make
// a port's set-up fail as a device that refuses its settings does; every
// other call goes through to the C library.
namespace {
std::atomic<int> failTermiosGet{0}, failTermiosSet{0};
} // namespace

extern "C" int tcgetattr(int fd, struct termios *t)
{
    if (failTermiosGet) {
        errno = EIO;
        return -1;
    }
    static auto real = reinterpret_cast<int (*)(int, struct termios *)>(dlsym(RTLD_NEXT, "tcgetattr"));
    return real(fd, t);
}

extern "C" int tcsetattr(int fd, int action, const struct termios *t)
{
    if (failTermiosSet) {
        errno = EIO;
        return -1;
    }
    static auto real = reinterpret_cast<int (*)(int, int, const struct termios *)>(dlsym(RTLD_NEXT, "tcsetattr"));
    return real(fd, action, t);
}

namespace {
// A USB device folder with its identification files and one interface.
fs::path UsbDevice(const fs::path &root, const std::string &name, const std::string &vendor,
                   const std::string &product, const std::string &productName)
{
    fs::path dev = root / "devices" / name;
    fs::create_directories(dev / (name + ":1.0"));
    WriteFileText(dev / "idVendor", vendor + "\n");
    WriteFileText(dev / "idProduct", product + "\n");
    if (!productName.empty())
        WriteFileText(dev / "product", productName + "\n");
    return dev / (name + ":1.0");
}

// A pseudo-terminal whose other side the test holds.
struct Pty {
    int master = -1;
    std::string device;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            device = ptsname(master);
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

void Tty(const fs::path &root, const std::string &tty, const fs::path &interface)
{
    fs::create_directories(root / "class/tty" / tty);
    if (!interface.empty())
        fs::create_directory_symlink(interface, root / "class/tty" / tty / "device");
}
} // namespace

TEST(SerialPorts, SysfsDevicesGetFriendlyNames)
{
    TempDir root;
    Tty(root.path(), "ttyACM0", UsbDevice(root.path(), "1-1", "0483", "5740", "STM32 Virtual ComPort"));
    Tty(root.path(), "ttyACM3", UsbDevice(root.path(), "1-2", "1234", "0001", ""));
    Tty(root.path(), "ttyUSB1", UsbDevice(root.path(), "1-3", "10c4", "ea60", "CP2102 USB to UART"));
    Tty(root.path(), "ttyS0", {});
    auto ports = ListSystemSerialPorts(root / "class/tty");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].friendlyName, "STMicroelectronics Virtual COM Port (COM100)");
    EXPECT_EQ(ports[0].device, "/dev/ttyACM0");
    EXPECT_EQ(ports[1].friendlyName, "USB Serial Device (COM103)");
    EXPECT_EQ(ports[2].friendlyName, "CP2102 USB to UART (COM201)");
    EXPECT_EQ(ports[2].number, 201);
}

TEST(SerialPorts, VirtualPortsAreAnnouncedAndWithdrawn)
{
    TempDir dir;
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    const std::string &device = pty.device;
    {
        TVirtualPortAnnouncement a, b;
        std::string error;
        EXPECT_EQ(a.Announce(dir.path(), "Orlo Virtual COM Port", device, -1, &error), 3) << error;
        EXPECT_EQ(b.Announce(dir.path(), "USB Serial Device", device, 3, &error), 4) << error;
        auto ports = ListVirtualPorts(dir.path());
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0].friendlyName, "Orlo Virtual COM Port (COM3)");
        EXPECT_EQ(ports[0].device, device);
        EXPECT_EQ(ports[1].friendlyName, "USB Serial Device (COM4)");
        // A port that is still announced can be opened and written.
        auto port = OpenSerialDevice(ports[0].device, &error);
        ASSERT_TRUE(port) << error;
        uint8_t byte = 0x42, got = 0;
        EXPECT_EQ(port->Write(&byte, 1, 100), 1);
        EXPECT_EQ(::read(pty.master, &got, 1), 1);
        EXPECT_EQ(got, 0x42);
        // Nothing to read: the deadline passes.
        EXPECT_EQ(port->Read(&got, 1, 20), -1);
    }
    EXPECT_TRUE(ListVirtualPorts(dir.path()).empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Entries of a pod that died (its device is gone) are not listed, and
    // their number is taken over.
    fs::create_symlink("/dev/pts/does-not-exist", dir / "COM3");
    fs::create_symlink("/dev/pts/does-not-exist", dir / "Orlo Virtual COM Port (COM3)");
    EXPECT_TRUE(ListVirtualPorts(dir.path()).empty());
    TVirtualPortAnnouncement c;
    EXPECT_EQ(c.Announce(dir.path(), "Orlo Virtual COM Port", "/dev/null", -1, nullptr), 3);
    EXPECT_EQ(ListVirtualPorts(dir.path()).size(), 1u);
}

// A lock file found hard-linked to another file is never written: its name
// gets a lock file of its own, and the other file keeps its text.
TEST(SerialPorts, AHardLinkedLockFileIsReplacedNotWritten)
{
    TempDir dir, elsewhere;
    WriteFileText(elsewhere / "there", "the user's file");
    fs::create_hard_link(elsewhere / "there", dir / "COM3.lock");
    TVirtualPortAnnouncement a;
    std::string error;
    EXPECT_EQ(a.Announce(dir.path(), "Orlo Virtual COM Port", "/dev/null", -1, &error), 3) << error;
    EXPECT_EQ(orlo::test::ReadFileText(elsewhere / "there"), "the user's file");
    EXPECT_EQ(fs::hard_link_count(dir / "COM3.lock"), 1u);
    EXPECT_NE(orlo::test::ReadFileText(dir / "COM3.lock").find("/dev/null"), std::string::npos);
}

TEST(SerialPorts, OnlyTerminalsAreListedAndOpened)
{
    TempDir dir, elsewhere;
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    const std::string original = "precious data\n";
    WriteFileText(dir / "victim", original);
    // Entries that lead to a regular file, absolutely and relatively (each
    // held by a live announcement, so only what it leads to is in question).
    TVirtualPortAnnouncement absolute, relative, relativePty;
    std::string error;
    ASSERT_GT(absolute.Announce(dir.path(), "Orlo Virtual COM Port", (dir / "victim").string(), -1, &error), 0);
    ASSERT_GT(relative.Announce(dir.path(), "Orlo Virtual COM Port", "victim", -1, &error), 0);
    // A relative entry leads into the port folder, not the current folder:
    // "tty" is a terminal there and a regular file here.
    fs::create_symlink(pty.device, dir / "tty");
    WriteFileText(elsewhere / "tty", original);
    fs::path cwd = fs::current_path();
    fs::current_path(elsewhere.path());
    int n = relativePty.Announce(dir.path(), "Orlo Virtual COM Port", "tty", -1, &error);
    auto ports = ListVirtualPorts(dir.path());
    TSystemPorts system(dir.path(), false);
    auto viaRelative = system.OpenPort(n, &error);
    fs::current_path(cwd);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].number, n);
    EXPECT_EQ(ports[0].device, (dir / "tty").string());
    ASSERT_TRUE(viaRelative) << error;
    uint8_t byte = 0x5A, got = 0;
    EXPECT_EQ(viaRelative->Write(&byte, 1, 100), 1);
    EXPECT_EQ(::read(pty.master, &got, 1), 1);
    EXPECT_EQ(got, 0x5A);
    viaRelative->Close();
    EXPECT_FALSE(system.OpenPort(absolute.Number(), &error));
    EXPECT_FALSE(system.OpenPort(relative.Number(), &error));

    // Opened directly: refused, nothing written, truncated or created.
    for (fs::path p : {dir / "victim", elsewhere / "tty", dir / "missing", fs::path("/dev/null")}) {
        SCOPED_TRACE(p.string());
        error.clear();
        EXPECT_FALSE(OpenSerialDevice(p.string(), &error));
        EXPECT_EQ(error, p.string() + ": not a terminal");
    }
    EXPECT_EQ(orlo::test::ReadFileText(dir / "victim"), original);
    EXPECT_EQ(orlo::test::ReadFileText(elsewhere / "tty"), original);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// One client per port for every user, root included (whom the terminal's
// exclusive mode does not stop): a second open is refused as busy until
// the first port closes.
TEST(SerialPorts, ASecondOpenOfAPortIsBusyForEveryUser)
{
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    const std::string &device = pty.device;
    std::string error;
    auto first = OpenSerialDevice(device, &error);
    ASSERT_TRUE(first) << error;
    error.clear();
    EXPECT_FALSE(OpenSerialDevice(device, &error)) << "a second client on the same port (uid " << ::getuid() << ")";
    EXPECT_EQ(error, device + ": port busy");
    // Who holds it, as the system lists the lock: this process.
    TPortHolder holder;
    ASSERT_TRUE(FindPortHolder(device, holder));
    EXPECT_EQ(holder.Pid, ::getpid());
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(holder.Name, name);
    first.reset();
    // Once closed, nobody holds it.
    EXPECT_FALSE(FindPortHolder(device, holder));
    auto again = OpenSerialDevice(device, &error);
    EXPECT_TRUE(again) << error;
    again.reset();
}

TEST(SerialPorts, EntriesWithoutALivePodAreIgnoredAndTakenOver)
{
    TempDir dir;
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    // A pod that died left its entries and its lock file; nobody holds the
    // lock, though the device they name exists (its number was reused).
    fs::create_symlink(pty.device, dir / "COM3");
    fs::create_symlink(pty.device, dir / "Orlo Virtual COM Port (COM3)");
    WriteFileText(dir / "COM3.lock", "999999\n" + pty.device + "\n");
    // Entries that never had a lock file.
    fs::create_symlink(pty.device, dir / "Orlo Virtual COM Port (COM4)");
    EXPECT_TRUE(ListVirtualPorts(dir.path()).empty());
    // A live announcement whose lock names another device does not vouch for
    // an entry that leads elsewhere.
    TVirtualPortAnnouncement other;
    ASSERT_EQ(other.Announce(dir.path(), "Orlo Virtual COM Port", "/dev/null", 5, nullptr), 5);
    fs::remove(dir / "Orlo Virtual COM Port (COM5)");
    fs::create_symlink(pty.device, dir / "Orlo Virtual COM Port (COM5)");
    EXPECT_TRUE(ListVirtualPorts(dir.path()).empty());
    // A new pod takes the dead one's number over and is listed.
    TVirtualPortAnnouncement fresh;
    EXPECT_EQ(fresh.Announce(dir.path(), "USB Serial Device", pty.device, -1, nullptr), 3);
    auto ports = ListVirtualPorts(dir.path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].friendlyName, "USB Serial Device (COM3)");
    EXPECT_FALSE(fs::exists(dir / "Orlo Virtual COM Port (COM3)"));
    fresh.Withdraw();
    EXPECT_FALSE(fs::exists(dir / "COM3.lock"));
}

// A port whose raw mode cannot be set would echo and translate the frames'
// bytes: it is refused with the reason, and left closed, so that a later
// open of the same port succeeds.
TEST(SerialPorts, APortThatCannotBeSetUpIsRefusedWithTheReason)
{
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    const std::string &device = pty.device;
    const struct {
        std::atomic<int> *fault;
        const char *reason;
    } cases[] = {{&failTermiosSet, "cannot set the port to raw mode: Input/output error"},
                 {&failTermiosGet, "cannot read the port's settings: Input/output error"}};
    for (const auto &c : cases) {
        std::string error;
        *c.fault = 1;
        auto port = OpenSerialDevice(device, &error);
        *c.fault = 0;
        EXPECT_FALSE(port) << c.reason;
        EXPECT_EQ(error, device + ": " + c.reason);
        error.clear();
        auto again = OpenSerialDevice(device, &error);
        EXPECT_TRUE(again) << "the refused open left the port held: " << error;
    }
}

// The port folder, a pod's lock file and its device must be this user's
// own: a folder, lock or device of another user (or one others could
// write) lists no port, and no pod is announced into another user's folder.
TEST(SerialPorts, APortFolderLockOrDeviceOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing owners needs root";
    TempDir dir;
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    const fs::path ports = dir / "ports";
    std::string error;
    TVirtualPortAnnouncement mine;
    ASSERT_EQ(mine.Announce(ports, "Orlo Virtual COM Port", pty.device, -1, &error), 3) << error;
    ASSERT_EQ(ListVirtualPorts(ports).size(), 1u);
    EXPECT_EQ(fs::status(ports).permissions() & fs::perms::all, fs::perms::owner_all);
    const fs::path lock = ports / "COM3.lock";
    struct Case {
        const char *name;
        std::function<int()> spoil, mend;
    } cases[] = {
        {"folder of another user", [&] { return ::chown(ports.c_str(), 65534, 65534); },
         [&] { return ::chown(ports.c_str(), 0, 0); }},
        {"folder others may write", [&] { return ::chmod(ports.c_str(), 0777); },
         [&] { return ::chmod(ports.c_str(), 0700); }},
        {"lock of another user", [&] { return ::chown(lock.c_str(), 65534, 65534); },
         [&] { return ::chown(lock.c_str(), 0, 0); }},
        {"lock others may write", [&] { return ::chmod(lock.c_str(), 0666); },
         [&] { return ::chmod(lock.c_str(), 0600); }},
        {"device of another user", [&] { return ::chown(pty.device.c_str(), 65534, 65534); },
         [&] { return ::chown(pty.device.c_str(), 0, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.spoil(), 0);
        EXPECT_TRUE(ListVirtualPorts(ports).empty());
        ASSERT_EQ(c.mend(), 0);
        EXPECT_EQ(ListVirtualPorts(ports).size(), 1u);
    }
    // A folder made by another user at the place: no pod goes there.
    const fs::path theirs = dir / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    TVirtualPortAnnouncement refused;
    EXPECT_EQ(refused.Announce(theirs, "Orlo Virtual COM Port", pty.device, -1, &error), -1);
    EXPECT_NE(error.find("is not this user's own"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(theirs));
    // A relative port folder would be the working folder's: none.
    const char *before = std::getenv("ORLO_PORT_DIR");
    const std::string kept = before ? before : "";
    ::setenv("ORLO_PORT_DIR", "orlo-ports", 1);
    EXPECT_TRUE(VirtualPortDir().empty());
    if (before)
        ::setenv("ORLO_PORT_DIR", kept.c_str(), 1);
    else
        ::unsetenv("ORLO_PORT_DIR");
    EXPECT_EQ(refused.Announce("orlo-ports", "Orlo Virtual COM Port", pty.device, -1, &error), -1);
    EXPECT_FALSE(fs::exists("orlo-ports"));
}
