// Fuzz target of the OMF-51 reader: any bytes as the object file of a project
// whose PL/M and assembler modules have listings (ORLO_FUZZ_PROJECT), then
// the line and address queries over whatever was loaded.
#include "debuginfo/DebugInfo.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orlo;
    static const TDebugProject project = [] {
        TDebugProject p;
        const char *dir = std::getenv("ORLO_FUZZ_PROJECT");
        p.ProjectDir = dir ? dir : ".";
        p.ProjectFileName = "FUZZ.PRJ";
        p.Modules = {{"PMOD", LangPlm}, {"AMOD", LangAsm}, {"M", LangC}, {"demo", LangC}, {"util", LangC}};
        return p;
    }();
    static std::vector<uint8_t> image(0x10000);
    TDebugInfo info;
    TCodeTarget code{image};
    std::vector<uint8_t> file(data, data + size);
    LoadDebugInfoImage(info, project, file, code, nullptr);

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
    return 0;
}
