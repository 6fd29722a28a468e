#pragma once
// The serial platform layer: raw serial ports with deadlines, and the list of
// ports by friendly name. Real devices come from sysfs; simulated pods
// announce pseudo-terminals as virtual ports in a per-user folder
// ($ORLO_PORT_DIR, else $XDG_RUNTIME_DIR/orlo-ports). Every friendly name ends
// in "(COMn)"; n maps back to the device.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orlo {

struct TPortEntry {
    std::string friendlyName; // "Orlo Virtual COM Port (COM3)"
    int number = -1;          // n of "(COMn)"
    std::string device;       // /dev/pts/7, /dev/ttyACM0
};

// One open port. Reads and writes complete only when every byte has moved;
// a deadline passed or a broken port gives -1. Any thread may use a port,
// but only one thread at a time: callers serialise its use (the link lock).
class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    virtual int Write(const uint8_t *data, int count, int timeoutMs) = 0;
    virtual int Read(uint8_t *data, int count, int timeoutMs) = 0;
    // Drops bytes received but not yet read (a late answer to an earlier
    // command must not be taken for the next one's).
    virtual void DiscardInput() = 0;
    virtual void Close() = 0;
};

// What the link needs of the platform: the port list, opening a port by its
// number, whether another client holds a listed port, and waiting.
class IPortSystem {
public:
    virtual ~IPortSystem() = default;
    virtual std::vector<TPortEntry> EnumeratePorts() = 0;
    virtual std::unique_ptr<ISerialPort> OpenPort(int number, std::string *error) = 0;
    virtual bool PortHeld(const TPortEntry &port) = 0;
    virtual void SleepMs(int ms) = 0;
};

// The real platform: sysfs and the virtual port folder, termios ports.
class TSystemPorts : public IPortSystem {
public:
    // virtualDir empty: VirtualPortDir(); includeSystem false lists only the
// Whether dir may hold this user's virtual ports: a full path of a folder of
// the user's own that no other user can change (nor a folder above it).
bool PrivatePortFolder(const std::filesystem::path &dir);
    // virtual ports (tests that must not see the machine's devices).
    explicit TSystemPorts(std::filesystem::path virtualDir = {}, bool includeSystem = true)
        : virtualDir_(std::move(virtualDir)), includeSystem_(includeSystem)
    {
    }
    std::vector<TPortEntry> EnumeratePorts() override;
    std::unique_ptr<ISerialPort> OpenPort(int number, std::string *error) override;
    bool PortHeld(const TPortEntry &port) override;
    void SleepMs(int ms) override;

private:
    std::filesystem::path virtualDir_;
    bool includeSystem_;
};

// Opens a terminal device in raw mode (exclusive while open, 2400 8N1, input
// flushed). Anything that is not a terminal is refused ("not a terminal");
// a terminal another client holds gives "port busy".
std::unique_ptr<ISerialPort> OpenSerialDevice(const std::string &device, std::string *error);
// Whether another client holds the terminal device (an open of it would
// give "port busy"); the device is opened and closed again, its settings
// untouched.
bool SerialDeviceHeld(const std::string &device);

// The process that holds the lock on a port (OpenSerialDevice's, which
// makes another open "port busy"), as the system lists it in /proc/locks:
// its id and its name (/proc/PID/comm). False when no process holds it, or
// the system does not tell.
struct TPortHolder {
    int Pid = 0;
    std::string Name; // empty when the system does not give it
};
bool FindPortHolder(const std::string &device, TPortHolder &holder);

// The folder where simulated pods announce their ports.
std::filesystem::path VirtualPortDir();
// Virtual ports announced there. Only entries that lead to a character
// device which a live pod still serves (it holds the lock file of the
// entry's number, which names that device) are listed; a relative entry is
// read against dir.
std::vector<TPortEntry> ListVirtualPorts(const std::filesystem::path &dir);
// Serial devices of the machine from sysfs (ttyACM*, ttyUSB*).
std::vector<TPortEntry> ListSystemSerialPorts(const std::filesystem::path &sysClassTty = "/sys/class/tty");

// The device name the port would have on the pod's original platform:
// "COM9" up to 9, "\\.\COM12" above; used in the link log.
std::string ComDeviceName(int number);

// Announces a device as a virtual port under "<baseName> (COMn)" with the
// lowest free n from firstNumber on, and holds the lock file "COMn.lock"
// (naming this process and the device) while announced; withdrawn when the
// object goes.
class TVirtualPortAnnouncement {
public:
    TVirtualPortAnnouncement() = default;
    ~TVirtualPortAnnouncement();
    TVirtualPortAnnouncement(const TVirtualPortAnnouncement &) = delete;
    TVirtualPortAnnouncement &operator=(const TVirtualPortAnnouncement &) = delete;
    // Returns the port number, or -1 with error. preferredNumber, when not
    // -1 and free, is taken (a pod that comes back keeps its number).
    int Announce(const std::filesystem::path &dir, const std::string &baseName, const std::string &device,
                 int preferredNumber, std::string *error, int firstNumber = 3);
    void Withdraw();
    const std::string &FriendlyName() const { return friendly_; }
    int Number() const { return number_; }

private:
    std::filesystem::path dir_;
    std::string friendly_;
    int number_ = -1;
    int lockFd_ = -1; // the lock on "COMn.lock", held while announced
};

} // namespace orlo
