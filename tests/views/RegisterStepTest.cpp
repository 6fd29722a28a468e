// The REG and SFR views after each step: in simulator mode against s51 for
// the same program, and on orlo-podsim's simulated chip against the
// simulator; registers that a step changed are marked, the others not.
#include "views/RegisterView.h"

#include "FakeViewHost.h"
#include "support/S51Output.h"
#include "mcs51/MemoryImages.h"
#include "link/monitor/MonitorImage.h"
#include "link/pod/PodLink.h"
#include "link/run/RunControl.h"
#include "link/run/RunInterfaces.h"
#include "link/run/RunState.h"
#include "serial/SerialPort.h"
#include "link/session/DebugSession.h"
#include "sim51/TargetModel.h"
#include "link/target/TargetSession.h"
#include "support/PodSimProcess.h"
#include "support/TestSupport.h"
#include "support/SuiteLinkTiming.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace orlo {
namespace {

using namespace std::chrono_literals;

// One step for each instruction before the HERE loop, of which Program has 16.
constexpr int Steps = 16;
constexpr int Chip = 42;

// Worked: ADD makes 12H + F0H = 102H, so A is 02H with carry; INC DPTR turns 7856H into 7857H;
// PUSH of A and POP into B give B 02H, and MUL AB leaves A 04H, B 00H. PSW 08H switches to bank 1,
// so the second R0 and R7 writes land at 08H and 0FH, and the last MOV returns to bank 0.
const char Program[] = "CSEG AT 0\n"
                       "      MOV 81H,#30H\n"
                       "      MOV A,#12H\n"
                       "      MOV 0F0H,#34H\n"
                       "      MOV R0,#1\n"
                       "      MOV R7,#7\n"
                       "      MOV 0D0H,#08H\n"
                       "      MOV R0,#11H\n"
                       "      MOV R7,#17H\n"
                       "      ADD A,#0F0H\n"
                       "      MOV 82H,#56H\n"
                       "      MOV 83H,#78H\n"
                       "      INC DPTR\n"
                       "      PUSH 0E0H\n"
                       "      POP 0F0H\n"
                       "      MUL AB\n"
                       "      MOV 0D0H,#00H\n"
                       "HERE: SJMP HERE\n"
                       "END\n";

using StepHost = TQuietRunHost;

// The REG view's 14 values after each step, and which of them it marks.
struct TStepLook {
    // Text of each REG row in row order, with PSW's second digit replaced by ?.
    std::vector<std::string> values;
    // Whether the view reported that row as changed by the last step.
    std::vector<bool> marked;
};

TStepLook Look(TRegisterView &v)
{
    v.Rebuild();
    TStepLook l;
    // Rows are numbered from 1 for ValueText but indexed from 0 in Rows().
    for (int r = 1; r <= v.RowCount(); ++r) {
        bool changed = false;
        std::string text = v.ValueText(r, &changed);
        if (v.Rows()[static_cast<size_t>(r - 1)].Name == "PSW") // parity is kept, not recomputed, by this core
            text = text.substr(0, 1) + "?";
        l.values.push_back(text);
        l.marked.push_back(changed);
    }
    return l;
}

// Assembles Program, saves addresses 0 to CodeHigh as a hex file for s51, and returns the same
// bytes for loading into a session.
std::vector<uint8_t> Assemble(const test::TempDir &dir, std::string *hexPath)
{
    const auto src = dir / "STEP.ASM";
    test::WriteFileText(src, Program);
    TMemoryImages images;
    TAssembler a;
    a.Options.ListingEnabled = false;
    RecordingMessageSink sink;
    a.Messages = &sink;
    EXPECT_TRUE(a.Assemble(src, images));
    TProjectSettings settings;
    TObjectFiles files(images, settings, sink);
    *hexPath = (dir / "step.hex").string();
    EXPECT_TRUE(files.SaveHex(*hexPath, 0, static_cast<uint16_t>(a.CodeHigh), false));
    // CodeHigh is the last address saved, so the range takes CodeHigh + 1 bytes.
    return {images.CodeImage.begin(), images.CodeImage.begin() + a.CodeHigh + 1};
}

std::vector<TStepLook> StepThrough(TDebugSession &debug)
{
    test::FakeViewHost viewHost;
    // The view reads the session's own model and images, so it follows whichever target the
    // session drives.
    TRegisterView reg(TRegisterView::TKind::Reg, debug.Model(), debug.Images(), viewHost);
    debug.State().DebugInfoLoaded = 1;
    std::vector<TStepLook> looks;
    for (int i = 0; i < Steps; ++i) {
        // Each round is one trace step, a wait of up to 60 seconds for the run control to go idle,
        // two AppMessage calls, and a look at the view.
        debug.Control().TraceBtnClick();
        EXPECT_TRUE(debug.Control().WaitForIdle(60s));
        debug.Control().AppMessage();
        debug.Control().AppMessage();
        looks.push_back(Look(reg));
    }
    return looks;
}

// s51's registers after each step, as the REG view lists them.
std::vector<std::vector<std::string>> S51Steps(const test::TempDir &dir, const std::string &hex)
{
    // Internal RAM is zeroed first; then each step dumps IRAM 00H-1FH (two rows) and SFRs 80H-FFH
    // (eight rows).
    std::string cmds = "file \"" + hex + "\"\nfill iram 0 0xff 0\n";
    for (int i = 0; i < Steps; ++i)
        cmds += "step\ndump /h iram 0 0x1f 16\ndump /h sfr 0x80 0xff 16\n";
    cmds += "quit\n";
    const auto cmd = dir / "s51.cmd";
    test::WriteFileText(cmd, cmds);
    const auto r = test::RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmd.string()}, {}, 60000);
    std::vector<std::array<uint8_t, 256>> mem;
    std::istringstream in(r.out);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        const auto row = test::S51DumpRow(line);
        if (!row)
            continue;
        // Ten dump rows make one step, so a new 256-byte map starts every tenth row; the IRAM and
        // SFR addresses don't overlap in it.
        if (rows % 10 == 0)
            mem.emplace_back();
        for (unsigned i = 0; i < 16; ++i)
            mem.back()[row->Address + i] = row->Bytes[i];
        ++rows;
    }
    std::vector<std::vector<std::string>> out;
    auto hex2 = [](uint8_t v) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", v);
        return std::string(b);
    };
    for (const auto &m : mem) {
        std::vector<std::string> v;
        // PSW's bank bits, masked with 18H in place, are the bank's base address: 08H puts R0 at
        // 08H.
        const uint8_t bank = m[0xD0] & 0x18;
        for (int i = 0; i < 8; ++i)
            v.push_back(hex2(m[bank + i]));
        // A, B, DPH, DPL, PSW and SP follow R0-R7 in the order the comparison expects, with PSW's
        // parity digit masked as in Look.
        for (uint8_t a : {0xE0, 0xF0, 0x83, 0x82, 0xD0, 0x81}) {
            std::string t = hex2(m[a]);
            if (a == 0xD0)
                t = t.substr(0, 1) + "?";
            v.push_back(t);
        }
        out.push_back(v);
    }
    return out;
}

} // namespace

TEST(RegisterSteps, SimulatorAgreesWithS51AndMarksChanges)
{
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 is needed";
    test::TempDir dir;
    std::string hex;
    const auto code = Assemble(dir, &hex);
    StepHost host;
    TDebugSession sim(host);
    sim.LoadCode(0, code);
    // Reset runs after loading and before the first step.
    sim.Control().ResetBtnClick();
    const auto ours = StepThrough(sim);
    const auto theirs = S51Steps(dir, hex);
    // Exactly one map per step is needed before the lists are compared step by step.
    ASSERT_EQ(theirs.size(), static_cast<size_t>(Steps));
    for (int i = 0; i < Steps; ++i)
        EXPECT_EQ(ours[static_cast<size_t>(i)].values, theirs[static_cast<size_t>(i)]) << "step " << i + 1;
    // MOV A,#12H (step 2) marks A and nothing else; MOV R0,#1 (step 4) marks R0.
    const std::vector<bool> onlyA = {false, false, false, false, false, false, false, false,
                                     true,  false, false, false, false, false};
    EXPECT_EQ(ours[1].marked, onlyA);
    // Index 0 is R0 and index 8 is A.
    EXPECT_TRUE(ours[3].marked[0]);
    EXPECT_FALSE(ours[3].marked[8]);
}

// The simulator's looks are the reference; the pod session then steps the same code on
// orlo-podsim's chip and must show the same values and marks.
TEST(RegisterSteps, PodAgreesWithTheSimulator)
{
    test::TempDir dir;
    std::string hex;
    auto code = Assemble(dir, &hex);
    StepHost host;
    TDebugSession sim(host);
    sim.LoadCode(0, code);
    sim.Control().ResetBtnClick();
    const auto expected = StepThrough(sim);

    TSystemPorts ports(dir.path(), false);
    TDebugSession pod(ports, host, nullptr, orlo::test::SuiteLinkTiming());
    pod.TargetSession()->UseChip(Chip, 0xB2, true, 2);
    std::string error;
    // The monitor image is written to its file before orlo-podsim starts, since the process is
    // given that path with --isp.
    ASSERT_TRUE(pod.TargetSession()->Image.WriteMonitorFile(TMonitorImage::MonitorFilePath(), &error)) << error;
    test::PodSimProcess podsim(dir.path(), {"--chip", std::to_string(Chip), "--isp",
                                            TMonitorImage::MonitorFilePath().string(), "--preload", "current"});
    ASSERT_TRUE(podsim.Ready());
    ASSERT_TRUE(pod.Connect(true));
    // The code is padded with FFH to 40H bytes, and Download sends that whole length.
    code.resize(0x40, 0xFF);
    pod.LoadCode(0, code);
    ASSERT_TRUE(pod.Download(0, static_cast<uint32_t>(code.size()))) << pod.RefusalText();
    const auto got = StepThrough(pod);
    for (int i = 0; i < Steps; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)].values, expected[static_cast<size_t>(i)].values) << "step " << i + 1;
        EXPECT_EQ(got[static_cast<size_t>(i)].marked, expected[static_cast<size_t>(i)].marked) << "step " << i + 1;
    }
    // orlo-podsim's error output must not report a host error.
    EXPECT_EQ(podsim.Err().find("host error"), std::string::npos) << podsim.Err();
}

} // namespace orlo
