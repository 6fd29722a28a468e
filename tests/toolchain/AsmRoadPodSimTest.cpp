// The built-in assembler's road from the project window: Make assembles the
// project's one source, downloads it to orlo-podsim's simulated chip and
// resets it; the program then runs to a line from the reset and steps on
// the chip. As the monitor needs, the program begins with a long jump (the
// monitor moves it below itself) and leaves the debug interrupt's vector
// (0003H) free.
#include "run/RunFakes.h"
#include "common/Prompt.h"
#include "link/pod/PodLink.h"
#include "link/run/RunControl.h"
#include "link/run/RunState.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "sim51/TargetModel.h"
#include "link/target/TargetSession.h"
#include "support/PodSimProcess.h"
#include "support/SuiteLinkTiming.h"
#include "tests/support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "builder/BuildDriver.h"
#include "toolchain/forms/ProjectWindow.h"

#include <gtest/gtest.h>

namespace orlo {
namespace {

using namespace std::chrono_literals;

constexpr int Chip = 42; // the monitor at 0C00h

TEST(AsmRoadPodSim, MakeDownloadAndRun)
{
    // The assembled program lives in this temporary folder, which is also the project folder and
    // the simulator's working folder.
    test::TempDir dir;
    // Code starts at 30H behind the long jump at 0, so the vector at 0003H stays free. R0 counts
    // from 1 to 5 and each count is stored at data address 30H. The program then spins in the DONE
    // loop.
    test::WriteFileText(dir / "COUNT.ASM", "        ORG     0\n"
                                           "        LJMP    START\n"
                                           "        ORG     30H\n"
                                           "START:  SETB    0AFH\n"
                                           "        MOV     R0,#0\n"
                                           "LOOP:   INC     R0\n"
                                           "        MOV     30H,R0\n"
                                           "        CJNE    R0,#5,LOOP\n"
                                           "DONE:   NOP\n"
                                           "        NOP\n"
                                           "        NOP\n"
                                           "        SJMP    DONE\n"
                                           "        END\n");

    TSystemPorts ports(dir.path(), false);
    test::TFakeHost ui;
    TDebugSession debug(ports, ui, nullptr, orlo::test::SuiteLinkTiming());
    TTargetSession &session = *debug.TargetSession();
    session.UseChip(Chip, 0xB2, true, 2);
    std::string error;
    // The monitor file must exist before the simulator starts, since its path is passed to the
    // simulator with --isp.
    ASSERT_TRUE(session.Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error)) << error;
    test::PodSimProcess pod(dir.path(), {"--chip", std::to_string(Chip), "--isp",
                                         TMonitorImage::MonitorFilePath().string(), "--preload", "current"});
    // Connect only once the simulator process reports it is ready.
    ASSERT_TRUE(pod.Ready());
    ASSERT_TRUE(debug.Connect(true));

    RecordingMessageSink sink;
    TProject project(sink);
    project.ProjectDir = dir.path().string() + "/";
    project.ProjectFileName = "COUNT.PRJ";
    TAssembler assembler;
    assembler.Messages = &sink;
    assembler.Options.ListingEnabled = false;
    assembler.Options.ProjectDir = dir.path();
    uint16_t doneAddress = 0;
    std::vector<std::string> calls;
    TBuildHooks hooks;
    hooks.SimulatorSelected = [] { return false; };
    // The Assemble hook fills the debug session's images and reports the code range, with a
    // negative CodeLow or CodeHigh clamped to 0 before narrowing to 16 bits. It also keeps DONE's
    // address as the run-to-cursor target.
    hooks.Assemble = [&](const std::string &path, uint16_t &low, uint16_t &high, std::vector<std::string> &) {
        bool ok = assembler.Assemble(path, debug.Images());
        low = uint16_t(std::max<int32_t>(assembler.CodeLow, 0));
        high = uint16_t(std::max<int32_t>(assembler.CodeHigh, 0));
        if (const TAsmSymbol *s = assembler.FindGlobalSymbol("DONE"))
            doneAddress = uint16_t(s->Value);
        return ok;
    };
    // Download and reset append to the calls list, so their order can be checked after Make.
    hooks.DownloadProgram = [&](uint16_t start, uint32_t length) {
        calls.push_back("download");
        EXPECT_TRUE(debug.Download(start, length)) << debug.RefusalText();
    };
    hooks.ResetTarget = [&] {
        calls.push_back("reset");
        debug.Control().ResetBtnClick();
    };
    TBuildDriver driver(project, sink, hooks);
    driver.BuiltinAsmBuild = true;

    TProjectWindowHooks windowHooks;
    // The window's Make goes straight to an incremental build, not a build-all.
    windowHooks.Make = [&] { driver.BuildProject(false); };
    TProjectF window(project, sink, windowHooks);
    ScriptedPrompt prompt;
    ScopedPrompt scoped(prompt);
    // The answer must be queued before PAddModule asks for the module's path.
    prompt.textAnswers.push_back((dir / "COUNT.ASM").string());
    window.PAddModule();
    ASSERT_EQ(project.CountProjectModules(), 1);
    window.PMake();
    // On failure, the last message the sink recorded is shown.
    ASSERT_FALSE(driver.BuildFailed) << (sink.entries.empty() ? "" : sink.entries.back().text);
    EXPECT_EQ(calls, (std::vector<std::string>{"download", "reset"}));
    // START is at 30H. SETB takes 2 bytes, MOV R0,#0 takes 2, INC R0 takes 1, MOV 30H,R0 takes 2
    // and CJNE takes 3. That gives 30H + 10 = 3AH for DONE.
    ASSERT_EQ(doneAddress, 0x3A);

    TRunState &state = debug.State();
    ui.State = &state;
    ui.Dasm = true;
    state.DebugInfoLoaded = 1;
    // This waits up to 60 s for the run control to go idle, then handles two application messages
    // before the run state is read.
    auto wait = [&] {
        ASSERT_TRUE(debug.Control().WaitForIdle(60s));
        debug.Control().AppMessage();
        debug.Control().AppMessage();
    };
    // Run to the cursor's line from the reset: the loop runs on the chip.
    ASSERT_EQ(state.TargetPC, 0);
    // The fake host's disassembly view has its cursor on DONE, so run to cursor stops there.
    ui.DasmAddress = doneAddress;
    debug.Control().RuntoCursor1Click();
    wait();
    EXPECT_EQ(state.TargetPC, doneAddress);
    // The loop left its last count, 5, at data address 30H.
    EXPECT_EQ(debug.Model().ReadData(0x30), 5);
    // Then a step: the first NOP after DONE.
    debug.Control().RunProg(TRunKind::TraceInto);
    wait();
    // One trace step runs the one-byte NOP at DONE, so the PC moves on by 1.
    EXPECT_EQ(state.TargetPC, doneAddress + 1);

    EXPECT_FALSE(debug.LinkDown());
    // The simulator's error stream must hold no host error.
    EXPECT_EQ(pod.Err().find("host error"), std::string::npos) << pod.Err();
}

} // namespace
} // namespace orlo
