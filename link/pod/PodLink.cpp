// The pod link's transport: port discovery, open and close, frame exchange,
// reply collection, latches and the link log.
#include "link/pod/PodLink.h"

#include "common/AtomicFile.h"
#include "common/Bytes.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "podproto/PodProtocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace orlo {

// This is the base profile; Tessio and Vsk51 start from a copy of it, VskArm starts from Vsk51,
// and each changes only what it sets.
TLinkProfile TLinkProfile::Ide()
{
    TLinkProfile p;
    p.Deliverable = TDeliverable::Ide;
    p.ClassANames = {"STMicroelectronics Virtual COM Port", "Orlo Virtual COM Port"};
    p.ClassBNames = {"USB Serial Device", "USB 串行设备"};
    p.AcceptedKinds = {2, 3, PodKindD, PodKindS};
    return p;
}

TLinkProfile TLinkProfile::Tessio()
{
    TLinkProfile p = Ide();
    p.Deliverable = TDeliverable::Tessio;
    // Tessio does not accept PodKindD pods and sets its own image versions and layout words.
    p.AcceptedKinds = {2, 3, PodKindS};
    p.HasLinkLog = false;
    p.StatusClearedBeforeSend = true;
    p.SimulatorTest = false;
    p.FpgaCaptureVersion = 0x10F00100;
    p.FpgaGeneratorVersion = 0x10F00200;
    p.Kind3CaptureVersion = 0x10020100;
    p.Kind3GeneratorVersion = 0x10020200;
    p.Kind2LayoutWord = 0x10F00100;
    p.Kind3LayoutWord = 0x10F00100;
    return p;
}

// Vsk51 matches a single class-A name, keeps Ide's class-B names and accepts only PodKindL pods.
// ConnectPX2 makes no updates for this profile or for VskArm.
TLinkProfile TLinkProfile::Vsk51()
{
    TLinkProfile p = Ide();
    p.Deliverable = TDeliverable::Vsk51;
    p.ClassANames = {"STMicroelectronics Virtual COM Port"};
    p.AcceptedKinds = {PodKindL};
    p.HasLinkLog = false;
    p.RemapKindD = false;
    p.SimulatorTest = false;
    return p;
}

TLinkProfile TLinkProfile::VskArm()
{
    TLinkProfile p = Vsk51();
    p.Deliverable = TDeliverable::VskArm;
    p.BlockFrameData = 58;
    return p;
}

TPodLink::TPodLink(IPortSystem &ports, TLinkProfile profile, TLinkTiming timing)
    : Profile(std::move(profile)), Timing(timing), ports_(ports)
{
}

// The port is closed before the log, so the close can still be logged.
TPodLink::~TPodLink()
{
    CloseCOM();
    CloseLinkLog();
}

// ---------------------------------------------------------------- discovery

int PortNumberFromName(const std::string &name, size_t afterMatch)
{
    // The first digit must appear within 11 characters after the matched text. Digits are then
    // read until a non-digit or a ')', and a number above 65535 gives -1. For example, "USB Serial
    // Device (COM7)", matched on "USB Serial Device", skips " (COM" and returns 7.
    size_t i = afterMatch;
    size_t limit = afterMatch + 11;
    while (i < name.size() && i < limit && !(name[i] >= '0' && name[i] <= '9'))
        ++i;
    if (i >= name.size() || i >= limit)
        return -1;
    long n = 0;
    while (i < name.size() && name[i] != ')') {
        if (name[i] < '0' || name[i] > '9')
            break;
        n = n * 10 + (name[i] - '0');
        if (n > 65535)
            return -1;
        ++i;
    }
    return int(n);
}

int TPodLink::FindPodPort()
{
    // PortSearchBusy stays set for the whole search, with a 1 ms sleep on each side of it.
    PortSearchBusy = true;
    ports_.SleepMs(1);
    int port = SearchPorts();
    PortSearchBusy = false;
    ports_.SleepMs(1);
    return port;
}

int TPodLink::SearchPorts()
{
    struct Found {
        TPortEntry entry;
        bool classA;
    };
    std::vector<Found> list;
    bool anyA = false, anyB = false;
    for (const TPortEntry &e : ports_.EnumeratePorts()) {
        // Names are cut to 255 characters and logged before matching.
        std::string name = e.friendlyName.substr(0, 255);
        LinkLog(name);
        auto match = [&](const std::vector<std::string> &texts, std::string &which) -> size_t {
            for (const auto &t : texts) {
                size_t at = name.find(t);
                if (at != std::string::npos) {
                    which = t;
                    return at + t.size();
                }
            }
            return std::string::npos;
        };
        std::string which;
        bool classA = true;
        // The class-A texts are tried first; a name that matches no text of either class is
        // skipped.
        size_t after = match(Profile.ClassANames, which);
        if (after == std::string::npos) {
            classA = false;
            after = match(Profile.ClassBNames, which);
        }
        if (after == std::string::npos)
            continue;
        if (which != "Orlo Virtual COM Port")
            LinkLog(name + " CHECKED: " + which);
        PortFriendlyName = name;
        int number = PortNumberFromName(name, after);
        if (number < 0)
            continue; // a name without a number cannot be opened
        Found f{{name, number, e.device}, classA};
        // The list holds at most 100 entries; after that, each new entry replaces the last.
        if (list.size() < 100)
            list.push_back(f);
        else
            list.back() = f;
        (classA ? anyA : anyB) = true;
    }
    if (!anyA && !anyB)
        return -1;
    std::vector<TPortEntry> kept;
    // If any class-A port was found, only class-A ports are kept; otherwise only the class-B ones
    // are.
    for (auto &f : list)
        if (f.classA == anyA)
            kept.push_back(f.entry);
    if (kept.empty())
        return -1;
    if (kept.size() == 1) {
        PortFriendlyName = kept[0].friendlyName;
        return kept[0].number;
    }
    // With several candidates, the port opened last is taken; the user is asked only when it is
    // not among them.
    for (auto &e : kept)
        if (e.number == LastPort) {
            PortFriendlyName = e.friendlyName;
            return LastPort;
        }
    return ChoosePort(kept);
}

int TPodLink::ChoosePort(const std::vector<TPortEntry> &ports)
{
    // The chooser's texts follow the system language, not the IDE's.
    bool zh = SystemLanguageIsChinese();
    std::vector<std::string> names;
    // Which ports another program holds now: a prompt that cannot ask the
    // user takes a free one.
    std::vector<bool> held;
    for (auto &p : ports) {
        names.push_back(p.friendlyName);
        held.push_back(ports_.PortHeld(p));
    }
    int row = Prompt().Choose(zh ? "选择通信端口" : "Select PORT", zh ? "好" : "Ok", names, held);
    // The port is closed whatever row comes back.
    CloseCOM();
    // A negative row, or one past the list, gives -1, as SearchPorts does when nothing matched.
    if (row < 0 || row >= int(ports.size()))
        return -1;
    PortFriendlyName = ports[size_t(row)].friendlyName;
    return ports[size_t(row)].number;
}

// ------------------------------------------------------------ open / close

void TPodLink::OpenCOM(int port)
{
    std::lock_guard lock(LinkLock); // no exchange may use the port meanwhile
    ResetLinkLatch();
    if (PortOpen)
        CloseCOM();
    PortOpen = true;
    // Each open resets the reply timeout to 1000 ms.
    ReplyTimeout = 1000;
    std::string error;
    port_ = ports_.OpenPort(port, &error);
    // One retry is made after 500 ms.
    if (!port_) {
        ports_.SleepMs(500);
        port_ = ports_.OpenPort(port, &error);
    }
    // The previous open's error and holder details are cleared first, so PortBusyText describes
    // this open only.
    PortError.clear();
    PortBusyDevice.clear();
    PortHolder = {};
    if (!port_) {
        PortError = error;
        // Another client holds the port (a second program on the same pod):
        // who, where the system says.
        constexpr std::string_view busy = ": port busy";
        if (error.size() > busy.size() && error.ends_with(busy)) {
            // For example, an error of "ttyACM0: port busy" gives the device "ttyACM0".
            PortBusyDevice = error.substr(0, error.size() - busy.size());
            FindPortHolder(PortBusyDevice, PortHolder);
        }
        LinkLog("OpenCOM failed: " + ComDeviceName(port) + " " + error);
        return; // PortOpen stays set: the next exchange fails and latches
    }
    // LastPort changes only on a successful open; SearchPorts and WaitForRestart both rely on it.
    LastPort = port;
    LinkLog("OpenCOM: " + std::to_string(port));
}

// The text is empty unless the last open failed as busy; the holder's process is added only for a
// positive pid, with "?" in place of a missing name.
std::string TPodLink::PortBusyText(bool chinese) const
{
    if (PortBusyDevice.empty())
        return {};
    std::string text = FillMessageText(GetMessageText(MsgPortHeldByAnother, chinese), PortBusyDevice);
    if (PortHolder.Pid > 0)
        text += FillMessageTextInTurn(GetMessageText(MsgPortHolderProcess, chinese),
                                      {PortHolder.Name.empty() ? "?" : PortHolder.Name, std::to_string(PortHolder.Pid)});
    return text;
}

// The keep-alive and connected flags are cleared too, so a port that is opened again starts with
// both cleared.
void TPodLink::CloseCOM()
{
    std::lock_guard lock(LinkLock);
    KeepAlive = false;
    PodConnected = false;
    if (port_) {
        port_->Close();
        port_.reset();
    }
    PortOpen = false;
}

int TPodLink::WriteCOM(const uint8_t *buffer, int count)
{
    // Without a port, both WriteCOM and ReadCOM return -1, which never equals the positive count
    // asked for, so the callers latch the failure.
    if (!port_)
        return -1;
    return port_->Write(buffer, count, Stretched(1000));
}

int TPodLink::ReadCOM(uint8_t *buffer, int count)
{
    if (!port_)
        return -1;
    // The read timeout is the one the most recent SendCommand set.
    return port_->Read(buffer, count, Stretched(uint16_t(ReplyTimeout)));
}

// ---------------------------------------------------------------- exchange

void TPodLink::SetFrame(std::initializer_list<uint8_t> bytes)
{
    // Fills CmdFrame from its start, and its first byte is the frame length that SendCommand
    // reads. SendCommand overwrites the byte at that length minus one with the check byte.
    int i = 0;
    for (uint8_t b : bytes)
        CmdFrame[i++] = b;
}

bool TPodLink::SendCommand(bool waitReply, int timeoutMs)
{
    // The timeout is stored even when nothing is sent.
    ReplyTimeout = timeoutMs;
    if (!PortOpen)
        LinkFailed = true;
    if (LinkFailed)
        return false;
    CommandBusy = true;
    // These are preset so that a reply that never arrives leaves neither an earlier reply's type
    // nor its length behind; SendTargetCommand checks both.
    ReplyFrame[0] = 0x12;
    ReplyFrame[1] = 0x34;
    ReplyLength = 0;
    // While LoaderRunning is set, a command of the target or bulk class returns false without
    // latching the link.
    if (LoaderRunning && (CmdFrame[1] == podproto::ClassTarget || CmdFrame[1] == podproto::ClassBulk)) {
        // The loader would leave it unanswered; the link itself is sound.
        LinkLog("  refused: class " + std::to_string(CmdFrame[1]) + " command " + std::to_string(CmdFrame[2]) +
                " while the pod runs its loader");
        CommandBusy = false;
        return false;
    }
    int l = CmdFrame[0];
    if (l < 4) {
        // A frame too short to carry class, code and check byte is a fault of
        // the caller; nothing is sent.
        LinkFailed = true;
    } else {
        // The check byte covers the first l - 1 bytes; for example, a 4-byte frame holds the
        // length, class, code and check byte.
        CmdFrame[l - 1] = podproto::CheckByte(CmdFrame, l - 1);
        // Pending input is dropped before a command that waits, so an older reply is not taken as
        // its answer.
        if (port_ && waitReply)
            port_->DiscardInput();
        if (WriteCOM(CmdFrame, l) != l)
            LinkFailed = true;
        if (waitReply && !LinkFailed)
            ReadReply();
    }
    // Any failure closes the port, so every exchange after it fails at once until OpenCOM runs
    // again.
    if (LinkFailed)
        CloseCOM();
    CommandBusy = false;
    return !LinkFailed;
}

void TPodLink::ReadReply()
{
    // Reads at most 20 frames, each a length byte followed by length - 1 more bytes. Bulk frames
    // append the data after their two-byte head to BulkReply, with the first bulk type restarting
    // the count. The first frame of any other type is copied to ReplyFrame and ends the loop, so
    // after 20 bulk frames ReplyLength stays 0.
    for (int frame = 0; frame < 20 && !LinkFailed; ++frame) {
        if (ReadCOM(RxFrame, 1) != 1) {
            LinkFailed = true;
            break;
        }
        int l = RxFrame[0];
        if (l < 2) {
            LinkFailed = true; // no room for a type byte: not a frame
            break;
        }
        if (ReadCOM(RxFrame + 1, l - 1) != l - 1) {
            LinkFailed = true;
            break;
        }
        uint8_t type = RxFrame[1];
        if (type == podproto::ReplyBulkFirst || type == podproto::ReplyBulkNext) {
            if (type == podproto::ReplyBulkFirst)
                BulkCount = 0;
            if (BulkCount + (l - 2) > int(sizeof BulkReply)) {
                LinkFailed = true; // more bulk data than the buffer holds
                break;
            }
            std::memcpy(BulkReply + BulkCount, RxFrame + 2, size_t(l - 2));
            BulkCount += l - 2;
            continue;
        }
        std::memcpy(ReplyFrame, RxFrame, size_t(l));
        ReplyLength = l;
        break;
    }
}

bool TPodLink::SendTargetCommand(int timeoutMs)
{
    if (LinkFailed)
        return false;
    const bool sent = SendCommand(true, timeoutMs);
    if (LinkFailed || !sent)
        return false; // not sent to a pod in its loader: nothing is latched
    if (ReplyFrame[1] != podproto::ReplyTarget || ReplyLength == 0) {
        LinkFailed = true; // the port stays open until the next OpenCOM
        return false;
    }
    // The length and type bytes are dropped, so the reply fields start at offset 0 for ReplyU32
    // and ReplyU16.
    std::memmove(ReplyFrame, ReplyFrame + 2, sizeof ReplyFrame - 2);
    ReplyLength -= 2;
    return true;
}

bool TPodLink::TargetExchange(int needed, int timeoutMs)
{
    if (!SendTargetCommand(timeoutMs))
        return false;
    if (!ReplyHas(0, needed)) {
        LinkFailed = true; // fewer reply bytes than the command's fields
        return false;
    }
    return true;
}

uint32_t TPodLink::ReplyU32(int o) const { return GetLe32(ReplyFrame + o); }

uint16_t TPodLink::ReplyU16(int o) const { return GetLe16(ReplyFrame + o); }

void TPodLink::Wait(int ms) { ports_.SleepMs(Timing.Wait(ms)); }

// Without a known last port, or with WaitPercent at 100 or more, this is a plain wait. Otherwise
// the port list is polled every 5 ms: the wait ends once LastPort has left the list and come back
// and Timing.Wait(ms) has passed, or after Stretched(ms) in any case.
void TPodLink::WaitForRestart(int ms)
{
    if (Timing.WaitPercent >= 100 || LastPort < 0) {
        Wait(ms);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto least = start + std::chrono::milliseconds(Timing.Wait(ms));
    const auto most = start + std::chrono::milliseconds(Stretched(ms));
    bool withdrawn = false;
    for (;;) {
        const auto entries = ports_.EnumeratePorts();
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [this](const TPortEntry &e) { return e.number == LastPort; });
        withdrawn = withdrawn || !listed;
        const auto now = Clock::now();
        if ((withdrawn && listed && now >= least) || now >= most)
            return;
        ports_.SleepMs(5);
    }
}

// ----------------------------------------------------------------- link log

std::string TPodLink::LinkLogPath() const
{
    // Without a user state folder the path is empty, which OpenLinkLog treats as no log.
    const std::filesystem::path state = UserStateDir();
    return state.empty() ? std::string() : (state / "PX2_LOG.LOG").string();
}

void TPodLink::OpenLinkLog(bool enable)
{
    CloseLinkLog();
    if (!enable || !Profile.HasLinkLog)
        return;
    // The log is a new file that takes its name: a link planted in its
    // place, or another file hard-linked there, is replaced, never written
    // into. Without a folder of the user's own there is no log (never one
    // in the working folder).
    const std::string path = LinkLogPath();
    if (path.empty())
        return;
    const int fd = CreateFileAtName(path, 0600);
    if (fd < 0)
        return;
    // If fdopen fails, the descriptor is closed here; after success, the fclose in CloseLinkLog
    // closes it.
    log_ = ::fdopen(fd, "w");
    if (!log_) {
        ::close(fd);
        return;
    }
    LinkLogOpen = true;
    // A failed header write ends logging at once.
    if (std::fputs("OrloSTC LOG file\n", log_) < 0 || std::fflush(log_) != 0)
        CloseLinkLog();
}

void TPodLink::LinkLog(const std::string &text)
{
    if (!LinkLogOpen || !log_)
        return;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    char head[64];
    // Each line reads "hh:mm:ss.mmm   COMErr: FALSE  - text" or the same with TRUE, showing
    // whether the link had latched when the line was written.
    std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d   COMErr: %s - ", local.tm_hour, local.tm_min,
                  local.tm_sec, ms, LinkFailed ? "TRUE  " : "FALSE ");
    if (std::fputs(head, log_) < 0 || std::fputs(text.c_str(), log_) < 0 || std::fputc('\n', log_) < 0 ||
        std::fflush(log_) != 0)
        CloseLinkLog(); // a write error ends the logging
}

void TPodLink::CloseLinkLog()
{
    if (log_)
        std::fclose(log_);
    log_ = nullptr;
    LinkLogOpen = false;
}

// Only the exact arguments "/L" and "/l" count.
bool HasLinkLogSwitch(const std::vector<std::string> &args)
{
    for (const auto &a : args)
        if (a == "/L" || a == "/l")
            return true;
    return false;
}

} // namespace orlo
