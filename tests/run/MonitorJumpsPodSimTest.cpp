// Programs whose bytes meet the monitor's jumps in the chip, against
// orlo-podsim: the chip holds the monitor's reset jump at 0000H-0002H and,
// with the debug pin P3.2, the jump of its debug interrupt at 0003H-0005H.
// The program's own instructions there run on the host; code at the debug
// vector is downloaded with a warning, and a run that reaches it on the chip
// stops with a message.
#include "RunBench.h"
#include "RunPrograms.h"
#include "Programs.h"
#include "common/Prompt.h"
#include "link/pod/PodLink.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "link/target/TargetSession.h"
#include "support/PodSimProcess.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace orlo {
namespace {

using namespace std::chrono_literals;

constexpr int Chip = 42; // the monitor at 0C00h
constexpr uint8_t PinP32 = 0xB2;

// A debugging session on orlo-podsim's chip (in a port folder of its own)
// with the program downloaded; the requests are made at instruction level
// (the disassembly window's cursor).
class TJumpBench {
public:
    TJumpBench(const std::vector<uint8_t> &code, uint8_t pin)
        : ports(dir.path(), false), debug(ports, ui), state(debug.State()), control(debug.Control())
    {
        debug.TargetSession()->UseChip(Chip, pin, true, 2);
        std::string error;
        EXPECT_TRUE(debug.TargetSession()->Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error)) << error;
        pod = std::make_unique<test::PodSimProcess>(
            dir.path(), std::vector<std::string>{"--chip", std::to_string(Chip), "--isp",
                                                 TMonitorImage::MonitorFilePath().string(), "--preload", "current"});
        if (!pod->Ready() || !debug.Connect(true))
            return;
        debug.LoadCode(0, std::span(code).first(0x0C00));
        downloaded = debug.Download(0, 0x0BFD);
        EXPECT_TRUE(downloaded) << debug.RefusalText();
        ui.State = &state;
        ui.Dasm = true;
        state.DebugInfoLoaded = 1;
        control.SetObjectImageLoaded(true);
    }
    bool Ready() const { return downloaded && !debug.LinkDown(); }

    void Do(const std::function<void(TRunControl &)> &request)
    {
        request(control);
        ASSERT_TRUE(control.WaitForIdle(60s));
        control.AppMessage();
        control.AppMessage();
    }
    void RunToCursor(uint16_t address)
    {
        ui.DasmAddress = address;
        Do([](TRunControl &c) { c.RuntoCursor1Click(); });
    }
    void SetPC(uint16_t address)
    {
        ui.DasmAddress = address;
        control.SetPC1Click();
        control.AppMessage();
    }
    uint8_t Data(uint8_t address) { return debug.Model().ReadData(address); }

    test::TempDir dir;
    TSystemPorts ports;
    test::TFakeHost ui;
    TDebugSession debug;
    TRunState &state;
    TRunControl &control;
    std::unique_ptr<test::PodSimProcess> pod;
    bool downloaded = false;
};

// Warnings shown since the prompt was set up.
std::vector<std::string> Warnings(const ScriptedPrompt &prompt)
{
    std::vector<std::string> texts;
    for (const auto &r : prompt.records)
        if (r.kind == PromptKind::Warning)
            texts.push_back(r.text);
    return texts;
}

const std::string StoppedWithout = "The program stopped without a breakpoint or Pause";

// The program's first instructions are no long jump: they run on the host
// (resumed at 0000H the chip would run them moved below the monitor, where
// the AJMP leads into the monitor's page).
TEST(MonitorJumps, TheProgramsFirstInstructionsRunOnTheHost)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    const test::TAsmProgram p = test::AssembleOurs("        ORG     0\n"
                                                   "        NOP\n"
                                                   "        AJMP    START\n"
                                                   "        ORG     30H\n"
                                                   "START:  MOV     R0,#0\n"
                                                   "LOOP:   INC     R0\n"
                                                   "        MOV     30H,R0\n"
                                                   "        CJNE    R0,#5,LOOP\n"
                                                   "SPIN:   NOP\n"
                                                   "        SJMP    SPIN\n"
                                                   "        END\n");
    TJumpBench b(p.Code, PinP32);
    ASSERT_TRUE(b.Ready());
    EXPECT_EQ(b.debug.DownloadWarningText(), "");
    ASSERT_EQ(b.state.TargetPC, 0);
    b.RunToCursor(p.Labels.at("SPIN"));
    EXPECT_EQ(b.state.TargetPC, p.Labels.at("SPIN"));
    EXPECT_EQ(b.Data(0x30), 5);
    // From the AJMP at 0001H, put there by Set PC.
    b.SetPC(1);
    b.Data(0x30);
    b.debug.Model().WriteData(0x30, 0);
    b.RunToCursor(p.Labels.at("SPIN"));
    EXPECT_EQ(b.state.TargetPC, p.Labels.at("SPIN"));
    EXPECT_EQ(b.Data(0x30), 5);
    EXPECT_TRUE(Warnings(prompt).empty());
    EXPECT_FALSE(b.debug.LinkDown());
    EXPECT_EQ(b.pod->Err().find("host error"), std::string::npos) << b.pod->Err();
}

// A call at 0000H returns to 0003H, the debug vector: no breakpoint can stop
// it there, so stepping over it steps into it; the jump at 0003H then runs
// on the host, and the run goes on on the chip.
TEST(MonitorJumps, CodeAtTheDebugVectorRunsOnTheHost)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    const test::TAsmProgram p = test::AssembleOurs("        ORG     0\n"
                                                   "        LCALL   SUB1\n"
                                                   "        LJMP    NEXT\n"
                                                   "        ORG     40H\n"
                                                   "SUB1:   MOV     31H,#7\n"
                                                   "        RET\n"
                                                   "NEXT:   INC     31H\n"
                                                   "SPIN:   SJMP    SPIN\n"
                                                   "        END\n");
    TJumpBench b(p.Code, PinP32);
    ASSERT_TRUE(b.Ready());
    EXPECT_NE(b.debug.DownloadWarningText().find("0003H-0005H (P3.2)"), std::string::npos)
        << b.debug.DownloadWarningText();
    b.Do([](TRunControl &c) { c.StepBtnClick(); });
    EXPECT_EQ(b.state.TargetPC, p.Labels.at("SUB1"));
    b.Do([](TRunControl &c) { c.TraceBtnClick(); });
    b.Do([](TRunControl &c) { c.TraceBtnClick(); });
    ASSERT_EQ(b.state.TargetPC, 3);
    b.RunToCursor(p.Labels.at("SPIN"));
    EXPECT_EQ(b.state.TargetPC, p.Labels.at("SPIN"));
    EXPECT_EQ(b.Data(0x31), 8);
    EXPECT_TRUE(Warnings(prompt).empty());
    EXPECT_EQ(b.pod->Err().find("host error"), std::string::npos) << b.pod->Err();
}

// A program that jumps to 0000H on the chip enters the monitor through its
// reset jump: the stop is reported, and the next run starts the program
// again.
TEST(MonitorJumps, AJumpToTheResetAddressStopsWithAMessage)
{
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    const test::TAsmProgram p = test::AssembleOurs("        ORG     0\n"
                                                   "        LJMP    START\n"
                                                   "        ORG     30H\n"
                                                   "START:  INC     30H\n"
                                                   "        LJMP    0\n"
                                                   "        END\n");
    TJumpBench b(p.Code, PinP32);
    ASSERT_TRUE(b.Ready());
    b.debug.Model().WriteData(0x30, 0);
    b.Do([](TRunControl &c) { c.RunBtnClick(); });
    EXPECT_EQ(b.state.TargetPC, 0);
    EXPECT_EQ(b.Data(0x30), 1);
    ASSERT_EQ(Warnings(prompt).size(), 1u);
    EXPECT_EQ(Warnings(prompt)[0].rfind(StoppedWithout + " (PC 0000H): the debug pin", 0), 0u) << Warnings(prompt)[0];
    b.Do([](TRunControl &c) { c.RunBtnClick(); });
    EXPECT_EQ(b.Data(0x30), 2);
    EXPECT_EQ(Warnings(prompt).size(), 2u);
    // A stop by Pause is no surprise.
    const test::TAsmProgram spin = test::AssembleOurs("        ORG     0\n"
                                                      "        LJMP    START\n"
                                                      "        ORG     30H\n"
                                                      "START:  SETB    0AFH\n"
                                                      "LOOP:   SJMP    LOOP\n"
                                                      "        END\n");
    b.debug.LoadCode(0, std::span(spin.Code).first(0x100));
    ASSERT_TRUE(b.debug.Download(0, 0x100));
    b.Do([](TRunControl &c) { c.ResetBtnClick(); });
    TPodLink &link = *b.debug.Link();
    {
        std::lock_guard lock(link.LinkLock);
        link.ElapsedCounter = 0;
    }
    b.control.RunBtnClick();
    // The chip runs (its run timer counts) until Pause.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::lock_guard lock(link.LinkLock);
        return link.ElapsedCounter > 1000u * 1200000u / 11059u;
    })) << "the chip does not run";
    b.Do([](TRunControl &c) { c.PauseBtnClick(); });
    EXPECT_GE(b.state.TargetPC, spin.Labels.at("START"));
    EXPECT_EQ(Warnings(prompt).size(), 2u);
}

// sdcc puts the jump to main at 0003H unless the program has an interrupt
// routine numbered above 0 (then an unused vector holds only a RETI). With
// the debug pin P3.2 the chip holds the monitor's jump there: the download
// warns, and a run from the reset stops on the way to main.
TEST(MonitorJumps, SdccProgramsAndTheDebugVector)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    const std::string body = "void main(void) {\n"  // line 3
                             "  r = 5;\n"           // line 4
                             "  while (1)\n"        // line 5
                             "    r++;\n"           // line 6
                             "}\n";
    const test::TProgram plain = test::CompileProgram("volatile unsigned char r;\n\n" + body);
    const test::TProgram free = test::CompileProgram("volatile unsigned char r;\n"
                                                     "void unused(void) __interrupt(5) {}\n" +
                                                     body);
    ASSERT_TRUE(plain.Ok) << plain.Error;
    ASSERT_TRUE(free.Ok) << free.Error;
    ASSERT_EQ(plain.Code[3], 0x02) << "sdcc's jump to main at 0003H";
    ASSERT_EQ(free.Code[3], 0x32) << "a RETI in the unused vector";
    const uint8_t r = uint8_t(free.Symbols.at("r"));

    {
        SCOPED_TRACE("the vector free");
        ScriptedPrompt prompt;
        ScopedPrompt scoped(prompt);
        TJumpBench b(free.Code, PinP32);
        ASSERT_TRUE(b.Ready());
        EXPECT_EQ(b.debug.DownloadWarningText(), "");
        const uint16_t line6 = free.CLines.at("prog.c").at(6);
        b.RunToCursor(line6);
        EXPECT_EQ(b.state.TargetPC, line6);
        EXPECT_EQ(b.Data(r), 5);
        b.RunToCursor(line6);
        EXPECT_EQ(b.Data(r), 6);
        EXPECT_TRUE(Warnings(prompt).empty());
    }
    {
        SCOPED_TRACE("sdcc's jump to main on the vector");
        ScriptedPrompt prompt;
        ScopedPrompt scoped(prompt);
        TJumpBench b(plain.Code, PinP32);
        ASSERT_TRUE(b.Ready());
        EXPECT_NE(b.debug.DownloadWarningText().find("0003H-0005H (P3.2)"), std::string::npos)
            << b.debug.DownloadWarningText();
        const uint16_t line6 = plain.CLines.at("prog.c").at(6);
        b.RunToCursor(line6);
        EXPECT_NE(b.state.TargetPC, line6);
        ASSERT_EQ(Warnings(prompt).size(), 1u);
        EXPECT_EQ(Warnings(prompt)[0].rfind(StoppedWithout, 0), 0u) << Warnings(prompt)[0];
        EXPECT_NE(Warnings(prompt)[0].find("debug interrupt's vector"), std::string::npos) << Warnings(prompt)[0];
        // Started at the jump itself, the host runs it and the chip goes on
        // in main.
        b.SetPC(3);
        b.RunToCursor(line6);
        EXPECT_EQ(b.state.TargetPC, line6);
        EXPECT_EQ(Warnings(prompt).size(), 1u);
        EXPECT_EQ(b.pod->Err().find("host error"), std::string::npos) << b.pod->Err();
    }
}

} // namespace
} // namespace orlo
