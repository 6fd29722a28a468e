// orlotool eval: evaluates a watch expression against a program stopped in
// the simulator, as the watch window would show it.
#include "ToolCommand.h"

#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "common/MessageNumbers.h"
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/expr/Evaluator.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "toolchain/hex/IntelHex.h"
#include "podproto/ChipModels.h"
#include "toolchain/project/Project.h"

#include <iostream>
#include <optional>

namespace {

// Evaluates one watch expression from the command line the way the watch window would show it.
// RunEval reads the options described by EvalForm and loads the code from either an Intel HEX file
// or a project. It then loads the debug information from --omf and builds an expression evaluator
// over that information, the chip's register definitions and the target memory. A simulated 8051
// is reset and, with --at, run to the stop address. Each --set is then written in command-line
// order, and only after all of them is the expression evaluated and printed as 'EXPR: VALUE'.
const orlo::tool::TToolForm EvalForm = {
    "eval", "PROGRAM.hex|PROJECT.PRJ 'EXPR'", 2,
    {
        {"--omf", "FILE", "the debug information (needed)"},
        {"--at", "ADDR", "runs until the PC reaches ADDR (an address in hexadecimal, such as\n"
                         "0105, 105H or 0x105, when it begins with a digit, else an expression\n"
                         "such as a procedure's name); without it nothing runs"},
        {.Name = "--set", .Value = "'NAME=VALUE'",
         .Help = "then writes VALUE (an expression) into the variable NAME as the\n"
                 "watch window's Change command does",
         .Repeats = true},
        {"--format", "bin|dec|hex|char|mixed", "the watch item's format (default: the project's display\n"
                                               "format, else hex)"},
        {"--dump", "", "byte by byte"},
        {"--repeat", "N", "N consecutive values"},
        {"--chip", "NAME", "the chip whose register definitions name registers (default: the\n"
                           "project's chip)"},
        {"--keil5", "", "pointer memory types of Keil C V5 and later (the project's compiler\n"
                        "otherwise)"},
        {"--swap-float", "", "floats stored with the sign byte first"},
    },
    "  Loads the program (an Intel HEX file, or the code of FILE for a project) and\n"
    "  FILE's debug information (module languages from the project, else every module\n"
    "  as C), resets a simulated 8051 and runs it until the PC reaches --at, then applies\n"
    "  each --set. Prints\n"
    "    EXPR: VALUE\n"
    "  with VALUE formatted as a watch item. Names are looked up from the scope of the stop\n"
    "  address outward, then in the register definitions of the chip.\n"
    "  Exit code 0, 1 when a file cannot be read, the run does not reach ADDR, or the\n"
    "  expression or a --set fails (the error text on stderr), 2 for bad arguments.\n"};

// Message sink for the loaders: only messages of kind 0 reach stderr, as their bare text; every
// other kind is dropped, as are the title, position and number fields.
class QuietSink : public orlo::IMessageSink {
public:
    void AddMessageGroup(uint8_t kind, uint8_t, const std::string &, const std::string &text, uint16_t) override
    {
        if (kind == 0)
            std::cerr << text << '\n';
    }
    void AddMessageItem(uint8_t kind, uint8_t, const std::string &, int32_t, int32_t, const std::string &text,
                        uint16_t) override
    {
        if (kind == 0)
            std::cerr << text << '\n';
    }
};

int RunEval(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    // ReadForm parses argsIn against EvalForm into line; when it fails it also sets the exit code
    // in rc, which is returned as it is.
    if (int rc = 0; !orlo::tool::ReadForm(EvalForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    // --set may repeat, so every value is kept in command-line order, and the values are applied
    // in that order after the run.
    const std::vector<std::string> sets = line.EachValue("--set");
    const std::string omf = line.Value("--omf");
    const std::string at = line.Value("--at");
    const std::string formatText = line.Value("--format");
    const std::string repeatText = line.Value("--repeat");
    std::string chip = line.Value("--chip");
    const bool dump = line.Has("--dump");
    bool keil5 = line.Has("--keil5");
    const bool swapFloat = line.Has("--swap-float");
    if (args.size() != 2 || args[1].empty())
        return orlo::tool::BadArgument("eval", "expected PROGRAM and 'EXPR'");
    if (omf.empty())
        return orlo::tool::BadArgument("eval", "--omf FILE is needed");
    // Checked here so that the later cut of the expression to WatchExpressionCapacity, when the
    // watch item is filled, never shortens it.
    if (args[1].size() > orlo::WatchExpressionCapacity) {
        return orlo::tool::BadArgument("eval", "a watch expression holds at most " +
                                                   std::to_string(orlo::WatchExpressionCapacity) + " characters");
    }
    // -1 marks that no --format was given; the project's display format or FormatHex fills it
    // later.
    int format = -1;
    if (!formatText.empty()) {
        // The index of the matching name is the format number, so the order bin, dec, hex, char,
        // mixed matters: --format char gives 3.
        static const char *names[] = {"bin", "dec", "hex", "char", "mixed"};
        for (int i = 0; i < 5; ++i)
            if (formatText == names[i])
                format = i;
        if (format < 0)
            return orlo::tool::BadArgument("eval", "--format " + formatText + ": not bin, dec, hex, char or mixed");
    }
    // An address is known before anything runs; an expression only after the load.
    std::optional<long long> atAddress;
    // The first character decides: '105H' and '0x105' begin with a digit and are parsed now,
    // bounded to 0..FFFF, while 'main' stays text and is evaluated only once the debug information
    // is loaded.
    if (!at.empty() && at[0] >= '0' && at[0] <= '9') {
        long long a = 0;
        if (!orlo::tool::ParseAddress(at, a) || a > 0xFFFF)
            return orlo::tool::BadArgument("eval", "--at " + at + ": not an address 0..FFFF (hex)");
        atAddress = a;
    }
    long long repeat = 1;
    // The count goes into the watch item's 16-bit RepeatCount, hence the bound 0..65535.
    if (!repeatText.empty() && (!orlo::tool::ParseNumber(repeatText, repeat) || repeat < 0 || repeat > 0xFFFF))
        return orlo::tool::BadArgument("eval", "--repeat " + repeatText + ": not a count 0..65535");

    QuietSink sink;
    orlo::TProject projectCore(sink);
    orlo::TDebugProject project;
    const std::filesystem::path program = args[0];
    // An extension of .hex or .ihx, in any case, means an Intel HEX file; every other name is read
    // as a project file.
    const bool isHex = orlo::SameTextIgnoringCase(program.extension().string(), ".hex") ||
                       orlo::SameTextIgnoringCase(program.extension().string(), ".ihx");
    orlo::TMemoryImages images;
    if (isHex) {
        std::vector<uint8_t> bytes;
        if (!orlo::ReadFileBytes(program, bytes)) {
            std::cerr << "orlotool eval: cannot read " << program.string() << '\n';
            return 1;
        }
        orlo::THexParseResult hex;
        if (!orlo::ParseIntelHex(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                                 0x10000, hex)) {
            std::cerr << "orlotool eval: " << program.string() << ": " << hex.Error << '\n';
            return 1;
        }
        orlo::tool::WarnOfHexDamage(program.string(), hex.Damage);
        // Each record's data is copied into the code image at the record's own address; bytes that
        // no record covers keep the image's initial contents.
        for (const auto &record : hex.Records)
            std::copy(record.Data.begin(), record.Data.end(), images.CodeImage.begin() + record.Address);
        const std::filesystem::path o = omf;
        // Without a project, the folder of the --omf file, or '.' for a bare name, serves as the
        // project folder, and its file name serves as the project file name.
        project.ProjectDir = o.has_parent_path() ? o.parent_path() : std::filesystem::path(".");
        project.ProjectFileName = o.filename().string();
        // Without a project there are no module languages, so every module is read as C.
        project.FindModuleLanguage = [](const std::string &) { return orlo::LanguageC; };
    } else {
        if (!projectCore.LoadProjectFile(program.string())) {
            std::cerr << "orlotool eval: cannot read the project " << program.string() << '\n';
            return 1;
        }
        project.ProjectDir = projectCore.ProjectDir;
        project.ProjectFileName = projectCore.ProjectFileName;
        project.FindModuleLanguage = [&](const std::string &name) {
            const uint8_t l = projectCore.FindModuleLanguage(name);
            // Modules for which the project reports LanguageNone are read as C.
            return l == orlo::LanguageNone ? orlo::LanguageC : l;
        };
        // The project can only switch Keil V5 pointer types on; a given --keil5 stays on whatever
        // CompilerSelect holds.
        keil5 = keil5 || projectCore.ProjectSettings.CompilerSelect == 2;
        // --format and --chip given on the command line take precedence over the project's
        // settings.
        if (format < 0)
            format = projectCore.ProjectSettings.DisplayFormat;
        if (chip.empty())
            chip = orlo::ChipName(projectCore.ProjectSettings.ChipIndex);
    }

    orlo::TDebugInfo info;
    std::vector<uint8_t> scratch(0x10000, 0xFF);
    // For a HEX program, the code that the debug loader writes goes to a scratch buffer filled
    // with 0xFF, so the HEX code already in images is kept. For a project, the loader writes
    // straight into the code image, and that is the program that runs.
    orlo::TCodeTarget code{isHex ? std::span<uint8_t>(scratch) : std::span<uint8_t>(images.CodeImage.data(), 0x10000)};
    if (!orlo::LoadDebugInfoFile(info, project, omf, code, &sink)) {
        std::cerr << "orlotool eval: cannot load the debug information of " << omf << '\n';
        return 1;
    }
    if (swapFloat)
        info.SwapFloatBytes = 1;

    orlo::TRegisterDefState regs;
    // This is skipped when neither --chip nor the project's chip index supplies a name.
    if (!chip.empty())
        orlo::LoadRegisterDefs(regs, chip);
    orlo::TTargetModel target(images);
    orlo::TExpressionEvaluator eval(info, regs, target);
    eval.NewKeilCompiler = keil5;

    orlo::TSim8051 sim(images);
    // The target is reset first; without --at nothing runs, and the expression and any --set work
    // on the state after reset.
    sim.ResetTarget();
    if (!at.empty()) {
        uint16_t stop;
        if (atAddress) {
            stop = uint16_t(*atAddress);
        } else {
            orlo::TExprValue v;
            // A --at that does not begin with a digit is evaluated as an expression, such as a
            // procedure name, and its value is cut to 16 bits as the stop address.
            if (!eval.EvaluateText(at, v)) {
                std::cerr << "orlotool eval: --at " << at << ": " << eval.LastErrorText << '\n';
                return 1;
            }
            stop = uint16_t(v.Value);
        }
        const std::vector<uint16_t> stops{stop};
        bool reached = false;
        // The simulator runs in calls of SimRun(100, stops), adding up each call's Executed count,
        // until the PC equals the stop address or the total reaches 20000000; ending at that
        // budget without the PC at the stop is a failure.
        for (long long done = 0; done < 20000000 && !reached;) {
            done += sim.SimRun(100, stops).Executed;
            reached = sim.CorePC == stop;
        }
        if (!reached) {
            std::cerr << "orlotool eval: the program did not reach " << orlo::WordToHexText(stop) << '\n';
            return 1;
        }
        // From here on names are looked up from the scope of the stop address outward.
        eval.TargetPC = stop;
    }

    for (const std::string &s : sets) {
        // The text splits at the first '=': 'a=b==c' gives NAME 'a' and VALUE 'b==c'. An empty
        // NAME is refused, while an empty VALUE is passed on to the value parser.
        const size_t eq = s.find('=');
        if (eq == std::string::npos || eq == 0)
            return orlo::tool::BadArgument("eval", "--set " + s + ": not NAME=VALUE");
        const std::string name = s.substr(0, eq), valueText = s.substr(eq + 1);
        try {
            // NAME is only parsed as a designator, not evaluated, and it must be scalar; failures
            // in these steps arrive as an EExpressionException.
            eval.SetText(name);
            eval.UseExprResult = 0;
            eval.ParseDesignatorOnly();
            if (!eval.DesignatorIsScalar)
                eval.RaiseExprError(orlo::MsgArrayNotAllowed);
        } catch (const orlo::EExpressionException &e) {
            std::cerr << "orlotool eval: --set " << s << ": " << e.what() << '\n';
            return 1;
        }
        // The designator's space, type and address are copied out before ParseValueText runs on
        // the same evaluator.
        const uint8_t space = eval.DesignatorSpace;
        const uint16_t type = eval.DesignatorType, address = eval.DesignatorAddress;
        orlo::TExprValue value;
        // Value parsing reports a failure through ErrorFlag and LastErrorText rather than by
        // throwing.
        eval.ParseValueText(valueText, value);
        if (eval.ErrorFlag) {
            std::cerr << "orlotool eval: --set " << s << ": " << eval.LastErrorText << '\n';
            return 1;
        }
        try {
            eval.WriteTypedValue(space, type, address, value);
        } catch (const orlo::EExpressionException &e) {
            std::cerr << "orlotool eval: --set " << s << ": " << e.what() << '\n';
            return 1;
        }
    }

    orlo::TWatchItem item;
    orlo::InitWatchItem(item, 0, uint8_t(format < 0 ? orlo::FormatHex : format));
    item.Expression = args[1].substr(0, orlo::WatchExpressionCapacity);
    item.MemoryDump = dump ? 1 : 0;
    item.RepeatCount = uint16_t(repeat);
    std::string text;
    uint8_t changed = 0;
    // Both the formatted value and an error text come back in text; item.Error tells which one it
    // is.
    eval.EvaluateWatchItem(text, 255, item, changed);
    if (item.Error) {
        std::cerr << "orlotool eval: " << text << '\n';
        return 1;
    }
    // The expression is echoed exactly as it was typed, ahead of the formatted value.
    std::cout << args[1] << ": " << text << '\n';
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(eval, orlo::tool::FormUsage(EvalForm), RunEval)
