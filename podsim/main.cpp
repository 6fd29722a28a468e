// orlo-podsim: a simulated debug pod on a pseudo-terminal.
#include "common/AtomicFile.h"
#include "common/CommandLine.h"
#include "common/Platform.h"
#include "serial/SerialPort.h"
#include "podsim/PodEngine.h"
#include "podsim/PtyPod.h"
#include "podsim/TargetChip.h"
#include "podsim/VaskoChip.h"
#include "podproto/ChipModels.h"
#include "podsim/arm/ArmChip.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// A signal handler may only set a lock-free atomic flag safely. RunPod installs OnSignal for
// SIGTERM and SIGINT and hands this flag to the pod's run loop, which ends once the flag is set.
std::atomic<bool> stopRequested{false};
void OnSignal(int) { stopRequested = true; }

// The settings the command line gives.
struct TSettings {
    // Options for the pod engine, which main passes to TPodEngine. The port options next to it go
    // to TPtyPod in RunPod.
    orlo::podsim::TPodSimOptions opt;
    orlo::podsim::TPtyPodOptions pty;
    // Used by LoadFlash only when no existing --flash-file is found; "none" leaves the flash
    // blank.
    std::string preload = "none";
    bool trace = false;
    // Negative means no --chip was given. MakeTargetChip checks for this before it makes any 8051
    // chip.
    int chipIndex = -1;
    // Null means no --arm was given. MakeArmChip then only checks that no ARM-only option was
    // given without it.
    const orlo::podsim::TArmDevice *armDevice = nullptr;
    std::vector<uint8_t> traceBytes;
    // Lets --arm switch the kind to L only when --kind was not given, whatever order the options
    // come in.
    bool kindGiven = false;
    std::string ispFile;
    std::filesystem::path armFlashFile, armUsartFile;
    // Zero means no --parent. Both ReadSettings and RunPod test for a value above 0 before
    // checking anything.
    pid_t parentPid = 0;
};

// Up to 8 hexadecimal digits.
bool ParseHex(const std::string &s, uint32_t &v)
{
    long long n = 0;
    // Allowing at most eight digits keeps the value within 32 bits, so the cast below loses
    // nothing; for example "00012345" gives 0x12345.
    if (s.size() > 8 || !orlo::ParseDigits(s, 16, n))
        return false;
    v = uint32_t(n);
    return true;
}

// A decimal number that an int holds.
bool ParseInt(const std::string &s, int &v)
{
    long long n = 0;
    // The INT_MAX bound keeps the narrowing cast exact. Callers add their own lower and upper
    // limits.
    if (!orlo::ParseDigits(s, 10, n) || n > INT_MAX)
        return false;
    v = int(n);
    return true;
}

// The options, each with its help and what it sets in settings.
std::vector<orlo::TCommandOption> OptionTable(TSettings &settings)
{
    using namespace orlo::podsim;
    // The lambdas capture these references, and settings itself, by reference. So the returned
    // table fills the caller's settings and must not outlive it.
    auto &opt = settings.opt;
    auto &pty = settings.pty;
    using Value = const std::string &;
    return {
        {"--kind", "2|3|D|S|L", "pod kind reported by the version command (default 2)",
         [&](Value v) -> std::string {
             // An empty return text means the value was accepted; any other text is the error to
             // report.
             settings.kindGiven = true;
             // The digit kinds are stored as the numbers 2 and 3. The letter kinds keep their
             // character codes, which is why later code compares the kind with 'L' and 'D'.
             if (v == "2" || v == "3")
                 opt.kind = uint8_t(v[0] - '0');
             else if (v == "D" || v == "S" || v == "L")
                 opt.kind = uint8_t(v[0]);
             else
                 return "--kind takes 2, 3, D, S or L";
             return {};
         }},
        {"--serial", "HEX", "serial number (identification word, default 00012345)",
         [&](Value v) -> std::string {
             return ParseHex(v, opt.serial) ? "" : "--serial takes up to 8 hexadecimal digits";
         }},
        {"--second", "HEX", "second identification word (default 0)",
         [&](Value v) -> std::string {
             return ParseHex(v, opt.second) ? "" : "--second takes up to 8 hexadecimal digits";
         }},
        {"--status", "N", "status byte of the version reply (default 1)",
         [&](Value v) -> std::string {
             int n = 0;
             // The upper bound of 255 fits the status byte; ParseInt has already limited the value
             // to an int.
             if (!ParseInt(v, n) || n > 255)
                 return "--status takes 0..255";
             opt.status = uint8_t(n);
             return {};
         }},
        {"--chip", "NAME|INDEX",
         "target chip of the chip table behind the pod (default: none, monitor\n"
         "commands get no acknowledgement; a pod of kind L has its own 8051 target)",
         [&](Value v) -> std::string {
             // ChipIndexFromText gives a negative index for a name or number it does not know, and
             // that is reported as the error.
             settings.chipIndex = ChipIndexFromText(v);
             return settings.chipIndex >= 0 ? ""
                                            : "--chip takes a chip name of the chip table or an index 0.." +
                                                  std::to_string(orlo::ChipCount - 1);
         }},
        {"--arm", "DEVICE",
         "a Cortex-M target of that device behind a Vasko pod (kind L unless --kind\n"
         "says otherwise); devices: STM32F103C8, STM32F103RB, STM32F407VG, STM32F411RE",
         [&](Value v) -> std::string {
             // FindArmDevice gives null for an unknown device, so the error lists the names
             // ArmDeviceNames gives.
             settings.armDevice = FindArmDevice(v);
             return settings.armDevice ? "" : "--arm takes one of " + ArmDeviceNames();
         }},
        {"--arm-flash", "PATH",
         "keep the ARM target's flash in PATH, a raw image from its first byte (read at\n"
         "start when present, as if programmed before; written at exit)",
         [&](Value v) -> std::string {
             settings.armFlashFile = v;
             return {};
         }},
        {"--arm-usart", "PATH",
         "what the ARM target's program sends through its USARTs goes to PATH (default:\n"
         "the log on stderr, a line at a time)",
         [&](Value v) -> std::string {
             settings.armUsartFile = v;
             return {};
         }},
        {"--trace-bytes", "HEX",
         "bytes (hex pairs) the Cortex-M target's trace unit delivers after the\n"
         "trace is first enabled, ahead of what the core makes (scripted streams)",
         [&](Value v) -> std::string {
             // The value is read two characters at a time. An odd length fails the i + 2 check on
             // its last digit. For example "A1FF" gives the bytes 0xA1 and 0xFF, and an empty
             // value adds no bytes.
             long long byte = 0;
             for (size_t i = 0; i < v.size(); i += 2) {
                 if (i + 2 > v.size() || !orlo::ParseDigits(v.substr(i, 2), 16, byte))
                     return "--trace-bytes takes hex pairs";
                 settings.traceBytes.push_back(uint8_t(byte));
             }
             return {};
         }},
        {"--isp", "PATH",
         "program the monitor file PATH (HDMON.BIN) into the chip's flash first,\n"
         "as the chip vendor's programming tool would",
         [&](Value v) -> std::string {
             settings.ispFile = v;
             return {};
         }},
        {"--name-class", "ide|driver|generic",
         "friendly name: \"Orlo Virtual COM Port\" (default),\n"
         "\"STMicroelectronics Virtual COM Port\", \"USB Serial Device\"",
         [&](Value v) -> std::string {
             if (v == "ide")
                 pty.friendlyBase = "Orlo Virtual COM Port";
             else if (v == "driver")
                 pty.friendlyBase = "STMicroelectronics Virtual COM Port";
             else if (v == "generic")
                 pty.friendlyBase = "USB Serial Device";
             else
                 return "--name-class takes ide, driver or generic";
             return {};
         }},
        {"--name", "TEXT", "friendly name before \" (COMn)\"",
         [&](Value v) -> std::string {
             // Only the '/' is rejected here; the name comes before " (COMn)" in the friendly
             // name.
             if (v.find('/') != std::string::npos)
                 return "--name must be a non-empty text without '/'";
             pty.friendlyBase = v;
             return {};
         }},
        {"--preload", "none|current|current-generator",
         "flash content at start (default none: blank flash, loader running)",
         [&](Value v) -> std::string {
             if (v != "none" && v != "current" && v != "current-generator")
                 return "--preload takes none, current or current-generator";
             settings.preload = v;
             return {};
         }},
        {"--flash-file", "PATH", "keep the flash in PATH (read at start when present, written on restarts and exit)",
         [&](Value v) -> std::string {
             pty.flashFile = v;
             return {};
         }},
        {"--fault", "FAULT",
         "inject a fault (repeatable): kind[:ms][@class.code][%skip][#count];\n"
         "kinds delay noreply short truncated wrongtype bulkonly bulkoverflow garbage gone end",
         [&](Value v) -> std::string {
             // Each --fault adds one more fault to the list, which is why the option can be
             // repeated. ParseFault's error text is returned as it is.
             std::string error;
             auto f = ParseFault(v, &error);
             if (!f)
                 return error;
             opt.faults.push_back(*f);
             return {};
         }},
        {"--signal", "CHANGES", "analyser input: tick:hex,tick:hex,... (5 ns ticks)",
         [&](Value v) -> std::string {
             std::string error;
             auto signal = ParseSignal(v, &error);
             if (!signal)
                 return error;
             opt.signal = *signal;
             return {};
         }},
        {"--clock", "step:N|real",
         "deterministic clock advancing N ticks per frame (default step:1000), or real time\n"
         "(the target chip then keeps to its own clock)",
         [&](Value v) -> std::string {
             int n = 0;
             // "real" stores 0 ticks per frame, which MakeTargetChip reads as real time. rfind at
             // position 0 tests for the prefix, so "step:250" gives 250, while "step:0" and
             // "step:" are rejected.
             if (v == "real")
                 opt.ticksPerFrame = 0;
             else if (v.rfind("step:", 0) == 0 && ParseInt(v.substr(5), n) && n > 0)
                 opt.ticksPerFrame = uint32_t(n);
             else
                 return "--clock takes step:N or real";
             return {};
         }},
        {"--run-timer-scale", "N",
         "the run timer counts N times as fast as the time it measures (default 1),\n"
         "so that long runs show in short tests",
         [&](Value v) -> std::string {
             int n = 0;
             // The lower bound of 1 keeps the scale from stopping the run timer or reversing it.
             if (!ParseInt(v, n) || n < 1)
                 return "--run-timer-scale takes a number from 1";
             opt.runTimerScale = uint32_t(n);
             return {};
         }},
        {"--restart-ms", "N", "how long the port is gone when the pod restarts (default 500)",
         [&](Value v) -> std::string { return ParseInt(v, pty.restartMs) ? "" : "--restart-ms takes a number"; }},
        {"--port-dir", "PATH", "where to announce the port (default $ORLO_PORT_DIR or $XDG_RUNTIME_DIR/orlo-ports)",
         [&](Value v) -> std::string {
             pty.portDir = v;
             return {};
         }},
        {"--parent", "PID",
         "the pod ends with its parent, process PID (the thread that started it), as on\n"
         "SIGTERM: even a parent killed by SIGKILL leaves no pod behind",
         [&](Value v) -> std::string {
             int n = 0;
             // Process ids below 2 are refused. The value is then checked against the real parent
             // in ReadSettings and again in RunPod.
             if (!ParseInt(v, n) || n < 2)
                 return "--parent takes a process id";
             settings.parentPid = pid_t(n);
             return {};
         }},
        {"--trace", "",
         "print one line per received frame on stdout, and the generator's\n"
         "state (\"WG elapsed=ticks step=n left=ticks running=0|1\") at each read",
         [&](Value) -> std::string {
             // A flag option: its value is ignored and only its presence counts.
             settings.trace = true;
             return {};
         }},
    };
}

// Reports a mistake of the caller with exit code 2. RunPod uses the comma operator to send the
// same message but return 1.
int Fail(const std::string &msg)
{
    std::cerr << "orlo-podsim: " << msg << "\n";
    return 2;
}

// Reads the command line into settings: nullopt to go on, else the exit
// code (0 after the help, 2 after a mistake).
std::optional<int> ReadSettings(int argc, char **argv, TSettings &settings)
{
    // The default port directory is set before the options are read, so --port-dir replaces it.
    settings.pty.portDir = orlo::VirtualPortDir();
    // The option lambdas write into settings while ReadCommandLine runs. The text after them is
    // the help shown by --help and after some mistakes.
    const std::vector<orlo::TCommandOption> options = OptionTable(settings);
    const std::string usage =
        "usage: orlo-podsim [options]\n"
        "A simulated pod on a pseudo-terminal, announced as a virtual serial port.\n" +
        orlo::OptionsHelp(options, 26) +
        "On start it prints \"READY <n> <friendly name> <device>\" on stdout. Mistakes of the host go to stderr.\n";
    // argv[0], the program name, is left out of the arguments.
    const orlo::TCommandLine line = orlo::ReadCommandLine(options, std::vector<std::string>(argv + 1, argv + argc));
    if (line.Outcome == orlo::TCommandLine::Help) {
        std::cout << usage;
        return 0;
    }
    if (line.Outcome == orlo::TCommandLine::Mistake)
        return Fail(line.ShowUsage ? line.Error + "\n" + usage : line.Error);
    // --parent names the process that started the pod: a live process that
    // is another is a mistake of the caller, not a parent that went.
    const pid_t parentPid = settings.parentPid;
    // kill with signal 0 only probes the process. Success or EPERM means a process with that id
    // exists but is not our parent. ESRCH lets the start go on, and RunPod's getppid check then
    // reports that the parent is gone.
    if (parentPid > 0 && ::getppid() != parentPid && (::kill(parentPid, 0) == 0 || errno == EPERM))
        return Fail("--parent " + std::to_string(parentPid) + ": not the process that started the pod (that is " +
                    std::to_string(::getppid()) + ")");
    // A Cortex-M target sits behind a Vasko pod, so the pod kind becomes L unless --kind set it.
    if (settings.armDevice && !settings.kindGiven)
        settings.opt.kind = 'L';
    return std::nullopt;
}

// The target behind the pod: an 8051 chip of the pod's own (--chip), a
// Cortex-M device (--arm), or the Vasko pod's 8051 target; and the file
// the ARM device's USART writes to, which outlives the device.
struct TTargets {
    // The members are destroyed in reverse order. arm therefore goes before usartOut, and the
    // USART callback never writes to a file that was already closed.
    std::unique_ptr<orlo::podsim::TTargetChip> chip;
    std::unique_ptr<FILE, int (*)(FILE *)> usartOut{nullptr, std::fclose};
    std::unique_ptr<orlo::podsim::TArmChip> arm;
    std::unique_ptr<orlo::podsim::TVaskoChip> vasko;
};

// The 8051 chip of --chip, programmed with --isp's picture; an error text
// when it cannot be made.
std::string MakeTargetChip(const TSettings &settings, orlo::podsim::TPodEngine &engine, TTargets &targets)
{
    using namespace orlo::podsim;
    // Without --chip there is nothing to program, so --isp alone is an error; with neither option
    // this succeeds and does nothing.
    if (settings.chipIndex < 0)
        return settings.ispFile.empty() ? std::string() : "--isp needs --chip";
    TTargetChipOptions chipOptions;
    chipOptions.ChipIndex = settings.chipIndex;
    // With --clock real the chip keeps to its own clock instead of the engine's tick steps.
    chipOptions.RealTime = settings.opt.ticksPerFrame == 0;
    targets.chip = std::make_unique<TTargetChip>(chipOptions);
    targets.chip->Complain = engine.Complain;
    if (!settings.ispFile.empty()) {
        std::vector<uint8_t> picture;
        std::string error;
        // A read error and a programming error both fill the same error text, so either is
        // reported with the file name.
        if (!orlo::ReadFileBytes(settings.ispFile, picture, &error, 0x10000) ||
            !targets.chip->ProgramPicture(picture, &error))
            return "cannot program " + settings.ispFile + ": " + error;
    }
    // The engine is pointed at the chip only after any --isp programming has worked.
    engine.Chip = targets.chip.get();
    return {};
}

// The Cortex-M device of --arm, its flash preloaded from --arm-flash and its
// USART written to --arm-usart; an error text when it cannot be made.
std::string MakeArmChip(const TSettings &settings, orlo::podsim::TPodEngine &engine, TTargets &targets)
{
    const orlo::podsim::TArmDevice *armDevice = settings.armDevice;
    const std::filesystem::path &armFlashFile = settings.armFlashFile, &armUsartFile = settings.armUsartFile;
    // Without --arm this succeeds unless --arm-flash or --arm-usart was given, since those need a
    // device.
    if (!armDevice)
        return armFlashFile.empty() && armUsartFile.empty() ? std::string() : "--arm-flash and --arm-usart need --arm";
    // This relies on main calling MakeTargetChip first, so targets.chip is already set when --chip
    // was given.
    if (targets.chip)
        return "--arm and --chip exclude each other";
    targets.arm = std::make_unique<orlo::podsim::TArmChip>(*armDevice);
    orlo::podsim::TArmChip &arm = *targets.arm;
    arm.Complain = engine.Complain;
    engine.Chip = &arm;
    std::error_code ec;
    // A missing file is not an error: the flash starts blank and RunPod writes the file at exit.
    // The error_code form makes a failing check count as "absent" instead of throwing.
    if (!armFlashFile.empty() && std::filesystem::exists(armFlashFile, ec)) {
        std::vector<uint8_t> image;
        std::string error;
        if (!orlo::ReadFileBytes(armFlashFile, image, &error, armDevice->FlashSize) || !arm.PreloadFlash(0, image))
            return "--arm-flash: " + armFlashFile.string() + " is no image of the device's flash " + error;
    }
    // Any --trace-bytes are handed to the trace unit as its script.
    arm.Trace.Script = settings.traceBytes;
    if (!armUsartFile.empty()) {
        // A new file that takes the name: a link there is replaced, not written through.
        std::string why;
        // A negative fd means creation failed, and why may explain it.
        const int fd = orlo::CreateFileAtName(armUsartFile, 0666, &why);
        if (fd >= 0)
            targets.usartOut.reset(::fdopen(fd, "wb"));
        if (!targets.usartOut) {
            if (fd >= 0)
                ::close(fd);
            return "--arm-usart: cannot write " + armUsartFile.string() + (why.empty() ? "" : ": " + why);
        }
        // The callback holds a reference to the unique_ptr in targets, not to the FILE. Each byte
        // is flushed so the file keeps up with what the program sends, and a failed write is
        // reported on stderr.
        arm.UsartOutput = [&usartOut = targets.usartOut](uint8_t byte) {
            if (usartOut && (std::fputc(byte, usartOut.get()) == EOF || std::fflush(usartOut.get()) != 0))
                std::cerr << "orlo-podsim: cannot write the USART output file" << std::endl;
        };
    }
    return {};
}

// The pod's flash from its file, when there is one (a file that is no
// flash image is an error text), else the images --preload names.
std::string LoadFlash(const TSettings &settings, orlo::podsim::TPodEngine &engine)
{
    using orlo::podsim::TPodEngine;
    // An existing flash file takes precedence over --preload and must be exactly FlashSize bytes;
    // a shorter file is rejected by the size check.
    const std::filesystem::path &flashFile = settings.pty.flashFile;
    std::error_code ec;
    if (!flashFile.empty() && std::filesystem::exists(flashFile, ec)) {
        std::vector<uint8_t> flash;
        std::string error;
        if (!orlo::ReadFileBytes(flashFile, flash, &error, TPodEngine::FlashSize) || flash.size() != TPodEngine::FlashSize)
            return "flash file " + flashFile.string() + " is not a 256 KB flash image " + error;
        engine.Flash = flash;
        // Firmware counts as running when the image passes FirmwareValid, or always for a pod of
        // kind D.
        engine.FirmwareRunning = engine.FirmwareValid() || settings.opt.kind == 'D';
        return {};
    }
    // With no flash file, "current" and "current-generator" choose different image sets to
    // preload; "none" leaves the flash as it is.
    if (settings.preload != "none")
        engine.PreloadCurrentImages(settings.preload == "current-generator" ? 3 : 2);
    return {};
}

// Opens the pseudo-terminal and answers the host until a signal ends the
// pod; then keeps the flashes and prints what the pod did.
int RunPod(const TSettings &settings, orlo::podsim::TPodEngine &engine, const TTargets &targets)
{
    // The handlers are installed before the port opens, so a signal that arrives during Open or
    // Run still ends the loop cleanly.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // The kernel sends SIGTERM when the parent ends; one that ended before
    // this is seen by the parent id, which is then another.
    const pid_t parentPid = settings.parentPid;
    // PR_SET_PDEATHSIG only covers a parent that dies after this call. A parent that died earlier
    // has already left this process re-parented, so getppid then no longer matches.
    if (parentPid > 0 && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parentPid))
        return Fail("the parent process " + std::to_string(parentPid) + " is gone"), 1;
    orlo::podsim::TPtyPod pod(engine, settings.pty);
    std::string error;
    if (!pod.Open(&error))
        return Fail(error), 1;
    // std::endl flushes, so a caller reading stdout sees the READY line at once.
    std::cout << "READY " << pod.PortNumber() << " " << pod.FriendlyName() << " " << pod.Device() << std::endl;
    // Run returns once stopRequested is set, and its result becomes the exit code.
    int rc = pod.Run(stopRequested);
    // The flashes are saved after the run whatever Run returned. Save errors are only reported and
    // do not change rc.
    if (!pod.SaveFlash(&error))
        std::cerr << "orlo-podsim: cannot keep the flash: " << error << "\n";
    // The ARM flash is written only when --arm-flash was given, with a durable flush.
    if (targets.arm && !settings.armFlashFile.empty() &&
        !orlo::WriteGeneratedFile(settings.armFlashFile, targets.arm->FlashImage(), &error, orlo::TFileFlush::Durable))
        std::cerr << "orlo-podsim: cannot keep the ARM flash: " << error << "\n";
    std::cout << "PROGRAMMED " << engine.ProgramCount << " ERASED " << engine.EraseCount << std::endl;
    // The Vasko counters are printed only when main made the Vasko pod's own 8051 target.
    if (targets.vasko)
        std::cout << "VASKO FPGA-SHIFTS " << engine.VaskoDataShifts << " FIRMWARE-BLOCKS "
                  << engine.VaskoFirmwareBlocks << " STARTS " << engine.VaskoStarts << std::endl;
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    using namespace orlo::podsim;
    TSettings settings;
    // A value means the help was shown or a mistake was reported; its exit code ends the program.
    if (const std::optional<int> end = ReadSettings(argc, argv, settings))
        return *end;
    TPodEngine engine(settings.opt);
    engine.Complain = [](const std::string &s) { std::cerr << "orlo-podsim: " << s << std::endl; };
    if (settings.trace)
        engine.Trace = [](const std::string &s) { std::cout << s << std::endl; };
    TTargets targets;
    // The order matters: MakeArmChip rejects --arm together with --chip by looking at
    // targets.chip, which MakeTargetChip has set.
    for (auto make : {MakeTargetChip, MakeArmChip})
        if (const std::string error = make(settings, engine, targets); !error.empty())
            return Fail(error);
    // A Vasko pod drives its 8051 target through its own target commands.
    if (settings.opt.kind == 'L' && !targets.chip && !targets.arm) {
        targets.vasko = std::make_unique<TVaskoChip>();
        targets.vasko->Complain = engine.Complain;
        engine.Chip = targets.vasko.get();
    }
    // LoadFlash runs after the targets exist. A flash file that does not match the engine's flash
    // size ends the start with exit code 2.
    if (const std::string error = LoadFlash(settings, engine); !error.empty())
        return Fail(error);
    return RunPod(settings, engine, targets);
}
