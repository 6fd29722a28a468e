// orlotool omf: loads an absolute OMF-51 object file as a build would and
// dumps what the debugger learns from it.
#include "ToolCommand.h"

#include "common/Helpers.h"
#include "common/PodHelpers.h"
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/expr/Evaluator.h"
#include "debuginfo/omf/Loader.h"
#include "toolchain/project/Project.h"

#include <cstdio>
#include <iostream>
#include <cstdint>
#include <sstream>

namespace {

// Loads an OMF-51 object file with the debugger's loader and prints what the loader produced: the
// code range, the scope tree with its symbols, the type table above the 32 preset types, and each
// module's line table. RunOmf builds a TDebugProject either from a project file or from the object
// file's own folder and the --module languages; when neither is given, each module that
// ObjectModuleNames finds is read as C. SpaceName and TypeName turn symbol bytes and type indexes
// into text, DumpScope walks the scope tree depth first, and PrintSink passes only errors and
// warnings to stderr. The dump is printed even after a failed load, and only the exit code shows
// the failure.
const orlo::tool::TToolForm OmfForm = {
    "omf", "FILE", SIZE_MAX,
    {
        {"--project", "FILE.PRJ", "the project FILE belongs to"},
        {.Name = "--module", .Value = "NAME=c|plm|asm",
         .Help = "(without --project) the language of module NAME", .Repeats = true},
    },
    "  Loads FILE, an absolute OMF-51 object file, as a build of the project\n"
    "  would (module languages, listings and sources from the project's\n"
    "  folder), and prints, in this order:\n"
    "    code LLLL-HHHH                      the loaded code range (hex)\n"
    "    scope KIND \"NAME\" entry E lowest L highest H [lines N]\n"
    "                                        the scope tree, indented two\n"
    "                                        blanks per level (KIND root,\n"
    "                                        module, procedure); then each\n"
    "    symbol NAME SPACE ADDR type T TEXT  symbol of the scope, one deeper\n"
    "                                        (SPACE the segment type of the\n"
    "                                        symbol's information byte: CODE,\n"
    "                                        XDATA, DATA, IDATA, BIT, NUMBER,\n"
    "                                        or the byte in hex)\n"
    "    type I KIND size S base B pool P    every type entry above 31\n"
    "    lines \"MODULE\"                      each module's line table, then\n"
    "      LINE ADDR                         one line per line with code\n"
    "  The loader's errors and warnings go to stderr as \"message N KIND\n"
    "  TEXT\" (KIND 0 error, 1 warning); its progress lines are not shown.\n"
    "  Addresses are four hex digits. Without --project, FILE's folder is the\n"
    "  project folder, FILE's name the root's, and the modules are those named\n"
    "  by --module or, without it, every module of FILE as C. Exit code 1 when\n"
    "  the project or the object file cannot be loaded.\n"};


// The space of a symbol's information byte by name, read as the watch window
// reads it (sdcc marks variables with 40h: 42H is DATA); any other code in
// hexadecimal.
std::string SpaceName(uint8_t space)
{
    static const char *names[] = {"CODE", "XDATA", "DATA", "IDATA", "BIT", "NUMBER"};
    // SpaceOfCode maps the information byte to a segment type; types 0..5 index the names above,
    // and any other type prints the original byte as two hex digits followed by H, such as '9AH'
    // for 0x9A.
    const uint8_t type = orlo::SpaceOfCode(space);
    if (type < 6)
        return names[type];
    char b[8];
    std::snprintf(b, sizeof b, "%02XH", space);
    return b;
}

std::string TypeName(const orlo::TDebugInfo &info, uint16_t index)
{
    // Type indexes 0..31 are preset types that have no table entry, so they are named from this
    // list.
    static const char *presets[32] = {
        "undefined", "bit", "signed char", "unsigned char", "signed int", "unsigned int", "signed long",
        "unsigned long", "float", "type9", "constant", "void", "type12", "based", "type14", "label",
        "real3b", "real3d", "type18", "type19", "type20", "type21", "type22", "type23", "type24",
        "type25", "type26", "type27", "type28", "scope", "space64k", "space256"};
    if (index < 32)
        return presets[index];
    if (index > info.TypeLast)
        return "invalid";
    const orlo::TTypeEntry &e = info.TypeTable[index];
    std::ostringstream o;
    switch (e.Kind) {
    case orlo::TypeGenericPointer: o << "pointer to T" << e.Base; break;
    case orlo::TypeSpacePointer: o << "space pointer to T" << e.Base; break;
    // An array's element count is the pool word that follows its PoolOffset.
    case orlo::TypeArray: o << "array[" << info.PoolWord(e.PoolOffset + 1) << "] of T" << e.Base; break;
    case orlo::TypeStructure:
        // After a failed load the tag index may be unchecked.
        o << "struct " << (e.PoolOffset <= info.TypeLast ? info.PoolName(info.TypeTable[e.PoolOffset].PoolOffset) : "");
        break;
    case orlo::TypeMemberList: o << "members " << e.Size; break;
    case orlo::TypeTagName: o << "tag " << info.PoolName(e.PoolOffset); break;
    case orlo::TypeBitField: o << "bits " << e.Size; break;
    case orlo::TypeTwoTypes: o << "function T" << e.Base; break;
    default: o << "T" << index; break;
    }
    return o.str();
}

void DumpScope(const orlo::TDebugInfo &info, const orlo::TScopeNode *s, int depth)
{
    static const char *kinds[] = {"root", "module", "procedure"};
    // Each level of depth indents by two blanks, and the scope's symbols are printed one level
    // deeper than the scope line.
    std::string pad(size_t(depth) * 2, ' ');
    // Kinds 3 and above are printed as 'procedure'.
    std::cout << pad << "scope " << kinds[s->Kind < 3 ? s->Kind : 2] << " \"" << s->Name << "\" entry "
              << orlo::HexWord(uint16_t(s->Entry)) << " lowest " << orlo::HexWord(uint16_t(s->Lowest)) << " highest " << orlo::HexWord(uint16_t(s->Highest));
    if (s->HasLines())
        std::cout << " lines " << s->LineCount;
    std::cout << '\n';
    for (const orlo::TSymbolNode *y = s->Symbols; y; y = y->Next)
        std::cout << pad << "  symbol " << y->Name << ' ' << SpaceName(y->Space) << ' ' << orlo::HexWord(uint16_t(y->Address))
                  << " type " << y->TypeIndex << ' ' << TypeName(info, y->TypeIndex) << '\n';
    // Children are printed after all of the scope's symbols, depth first, in sibling order.
    for (const orlo::TScopeNode *c = s->FirstChild; c; c = c->NextSibling)
        DumpScope(info, c, depth + 1);
}

// The loader's errors and warnings, on stderr; its information entries
// ("Processing module: ...", one a module) are progress for the message
// window, not news for a command line.
class PrintSink : public orlo::IMessageSink {
public:
    void AddMessageGroup(uint8_t kind, uint8_t, const std::string &, const std::string &text,
                         uint16_t number) override
    {
        Print(kind, text, number);
    }
    void AddMessageItem(uint8_t kind, uint8_t, const std::string &, int32_t, int32_t, const std::string &text,
                        uint16_t number) override
    {
        Print(kind, text, number);
    }

private:
    // Only error and warning kinds are printed, as 'message NUMBER KIND TEXT'; information entries
    // are dropped.
    static void Print(uint8_t kind, const std::string &text, uint16_t number)
    {
        if (kind == orlo::MsgKindError || kind == orlo::MsgKindWarning)
            std::cerr << "message " << number << ' ' << int(kind) << ' ' << text << '\n';
    }
};

// Module names of the object file, from its module begin records.
std::vector<std::string> ObjectModuleNames(const std::vector<uint8_t> &bytes)
{
    std::vector<std::string> names;
    // Each record is a type byte, a 16-bit little-endian content length and then that many bytes.
    // The scan stops at the first record that runs past the end of the buffer.
    for (size_t pos = 0; pos + 3 <= bytes.size();) {
        size_t len = size_t(bytes[pos + 1]) | size_t(bytes[pos + 2]) << 8;
        if (len > bytes.size() - pos - 3)
            break;
        // A record of type 10h is taken as a module begin when its first content byte is 0 and the
        // name whose length it gives fits in the record. For example, 10 07 00 00 04 'MAIN' plus
        // one more byte yields 'MAIN', and the scan moves on 10 bytes.
        if (bytes[pos] == 0x10 && len >= 3 && bytes[pos + 3] == 0 && size_t(bytes[pos + 4]) + 3 <= len)
            names.emplace_back(reinterpret_cast<const char *>(&bytes[pos + 5]), bytes[pos + 4]);
        pos += 3 + len;
    }
    return names;
}

int RunOmf(const std::vector<std::string> &argsIn)
{
    orlo::TCommandLine line;
    if (int rc = 0; !orlo::tool::ReadForm(OmfForm, argsIn, line, rc))
        return rc;
    const std::vector<std::string> &args = line.Arguments;
    std::string projectFile = line.Value("--project");
    std::vector<std::pair<std::string, uint8_t>> modules;
    for (const std::string &m : line.EachValue("--module")) {
        size_t eq = m.find('=');
        // A --module without '=' has an empty language and is refused, as is any language other
        // than c, plm or asm.
        std::string lang = eq == std::string::npos ? "" : m.substr(eq + 1);
        uint8_t code = lang == "c"     ? orlo::LanguageC
                       : lang == "plm" ? orlo::LanguagePlm
                       : lang == "asm" ? orlo::LanguageAsm
                                       : orlo::LanguageNone;
        if (code == orlo::LanguageNone) {
            return orlo::tool::BadArgument("omf", "--module takes NAME=c|plm|asm");
        }
        modules.emplace_back(m.substr(0, eq), code);
    }
    if (args.size() != 1)
        return orlo::tool::BadArgument("omf", args.empty() ? "expected FILE" : "unexpected argument '" + args[1] + "'");
    if (!projectFile.empty() && !modules.empty())
        return orlo::tool::BadArgument("omf", "--project and --module exclude each other");
    std::filesystem::path file = args[0];
    std::vector<uint8_t> bytes;
    // A missing file is the loader's to report; one that cannot be read is refused here.
    std::error_code ec;
    std::string error;
    // The file is read here only when it exists, with reads bounded by MaxObjectFileSize; a
    // missing file leaves bytes empty, and the load below reports it.
    if (std::filesystem::exists(file, ec) && !orlo::ReadFileBytes(file, bytes, &error, orlo::MaxObjectFileSize)) {
        std::cerr << "orlotool omf: " << error << '\n';
        return 1;
    }

    PrintSink sink;
    orlo::TProject projectCore(sink);
    orlo::TDebugProject project;
    if (!projectFile.empty()) {
        // The project's folder, name and module languages, as a build has them.
        if (!projectCore.LoadProjectFile(projectFile))
            return 1;
        project.ProjectDir = projectCore.ProjectDir;
        project.ProjectFileName = projectCore.ProjectFileName;
        // Module languages come from the project unchanged, including LanguageNone for modules it
        // does not list.
        project.FindModuleLanguage = [&](const std::string &name) { return projectCore.FindModuleLanguage(name); };
    } else {
        project.ProjectDir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        project.ProjectFileName = file.filename().string();
        // Without --module, every module name found in the file's bytes is read as C; when the
        // file was not read, the list stays empty.
        if (modules.empty())
            for (const std::string &name : ObjectModuleNames(bytes))
                modules.emplace_back(name, orlo::LanguageC);
        // Names are matched without regard to case; a module that is not listed gets LanguageNone.
        project.FindModuleLanguage = [&](const std::string &name) -> uint8_t {
            for (const auto &[n, language] : modules)
                if (orlo::SameTextIgnoringCase(n, name))
                    return language;
            return orlo::LanguageNone;
        };
    }

    orlo::TDebugInfo info;
    // The code image starts filled with 0xFF, and the loader reports the range it wrote in
    // code.CodeLow and code.CodeHigh.
    std::vector<uint8_t> image(0x10000, 0xFF);
    orlo::TCodeTarget code{image};
    bool ok = orlo::LoadDebugInfoFile(info, project, file, code, &sink);
    // The range is printed only when CodeLow is not above CodeHigh, which is the case once some
    // code was loaded.
    if (code.CodeLow <= code.CodeHigh)
        std::cout << "code " << orlo::HexWord(uint16_t(code.CodeLow)) << '-' << orlo::HexWord(uint16_t(code.CodeHigh)) << '\n';
    if (info.ScopeRoot)
        DumpScope(info, info.ScopeRoot, 0);
    // Entries from index 32 up to TypeLast are dumped. A Kind of 32 or more prints as its
    // character, while a smaller Kind prints as a number.
    for (uint32_t i = 32; i <= info.TypeLast; ++i) {
        const orlo::TTypeEntry &e = info.TypeTable[i];
        std::cout << "type " << i << " '" << (e.Kind >= 32 ? std::string(1, e.Kind) : std::to_string(int(e.Kind)))
                  << "' size " << e.Size << " base " << e.Base << " pool "
                  << (e.PoolOffset == orlo::NoPoolOffset ? std::string("none") : std::to_string(e.PoolOffset))
                  << '\n';
    }
    if (info.ScopeRoot)
        for (const orlo::TScopeNode *m = info.ScopeRoot->FirstChild; m; m = m->NextSibling) {
            // Only module scopes (Kind 1) that have a line table are listed.
            if (m->Kind != 1 || !m->HasLines())
                continue;
            std::cout << "lines \"" << m->Name << "\"\n";
            // Lines is indexed by line number, and entries of 0xFFFF are skipped, so only lines
            // that have an address are printed.
            for (size_t l = 0; l < m->Lines.size(); ++l)
                if (m->Lines[l] != 0xFFFF)
                    std::cout << "  " << l << ' ' << orlo::HexWord(uint16_t(m->Lines[l])) << '\n';
        }
    // The exit code reflects the load alone; everything above was printed either way.
    return ok ? 0 : 1;
}

} // namespace

ORLO_TOOL_COMMAND(omf, orlo::tool::FormUsage(OmfForm), RunOmf)
