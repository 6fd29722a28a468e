// The whole orlotool asm process with its listing against sdas8051 with its
// listing, on the 38,800-line program that scripts/gen-asm-program.py writes
// in both dialects (the goal: orlotool at most a third of sdas8051's time).
// Run from the build's bin folder, beside orlotool. Beside the wall time
// each reports the child's processor time (user and system, counter
// child_cpu_ms), which a loaded machine disturbs less.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

// Runs program (found on PATH unless it has a folder) in dir with args, its
// output to /dev/null, adding its processor time to cpuMs; false when it
// failed.
bool Run(const std::string &program, std::vector<std::string> args, const fs::path &dir, double *cpuMs = nullptr)
{
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (cpuMs)
        *cpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The generated program in a folder of its own, removed at exit.
struct Program {
    fs::path dir;
    bool ok = false;
    Program()
    {
        dir = fs::temp_directory_path() / ("orlo-bench-tool-asm-" + std::to_string(getpid()));
        fs::create_directories(dir);
        ok = Run("python3", {ORLO_SOURCE_DIR "/scripts/gen-asm-program.py", dir.string()}, dir);
    }
    ~Program()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Program &TheProgram()
{
    static Program p;
    return p;
}

void BM_OrlotoolAsmListing(benchmark::State &state)
{
    const Program &p = TheProgram();
    const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "orlotool").string();
    if (!p.ok)
        state.SkipWithError("scripts/gen-asm-program.py failed");
    double cpuMs = 0;
    for (auto _ : state)
        if (!Run(tool, {"asm", "PROGRAM.ASM", "--lst"}, p.dir, &cpuMs)) {
            state.SkipWithError("orlotool asm failed");
            break;
        }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OrlotoolAsmListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sdas8051Listing(benchmark::State &state)
{
    const Program &p = TheProgram();
    if (!p.ok)
        state.SkipWithError("scripts/gen-asm-program.py failed");
    double cpuMs = 0;
    for (auto _ : state)
        if (!Run("sdas8051", {"-l", "-o", "program.rel", "program.s"}, p.dir, &cpuMs)) {
            state.SkipWithError("sdas8051 failed (not installed?)");
            break;
        }
    state.counters["child_cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Sdas8051Listing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
