#pragma once
// Runs an outside program as a whole process for the benchmarks that time
// command-line tools.
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace orlo::bench {

// The orlotool beside the running benchmark in the build's bin folder.
inline std::string ToolPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "orlotool").string();
}

// Runs program (found on PATH unless it has a folder) with args, in dir
// unless empty, its input from and output to /dev/null, adding its processor
// time (user and system) to cpuMs; false when it failed.
inline bool RunProcess(const std::string &program, std::vector<std::string> args,
                       const std::filesystem::path &dir = {}, double *cpuMs = nullptr)
{
    args.insert(args.begin(), program);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!dir.empty())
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

} // namespace orlo::bench
