// orlo-agdihost: loads a Vasko driver library as the debugger host would and
// drives a session from a script, printing each call and its result.
//
//   orlo-agdihost [--library PATH] [--enum NAME] [--podsim "ARGS"] [--gui]
//                 [--screenshot PATH] SCRIPT
//
// --podsim starts orlo-podsim (beside this program) with a Vasko pod of
// kind L on a port of its own folder, plus ARGS; the driver finds it there.
// Script lines (blank and '#' lines are skipped) are listed in kHelp.
#include "common/forms/GuiThread.h"
#include "agdihost/AgdiHost.h"
#include "toolchain/hex/IntelHex.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using namespace orlo::agdihost;

const char *kHelp =
    "usage: orlo-agdihost [--library PATH] [--enum NAME] [--podsim \"ARGS\"].. [--gui] [--screenshot PATH] SCRIPT\n"
    "Loads a Vasko driver library (libVSK_51.so or libVSK_ARM.so) as a debugger host would and runs SCRIPT,\n"
    "one command a line ('#' lines are comments), printing each command (\"> ...\") and its result.\n"
    "  --library PATH   the driver library (default: ../lib/libVSK_51.so, or libVSK_ARM.so with --enum EnumUvARM7)\n"
    "  --enum NAME      the enumerator: EnumUv351 (8051 library) or EnumUvARM7 (ARM library); without it the\n"
    "                   enumerator the library exports is used\n"
    "  --podsim \"ARGS\"  start orlo-podsim (a pod of kind L) with ARGS; each one more starts pods 2, 3, ..\n"
    "                   announcing their ports in the same folder (e.g. --podsim \"--arm STM32F407VG\")\n"
    "  --gui            run with a screen: the library's windows (analyser, tracer, dialogs) can be shown\n"
    "  --screenshot P   (with --gui) a picture of the screen at the end\n"
    "Numbers: addresses, values and attribute bits are hex (no 0x); counts, codes and indexes are decimal,\n"
    "except the AG_Init code of init and initrec, which is hex.\n"
    "Addresses of the 8051 library: the top byte selects the space: F0 DATA and SFR (F0000080 is P0),\n"
    "F3 IDATA, 01 XDATA, FE PDATA, FF CODE (FF000100 is code address 0100). The ARM library takes plain\n"
    "32-bit addresses. regs of the 8051 library reads R0-R7, ACC, DPTR and PC (B, PSW and SP through\n"
    "read F00000F0, F00000D0, F0000081); of the ARM library R0-R15.\n"
    "A go (go, until) is stopped after 30 s unless a breakpoint, stop-after, stop-when or kill-after ends it\n"
    "first; go-bound MS changes the bound (0: none). Errors name the script line and the argument.\n"
    "Example, 8051 library:\n"
    "  sink\n  enum\n  handover\n  init 0100\n  load prog.ihx\n  bp FF000100\n  go\n  regs\n  read F0000030 4\n  init 040C\n"
    "Example, ARM library (orlo-agdihost --enum EnumUvARM7 --podsim \"--arm STM32F407VG\" SCRIPT), with a flash\n"
    "download through the algorithm ALGO.FLM of the folder Keil/Flash beside the path's Keil/BIN:\n"
    "  sink\n  path /home/me/Keil/BIN/UV4.EXE\n  enum -F7 -Q0\"ALGO.FLM\" -J01 -L008000000 -N000010000 -M000000000\n"
    "  handover\n  loadlist prog.hex\n  init 0100\n  load prog.hex\n  init 0314\n  init 040D\n  bp 08000100\n"
    "  go\n  armregs\n  init 040C\n"
    "The ARM tracer window needs --gui, the option -WL1 and a core type with a tracer (-WA148, a Cortex-M4);\n"
    "the analyser and generator windows need --gui and -WL2 or -WL3.\n"
    "Script commands:\n"
    "  symbols                       check the twelve exports\n"
    "  sink                          install the message sink (records and answers boxes)\n"
    "  enum OPTIONS                  the enumerator with code 2 (OPTIONS up to the line's end)\n"
    "  cap CODE ok|cancel OPTIONS    DllUv3Cap; prints the option text written back\n"
    "  project PATH                  the project path of the next enum and cap (ARM: image or project file)\n"
    "  handover                      AG_Init 0x0307-0x0312 with the host's records\n"
    "  init CODE                     AG_Init (hex code)\n"
    "  initrec CODE WORDS..          AG_Init with a record of ten words (hex); prints them afterwards\n"
    "  feature N                     AG_Init 0x02nn\n"
    "  memattr ADDR LEN BITS         AG_MemAtt 1 (hex)\n"
    "  attrptr ADDR                  AG_MemAtt 2; prints the attribute word or nil\n"
    "  read ADDR COUNT [CODE]        AG_MemAcc read (code 1 or 4)\n"
    "  write ADDR BYTES.. [code=N]   AG_MemAcc write (code 2 or 3)\n"
    "  load HEXFILE                  download through AG_MemAcc 3 with the host's load list\n"
    "  loadlist HEXFILE              only set the host's load list (walked by the ARM connect)\n"
    "  bp ADDR [count=N] [cmd=TEXT] [kind=K] [off]   a host breakpoint (AG_BreakFunc 5 then 1)\n"
    "  unbp ADDR                     AG_BreakFunc 2 and unlink\n"
    "  bpinfo CODE [ADDR]            AG_BpInfo\n"
    "  step N | go | until ADDR      AG_GoStep 2, 4, 3\n"
    "  stop-after MS                 the next go is stopped from a second thread after MS\n"
    "  go-bound MS                   a go that nothing else ends is stopped after MS (default 30000; 0 none)\n"
    "  kill-after MS                 the pod is killed from a second thread MS after the next go starts\n"
    "  kill-pod                      kill the pod now\n"
    "  pc                            the host's PC cell\n"
    "  regs                          AG_RegAcc reads of R0-R7, ACC, DPTR, PC (ARM: R0-R15)\n"
    "  armregs [fpu]                 AG_AllReg 1 (ARM register words 0-22), with fpu also AG_AllReg 26\n"
    "  regwrite INDEX VALUE          AG_RegAcc 2 (hex)\n"
    "  allreg CODE                   AG_AllReg\n"
    "  view                          the register view through its GetValue (refresh, then every item)\n"
    "  viewset ID VALUE              the register view's SetValue (hex)\n"
    "  trace N                       N single steps, one state line each\n"
    "  hist CODE INDEX DIR           AG_HistFunc\n"
    "  notes                         the notifications the host window got\n"
    "  windows                       (--gui) the library's top-level windows: name, shown, minimised, title\n"
    "  window NAME                   (--gui) the texts of a window's labels and buttons, and which are enabled\n"
    "  shot NAME PATH                (--gui) a picture of the library's window NAME into PATH\n"
    "  close NAME                    (--gui) close the library's window NAME as its user would\n"
    "  press NAME BUTTON ok|cancel [PATH] [FIELD=VALUE..]  (--gui) click a window's button and answer the\n"
    "                                modal dialog it opens: its fields set (text; 1/0 for check boxes; a\n"
    "                                row of a list), its picture taken into PATH, then its OK button\n"
    "                                pressed or the dialog cancelled; prints the dialog's title and list rows\n"
    "  answer ok|cancel [PATH] [FIELD=VALUE..]  (--gui) answer so the next modal dialog that a command opens\n"
    "  stop-when N TEXT              the next go is stopped from a second thread once orlo-podsim has printed\n"
    "                                N more lines holding TEXT than at its start\n"
    "  pod-wait [#P] N|+N TEXT       wait (up to 60 s) until orlo-podsim (the P-th, default 1) has printed N\n"
    "                                lines holding TEXT (+N: N more than now)\n"
    "  pod-count [#P] TEXT           how many lines orlo-podsim printed that hold TEXT\n"
    "  pod-last [#P] TEXT            the last line orlo-podsim printed that holds TEXT\n"
    "  path TEXT                     the host's path text (the driver's host folder is two levels up)\n"
    "  recordfiles DIR               the trace record files in DIR with their sizes\n"
    "  tracer                        (--gui) the tracer window: visibility, count, rows, first and last row\n"
    "  tracer-wait records>=N|first=N|selected=N|idle   (--gui) waits until the tracer window shows\n"
    "                                it (idle: the list stopped following the target)\n"
    "  tracer-go N                   (--gui) types N into the tracer's Go box and presses Go\n"
    "  tracer-row N                  (--gui) the tracer row of record N\n"
    "  tracer-rows                   (--gui) every row of the tracer's list\n"
    "  tracer-stats exceptions|functions   (--gui) the statistics rows with a count\n"
    "  tracer-shot PATH [PAGE]       (--gui) a picture of the tracer window (on page PAGE, from 0)\n";

std::string H(uint64_t v, int digits)
{
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, (unsigned long long)v);
    return b;
}

// Script arguments: addresses and values in hex, counts in decimal. A bad
// one names itself.
uint32_t ParseNumber(const std::string &s, int base, const char *what)
{
    size_t used = 0;
    unsigned long long v = 0;
    try {
        v = std::stoull(s, &used, base);
    } catch (const std::exception &) {
        used = 0;
    }
    if (s.empty() || used != s.size() || s[0] == '-' || v > 0xFFFFFFFFull)
        throw std::runtime_error("\"" + s + "\" is not a " + what);
    return uint32_t(v);
}
uint32_t ParseHex(const std::string &s) { return ParseNumber(s, 16, "hex number"); }
uint32_t Dec(const std::string &s) { return ParseNumber(s, 10, "decimal number"); }
int DecInt(const std::string &s)
{
    if (s.empty())
        return int(ParseNumber(s, 10, "decimal number"));
    if (s[0] == '-')
        return -int(ParseNumber(s.substr(1), 10, "decimal number"));
    return int(ParseNumber(s[0] == '+' ? s.substr(1) : s, 10, "decimal number"));
}
// The argument at index i (from 0, after the command's name).
const std::string &Arg(const std::vector<std::string> &a, size_t i)
{
    if (i >= a.size())
        throw std::runtime_error("missing argument " + std::to_string(i + 1));
    return a[i];
}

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

struct TPod {
    pid_t Pid = -1;
    int Index = 1; // the first pod's files are podsim.out and podsim.err, the second's podsim2.out, ..
    std::filesystem::path Dir;
    std::string Ready;
    std::string File(const char *ext) const
    {
        return "podsim" + (Index > 1 ? std::to_string(Index) : std::string()) + "." + ext;
    }
    bool Start(const std::string &self, const std::string &args, std::string &error)
    {
        Dir = std::filesystem::temp_directory_path() / ("orlo-agdihost-" + std::to_string(getpid()));
        std::filesystem::create_directories(Dir);
        auto out = Dir / File("out");
        auto program = std::filesystem::path(self).parent_path() / "orlo-podsim";
        std::vector<std::string> argv = {program.string(), "--port-dir", Dir.string(), "--kind", "L",
                                         "--name-class", "driver"};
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
    void Forget()
    {
        if (Index >= 1 && Index <= MaxPods)
            gPodPids[Index - 1] = -1;
    }
    void Kill()
    {
        Forget();
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
            Pid = -1;
        }
    }
    // Ends the pod; its output. The last pod to stop removes the folder.
    std::string Stop(bool removeFolder = true)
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
};

class TScript {
public:
    TScript(TAgdiHost &host, std::vector<TPod> &pods, std::ostream &out)
        : h(host), pods_(pods), pod_(pods.empty() ? noPod_ : pods.front()), out_(out)
    {
        h.Log = [this](const std::string &line) { Print(line); };
    }
    std::string Screenshot;
    bool Gui = false;
    bool Arm = false; // the ARM driver (EnumUvARM7)
    int Failures = 0;

    void Print(const std::string &line)
    {
        std::lock_guard l(printLock_);
        out_ << line << std::endl;
    }

    void Run(std::istream &in)
    {
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (line.empty() || line[0] == '#')
                continue;
            Print("> " + line);
            try {
                Command(line);
            } catch (const std::exception &e) {
                Print("error: line " + std::to_string(number) + ": " + line.substr(0, line.find(' ')) + ": " +
                      e.what());
                ++Failures;
            }
            PrintDialogReport();
        }
    }

private:
    TAgdiHost &h;
    std::vector<TPod> &pods_;
    TPod noPod_;
    TPod &pod_; // the first pod
    std::string stopWhenText_;
    int stopWhen_ = -1;
    std::ostream &out_;
    std::mutex printLock_;
    int stopAfter_ = -1, killAfter_ = -1;
    int goBound_ = 30000; // ms; 0: a go waits for its stop however long

    void Command(const std::string &line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::vector<std::string> a;
        for (std::string w; in >> w;)
            a.push_back(w);
        auto rest = [&](size_t skipWords) {
            std::istringstream r(line);
            std::string w;
            for (size_t i = 0; i <= skipWords && r >> w;)
                ++i;
            std::string t;
            std::getline(r, t);
            return t.empty() ? t : t.substr(t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
        };
        auto &X = h.X;
        if (cmd == "symbols") {
            Print("symbols present=" + std::to_string(Present()));
        } else if (cmd == "sink") {
            h.InstallSink();
            Print("sink installed=" + std::string(X.SetSink ? "yes" : "no"));
        } else if (cmd == "enum") {
            std::string options = rest(0);
            std::memset(h.EnumRecord.data(), 0, h.EnumRecord.size());
            std::memcpy(h.EnumRecord.data() + UE_PATH_TEXT, h.PathText.c_str(), h.PathText.size());
            std::memcpy(h.EnumRecord.data() + UE_OPTION_TEXT, options.c_str(),
                        std::min<size_t>(options.size(), UE_PROJECT_PATH - UE_OPTION_TEXT - 1));
            std::memcpy(h.EnumRecord.data() + UE_PROJECT_PATH, h.ProjectPath.c_str(),
                        std::min<size_t>(h.ProjectPath.size(), UE_RECORD_SIZE - UE_PROJECT_PATH - 1));
            Print("enum result=" + std::to_string(X.Enum(h.EnumRecord.data(), 2)));
        } else if (cmd == "project") {
            h.ProjectPath = rest(0);
        } else if (cmd == "cap") {
            uint32_t code = Dec(Arg(a, 0));
            bool ok = Arg(a, 1) == "ok";
            std::string options = rest(2);
            std::fill(h.OptionBuffer.begin(), h.OptionBuffer.end(), 0);
            std::memcpy(h.OptionBuffer.data(), options.c_str(), std::min<size_t>(options.size(), 1023));
            h.CapRecord[ucPathText] = reinterpret_cast<THostSlot>(h.PathText.c_str());
            h.CapRecord[ucOptionText] = reinterpret_cast<THostSlot>(h.OptionBuffer.data());
            h.CapRecord[ucProjectPath] = reinterpret_cast<THostSlot>(h.ProjectPath.c_str());
            // 132: the 8051 driver's settings dialog, 100: the ARM driver's.
            h.SinkAnswer = [ok](uint32_t n) -> uint32_t { return n == 132 || n == 100 ? (ok ? 1 : 0) : 4; };
            if (Gui)
                AnswerDialog(ok);
            uint32_t r = X.Cap(code, h.CapRecord);
            h.SinkAnswer = nullptr;
            Print("cap result=" + std::to_string(r) + " options=\"" + std::string(h.OptionBuffer.data()) + "\"");
        } else if (cmd == "handover") {
            for (uint32_t code : {0x0307u, 0x0308u}) {
                uint32_t &word = code == 0x0307 ? h.Word7 : h.Word8;
                uint32_t r = X.Init(code, &word);
                Print("handover " + H(code, 4) + "=" + std::to_string(r) + " word=" + std::to_string(word));
            }
            X.Init(0x0309, &h);
            X.Init(0x030A, &h.Window);
            X.Init(0x030B, &h);
            X.Init(0x030E, &h.BreakHead);
            X.Init(0x030F, &h.PCCell);
            X.Init(0x0311, &h.NotifyMessage);
            Print("handover callback=" +
                  std::to_string(X.Init(0x0312, reinterpret_cast<void *>(&TAgdiHost::CallbackThunk))));
        } else if (cmd == "init") {
            Print("init " + Arg(a, 0) + " result=" + std::to_string(X.Init(ParseHex(Arg(a, 0)), nullptr)));
        } else if (cmd == "initrec") {
            // AG_Init with a record of ten words (hex) that the library may
            // change; the words afterwards.
            THostSlot rec[10] = {};
            for (size_t i = 1; i < a.size() && i <= 10; ++i)
                rec[i - 1] = ParseHex(a[i]);
            std::string line = "initrec " + Arg(a, 0) + " result=" + std::to_string(X.Init(ParseHex(Arg(a, 0)), rec));
            for (THostSlot w : rec)
                line += " " + H(w, 8);
            Print(line);
        } else if (cmd == "feature") {
            int n = DecInt(Arg(a, 0));
            Print("feature " + std::to_string(n) + " = " + std::to_string(X.Init(0x0200 | uint32_t(n), nullptr)));
        } else if (cmd == "memattr") {
            THostSlot rec[rrSlots] = {ParseHex(Arg(a, 0)), 99, ParseHex(Arg(a, 1))};
            uint32_t r = X.MemAtt(1, ParseHex(Arg(a, 2)), rec);
            Print("memattr result=" + std::to_string(r) + " word1=" + std::to_string(rec[rrResult]));
        } else if (cmd == "attrptr") {
            THostSlot rec[rrSlots] = {ParseHex(Arg(a, 0)), 0, 0};
            uint32_t r = X.MemAtt(2, 0, rec);
            auto *w = reinterpret_cast<uint16_t *>(rec[rrAddress]);
            Print("attrptr result=" + std::to_string(r) + " word=" + (w ? H(*w, 4) : std::string("nil")));
        } else if (cmd == "read") {
            uint32_t address = ParseHex(Arg(a, 0)), n = Dec(Arg(a, 1));
            uint32_t code = a.size() > 2 ? Dec(a[2]) : 1;
            std::vector<uint8_t> buf(n, 0xEE);
            THostSlot rec[arSlots] = {address, 0x1234};
            uint32_t r = X.MemAcc(code, buf.data(), rec, n);
            std::string bytes;
            for (uint8_t b : buf)
                bytes += " " + H(b, 2);
            Print("read result=" + std::to_string(r) + " error=" + H(rec[arErrorAddress], 8) + " bytes" + bytes);
        } else if (cmd == "write") {
            uint32_t code = 2;
            std::vector<uint8_t> buf;
            for (size_t i = 1; i < a.size(); ++i) {
                if (a[i].rfind("code=", 0) == 0)
                    code = Dec(a[i].substr(5));
                else
                    buf.push_back(uint8_t(ParseHex(a[i])));
            }
            THostSlot rec[arSlots] = {ParseHex(Arg(a, 0)), 0x1234};
            uint32_t r = X.MemAcc(code, buf.data(), rec, uint32_t(buf.size()));
            Print("write result=" + std::to_string(r) + " error=" + H(rec[arErrorAddress], 8));
        } else if (cmd == "load") {
            Load(Arg(a, 0));
        } else if (cmd == "loadlist") {
            h.SetLoadRanges(HexRanges(Arg(a, 0)));
            Print("loadlist ranges=" + std::to_string(h.LoadRanges.size()));
        } else if (cmd == "bp") {
            uint32_t address = ParseHex(Arg(a, 0)), kind = 0;
            int32_t count = 1;
            bool enabled = true;
            std::string command;
            for (size_t i = 1; i < a.size(); ++i) {
                if (a[i].rfind("count=", 0) == 0)
                    count = DecInt(a[i].substr(6));
                else if (a[i].rfind("kind=", 0) == 0)
                    kind = Dec(a[i].substr(5));
                else if (a[i].rfind("cmd=", 0) == 0)
                    command = a[i].substr(4);
                else if (a[i] == "off")
                    enabled = false;
            }
            THostSlot *node = h.AddNode(address, (enabled ? HB_ENABLED : 0) | kind, count, command);
            THostSlot rec[arSlots] = {address, 0};
            THostSlot *asked = X.BreakFunc(5, 0, rec, node);
            if (!asked) {
                h.UnlinkNode(node);
                Print("bp refused");
                return;
            }
            THostSlot *r = X.BreakFunc(1, 0, rec, node);
            Print("bp result=" + std::string(r == node ? "node" : "nil"));
        } else if (cmd == "unbp") {
            THostSlot *node = h.FindNode(ParseHex(Arg(a, 0)));
            if (!node)
                throw std::runtime_error("no breakpoint there");
            THostSlot rec[arSlots] = {ParseHex(Arg(a, 0)), 0};
            THostSlot *r = X.BreakFunc(2, 0, rec, node);
            h.UnlinkNode(node);
            Print("unbp result=" + std::string(r == node ? "node" : "nil"));
        } else if (cmd == "bpinfo") {
            THostSlot address = a.size() > 1 ? ParseHex(a[1]) : 0;
            uint32_t r = X.BpInfo(Dec(Arg(a, 0)), &address);
            Print("bpinfo " + Arg(a, 0) + " = " + H(r, 8));
        } else if (cmd == "step" || cmd == "go" || cmd == "until") {
            uint32_t code = cmd == "step" ? 2 : cmd == "go" ? 4 : 3;
            THostSlot rec[arSlots] = {cmd == "until" ? ParseHex(Arg(a, 0)) : 0, 0};
            uint32_t count = cmd == "step" ? Dec(Arg(a, 0)) : 0;
            std::thread helper;
            std::atomic<int> stopResult{-1};
            if (stopAfter_ >= 0) {
                int ms = stopAfter_;
                helper = std::thread([&, ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    stopResult = int(X.GoStep(1, 0, nullptr));
                });
            } else if (stopWhen_ >= 0) {
                int want = PodCount(pod_, stopWhenText_) + stopWhen_;
                std::string text = stopWhenText_;
                helper = std::thread([&, want, text] {
                    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    while (PodCount(pod_, text) < want && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    stopResult = int(X.GoStep(1, 0, nullptr));
                });
            } else if (killAfter_ >= 0) {
                int ms = killAfter_;
                helper = std::thread([&, ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    pod_.Kill();
                });
            }
            // A go or run to an address that nothing else ends is stopped
            // once the bound has passed.
            std::mutex boundLock;
            std::condition_variable boundWake;
            bool returned = false, ranOut = false;
            if (!helper.joinable() && cmd != "step" && goBound_ > 0) {
                int ms = goBound_;
                helper = std::thread([&, ms] {
                    std::unique_lock l(boundLock);
                    if (boundWake.wait_for(l, std::chrono::milliseconds(ms), [&] { return returned; }))
                        return;
                    ranOut = true;
                    l.unlock();
                    stopResult = int(X.GoStep(1, 0, nullptr));
                });
            }
            stopAfter_ = killAfter_ = stopWhen_ = -1;
            uint32_t r = X.GoStep(code, count, rec);
            {
                std::lock_guard l(boundLock);
                returned = true;
            }
            boundWake.notify_all();
            if (helper.joinable())
                helper.join();
            std::string stop = stopResult >= 0 ? " stop=" + std::to_string(stopResult.load()) : "";
            Print(cmd + " result=" + std::to_string(r) + stop + " pc=" + H(h.PCCell, 8));
            if (ranOut)
                Print(cmd + " ran out after " + std::to_string(goBound_) +
                      " ms and was stopped (go-bound MS changes the bound)");
        } else if (cmd == "go-bound") {
            goBound_ = DecInt(Arg(a, 0));
            Print("go-bound " + std::to_string(goBound_));
        } else if (cmd == "stop-after") {
            stopAfter_ = DecInt(Arg(a, 0));
        } else if (cmd == "stop-when") {
            stopWhen_ = DecInt(Arg(a, 0));
            stopWhenText_ = rest(1);
        } else if (cmd == "kill-after") {
            killAfter_ = DecInt(Arg(a, 0));
        } else if (cmd == "kill-pod") {
            pod_.Kill();
            Print("pod killed");
        } else if (cmd == "pc") {
            Print("pc " + H(h.PCCell, 8));
        } else if (cmd == "regs") {
            Print(Arm ? ArmRegisters() : Registers());
        } else if (cmd == "armregs") {
            // The ARM register record: words 0-22 (AG_AllReg 1), and with
            // "fpu" the floating-point words 23-55 (AG_AllReg 26).
            uint32_t words[23] = {};
            uint32_t r = X.AllReg(1, words);
            std::string line = "armregs result=" + std::to_string(r);
            static const char *names[] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",   "R6", "R7",
                                          "R8", "R9", "R10", "R11", "R12", "SP",   "LR", "PC",
                                          "xPSR", "MSP", "PSP", "W19", "SPECIAL", "W21", "W22"};
            for (int i = 0; i < 23; ++i)
                line += std::string(" ") + names[i] + "=" + H(words[i], 8);
            Print(line);
            if (!a.empty() && a[0] == "fpu") {
                uint32_t fp[33] = {};
                r = X.AllReg(26, fp);
                line = "fpregs result=" + std::to_string(r);
                for (int i = 0; i < 32; ++i)
                    line += " S" + std::to_string(i) + "=" + H(fp[i], 8);
                line += " FPSCR=" + H(fp[32], 8);
                Print(line);
            }
        } else if (cmd == "regwrite") {
            uint32_t index = ParseHex(Arg(a, 0)), v = ParseHex(Arg(a, 1));
            uint32_t r = X.RegAcc(2, index, &v);
            Print("regwrite result=" + std::to_string(r));
        } else if (cmd == "allreg") {
            uint8_t scratch[64] = {};
            Print("allreg result=" + std::to_string(X.AllReg(Dec(Arg(a, 0)), scratch)));
        } else if (cmd == "view") {
            View(true);
        } else if (cmd == "viewset") {
            uint8_t *item = ViewItem(uint16_t(Dec(Arg(a, 0))));
            if (!item)
                throw std::runtime_error("no such view item");
            if (Arm) {
                // The ARM window's edit takes a pointer: a hex word or two
                // words (up to 16 digits), or "f:NUMBER" for a double.
                uint64_t v = 0;
                double x = 0;
                const void *p = &v;
                if (Arg(a, 1).rfind("f:", 0) == 0)
                    x = std::stod(Arg(a, 1).substr(2)), p = &x;
                else
                    v = std::stoull(Arg(a, 1), nullptr, 16);
                auto set = reinterpret_cast<THostRegSetValueArm>(h.RegisterView[rvSetValue]);
                Print("viewset result=" + std::to_string(set(item, p)));
                return;
            }
            auto set = reinterpret_cast<THostRegSetValue>(h.RegisterView[rvSetValue]);
            Print("viewset result=" + std::to_string(set(item, ParseHex(Arg(a, 1)))));
        } else if (cmd == "trace") {
            int n = DecInt(Arg(a, 0));
            for (int i = 0; i < n; ++i) {
                THostSlot rec[arSlots] = {0, 0};
                uint32_t r = X.GoStep(2, 1, rec);
                if (r != 0) {
                    Print("trace step failed");
                    break;
                }
                Print("state " + State());
            }
        } else if (cmd == "hist") {
            Print("hist result=" + std::to_string(X.HistFunc(Dec(Arg(a, 0)), DecInt(Arg(a, 1)), DecInt(Arg(a, 2)))));
        } else if (cmd == "notes") {
            Print("notes shutdowns=" + std::to_string(h.Shutdowns()) + " total=" + std::to_string(h.Notes().size()));
        } else if (cmd == "windows" || cmd == "window" || cmd == "shot" || cmd == "close") {
            if (!Gui)
                throw std::runtime_error(cmd + " needs --gui");
            OnGui([&] { Windows(cmd, a); });
        } else if (cmd == "press") {
            // A button of a library window that opens a modal dialog: the
            // dialog's picture is taken, then it is closed.
            if (!Gui)
                throw std::runtime_error(cmd + " needs --gui");
            AnswerDialog(Arg(a, 2) == "ok", a, 3);
            std::string window = Arg(a, 0), control = Arg(a, 1);
            bool found = false;
            OnGui([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName().toStdString() == window)
                        if (auto *b = w->findChild<QAbstractButton *>(QString::fromStdString(control))) {
                            found = true;
                            // Queued: the dialog runs a loop of its own.
                            QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
                        }
            });
            if (!found) {
                AnswerDialog(false, "");
                throw std::runtime_error("no button " + control + " in " + window);
            }
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (DialogPending() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            PrintDialogReport();
            Print(std::string("press ") + (DialogPending() ? "no dialog" : "answered"));
        } else if (cmd == "answer") {
            if (!Gui)
                throw std::runtime_error(cmd + " needs --gui");
            AnswerDialog(Arg(a, 0) == "ok", a, 1);
            Print("answer set");
        } else if (cmd == "pod-wait" || cmd == "pod-count" || cmd == "pod-last") {
            // An optional "#P" picks the pod.
            size_t skip = 0;
            TPod *pod = &pod_;
            if (!a.empty() && a[0].size() > 1 && a[0][0] == '#') {
                size_t index = Dec(a[0].substr(1));
                if (index < 1 || index > pods_.size())
                    throw std::runtime_error("no pod " + a[0]);
                pod = &pods_[index - 1];
                skip = 1;
            }
            std::string which = skip ? " " + a[0] : "";
            if (cmd == "pod-count") {
                std::string text = rest(skip);
                Print("pod-count" + which + " " + std::to_string(PodCount(*pod, text)) + " \"" + text + "\"");
                return;
            }
            if (cmd == "pod-last") {
                std::string text = rest(skip);
                Print("pod-last" + which + " " + PodLast(*pod, text));
                return;
            }
            std::string number = Arg(a, skip);
            int want = DecInt(number);
            std::string text = rest(skip + 1);
            if (number[0] == '+')
                want += PodCount(*pod, text);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (PodCount(*pod, text) < want && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Print(std::string("pod-wait") + which + (PodCount(*pod, text) >= want ? " found" : " timed out") + " \"" +
                  text + "\"");
        } else if (cmd == "path") {
            h.PathText = rest(0);
            Print("path " + h.PathText);
        } else if (cmd == "recordfiles") {
            RecordFiles(Arg(a, 0));
        } else if (cmd.rfind("tracer", 0) == 0) {
            Tracer(cmd, a);
        } else if (cmd == "help") {
            Print(kHelp);
        } else {
            throw std::runtime_error("unknown command " + cmd);
        }
    }

    // Lines that orlo-podsim printed so far holding text.
    static int PodCount(const TPod &pod, const std::string &text)
    {
        std::ifstream f(pod.Dir / pod.File("out"));
        int n = 0;
        for (std::string line; std::getline(f, line);)
            n += line.find(text) != std::string::npos;
        return n;
    }
    static std::string PodLast(const TPod &pod, const std::string &text)
    {
        std::ifstream f(pod.Dir / pod.File("out"));
        std::string last;
        for (std::string line; std::getline(f, line);)
            if (line.find(text) != std::string::npos)
                last = line;
        return last;
    }

    // Runs f on the GUI thread and waits for it.
    void OnGui(const std::function<void()> &f) { orlo::RunOnGuiThread(f); }

    // The library's windows (on the GUI thread).
    void Windows(const std::string &cmd, const std::vector<std::string> &a)
    {
        auto named = [](const std::string &name) -> QWidget * {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName().toStdString() == name)
                    return w;
            return nullptr;
        };
        if (cmd == "windows") {
            std::vector<std::string> lines;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (!w->objectName().isEmpty())
                    lines.push_back("window " + w->objectName().toStdString() + " shown=" +
                                    std::to_string(w->isVisible()) + " minimised=" +
                                    std::to_string(w->isMinimized()) + " title=\"" +
                                    w->windowTitle().toStdString() + "\"");
            std::sort(lines.begin(), lines.end());
            for (auto &l : lines)
                Print(l);
            return;
        }
        QWidget *w = named(a.at(0));
        if (!w)
            throw std::runtime_error("no window " + a.at(0));
        if (cmd == "close") {
            Print(std::string("close ") + (w->close() ? "closed" : "refused"));
            return;
        }
        if (cmd == "shot") {
            if (!w->grab().save(QString::fromStdString(a.at(1))))
                throw std::runtime_error("cannot write " + a.at(1));
            Print("shot " + a.at(0));
            return;
        }
        std::vector<std::string> lines;
        for (QWidget *c : w->findChildren<QWidget *>()) {
            std::string text;
            if (auto *l = qobject_cast<QLabel *>(c))
                text = l->text().toStdString();
            else if (auto *b = qobject_cast<QAbstractButton *>(c))
                text = b->text().toStdString();
            else
                continue;
            if (c->objectName().isEmpty())
                continue;
            lines.push_back("control " + c->objectName().toStdString() + " enabled=" + std::to_string(c->isEnabled()) +
                            " text=\"" + text + "\"");
        }
        std::sort(lines.begin(), lines.end());
        for (auto &l : lines)
            Print(l);
    }

    void RecordFiles(const std::string &dir)
    {
        std::vector<std::string> lines;
        std::error_code ec;
        for (auto &e : std::filesystem::directory_iterator(dir, ec)) {
            std::string name = e.path().filename().string();
            if (name.rfind("TraceRecord", 0) == 0)
                lines.push_back("recordfile " + name + " " + std::to_string(e.file_size(ec)));
        }
        std::sort(lines.begin(), lines.end());
        Print("recordfiles " + std::to_string(lines.size()));
        for (auto &l : lines)
            Print(l);
    }

    // The tracer window's state, read on the GUI thread: "visible=V
    // count=C:n rows=R" and the rows (cells joined by '|').
    struct TTracerState {
        bool Found = false, Visible = false, Idle = false;
        int Selected = -1; // row
        std::string Count;
        std::vector<std::string> Rows;
    };
    static QWidget *TracerWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "TFSWV")
                return w;
        return nullptr;
    }
    TTracerState TracerState()
    {
        TTracerState st;
        OnGui([&] {
            QWidget *w = TracerWindow();
            if (!w)
                return;
            st.Found = true;
            st.Visible = w->isVisible();
            // The list no longer follows the target: Pause off, paging on.
            auto *pause = w->findChild<QWidget *>("Pause");
            auto *go = w->findChild<QWidget *>("eGo");
            st.Idle = pause && go && !pause->isEnabled() && go->isEnabled();
            if (auto *c = w->findChild<QLabel *>("sRecords"))
                st.Count = c->text().toStdString();
            auto *g = w->findChild<QTableWidget *>("RecordStringGrid");
            if (g && g->selectionModel() && !g->selectionModel()->selectedRows().isEmpty())
                st.Selected = g->selectionModel()->selectedRows().first().row();
            if (g)
                for (int r = 0; r < g->rowCount(); ++r) {
                    std::string row;
                    for (int c = 0; c < g->columnCount(); ++c)
                        row += (c ? "|" : "") + (g->item(r, c) ? g->item(r, c)->text().toStdString() : "");
                    st.Rows.push_back(row);
                }
        });
        return st;
    }
    static std::string Cell0(const std::string &row) { return row.substr(0, row.find('|')); }

    void Tracer(const std::string &cmd, const std::vector<std::string> &a)
    {
        if (!Gui)
            throw std::runtime_error(cmd + " needs --gui");
        if (cmd == "tracer") {
            TTracerState st = TracerState();
            if (!st.Found) {
                Print("tracer none");
                return;
            }
            Print("tracer visible=" + std::to_string(st.Visible) + " count=" + st.Count +
                  " rows=" + std::to_string(st.Rows.size()));
            if (!st.Rows.empty()) {
                Print("tracer first " + st.Rows.front());
                Print("tracer last " + st.Rows.back());
            }
        } else if (cmd == "tracer-wait") {
            // Waits (with a deadline) for the window's next ticks to show it.
            std::string what = a.at(0);
            auto met = [&](const TTracerState &st) {
                if (what.rfind("records>=", 0) == 0) {
                    if (st.Count.rfind("C:", 0) != 0 || st.Count == "C:0")
                        return false;
                    return std::stoull(st.Count.substr(2)) + 1 >= std::stoull(what.substr(9));
                }
                if (what.rfind("first=", 0) == 0)
                    return !st.Rows.empty() && Cell0(st.Rows.front()) == what.substr(6);
                if (what == "idle")
                    return st.Idle;
                if (what.rfind("selected=", 0) == 0)
                    return st.Selected >= 0 && size_t(st.Selected) < st.Rows.size() &&
                           Cell0(st.Rows[size_t(st.Selected)]) == what.substr(9);
                throw std::runtime_error("tracer-wait takes records>=N, first=N, selected=N or idle");
            };
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            TTracerState st = TracerState();
            while (!met(st)) {
                if (std::chrono::steady_clock::now() > deadline)
                    throw std::runtime_error("tracer-wait " + what + ": not shown (count " + st.Count + ")");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                st = TracerState();
            }
            Print("tracer-wait " + what + " count=" + st.Count + " rows=" + std::to_string(st.Rows.size()));
        } else if (cmd == "tracer-go") {
            std::string n = a.at(0);
            OnGui([&] {
                if (QWidget *w = TracerWindow()) {
                    w->findChild<QLineEdit *>("eGo")->setText(QString::fromStdString(n));
                    w->findChild<QPushButton *>("Go")->click();
                }
            });
            Print("tracer-go " + n);
        } else if (cmd == "tracer-rows") {
            for (auto &r : TracerState().Rows)
                Print("tracer-row " + r);
        } else if (cmd == "tracer-stats") {
            // The exception (page 2) or function (page 3) rows with a count.
            int page = a.at(0) == "functions" ? 3 : 2;
            std::vector<std::string> rows;
            OnGui([&] {
                QWidget *w = TracerWindow();
                auto *tabs = w ? w->findChild<QTabWidget *>() : nullptr;
                auto *g = tabs ? tabs->widget(page)->findChild<QTableWidget *>() : nullptr;
                for (int r = 0; g && r < g->rowCount(); ++r) {
                    if (!g->item(r, 2) || g->item(r, 2)->text().isEmpty())
                        continue;
                    std::string row;
                    for (int c = 0; c < g->columnCount(); ++c)
                        row += (c ? "|" : "") + (g->item(r, c) ? g->item(r, c)->text().trimmed().toStdString() : "");
                    rows.push_back(row);
                }
            });
            for (auto &r : rows)
                Print("tracer-stat " + r);
        } else if (cmd == "tracer-row") {
            TTracerState st = TracerState();
            for (auto &r : st.Rows)
                if (Cell0(r) == a.at(0)) {
                    Print("tracer-row " + r);
                    return;
                }
            Print("tracer-row none");
        } else if (cmd == "tracer-shot") {
            bool saved = false;
            QString path = QString::fromStdString(a.at(0));
            int page = a.size() > 1 ? std::stoi(a[1]) : -1;
            OnGui([&] {
                if (QWidget *w = TracerWindow()) {
                    if (auto *tabs = w->findChild<QTabWidget *>(); tabs && page >= 0)
                        tabs->setCurrentIndex(page);
                    w->resize(std::max(w->width(), 900), std::max(w->height(), 480));
                    saved = w->grab().save(path);
                }
            });
            Print("tracer-shot " + std::string(saved ? "saved" : "failed"));
        } else {
            throw std::runtime_error("unknown command " + cmd);
        }
    }

    int Present()
    {
        auto &X = h.X;
        return !!X.HistFunc + !!X.Serial + !!X.GoStep + !!X.BreakFunc + !!X.BpInfo + !!X.MemAtt + !!X.RegAcc +
               !!X.AllReg + !!X.MemAcc + !!X.Init + !!X.Enum + !!X.Cap;
    }

    void Load(const std::string &file)
    {
        h.SetLoadRanges(HexRanges(file));
        for (auto &lr : h.LoadRanges) {
            THostSlot rec[arSlots] = {lr.Slots[lrStart], 0};
            uint32_t r = h.X.MemAcc(3, lr.Data.data(), rec, uint32_t(lr.Data.size()));
            Print("load range " + H(lr.Slots[lrStart], 4) + " length " + std::to_string(lr.Data.size()) +
                  " result=" + std::to_string(r));
        }
    }

    // The ranges of a HEX file, adjacent records joined.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> HexRanges(const std::string &file)
    {
        std::ifstream f(file);
        if (!f)
            throw std::runtime_error("cannot read " + file);
        std::string text((std::istreambuf_iterator<char>(f)), {});
        orlo::THexParseResult parsed;
        if (!orlo::ParseIntelHex(text, Arm ? size_t(1) << 32 : 65536, parsed))
            throw std::runtime_error("bad HEX file " + file + ": " + parsed.Error);
        if (parsed.Records.empty())
            throw std::runtime_error("no data in " + file);
        // Adjacent records make one range.
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ranges;
        for (auto &r : parsed.Records) {
            if (!ranges.empty() && ranges.back().first + ranges.back().second.size() == r.Address)
                ranges.back().second.insert(ranges.back().second.end(), r.Data.begin(), r.Data.end());
            else
                ranges.push_back({r.Address, r.Data});
        }
        return ranges;
    }

    std::string ArmRegisters()
    {
        std::string s = "regs";
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t v = 0;
            uint32_t r = h.X.RegAcc(1, i, &v);
            s += " R" + std::to_string(i) + "=" + (r ? "refused" : H(v, 8));
        }
        return s;
    }

    std::string Registers()
    {
        auto &X = h.X;
        std::string s = "regs";
        for (uint32_t i = 0; i < 8; ++i) {
            uint8_t v = 0;
            uint32_t r = X.RegAcc(1, i, &v);
            s += " R" + std::to_string(i) + "=" + (r ? "refused" : H(v, 2));
        }
        uint8_t acc = 0;
        uint16_t dptr = 0;
        uint32_t pc = 0;
        uint32_t ra = X.RegAcc(1, 20, &acc), rd = X.RegAcc(1, 24, &dptr), rp = X.RegAcc(1, 0x500, &pc);
        s += " A=" + (ra ? std::string("refused") : H(acc, 2));
        s += " DPTR=" + (rd ? std::string("refused") : H(dptr, 4));
        s += " PC=" + (rp ? std::string("refused") : H(pc, 8));
        return s;
    }

    uint8_t *ViewItem(uint16_t id)
    {
        if (!h.RegisterView)
            return nullptr;
        auto *items = reinterpret_cast<uint8_t *>(h.RegisterView[rvItems]);
        for (THostSlot i = 0; i < h.RegisterView[rvItemCount]; ++i) {
            uint8_t *item = items + i * RV_ITEM_SIZE;
            if (uint16_t(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8) == id)
                return item;
        }
        return nullptr;
    }

    std::string ItemText(uint16_t id)
    {
        uint8_t *item = ViewItem(id);
        return item ? std::string(reinterpret_cast<const char *>(item + RV_ITEM_TEXT)) : "";
    }

    void View(bool print)
    {
        if (!h.RegisterView)
            throw std::runtime_error("no register view");
        auto get = reinterpret_cast<THostRegGetValue>(h.RegisterView[rvGetValue]);
        get(nullptr, 0x80000000u);
        auto *items = reinterpret_cast<uint8_t *>(h.RegisterView[rvItems]);
        auto *groups = reinterpret_cast<THostRegGroup *>(h.RegisterView[rvGroups]);
        if (print) {
            std::string line = "view groups";
            for (THostSlot g = 0; g < h.RegisterView[rvGroupCount]; ++g)
                line += " \"" + std::string(groups[g].Name) + (groups[g].One ? "\"(open)" : "\"");
            Print(line);
        }
        for (THostSlot i = 0; i < h.RegisterView[rvItemCount]; ++i) {
            uint8_t *item = items + i * RV_ITEM_SIZE;
            get(item, 0);
            if (print)
                Print("item " + std::to_string(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8) + " group=" +
                      std::to_string(item[1]) + " name=\"" + reinterpret_cast<const char *>(item + RV_ITEM_NAME) +
                      "\" text=\"" + reinterpret_cast<const char *>(item + RV_ITEM_TEXT) +
                      "\" changed=" + std::to_string(item[RV_ITEM_CHANGED]));
        }
    }

    // PC A B PSW SP DPTR R0-R7 of the current stop, through AG_RegAcc and
    // the register view.
    std::string State()
    {
        View(false);
        uint8_t r[8] = {}, acc = 0;
        uint16_t dptr = 0;
        uint32_t pc = 0;
        for (uint32_t i = 0; i < 8; ++i)
            h.X.RegAcc(1, i, &r[i]);
        h.X.RegAcc(1, 20, &acc);
        h.X.RegAcc(1, 24, &dptr);
        h.X.RegAcc(1, 0x500, &pc);
        std::string s = "PC=" + H(pc & 0xFFFF, 4) + " A=" + H(acc, 2) + " B=" + ItemText(17).substr(2) +
                        " PSW=" + ItemText(256).substr(2) + " SP=" + ItemText(18).substr(2) + " DPTR=" + H(dptr, 4) +
                        " R=";
        for (int i = 0; i < 8; ++i)
            s += (i ? " " : "") + H(r[i], 2);
        return s;
    }

    // The settings dialog opens on the GUI thread, where a timer started at
    // start-up answers it (DialogAnswerer).
    void AnswerDialog(bool ok, const std::string &shot, const std::vector<std::pair<std::string, std::string>> &fields = {});
    void AnswerDialog(bool ok) { AnswerDialog(ok, Screenshot); }
    // From the script's words from first on: FIELD=VALUE words set fields,
    // another word is the picture's path.
    void AnswerDialog(bool ok, const std::vector<std::string> &words, size_t first)
    {
        std::string shot;
        std::vector<std::pair<std::string, std::string>> fields;
        for (size_t i = first; i < words.size(); ++i) {
            size_t eq = words[i].find('=');
            if (eq == std::string::npos)
                shot = words[i];
            else
                fields.emplace_back(words[i].substr(0, eq), words[i].substr(eq + 1));
        }
        AnswerDialog(ok, shot, fields);
    }
    // Prints what the answerer reported of the dialogs it answered.
    void PrintDialogReport();
    // Whether the answer set by AnswerDialog is still waiting for a dialog.
    bool DialogPending();
};

// What the GUI thread's timer does with the next modal dialog: take its
// picture, then press OK or close it. Set by the script's thread.
struct TDialogAnswer {
    std::mutex Lock;
    bool Pending = false, Ok = true;
    std::string Shot;
    std::vector<std::pair<std::string, std::string>> Fields;
    std::vector<std::string> Report; // lines for the script's output
} dialogAnswer;

void TScript::AnswerDialog(bool ok, const std::string &shot,
                           const std::vector<std::pair<std::string, std::string>> &fields)
{
    std::lock_guard l(dialogAnswer.Lock);
    dialogAnswer.Pending = true;
    dialogAnswer.Ok = ok;
    dialogAnswer.Shot = shot;
    dialogAnswer.Fields = fields;
}

void TScript::PrintDialogReport()
{
    std::vector<std::string> lines;
    {
        std::lock_guard l(dialogAnswer.Lock);
        lines.swap(dialogAnswer.Report);
    }
    for (auto &line : lines)
        Print(line);
}

// Sets a dialog's field as its user would; a line for the report.
std::string SetDialogField(QDialog *w, const std::string &name, const std::string &value)
{
    auto *c = w->findChild<QWidget *>(QString::fromStdString(name));
    if (auto *e = qobject_cast<QLineEdit *>(c)) {
        e->setText(QString::fromStdString(value));
    } else if (auto *b = qobject_cast<QAbstractButton *>(c); b && b->isCheckable()) {
        if (b->isChecked() != (value != "0"))
            b->click();
    } else if (auto *t = qobject_cast<QTableWidget *>(c)) {
        int row = std::atoi(value.c_str());
        if (row < 0 || row >= t->rowCount())
            return "dialog field " + name + " has no row " + value;
        t->setCurrentCell(row, 0);
    } else {
        return "dialog field " + name + " missing";
    }
    return "dialog set " + name + "=" + value;
}

bool TScript::DialogPending()
{
    std::lock_guard l(dialogAnswer.Lock);
    return dialogAnswer.Pending;
}

void StartDialogAnswerer(QApplication &app)
{
    auto *timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!w)
            return;
        bool ok;
        std::string shot;
        std::vector<std::pair<std::string, std::string>> fields;
        {
            std::lock_guard l(dialogAnswer.Lock);
            if (!dialogAnswer.Pending)
                return;
            dialogAnswer.Pending = false;
            ok = dialogAnswer.Ok;
            shot = dialogAnswer.Shot;
            fields = dialogAnswer.Fields;
        }
        // Unlocked from here: pressing OK may open a box that this timer answers.
        std::vector<std::string> report = {"dialog " + w->objectName().toStdString() + " title=\"" +
                                           w->windowTitle().toStdString() + "\""};
        for (auto *t : w->findChildren<QTableWidget *>())
            for (int r = 0; r < t->rowCount(); ++r)
                report.push_back("dialog row " + std::to_string(r) + " \"" +
                                 (t->item(r, 0) ? t->item(r, 0)->text().toStdString() : "") + "\"");
        // A message box's text and buttons, as its user reads them.
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            report.push_back("dialog text \"" + box->text().toStdString() + "\"");
            for (QAbstractButton *b : box->buttons())
                report.push_back("dialog button \"" + b->text().toStdString() + "\"");
        }
        for (auto &[name, value] : fields)
            report.push_back(SetDialogField(w, name, value));
        if (!shot.empty())
            w->grab().save(QString::fromStdString(shot));
        QAbstractButton *okButton = nullptr;
        for (const char *name : {"OkBtn", "OKBtn", "bOK"})
            if (!okButton)
                okButton = w->findChild<QAbstractButton *>(name);
        if (!ok) {
            w->reject();
        } else if (okButton) {
            okButton->click();
            if (w->isVisible()) { // the dialog refused its values
                report.push_back("dialog refused OK");
                w->reject();
            }
        } else {
            w->accept();
        }
        report.push_back(std::string("dialog answered ") + (ok ? "ok" : "cancel"));
        std::lock_guard l(dialogAnswer.Lock);
        dialogAnswer.Report.insert(dialogAnswer.Report.end(), report.begin(), report.end());
    });
    timer->start(20);
}

} // namespace

int main(int argc, char **argv)
{
    std::string library, enumName, scriptPath, screenshot;
    std::vector<std::string> podArgs;
    bool gui = false, withPod = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "orlo-agdihost: " << a << " needs a value\n" << kHelp;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--library")
            library = value();
        else if (a == "--enum")
            enumName = value();
        else if (a == "--podsim")
            podArgs.push_back(value()), withPod = true;
        else if (a == "--gui")
            gui = true;
        else if (a == "--screenshot")
            screenshot = value(), gui = true;
        else if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (scriptPath.empty())
            scriptPath = a;
        else {
            std::cerr << "orlo-agdihost: unexpected argument " << a << "\n" << kHelp;
            return 2;
        }
    }
    if (scriptPath.empty()) {
        std::cerr << kHelp;
        return 2;
    }
    if (library.empty())
        library = (std::filesystem::path(argv[0]).parent_path().parent_path() / "lib" /
                   (enumName == "EnumUvARM7" ? "libVSK_ARM.so" : "libVSK_51.so"))
                      .string();
    if (enumName.empty()) {
        // The enumerator the library exports tells which driver it is.
        enumName = "EnumUv351";
        if (void *lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (!dlsym(lib, "EnumUv351") && dlsym(lib, "EnumUvARM7"))
                enumName = "EnumUvARM7";
        }
    }
    std::ifstream script(scriptPath);
    if (!script) {
        std::cerr << "orlo-agdihost: cannot read " << scriptPath << "\n";
        return 2;
    }
    std::vector<TPod> pods(podArgs.size());
    std::string error;
    if (!pods.empty()) {
        RemoveStalePodFolders();
        // A signal that ends this program ends its pods and removes their folder.
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            signal(sig, EndPodsOnSignal);
    }
    auto stopPods = [&pods] {
        std::vector<std::string> texts;
        for (size_t i = pods.size(); i-- > 0;)
            texts.insert(texts.begin(), pods[i].Stop(i == 0));
        return texts;
    };
    for (size_t i = 0; i < pods.size(); ++i) {
        pods[i].Index = int(i + 1);
        if (!pods[i].Start(argv[0], podArgs[i], error)) {
            std::cerr << "orlo-agdihost: " << error << "\n";
            stopPods();
            return 1;
        }
        if (pods.size() > 1)
            std::cout << "pod" << i + 1 << " " << pods[i].Ready << std::endl;
    }
    TAgdiHost host;
    std::vector<std::string> missing;
    if (!host.Load(library, enumName, missing, error)) {
        std::cerr << "orlo-agdihost: cannot load " << library << ": " << error << "\n";
        stopPods();
        return 1;
    }
    for (auto &m : missing)
        std::cout << "missing export " << m << std::endl;
    TScript run(host, pods, std::cout);
    run.Screenshot = screenshot;
    run.Gui = gui;
    run.Arm = enumName == "EnumUvARM7";
    if (gui) {
        QApplication app(argc, argv);
        // A dialog of the library closing as the only window must not end the run.
        app.setQuitOnLastWindowClosed(false);
        StartDialogAnswerer(app);
        std::mutex done;
        std::thread worker([&] {
            run.Run(script);
            std::lock_guard l(done);
            QMetaObject::invokeMethod(&app, [] { QApplication::quit(); });
        });
        app.exec();
        worker.join();
        std::lock_guard l(done);
    } else {
        run.Run(script);
    }
    if (withPod) {
        auto texts = stopPods();
        for (size_t i = 0; i < texts.size(); ++i) {
            std::istringstream lines(texts[i]);
            std::string prefix = i ? "pod" + std::to_string(i + 1) + ": " : "pod: ";
            for (std::string l; std::getline(lines, l);)
                if (l.rfind("VASKO", 0) == 0 || l.find("host error") != std::string::npos)
                    std::cout << prefix << l << std::endl;
        }
    }
    std::cout.flush();
    // The library's driver lives until the process ends; leave at once.
    std::_Exit(run.Failures ? 1 : 0);
}
