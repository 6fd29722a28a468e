// The IDE end to end, offscreen: the real main window on the demo project
// builds it with the built-in assembler, runs to a line and steps; the
// registers and the status bar's PC panel then agree with s51 running the
// same HEX to the same address and one step further. The same in simulator
// mode and on orlo-podsim with a simulated chip.
#include "IdeBench.h"
#include "support/S51Output.h"
#include "common/Helpers.h"
#include "mcs51/MemoryImages.h"
#include "editor/forms/SourceWindow.h"
#include "toolchain/hex/IntelHex.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <regex>
#include <sstream>

namespace orlo {
namespace {

using test::TIdeBench;

// s51 on the HEX: a breakpoint at address, run, one step; the registers in
// TIdeBench::Registers' form.
std::string S51Registers(const test::TempDir &dir, const std::string &ihx, uint16_t address)
{
    std::ostringstream cmds;
    cmds << "fill rom 0 0xffff 0xff\nfile \"" << ihx << "\"\nfill iram 0 0xff 0\nbreak 0x" << HexWord(address)
         << "\nrun\nstep\ndump /h iram 0 0xff 16\ndump /h sfr 0x80 0xff 16\nquit\n";
    const auto cmdPath = dir / "s51.cmd";
    test::WriteFileText(cmdPath, cmds.str());
    const auto r = test::RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmdPath.string()}, {}, 60000);
    std::istringstream in(r.out);
    std::string line;
    const std::regex stop(R"(^Stop at 0x([0-9a-f]+):)");
    uint16_t pc = 0;
    uint8_t iram[256] = {}, sfr[128] = {};
    int rows = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, stop)) {
            pc = uint16_t(std::stoul(m[1], nullptr, 16));
            rows = 0;
        } else if (const auto row = test::S51DumpRow(line); row && rows < 24) {
            for (unsigned i = 0; i < 16; ++i)
                (rows < 16 ? iram[row->Address + i] : sfr[row->Address + i - 0x80]) = row->Bytes[i];
            ++rows;
        }
    }
    const uint8_t psw = sfr[0xD0 - 0x80];
    std::ostringstream o;
    o << "PC=" << HexWord(pc) << " A=" << HexByte(sfr[0x60]) << " B=" << HexByte(sfr[0x70]) << " PSW=" << HexByte(psw)
      << " SP=" << HexByte(sfr[1]) << " DPTR=" << HexByte(sfr[3]) << HexByte(sfr[2]);
    for (int r = 0; r < 8; ++r)
        o << " R" << r << "=" << HexByte(iram[(psw & 0x18) + r]);
    return o.str();
}

// Make, run to the line of "MOV P1,A", trace into; the stop against s51.
void MakeRunToLineAndStep(TIdeBench &b, bool simulator)
{
    const std::string project = b.DemoProject();
    TMANForm &f = b.Start(simulator, project);
    ASSERT_EQ(f.Debug.Simulator(), simulator);
    if (!simulator) {
        ASSERT_FALSE(f.Debug.Session().LinkDown()) << "the pod did not answer";
    }

    ASSERT_TRUE(b.Make());
    ASSERT_FALSE(f.Messages.Groups().empty());
    for (const auto &g : f.Messages.Groups()) {
        EXPECT_NE(g.Node.Kind, MsgKindError) << g.Node.Text;
        for (const auto &i : g.Items)
            EXPECT_NE(i.Kind, MsgKindError) << i.Text;
    }
    ASSERT_EQ(f.Debug.State().DebugInfoLoaded, 1);
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: 0000H");

    const std::string source = f.Project.ProjectDir + DemoSourceName;
    const int line = TIdeBench::DemoLine("MOV     P1,A");
    f.OpenSource(source, line, 1, -1);
    ASSERT_NE(f.ActiveSource(), nullptr);
    ASSERT_EQ(f.ActiveSource()->CaretLine(), line);
    const uint32_t address = f.Assembler.AsmLineToAddr(source, uint32_t(line), true);
    ASSERT_NE(address, 0xFFFFu);

    int before = f.RefreshCount();
    f.RuntoCursor1Click();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.Debug.State().TargetPC, address);
    EXPECT_EQ(f.ActiveSource()->ExecLine(), line);

    before = f.RefreshCount();
    f.TraceBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.ActiveSource()->ExecLine(), line + 1);
    const std::string ours = b.Registers();

    const std::string stopPanel = f.StatusPanel(1).toStdString();
    const auto code = f.Debug.Images().CodeImage;

    // A run that does not stop by itself: the status refreshes of the 200 ms
    // timer come while the worker owns the target (under ThreadSanitizer
    // this shows that no view reads the images meanwhile); Pause ends it.
    f.RunBtnClick();
    ASSERT_FALSE(f.Debug.Control()->IsIdle());
    const int during = f.RefreshCount();
    EXPECT_TRUE(b.WaitFor([&] { return f.RefreshCount() >= during + 3; }, 30000));
    EXPECT_EQ(f.StatusPanel(1).toStdString(), stopPanel); // kept from the stop
    before = f.RefreshCount();
    f.PauseBtnClick();
    ASSERT_TRUE(b.WaitForStop(before));
    EXPECT_EQ(f.StatusPanel(1).toStdString(), "PC: " + HexWord(f.Debug.State().TargetPC) + "H");
    EXPECT_TRUE(f.ActionOf("RunBtn")->isEnabled());

    // s51 on the same bytes. Programs are started only after the worker's
    // last request: ThreadSanitizer loses track of the threads' order after
    // a fork.
    const std::string hex = ComposeIntelHex(code.data(), uint16_t(f.Assembler.CodeLow), uint16_t(f.Assembler.CodeHigh));
    const auto ihx = b.dir / "demo.ihx"; // s51 reads Intel HEX by its lower-case name
    std::string plain;
    for (char c : hex)
        if (c != '\r' && c != '\x1A')
            plain += c;
    test::WriteFileText(ihx, plain);
    const std::string theirs = S51Registers(b.dir, ihx.string(), uint16_t(address));
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(stopPanel, "PC: " + theirs.substr(3, 4) + "H");

    EXPECT_EQ(TMANForm::OffThreadWidgetCalls(), 0);
}

TEST(IdeEndToEnd, SimulatorAgreesWithS51)
{
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 is needed";
    TIdeBench b;
    MakeRunToLineAndStep(b, true);
    EXPECT_TRUE(b.prompt.records.empty()) << b.prompt.records.front().text;
}

TEST(IdeEndToEnd, PodSimAgreesWithS51)
{
    if (!test::HaveProgram("s51"))
        GTEST_SKIP() << "s51 is needed";
    TIdeBench b;
    b.OnPodSim([&] { MakeRunToLineAndStep(b, false); });
}

} // namespace
} // namespace orlo
