// The same program and the same requests in the simulator and on a pod
// whose chip is a second 8051 core: the stops and the registers agree, and
// the host-emulated single steps leave the chip as the simulator leaves its
// machine.
#include "Programs.h"
#include "RunFakes.h"
#include "common/Prompt.h"
#include "debuginfo/LoadHelper.h"
#include "link/run/RunControl.h"
#include "link/run/SimHostCore.h"
#include "link/sim/Sim8051.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>

namespace orlo {
namespace {

using namespace std::chrono_literals;

// A program of the built-in assembler, with its line tables.
struct TAsmProgram {
    // The full 64 KiB image starts as 0xFF, so addresses the assembler does not fill read 0xFF on
    // both sides.
    std::vector<uint8_t> Code = std::vector<uint8_t>(0x10000, 0xFF);
    TModuleLineQueries Lines;
    std::map<std::string, uint16_t> Labels;
};

// Writes the source to a new file in a shared temporary folder, assembles it without a listing,
// and returns the code, its line tables and the addresses of a fixed set of labels.
TAsmProgram AssembleOurs(const std::string &source)
{
    static test::TempDir dir;
    // The static serial gives each call its own file name (prog1.ASM, prog2.ASM, ...), so programs
    // assembled in one test run never overwrite each other.
    static int serial = 0;
    const auto path = dir / ("prog" + std::to_string(++serial) + ".ASM");
    test::WriteFileText(path, source);
    TAssembler assembler;
    RecordingMessageSink messages;
    assembler.Messages = &messages;
    assembler.Options.ListingEnabled = false;
    assembler.Options.ProjectDir = dir.path();
    TAsmProgram p;
    // A failed assembly reports only the first message, and the test still goes on with whatever
    // code was produced.
    EXPECT_TRUE(assembler.Assemble(path, p.Code)) << (messages.entries.empty() ? "" : messages.entries[0].text);
    p.Lines = AsmLineQueries(assembler);
    // Only these six names are looked up, and names absent from the source are skipped, so
    // Labels.at on them throws.
    for (const char *name : {"START", "NEXT", "ENDL", "SUB1", "SUB2", "LOOP"})
        if (const TAsmSymbol *s = assembler.FindGlobalSymbol(name))
            p.Labels[name] = static_cast<uint16_t>(s->Value);
    return p;
}

// What the views show at a stop.
struct TSnapshot {
    uint16_t PC;
    // Only internal RAM 00h-7Fh is kept; the SFRs enter only through the named fields below.
    std::array<uint8_t, 0x80> Ram;
    uint8_t A, B, PSW, SP, DPL, DPH, P1, P2;
    std::array<uint8_t, 4> XData;
    // The defaulted comparison checks PC, RAM, all eight registers and the four XDATA bytes, so
    // any difference fails ASSERT_EQ.
    bool operator==(const TSnapshot &) const = default;
};

// gtest uses this printer to show snapshots when an assertion fails; the XData bytes are compared
// but not printed.
std::ostream &operator<<(std::ostream &os, const TSnapshot &s)
{
    os << "PC=" << HexWord(s.PC) << " A=" << HexByte(s.A) << " B=" << HexByte(s.B) << " PSW=" << HexByte(s.PSW)
       << " SP=" << HexByte(s.SP) << " DPTR=" << HexByte(s.DPH) << HexByte(s.DPL) << " P1=" << HexByte(s.P1)
       << " P2=" << HexByte(s.P2) << " RAM";
    for (uint8_t b : s.Ram)
        os << ' ' << HexByte(b);
    return os;
}

TSnapshot Snapshot(const TMemoryImages &m, uint16_t pc)
{
    const auto &d = m.DataImage;
    // Registers are read at their 8051 direct addresses, in field order: ACC E0h, B F0h, PSW D0h,
    // SP 81h, DPL 82h, DPH 83h, P1 90h, P2 A0h.
    TSnapshot s{pc, {}, d[0xE0], d[0xF0], d[0xD0], d[0x81], d[0x82], d[0x83], d[0x90], d[0xA0],
                {m.XDataImage[0x1234], m.XDataImage[0x4567], m.XDataImage[0x4667], m.XDataImage[0x1334]}};
    std::copy(d.begin(), d.begin() + 0x80, s.Ram.begin());
    return s;
}

// One side of the comparison: the run control with the simulator or with a
// pod whose chip runs the same code.
class TBench {
public:
    // Both the host image, which the run control reads, and the chip image, which the fake pod's
    // second core runs, get the same code; simulator chooses which side the run control drives.
    TBench(bool simulator, const std::vector<uint8_t> &code, const IStepLines *lines)
    {
        std::copy(code.begin(), code.end(), host.CodeImage.begin());
        std::copy(code.begin(), code.end(), chip.CodeImage.begin());
        hostSim.ResetTarget();
        chipSim.ResetTarget();
        ui.State = &state;
        ui.Dasm = true;
        state.DebugInfoLoaded = 1;
        control = std::make_unique<TRunControl>(state, host, core, ui, memory, &pod);
        control->Simulator = simulator;
        // A no-op Sleep removes the run control's waits from the tests.
        control->Sleep = [](int) {};
        control->SetLines(lines);
    }
    // Destroys the run control first, while every member it was given references to still exists.
    ~TBench() { control.reset(); }

    // Runs one request, waits up to 30 s for the run control to go idle, then lets AppMessage
    // process the results so that state.TargetPC holds the stop before the host image is
    // snapshotted.
    TSnapshot Do(const std::function<void(TRunControl &)> &request)
    {
        request(*control);
        EXPECT_TRUE(control->WaitForIdle(30s));
        control->AppMessage();
        return Snapshot(host, state.TargetPC);
    }

    // Members are built in declaration order, and each depends on the ones before it: the
    // simulators on the images, the cores on the simulators, the pod on both images and the chip
    // core, the run control on all of them.
    TMemoryImages host, chip;
    TRunState state;
    TSim8051 hostSim{host}, chipSim{chip};
    TSimHostCore core{hostSim, &state};
    TSimHostCore chipCore{chipSim};
    test::TFakeChipPod pod{host, chip, chipCore};
    test::TFakeHost ui;
    TImageStepMemory memory{host};
    std::unique_ptr<TRunControl> control;
};

using TRequest = std::pair<std::string, std::function<void(TRunControl &)>>;

void CompareSides(const std::vector<uint8_t> &code, const IStepLines *lines, const std::vector<TRequest> &requests,
                  const std::function<void(TBench &)> &setUp = {})
{
    // Each side gets its own bench, so the two runs share no state.
    TBench sim(true, code, lines), pod(false, code, lines);
    if (setUp) {
        setUp(sim);
        setUp(pod);
    }
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        // Every request runs on the simulator first and then on the pod; the first mismatch ends
        // the test.
        const TSnapshot a = sim.Do(request), b = pod.Do(request);
        // With ORLO_RUN_TRACE set in the environment, both stop PCs are printed for each request,
        // even when they agree.
        if (getenv("ORLO_RUN_TRACE"))
            std::cout << name << ": " << HexWord(a.PC) << " " << HexWord(b.PC) << "\n";
        ASSERT_EQ(a, b);
    }
}

// Worked values: A=12h goes to RAM 30h and to XDATA 1234h; B gets 12h through the stack; P1
// becomes 5Ah, then FFh after the ORL, then FEh after the CPL; with P2=45h and R1=67h, 5Ah goes to
// XDATA 4567h; SP starts at 60h.
const char *const MirrorProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV 81H,#60H        ; SP
        MOV A,#12H
        MOV R0,#30H
        MOV @R0,A
        MOV DPTR,#1234H
        MOVX @DPTR,A        ; XDATA through DPTR
        INC A
        MOVX A,@DPTR
        PUSH 0E0H           ; the stack
        POP 0F0H
        MOV 90H,#5AH        ; a port
        MOV A,90H
        ORL 90H,#0A5H
        MOV 0A0H,#45H       ; P2 pages MOVX @Ri
        MOV R1,#67H
        MOVX @R1,A
        MOV A,#0
        MOVX A,@R1
        CPL 90H             ; SFR bits
        SETB 0A7H
        MOV C,90H
        MOV 20H.1,C         ; a RAM bit
        MOV 31H,90H         ; SFR to RAM, RAM to SFR
        MOV 0A0H,31H
        LCALL SUB1          ; a call stepped over runs on the chip
        ACALL SUB2
NEXT:   MOV R2,#3
LOOP:   INC R3
        DJNZ R2,LOOP
        MOV 0A8H,#80H       ; EA: a pause can stop the chip
ENDL:   INC R4
        SJMP ENDL
SUB1:   INC A
        MOV R5,A
        RET
SUB2:   LCALL SUB1
        XCH A,0F0H
        RET
        END
)";

TEST(RunEndToEnd, InstructionLevelRequestsGiveTheSameStopsOnBothSides)
{
    TAsmProgram p = AssembleOurs(MirrorProgram);
    const uint16_t next = p.Labels.at("NEXT"), endl = p.Labels.at("ENDL");
    std::vector<TRequest> requests;
    for (int i = 0; i < 26; ++i)
        requests.push_back({"trace into " + std::to_string(i), [](TRunControl &c) { c.TraceBtnClick(); }});
    requests.push_back({"step over LCALL SUB1", [](TRunControl &c) { c.StepBtnClick(); }});
    requests.push_back({"trace into ACALL SUB2", [](TRunControl &c) { c.TraceBtnClick(); }});
    requests.push_back({"step over LCALL SUB1 in SUB2", [](TRunControl &c) { c.StepBtnClick(); }});
    requests.push_back({"trace XCH", [](TRunControl &c) { c.TraceBtnClick(); }});
    requests.push_back({"trace RET", [](TRunControl &c) { c.TraceBtnClick(); }});
    // MOV R2,#3 is two bytes long, so NEXT+2 is LOOP, the INC R3.
    requests.push_back({"run to cursor", [next](TRunControl &c) {
                            c.State().RunToAddress = static_cast<uint16_t>(next + 2);
                            c.RunProg(TRunKind::RunToCursor);
                        }});
    requests.push_back({"run to a breakpoint", [endl](TRunControl &c) {
                            // DasmBreakList is used because these requests run at instruction
                            // level.
                            c.DasmBreakList = {{endl, 1}};
                            c.RunBtnClick();
                        }});
    // To get past the breakpoint, the run must leave ENDL and come back round the endless loop to
    // it.
    requests.push_back({"run on from the breakpoint", [](TRunControl &c) { c.RunBtnClick(); }});
    CompareSides(p.Code, &p.Lines, requests);
}

TEST(RunEndToEnd, HostStepsLeaveTheChipAsTheSimulatorLeavesItsMachine)
{
    TAsmProgram p = AssembleOurs(MirrorProgram);
    TBench sim(true, p.Code, &p.Lines), pod(false, p.Code, &p.Lines);
    for (TBench *b : {&sim, &pod})
        for (int i = 0; i < 29; ++i) // up to the ACALL
            b->Do([](TRunControl &c) { c.TraceBtnClick(); });
    // Everything but internal RAM reaches the chip with the step; internal
    // RAM (the pushed byte included) only with the next resume.
    // A, PSW and DPTR travel in the resume frame.
    const auto &s = sim.host.DataImage, &c = pod.chip.DataImage;
    for (uint8_t sfr : {0x81, 0x90, 0xA0, 0xF0})
        EXPECT_EQ(c[sfr], s[sfr]) << HexByte(sfr);
    EXPECT_EQ(c[0x90], 0xFE); // P1: 5Ah or A5h, bit 0 complemented
    // The chip's ACC differs from the simulator's because the step has not yet sent A.
    EXPECT_NE(c[0xE0], s[0xE0]);
    for (uint16_t x : {0x1234, 0x4567})
        EXPECT_EQ(pod.chip.XDataImage[x], sim.host.XDataImage[x]) << HexWord(x);
    // 12h is the value of A stored through DPTR before the INC A.
    EXPECT_EQ(pod.chip.XDataImage[0x1234], 0x12);
    EXPECT_NE(pod.chip.DataImage[0x30], 0x12); // RAM waits for the resume
    // The pod side stops at the same place as the simulator, but only the pod's resume carries the
    // host's RAM and frame registers to the chip.
    pod.Do([](TRunControl &c) { c.StepBtnClick(); }); // LCALL: resume, run, halt
    sim.Do([](TRunControl &c) { c.StepBtnClick(); });
    EXPECT_EQ(pod.chip.DataImage[0x30], 0x12);
    // After the step over, the chip has run SUB2 itself, with the nested SUB1 and the XCH, so its
    // RAM and all eight SFRs must match the simulator's.
    for (int a = 0; a < 0x80; ++a)
        EXPECT_EQ(pod.chip.DataImage[a], sim.host.DataImage[a]) << HexByte(uint8_t(a));
    for (uint8_t sfr : {0x81, 0x90, 0xA0, 0xF0, 0xE0, 0xD0, 0x82, 0x83})
        EXPECT_EQ(pod.chip.DataImage[sfr], sim.host.DataImage[sfr]) << HexByte(sfr);
}

// Which transfers a single step makes, before and after the instruction.
TEST(RunEndToEnd, TransfersOfSingleSteps)
{
    struct Case {
        const char *name;
        const char *code;
        std::vector<std::string> transfers; // the exchanges of the step, in order
    };
    const Case cases[] = {
        {"MOV 90h,0A0h reads P2 before and sends P1 after", "MOV 90H,0A0H",
         {"ReadSfr A0", "WriteSfrValue F0", "WriteSfr 90"}},
        {"MOVX A,@R0 reads the byte at P2:R0 before", "MOVX A,@R0",
         {"ReadXDataBlock 1230", "WriteSfrValue F0"}},
        {"MOVX @R0,A sends the byte after", "MOVX @R0,A", {"WriteSfrValue F0", "WriteXDataPage 30"}},
        {"MOVX @DPTR,A", "MOVX @DPTR,A", {"WriteSfrValue F0", "WriteXDataBlock 4567"}},
        // ACC has no access stub: it travels in the monitor's frame.
        {"PUSH ACC updates the chip's SP at once", "PUSH 0E0H", {"WriteSfrValue F0", "SetTargetSP 08"}},
        {"POP ACC", "POP 0E0H", {"WriteSfrValue F0", "SetTargetSP 06"}},
        {"PUSH P1 reads the port first", "PUSH 90H", {"ReadSfr 90", "WriteSfrValue F0", "SetTargetSP 08"}},
        {"POP P1 sends the port", "POP 90H", {"WriteSfrValue F0", "WriteSfr 90", "SetTargetSP 06"}},
        {"RETI also ends the chip's interrupt", "RETI", {"WriteSfrValue F0", "SetTargetSP 05", "MonitorReti"}},
        {"a RAM bit makes no SFR transfer", "SETB 20H.3", {"WriteSfrValue F0"}},
        {"an SFR bit is read and written", "CPL 90H.1", {"ReadSfr 90", "WriteSfrValue F0", "WriteSfr 90"}},
        {"INC of RAM makes none", "INC 40H", {"WriteSfrValue F0"}},
        {"XCH A,B", "XCH A,0F0H", {"ReadSfr F0", "WriteSfrValue F0", "WriteSfr F0"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TAsmProgram p = AssembleOurs(std::string("        ORG 0\n        ") + c.code + "\n        END\n");
        TBench pod(false, p.Code, &p.Lines);
        // P2=12h and R0=30h make the MOVX @R0 address 1230h, DPH 45h and DPL 67h make DPTR 4567h,
        // and SP 07h gives 08h after a PUSH, 06h after a POP and 05h after RETI's two pops.
        pod.host.DataImage[0xA0] = pod.chip.DataImage[0xA0] = 0x12; // P2
        pod.host.DataImage[0x00] = 0x30;                             // R0
        pod.host.DataImage[0x83] = 0x45;
        pod.host.DataImage[0x82] = 0x67;
        pod.host.DataImage[0x81] = pod.chip.DataImage[0x81] = 0x07;
        pod.Do([](TRunControl &r) { r.TraceBtnClick(); });
        std::vector<std::string> transfers;
        // Run-mode and run-timer entries are dropped, so only the step's data exchanges are
        // compared, in the order the fake pod logged them.
        for (const auto &e : pod.pod.Log())
            if (e.rfind("SetRunMode", 0) != 0 && e != "ResetRunTimer")
                transfers.push_back(e);
        EXPECT_EQ(transfers, c.transfers);
    }
}

TEST(RunEndToEnd, APinReadFromTheChipReachesTheStep)
{
    // The chip's P1 pins read otherwise than the latch the host knows: the
    // step takes the pin value, as the chip would.
    TAsmProgram p = AssembleOurs("        ORG 0\n        MOV A,90H\n        END\n");
    TBench pod(false, p.Code, &p.Lines);
    // The pins at 90h differ from the host's P1 latch, so A can only get 3Ch from the pin read.
    pod.pod.Pins[0x90] = 0x3C;
    pod.Do([](TRunControl &r) { r.TraceBtnClick(); });
    EXPECT_EQ(pod.host.DataImage[0xE0], 0x3C);
}

// LCALL is three bytes, so the return address is 0003h; a user breakpoint at 0004h blocks the
// return breakpoint there, so the step traces into SUB1 and no resume is sent.
TEST(RunEndToEnd, StepOverOfACallNextToABreakpointStepsIntoIt)
{
    // A breakpoint one byte after the return address leaves no room for the
    // return breakpoint: the step goes into the routine.
    TAsmProgram p = AssembleOurs(R"(
        ORG 0
        LCALL SUB1
        NOP
        NOP
        SJMP $
SUB1:   INC A
        RET
        END
)");
    for (bool nearBreakpoint : {false, true}) {
        SCOPED_TRACE(nearBreakpoint ? "breakpoint at 0004h" : "no breakpoint near");
        TBench pod(false, p.Code, &p.Lines);
        pod.ui.Dasm = false; // source level: every instruction is a line of its own
        if (nearBreakpoint)
            pod.control->DasmBreakList = {{0x0004, 1}};
        pod.Do([](TRunControl &r) { r.StepBtnClick(); });
        EXPECT_EQ(pod.state.TargetPC, nearBreakpoint ? p.Labels.at("SUB1") : 0x0003);
        EXPECT_EQ(pod.pod.Entries("ResumeTarget").size(), nearBreakpoint ? 0u : 1u);
    }
}

// Starts a free run, waits until the chip is in its endless loop, then pauses; with EA set the
// pause stops in the loop, and with EA clear it fails and the pod is reset.
TEST(RunEndToEnd, PauseAndPauseFailureOnARunningChip)
{
    TAsmProgram p = AssembleOurs(MirrorProgram);
    for (bool interruptsOn : {true, false}) {
        SCOPED_TRACE(interruptsOn ? "EA set" : "EA clear");
        TBench pod(false, p.Code, &p.Lines);
        pod.control->RunBrkBtnClick();
        if (!interruptsOn) {
            // The program sets EA on its way; keep it clear in the chip.
            pod.chip.CodeImage[p.Labels.at("ENDL") - 2] = 0x00;
        }
        // INC R4 is one byte at ENDL and SJMP follows at ENDL+1, so these are the only two PCs of
        // the loop.
        while (pod.chipSim.CorePC != p.Labels.at("ENDL") && pod.chipSim.CorePC != p.Labels.at("ENDL") + 1)
            std::this_thread::yield();
        pod.control->PauseBtnClick();
        ASSERT_TRUE(pod.control->WaitForIdle(30s));
        EXPECT_EQ(pod.state.PauseFailed, interruptsOn ? 0 : 1);
        pod.control->AppMessage();
        // AppMessage is called a second time so that a second queued message, such as the reset
        // after a failed pause, is also handled before the state is checked.
        pod.control->AppMessage();
        if (interruptsOn) {
            EXPECT_TRUE(pod.state.TargetPC == p.Labels.at("ENDL") || pod.state.TargetPC == p.Labels.at("ENDL") + 1);
        } else {
            EXPECT_EQ(pod.state.TargetPC, 0); // message 1914, then the reset
            EXPECT_EQ(pod.pod.Entries("ResetTarget").size(), 1u);
        }
    }
}

// Unlike the other C test, this one loads the object file itself, through a project that marks
// module prog as C.
TEST(RunEndToEnd, SourceLevelStepsOfACProgram)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    test::TProgram p = test::CompileProgram(R"(
volatile unsigned char r, s;
unsigned char twice(unsigned char x);
void main(void) {
  unsigned char i;
  r = 1;
  for (i = 0; i < 3; i++)
    s = twice(i);
  switch (s) {
  case 0: r = 10; break;
  case 1: r = 11; break;
  case 2: r = 12; break;
  case 3: r = 13; break;
  case 4: r = 14; break;
  }
  r = s + 1;
  while (1)
    r++;
}
unsigned char twice(unsigned char x) {
  return x + x;
}
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    TDebugInfo info;
    // The load writes code into this separate image, which is filled with 0xFF; the benches are
    // still given p.Code.
    std::vector<uint8_t> image(0x10000, 0xFF);
    TCodeTarget code{image};
    test::RecordingSink sink;
    TDebugProject project;
    project.ProjectDir = p.Folder;
    project.ProjectFileName = "prog.PRJ";
    project.FindModuleLanguage = test::ModuleLanguages({{"prog", LanguageC}});
    ASSERT_TRUE(LoadDebugInfoFile(info, project, p.Folder / "prog.omf", code, &sink));
    const TModuleLineQueries lines = DebugInfoLineQueries(info, false);
    auto &l = p.CLines["prog.c"];
    std::vector<TRequest> requests;
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    requests.push_back({"first step: over the start-up code to main", trace});
    requests.push_back({"step over r = 1", over});
    requests.push_back({"step over the loop's start", over});
    requests.push_back({"trace into twice()", trace});
    requests.push_back({"trace to twice()'s end", trace});
    requests.push_back({"trace back into the loop", trace});
    requests.push_back({"step over the second pass", over});
    requests.push_back({"step over the third pass", over});
    requests.push_back({"step over the switch", over});
    requests.push_back({"run to cursor", [&l](TRunControl &c) {
                            c.State().RunToAddress = l[16];
                            c.RunProg(TRunKind::RunToCursor);
                        }});
    requests.push_back({"trace into the endless loop", trace});
    requests.push_back({"run to a breakpoint", [&l](TRunControl &c) {
                            c.BreakList = {{l[18], 1}};
                            c.RunBtnClick();
                        }});
    requests.push_back({"run on to the same breakpoint", [](TRunControl &c) { c.RunBtnClick(); }});
    requests.push_back({"step over in the endless loop", over});
    // Dasm false makes both benches step by source line rather than by instruction.
    CompareSides(p.Code, &lines, requests, [](TBench &b) { b.ui.Dasm = false; });
}

} // namespace
} // namespace orlo
