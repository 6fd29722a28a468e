// Loading debug information: a large C program's object file (many modules,
// procedures, symbols, type records and line records), and the line queries
// over what it loaded.
#include "debuginfo/DebugInfo.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace orlo;
using Bytes = std::vector<uint8_t>;

// Appends one record: the type byte, a little-endian length that counts the content plus the
// checksum byte, the content, and then a checksum that makes all the record's bytes sum to zero
// mod 256. For example, type 0x10 with content {0} gives 10 02 00 00 EE.
void Record(Bytes &out, uint8_t type, const Bytes &content)
{
    size_t len = content.size() + 1;
    size_t start = out.size();
    out.push_back(type);
    out.push_back(uint8_t(len));
    out.push_back(uint8_t(len >> 8));
    out.insert(out.end(), content.begin(), content.end());
    uint8_t sum = 0;
    for (size_t i = start; i < out.size(); ++i)
        sum = uint8_t(sum + out[i]);
    out.push_back(uint8_t(-sum));
}

// One length byte, then the characters with no terminator.
void Name(Bytes &b, const std::string &s)
{
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// modules x 20 procedures, each with 8 symbols, 30 lines and a few types.
Bytes ProgramImage(int modules)
{
    Bytes file;
    // One running code address across all modules, advanced by 3 for each line entry.
    uint16_t address = 0;
    for (int m = 0; m < modules; ++m) {
        std::string module = "MOD" + std::to_string(m);
        Bytes c{0};
        Name(c, module);
        Record(file, 0x10, c);
        Bytes types;
        for (int t = 0; t < 10; ++t) {
            Bytes leaf{0x22, 2, 4, 0, 3, 0, 5}; // int[4][3]
            types.insert(types.end(), leaf.begin(), leaf.end());
            types.insert(types.end(), {0x21, 3});
        }
        Record(file, 0x20, types);
        for (int p = 0; p < 20; ++p) {
            std::string proc = "F" + std::to_string(m) + "_" + std::to_string(p);
            Bytes begin{2};
            Name(begin, proc);
            Record(file, 0x10, begin);
            Bytes syms{0};
            for (int s = 0; s < 8; ++s) {
                syms.insert(syms.end(), {0, 2, uint8_t(s), 0, uint8_t(3 + s % 3)});
                Name(syms, "V" + std::to_string(s));
            }
            Record(file, 0x22, syms);
            Bytes lines{3};
            for (int l = 0; l < 30; ++l) {
                uint16_t line = uint16_t(p * 40 + l + 1);
                lines.insert(lines.end(), {0, uint8_t(address), uint8_t(address >> 8), uint8_t(line), uint8_t(line >> 8)});
                address = uint16_t(address + 3);
            }
            Record(file, 0x22, lines);
            Bytes end{5};
            Name(end, proc);
            Record(file, 0x10, end);
        }
        Bytes end{3};
        Name(end, module);
        Record(file, 0x10, end);
    }
    Record(file, 0x04, {1, 'M', 0, 0, 0});
    return file;
}

TDebugProject AllC()
{
    TDebugProject p;
    p.ProjectFileName = "BENCH.PRJ";
    // Every module is taken as C, whatever its name.
    p.FindModuleLanguage = [](const std::string &) -> uint8_t { return LanguageC; };
    return p;
}

void BM_LoadObjectFile(benchmark::State &state)
{
    Bytes file = ProgramImage(int(state.range(0)));
    TDebugProject project = AllC();
    std::vector<uint8_t> image(0x10000);
    TDebugInfo info;
    for (auto _ : state) {
        // A fresh TCodeTarget over the same image on each pass, while info is reused from pass to
        // pass.
        TCodeTarget code{image};
        if (!LoadDebugInfoImage(info, project, file, code, nullptr)) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
// Runs with 1, 16 and 64 modules, so load time can be seen growing with file size.
BENCHMARK(BM_LoadObjectFile)->Arg(1)->Arg(16)->Arg(64);

void BM_LineQueries(benchmark::State &state)
{
    Bytes file = ProgramImage(64);
    TDebugProject project = AllC();
    std::vector<uint8_t> image(0x10000);
    TDebugInfo info;
    TCodeTarget code{image};
    if (!LoadDebugInfoImage(info, project, file, code, nullptr))
        state.SkipWithError("load failed");
    uint16_t address = 0;
    for (auto _ : state) {
        TScopeNode *module = nullptr;
        int32_t line = 0;
        // Both lookups run on each pass, but only the scope result is kept from the optimizer.
        FindLineOfAddress(info, address, module, line);
        benchmark::DoNotOptimize(ScopeOfAddress(info, info.ScopeRoot, address));
        // Each query moves 2991 bytes on, which is 997 line entries of 3 bytes. From 0, the
        // queries go to 2991, then 5982, and so on.
        address = uint16_t((address + 3 * 997) % (64 * 20 * 30 * 3));
    }
}
BENCHMARK(BM_LineQueries);

} // namespace
