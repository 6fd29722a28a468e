// orlotool la: the analyser and generator logic on the command line.
//
//   la script PIN "TEXT" [--length 10m] [--tick 5] [--baud 9600] [--data 7|8]
//             [--parity none|even|odd] [--stop 1|1.5|2]
//       compiles one pin script; prints "LEVEL<TAB>TICKS" per segment (LEVEL
//       0 or 1), or "error<TAB>TEXT" and exits 1.
//   la merge FILE.LA
//       compiles the file's eight pin scripts with its settings and prints
//       the merged steps, "VALUE<TAB>TICKS" per step (VALUE two hex digits).
//   la vcd FILE.LA [--generator] [-o OUT.vcd]
//       writes the capture (or with --generator the merged generator
//       pattern) as a VCD file (stdout without -o).
#include "ToolCommand.h"

#include "analyser/core/DialogModels.h"
#include "analyser/core/Generator.h"
#include "analyser/core/LAFile.h"
#include "analyser/core/Vcd.h"
#include "common/Platform.h"

#include <cstdio>
#include <iostream>

using namespace orlo;

namespace {

int Usage()
{
    std::cerr << "usage: orlotool la script PIN \"TEXT\" [--length 10m] [--tick 5] [--baud 9600] [--data 7|8]\n"
                 "                            [--parity none|even|odd] [--stop 1|1.5|2]\n"
                 "       orlotool la merge FILE.LA\n"
                 "       orlotool la vcd FILE.LA [--generator] [-o OUT.vcd]\n";
    return 2;
}

bool Load(TAnalyser &a, const std::string &path)
{
    std::string err;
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
    if (!ApplyWGSetting(a, TWGDialogValues::From(a), err)) {
        std::cout << "error\t" << err << "\n";
        return false;
    }
    return true;
}

int RunScript(std::vector<std::string> args)
{
    TAnalyser a;
    a.StartUp(3);
    const std::string length = tool::TakeOption(args, "--length", "10m");
    long long tick = 5;
    if (!tool::ParseNumber(tool::TakeOption(args, "--tick", "5"), tick) || tick <= 0 || tick > 1000000)
        return Usage();
    a.TickNs = static_cast<uint32_t>(tick);
    const std::string baud = tool::TakeOption(args, "--baud", "9600");
    const std::string data = tool::TakeOption(args, "--data", "8");
    const std::string parity = tool::TakeOption(args, "--parity", "none");
    const std::string stop = tool::TakeOption(args, "--stop", "1");
    if (args.size() != 2)
        return Usage();
    long long pin = 0;
    if (!tool::ParseNumber(args[0], pin) || pin < 0 || pin > 7)
        return Usage();

    TSerialDialogValues v;
    v.Baud = baud;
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
    if (!ParseWGLength(length, a.TickNs, ticks, msg))
        return orlo::tool::BadArgument("la", "bad --length '" + length + "'");
    a.WGLengthTicks = ticks;
    TPinScriptCompiler c(a);
    if (!c.CompilePinScript(static_cast<int>(pin), args[1]) && c.Error) {
        std::cout << "error\t" << c.ErrorText << "\n";
        return 1;
    }
    const auto &s = a.Segments[pin];
    for (size_t i = 0; i < s.Level.size(); ++i)
        std::cout << (s.Level[i] ? 1 : 0) << '\t' << s.Duration[i] << '\n';
    return 0;
}

int RunMerge(std::vector<std::string> args)
{
    if (args.size() != 1)
        return Usage();
    TAnalyser a;
    a.StartUp(3);
    if (!Load(a, args[0]))
        return 1;
    if (!Merge(a))
        return 1;
    for (int64_t i = 0; i < a.Capture.RecordCount; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", a.Capture.Records[i].Value & 0xFF);
        std::cout << hex << '\t' << a.Capture.Records[i].Duration << '\n';
    }
    return 0;
}

int RunVcd(std::vector<std::string> args)
{
    const bool generator = tool::TakeFlag(args, "--generator");
    const std::string out = tool::TakeOption(args, "-o");
    if (args.size() != 1)
        return Usage();
    TAnalyser a;
    a.StartUp(generator ? 3 : 2);
    if (!Load(a, args[0]))
        return 1;
    if (generator && !Merge(a))
        return 1;
    const std::string vcd = CaptureToVcd(a, SignalNames(a));
    if (out.empty()) {
        std::cout << vcd;
        return 0;
    }
    if (tool::OutputReplacesInput("la", out, {args[0]}))
        return 1;
    std::string err;
    if (!WriteFileAtomic(out, vcd, &err)) {
        std::cerr << "orlotool la: " << err << "\n";
        return 1;
    }
    return 0;
}

int RunLa(const std::vector<std::string> &argsIn)
{
    if (argsIn.empty())
        return Usage();
    std::vector<std::string> args(argsIn.begin() + 1, argsIn.end());
    if (argsIn[0] == "script")
        return RunScript(args);
    if (argsIn[0] == "merge")
        return RunMerge(args);
    if (argsIn[0] == "vcd")
        return RunVcd(args);
    return Usage();
}

} // namespace

ORLO_TOOL_COMMAND(la, "la script PIN \"TEXT\" [options] | la merge FILE.LA | la vcd FILE.LA [--generator] [-o OUT]",
                  RunLa)
