#pragma once
// The USB button's check on Linux: the pod's serial port needs no driver
// (the kernel's cdc_acm serves it) and no system file is patched. The check
// finds the pod's port, tells whether this user may open it and, where not,
// why (group membership, missing udev rule); the udev rule for the pod can
// then be installed through pkexec. A simulated pod's port, announced in the
// virtual port folder where the IDE, Tessio and orlotool look for it, counts
// as the pod's.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orlo {

struct TPodPortSystem {
    std::filesystem::path SysClassTty = "/sys/class/tty";
    std::filesystem::path DevDir = "/dev";
    // Where simulated pods announce their ports ($ORLO_PORT_DIR, else the
    // user's runtime folder), as the other programs of the suite read it.
    std::filesystem::path VirtualPortDir;
    // Where the rule is installed, and further places where a packaged copy counts.
    std::filesystem::path RuleFile = "/etc/udev/rules.d/60-orlo-pod.rules";
    std::vector<std::filesystem::path> OtherRuleFiles = {"/usr/lib/udev/rules.d/60-orlo-pod.rules",
                                                         "/lib/udev/rules.d/60-orlo-pod.rules"};
    // Whether this process may open a device for reading and writing.
    std::function<bool(const std::filesystem::path &)> CanOpen;
    // Whether this process has the group, and whether the user is listed in
    // it (in /etc/group) without having it yet in this session.
    std::function<bool(gid_t)> ProcessHasGroup;
    std::function<bool(gid_t)> UserListedInGroup;
    std::function<std::string(gid_t)> GroupName;
    // pkexec by its place in the system's own folders, never looked up in
    // PATH (a folder there may be the user's, or anyone's).
    std::filesystem::path Pkexec;
    TPodPortSystem(); // the real system
};

struct TPodPortCheck {
    std::vector<std::filesystem::path> Ports; // the pod's serial devices
    std::filesystem::path Blocked;            // the first one this user may not open
    std::string Group;                        // its group
    bool InGroup = false;                     // the process has that group
    bool ListedInGroup = false;               // the user was added to it (log in again)
    bool RuleInstalled = false;
    bool Ready() const { return !Ports.empty() && Blocked.empty(); }
};

TPodPortCheck CheckPodPort(const TPodPortSystem &system);

// The system line of the dialog: distribution, kernel and 32 or 64 bits.
std::string SystemInfoText(bool chinese);
// The dialog's text: what was found and, where the port cannot be used, why
// and what to do.
std::vector<std::string> DescribePodPort(const TPodPortCheck &check, const TPodPortSystem &system, bool chinese);

// The rule's text as this program holds it (built in), and the command that
// installs that text, given on its standard input, as root:
// <system.Pkexec> /usr/bin/install -m 0644 /dev/stdin <system.RuleFile>. No
// file that may change between the check and the install (one in a folder
// the user can write) is read as root.
const char *PodRuleText();
std::vector<std::string> RuleTextInstallCommand(const TPodPortSystem &system);
// What the administrator may run by hand when pkexec did not install the
// rule: the same install of the built-in text, the text given inline (a
// here-document), so that what is installed is what the advice shows.
std::string RuleTextInstallByHand(const TPodPortSystem &system);
// The first of /usr/bin/pkexec and /bin/pkexec that is there, else the first.
std::filesystem::path SystemPkexec();

} // namespace orlo
