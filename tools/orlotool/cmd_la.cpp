// orlotool la: the analyser and generator logic on the command line
// (LaUsage below).
#include "ToolCommand.h"

#include "analyser/core/DialogModels.h"
#include "analyser/core/Generator.h"
#include "analyser/core/LAFile.h"
#include "analyser/core/Vcd.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"

#include <cstdint>
#include <cstdio>
#include <iostream>

using namespace orlo;

namespace {

// Runs the logic analyser's signal generator and capture code without a pod. RunLa dispatches on
// the first word to RunScript, RunMerge or RunVcd, each of which reads its own TToolForm.
// RunScript builds a fresh generator-mode TAnalyser, sets the tick, serial frame and pattern
// length, compiles one pin script and prints that pin's segments. RunMerge and RunVcd instead read
// an .LA file; for the generator they merge its eight pin scripts into the capture records with
// Merge. Script errors go to stdout as 'error<TAB>TEXT', while file errors go to stderr.
const tool::TToolForm ScriptForm = {
    "la script", "PIN \"TEXT\"", SIZE_MAX,
    {
        {"--length", "TIME", "the pattern's length: a number and a unit n, u, m or s (default 10m)"},
        {"--tick", "NS", "ns a tick (default 5)"},
        {"--baud", "RATE", "the serial frame's baud rate (default 9600)"},
        {"--data", "7|8", "its data bits (default 8)"},
        {"--parity", "none|even|odd", "its parity (default none)"},
        {"--stop", "1|1.5|2", "its stop bits (default 1)"},
    },
    "    The signal generator's and the analyser's logic without a pod.\n"
    "    script: compiles TEXT, the pin script of generator pin PIN (0-7), for a pattern of\n"
    "      --length at --tick ns a tick, with the serial frame of --baud, --data, --parity and\n"
    "      --stop. Prints one line \"LEVEL<TAB>TICKS\" per segment (LEVEL 0 or 1, equal\n"
    "      neighbours joined), or \"error<TAB>TEXT\" and exits with 1.\n"
    "    The pin-script language (letters in either case; blanks are ignored):\n"
    "      H time, L time   high or low for that time: a decimal number and a unit N (ns, the\n"
    "                       default), U (us), M (ms) or S (s), at most 11 s and a whole number of\n"
    "                       ticks; no number (or 0) is the time left to the pattern's length\n"
    "      ( ... )N         the group N times; without N until the pattern's length is reached\n"
    "      R'TEXT', R65     serial frames (start bit, data bits lowest first, parity, stop bits)\n"
    "                       of the characters of TEXT (as capitals), or of one byte in decimal\n"
    "      WGPOD.n          the pin repeats analyser channel n of the capture; an empty script\n"
    "                       repeats the pin's own channel\n"
    "      Example: (H1UL1U)3 R'OK' L\n"};

const tool::TToolForm MergeForm = {
    "la merge", "FILE.LA", 1, {},
    "    merge: compiles the eight pin scripts of FILE.LA with its generator settings (length,\n"
    "      time base, serial frame) and merges them into the pattern the pod plays: one line\n"
    "      \"VALUE<TAB>TICKS\" per step, VALUE the eight pins as two hex digits (pin 0 the lowest\n"
    "      bit), TICKS how long the step lasts; a script error prints \"error<TAB>TEXT\", exit 1.\n"};

const tool::TToolForm VcdForm = {
    "la vcd", "FILE.LA", 1,
    {
        {"--generator", "", "the merged generator pattern instead of the capture"},
        {"-o", "OUT.vcd", "the file written (default: stdout)"},
    },
    "    vcd: writes the capture of FILE.LA as a VCD file.\n"
    "    Exit code 0, 1 on a file or script error, 2 for bad arguments.\n"};

// The three forms' usage texts are joined; each one after the first starts a new line with '
// orlotool ' in front.
const std::string LaUsage = tool::FormUsage(ScriptForm) + "\n  orlotool " + tool::FormUsage(MergeForm) +
                            "\n  orlotool " + tool::FormUsage(VcdForm);

// Reports a bad argument under the command name 'la' and returns BadArgument's exit code.
int Usage(const std::string &why)
{
    return tool::BadArgument("la", why);
}

bool Load(TAnalyser &a, const std::string &path)
{
    std::string err;
    // Anything other than LAReadResult::Ok fails, with ReadLAFile's error text printed after the
    // path.
    if (ReadLAFile(a, path, &err) != LAReadResult::Ok) {
        std::cerr << "orlotool la: " << path << ": " << err << "\n";
        return false;
    }
    return true;
}

// Merges the file's pin scripts; false (with the error printed) on a script error.
bool Merge(TAnalyser &a)
{
    std::string err;
    // The generator settings are taken from the analyser itself through TWGDialogValues::From and
    // applied again, which compiles and merges the pin scripts. The error goes to stdout in the
    // same 'error<TAB>TEXT' form as script errors.
    if (!ApplyWGSetting(a, TWGDialogValues::From(a), err)) {
        std::cout << "error\t" << err << "\n";
        return false;
    }
    return true;
}

int RunScript(const std::vector<std::string> &argsIn)
{
    TCommandLine line;
    if (int rc = 0; !tool::ReadForm(ScriptForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    const std::string length = line.Value("--length", "10m");
    long long tick = 5;
    // The tick must be 1..1000000 ns; it is stored before the length is parsed, because
    // ParseWGLength converts the length into ticks of a.TickNs.
    if (!tool::ParseNumber(line.Value("--tick", "5"), tick) || tick <= 0 || tick > 1000000)
        return Usage("--tick takes 1..1000000 (ns)");
    a.TickNs = static_cast<uint32_t>(tick);
    const std::string baud = line.Value("--baud", "9600");
    const std::string data = line.Value("--data", "8");
    const std::string parity = line.Value("--parity", "none");
    const std::string stop = line.Value("--stop", "1");
    // Options are read before the count of positional arguments is checked, so a bad --tick is
    // reported first.
    if (args.size() != 2)
        return Usage("expected PIN and \"TEXT\"");
    long long pin = 0;
    if (!tool::ParseNumber(args[0], pin) || pin > 7)
        return Usage("PIN " + args[0] + " is not a pin 0..7");

    TSerialDialogValues v;
    v.Baud = baud;
    // The short command-line spellings are mapped to the dialog's texts, such as '1.5' to '1.5
    // stop bits'. Any other text is passed on unchanged for DialogToSerial to accept or refuse.
    v.Data = data == "7" ? "7 bits" : data == "8" ? "8 bits" : data;
    v.Parity = parity == "none" ? "None" : parity == "even" ? "Even" : parity == "odd" ? "Odd" : parity;
    v.Stop = stop == "1" ? "1 stop bit" : stop == "1.5" ? "1.5 stop bits" : stop == "2" ? "2 stop bits" : stop;
    std::string err;
    if (!DialogToSerial(a, v, err)) {
        std::cout << "error\t" << err << "\n";
        return 1;
    }
    int64_t ticks = 0;
    uint16_t msg = 0;
    // ParseWGLength turns a text such as '10m' into a count of ticks at a.TickNs; the error number
    // it gives in msg is not used here.
    if (!ParseWGLength(length, a.TickNs, ticks, msg))
        return orlo::tool::BadArgument("la", "bad --length '" + length + "'");
    a.WGLengthTicks = ticks;
    TPinScriptCompiler c(a);
    // Only a failed compile that sets Error is reported; a false return without Error still falls
    // through to print the pin's segments.
    if (!c.CompilePinScript(static_cast<int>(pin), args[1]) && c.Error) {
        std::cout << "error\t" << c.ErrorText << "\n";
        return 1;
    }
    // Level and Duration are parallel lists, and entry i is one segment: its level printed as 0 or
    // 1 and its length in ticks.
    const auto &s = a.Segments[pin];
    for (size_t i = 0; i < s.Level.size(); ++i)
        std::cout << (s.Level[i] ? 1 : 0) << '\t' << s.Duration[i] << '\n';
    return 0;
}

int RunMerge(const std::vector<std::string> &argsIn)
{
    TCommandLine line;
    if (int rc = 0; !tool::ReadForm(MergeForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    if (args.size() != 1)
        return Usage("expected FILE.LA");
    TAnalyser a;
    a.StartUp(TLAKind::Generator);
    if (!Load(a, args[0]))
        return 1;
    if (!Merge(a))
        return 1;
    for (int64_t i = 0; i < a.Capture.RecordCount; ++i) {
        char hex[4];
        // Only the low byte of each record's value is printed, as two upper-case hex digits, so a
        // value of 5 prints '05'. The buffer holds those two digits and the terminating zero.
        std::snprintf(hex, sizeof hex, "%02X", a.Capture.Records[i].Value & 0xFF);
        std::cout << hex << '\t' << a.Capture.Records[i].Duration << '\n';
    }
    return 0;
}

int RunVcd(const std::vector<std::string> &argsIn)
{
    TCommandLine line;
    if (int rc = 0; !tool::ReadForm(VcdForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    const bool generator = line.Has("--generator");
    const std::string out = line.Value("-o");
    if (args.size() != 1)
        return Usage("expected FILE.LA");
    TAnalyser a;
    // The mode is chosen before loading, so the file is read as a generator or an analyser setup.
    a.StartUp(generator ? TLAKind::Generator : TLAKind::Analyser);
    if (!Load(a, args[0]))
        return 1;
    // With --generator the scripts are merged first, so the capture turned into VCD is the merged
    // pattern.
    if (generator && !Merge(a))
        return 1;
    // The whole VCD text is built in memory before it is printed or written.
    const std::string vcd = CaptureToVcd(a, SignalNames(a));
    if (out.empty()) {
        std::cout << vcd;
        return 0;
    }
    // Writing over the .LA file given as input is refused with exit code 1.
    if (tool::OutputReplacesInput("la", out, {args[0]}))
        return 1;
    std::string err;
    // A generated file: it takes the name, never the file a link there leads to.
    if (!WriteGeneratedFile(out, vcd, &err)) {
        std::cerr << "orlotool la: " << err << "\n";
        return 1;
    }
    return 0;
}

int RunLa(const std::vector<std::string> &argsIn)
{
    if (argsIn.empty())
        return Usage("expected script, merge or vcd");
    // The subcommand word is dropped, and each subcommand reads only the arguments after it.
    std::vector<std::string> args(argsIn.begin() + 1, argsIn.end());
    if (argsIn[0] == "script")
        return RunScript(args);
    if (argsIn[0] == "merge")
        return RunMerge(args);
    if (argsIn[0] == "vcd")
        return RunVcd(args);
    return Usage("no subcommand " + argsIn[0] + " (script, merge, vcd)");
}

} // namespace

ORLO_TOOL_COMMAND(la, LaUsage, RunLa)
