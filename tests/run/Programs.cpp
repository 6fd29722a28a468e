/*
 * Builds test programs by running the external tools (sdas8051 and sdld for assembly, sdcc for C)
 * in temporary folders. It loads their Intel HEX output into the 64K code image and reads symbols,
 * and for C the line tables, from the tools' listing or debug files. A failing step returns the
 * TProgram with Ok still false and Error holding the reason. TProgram's lookups turn the symbols
 * and line maps into TModuleLineQueries, and LoadObjectFile passes a compiled folder's prog.omf to
 * the debug-info loader.
 */
#include "Programs.h"

#include "debuginfo/LoadHelper.h"
#include "support/TestSupport.h"
#include "toolchain/hex/IntelHex.h"

#include <regex>
#include <sstream>
#include <stdexcept>

namespace orlo::test {

namespace fs = std::filesystem;

// An unknown name throws instead of yielding an address, so a typo in a test fails loudly.
uint16_t TProgram::operator[](const std::string &symbol) const
{
    auto it = Symbols.find(symbol);
    if (it == Symbols.end())
        throw std::runtime_error("no symbol " + symbol);
    return it->second;
}

TModuleLineQueries TProgram::LinesAt(const std::vector<std::string> &symbols) const
{
    TModuleLineQueries q;
    // Each module starts with NoCode at index 0, so the nth symbol becomes line n;
    // {"a","b","|","c"} gives [NoCode,a,b] and [NoCode,c].
    std::vector<uint16_t> lines{TModuleLineQueries::NoCode};
    for (const auto &s : symbols) {
        if (s == "|") {
            q.Modules.push_back(lines);
            lines = {TModuleLineQueries::NoCode};
        } else {
            lines.push_back((*this)[s]);
        }
    }
    // The last module is pushed after the loop, so an empty list still yields one module,
    // [NoCode].
    q.Modules.push_back(lines);
    return q;
}

TModuleLineQueries TProgram::CLineQueries() const
{
    TModuleLineQueries q;
    for (const auto &[file, lines] : CLines) {
        std::vector<uint16_t> table(lines.empty() ? 1 : lines.rbegin()->first + 1, TModuleLineQueries::NoCode);
        for (const auto &[line, address] : lines)
            table[line] = address;
        q.Modules.push_back(table);
    }
    return q;
}

namespace {

bool LoadHex(const fs::path &path, TProgram &p)
{
    THexParseResult hex;
    if (!ParseIntelHex(ReadFileText(path), 65536, hex)) {
        p.Error = "hex: " + hex.Error;
        return false;
    }
    // Each data byte lands at its record's address plus offset; a later record overwrites an
    // earlier one at the same address.
    for (const auto &r : hex.Records)
        for (size_t i = 0; i < r.Data.size(); ++i)
            p.Code[r.Address + i] = r.Data[i];
    return true;
}

bool Run(const std::string &program, const std::vector<std::string> &args, TProgram &p)
{
    auto r = RunProgram(program, args);
    if (r.exitCode != 0) {
        // The tool's stdout and stderr go into Error so a failed build shows its diagnostics.
        p.Error = program + " failed: " + r.out + r.err;
        return false;
    }
    return true;
}

} // namespace

TProgram AssembleProgram(const std::string &source)
{
    static TempDir dir; // kept for the test program's life
    static int serial = 0;
    // The static serial gives each call a fresh base name (p1, p2, …) in the one shared folder.
    const std::string base = (dir / ("p" + std::to_string(++serial))).string();
    TProgram p;
    WriteFileText(base + ".asm", "\t.area CSEG (ABS,CODE)\n" + source + "\n");
    // The || chain stops at the first failing step, so no later tool runs on missing output.
    if (!Run("sdas8051", {"-los", base + ".asm"}, p) || !Run("sdld", {"-i", base + ".ihx", base + ".rel"}, p) ||
        !LoadHex(base + ".ihx", p))
        return p;
    // Symbol table lines: "  2 NAME   000123 R" (labels) among "NAME = 0000E0 L".
    static const std::regex sym(R"((?:^|\s)([A-Za-z_][A-Za-z0-9_$.]*)\s+=?\s*([0-9A-F]{6})\s)");
    const std::string text = ReadFileText(base + ".sym");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), sym); it != std::sregex_iterator(); ++it)
        p.Symbols[(*it)[1].str()] = static_cast<uint16_t>(std::stoul((*it)[2].str(), nullptr, 16));
    p.Ok = true;
    return p;
}

void ReadSdccDebugRecords(const fs::path &cdb, TProgram &p)
{
    // "L:C$prog.c$12$..:ADDR" line records and "L:G$name$..:ADDR" function
    // and variable entries of the debug file.
    std::istringstream in(ReadFileText(cdb));
    static const std::regex line(R"(^L:C\$([^$]+)\$(\d+)\$[^:]*:([0-9A-Fa-f]+)$)");
    static const std::regex global(R"(^L:G\$([^$]+)\$[^:]*:([0-9A-Fa-f]+)$)");
    std::smatch m;
    for (std::string l; std::getline(in, l);) {
        if (std::regex_match(l, m, line)) {
            auto &lines = p.CLines[m[1].str()];
            const int n = std::stoi(m[2].str());
            const auto address = static_cast<uint16_t>(std::stoul(m[3].str(), nullptr, 16));
            // When several records name the same line, the lowest address is kept.
            if (!lines.count(n) || address < lines[n])
                lines[n] = address;
        } else if (std::regex_match(l, m, global)) {
            p.Symbols[m[1].str()] = static_cast<uint16_t>(std::stoul(m[2].str(), nullptr, 16));
        }
    }
}

TProgram CompileProgram(const std::string &source)
{
    static TempDir dir;
    static int serial = 0;
    const fs::path folder = dir / ("c" + std::to_string(++serial));
    fs::create_directories(folder);
    TProgram p;
    p.Folder = folder;
    WriteFileText(folder / "prog.c", source);
    if (!Run("sdcc", {"--debug", "-o", (folder / "prog.ihx").string(), (folder / "prog.c").string()}, p) ||
        !LoadHex(folder / "prog.ihx", p))
        return p;
    ReadSdccDebugRecords(folder / "prog.cdb", p);
    p.Ok = true;
    return p;
}

bool LoadObjectFile(const TProgram &program, TDebugInfo &info)
{
    // The unused part of the 64K image is 0xFF, matching TProgram's empty code.
    std::vector<uint8_t> image(0x10000, 0xFF);
    TCodeTarget code{image};
    RecordingSink sink;
    TDebugProject project;
    project.ProjectDir = program.Folder;
    project.ProjectFileName = "prog.PRJ";
    project.FindModuleLanguage = ModuleLanguages({{"prog", LanguageC}});
    return LoadDebugInfoFile(info, project, program.Folder / "prog.omf", code, &sink);
}

} // namespace orlo::test
