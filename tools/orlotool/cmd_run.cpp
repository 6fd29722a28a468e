// orlotool run: drives the run control on an Intel HEX program as the
// debugger's disassembly window would, and prints each stop.
#include "ToolCommand.h"

#include "common/Platform.h"
#include "common/Helpers.h"
#include "link/pod/PodLink.h"
#include "link/run/MonitorPodTarget.h"
#include "link/run/RunControl.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "link/target/TargetSession.h"
#include "toolchain/hex/IntelHex.h"
#include "podproto/ChipModels.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// The run command's form: its options, where --break may be given many times, and the help that
// FormUsage prints.
const orlo::tool::TToolForm RunForm = {
    "run", "FILE.HEX", SIZE_MAX,
    {
        {"--pod", "", "runs on the pod: connects, starts the monitor in the target chip (debug\n"
                      "pin P3.2 with its interrupt, crystal index 3, as orlotool pod monitor)\n"
                      "and downloads the program first"},
        {"--chip", "N", "(with --pod) the chip index of the chip table (default 0)"},
        {"--allow-covered", "", "(with --pod) runs a request whose breakpoint covers another\n"
                                "instruction (see below)"},
        {"--sim", "", "runs in the simulator (the default)"},
        {.Name = "--break", .Value = "ADDR", .Help = "sets an address breakpoint", .Repeats = true},
        {"--step", "N", "N trace-into requests"},
        {"--over", "N", "N step-over requests"},
        {"--to", "ADDR", "one run to ADDR (none of --step, --over, --to: one run)"},
        {"--timeout", "MS", "a request that has not ended after MS (default 10000) is paused"},
    },
    "    Loads FILE.HEX (data records within 0000h-FFFFh) into the code image, resets the target and\n"
    "    makes requests of the run control at instruction level, as the disassembly window does.\n"
    "    ADDR is hexadecimal (0105, 105H or 0x105); the other numbers are decimal, or hexadecimal\n"
    "    with 0x or H.\n"
    "    After each stop two lines: 'STOP reason' (step, step over, run to cursor, breakpoint,\n"
    "    paused, pause failed, link lost, refused: the request did not run, its stop list was full\n"
    "    or, on the pod, two of its stops lie less than 3 bytes apart; on the pod also 'monitor entry'\n"
    "    for a stop with neither a breakpoint nor Pause, and 'inside breakpoint ADDR (its call covers\n"
    "    ADDR)' for one that came from the bytes of a breakpoint's call that cover another\n"
    "    instruction) and the registers in orlotool sim's format\n"
    "      PC=xxxx A=xx B=xx PSW=xx SP=xx DPTR=xxxx R0=xx R1=xx ... R7=xx CYC=n\n"
    "    (R0-R7 of the bank PSW selects; CYC: machine cycles of the request in decimal, on the pod\n"
    "    the run timer's count).\n"
    "    On the pod a breakpoint's call (3 bytes) on an instruction of one or two bytes may cover the\n"
    "    start of another instruction the program may reach (a jump's target, a jump table's entry); a\n"
    "    run that gets there runs part of the call. A request that would plant such a breakpoint is\n"
    "    refused ('STOP refused', the breakpoints and what they cover on stderr) unless\n"
    "    --allow-covered is given; then it runs, the same warning goes to stderr, and its stop says\n"
    "    'covered: breakpoint ADDR covers ADDR' after its reason.\n"
    "    Once the link to the pod is lost (a stop 'link lost' or 'pause failed' that the reset after it\n"
    "    could not mend), each later request is not made: 'STOP link lost' and the registers as the\n"
    "    host last knew them, and on stderr the request's number and why.\n"
    "    A request that is refused or not made says so on stderr: its number, why, and what to pass\n"
    "    where an option would let it run.\n"
    "    Exit code 0 when every request ran; 1 when the file cannot be read, the target cannot be\n"
    "    reached, a request was refused or not made, or a request ended with the link lost or a Pause\n"
    "    that failed; 2 for bad arguments.\n"};


// Parses a hexadecimal address and gives nullopt for any text that is not an address from 0 to
// FFFFh.
std::optional<uint16_t> Address(const std::string &text)
{
    uint32_t a = 0;
    if (!orlo::tool::ParseAddress(text, 0xFFFF, a))
        return std::nullopt;
    return static_cast<uint16_t>(a);
}

// Checks every option first, loads the HEX records into a pod or simulator session, connects and
// downloads when on the pod, resets the target, then makes count requests of the run control and
// prints each stop with the registers.
int RunRun(const std::vector<std::string> &argsIn)
{
    using namespace orlo;
    TCommandLine line;
    if (int rc = 0; !tool::ReadForm(RunForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    auto bad = [](const std::string &why) { return tool::BadArgument("run", why); };
    std::vector<uint16_t> breaks;
    // Each --break value is parsed in the order given; the first one that is not an address ends
    // the command with exit code 2.
    for (const std::string &b : line.EachValue("--break")) {
        const auto a = Address(b);
        if (!a)
            return bad("--break " + b + ": not an address 0..FFFF (hex)");
        breaks.push_back(*a);
    }
    const bool pod = line.Has("--pod");
    const bool allowCovered = line.Has("--allow-covered");
    const bool sim = line.Has("--sim");
    const std::string stepText = line.Value("--step");
    const std::string overText = line.Value("--over");
    const std::string toText = line.Value("--to");
    const std::string timeoutText = line.Value("--timeout", "10000");
    const std::string chipText = line.Value("--chip");
    if (args.size() != 1)
        return bad(args.empty() ? "expected FILE.HEX" : "unexpected argument '" + args.back() + "'");
    if (pod && sim)
        return bad("--pod and --sim exclude each other");
    // Each bool adds 0 or 1, so the sum counts how many of the three options were given; two or
    // more are rejected.
    if ((!stepText.empty()) + (!overText.empty()) + (!toText.empty()) > 1)
        return bad("--step, --over and --to exclude each other");
    // count stays 1 and kind stays Run when none of --step, --over or --to is given: exactly one
    // plain run.
    long long count = 1, timeoutMs = 0;
    TRunKind kind = TRunKind::Run;
    std::optional<uint16_t> to;
    if (!stepText.empty() || !overText.empty()) {
        // The count comes from whichever of --step and --over was given; zero or a negative count
        // is rejected.
        if (!tool::ParseNumber(stepText.empty() ? overText : stepText, count) || count < 1)
            return bad((stepText.empty() ? "--over " + overText : "--step " + stepText) +
                       ": not a count of at least 1");
        kind = stepText.empty() ? TRunKind::StepOver : TRunKind::TraceInto;
    } else if (!toText.empty()) {
        to = Address(toText);
        if (!to)
            return bad("--to " + toText + ": not an address 0..FFFF (hex)");
        kind = TRunKind::RunToCursor;
    }
    long long chip = 0;
    // The upper limit is one day in milliseconds: 24 * 3600 * 1000 = 86400000.
    if (!tool::ParseNumber(timeoutText, timeoutMs) || timeoutMs <= 0 || timeoutMs > 24 * 3600 * 1000)
        return bad("--timeout " + timeoutText + ": not a time 1..86400000 (ms)");
    if (!chipText.empty() && !pod)
        return bad("--chip belongs to --pod");
    if (allowCovered && !pod)
        return bad("--allow-covered belongs to --pod");
    // The index is bounded to FFFFh before the int32_t narrowing, so ChipIndexValid never sees a
    // wrapped value.
    if (!chipText.empty() && (!tool::ParseNumber(chipText, chip) || chip > 0xFFFF || !ChipIndexValid(int32_t(chip))))
        return bad("--chip " + chipText + ": not an index of the chip table");

    THexParseResult hex;
    std::string error;
    if (!tool::ReadHexRecords(args[0], hex, error)) {
        std::cerr << "orlotool run: " << error << '\n';
        return 1;
    }

    TSystemPorts ports;
    orlo::TQuietRunHost window;
    window.ChineseText = orlo::tool::ToolTextsChinese;
    // The pod session drives the system's serial ports with the program link's timing; the other
    // session runs in the simulator with only the quiet host.
    std::unique_ptr<TDebugSession> debug =
        pod ? std::make_unique<TDebugSession>(ports, window, nullptr, orlo::tool::ProgramLinkTiming())
            : std::make_unique<TDebugSession>(window);
    // low starts above high, so low <= high later holds only when a record had data: records of 3
    // bytes at 0000h and 16 bytes at 0100h give low 0000h, high 010Fh and a download of 0110h
    // bytes.
    uint32_t low = 0xFFFF, high = 0;
    for (const auto &record : hex.Records) {
        debug->LoadCode(uint16_t(record.Address), record.Data);
        if (!record.Data.empty()) {
            low = std::min(low, record.Address);
            high = std::max<uint32_t>(high, record.Address + uint32_t(record.Data.size()) - 1);
        }
    }
    // Reports the link's own failure when it has one, otherwise a lost target, and yields exit
    // code 1.
    const auto lost = [&] {
        if (debug->Link()->LinkFailed)
            tool::SayLinkFailed("orlotool run", *debug->Link());
        else
            std::cerr << "orlotool run: target lost\n";
        return 1;
    };
    if (pod) {
        // The arguments match the help text: debug pin P3.2 with its interrupt and crystal index
        // 3.
        debug->TargetSession()->UseChip(int(chip), 0xB2, true, 3);
        if (!debug->Connect(false))
            return lost();
        // Only the span from low to high is downloaded; a failed download with refusal text is a
        // refusal and is not reported as a lost link.
        if (low <= high && !debug->Download(uint16_t(low), high - low + 1)) {
            if (!debug->RefusalText().empty()) {
                std::cerr << "orlotool run: " << debug->RefusalText() << '\n';
                return 1;
            }
            return lost();
        }
        if (!debug->DownloadWarningText().empty())
            std::cerr << "orlotool run: warning: " << debug->DownloadWarningText() << '\n';
    }

    TRunState &state = debug->State();
    TRunControl &control = debug->Control();
    control.SetObjectImageLoaded(true); // a bare image: no lines, steps of one instruction
    // With Refuse, a request whose breakpoint call would cover another instruction does not run
    // and sets CoveredRefused in the state.
    control.CoveredChoice = allowCovered ? TRunControl::TCoveredChoice::Run : TRunControl::TCoveredChoice::Refuse;
    for (uint16_t b : breaks)
        control.DasmBreakList.push_back({b, 1});
    // Resets the target and lets the message hook run once; a link that is already down afterwards
    // ends the command before any request is made.
    control.ResetBtnClick();
    control.AppMessage();
    if (debug->LinkDown())
        return lost();

    // Gives the text used on stderr for a request that found or left the link down.
    const auto lostWhy = [&] {
        return std::string(debug->Link()->LinkFailed ? "the link to the pod failed" : "the target chip is lost");
    };
    int exitCode = 0;
    for (long long i = 0; i < count; ++i) {
        // With the link down the run control would reset the target (and
        // offer a connect) instead of making the request: none is made.
        if (pod && debug->LinkDown()) {
            std::cerr << "orlotool run: request " << i + 1 << " not made: " << lostWhy() << '\n';
            std::cout << "STOP link lost\n"
                      << tool::RegisterLine(debug->Images(), uint16_t(state.TargetPC), debug->ElapsedCounter())
                      << '\n';
            exitCode = 1;
            continue;
        }
        // The target address is set again before each request, because RunToCursor reads it from
        // the shared run state.
        if (to)
            state.RunToAddress = *to;
        control.RunProg(kind);
        bool paused = false;
        // A request still running after the timeout is paused; the second wait gives the Pause up
        // to an hour to end, and state.PauseFailed records a Pause that did not stop the target.
        if (!control.WaitForIdle(std::chrono::milliseconds(timeoutMs))) {
            control.PauseBtnClick();
            paused = true;
            control.WaitForIdle(std::chrono::hours(1));
        }
        const uint16_t pc = state.TargetPC;
        // The checks run in order of precedence, so a failed Pause outranks an ordinary pause, and
        // a refusal outranks the request's kind. A stop that matches none of them stays
        // "breakpoint": a run to 0200h that stops at 0150h is reported as a breakpoint.
        const char *reason = "breakpoint";
        if (state.PauseFailed)
            reason = "pause failed";
        else if (paused)
            reason = "paused";
        else if (state.LinkLostDuringRun)
            reason = "link lost";
        else if (state.StopListFull || state.BreaksTooClose || state.CoveredRefused)
            reason = "refused";
        else if (kind == TRunKind::TraceInto)
            reason = "step";
        else if (kind == TRunKind::StepOver)
            reason = "step over";
        else if (to && pc == *to)
            reason = "run to cursor";
        // On the pod the chip says why it stopped: a stop with neither a
        // breakpoint nor Pause is no breakpoint's.
        std::string why = reason;
        // LastStop exists only on the pod; the simulator gets an empty stop, which the pod test
        // below never reads.
        const auto stop = pod ? debug->PodTarget()->LastStop() : TMonitorPodTarget::TStop{};
        // (A request that ended in the host's steps read no stop of the
        // chip: the last one is from before and has another PC.)
        if (pod && why == "breakpoint" && stop.Pc == pc) {
            using Cause = TMonitorPodTarget::TStopCause;
            // Covered names the breakpoint whose call bytes were running and the start of the
            // instruction they cover.
            if (stop.Cause == Cause::Covered)
                why = "inside breakpoint " + HexWord(stop.Covered.Breakpoint) + "H (its call covers " +
                      HexWord(stop.Covered.Start) + "H)";
            else if (stop.Cause == Cause::Unexplained)
                why = "monitor entry";
        }
        // A request that ran with breakpoints whose calls cover reachable
        // instructions: its stop, whatever it is, may come after part of a
        // call ran (the registers may be wrong).
        if (!why.starts_with("inside breakpoint") && !state.CoveredRefused)
            for (const auto &[breakpoint, start] : control.CoveredOfRequest)
                why += (why.find(", covered:") == std::string::npos ? ", covered: " : ", ") + std::string("breakpoint ") +
                       HexWord(breakpoint) + "H covers " + HexWord(start) + "H";
        std::cout << "STOP " << why << '\n'
                  << tool::RegisterLine(debug->Images(), pc, debug->ElapsedCounter()) << '\n';
        // A request the run control refused did not run: the exit code says
        // so, and stderr what to change.
        if (state.CoveredRefused)
            std::cerr << "orlotool run: request " << i + 1
                      << " not made: a breakpoint's call would cover an instruction the program may reach "
                         "(pass --allow-covered to run it)\n";
        else if (state.BreaksTooClose)
            std::cerr << "orlotool run: request " << i + 1
                      << " not made: two of its stops lie less than 3 bytes apart\n";
        else if (state.StopListFull)
            std::cerr << "orlotool run: request " << i + 1 << " refused: its stop list was full\n";
        // The test uses reason and not why, because why may have ", covered: ..." appended.
        if (std::string_view(reason) == "refused")
            exitCode = 1;
        // Any request that ends with the link lost or a failed Pause gives exit code 1, even when
        // later requests run.
        if (why == "link lost" || why == "pause failed") {
            std::cerr << "orlotool run: request " << i + 1 << ": "
                      << (why == "link lost" ? lostWhy() : "Pause could not stop the target") << '\n';
            exitCode = 1;
        }
        // The message hook: the refresh, then the reports of the request.
        control.AppMessage();
        control.AppMessage();
    }
    // 0 only when every request ran, as the help text states.
    return exitCode;
}

} // namespace

// Registers the command as "run", with its usage text taken from RunForm.
ORLO_TOOL_COMMAND(run, orlo::tool::FormUsage(RunForm), RunRun)
