// Speed of the built-in assembler on a generated source of 25,000 lines,
// beside sdas8051 on the same program in its own dialect.
#include "toolchain/asm/Assembler.h"

#include "common/Platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that sdas8051 runs with this process's environment.
extern char **environ;

namespace fs = std::filesystem;

namespace {

// The lines/s counters count Blocks * 10 = 25,000 lines, which leaves out the header lines and
// END.
constexpr int Blocks = 2500; // ten lines each

// One program in both dialects.
void Generate(std::string &ours, std::string &theirs)
{
    ours = "; generated\n\tORG 0\n";
    theirs = "; generated\n\t.area CODE (ABS)\n\t.org 0\n";
    char a[256], b[256];
    for (int i = 0; i < Blocks; ++i) {
        // Each block i gets its own labels Li and Fi, with one forward jump and two backward ones.
        // The immediate wraps at 256, the register cycles through R0 to R7, and the DPTR value is
        // i*3 kept to 16 bits. For example, i=300 gives MOV A,#44, MOV R4,A and MOV DPTR,#00384H.
        std::snprintf(a, sizeof a,
                      "L%d:\tMOV A,#%d\n\tADD A,30H\n\tMOV R%d,A\n\tJNZ F%d\t; forward\n\tDJNZ R7,L%d\n"
                      "F%d:\tMOV DPTR,#0%04XH\n\tMOVX A,@DPTR\n\tCJNE A,#5,L%d\n\tDB 1,2,3\n\tCPL C\n",
                      i, i & 0xFF, i & 7, i, i, i, i * 3 & 0xFFFF, i);
        // The same block in sdas8051 syntax (lower case, 0x hex and .db), so both assemblers read
        // one program.
        std::snprintf(b, sizeof b,
                      "L%d:\tmov a,#%d\n\tadd a,0x30\n\tmov r%d,a\n\tjnz F%d\t; forward\n\tdjnz r7,L%d\n"
                      "F%d:\tmov dptr,#0x%04X\n\tmovx a,@dptr\n\tcjne a,#5,L%d\n\t.db 1,2,3\n\tcpl c\n",
                      i, i & 0xFF, i & 7, i, i, i, i * 3 & 0xFFFF, i);
        ours += a;
        theirs += b;
    }
    ours += "\tEND\n";
}

struct Sources {
    fs::path dir;
    Sources()
    {
        // The process id keeps benchmark runs that happen at the same time from sharing a folder.
        dir = fs::temp_directory_path() / ("orlo-bench-asm-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::string ours, theirs;
        Generate(ours, theirs);
        orlo::WriteFileAtomic(dir / "BENCH.ASM", ours);
        orlo::WriteFileAtomic(dir / "bench.s", theirs);
    }
    ~Sources()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Sources &TheSources()
{
    // Built on first use, so the sources are written only when a benchmark asks for them, and they
    // are removed when the program exits.
    static Sources s;
    return s;
}

void BM_BuiltinAssembler(benchmark::State &state)
{
    const Sources &s = TheSources();
    orlo::TAssembler assembler;
    // Arg 0 or 1 selects whether the assembler also produces a listing.
    assembler.Options.ListingEnabled = state.range(0) != 0;
    std::vector<uint8_t> code(0x10000, 0xFF);
    for (auto _ : state) {
        bool ok = assembler.Assemble(s.dir / "BENCH.ASM", code);
        if (!ok)
            state.SkipWithError("assembly failed");
        benchmark::DoNotOptimize(code.data());
    }
    // kIsRate divides the lines of all iterations by the elapsed time. For example, 10 iterations
    // in 0.5 s give 500,000 lines/s.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(Blocks * 10) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuiltinAssembler)->Arg(0)->Arg(1)->ArgName("listing")->Unit(benchmark::kMillisecond);

void BM_Sdas8051(benchmark::State &state)
{
    const Sources &s = TheSources();
    std::string rel = (s.dir / "bench.rel").string();
    std::string src = (s.dir / "bench.s").string();
    for (auto _ : state) {
        // posix_spawnp takes non-const char pointers, so rel and src are passed through data() of
        // strings kept outside the loop.
        std::vector<char *> argv = {const_cast<char *>("sdas8051"), const_cast<char *>("-o"), rel.data(),
                                    src.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "sdas8051", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("sdas8051 not found");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sdas8051 failed");
            break;
        }
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(Blocks * 10) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// UseRealTime, because the work runs in a child process whose time this process's CPU clock does
// not count.
BENCHMARK(BM_Sdas8051)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
