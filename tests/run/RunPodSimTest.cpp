// The run control against orlo-podsim with its simulated target chip, over
// the real serial path: the same program and requests as in the simulator
// give the same stops and registers; Pause stops the chip, and a program
// that disables interrupts gives the pause failure, message 1914 and the
// reset.
#include "RunBench.h"
#include "RunPrograms.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "ide/DemoSource.h"
#include "common/Prompt.h"
#include "link/pod/PodLink.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "link/target/TargetSession.h"
#include "link/run/MonitorPodTarget.h"
#include "support/PodSimProcess.h"
#include "support/S51Output.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace orlo {
namespace {

using namespace std::chrono_literals;
using test::AssembleOurs;
using test::TAsmProgram;
using test::TBench;
using test::TRequest;

constexpr int Chip = 42; // the monitor at 0C00h

// The IDE's side against the simulated pod (in a port folder of its own): a
// debugging session with the program downloaded, and the run control on it.
class TPodSimBench {
public:
    // crystal: the index of the pod's crystal list the session chooses
    // (11.0592 MHz); ispCrystal: the one the monitor programmed into the
    // chip was made for (the same unless given).
    TPodSimBench(const std::vector<uint8_t> &code, const IStepLines *lines, uint8_t crystal = 2, int ispCrystal = -1)
        : ports(dir.path(), false), debug(ports, ui), link(*debug.Link()), session(*debug.TargetSession()),
          state(debug.State()), hostSim(debug.Core()), control(&debug.Control())
    {
        session.UseChip(Chip, 0xB2, true, ispCrystal < 0 ? crystal : uint8_t(ispCrystal));
        std::string error;
        EXPECT_TRUE(session.Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error)) << error;
        session.UseChip(Chip, 0xB2, true, crystal);
        pod = std::make_unique<test::PodSimProcess>(
            dir.path(), std::vector<std::string>{"--chip", std::to_string(Chip), "--isp",
                                                 TMonitorImage::MonitorFilePath().string(), "--preload", "current"});
        if (!pod->Ready())
            return;
        debug.Connect(true);
        debug.LoadCode(0, std::span(code).first(0x0C00));
        EXPECT_TRUE(debug.Download(0, 0x0BFD)) << debug.RefusalText();
        // The simulated chip's port 1 latch starts at 00h, the simulator's at
        // FFh: the same start for both.
        session.Model.WriteData(0x90, 0xFF);
        ui.State = &state;
        ui.Dasm = true;
        state.DebugInfoLoaded = 1;
        debug.SetLines(lines);
        ready = true;
    }
    bool Ready() const { return ready && !link.LinkFailed && !link.TargetLost; }

    test::TSnapshot Do(const std::function<void(TRunControl &)> &request)
    {
        request(*control);
        EXPECT_TRUE(control->WaitForIdle(60s));
        control->AppMessage();
        control->AppMessage();
        EXPECT_FALSE(link.LinkFailed) << "the link failed";
        EXPECT_FALSE(link.TargetLost) << "the target was lost";
        return test::Snapshot(session.Model, state.TargetPC);
    }

    test::TempDir dir;
    TSystemPorts ports;
    test::TFakeHost ui;
    TDebugSession debug;
    TPodLink &link;
    TTargetSession &session;
    TRunState &state;
    TSim8051 &hostSim;
    // Through a pointer as the tests use it.
    TRunControl *const control;
    std::unique_ptr<test::PodSimProcess> pod;
    bool ready = false;
};

TEST(RunPodSim, TheSameRequestsGiveTheSameStopsAsTheSimulator)
{
    TAsmProgram p = AssembleOurs(test::MirrorProgram);
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    TBench sim(true, p.Code, &p.Lines);
    const std::vector<TRequest> requests = test::MirrorRequests(p);
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        const test::TSnapshot a = sim.Do(request), b = pod.Do(request);
        ASSERT_EQ(a, b);
    }
    EXPECT_EQ(pod.pod->Err().find("host error"), std::string::npos) << pod.pod->Err();
}

TEST(RunPodSim, SourceLevelStepsOfACProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p;
    TModuleLineQueries lines;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProgramLines(p, lines));
    TPodSimBench pod(p.Code, &lines);
    ASSERT_TRUE(pod.Ready());
    pod.ui.Dasm = false;
    TBench sim(true, p.Code, &lines);
    sim.ui.Dasm = false;
    for (const auto &[name, request] : test::CRequests(p)) {
        SCOPED_TRACE(name);
        const test::TSnapshot a = sim.Do(request), b = pod.Do(request);
        ASSERT_EQ(a, b);
    }
}

// s51 on a program's HEX file, run to the hit-th time it reaches address:
// internal RAM 00h-7Fh and the SFRs 80h-FFh there.
std::array<uint8_t, 256> S51AtHit(const std::filesystem::path &ihx, uint16_t address, int hit)
{
    test::TempDir dir;
    std::string cmds = "file \"" + ihx.string() + "\"\nfill iram 0 0xff 0\nbreak 0x" + HexWord(address) + "\n";
    for (int i = 0; i < hit; ++i)
        cmds += "run\n";
    cmds += "dump /h iram 0 0x7f 16\ndump /h sfr 0x80 0xff 16\nquit\n";
    test::WriteFileText(dir / "s51.cmd", cmds);
    const auto r = test::RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", (dir / "s51.cmd").string()}, {}, 60000);
    std::array<uint8_t, 256> m{};
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (const auto row = test::S51DumpRow(line))
            std::copy(row->Bytes.begin(), row->Bytes.end(), m.begin() + row->Address);
    return m;
}

// F8 on the line of a C function that calls itself stops on the function's
// next line in the same call, with the call's result, as s51 has it when it
// gets there the third time (after the calls for 1 and 2): in the simulator
// and on the pod (where the multiplication's return address, the RET of the
// function's last line, lies right before the multiplication's routine: the
// host steps that call).
TEST(RunPodSim, StepOverTheRecursiveLineOfACFunction)
{
    if (!test::HaveProgram("sdcc") || !test::HaveProgram("s51"))
        GTEST_SKIP() << "sdcc and s51 are needed";
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    test::TProgram p;
    TModuleLineQueries lines;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProgramLines(p, lines, test::CRecursionProgram));
    const std::map<int, uint16_t> &l = p.CLines.at("prog.c");
    TPodSimBench pod(p.Code, &lines);
    ASSERT_TRUE(pod.Ready());
    pod.ui.Dasm = false;
    TBench sim(true, p.Code, &lines);
    sim.ui.Dasm = false;
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    const std::vector<std::pair<TRequest, uint16_t>> requests = {
        {{"first step: to main", trace}, l.at(4)},
        {{"trace into fact(3)", trace}, l.at(9)},
        {{"step over the test of n", over}, l.at(11)},
        {{"step over the line that calls fact(2)", over}, l.at(12)},
    };
    test::TSnapshot last{};
    for (const auto &[request, line] : requests) {
        SCOPED_TRACE(request.first);
        const test::TSnapshot a = sim.Do(request.second), b = pod.Do(request.second);
        ASSERT_EQ(a, b);
        ASSERT_EQ(b.PC, line);
        last = b;
    }
    const auto s51 = S51AtHit(p.Folder / "prog.ihx", l.at(12), 3);
    EXPECT_EQ(last.SP, s51[0x81]);
    EXPECT_EQ(last.DPL, s51[0x82]); // the result, 6
    EXPECT_EQ(last.DPH, s51[0x83]);
    EXPECT_EQ(last.DPL, 6);
    EXPECT_EQ(last.A, s51[0xE0]);
    EXPECT_EQ(last.B, s51[0xF0]);
    EXPECT_EQ(last.PSW, s51[0xD0]);
    for (int a = 0; a <= last.SP; ++a)
        EXPECT_EQ(last.Ram[size_t(a)], s51[size_t(a)]) << HexByte(uint8_t(a));
    EXPECT_TRUE(prompt.records.empty()) << prompt.records[0].text;
}

// A C program whose main calls through a table of function pointers (sdcc
// calls each through a trampoline of its own: LCALL to PUSH, PUSH, MOV
// DPL,#, RET, which has no line) and a function with a dense switch (sdcc:
// two MOVC tables and JMP @A+DPTR). The interrupt routine keeps the pod's
// debug vector (0003H) free of sdcc's start-up code.
const char *const CStepsProgram = R"(volatile unsigned char r, k;
unsigned char twice(unsigned char x)
{
  return x + x;
}
unsigned char inc(unsigned char x)
{
  return x + 1;
}
unsigned char (*const ops[2])(unsigned char) = {twice, inc};
void sw(unsigned char m)
{
  k = 0;
  switch (m) {
  case 0: k = 10; break;
  case 1: k = 21; break;
  case 2: k = 32; break;
  case 3: k = 43; break;
  case 4: k = 54; break;
  case 5: k = 65; break;
  case 6: k = 76; break;
  case 7: k = 87; break;
  }
  k++;
}
void main(void)
{
  unsigned char i;
  for (i = 0; i < 2; i++)
    r = ops[i](5);
  sw(1);
  sw(2);
  sw(3);
  while (1)
    ;
}
void unused(void) __interrupt(1) {}
)";

// Steps of that program in the simulator and on the pod, each stop compared
// with s51's registers and internal RAM when it gets to the same address
// (the hit-th time): F7 at 0000H in the disassembly window, the first step
// after the reset, goes over the start-up code to main's first line; F7 on
// the line that calls through a pointer goes through the trampoline into
// the called function's first line; F8 on the switch line stops at the
// first line start the jump table leads to (sdcc gives the line of
// "case m + 1:" to the SJMP that ends case m, so for m of 1 to 3 that is the
// line after the case's own).
TEST(RunPodSim, StepsThroughPointerCallsAndSwitchesAgreeWithS51)
{
    if (!test::HaveProgram("sdcc") || !test::HaveProgram("s51"))
        GTEST_SKIP() << "sdcc and s51 are needed";
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    test::TProgram p;
    TModuleLineQueries lines;
    ASSERT_NO_FATAL_FAILURE(test::CompileCProgramLines(p, lines, CStepsProgram));
    const std::map<int, uint16_t> &l = p.CLines.at("prog.c");
    TPodSimBench pod(p.Code, &lines);
    ASSERT_TRUE(pod.Ready());
    TBench sim(true, p.Code, &lines);
    const auto dasm = [&](bool on) {
        return [&pod, &sim, on] {
            pod.ui.Dasm = on;
            sim.ui.Dasm = on;
        };
    };
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    const auto runTo = [](uint16_t line) {
        return [line](TRunControl &c) {
            c.BreakList = {{line, 1}};
            c.RunBtnClick();
        };
    };
    struct TStepCase {
        const char *name;
        std::function<void()> window;
        std::function<void(TRunControl &)> request;
        uint16_t pc;
        int hit; // the how-many-th time s51 gets there
    };
    const TStepCase cases[] = {
        {"F7 at 0000H in the disassembly window", dasm(true), trace, l.at(26), 1},
        {"Ctrl+F9 to the call through a pointer", dasm(false), runTo(l.at(30)), l.at(30), 1},
        {"F7 through the trampoline into twice()", dasm(false), trace, l.at(4), 1},
        {"Ctrl+F9 to the switch, m = 1", dasm(false), runTo(l.at(14)), l.at(14), 1},
        {"F8 on the switch, m = 1", dasm(false), over, l.at(17), 1},
        {"Ctrl+F9 to the switch, m = 2", dasm(false), runTo(l.at(14)), l.at(14), 2},
        {"F8 on the switch, m = 2", dasm(false), over, l.at(18), 1},
        {"Ctrl+F9 to the switch, m = 3", dasm(false), runTo(l.at(14)), l.at(14), 3},
        {"F8 on the switch, m = 3", dasm(false), over, l.at(19), 1},
    };
    for (const TStepCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.window();
        const test::TSnapshot a = sim.Do(c.request), b = pod.Do(c.request);
        ASSERT_EQ(a, b);
        ASSERT_EQ(b.PC, c.pc);
        const auto s51 = S51AtHit(p.Folder / "prog.ihx", c.pc, c.hit);
        EXPECT_EQ(b.SP, s51[0x81]);
        EXPECT_EQ(b.DPL, s51[0x82]);
        EXPECT_EQ(b.DPH, s51[0x83]);
        EXPECT_EQ(b.A, s51[0xE0]);
        EXPECT_EQ(b.B, s51[0xF0]);
        EXPECT_EQ(b.PSW, s51[0xD0]);
        for (int a = 0; a <= b.SP && a < 0x80; ++a)
            EXPECT_EQ(b.Ram[size_t(a)], s51[size_t(a)]) << HexByte(uint8_t(a));
    }
    EXPECT_TRUE(prompt.records.empty()) << prompt.records[0].text;
}

// The monitor gives the program back every register below SP, those of
// bank 1 included, at breakpoints on the chip and after host steps; only
// the free stack above SP holds its frame.
TEST(RunPodSim, TheMonitorGivesBackTheRegistersOfTheBankInUse)
{
    TAsmProgram p = AssembleOurs(R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV 81H,#20H        ; SP
        MOV 0D0H,#08H       ; PSW: bank 1, R2-R4 are DATA 0AH-0CH
        MOV R0,#01H         ; the first run from reset had SP at 07H: the
        MOV R1,#02H         ; monitor's frame went to 08H-10H, free stack
        MOV R2,#12H         ; then
        MOV R3,#34H
        MOV R4,#56H
        MOV R5,#03H
        MOV R6,#04H
        MOV R7,#05H
        MOV 10H,#06H
        MOV 1FH,#9AH        ; the byte just below SP
LOOP:   INC R2
        XCH A,R3
        ADD A,R4
        XCH A,R3
        DEC R4
        PUSH 0AH
        POP 0BH
        SJMP LOOP
        END
)");
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    TBench sim(true, p.Code, &p.Lines);
    const uint16_t loop = p.Labels.at("LOOP");
    std::vector<TRequest> requests;
    for (int i = 0; i < 3; ++i)
        requests.push_back({"run to LOOP " + std::to_string(i), [loop](TRunControl &c) {
                                c.DasmBreakList = {{loop, 1}};
                                c.RunBtnClick();
                            }});
    for (int i = 0; i < 4; ++i)
        requests.push_back({"trace into " + std::to_string(i), [](TRunControl &c) { c.TraceBtnClick(); }});
    requests.push_back({"run on to LOOP", [](TRunControl &c) { c.RunBtnClick(); }});
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        const test::TSnapshot a = sim.Do(request), b = pod.Do(request);
        ASSERT_EQ(a, b);
        EXPECT_EQ(b.SP, 0x20);
        EXPECT_EQ(b.PSW & 0x18, 0x08);
        EXPECT_EQ(b.Ram[0x1F], 0x9A);
    }
}

TEST(RunPodSim, TenThousandStepsInARow)
{
    // Host steps over a loop that reads and writes a port, XDATA and the
    // stack; none hangs, and the chip ends where the simulator ends.
    TAsmProgram p = AssembleOurs(R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV DPTR,#2000H
LOOP:   INC 90H
        MOV A,90H
        MOVX @DPTR,A
        INC DPTR
        PUSH 0E0H
        POP 0F0H
        SJMP LOOP
        END
)");
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    TBench sim(true, p.Code, &p.Lines);
    for (int i = 1; i <= 10000; ++i) {
        pod.control->TraceBtnClick();
        ASSERT_TRUE(pod.control->WaitForIdle(60s)) << "step " << i;
        ASSERT_FALSE(pod.link.LinkFailed || pod.link.TargetLost) << "step " << i;
        sim.Do([](TRunControl &c) { c.TraceBtnClick(); });
        ASSERT_EQ(pod.state.TargetPC, sim.state.TargetPC) << "step " << i;
    }
    pod.control->AppMessage();
    EXPECT_EQ(test::Snapshot(pod.session.Model, pod.state.TargetPC), test::Snapshot(sim.host, sim.state.TargetPC));
    // What the chip itself holds: the port, B and the XDATA written, fetched
    // from it again.
    auto &images = pod.session.Images;
    images.DataValid[0x90] = images.DataValid[0xF0] = 0;
    std::fill(images.XDataValid.begin() + 0x2000, images.XDataValid.begin() + 0x2800, 0);
    EXPECT_EQ(pod.session.Model.ReadData(0x90), sim.host.DataImage[0x90]);
    EXPECT_EQ(pod.session.Model.ReadData(0xF0), sim.host.DataImage[0xF0]);
    for (uint16_t a = 0x2000; a < 0x2800; ++a)
        ASSERT_EQ(pod.session.Model.ReadXData(a), sim.host.XDataImage[a]) << HexWord(a);
}

TEST(RunPodSim, ABreakpointThePodRefusesIsReportedOnce)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    TAsmProgram p = AssembleOurs(test::MirrorProgram);
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    // 0BFCh: its call would overwrite the program's reset jump moved below
    // the monitor (0C00h).
    pod.control->DasmBreakList = {{p.Labels.at("ENDL"), 1}, {0x0BFC, 1}};
    pod.Do([](TRunControl &c) { c.RunBtnClick(); });
    EXPECT_EQ(pod.state.TargetPC, p.Labels.at("ENDL"));
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Warning);
    EXPECT_NE(prompt.records[0].text.find("0BFC"), std::string::npos) << prompt.records[0].text;
    pod.control->AppMessage();
    EXPECT_EQ(prompt.records.size(), 1u);
}

TEST(RunPodSim, PauseAndPauseFailure)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    TAsmProgram p = AssembleOurs(R"(
        ORG 0
        LJMP START
        ORG 100H
START:  SETB 0AFH            ; EA (the debug pin's interrupt is enabled at each resume)
SPIN:   INC 31H
        SJMP SPIN
DEAD:   CLR 0AFH            ; EA off: the debug interrupt cannot stop the chip
        SJMP $
        END
)");
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    const auto runAndPause = [&](uint16_t from) {
        pod.state.TargetPC = from;
        pod.hostSim.CorePC = from;
        // The chip runs a while: its run timer shows a thousand machine
        // cycles (at 11.0592 MHz, in 10 ns steps), well past the first
        // instruction, which sets or clears EA.
        {
            std::lock_guard lock(pod.link.LinkLock);
            pod.link.ElapsedCounter = 0;
        }
        pod.control->RunBrkBtnClick();
        ASSERT_TRUE(test::WaitUntil([&] {
            std::lock_guard lock(pod.link.LinkLock);
            return pod.link.ElapsedCounter > 1000u * 1200000u / 11059u;
        })) << "the chip does not run";
        pod.control->PauseBtnClick();
        EXPECT_TRUE(pod.control->WaitForIdle(60s));
    };
    runAndPause(p.Labels.at("START"));
    EXPECT_EQ(pod.state.PauseFailed, 0);
    const uint16_t pc = pod.state.TargetPC;
    EXPECT_TRUE(pc == p.Labels.at("SPIN") || pc == p.Labels.at("SPIN") + 2) << HexWord(pc);

    runAndPause(p.Labels.at("DEAD"));
    EXPECT_EQ(pod.state.PauseFailed, 1);
    EXPECT_TRUE(pod.link.TargetLost);
    pod.control->AppMessage(); // the refresh after the request
    pod.control->AppMessage(); // message 1914, then the reset
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text, GetMessageText(1914, false));
    EXPECT_FALSE(pod.link.TargetLost);
    EXPECT_FALSE(pod.link.LinkFailed);
    EXPECT_EQ(pod.state.TargetPC, 0);
    // The target answers again: a step from the reset address.
    pod.Do([](TRunControl &c) { c.TraceBtnClick(); });
    EXPECT_EQ(pod.state.TargetPC, p.Labels.at("START"));
}

// The registers of each stop, without the cycle counts (the simulator counts
// machine cycles, the pod its run timer).
std::string WithoutCycles(const std::string &text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out += line.substr(0, line.find(" CYC=")) + "\n";
    return out;
}

// orlotool with a simulated pod whose chip holds the monitor, and P.ASM
// assembled into P.HEX.
struct TToolPod {
    explicit TToolPod(const std::string &source)
    {
        test::WriteFileText(dir / "P.ASM", source);
        EXPECT_EQ(test::RunProgram(tool, {"asm", (dir / "P.ASM").string()}).exitCode, 0);
        auto file = test::RunProgram(tool, {"pod", "monitor", "--chip", std::to_string(Chip), "file"});
        EXPECT_EQ(file.exitCode, 0) << file.err;
        const std::string monitorFile = file.out.substr(5, file.out.find('\n') - 5);
        podsim = std::make_unique<test::PodSimProcess>(
            dir.path(), std::vector<std::string>{"--chip", std::to_string(Chip), "--isp", monitorFile, "--preload",
                                                 "current"});
        setenv("ORLO_PORT_DIR", dir.path().c_str(), 1);
    }
    ~TToolPod() { unsetenv("ORLO_PORT_DIR"); }
    // orlotool run P.HEX with args, in the simulator or on the pod.
    test::ProcessResult Run(bool onPod, const std::vector<std::string> &args) const
    {
        std::vector<std::string> all = {"run", hex};
        if (onPod)
            all.insert(all.end(), {"--pod", "--chip", std::to_string(Chip)});
        all.insert(all.end(), args.begin(), args.end());
        return test::RunProgram(tool, all);
    }

    test::TempDir dir;
    const std::filesystem::path tool = test::ProgramPath("orlotool");
    const std::string hex = (dir / "P.HEX").string();
    std::unique_ptr<test::PodSimProcess> podsim;
};

TEST(RunPodSim, OrlotoolRunOnThePodAndInTheSimulator)
{
    TToolPod bench(test::ToolProgram);
    ASSERT_TRUE(bench.podsim->Ready());
    for (const std::vector<std::string> &request :
         {std::vector<std::string>{"--step", "4"}, {"--over", "5"}, {"--break", "10AH"}, {"--to", "10AH"}}) {
        SCOPED_TRACE(request[0]);
        auto sim = bench.Run(false, request), pod = bench.Run(true, request);
        ASSERT_EQ(pod.exitCode, 0) << pod.err;
        EXPECT_FALSE(sim.out.empty());
        EXPECT_EQ(WithoutCycles(pod.out), WithoutCycles(sim.out));
    }
    EXPECT_EQ(bench.podsim->Stop().find("host error"), std::string::npos);
}

// The IDE's demo program: SJMP LOOP (2 bytes, 0116H) lies right before DOUBLE
// (0118H), which ACALL DOUBLE reaches. A breakpoint on the SJMP puts its
// call over DOUBLE's first byte; ACALL DOUBLE then runs part of the call.
TAsmProgram AssembleDemo()
{
    return AssembleOurs(DemoSource(), {{"SP", 0x81}, {"P1", 0x90}});
}

// The pod's run time from the reset to a breakpoint on the demo's first
// MOV P1,A (010AH, ACALL DOUBLE's return; its call covers INC R7, which
// nothing else reaches: the run asks nothing): the simulator's twelve
// machine cycles at the crystal the session chose (11.0592 MHz), whatever
// clock the monitor in the chip was made for, and without the breakpoint's
// call into the monitor. The pod's timer counts whole 10 ns steps: 1302 for
// the simulator's 13.0208 us (the README's 13.021us and 13.020us).
TEST(RunPodSim, TheRunTimeFollowsTheChosenCrystalAsInTheSimulator)
{
    TAsmProgram p = AssembleDemo();
    ASSERT_EQ(p.Labels.at("START"), 0x100);
    ASSERT_EQ(p.Labels.at("DOUBLE"), 0x118);
    const uint16_t movP1 = 0x10A; // after LOOP's MOV A,R7 and ACALL DOUBLE
    ASSERT_EQ(p.Code[movP1], 0xF5);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    for (const int ispCrystal : {2, 3}) { // the monitor made for 11.0592 MHz, for 12 MHz
        SCOPED_TRACE("monitor for crystal " + std::to_string(ispCrystal));
        TPodSimBench pod(p.Code, &p.Lines, 2, ispCrystal);
        ASSERT_TRUE(pod.Ready());
        TBench sim(true, p.Code, &p.Lines);
        const auto toMovP1 = [movP1](TRunControl &c) {
            c.DasmBreakList = {{movP1, 1}};
            c.RunBtnClick();
        };
        const test::TSnapshot a = sim.Do(toMovP1), b = pod.Do(toMovP1);
        ASSERT_EQ(a.PC, movP1);
        ASSERT_EQ(b.PC, movP1);
        EXPECT_TRUE(prompt.records.empty()) << "the breakpoint was asked about: " << prompt.records[0].text;
        const uint64_t cycles = sim.hostSim.ElapsedCounter;
        EXPECT_EQ(cycles, 12u);
        EXPECT_EQ(pod.debug.ElapsedCounter(), cycles * 1200000000u / 11059200u);
        EXPECT_EQ(pod.debug.ElapsedCounter(), 1302u);
    }
}

// sdcc gives the line of `case 1:` to the closing SJMP of case 0 (two
// bytes), so a breakpoint there covers case 1's first instruction, which the
// switch's jump table reaches. Every request that may plant it asks first,
// and names the line whose code would not run; "Do not run" runs nothing.
// A step the host carries out line by line plants nothing and asks nothing.
TEST(RunPodSim, ACaseLinesBreakpointIsToldAtEveryRun)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    test::TProgram p;
    TModuleLineQueries lines;
    // (The interrupt routine keeps sdcc's start-up code off the debug
    // vector at 0003H.)
    ASSERT_NO_FATAL_FAILURE(test::CompileCProgramLines(p, lines, test::CSwitchProgram));
    const std::map<int, uint16_t> &l = p.CLines.at("prog.c");
    const uint16_t caseLine = l.at(9), caseCode = l.at(10);
    ASSERT_EQ(p.Code[caseLine], 0x80) << "case 0's closing SJMP on the line of case 1";
    ASSERT_EQ(caseCode, caseLine + 2);
    TPodSimBench pod(p.Code, &lines);
    ASSERT_TRUE(pod.Ready());
    pod.ui.Dasm = false;
    // The source's name holds "%s": it is shown as it is, never filled.
    const std::string shownName = "50%sale.c";
    pod.ui.LineOf = [&l, &shownName](uint16_t a, std::string &file, int32_t &line) {
        for (const auto &[n, address] : l)
            if (address == a) {
                file = shownName;
                line = n;
                return true;
            }
        return false;
    };
    pod.control->BreakList = {{caseLine, 1}};
    const std::string told = FillMessageText(GetMessageText(MsgBreakpointCoversInstruction, false),
                                             HexWord(caseLine) + "H (" + HexWord(caseCode) + "H)") +
                             "\nLine 10 of 50%sale.c begins at " + HexWord(caseCode) +
                             "H, which the call of the breakpoint at " + HexWord(caseLine) +
                             "H covers: that line's code will not run as written.\n\n" + GetMessageText(2312, false);
    const auto run = [](TRunControl &c) { c.RunBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    struct Request {
        const char *name;
        std::function<void(TRunControl &)> request;
        int answer; // 0 run, 1 do not run, -1 not asked (the host steps the line: nothing is planted)
        uint16_t stop;
    };
    const Request requests[] = {
        {"Ctrl+F9: case 0 runs to its break", run, 0, caseLine},
        {"Ctrl+F9 again, not run", run, 1, caseLine},
        {"F8 from the breakpoint: its SJMP, stepped on the host", over, -1, l.at(25)},
        {"F7 on k++, stepped on the host", trace, -1, l.at(26)},
        {"Ctrl+F9 once more, not run", run, 1, l.at(26)},
    };
    for (const Request &r : requests) {
        SCOPED_TRACE(r.name);
        const size_t before = prompt.records.size();
        prompt.choiceAnswers = {r.answer < 0 ? 1 : r.answer};
        pod.ui.ClearCalls();
        pod.Do(r.request);
        // A request that ran with the breakpoint planted reports its stop
        // as such (the message window's line), once; the others do not.
        const auto coveredReports = [&] {
            const auto calls = pod.ui.Calls();
            return std::count_if(calls.begin(), calls.end(),
                                 [](const std::string &c) { return c.starts_with("Covered run: "); });
        };
        const std::string report =
            "Covered run: " + FillMessageTextInTurn(GetMessageText(MsgCoveredRunStop, false),
                                                    {HexWord(r.stop) + "H", HexWord(caseLine) + "H (" +
                                                                                 HexWord(caseCode) + "H)"});
        if (r.answer < 0) {
            EXPECT_EQ(prompt.records.size(), before) << "said: " << (prompt.records.empty() ? std::string() : prompt.records.back().text);
            EXPECT_EQ(pod.state.TargetPC, r.stop);
            EXPECT_EQ(pod.state.CoveredRefused, 0);
            EXPECT_EQ(coveredReports(), 0);
            continue;
        }
        ASSERT_EQ(prompt.records.size(), before + 1) << "said: " << prompt.records.back().text;
        EXPECT_EQ(prompt.records[before].what, "ask");
        EXPECT_EQ(prompt.records[before].text, told);
        EXPECT_EQ(prompt.records[before].captions,
                  (std::vector<std::string>{GetMessageText(2313, false), GetMessageText(2314, false)}));
        EXPECT_EQ(pod.state.TargetPC, r.stop);
        EXPECT_EQ(pod.state.CoveredRefused, r.answer);
        EXPECT_EQ(coveredReports(), r.answer == 0 ? 1 : 0);
        if (r.answer == 0) {
            EXPECT_TRUE(pod.ui.Called(report)) << report;
        }
    }
    // m was 0 and is 1 now: case 1 never ran.
    EXPECT_EQ(pod.session.Model.ReadData(uint8_t(p.Symbols.at("r"))), 10);
}

// Which breakpoints cover an instruction the program can get to by another
// way: a jump's or call's target, a call's return address.
TEST(RunPodSim, BreakpointsWhoseCallCoversAReachableInstruction)
{
    TAsmProgram p = AssembleDemo();
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    TTargetControl &target = pod.session.Target;
    ASSERT_EQ(p.Labels.at("LOOP"), 0x107);
    ASSERT_EQ(p.Labels.at("DOUBLE"), 0x118);
    struct Case {
        uint16_t breakpoint;
        std::vector<TCoveredStart> covered;
    };
    const Case cases[] = {
        {0x116, {{0x116, 0x118}}}, // SJMP LOOP over DOUBLE, ACALL's target
        {0x108, {{0x108, 0x10A}}}, // ACALL DOUBLE over its own return address
        {0x10A, {}},               // MOV P1,A over INC R7: got to only through it
        {0x107, {}},               // MOV A,R7 over ACALL DOUBLE: the same
        {0x10D, {}},               // MOV DPTR,#TABLE: three bytes
        {0x118, {{0x118, 0x11A}}}, // RL A over RET and the table, which follows the RET
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(HexWord(c.breakpoint));
        const std::vector<uint16_t> list{c.breakpoint};
        target.PlantBreakpoints(list);
        EXPECT_EQ(target.CoveredStarts, c.covered);
    }
}

// A jump table of AJMPs that JMP @A+DPTR reaches: the entries after the
// first are got to by no jump of their own.
const char *const JumpTableProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV 81H,#30H        ; 0100H: SP
        MOV R0,#0           ; 0103H
LOOP:   MOV A,R0            ; 0105H
        RL A                ; 0106H
        MOV DPTR,#TABLE     ; 0107H
        JMP @A+DPTR         ; 010AH
TABLE:  AJMP C0             ; 010BH
        AJMP C1             ; 010DH
        AJMP C2             ; 010FH
C0:     INC R1              ; 0111H
        SJMP NEXT           ; 0112H
C1:     INC R2              ; 0114H
        SJMP NEXT           ; 0115H
C2:     INC R3              ; 0117H
NEXT:   INC R0              ; 0118H
        CJNE R0,#3,LOOP     ; 0119H
DONE:   SJMP DONE           ; 011CH
        RET                 ; 011EH
        NOP                 ; 011FH
        END
)";

// An instruction that follows one after which the program goes on only by a
// jump (AJMP, SJMP, LJMP, RET, RETI, JMP @A+DPTR) is got to another way: a
// call that covers it is warned of too.
TEST(RunPodSim, BreakpointsWhoseCallCoversAnInstructionAfterAJump)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    TAsmProgram p = AssembleOurs(JumpTableProgram);
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    ASSERT_EQ(p.Labels.at("TABLE"), 0x10B);
    TTargetControl &target = pod.session.Target;
    struct Case {
        uint16_t breakpoint;
        std::vector<TCoveredStart> covered;
    };
    const Case cases[] = {
        {0x10B, {{0x10B, 0x10D}}}, // the table's first AJMP over the second
        {0x10D, {{0x10D, 0x10F}}}, // the second over the third
        {0x10F, {{0x10F, 0x111}}}, // the last over C0, an AJMP's target
        {0x10A, {{0x10A, 0x10B}}}, // JMP @A+DPTR over the table
        {0x112, {{0x112, 0x114}}}, // SJMP NEXT over C1
        {0x11E, {{0x11E, 0x11F}}}, // RET over NOP
        {0x105, {}},               // MOV A,R0 over RL A and MOV DPTR: got to only through it
        {0x11C, {{0x11C, 0x11E}}}, // SJMP DONE over RET
        {0x118, {}},               // INC R0 over CJNE: got to only through it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(HexWord(c.breakpoint));
        EXPECT_EQ(target.CoveredStartsAt(c.breakpoint).size(), c.covered.size());
        const std::vector<uint16_t> list{c.breakpoint};
        target.PlantBreakpoints(list);
        EXPECT_EQ(target.CoveredStarts, c.covered);
    }
    // Erased flash after the program's last jump is no instruction.
    std::vector<uint8_t> code = p.Code;
    code[0x11E] = code[0x11F] = 0xFF;
    pod.debug.LoadCode(0, std::span(code).first(0x0C00));
    EXPECT_TRUE(target.CoveredStartsAt(0x11C).empty());
    pod.debug.LoadCode(0, std::span(p.Code).first(0x0C00));

    // A run with a breakpoint on the table's first entry warns of it before
    // it runs, and runs when the user says so.
    ASSERT_TRUE(pod.debug.Download(0, 0x0BFD)) << pod.debug.RefusalText();
    pod.control->DasmBreakList = {{0x10B, 1}};
    prompt.choiceAnswers = {0};
    pod.Do([](TRunControl &c) { c.RunBtnClick(); });
    EXPECT_EQ(pod.state.TargetPC, 0x10B);
    ASSERT_EQ(prompt.records.size(), 1u);
    EXPECT_EQ(prompt.records[0].text,
              FillMessageText(GetMessageText(MsgBreakpointCoversInstruction, false), "010BH (010DH)") + "\n\n" +
                  GetMessageText(2312, false));
    EXPECT_EQ(pod.pod->Err().find("host error"), std::string::npos) << pod.pod->Err();
}

// A step over a call whose return address cannot take a breakpoint's call
// (it would cover an instruction the program gets to) ends where the
// simulator's ends: the host steps the call, and the calls in it whose return
// address takes a stop run on the chip. No box names the step's own stop.
TEST(RunPodSim, AStepOverWhoseStopWouldCoverAnInstructionEndsWhereTheSimulatorsDoes)
{
    struct Case {
        const char *name;
        const char *source;
        uint8_t r5; // the helper's calls
    };
    const Case cases[] = {
        {"recursion", test::RecursionProgram, 0},
        {"recursion with a helper", test::RecursionWithHelperProgram, 4},
    };
    for (const Case &c : cases) {
        for (const bool dasm : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (dasm ? ", instruction level" : ", source level"));
            ScriptedPrompt prompt;
            ScopedPrompt scoped(prompt);
            TAsmProgram p = AssembleOurs(c.source, {{"SP", 0x81}});
            TPodSimBench pod(p.Code, &p.Lines);
            ASSERT_TRUE(pod.Ready());
            TBench sim(true, p.Code, &p.Lines);
            pod.ui.Dasm = sim.ui.Dasm = dasm;
            const uint16_t site = p.Labels.at("SITE");
            const auto over = [](TRunControl &r) { r.StepBtnClick(); };
            for (int i = 0; i < 20 && pod.state.TargetPC != site; ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(sim.Do(over), pod.Do(over));
            }
            ASSERT_EQ(pod.state.TargetPC, site);
            ASSERT_EQ(pod.session.Model.ReadData(0x81), 0x30);
            const test::TSnapshot a = sim.Do(over), b = pod.Do(over);
            ASSERT_FALSE(pod.link.LinkFailed || pod.link.TargetLost) << pod.pod->Err();
            EXPECT_EQ(a, b);
            EXPECT_EQ(b.PC, p.Labels.at("AFTER"));
            EXPECT_EQ(b.SP, 0x30);
            EXPECT_EQ(b.Ram[6], 0x02); // R6
            EXPECT_EQ(b.Ram[5], c.r5);
            EXPECT_TRUE(prompt.records.empty()) << prompt.records[0].text;
            EXPECT_EQ(pod.pod->Err().find("host error"), std::string::npos) << pod.pod->Err();
        }
    }
}

TEST(RunPodSim, ARunIntoABreakpointsCallIsWarnedOfAndNamesTheBreakpoint)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    TAsmProgram p = AssembleDemo();
    TPodSimBench pod(p.Code, &p.Lines);
    ASSERT_TRUE(pod.Ready());
    pod.control->DasmBreakList = {{0x116, 1}};
    // Asked first, then run as the user chose.
    prompt.choiceAnswers = {0};
    pod.Do([](TRunControl &c) { c.RunBtnClick(); });
    // The run never got to the SJMP: ACALL DOUBLE ran into its call.
    EXPECT_NE(pod.state.TargetPC, 0x116);
    const auto stop = pod.debug.PodTarget()->LastStop();
    EXPECT_EQ(stop.Cause, TMonitorPodTarget::TStopCause::Covered);
    EXPECT_EQ(stop.Covered, (TCoveredStart{0x116, 0x118}));
    ASSERT_EQ(prompt.records.size(), 2u);
    EXPECT_EQ(prompt.records[0].what, "ask");
    EXPECT_EQ(prompt.records[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompt.records[0].text.substr(0, prompt.records[0].text.find('\n')),
              FillMessageText(GetMessageText(MsgBreakpointCoversInstruction, false), "0116H (0118H)"));
    EXPECT_EQ(prompt.records[1].kind, PromptKind::Warning);
    std::string named = GetMessageText(MsgStopInCoveredInstruction, false);
    for (const std::string &a : {HexWord(pod.state.TargetPC) + "H", std::string("0118H"), std::string("0116H")})
        named.replace(named.find("%s"), 2, a);
    EXPECT_EQ(prompt.records[1].text, named);
    pod.control->AppMessage();
    EXPECT_EQ(prompt.records.size(), 2u);
}

// orlotool run --over on the recursion: the seventh step over (LCALL DOWN
// from SP 30H) stops at AFTER once the call has returned, in the simulator
// and on the pod, and the pod warns of no breakpoint.
TEST(RunPodSim, OrlotoolStepsOverARecursiveCall)
{
    TToolPod bench(test::RecursionProgram);
    ASSERT_TRUE(bench.podsim->Ready());
    const auto sim = bench.Run(false, {"--over", "7"}), pod = bench.Run(true, {"--over", "7"});
    ASSERT_EQ(sim.exitCode, 0) << sim.err;
    ASSERT_EQ(pod.exitCode, 0) << pod.err;
    EXPECT_EQ(WithoutCycles(pod.out), WithoutCycles(sim.out));
    const std::string last = sim.out.substr(sim.out.rfind("STOP"));
    EXPECT_EQ(WithoutCycles(last), "STOP step over\n"
                                   "PC=010C A=32 B=00 PSW=01 SP=30 DPTR=0000 R0=00 R1=00 R2=00 R3=00 R4=00 R5=00 "
                                   "R6=02 R7=00\n");
    EXPECT_EQ(pod.err, "");
    EXPECT_EQ(bench.podsim->Stop().find("host error"), std::string::npos);
}

TEST(RunPodSim, OrlotoolRunLabelsAStopByItsCause)
{
    TToolPod bench(DemoSource());
    ASSERT_TRUE(bench.podsim->Ready());
    auto pod = bench.Run(true, {"--break", "0116", "--allow-covered"});
    ASSERT_EQ(pod.exitCode, 0) << pod.err;
    EXPECT_EQ(pod.out.substr(0, pod.out.find('\n')), "STOP inside breakpoint 0116H (its call covers 0118H)") << pod.out;
    EXPECT_NE(pod.err.find(FillMessageText(GetMessageText(MsgBreakpointCoversInstruction, false), "0116H (0118H)")), std::string::npos)
        << pod.err;
    // A breakpoint on a 3-byte instruction stops there, and says so.
    pod = bench.Run(true, {"--break", "010D"});
    ASSERT_EQ(pod.exitCode, 0) << pod.err;
    EXPECT_EQ(pod.out.substr(0, pod.out.find('\n')), "STOP breakpoint") << pod.out;
    EXPECT_EQ(pod.err.find(GetMessageText(MsgBreakpointCoversInstruction, false).substr(0, 20)), std::string::npos) << pod.err;
    EXPECT_EQ(bench.podsim->Stop().find("host error"), std::string::npos);
}

} // namespace
} // namespace orlo
