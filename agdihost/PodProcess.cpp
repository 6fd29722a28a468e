// The orlo-podsim processes of orlo-agdihost: a pod started in its own
// folder under the temporary folder (made by mkdtemp: its name cannot be
// foreseen and no other user may enter it), with its output in files there; the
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
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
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
// signal no handler sees): their process no longer exists. Only folders of
// this user's own are removed.
void RemoveStalePodFolders()
{
    std::error_code ec;
    const std::string prefix = "orlo-agdihost-";
    for (std::filesystem::directory_iterator it(std::filesystem::temp_directory_path(ec), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // orlo-agdihost-<pid>-XXXXXX (and orlo-agdihost-<pid> of older runs).
        const size_t digitsEnd = name.find_first_not_of("0123456789", prefix.size());
        const size_t digits = (digitsEnd == std::string::npos ? name.size() : digitsEnd) - prefix.size();
        if (name.rfind(prefix, 0) != 0 || digits == 0 || digits > 9 ||
            (digitsEnd != std::string::npos && (name[digitsEnd] != '-' || name.size() - digitsEnd != 7)))
            continue;
        const pid_t pid = pid_t(std::stol(name.substr(prefix.size(), digits)));
        struct stat st;
        std::error_code rec;
        if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH && ::lstat(it->path().c_str(), &st) == 0 &&
            S_ISDIR(st.st_mode) && st.st_uid == geteuid())
            std::filesystem::remove_all(it->path(), rec);
    }
}

namespace {

// The folder of this program's pods: made by mkdtemp (mode 0700) in the
// temporary folder, and made anew when the last pod to stop removed it.
// Empty, with error, when it cannot be made.
std::filesystem::path PodFolder(std::string &error)
{
    static std::filesystem::path dir;
    struct stat st;
    if (!dir.empty() && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return dir;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string name = ((ec ? std::filesystem::path("/tmp") : base) /
                        ("orlo-agdihost-" + std::to_string(getpid()) + "-XXXXXX"))
                           .string();
    if (!::mkdtemp(name.data())) {
        error = "cannot make a folder " + name + ": " + std::strerror(errno);
        dir.clear();
        return {};
    }
    dir = name;
    return dir;
}

} // namespace

std::string TPod::File(const char *ext) const
{
    return "podsim" + (Index > 1 ? std::to_string(Index) : std::string()) + "." + ext;
}

bool TPod::Start(const std::string &self, const std::string &args, std::string &error)
{
    Dir = PodFolder(error);
    if (Dir.empty())
        return false;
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
    // New files, never through a link: what an earlier pod of this run
    // left there goes first.
    const auto err = Dir / File("err");
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    std::snprintf(gPodDir, sizeof gPodDir, "%s", Dir.c_str());
    // A signal that comes while the pod starts waits until the handler
    // knows the pod (it would otherwise end this program and leave the pod
    // running); the pod itself starts with the signals as they were.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &before);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    int rc = posix_spawn(&Pid, program.c_str(), &fa, &attr, cargv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0 && Index >= 1 && Index <= MaxPods)
        gPodPids[Index - 1] = Pid;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
