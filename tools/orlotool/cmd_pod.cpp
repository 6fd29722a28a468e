// orlotool pod: the pod link on the command line (ports, connect and update,
// version, pod and analyser registers, a capture).
#include "ToolCommand.h"

#include "analyser/core/AnalyserState.h"
#include "analyserlink/LinkAnalyserPod.h"
#include "link/pod/PodLink.h"
#include "common/Helpers.h"
#include "common/PodHelpers.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

namespace orlo::tool {
const TToolForm &PodMonitorForm();
int RunPodMonitor(TPodLink &link, const TCommandLine &line, const std::vector<std::string> &steps);
} // namespace orlo::tool

namespace {

using orlo::TPodLink;

// The form behind every pod subcommand except capture and monitor. Its options are also accepted
// alongside the other two forms. Its help text spells out the exact lines RunPod prints for list,
// connect, version and reg/lareg.
const orlo::tool::TToolForm PodForm = {
    "pod", "list|connect|version|reg read R|reg write R V|lareg read R|lareg write R V", SIZE_MAX,
    {
        {"--profile", "ide|tessio|vsk51|vskarm", "the link's profile (default ide)"},
        {"--wait-scale", "PERCENT", "restart waits, for the simulated pod"},
        {"--lakind", "0-3", "(connect) the analyser kind of the connect"},
        {"--log", "", "the link log PX2_LOG.LOG in the state folder"},
    },
    "    list:    one line per port that discovery sees: \"<n>\\t<A|B|->\\t<friendly name>\\t<device>\"\n"
    "             (A: the pod's own port kinds, B: the generic serial device, -: not a pod port).\n"
    "    connect: connect and update as the program does (the driver profiles only identify the pod);\n"
    "             prints \"port: <n> <friendly name>\", \"kind: <kind>\", \"serial: <8 hex digits>\" and one\n"
    "             \"programmed: <what>\" line per image written, or \"programmed: nothing\".\n"
    "    version: \"MVer <n> SVer <n> Monitor <n> Kind <n> EMU <n> Status <n>\".\n"
    "    reg/lareg read: the value as two hex digits; write: nothing. R and V take decimal, 0x.. or ..H.\n"
    "    A failed link prints \"pod: link failed\" on stderr (after the program that holds the port, when\n"
    "    one does) and exits with 1. With more than one pod, the first port is taken and stderr says\n"
    "    which; ORLO_PORT=COMn takes the port whose name ends in (COMn). The options above go with\n"
    "    every form of pod.\n"};

// The capture form. Its byte and number options fill the eight trigger bytes and the control byte
// that Capture builds before it touches the pod.
const orlo::tool::TToolForm CaptureForm = {
    "pod capture", "", SIZE_MAX,
    {
        {"--enable", "HEX", "the channels the trigger looks at (two hex digits; default FF)"},
        {"--level", "HEX", "the levels it waits for"},
        {"--level-mask", "HEX", "the channels whose level counts"},
        {"--edge", "CH", "the channel whose edge counts (0-7)"},
        {"--rising", "", "a rising edge"},
        {"--falling", "", "a falling edge (the default)"},
        {"--count", "N", "the trigger's count (1..65536; default 1)"},
        {"--position", "N", "the trigger's position in the capture (default: its middle)"},
        {"--auto", "", "captures without waiting for the trigger"},
    },
    "    Arms a capture and reads it out. Prints the port it used,\n"
    "    \"port: <n> <friendly name>\" (as connect does: with more than one pod, the one it read),\n"
    "    \"depth <d> wrapped <0|1> done <0|1>\", \"records <n> trigger <index>\", then one line per\n"
    "    record: \"<index> <value, 2 hex digits> <duration in ticks>\". done 0: the capture\n"
    "    was still armed (its trigger had not come) and the read-out ended it, as Stop does.\n"};

// The whole text, with the monitor session's part.
const std::string kUsageText = orlo::tool::FormUsage(PodForm) + "\n  orlotool " + orlo::tool::FormUsage(CaptureForm) +
                               "\n  orlotool " + orlo::tool::FormUsage(orlo::tool::PodMonitorForm());

// Every option of the pod's forms: each form then refuses the others' own.
orlo::tool::TToolForm AllPodOptions()
{
    // Starts from PodForm and appends the capture and monitor options, so ReadForm can accept any
    // of them in one pass. RunPod then rejects the ones that belong to another subcommand, via
    // OptionOfOtherForm.
    orlo::tool::TToolForm all = PodForm;
    for (const auto *form : {&CaptureForm, &orlo::tool::PodMonitorForm()})
        all.Options.insert(all.Options.end(), form->Options.begin(), form->Options.end());
    return all;
}

// The first option of form that line gives, when what is not that form's
// command ("" when none is).
std::string OptionOfOtherForm(const orlo::TCommandLine &line, const orlo::tool::TToolForm &form,
                              const std::string &what)
{
    // A form's Words are "pod capture" or "pod monitor". When the chosen subcommand is that form's
    // own, all of its options are allowed: what "capture" against CaptureForm gives "pod capture"
    // == Words, so nothing is returned.
    if (form.Words == "pod " + what)
        return {};
    // The option reported is the first one in the form's order, not the first on the command line.
    for (const orlo::TCommandOption &o : form.Options)
        if (line.Has(o.Name))
            return o.Name;
    return {};
}

// The options' values; the first bad one is named in bad ("--count 0: not a
// number 1..65536").
bool TakeNumber(const orlo::TCommandLine &line, const std::string &name, long long &value, long long lo,
                long long hi, std::string &bad)
{
    // An absent or empty value returns false and leaves value as the caller set it, so the
    // caller's default stands.
    std::string text = line.Value(name);
    if (text.empty())
        return false;
    // Only the first error is kept, because bad is written only while it is empty. The function
    // still returns true for a rejected value, so callers must look at bad, not the result.
    // Example: "--count 0" with lo 1 gives "--count 0: not a number 1..65536".
    if ((!orlo::tool::ParseNumber(text, value) || value < lo || value > hi) && bad.empty())
        bad = name + " " + text + ": not a number " + std::to_string(lo) + ".." + std::to_string(hi);
    return true;
}

// Works like TakeNumber, for a byte written as one or two hex digits. It returns true whenever the
// option has text.
bool TakeHexByte(const orlo::TCommandLine &line, const std::string &name, uint8_t &value, std::string &bad)
{
    std::string text = line.Value(name);
    if (text.empty())
        return false;
    unsigned v = 0;
    // A value is rejected if it is longer than two characters, if sscanf reads no hex number, or
    // if any character is not a hex digit. The last check refuses what %x would otherwise take,
    // such as a sign.
    if ((text.size() > 2 || std::sscanf(text.c_str(), "%x", &v) != 1 ||
         text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) &&
        bad.empty())
        bad = name + " " + text + ": not a byte of two hex digits (00..FF)";
    // The byte is stored even for rejected text. Capture returns on a non-empty bad before any
    // trigger byte is used.
    value = uint8_t(v);
    return true;
}

// Prints the link failure for the pod command and yields exit code 1, the code every failed pod
// exchange in this file returns.
int LinkFailedExit(const TPodLink &link)
{
    orlo::tool::SayLinkFailed("pod", link);
    return 1;
}

// A kind byte in printable ASCII (0x20..0x7E) prints as its character, anything else as decimal.
// For example, 0x41 prints "A" and 5 prints "5".
std::string KindText(uint8_t kind)
{
    if (kind >= 0x20 && kind < 0x7F)
        return std::string(1, char(kind));
    return std::to_string(kind);
}

// All options and stray arguments are checked before QuickConnect, so a bad option causes no pod
// traffic.
int Capture(TPodLink &link, const orlo::TCommandLine &line, const std::vector<std::string> &args)
{
    std::string bad;
    // Trigger bytes as built here: [0] enable mask (default FF), [1] levels, [2] level mask, [3]
    // edge channel bit, [4..5] count-1 low/high, [6..7] position low/high.
    std::array<uint8_t, 8> trigger{0xFF, 0, 0, 0, 0, 0, 0, 0};
    uint8_t laControl = 0;
    TakeHexByte(line, "--enable", trigger[0], bad);
    TakeHexByte(line, "--level", trigger[1], bad);
    TakeHexByte(line, "--level-mask", trigger[2], bad);
    // The level mask is limited to enabled channels. For example, enable 0F with level-mask FF
    // leaves 0F.
    trigger[2] &= trigger[0];
    long long v = 0;
    // The edge channel becomes a single bit: --edge 3 gives 0x08. Without --edge, byte [3] stays
    // 0.
    if (TakeNumber(line, "--edge", v, 0, 7, bad))
        trigger[3] = uint8_t(1u << v);
    if (line.Has("--rising"))
        laControl |= 0x20;
    // A position of -1 means "not given". It is replaced by the depth's middle after connecting,
    // because the depth is known only from the analyser.
    long long count = 1, position = -1;
    TakeNumber(line, "--count", count, 1, 65536, bad);
    TakeNumber(line, "--position", position, 0, 65535, bad);
    if (line.Has("--auto"))
        laControl |= 0x08;
    // A stray argument is reported only when no option was bad, so at most one message is printed.
    if (bad.empty() && !args.empty())
        bad = "unexpected argument '" + args[0] + "'";
    if (!bad.empty())
        return orlo::tool::BadArgument("pod", "capture: " + bad);
    link.QuickConnect();
    if (link.LinkFailed)
        return LinkFailedExit(link);
    std::cout << "port: " << link.LastPort << " " << link.PortFriendlyName << "\n";
    // The analyser's own capture control and read-out, over this link.
    orlo::TLinkAnalyserPod pod(link);
    // The analyser runs with the Ide host profile over a TLinkAnalyserPod that wraps this link. It
    // is given the connected pod's kind and the analyser LA kind, and InitLASettings runs before
    // the depth is read.
    orlo::TAnalyser analyser(orlo::THostProfile::For(orlo::AnalyserHost::Ide), &pod);
    analyser.PodKind = link.PodKind;
    analyser.LAKind = orlo::TLAKind::Analyser;
    analyser.InitLASettings();
    int depth = analyser.CaptureDepth();
    // Middle of the capture, by example: depth 4096 gives (4095)/2 = 2047.
    if (position < 0)
        position = (depth - 1) / 2;
    analyser.LAControl = laControl;
    // Count and position go in as little-endian 16-bit pairs. For example, count 300 is stored as
    // 299 = 0x012B, giving bytes 2B 01; position 2047 gives FF 07. Count 65536 is stored as FFFF.
    analyser.Trigger = {trigger[0], trigger[1], trigger[2], trigger[3], uint8_t(count - 1), uint8_t((count - 1) >> 8),
                        uint8_t(position), uint8_t(position >> 8)};
    analyser.StartLA();
    // Whether the capture ended by itself (its trigger came and the samples
    // after it are stored) or is still armed, before the read-out ends it
    // as the Stop button does.
    uint8_t status = 0;
    // Bit 1 of LA register 4, read here before ReadCapture, is the "done" flag printed below.
    if (!link.ReadLAReg(4, status) || link.LinkFailed)
        return LinkFailedExit(link);
    if (!analyser.ReadCapture() || link.LinkFailed)
        return LinkFailedExit(link);
    const auto &c = analyser.Capture;
    // wrapped is bit 0 of the analyser's LAStatus after the read-out; done comes from the status
    // byte read before it.
    std::cout << "depth " << depth << " wrapped " << (analyser.LAStatus & 1) << " done " << ((status >> 1) & 1)
              << "\n";
    std::cout << "records " << c.RecordCount << " trigger " << c.TriggerIndex << "\n";
    char record[64];
    for (int64_t i = 0; i < c.RecordCount; ++i) {
        // Each record line gives its index, the low byte of its value in two hex digits, and its
        // duration.
        std::snprintf(record, sizeof record, "%lld %02X %lld\n", (long long)i, unsigned(c.Records[size_t(i)].Value & 0xFF),
                      (long long)c.Records[size_t(i)].Duration);
        std::cout << record;
    }
    return 0;
}

// Reads every pod option at once, selects the link profile and checks the numeric options. It then
// refuses options of another subcommand, builds the link and dispatches on the first argument.
int RunPod(const std::vector<std::string> &argsIn)
{
    // Built once on the first call, then reused.
    static const orlo::tool::TToolForm all = AllPodOptions();
    orlo::TCommandLine line;
    // On a failed read, ReadForm's rc becomes the exit code.
    if (int rc = 0; !orlo::tool::ReadForm(all, argsIn, line, rc))
        return rc;
    std::vector<std::string> args = line.Arguments;
    std::string profileName = line.Value("--profile", "ide");
    orlo::TLinkProfile profile;
    if (profileName == "ide")
        profile = orlo::TLinkProfile::Ide();
    else if (profileName == "tessio")
        profile = orlo::TLinkProfile::Tessio();
    else if (profileName == "vsk51")
        profile = orlo::TLinkProfile::Vsk51();
    else if (profileName == "vskarm")
        profile = orlo::TLinkProfile::VskArm();
    else {
        return orlo::tool::BadArgument("pod", "--profile takes ide, tessio, vsk51 or vskarm");
    }
    std::string bad;
    // Without --wait-scale, the link keeps the program's own WaitPercent. The accepted range is
    // 0..1000, and --lakind accepts 0..3.
    long long scale = orlo::tool::ProgramLinkTiming().WaitPercent, laKind = 0;
    TakeNumber(line, "--wait-scale", scale, 0, 1000, bad);
    TakeNumber(line, "--lakind", laKind, 0, 3, bad);
    bool log = line.Has("--log");
    if (!bad.empty())
        return orlo::tool::BadArgument("pod", bad);
    // No subcommand prints usage on stderr and exits with 2, the same as an unknown subcommand at
    // the end.
    if (args.empty()) {
        std::cerr << "usage: orlotool " << kUsageText << "\n";
        return 2;
    }
    // Example: "pod list --rising" exits with "--rising belongs to pod capture".
    for (const auto *form : {&CaptureForm, &orlo::tool::PodMonitorForm()})
        if (const std::string other = OptionOfOtherForm(line, *form, args[0]); !other.empty())
            return orlo::tool::BadArgument("pod", other + " belongs to " + form->Words);
    orlo::TSystemPorts ports;
    // The link is built, its timing and LA kind set and its log opened before dispatch, so every
    // subcommand, capture and monitor included, uses the same configured link.
    TPodLink link(ports, profile, orlo::tool::ProgramLinkTiming());
    link.Timing.WaitPercent = int(scale);
    link.Config.LAKind = orlo::LAKindOf(unsigned(laKind));
    link.OpenLinkLog(log);
    std::string what = args[0];
    args.erase(args.begin());

    // Each subcommand matches only with its exact argument count. "pod list x" falls through to
    // the usage text and exit 2.
    if (what == "list" && args.empty()) {
        for (const auto &p : ports.EnumeratePorts()) {
            char cls = '-';
            // A name matching both an A and a B entry is listed as A, because B is tried only
            // while the class is still '-'.
            for (auto &t : profile.ClassANames)
                if (p.friendlyName.find(t) != std::string::npos)
                    cls = 'A';
            if (cls == '-')
                for (auto &t : profile.ClassBNames)
                    if (p.friendlyName.find(t) != std::string::npos)
                        cls = 'B';
            std::cout << p.number << '\t' << cls << '\t' << p.friendlyName << '\t' << p.device << '\n';
        }
        return 0;
    }
    if (what == "connect" && args.empty()) {
        // ConnectPX2 connects and updates. On failure, any UpdateError is printed before the
        // link-failed message.
        link.ConnectPX2();
        if (link.LinkFailed) {
            if (!link.UpdateError.empty())
                std::cerr << "pod: " << link.UpdateError << "\n";
            return LinkFailedExit(link);
        }
        std::cout << "port: " << link.LastPort << " " << link.PortFriendlyName << "\n";
        std::cout << "kind: " << KindText(link.PodKind) << "\n";
        std::cout << "serial: " << orlo::HexDWord(link.PodID) << "\n";
        if (link.Programmed.empty())
            std::cout << "programmed: nothing\n";
        for (auto &p : link.Programmed)
            std::cout << "programmed: " << p << "\n";
        return 0;
    }
    if (what == "version" && args.empty()) {
        // version opens the found port directly instead of using QuickConnect. A negative port
        // means no pod was found.
        int port = link.FindPodPort();
        if (port < 0)
            return LinkFailedExit(link);
        link.OpenCOM(port);
        auto v = link.GetVersion(1, 0);
        if (link.LinkFailed)
            return LinkFailedExit(link);
        std::cout << "MVer " << int(v.MVer) << " SVer " << int(v.SVer) << " Monitor " << int(v.Monitor) << " Kind "
                  << KindText(v.Kind) << " EMU " << int(v.EMU) << " Status " << int(link.PodStatus) << "\n";
        return 0;
    }
    // Two or three arguments pass this test; the checks below then pair read with R and write with
    // R V. For example, "reg read 5" passes, while "reg write 5" is refused before connecting.
    if ((what == "reg" || what == "lareg") && (args.size() == 2 || args.size() == 3)) {
        long long r = 0, val = 0;
        bool write = args[0] == "write";
        if (args[0] != "read" && !write)
            return orlo::tool::BadArgument("pod", what + " " + args[0] + ": read or write?");
        if (write != (args.size() == 3))
            return orlo::tool::BadArgument("pod", what + (write ? " write takes R V" : " read takes R"));
        // R and V are validated before QuickConnect, so a bad number never reaches the pod.
        if (!orlo::tool::ParseNumber(args[1], r) || r > 255)
            return orlo::tool::BadArgument("pod", what + " " + args[0] + " " + args[1] +
                                                      ": R is a register number 0..255");
        if (write && (!orlo::tool::ParseNumber(args[2], val) || val > 255))
            return orlo::tool::BadArgument("pod", what + " write " + args[1] + " " + args[2] +
                                                      ": V is a byte 0..255");
        link.QuickConnect();
        uint8_t value = 0;
        // reg selects the pod's registers and lareg the analyser's. The call's result and
        // LinkFailed are both checked.
        bool ok = what == "reg" ? (write ? link.WritePodReg(uint8_t(r), uint8_t(val))
                                         : link.ReadPodReg(uint8_t(r), value))
                                : (write ? link.WriteLAReg(uint8_t(r), uint8_t(val))
                                         : link.ReadLAReg(uint8_t(r), value));
        if (!ok || link.LinkFailed)
            return LinkFailedExit(link);
        if (!write) {
            char b[4];
            // b holds the two hex digits plus the terminator.
            std::snprintf(b, sizeof b, "%02X", value);
            std::cout << b << "\n";
        }
        return 0;
    }
    // capture and monitor receive the remaining arguments unchecked; each validates its own.
    if (what == "capture")
        return Capture(link, line, args);
    if (what == "monitor")
        return orlo::tool::RunPodMonitor(link, line, args);
    std::cerr << "usage: orlotool " << kUsageText << "\n";
    return 2;
}

} // namespace

// Registers "pod" with the full usage text and RunPod as its entry point.
ORLO_TOOL_COMMAND(pod, kUsageText, RunPod)
