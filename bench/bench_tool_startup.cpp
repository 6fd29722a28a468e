// The whole orlotool process: start, one small command, exit. Keeps the
// start-up figure in view (no Qt, no dynamic libstdc++; the goal is under
// 5 ms). Run from the build's bin folder, beside orlotool.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

std::string ToolPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orlotool").string();
}

// Runs orlotool with args, its output to /dev/null; false when it failed.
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
    const int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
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

} // namespace
