// The same program and the same requests in the simulator and on the
// tests' fake pod, whose chip is a second 8051 core in this process: the
// stops and the registers agree, and the host-emulated single steps leave
// the chip as the simulator leaves its machine.
#include "RunBench.h"
#include "RunPrograms.h"
#include "common/Helpers.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <thread>

namespace orlo {
namespace {

using namespace std::chrono_literals;
using test::CompareSides;
using test::TBench;
using test::TRequest;
using test::TAsmProgram;
using test::AssembleOurs;
using test::MirrorProgram;

TEST(RunOnFakePod, InstructionLevelRequestsGiveTheSameStopsOnBothSides)
{
    TAsmProgram p = AssembleOurs(MirrorProgram);
    const std::vector<TRequest> requests = test::MirrorRequests(p);
    CompareSides(p.Code, &p.Lines, requests);
}

// A step over of a call of a routine that calls itself ends at the return
// address only when the call itself has returned (SP back at its level), not
// at a deeper call's return to the same address; a breakpoint of the user's
// in the routine stops at any depth.
TEST(RunOnFakePod, AStepOverARecursiveCallEndsWhenTheCallHasReturned)
{
    TAsmProgram p = AssembleOurs(test::RecursionProgram, {{"SP", 0x81}});
    const uint16_t after = p.Labels.at("AFTER");
    std::vector<TRequest> requests;
    for (int i = 0; i < 6; ++i) // up to LCALL DOWN at SITE, SP 30H
        requests.push_back({"trace into " + std::to_string(i), [](TRunControl &c) { c.TraceBtnClick(); }});
    requests.push_back({"step over LCALL DOWN", [](TRunControl &c) { c.StepBtnClick(); }});
    for (const bool dasm : {true, false}) {
        SCOPED_TRACE(dasm ? "instruction level" : "source level");
        TBench sim(true, p.Code, &p.Lines), pod(false, p.Code, &p.Lines);
        for (TBench *b : {&sim, &pod})
            b->ui.Dasm = dasm;
        for (const auto &[name, request] : requests) {
            SCOPED_TRACE(name);
            const test::TSnapshot a = sim.Do(request), b = pod.Do(request);
            ASSERT_EQ(a, b);
        }
        for (TBench *b : {&sim, &pod}) {
            EXPECT_EQ(b->state.TargetPC, after);
            EXPECT_EQ(b->host.DataImage[0x81], 0x30);
            EXPECT_EQ(b->host.DataImage[6], 0x02); // R6: the two deeper returns counted
        }
    }
    // A breakpoint of the user's at the return address stops the first
    // return there, two calls deep.
    TBench sim(true, p.Code, &p.Lines), pod(false, p.Code, &p.Lines);
    for (TBench *b : {&sim, &pod}) {
        b->ui.Dasm = true;
        b->control->DasmBreakList = {{after, 1}};
    }
    for (const auto &[name, request] : requests) {
        SCOPED_TRACE(name);
        const test::TSnapshot a = sim.Do(request), b = pod.Do(request);
        ASSERT_EQ(a, b);
    }
    EXPECT_EQ(pod.state.TargetPC, after);
    EXPECT_EQ(pod.host.DataImage[0x81], 0x34);
    EXPECT_EQ(pod.host.DataImage[6], 0x00);
}

TEST(RunOnFakePod, HostStepsLeaveTheChipAsTheSimulatorLeavesItsMachine)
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
    EXPECT_NE(c[0xE0], s[0xE0]);
    for (uint16_t x : {0x1234, 0x4567})
        EXPECT_EQ(pod.chip.XDataImage[x], sim.host.XDataImage[x]) << HexWord(x);
    EXPECT_EQ(pod.chip.XDataImage[0x1234], 0x12);
    EXPECT_NE(pod.chip.DataImage[0x30], 0x12); // RAM waits for the resume
    pod.Do([](TRunControl &c) { c.StepBtnClick(); }); // LCALL: resume, run, halt
    sim.Do([](TRunControl &c) { c.StepBtnClick(); });
    EXPECT_EQ(pod.chip.DataImage[0x30], 0x12);
    for (int a = 0; a < 0x80; ++a)
        EXPECT_EQ(pod.chip.DataImage[a], sim.host.DataImage[a]) << HexByte(uint8_t(a));
    for (uint8_t sfr : {0x81, 0x90, 0xA0, 0xF0, 0xE0, 0xD0, 0x82, 0x83})
        EXPECT_EQ(pod.chip.DataImage[sfr], sim.host.DataImage[sfr]) << HexByte(sfr);
}

// Which transfers a single step makes, before and after the instruction.
TEST(RunOnFakePod, TransfersOfSingleSteps)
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
        pod.host.DataImage[0xA0] = pod.chip.DataImage[0xA0] = 0x12; // P2
        pod.host.DataImage[0x00] = 0x30;                             // R0
        pod.host.DataImage[0x83] = 0x45;
        pod.host.DataImage[0x82] = 0x67;
        pod.host.DataImage[0x81] = pod.chip.DataImage[0x81] = 0x07;
        pod.Do([](TRunControl &r) { r.TraceBtnClick(); });
        std::vector<std::string> transfers;
        for (const auto &e : pod.pod.Log())
            if (e.rfind("SetRunMode", 0) != 0 && e != "ResetRunTimer")
                transfers.push_back(e);
        EXPECT_EQ(transfers, c.transfers);
    }
}

TEST(RunOnFakePod, APinReadFromTheChipReachesTheStep)
{
    // The chip's P1 pins read otherwise than the latch the host knows: the
    // step takes the pin value, as the chip would.
    TAsmProgram p = AssembleOurs("        ORG 0\n        MOV A,90H\n        END\n");
    TBench pod(false, p.Code, &p.Lines);
    pod.pod.Pins[0x90] = 0x3C;
    pod.Do([](TRunControl &r) { r.TraceBtnClick(); });
    EXPECT_EQ(pod.host.DataImage[0xE0], 0x3C);
}

TEST(RunOnFakePod, StepOverOfACallNextToABreakpointIsSteppedOnTheHost)
{
    // A breakpoint one byte after the return address leaves no room for the
    // return breakpoint: the host steps the call, and the step ends after it
    // as the other does.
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
        EXPECT_EQ(pod.state.TargetPC, 0x0003);
        EXPECT_EQ(pod.host.DataImage[0xE0], 1); // SUB1 ran
        EXPECT_EQ(pod.pod.Entries("ResumeTarget").size(), nearBreakpoint ? 0u : 1u);
    }
}

TEST(RunOnFakePod, TraceIntoAtSourceLevelRunsRoutinesWithoutLines)
{
    // SUB1 has no line: trace into runs it (on the pod at full speed on the
    // chip) to the return address; SUB2 starts a line: the step stops there.
    TAsmProgram p = AssembleOurs(R"(
        ORG 0
        LCALL SUB1
        LCALL SUB2
        SJMP $
SUB1:   INC A
        RET
SUB2:   INC R0
        RET
        END
)");
    TModuleLineQueries lines;
    lines.Modules = {{0xFFFF, 0x0000, 0x0003, 0x0006, p.Labels.at("SUB2"), uint16_t(p.Labels.at("SUB2") + 1)}};
    const struct {
        uint16_t pc;
        size_t resumes; // on the pod
    } expected[] = {{0x0003, 1}, {p.Labels.at("SUB2"), 1}};
    for (bool simulator : {true, false}) {
        SCOPED_TRACE(simulator ? "simulator" : "pod");
        TBench b(simulator, p.Code, &lines);
        b.ui.Dasm = false;
        b.state.DebugStarted = 1; // past the first step after the reset
        for (const auto &e : expected) {
            b.Do([](TRunControl &r) { r.TraceBtnClick(); });
            EXPECT_EQ(b.state.TargetPC, e.pc);
            if (!simulator) {
                EXPECT_EQ(b.pod.Entries("ResumeTarget").size(), e.resumes);
            }
        }
        EXPECT_EQ(b.host.DataImage[0xE0], 1); // SUB1 ran
    }
}

TEST(RunOnFakePod, PauseAndPauseFailureOnARunningChip)
{
    TAsmProgram p = AssembleOurs(MirrorProgram);
    for (bool interruptsOn : {true, false}) {
        SCOPED_TRACE(interruptsOn ? "EA set" : "EA clear");
        TBench pod(false, p.Code, &p.Lines);
        if (!interruptsOn) {
            // The program sets EA on its way (SETB 0AFH); keep it clear in the chip.
            pod.chip.CodeImage[p.Labels.at("ENDL") - 2] = 0x00;
            pod.chip.CodeImage[p.Labels.at("ENDL") - 1] = 0x00;
        }
        pod.control->RunBrkBtnClick();
        // 800 instructions: the chip is in its endless loop.
        ASSERT_TRUE(test::WaitUntil([&] { return pod.pod.RunningPolls >= 20; })) << "the chip did not run";
        pod.control->PauseBtnClick();
        ASSERT_TRUE(pod.control->WaitForIdle(30s));
        EXPECT_EQ(pod.state.PauseFailed, interruptsOn ? 0 : 1);
        pod.control->AppMessage();
        pod.control->AppMessage();
        if (interruptsOn) {
            EXPECT_TRUE(pod.state.TargetPC == p.Labels.at("ENDL") || pod.state.TargetPC == p.Labels.at("ENDL") + 1);
        } else {
            EXPECT_EQ(pod.state.TargetPC, 0); // message 1914, then the reset
            EXPECT_EQ(pod.pod.Entries("ResetTarget").size(), 1u);
        }
    }
}

} // namespace
} // namespace orlo
