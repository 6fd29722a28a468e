// orlotool's command lines as a user types them: the one rule for numbers
// (addresses are hexadecimal, with or without H or 0x), usage errors (exit
// 2, with what was wrong, before anything runs) and the answers that must
// say what they mean.
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orlo;
namespace fs = std::filesystem;

namespace {

// Forty NOPs from 0000H and SJMP $ at 0028H.
const char *const NopProgram = ":200000000000000000000000000000000000000000000000000000000000000000000000E0\r\n"
                               ":0A002000000000000000000080FE58\r\n"
                               ":00000001FF\r\n";

struct Line {
    std::vector<std::string> args; // "P.HEX" stands for the program
    int exitCode;
    std::string out;   // a text the output holds ("" for no output at all)
    std::string err;   // a text stderr holds, "" for none expected
    std::string notOut = {}; // a text the output must not hold
    std::string program = "orlotool";
    bool pod = false; // the row needs the simulated pod (chip 42, with its monitor)
    // Faults for a pod of the row's own (started for it, gone after it).
    std::vector<std::string> podFaults = {};
};

// orlo-podsim with chip 42 and its monitor, its port announced in dir.
std::unique_ptr<test::PodSimProcess> StartPod(const test::TempDir &dir, const std::vector<std::string> &faults = {})
{
    const auto file = test::RunProgram(test::ProgramPath("orlotool"), {"pod", "monitor", "--chip", "42", "file"});
    EXPECT_EQ(file.exitCode, 0) << file.err;
    const std::string monitor = file.out.substr(5, file.out.find('\n') - 5);
    std::vector<std::string> args{"--chip", "42", "--isp", monitor, "--preload", "current"};
    for (const std::string &f : faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    return std::make_unique<test::PodSimProcess>(dir.path(), args);
}

// MOV A,#2 and JMP @A+DPTR into a table of two SJMPs at 0109H: case 1
// (010BH) sets R6 to EEH, case 0 to 11H; then SJMP $ at 0113H. A
// breakpoint on the first entry covers the second.
const char *const JumpTableProgram = ":03000000020100FA\r\n"
                                     ":15010000758160740290010973800280047E1180027EEE80FE10\r\n"
                                     ":00000001FF\r\n";

// MOV SP,#60H at 0100H (after LJMP 0100H at 0000H), LCALL SUB at 0103H
// returning to 0106H, four NOPs, SJMP $ at 010AH; SUB: INC A, RET.
const char *const CallProgram = ":03000000020100FA\r\n"
                                ":0E01000075816012010C0000000080FE0422D8\r\n"
                                ":00000001FF\r\n";

TEST(ToolCommandLine, NumbersUsageErrorsAndHonestAnswers)
{
    test::TempDir dir;
    const std::string hex = (dir / "p.hex").string();
    test::WriteFileText(hex, NopProgram);
    const std::string call = (dir / "so.hex").string();
    test::WriteFileText(call, CallProgram);
    const std::string table = (dir / "jt.hex").string();
    test::WriteFileText(table, JumpTableProgram);
    const std::string omf = test::Fixture("omf/sdcc/demo.omf").string();
    // The id of a process that has ended.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::vector<Line> lines = {
        // Addresses read hex whatever their form; counts read decimal.
        {{"sim", hex, "--until", "10"}, 0, "PC=0010 ", ""},
        {{"sim", hex, "--until", "10H"}, 0, "PC=0010 ", ""},
        {{"sim", hex, "--until", "0x10", "--steps", "10"}, 0, "PC=000A ", ""},
        {{"sim", hex, "--set", "DATA:30=12", "--dump", "--steps", "0"}, 0, "IDATA 30: 0C ", ""},
        {{"run", hex, "--sim", "--break", "0020"}, 0, "STOP breakpoint\nPC=0020 ", ""},
        {{"run", hex, "--sim", "--to", "1A"}, 0, "STOP run to cursor\nPC=001A ", ""},
        // Two breakpoints less than 3 bytes apart: the pod cannot plant both,
        // the run is refused with the reason, nothing ran, and the exit code
        // says it was not made.
        {{"run", hex, "--pod", "--chip", "42", "--break", "10", "--break", "12"}, 1,
         "STOP refused\nPC=0000 ", "Address between Breakpoint must >= 3,  Adr1: 0010H  Adr2: 0012H",
         "STOP breakpoint", "orlotool", true},
        {{"run", hex, "--pod", "--chip", "42", "--break", "10", "--break", "12"}, 1, "STOP refused\n",
         "orlotool run: request 1 not made: two of its stops lie less than 3 bytes apart\n", "", "orlotool", true},
        // A step over whose return address (0106H) lies a byte before a
        // breakpoint: no call fits there, the host steps the call; the
        // step's own stop is never named as a breakpoint.
        {{"run", call, "--sim", "--over", "3", "--break", "0107"}, 0,
         "STOP step over\nPC=0106 A=01 B=00 PSW=01 SP=60 ", ""},
        {{"run", call, "--pod", "--chip", "42", "--over", "3", "--break", "0107"}, 0,
         "STOP step over\nPC=0106 A=01 B=00 PSW=01 SP=60 ", "", "STOP refused", "orlotool", true},
        // A breakpoint whose call would cover an instruction the program
        // reaches (the jump table's second entry): the run is refused unless
        // asked for (exit 1, what to pass on stderr, no question: the command
        // line asks none), and then its stop says so; the simulator runs it.
        {{"run", table, "--sim", "--break", "0109", "--to", "0113"}, 0, "STOP run to cursor\nPC=0113 A=02 B=00 PSW=01 SP=60 "
         "DPTR=0109 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 R6=EE ", ""},
        {{"run", table, "--pod", "--chip", "42", "--break", "0109", "--to", "0113"}, 1, "STOP refused\nPC=0000 ",
         "orlotool run: request 1 not made: a breakpoint's call would cover an instruction the program may reach "
         "(pass --allow-covered to run it)\n",
         "STOP run to cursor", "orlotool", true},
        {{"run", table, "--pod", "--chip", "42", "--break", "0109", "--to", "0113"}, 1, "STOP refused\nPC=0000 ",
         "Breakpoint (covered): 0109H (010BH)", "", "orlotool", true},
        {{"run", table, "--pod", "--chip", "42", "--break", "0109", "--to", "0113", "--allow-covered"}, 0,
         "STOP run to cursor, covered: breakpoint 0109H covers 010BH\nPC=0113 ", "Breakpoint (covered): 0109H (010BH)",
         "", "orlotool", true},
        {{"run", table, "--pod", "--chip", "42", "--break", "0105", "--to", "0113"}, 0, "STOP breakpoint\nPC=0105 ", "",
         "", "orlotool", true},
        {{"run", table, "--sim", "--allow-covered"}, 2, "", "orlotool run: --allow-covered belongs to --pod\n"},
        // The pod gone during the second step: that step says so, each
        // later one is not made and says why, and the exit code is 1.
        {{"run", call, "--pod", "--chip", "42", "--over", "8"}, 1, "STOP link lost\n",
         " not made: the link to the pod failed\n", "STOP step over\nPC=0000", "orlotool", true, {"gone%80"}},
        // A Pause the chip does not take (the pod never answers it). The
        // pause comes after the time-out: long enough that the run has reached
        // the chip on a busy machine (a Pause before it is answered by the host).
        {{"run", hex, "--pod", "--chip", "42", "--timeout", "3000"}, 1, "STOP pause failed\n",
         "orlotool run: request 1: Pause could not stop the target\n", "", "orlotool", true, {"noreply@3.90"}},
        {{"dasm", hex, "26", "28"}, 0, "0028H 80FE   SJMP  0028H\n", ""},
        {{"hex", hex, "--range", "20", "29"}, 0, "sum 017E\n", ""},
        // Usage errors: exit 2, the reason, nothing done.
        {{"hex", hex, "--range", "10", "5"}, 2, "", "orlotool hex: --range: the end 5 is below the start 10\n"},
        {{"dasm", hex, "10", "5"}, 2, "", "orlotool dasm: END 5 is below START 10\n"},
        {{"dasm", hex, "0", "10000"}, 2, "", "START and END are code addresses 0-FFFF (hex)"},
        {{"sim", hex, "--steps", "99999999999999999999999"}, 2, "",
         "orlotool sim: --steps 99999999999999999999999: not a count\n"},
        {{"sim", hex, "--until", "1FFFF"}, 2, "", "--until 1FFFF: not an address"},
        {{"run", hex, "--sim", "--step", "99999999999999999999"}, 2, "", "--step 99999999999999999999: not a count"},
        {{"run", hex, "--sim", "--timeout", "0"}, 2, "", "--timeout 0: not a time"},
        {{"run", hex, "--sim", "--break", "0G"}, 2, "", "--break 0G: not an address"},
        {{"eval", hex, "--omf", omf, "1", "--at", "10000"}, 2, "", "--at 10000: not an address"},
        // Checked before connecting: without a pod these would fail with 1.
        {{"pod", "monitor", "connect", "reed", "data", "0", "10"}, 2, "",
         "orlotool pod monitor: no step reed (file, connect, start, read, write, go, halt)\n"},
        {{"pod", "monitor", "--hex", hex, "connect", "go", "-", "read", "data", "F0", "20"}, 2, "",
         "read data F0: 20 is no count"},
        {{"pod", "monitor", "connect", "go", "-"}, 2, "", "go needs the program (--hex FILE)"},
        // The program is read before the first step: the connect (which
        // would fail first here, without a pod) does not run.
        {{"pod", "monitor", "--hex", (dir / "p.hx").string(), "connect", "go", "-"}, 1, "",
         "pod monitor: cannot open: " + (dir / "p.hx").string() + ": "},
        // A count or a value out of its range names the option and the rule;
        // an empty value is no value (and no absent option).
        {{"run", hex, "--sim", "--step", "0"}, 2, "", "orlotool run: --step 0: not a count of at least 1\n"},
        {{"run", hex, "--sim", "--over", "0"}, 2, "", "orlotool run: --over 0: not a count of at least 1\n"},
        {{"run", hex, "--sim", "--break", ""}, 2, "", "orlotool run: --break needs a value\n"},
        {{"run", hex, "--sim", "--break", "20", "--break", ""}, 2, "", "orlotool run: --break needs a value\n"},
        {{"run", hex, "--sim", "--step", ""}, 2, "", "orlotool run: --step needs a value\n"},
        {{"pod", "capture", "--count", "99999999999999999999"}, 2, "",
         "orlotool pod: capture: --count 99999999999999999999: not a number 1..65536\n"},
        {{"pod", "capture", "--count", "0"}, 2, "", "orlotool pod: capture: --count 0: not a number 1..65536\n"},
        {{"pod", "capture", "--enable", "1FF"}, 2, "",
         "orlotool pod: capture: --enable 1FF: not a byte of two hex digits (00..FF)\n"},
        {{"pod", "capture", "--edge", "8"}, 2, "", "orlotool pod: capture: --edge 8: not a number 0..7\n"},
        {{"pod", "capture", "--auto", "now"}, 2, "", "orlotool pod: capture: unexpected argument 'now'\n"},
        {{"pod", "--lakind", "4", "connect"}, 2, "", "orlotool pod: --lakind 4: not a number 0..3\n"},
        // Every command reads its line by its option table: an option it
        // does not know, one given twice, or one of another form of the
        // command is named; an option's values may stand anywhere, and "-1"
        // is an argument, not an option.
        {{"asm", "x.asm", "--bogus"}, 2, "", "orlotool asm: unknown option --bogus\n"},
        {{"run", hex, "--sim", "--to", "5", "--to", "6"}, 2, "", "orlotool run: --to given twice\n"},
        {{"pod", "list", "--count", "2"}, 2, "", "orlotool pod: --count belongs to pod capture\n"},
        {{"pod", "capture", "--hex", hex}, 2, "", "orlotool pod: --hex belongs to pod monitor\n"},
        {{"hex", hex, "--range", "20"}, 2, "", "orlotool hex: --range needs a value\n"},
        {{"sim", "--dump-xdata", "10", "2", hex, "--steps", "1"}, 0, "\nXDATA 0010: ", ""},
        {{"eval", hex, "--omf", omf, "-1", "--format", "dec"}, 0, "-1: ", ""},
        {{"eval", hex, "--omf", omf, "1", "--repeat", "70000"}, 2, "",
         "orlotool eval: --repeat 70000: not a count 0..65535\n"},
        {{"eval", hex, "--omf", omf, "1", "--format", "octal"}, 2, "",
         "orlotool eval: --format octal: not bin, dec, hex, char or mixed\n"},
        // The pod's --parent: a live process that did not start it is a
        // usage error (the test's own parent is one), a process that ended is
        // a parent that went.
        {{"--parent", std::to_string(::getppid())}, 2, "",
         "orlo-podsim: --parent " + std::to_string(::getppid()) + ": not the process that started the pod (that is ",
         "", "orlo-podsim"},
        {{"--parent", std::to_string(ended)}, 1, "",
         "orlo-podsim: the parent process " + std::to_string(ended) + " is gone\n", "", "orlo-podsim"},
        // The pod's options, read by the same table as the test host's: a
        // mistake of the line's form names itself, then the usage; a bad
        // value says what the option takes.
        {{"--kind"}, 2, "", "orlo-podsim: --kind needs a value\nusage: orlo-podsim [options]\n", "", "orlo-podsim"},
        {{"--port-dir", "", "--trace"}, 2, "", "orlo-podsim: --port-dir needs a value\nusage: ", "", "orlo-podsim"},
        {{"--bogus", "1"}, 2, "", "orlo-podsim: unknown option --bogus\nusage: orlo-podsim [options]\n", "",
         "orlo-podsim"},
        {{"stray"}, 2, "", "orlo-podsim: unexpected argument stray\nusage: ", "", "orlo-podsim"},
        {{"--status", "256"}, 2, "", "orlo-podsim: --status takes 0..255\n", "", "orlo-podsim"},
        {{"--status", "0x10"}, 2, "", "orlo-podsim: --status takes 0..255\n", "", "orlo-podsim"},
        {{"--restart-ms", "99999999999999999999"}, 2, "", "orlo-podsim: --restart-ms takes a number\n", "",
         "orlo-podsim"},
        {{"--serial", "123456789"}, 2, "", "orlo-podsim: --serial takes up to 8 hexadecimal digits\n", "",
         "orlo-podsim"},
        {{"--trace-bytes", "0G"}, 2, "", "orlo-podsim: --trace-bytes takes hex pairs\n", "", "orlo-podsim"},
        {{"--trace-bytes", "ABC"}, 2, "", "orlo-podsim: --trace-bytes takes hex pairs\n", "", "orlo-podsim"},
        {{"--trace", "--help"}, 0,
         "usage: orlo-podsim [options]\nA simulated pod on a pseudo-terminal, announced as a virtual serial port.\n"
         "  --kind 2|3|D|S|L        pod kind reported by the version command (default 2)\n",
         "", "", "orlo-podsim"},
        {{"-h"}, 0,
         "  --name-class ide|driver|generic\n                          friendly name: \"Orlo Virtual COM Port\" "
         "(default),\n                          \"STMicroelectronics Virtual COM Port\", \"USB Serial Device\"\n",
         "", "", "orlo-podsim"},
        // Help asked for goes to stdout (orlotool --help | less), and nothing
        // to stderr.
        {{"--help"}, 0, "usage: orlotool <command> [arguments]\ncommands:\n", ""},
        {{"-h"}, 0, "usage: orlotool <command> [arguments]\ncommands:\n  asm ", ""},
        {{"help"}, 0, "\n  run FILE.HEX [--pod] ", ""},
        {{"run", "--help"}, 0, "usage: orlotool run FILE.HEX", ""},
        // The small answers.
        {{"eval", hex, "--omf", omf, "1", "--format", "dec"}, 0, "1: 1\n", ""},
        {{"eval", hex, "--omf", omf, "1+255", "--format", "dec"}, 0, "1+255: 256\n", ""},
        {{"eval", hex, "--omf", omf, "1", "--format", "mixed"}, 0, "1: 01H(1)\n", ""},
        // The loader's progress ("Processing module: ...") stays off stderr.
        {{"omf", omf, "--module", "demo=c", "--module", "util=c"}, 0, "symbol COUNTER DATA 0008 ", "", " 42H "},
        {{"la", "--help"}, 0, "The pin-script language", ""},
        {{"la", "--help"}, 0, "(H1UL1U)3 R'OK' L", ""},
        {{"la", "--help"}, 0, "merge: compiles the eight pin scripts", ""},
        {{"la", "--help"}, 0, "\"VALUE<TAB>TICKS\" per step, VALUE the eight pins", ""},
        {{"msg", "99999"}, 2, "", "orlotool msg: 99999 is not a message number 0..65535\n"},
        {{"msg", "1", "2"}, 2, "", "orlotool msg: unexpected argument '2'\n"},
        {{"pod", "lareg", "read", "300"}, 2, "", "orlotool pod: lareg read 300: R is a register number 0..255\n"},
        {{"pod", "reg", "write", "4", "256"}, 2, "", "orlotool pod: reg write 4 256: V is a byte 0..255\n"},
        {{"la", "script", "9", "H"}, 2, "", "orlotool la: PIN 9 is not a pin 0..7\n"},
    };
    test::TempDir podDir;
    std::unique_ptr<test::PodSimProcess> pod;
    for (const Line &l : lines) {
        std::string shown;
        for (const auto &a : l.args)
            shown += " " + a;
        SCOPED_TRACE(l.program + shown);
        // A row with faults has a pod of its own, in a folder of its own.
        std::unique_ptr<test::TempDir> ownDir;
        std::unique_ptr<test::PodSimProcess> own;
        if (!l.podFaults.empty()) {
            ownDir = std::make_unique<test::TempDir>();
            own = StartPod(*ownDir, l.podFaults);
            ASSERT_TRUE(own->Ready());
        } else if (l.pod && !pod) {
            pod = StartPod(podDir);
            ASSERT_TRUE(pod->Ready());
        }
        if (l.pod)
            ::setenv("ORLO_PORT_DIR", (own ? ownDir->path() : podDir.path()).c_str(), 1);
        const auto r = test::RunProgram(test::ProgramPath(l.program), l.args);
        ::unsetenv("ORLO_PORT_DIR");
        own.reset();
        EXPECT_EQ(r.exitCode, l.exitCode) << r.out << r.err;
        if (l.out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(l.out), std::string::npos) << r.out;
        }
        if (!l.notOut.empty()) {
            EXPECT_EQ(r.out.find(l.notOut), std::string::npos) << r.out;
        }
        if (l.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(l.err), std::string::npos) << r.err;
        }
        // The command line asks nothing: no box's question reaches stderr.
        EXPECT_EQ(r.err.find("Run all the same?"), std::string::npos) << r.err;
        // A usage error names what was wrong on its first line, then the usage.
        if (l.exitCode == 2 && l.program == "orlotool") {
            EXPECT_EQ(r.err.find("usage: orlotool"), r.err.find('\n') + 1) << r.err;
        }
    }
}

// orlotool speaks one language in a run: ORLO_LANG=zh gives the same
// output as English (it mixed the catalogue's Chinese into English framing).
// What a command writes is a file it generates: it takes its name. A
// symbolic link found there (to a file that is there, or to none) and a
// file hard-linked there are replaced; the files they led to keep their text.
TEST(ToolCommandLine, OutputsTakeTheirNamesAndNeverWriteThroughLinks)
{
    test::TempDir dir, outside;
    const std::string hex = (dir / "p.hex").string();
    test::WriteFileText(hex, NopProgram);
    const fs::path out = dir / "out.hex", there = outside / "there", missing = outside / "missing";
    const std::vector<std::vector<std::string>> commands = {
        {"sim", hex, "--steps", "3", "--serial", out.string()},
        {"dasm", "--export", "listing", hex, "0", "28", "--output", out.string()},
        {"hex", hex, out.string()},
    };
    for (const auto &args : commands)
        for (const char *planted : {"symbolic", "dangling", "hard"}) {
            SCOPED_TRACE(args[0] + std::string(" over a ") + planted + " link");
            fs::remove(out);
            fs::remove(missing);
            test::WriteFileText(there, "the user's file");
            if (std::string(planted) == "hard")
                fs::create_hard_link(there, out);
            else
                fs::create_symlink(std::string(planted) == "symbolic" ? there : missing, out);
            const auto r = test::RunProgram(test::ProgramPath("orlotool"), args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(test::ReadFileText(there), "the user's file");
            EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
            EXPECT_EQ(fs::hard_link_count(out), 1u);
        }
}

// With no folder of the user's own (the user nobody, whose home is not
// there, no HOME and no XDG folder), "pod monitor ... file" has nowhere to
// write HDMON.BIN: it fails and names the folder that could not be used and
// why, never an empty name.
TEST(ToolCommandLine, TheMonitorFileWithNoPerUserFolderNamesTheFolder)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || fs::exists(nobody->pw_dir))
        GTEST_SKIP() << "needs root and the user nobody without a home";
    test::TempDir stage("/tmp");
    fs::permissions(stage.path(), fs::perms(0755));
    fs::copy_file(test::ProgramPath("orlotool"), stage / "orlotool");
    fs::permissions(stage / "orlotool", fs::perms(0755));
    const auto r = test::RunProgram(
        "setpriv", {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                    "--clear-groups", "--", "env", "-i", "PATH=/usr/bin:/bin", "ORLO_LANG=en",
                    (stage / "orlotool").string(), "pod", "monitor", "--chip", "42", "file"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("cannot write :"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pod monitor: cannot write HDMON.BIN: no folder of this user's own (" +
                         std::string(nobody->pw_dir)),
              std::string::npos)
        << r.err;
}

TEST(ToolCommandLine, OneLanguageWhateverTheLocaleSays)
{
    test::TempDir dir;
    const std::string hex = (dir / "p.hex").string();
    test::WriteFileText(hex, NopProgram);
    const std::string bad = (dir / "BAD.ASM").string();
    test::WriteFileText(bad, "        ORG     0\n        MOV     A,\n        END\n");
    const std::vector<std::vector<std::string>> commands = {
        {"asm", bad, "--lst"},
        {"run", hex, "--sim", "--break", "0028"},
        {"hex", (dir / "none").string()},
    };
    const char *before = std::getenv("ORLO_LANG");
    const std::string saved = before ? before : "";
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0]);
        ::setenv("ORLO_LANG", "en", 1);
        const auto en = test::RunProgram(test::ProgramPath("orlotool"), args);
        ::setenv("ORLO_LANG", "zh", 1);
        const auto zh = test::RunProgram(test::ProgramPath("orlotool"), args);
        EXPECT_EQ(zh.exitCode, en.exitCode);
        EXPECT_EQ(zh.out, en.out);
        EXPECT_EQ(zh.err, en.err);
        EXPECT_FALSE(en.out.empty() && en.err.empty());
    }
    if (before)
        ::setenv("ORLO_LANG", saved.c_str(), 1);
    else
        ::unsetenv("ORLO_LANG");
}

} // namespace
