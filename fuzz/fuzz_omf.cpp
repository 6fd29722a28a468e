// Fuzz target of the OMF-51 reader: any bytes as the object file of a project
// whose PL/M and assembler modules have listings (the listing fixtures below
// ORLO_SOURCE_DIR), read once as given and once with every record's checksum
// made right, so that damaged contents also reach the record handlers; then
// the line and address queries over whatever was loaded.
#include "common/Platform.h"
#include "debuginfo/DebugInfo.h"

#include <cstdlib>

namespace {

using namespace orlo;

const TDebugProject &FuzzProject()
{
    static const TDebugProject project = [] {
        TDebugProject p;
        const char *source = std::getenv("ORLO_SOURCE_DIR");
        p.ProjectDir = std::filesystem::path(source ? source : ".") / "tests/fixtures/omf/listings";
        p.ProjectFileName = "FUZZ.PRJ";
        p.FindModuleLanguage = [](const std::string &name) -> uint8_t {
            static const std::pair<const char *, uint8_t> modules[] = {
                {"PMOD", LanguagePlm}, {"AMOD", LanguageAsm}, {"M", LanguageC}, {"demo", LanguageC}, {"util", LanguageC}};
            for (const auto &[n, language] : modules)
                if (SameTextIgnoringCase(n, name))
                    return language;
            return LanguageNone;
        };
        return p;
    }();
    return project;
}

void LoadAndQuery(const std::vector<uint8_t> &file)
{
    static std::vector<uint8_t> image(0x10000);
    static TDebugInfo info; // each load starts it afresh
    TCodeTarget code{image};
    LoadDebugInfoImage(info, FuzzProject(), file, code, nullptr);

    // Queries over the result, loaded or not.
    info.DebugInfoLoaded = 1;
    auto opcode = [](uint16_t a) { return image[a]; };
    for (uint16_t a : {uint16_t(0), uint16_t(code.CodeLow), uint16_t(code.CodeHigh), uint16_t(0xFFFF)}) {
        TScopeNode *m = nullptr;
        int32_t line = 0;
        FindLineOfAddress(info, a, m, line);
        uint16_t next = 0;
        NextLineAddress(info, a, next, opcode);
        IsLineAddress(info, a, false);
        ScopeOfAddress(info, info.ScopeRoot, a);
    }
    for (TScopeNode *m = info.ScopeRoot ? info.ScopeRoot->FirstChild : nullptr; m; m = m->NextSibling)
        for (int32_t line : {-1, 0, 1, int32_t(m->LineCount) / 2, int32_t(m->LineCount), int32_t(m->LineCount) + 1})
            AddressOfLine(info, m->Name, 1, line, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    LoadAndQuery(file);
    // The same records with right checksums.
    for (size_t pos = 0; pos + 3 < file.size();) {
        size_t len = size_t(file[pos + 1]) | size_t(file[pos + 2]) << 8;
        if (len == 0 || len > file.size() - pos - 3)
            break;
        uint8_t sum = 0;
        for (size_t i = pos; i < pos + 2 + len; ++i)
            sum = uint8_t(sum + file[i]);
        file[pos + 2 + len] = uint8_t(-sum);
        pos += 3 + len;
    }
    LoadAndQuery(file);
    return 0;
}
