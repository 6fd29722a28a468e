// orlotool hex: converts and inspects Intel HEX and binary object files
// through the object-file readers and writers of the toolchain.
#include "ToolCommand.h"

#include "common/Helpers.h"
#include "common/Platform.h"
#include "mcs51/MemoryImages.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/Project.h"

#include <cstdint>
#include <iostream>

namespace {

using namespace orlo;

// Converts between Intel HEX and binary object files, or sums them, through TObjectFiles over one
// 64 KB code image. IsHexName chooses a file's kind from a forced --from or --to value, or else
// from its extension: any extension other than one of binary kind counts as HEX. RunHex uses that
// choice to pick LoadHex or LoadBin and SaveHex or SaveBin, and to pick the default extension used
// when names are compared and printed. A RecordingMessageSink keeps the loader's messages, and
// FailureText reports the last of them. Loading always comes first; after it comes either a 16-bit
// sum of the range or a save.
bool IsHexName(const std::string &path, const std::string &forced)
{
    if (!forced.empty())
        return forced == "hex";
    return FileKindOfExt(SplitPath(path).Ext, true) != FileKindBIN;
}

// What a failed load or save said, with why it failed when its text does
// not say it already.
std::string FailureText(const RecordingMessageSink &sink, const TObjectFiles &files)
{
    // This uses the last recorded entry, so it must only be called after a failed load or save has
    // recorded at least one message.
    const std::string &text = sink.entries.back().text;
    // LastError is appended only when it is non-empty and not already in the text: 'cannot open X'
    // with LastError 'denied' becomes 'cannot open X (denied)'.
    if (files.LastError.empty() || text.find(files.LastError) != std::string::npos)
        return text;
    return text + " (" + files.LastError + ")";
}

const tool::TToolForm HexForm = {
    "hex", "IN [OUT]", SIZE_MAX,
    {
        {.Name = "--range", .Value = "A B",
         .Help = "the range of a binary file's load, and of what is written or summed\n"
                 "(hex addresses 0100, 100H, 0x100; B not below A)",
         .ValueCount = 2},
        {"--from", "bin|hex", "IN's kind (default: binary when its extension is BIN)"},
        {"--to", "bin|hex", "OUT's kind (default: binary when its extension is BIN)"},
    },
    "      Reads IN (Intel HEX, or binary when its extension is BIN or --from bin) into a\n"
    "      64 KB code image filled with FFh (a binary file at A, default 0, up to B) and\n"
    "      prints 'load IN LLLL-HHHH' (the loaded range) or 'load IN empty'. With OUT,\n"
    "      writes the range (or A..B) as Intel HEX, or binary when OUT's extension is BIN\n"
    "      or --to bin, and prints 'save OUT SSSS-EEEE'; without OUT prints 'sum XXXX',\n"
    "      the 16-bit byte sum of the range. Printed addresses are upper-case hex. A HEX\n"
    "      file with lines that are not records loads with a warning on stderr; one without\n"
    "      its end record is warned of and fails, and one with records after it is refused.\n"
    "      Errors go to stderr with exit code 1, bad arguments exit with 2.\n"};

int RunHex(const std::vector<std::string> &argsIn)
{
    TCommandLine line;
    if (int rc = 0; !tool::ReadForm(HexForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    std::string to = line.Value("--to");
    std::string from = line.Value("--from");
    const bool haveRange = line.Has("--range");
    // Without --range the bounds are the whole 64 KB, 0..FFFF.
    long long rangeStart = 0, rangeEnd = 0xFFFF;
    if (haveRange) {
        const std::vector<std::string> range = line.ValuesOf("--range");
        if (!tool::ParseAddress(range[0], rangeStart) || !tool::ParseAddress(range[1], rangeEnd) ||
            rangeStart > 0xFFFF || rangeEnd > 0xFFFF)
            return tool::BadArgument("hex", "--range takes two addresses 0..FFFF (hex)");
        // Equal bounds are allowed and give a range of one byte.
        if (rangeEnd < rangeStart)
            return tool::BadArgument("hex", "--range: the end " + range[1] + " is below the start " + range[0]);
    }
    if (!to.empty() && to != "bin" && to != "hex")
        return tool::BadArgument("hex", "--to takes bin or hex");
    if (!from.empty() && from != "bin" && from != "hex")
        return tool::BadArgument("hex", "--from takes bin or hex");
    if (args.empty() || args.size() > 2)
        return tool::BadArgument("hex", args.empty() ? "expected IN [OUT]" : "unexpected argument '" + args.back() + "'");
    TMemoryImages images;
    TProjectSettings settings = DefaultProjectSettings();
    RecordingMessageSink sink;
    TObjectFiles files(images, settings, sink);
    const std::string &in = args[0];
    files.RefuseBeyond64K = true;
    // Only a binary load takes the range; a HEX file places its bytes at the addresses in its
    // records.
    bool ok = IsHexName(in, from) ? files.LoadHex(in)
                                  : files.LoadBin(in, uint16_t(rangeStart), uint16_t(rangeEnd));
    if (!ok) {
        std::cerr << "orlotool hex: " << FailureText(sink, files) << "\n";
        return 1;
    }
    // Damage is reported under the name with .HEX added when the name has no extension, whatever
    // kind the file was read as.
    tool::WarnOfHexDamage(AddDefaultExtension(in, ".HEX"), files.LastDamage);
    // A file that may be cut short is no good input: said above, and the
    // command fails.
    if (!files.LastDamage.EndRecord)
        return 1;
    // An empty load can still be summed, which prints only the load line, but there is nothing to
    // write.
    if (files.LastLoadEmpty) {
        std::cout << "load " << in << " empty\n";
        if (args.size() == 2) {
            std::cerr << "orlotool hex: " << in << " holds no data to write\n";
            return 1;
        }
        return 0;
    }
    std::cout << "load " << in << " " << HexWord(uint16_t(files.CodeLow)) << "-" << HexWord(uint16_t(files.CodeHigh)) << "\n";
    uint16_t start = files.CodeLow, end = files.CodeHigh;
    // For HEX input, --range replaces the loaded range for summing or saving; for binary input the
    // range was already given to LoadBin, and the loaded range is used.
    if (haveRange && IsHexName(in, from)) {
        start = uint16_t(rangeStart);
        end = uint16_t(rangeEnd);
    }
    if (args.size() == 1) {
        uint16_t sum = 0;
        // The counter is 32-bit so that an end of FFFF ends the loop, since a 16-bit counter would
        // wrap to 0. The sum wraps modulo 65536: bytes FF, FF and 02 sum to 0200.
        for (uint32_t a = start; a <= end; ++a)
            sum = uint16_t(sum + images.CodeImage[a]);
        std::cout << "sum " << HexWord(uint16_t(sum)) << "\n";
        return 0;
    }
    const std::string &out = args[1];
    // Both names get their default extensions before the comparison, so OUT 'prog' is refused
    // against IN 'prog.hex' when OUT is also of HEX kind.
    if (tool::OutputReplacesInput("hex", AddDefaultExtension(out, IsHexName(out, to) ? ".HEX" : ".BIN"),
                                  {AddDefaultExtension(in, IsHexName(in, from) ? ".HEX" : ".BIN")}))
        return 1;
    ok = IsHexName(out, to) ? files.SaveHex(out, start, end, false) : files.SaveBin(out, start, end, false);
    if (!ok) {
        std::cerr << "orlotool hex: " << FailureText(sink, files) << "\n";
        return 1;
    }
    // The printed name is OUT with its default extension added, and the range is the one actually
    // written.
    std::cout << "save " << AddDefaultExtension(out, IsHexName(out, to) ? ".HEX" : ".BIN") << " " << HexWord(uint16_t(start))
              << "-" << HexWord(uint16_t(end)) << "\n";
    return 0;
}

} // namespace

ORLO_TOOL_COMMAND(hex, tool::FormUsage(HexForm), RunHex)
