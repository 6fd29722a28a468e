// The orlo-podsim processes of orlo-agdihost: a pod started in its own
// folder under the temporary folder, with its output in files there; the
// cleanup a signal that ends this program does; and the removal of folders
// that earlier runs left behind.
#include "agdihost/PodProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace orlo::agdihost {

namespace {

// The pods and the folder a signal that ends this program takes with it:
// fixed storage, read by the handler with async-signal-safe calls only.
constexpr int MaxPods = 16;
std::atomic<pid_t> gPodPids[MaxPods];
char gPodDir[1024];

// Removes a folder of plain files with system calls only, so that a signal
// handler may call it (no fork: a process started from a handler is not
// safe under every runtime). Removing entries while reading the folder may
// skip some, so the folder is read again until it is empty or no entry goes.
void RemoveFlatFolder(const char *dir)
{
    struct TDirent64 {
        uint64_t Inode;
        int64_t Offset;
        unsigned short Length;
        unsigned char Type;
        char Name[1];
    };
    for (int pass = 0; pass < 8; ++pass) {
        const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        bool removed = false;
        alignas(8) char buf[4096];
        for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;)
            for (long at = 0; at < n;) {
                const auto *e = reinterpret_cast<const TDirent64 *>(buf + at);
                at += e->Length;
                if (std::strcmp(e->Name, ".") != 0 && std::strcmp(e->Name, "..") != 0 && unlinkat(fd, e->Name, 0) == 0)
                    removed = true;
            }
        close(fd);
        if (rmdir(dir) == 0 || !removed)
            return;
    }
}

} // namespace

void EndPodsOnSignal(int sig)
{
    for (auto &p : gPodPids)
        if (const pid_t pid = p.load(); pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    if (gPodDir[0])
        RemoveFlatFolder(gPodDir);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Folders of earlier runs that ended without their cleanup (killed by a
// signal no handler sees): their process no longer exists.
void RemoveStalePodFolders()
{
    std::error_code ec;
    const std::string prefix = "orlo-agdihost-";
    for (std::filesystem::directory_iterator it(std::filesystem::temp_directory_path(ec), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 9 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name.substr(prefix.size())));
        std::error_code rec;
        if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH && it->is_directory(rec) && !it->is_symlink(rec))
            std::filesystem::remove_all(it->path(), rec);
    }
}

std::string TPod::File(const char *ext) const
{
    return "podsim" + (Index > 1 ? std::to_string(Index) : std::string()) + "." + ext;
}

bool TPod::Start(const std::string &self, const std::string &args, std::string &error)
{
    Dir = std::filesystem::temp_directory_path() / ("orlo-agdihost-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    auto out = Dir / File("out");
    auto program = std::filesystem::path(self).parent_path() / "orlo-podsim";
    // The pod ends with this program, however this program ends (SIGKILL
    // included): this thread lives until the program ends.
    std::vector<std::string> argv = {program.string(), "--port-dir", Dir.string(), "--kind", "L",
                                     "--name-class", "driver", "--parent", std::to_string(getpid())};
    std::istringstream in(args);
    for (std::string a; in >> a;)
        argv.push_back(a);
    std::vector<char *> cargv;
    for (auto &a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (Dir / File("err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::snprintf(gPodDir, sizeof gPodDir, "%s", Dir.c_str());
    int rc = posix_spawn(&Pid, program.c_str(), &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0 && Index >= 1 && Index <= MaxPods)
        gPodPids[Index - 1] = Pid;
    if (rc != 0) {
        error = "cannot start " + program.string();
        return false;
    }
    for (int i = 0; i < 1000; ++i) {
        std::ifstream f(out);
        std::string text((std::istreambuf_iterator<char>(f)), {});
        if (text.find("READY ") != std::string::npos && text.find('\n') != std::string::npos) {
            Ready = text.substr(text.find("READY "));
            Ready = Ready.substr(0, Ready.find('\n'));
            setenv("ORLO_PORT_DIR", Dir.c_str(), 1);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "orlo-podsim did not get ready";
    return false;
}

void TPod::Forget()
{
    if (Index >= 1 && Index <= MaxPods)
        gPodPids[Index - 1] = -1;
}

void TPod::Kill()
{
    Forget();
    if (Pid > 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
}

std::string TPod::Stop(bool removeFolder)
{
    Forget();
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    std::string all;
    for (const char *n : {"out", "err"}) {
        std::ifstream f(Dir / File(n));
        all += std::string((std::istreambuf_iterator<char>(f)), {});
    }
    std::error_code ec;
    if (removeFolder && !Dir.empty())
        std::filesystem::remove_all(Dir, ec);
    return all;
}

} // namespace orlo::agdihost
