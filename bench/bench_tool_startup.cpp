// The whole orlotool process: start, one small command, exit. Keeps the
// start-up figure in view (no Qt, no dynamic libstdc++; the goal is under
// 5 ms). Run from the build's bin folder, beside orlotool.
//
// And the whole assembler process with its listing beside sdas8051 with its
// listing, on one generated program of 38,803 lines in both dialects (the
// goal: orlotool at least three times as fast).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string ToolPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orlotool").string();
}

// Runs a program (a path, or a name looked up in PATH) with args, its
// output to /dev/null; false when it failed.
bool RunTool(const std::string &tool, std::vector<std::string> args)
{
    args.insert(args.begin(), tool);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ToolMessage(benchmark::State &state)
{
    const std::string tool = ToolPath();
    for (auto _ : state)
        if (!RunTool(tool, {"msg", "200"}))
            state.SkipWithError("orlotool msg failed");
}
BENCHMARK(BM_ToolMessage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToolCommands(benchmark::State &state)
{
    const std::string tool = ToolPath();
    for (auto _ : state)
        if (!RunTool(tool, {"--commands"}))
            state.SkipWithError("orlotool --commands failed");
}
BENCHMARK(BM_ToolCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace fs = std::filesystem;

// 3,880 blocks of ten lines (62 KB of code) in our dialect and in sdas8051's.
struct AsmSources {
    fs::path dir;
    AsmSources()
    {
        dir = fs::temp_directory_path() / ("orlo-bench-tool-asm-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::ofstream ours(dir / "BENCH.ASM", std::ios::binary), theirs(dir / "bench.s", std::ios::binary);
        ours << "; generated\r\n\tORG 0\r\n";
        theirs << "; generated\n\t.area CODE (ABS)\n\t.org 0\n";
        char a[256], b[256];
        for (int i = 0; i < 3880; ++i) {
            std::snprintf(a, sizeof a,
                          "L%d:\tMOV A,#%d\r\n\tADD A,30H\r\n\tMOV R%d,A\r\n\tJNZ F%d\t; forward\r\n"
                          "\tDJNZ R7,L%d\r\nF%d:\tINC DPTR\r\n\tMOVX A,@DPTR\r\n\tCJNE A,#5,L%d\r\n\tNOP\r\n"
                          "\tCPL C\r\n",
                          i, i & 0xFF, i & 7, i, i, i, i);
            std::snprintf(b, sizeof b,
                          "L%d:\tmov a,#%d\n\tadd a,0x30\n\tmov r%d,a\n\tjnz F%d\t; forward\n\tdjnz r7,L%d\n"
                          "F%d:\tinc dptr\n\tmovx a,@dptr\n\tcjne a,#5,L%d\n\tnop\n\tcpl c\n",
                          i, i & 0xFF, i & 7, i, i, i, i);
            ours << a;
            theirs << b;
        }
        ours << "\tEND\r\n";
    }
    ~AsmSources()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_ToolAsmListing(benchmark::State &state)
{
    const std::string tool = ToolPath();
    AsmSources src;
    const std::string in = (src.dir / "BENCH.ASM").string();
    for (auto _ : state)
        if (!RunTool(tool, {"asm", in, "--lst", "--no-chip"}))
            state.SkipWithError("orlotool asm failed");
}
BENCHMARK(BM_ToolAsmListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sdas8051Listing(benchmark::State &state)
{
    AsmSources src;
    const std::string in = (src.dir / "bench.s").string(), out = (src.dir / "bench.rel").string();
    for (auto _ : state)
        if (!RunTool("sdas8051", {"-l", "-o", out, in}))
            state.SkipWithError("sdas8051 failed or not installed");
}
BENCHMARK(BM_Sdas8051Listing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
