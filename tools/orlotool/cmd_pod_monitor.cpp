// orlotool pod monitor: a debugging session on the target chip behind the
// pod, for trying the monitor by hand (see PodMonitorForm).
#include "ToolCommand.h"

#include "mcs51/Sfr.h"
#include "common/Helpers.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "link/pod/PodLink.h"
#include "link/target/TargetSession.h"
#include "toolchain/hex/IntelHex.h"
#include "podproto/ChipModels.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace orlo::tool {

// A function's own: orlotool pod's usage, made as the program starts, takes
// it from another file.
const TToolForm &PodMonitorForm()
{
    // A function-local static built on first call. pod's kUsageText, a namespace-scope initializer
    // in another file, can therefore call this at any point during start-up.
    static const TToolForm form = {
    "pod monitor", "STEP...", SIZE_MAX,
    {
        {"--chip", "N|NAME", "the chip (default index 0), which selects the pod model"},
        {"--pin", "P3.2", "the debug pin (default P3.2)"},
        {"--crystal", "I", "the crystal index (default 3)"},
        {"--no-int", "", "the debug pin without its interrupt"},
        {"--hex", "FILE", "the program the first go downloads"},
        {"--wait", "MS", "how long a go waits for a stop (default 2000)"},
    },
    "    A session with the monitor in the target chip; the steps run in order:\n"
    "      file                 write the monitor file HDMON.BIN for these options to the per-user\n"
    "                           data folder (no pod needed): \"file <path>\"\n"
    "      connect              connect the pod, start the monitor, reset and halt the target\n"
    "      start                start the monitor again and halt the target\n"
    "      read SPACE ADDR N    N bytes (ADDR and N in hex: 30, 30H or 0x30); SPACE data (00-FF\n"
    "                           direct), idata (indirect), xdata, sfr, code (the chip's flash);\n"
    "                           lines \"<space> <addr>: <bytes>\", 16 per line\n"
    "      write SPACE ADDR HEX bytes given as hex digits (data, idata, xdata, sfr); internal RAM\n"
    "                           reaches the chip at the next go\n"
    "      go BREAKS            BREAKS \"-\" or addresses \"010D,0200\" (hex); downloads --hex on the\n"
    "                           first go, plants the breakpoints, resumes and waits --wait ms\n"
    "                           for a stop: \"halted at PC <pc>\" or \"running\"\n"
    "      halt                 stop a running target: \"halted at PC <pc>\" or \"pause failed\"\n"
    "    connect and start print \"monitor <start>-<end> break <entry> class <n>\" and the halt line\n"
    "    \"halted at PC <pc> SP <sp>\".\n"
    "    Every step is checked before the first runs: a bad one exits with 2 and runs nothing.\n"
    "    The --hex file is read before the first step as well: one that cannot be read exits with 1.\n"
    "    A read, write or go while the target runs is refused (\"target running; halt first\"). A\n"
    "    lost target prints \"pod: target lost\" on stderr, a refused step its reason; both exit 1.\n"};
    return form;
}

namespace {

// Adds the state that carries across the steps of one command line to the target session, whose
// Link, Monitor, Model, Images, Target, Connect and Transfer members every step uses.
struct TSession : TTargetSession {
    using TTargetSession::TTargetSession;
    std::string hexFile;
    // The --hex program, read before the first step: the first go downloads it.
    THexParseResult program;
    // Set after the first go's download succeeds; later gos skip the download.
    bool downloaded = false;
    // True after a go that saw no stop, or an attach that found the target running. Read, Write
    // and Go refuse while it is set, and Halt clears it.
    bool running = false;
    bool trailerRead = true; // false while a session that joined a running target has not halted it
    // Taken from --wait (0..600000 ms) and used by every go.
    int waitMs = 2000;
    // The target's program counter: where the next go resumes, where the
    // last stop read found it.
    uint16_t pc = 0;
};

// Names which failure happened (the link or the target), then yields exit code 1.
int Lost(TSession &s)
{
    std::cerr << (s.Link.LinkFailed ? "pod: link failed\n" : "pod: target lost\n");
    return 1;
}

void PrintHalt(TSession &s, bool withSp)
{
    // The PC prints as four hex digits. SP is read from the data image at the SP SFR address and
    // printed only for connect and start.
    std::cout << "halted at PC " << HexDigitsOf(s.pc, 4);
    if (withSp)
        std::cout << " SP " << HexDigitsOf(s.Images.DataImage[sfr::SP], 2);
    std::cout << "\n";
}

int Started(TSession &s)
{
    // Connect and start return no status of their own, so the link flags are checked here before
    // anything is printed.
    if (s.Link.LinkFailed || s.Link.TargetLost)
        return Lost(s);
    std::cout << "monitor " << HexDigitsOf(s.Image.MonitorStart, 4) << "-" << HexDigitsOf(s.Image.MonitorEnd, 4) << " break "
              << HexDigitsOf(s.Image.BreakEntry, 4) << " class " << int(s.Monitor.FreqClass) << "\n";
    PrintHalt(s, true);
    return 0;
}

bool WaitForStop(TSession &s, int ms)
{
    // Polls TargetHalted every 8 ms until the target halts, the link fails or the deadline passes.
    // With ms 0, there is one check, which fails unless the target is already halted.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (s.Link.TargetHalted())
            return true;
        if (s.Link.LinkFailed || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

// The monitor answers only while the target is halted: what the model holds
// is from before the run, a query would find no monitor, a write would stay
// in the model, and a resume finds no monitor to resume from.
int RefusedWhileRunning()
{
    std::cerr << "pod monitor: target running; halt first\n";
    return 1;
}

int Read(TSession &s, const std::string &space, uint32_t address, uint32_t count)
{
    if (s.running)
        return RefusedWhileRunning();
    std::vector<uint8_t> bytes;
    s.Images.BeginMemoryRefresh();
    if (space == "code") {
        // Code is read through the monitor in pieces of at most 32 bytes. For example, address
        // 0100 with count 46 (hex) reads 32, 32 and 6 bytes.
        for (uint32_t a = address; a < address + count; a += 32) {
            std::vector<uint8_t> piece;
            uint8_t n = uint8_t(std::min<uint32_t>(32, address + count - a));
            if (!s.Monitor.QueryMonitor(uint16_t(a), n, piece))
                return Lost(s);
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
    } else {
        for (uint32_t a = address; a < address + count; ++a) {
            // data and sfr both go through ReadData with an 8-bit address, since step checking
            // keeps those spaces within 00..FF. xdata uses a 16-bit address.
            if (space == "data" || space == "sfr")
                bytes.push_back(s.Model.ReadData(uint8_t(a)));
            else if (space == "idata")
                bytes.push_back(s.Model.ReadIData(uint8_t(a)));
            else
                bytes.push_back(s.Model.ReadXData(uint16_t(a)));
        }
    }
    if (s.Link.LinkFailed || s.Link.TargetLost)
        return Lost(s);
    // Each line starts at the start address plus its offset, four digits for xdata and code, two
    // otherwise. Example: "data 30 20" prints "data 30:" and "data 40:" lines of 16 bytes each.
    int digits = space == "xdata" || space == "code" ? 4 : 2;
    for (size_t i = 0; i < bytes.size(); i += 16) {
        std::cout << space << " " << HexDigitsOf(address + uint32_t(i), digits) << ":";
        for (size_t j = i; j < bytes.size() && j < i + 16; ++j)
            std::cout << " " << HexDigitsOf(bytes[j], 2);
        std::cout << "\n";
    }
    return 0;
}

// The bytes are written into the model, address by address, with the same space rules as Read. The
// link state is checked once, after the last byte.
int Write(TSession &s, const std::string &space, uint32_t address, const std::vector<uint8_t> &bytes)
{
    if (s.running)
        return RefusedWhileRunning();
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t a = address + uint32_t(i);
        if (space == "data" || space == "sfr")
            s.Model.WriteData(uint8_t(a), bytes[i]);
        else if (space == "idata")
            s.Model.WriteIData(uint8_t(a), bytes[i]);
        else
            s.Model.WriteXData(uint16_t(a), bytes[i]);
    }
    return s.Link.LinkFailed || s.Link.TargetLost ? Lost(s) : 0;
}

int Go(TSession &s, const std::vector<uint16_t> &list)
{
    if (s.running)
        return RefusedWhileRunning();
    // On the first go, each hex record is copied into CodeImage at its address while the lowest
    // and highest bytes are tracked. Records at 0000 (16 bytes) and 0100 (4 bytes) give low 0000,
    // high 0103, and a length of 0104.
    if (!s.downloaded) {
        uint32_t low = 0xFFFF, high = 0;
        for (const auto &record : s.program.Records) {
            std::copy(record.Data.begin(), record.Data.end(), s.Images.CodeImage.begin() + record.Address);
            low = std::min(low, record.Address);
            high = std::max<uint32_t>(high, record.Address + uint32_t(record.Data.size()) - 1);
        }
        // A refusal with a reason prints that reason and exits with 1; a refusal without one
        // counts as a lost target. A warning is printed, but the go continues.
        if (!s.Target.DownloadProgram(uint16_t(low), uint16_t(high - low + 1))) {
            if (!s.Target.Refusal.empty()) {
                std::cerr << "pod monitor: " << s.Target.Refusal << "\n";
                return 1;
            }
            return Lost(s);
        }
        if (!s.Target.Warning.empty())
            std::cerr << "pod monitor: warning: " << s.Target.Warning << "\n";
        s.downloaded = true;
    }
    s.Images.BeginMemoryRefresh();
    s.Monitor.SetRunMode(1);
    // Breakpoints are planted before the resume. Refused ones are reported, but the go still runs.
    s.Target.PlantBreakpoints(list);
    if (!s.Target.RefusedBreakpoints.empty())
        std::cerr << "pod monitor: " << s.Target.RefusedBreakpointsText() << "\n";
    // Resumes at s.pc, which is 0 after connect, the reset address after start, or where the last
    // stop was found.
    if (!s.Target.ResumeTarget(s.pc)) {
        std::cerr << "pod monitor: " << s.Target.Refusal << "\n";
        return 1;
    }
    if (s.Link.LinkFailed || s.Link.TargetLost)
        return Lost(s);
    // Transfer.Running is raised only for the wait, while s.running stays set until a stop is
    // seen.
    s.running = true;
    s.Transfer.Running = true;
    bool stopped = WaitForStop(s, s.waitMs);
    s.Transfer.Running = false;
    if (s.Link.LinkFailed)
        return Lost(s);
    // With no stop within waitMs, the target is left running and exits with 0; a later halt step
    // is needed before read, write or go.
    if (!stopped) {
        std::cout << "running\n";
        return 0;
    }
    s.running = false;
    // ReadContext receives the planted breakpoints and returns the PC at which the next go
    // resumes.
    s.pc = s.Target.ReadContext(s.Target.PlantedBreakpoints());
    PrintHalt(s, false);
    return 0;
}

// The monitor's trailer in the chip's flash: its mark and the crystal's
// frequency class that the monitor commands carry.
bool ReadTrailer(TSession &s)
{
    // Queries TrailerQueryCount bytes starting TrailerMarkBack bytes before MonitorEnd. The first
    // byte must be TrailerMark, and the class lies TrailerClassBack bytes before MonitorEnd, at
    // the offset computed below.
    std::vector<uint8_t> reply;
    if (!s.Monitor.QueryMonitor(uint16_t(s.Image.MonitorEnd - TrailerMarkBack), TrailerQueryCount, reply) ||
        reply[0] != TrailerMark)
        return false;
    s.Monitor.FreqClass = reply[TrailerMarkBack - TrailerClassBack];
    s.trailerRead = true;
    return true;
}

int Halt(TSession &s)
{
    // On a target that is not running, halt just prints the current PC and succeeds.
    if (!s.running) {
        PrintHalt(s, false);
        return 0;
    }
    s.Transfer.Running = true;
    // The wait after the break request is a fixed 100 ms, independent of --wait.
    s.Monitor.BreakRequest();
    bool stopped = WaitForStop(s, 100);
    s.Transfer.Running = false;
    if (!stopped) {
        std::cout << "pause failed\n";
        return 1;
    }
    s.running = false;
    // A session that attached to a running target has not read the trailer's frequency class yet;
    // the monitor answers only now.
    if (!s.trailerRead && !ReadTrailer(s))
        return Lost(s);
    s.pc = s.Target.ReadContext(s.Target.PlantedBreakpoints());
    PrintHalt(s, false);
    return 0;
}

// Joins the target as an earlier session left it: halted in the monitor
// (possibly at a breakpoint, whose LCALL is still in the chip's flash) or
// running.
int Attach(TSession &s)
{
    // Attach drops what Target holds of the flash and builds the monitor image for the chosen
    // chip, pin and crystal, because MonitorEnd and BreakEntry come from that image.
    s.Link.QuickConnect();
    s.Target.ForgetFlash();
    std::string error;
    if (s.Link.LinkFailed || !s.Image.BuildMonitorImage(&error))
        return Lost(s);
    // A running target has no monitor to answer: its trailer is read at the
    // halt.
    if (!s.Link.TargetHalted()) {
        s.running = true;
        s.trailerRead = false;
        return s.Link.LinkFailed ? Lost(s) : 0;
    }
    if (!ReadTrailer(s))
        return Lost(s);
    std::vector<uint8_t> reply;
    // HaltState supplies the PC at which the monitor stopped the target.
    if (!s.Monitor.ReadHaltState())
        return Lost(s);
    // A stop at a breakpoint is recognised by the three bytes before the PC: 0x12 followed by
    // BreakEntry's high and low bytes. For example, with BreakEntry 7F00 and PC 0203, bytes 12 7F
    // 00 at 0200 count 0200 as planted.
    uint16_t bp = uint16_t(s.Monitor.HaltState.PC - 3);
    uint16_t entry = uint16_t(s.Image.BreakEntry);
    std::vector<uint16_t> planted;
    // The PC >= 3 test keeps bp from wrapping below 0 for a stop near the start of code.
    if (s.Monitor.HaltState.PC >= 3 && s.Monitor.QueryMonitor(bp, 3, reply) && reply[0] == 0x12 &&
        reply[1] == uint8_t(entry >> 8) && reply[2] == uint8_t(entry))
        planted = {bp};
    s.pc = s.Target.ReadContext(planted);
    return s.Link.LinkFailed || s.Link.TargetLost ? Lost(s) : 0;
}

} // namespace

// Parses the options and checks every step before anything runs. It then reads the hex file and
// runs the steps in order, attaching to the target before the first step that needs it.
int RunPodMonitor(TPodLink &link, const TCommandLine &line, const std::vector<std::string> &args)
{
    TSession s(link);
    auto bad = [](const std::string &why) {
        std::cerr << "orlotool pod monitor: " << why << "\nusage: orlotool " << FormUsage(PodMonitorForm()) << "\n";
        return 2;
    };
    std::string chip = line.Value("--chip", "0");
    std::string pin = line.Value("--pin", "P3.2");
    std::string crystal = line.Value("--crystal", "3");
    std::string wait = line.Value("--wait", "2000");
    s.hexFile = line.Value("--hex");
    bool noInt = line.Has("--no-int");
    long long crystalIndex = 0, waitMs = 0, chipNumber = -1;
    int chipIndex = -1;
    // --chip is tried first as a valid index up to FFFF, then as a chip name compared without case
    // over the chip table.
    if (ParseNumber(chip, chipNumber) && chipNumber <= 0xFFFF && ChipIndexValid(int32_t(chipNumber)))
        chipIndex = int(chipNumber);
    for (int i = 0; i < ChipCount && chipIndex < 0; ++i)
        if (SameTextIgnoringCase(std::string(ChipModelOf(i)->Name), chip))
            chipIndex = i;
    // FindPinByName returns 0 for an unknown pin. Other results are 1-based into DebugPins, hence
    // the size_t(pinNumber) - 1 below.
    int pinNumber = FindPinByName(pin);
    if (chipIndex < 0)
        return bad("--chip " + chip + ": no chip of the chip table");
    if (pinNumber == 0)
        return bad("--pin " + pin + ": no debug pin");
    if (!ParseNumber(crystal, crystalIndex) || crystalIndex > 255)
        return bad("--crystal " + crystal + ": not an index 0..255");
    if (!ParseNumber(wait, waitMs) || waitMs > 600000)
        return bad("--wait " + wait + ": not a time 0..600000 (ms)");
    if (args.empty())
        return bad("no step");
    // The chip, debug pin bit, interrupt use and crystal are set before any step, since the
    // monitor image and the connect depend on them.
    s.UseChip(chipIndex, DebugPins()[size_t(pinNumber) - 1].Bit, !noInt, uint8_t(crystalIndex));
    s.waitMs = int(waitMs);

    // Every step is checked before the first one runs.
    struct TStep {
        std::string what, space;
        uint32_t address = 0, count = 0;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> breaks;
    };
    std::vector<TStep> steps;
    for (size_t i = 0; i < args.size(); ++i) {
        TStep step;
        step.what = args[i];
        // need(n) asks whether n more arguments follow the step word. For example, "read data 30"
        // at i = 0 has only two more, so it is refused.
        auto need = [&](size_t n) { return i + n < args.size(); };
        if (step.what == "file" || step.what == "connect" || step.what == "start" || step.what == "halt") {
        } else if (step.what == "read") {
            if (!need(3))
                return bad("read takes SPACE ADDR N");
            step.space = args[i + 1];
            // xdata and code addresses run to FFFF, while data, idata and sfr run to FF.
            const uint32_t max = step.space == "xdata" || step.space == "code" ? 0xFFFF : 0xFF;
            if (step.space != "data" && step.space != "idata" && step.space != "xdata" && step.space != "sfr" &&
                step.space != "code")
                return bad("read: no space " + step.space + " (data, idata, xdata, sfr, code)");
            if (!ParseAddress(args[i + 2], max, step.address))
                return bad("read " + step.space + ": " + args[i + 2] + " is no address 0.." + HexDigitsOf(max, 2) +
                           " (hex)");
            // The count is hex, must be non-zero, and must end within the space. For example, data
            // F0 with count 20 would end at 10F, past FF, and is refused.
            if (!ParseAddress(args[i + 3], 0x10000, step.count) || step.count == 0 ||
                step.address + step.count - 1 > max)
                return bad("read " + step.space + " " + args[i + 2] + ": " + args[i + 3] +
                           " is no count (hex) of bytes within the space");
            i += 3;
        } else if (step.what == "write") {
            if (!need(3))
                return bad("write takes SPACE ADDR HEX");
            step.space = args[i + 1];
            const std::string &hex = args[i + 3];
            const uint32_t max = step.space == "xdata" ? 0xFFFF : 0xFF;
            if (step.space != "data" && step.space != "idata" && step.space != "xdata" && step.space != "sfr")
                return bad("write: no space " + step.space + " (data, idata, xdata, sfr)");
            if (!ParseAddress(args[i + 2], max, step.address))
                return bad("write " + step.space + ": " + args[i + 2] + " is no address 0.." + HexDigitsOf(max, 2) +
                           " (hex)");
            // The bytes are given as an even number of hex digits, taken two at a time: "0A1B"
            // gives 0A then 1B.
            if (hex.empty() || hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return bad("write: " + hex + " is not bytes in hex digits");
            for (size_t j = 0; j < hex.size(); j += 2)
                step.bytes.push_back(uint8_t(std::stoul(hex.substr(j, 2), nullptr, 16)));
            // Example: data F0 with 17 bytes would end at 100 and is refused.
            if (step.address + step.bytes.size() - 1 > max)
                return bad("write " + step.space + " " + args[i + 2] + ": the bytes run past the end of the space");
            i += 3;
        } else if (step.what == "go") {
            if (!need(1))
                return bad("go takes BREAKS (\"-\" or addresses)");
            // Every go needs --hex, because the first go run in a session downloads it.
            if (s.hexFile.empty())
                return bad("go needs the program (--hex FILE)");
            if (args[i + 1] != "-") {
                std::stringstream in(args[i + 1]);
                std::string item;
                // Breakpoints are comma-separated hex addresses: "010D,0200" gives 010D and 0200.
                while (std::getline(in, item, ',')) {
                    uint32_t a = 0;
                    if (!ParseAddress(item, 0xFFFF, a))
                        return bad("go: bad breakpoint address " + item);
                    step.breaks.push_back(uint16_t(a));
                }
            }
            i += 1;
        } else {
            return bad("no step " + step.what + " (file, connect, start, read, write, go, halt)");
        }
        steps.push_back(std::move(step));
    }
    // The hex file is read after all steps pass their checks and before the first one runs. A file
    // that cannot be read exits with 1 and touches no pod.
    if (!s.hexFile.empty()) {
        std::string error;
        if (!ReadHexRecords(s.hexFile, s.program, error)) {
            std::cerr << "pod monitor: " << error << "\n";
            return 1;
        }
    }

    // Set after the first successful step other than file; until then, a read, write, go or halt
    // attaches first.
    bool connected = false;
    for (const TStep &step : steps) {
        // file needs no pod and leaves connected unchanged, so a later step still attaches.
        if (step.what == "file") {
            std::string error;
            std::filesystem::path path = TMonitorImage::MonitorFilePath();
            if (path.empty()) {
                // No per-user folder: the file has no place (the folder
                // that failed and why).
                std::cerr << "pod monitor: cannot write HDMON.BIN: " << ReasonText("no folder of this user's own")
                          << " (" << NoPrivateFolderProblem() << ")\n";
                return 1;
            }
            if (!s.Image.WriteMonitorFile(path, &error)) {
                std::cerr << "pod monitor: cannot write " << path.string() << ": " << error << "\n";
                return 1;
            }
            std::cout << "file " << path.string() << "\n";
            continue;
        }
        if (!connected && step.what != "connect" && step.what != "start") {
            if (int rc = Attach(s); rc != 0)
                return rc;
        }
        int rc = 0;
        if (step.what == "connect") {
            // Connect resets the target, so the resume address becomes 0 and the monitor range and
            // halt line are printed.
            s.Connect.ConnectEmulator(false);
            s.pc = 0; // the connect reset the target
            rc = Started(s);
        } else if (step.what == "start") {
            // start without an earlier step connects by itself and drops the flash knowledge,
            // since it skips Attach. TargetLost is cleared so a lost target can be restarted.
            if (!connected) {
                link.QuickConnect();
                s.Target.ForgetFlash();
            }
            link.TargetLost = false;
            s.pc = s.Connect.ResetTarget();
            rc = Started(s);
        } else if (step.what == "read") {
            rc = Read(s, step.space, step.address, step.count);
        } else if (step.what == "write") {
            rc = Write(s, step.space, step.address, step.bytes);
        } else if (step.what == "go") {
            rc = Go(s, step.breaks);
        } else if (step.what == "halt") {
            rc = Halt(s);
        }
        // The first step that fails ends the session with its code, and the remaining steps do not
        // run.
        if (rc != 0)
            return rc;
        connected = true;
    }
    return 0;
}

} // namespace orlo::tool
