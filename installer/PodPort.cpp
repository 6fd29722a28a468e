/*
 * Checks whether the pod's serial port can be opened, says in user text why not, and builds the
 * commands that install the pod's udev rule. TPodPortSystem gathers the paths and system calls the
 * check uses, with the real ones as defaults. CheckPodPort finds the pod's ports by friendly name
 * among the system and virtual ports, examines the first one it can't open for its group and the
 * user's membership, and looks for any rule file; DescribePodPort turns that result into lines of
 * text.
 */
#include "installer/PodPort.h"
#include "PodRuleText.h"

#include "common/Messages.h"
#include "installer/InstallerMessages.h"
#include "serial/SerialPort.h"

#include <QString>
#include <QSysInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace orlo {

namespace {

// The pod enumerates as this USB serial device; the port layer names it so.
// A simulated pod announces itself under either name.
constexpr std::string_view PodFriendlyNames[] = {"STMicroelectronics Virtual COM Port (", "Orlo Virtual COM Port ("};

bool IsPodPortName(const std::string &friendlyName)
{
    // rfind with position 0 is a prefix test, e.g. "Orlo Virtual COM Port (ttyACM0)" matches.
    for (std::string_view name : PodFriendlyNames)
        if (friendlyName.rfind(name, 0) == 0)
            return true;
    return false;
}

bool RealProcessHasGroup(gid_t gid)
{
    // The real and effective groups and the supplementary groups are those this process holds now;
    // a group the user joined after logging in is not among them.
    if (getegid() == gid || getgid() == gid)
        return true;
    int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // The second call's count is used, since the list may have changed between the calls; -1 means
    // no match.
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

bool RealUserListedInGroup(gid_t gid)
{
    // Reads the user and group databases rather than the process: a primary group or a member list
    // entry counts, which tells a newly joined group from one the process already holds.
    struct passwd *pw = getpwuid(getuid());
    struct group *gr = getgrgid(gid);
    if (!pw || !gr)
        return false;
    if (pw->pw_gid == gid)
        return true;
    for (char **m = gr->gr_mem; m && *m; ++m)
        if (std::string_view(*m) == pw->pw_name)
            return true;
    return false;
}

std::string RealGroupName(gid_t gid)
{
    struct group *gr = getgrgid(gid);
    return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

std::string UserName()
{
    struct passwd *pw = getpwuid(getuid());
    // Without a passwd entry the text "$USER" goes into the shown command, so the shell fills in
    // the name.
    return pw ? std::string(pw->pw_name) : std::string("$USER");
}

} // namespace

// CanOpen needs both read and write permission on the device node.
TPodPortSystem::TPodPortSystem()
    : VirtualPortDir(orlo::VirtualPortDir()),
      CanOpen([](const fs::path &p) { return ::access(p.c_str(), R_OK | W_OK) == 0; }),
      ProcessHasGroup(RealProcessHasGroup), UserListedInGroup(RealUserListedInGroup), GroupName(RealGroupName),
      Pkexec(SystemPkexec())
{
}

TPodPortCheck CheckPodPort(const TPodPortSystem &system)
{
    TPodPortCheck check;
    // A system port is named under DevDir by its device's last component, e.g. ttyACM0 becomes
    // DevDir/ttyACM0; a virtual port keeps its own device path.
    for (const TPortEntry &e : ListSystemSerialPorts(system.SysClassTty))
        if (IsPodPortName(e.friendlyName))
            check.Ports.push_back(system.DevDir / fs::path(e.device).filename());
    if (!system.VirtualPortDir.empty())
        for (const TPortEntry &e : ListVirtualPorts(system.VirtualPortDir))
            if (IsPodPortName(e.friendlyName))
                check.Ports.push_back(e.device);
    // Only the first port that can't be opened is examined. When stat fails, Group and the two
    // flags keep their initial values.
    for (const fs::path &port : check.Ports) {
        if (system.CanOpen(port))
            continue;
        check.Blocked = port;
        struct stat st;
        if (::stat(port.c_str(), &st) == 0) {
            check.Group = system.GroupName(st.st_gid);
            check.InGroup = system.ProcessHasGroup(st.st_gid);
            // ListedInGroup is true only when the process lacks the group but the database lists
            // the user, the case that needs a new login.
            check.ListedInGroup = !check.InGroup && system.UserListedInGroup(st.st_gid);
        }
        break;
    }
    std::error_code ec;
    // Any one rule file counts, and an error from exists counts as absent.
    check.RuleInstalled = fs::exists(system.RuleFile, ec);
    for (const fs::path &p : system.OtherRuleFiles)
        check.RuleInstalled = check.RuleInstalled || fs::exists(p, ec);
    return check;
}

std::string SystemInfoText(bool chinese)
{
    // The word size is 64 when Qt's build architecture name contains "64", e.g. x86_64 or arm64,
    // else 32.
    const std::string bits = QSysInfo::buildCpuArchitecture().contains("64") ? "64" : "32";
    return (QSysInfo::prettyProductName() + "  Linux " + QSysInfo::kernelVersion()).toStdString() + " " +
           FillMessageText(GetInstallerText(InstallerMsgWordBits, chinese), bits);
}

std::vector<std::string> DescribePodPort(const TPodPortCheck &check, const TPodPortSystem &system, bool chinese)
{
    auto text = [chinese](uint16_t n) { return GetInstallerText(n, chinese); };
    std::vector<std::string> lines;
    if (check.Ports.empty()) {
        lines.push_back(text(InstallerMsgPodPortNotFound));
    } else {
        std::string list;
        for (const fs::path &p : check.Ports)
            list += (list.empty() ? "" : ", ") + p.string();
        lines.push_back(text(InstallerMsgPodPort) + list);
        // No blocked port means every pod port opened. Otherwise a user already listed in the
        // group is told to log in again, and any other user gets the usermod command with the
        // group and user name.
        if (check.Blocked.empty()) {
            lines.push_back(text(InstallerMsgPortOpenNoDriverNeeded));
        } else if (check.ListedInGroup) {
            lines.push_back(FillMessageTextInTurn(text(InstallerMsgJoinedGroupLogInAgain), {check.Blocked.string(), check.Group},
                                                  std::string::npos));
        } else {
            const std::string command = "sudo usermod -aG " + check.Group + " " + UserName();
            lines.push_back(FillMessageTextInTurn(text(InstallerMsgNotInPortGroup),
                                                  {check.Blocked.string(), check.Group, command}, std::string::npos));
        }
    }
    if (check.RuleInstalled)
        lines.push_back(text(InstallerMsgPodUdevRuleInstalled) + system.RuleFile.string());
    else
        lines.push_back(text(InstallerMsgPodUdevRuleNotInstalled));
    return lines;
}

fs::path SystemPkexec()
{
    // The first executable pkexec is taken; with none, the usual path is still returned, so the
    // command names a program.
    for (const char *place : {"/usr/bin/pkexec", "/bin/pkexec"})
        if (::access(place, X_OK) == 0)
            return place;
    return "/usr/bin/pkexec";
}

const char *PodRuleText() { return BuiltInPodRule; }

std::vector<std::string> RuleTextInstallCommand(const TPodPortSystem &system)
{
    // The rule text is not part of the command: install copies /dev/stdin, so the caller writes
    // PodRuleText to the process's standard input. Mode 0644 makes the file readable by everyone.
    return {system.Pkexec.string(), "/usr/bin/install", "-m", "0644", "/dev/stdin", system.RuleFile.string()};
}

std::string RuleTextInstallByHand(const TPodPortSystem &system)
{
    // The end mark is no line of the rule (a rule line starts with a key or #).
    constexpr const char *End = "ORLO_POD_RULE_END";
    // A missing final newline is added so the end mark starts its own line, as a here-document
    // needs. The quoted mark keeps the shell from expanding $ or backticks in the rule.
    std::string text = PodRuleText();
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return "/usr/bin/install -m 0644 /dev/stdin " + system.RuleFile.string() + " <<'" + End + "'\n" + text + End;
}

} // namespace orlo
