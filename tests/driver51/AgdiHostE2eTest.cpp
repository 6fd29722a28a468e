// libVSK_51.so as the host drives it: orlo-agdihost loads the library and
// runs scripts against orlo-podsim's Vasko pod and its simulated 8051.
#include "AgdiTestSupport.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <regex>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace orlo::test;

namespace {

const char *kSession = "sink\nenum\nhandover\ninit 0100\n";

#define NEED_ASSEMBLER()                                                                                          \
    if (!HaveProgram("sdas8051") || !HaveProgram("sdld"))                                                         \
    GTEST_SKIP() << "sdas8051 and sdld are needed"

std::string Program(const TempDir &dir)
{
    std::string error;
    std::string ihx = AssembleFixture(dir, "counter", error);
    EXPECT_FALSE(ihx.empty()) << error;
    EXPECT_NE(ReadFileText(ihx).find(":00000001FF"), std::string::npos) << ihx << ": " << ReadFileText(ihx);
    return ihx;
}

// The counter program assembled into dir, then script run after the
// session's start and the program's load.
HostRun RunLoaded(const TempDir &dir, const std::string &script, const std::string &podArgs = "--preload current")
{
    return RunAgdiHost(dir, std::string(kSession) + "load " + Program(dir) + "\n" + script, podArgs);
}

// The register tests' program (banks.asm) loaded and run to its `ready`
// (banks 0-2 filled, bank 0 selected, A 00h), then script.
HostRun RunAtReady(const TempDir &dir, const std::string &script)
{
    std::string error;
    std::string ihx = AssembleFixture(dir, "banks", error);
    EXPECT_FALSE(ihx.empty()) << error;
    return RunAgdiHost(dir, std::string(kSession) + "load " + ihx + "\nbp FF00005A\ngo\nunbp FF00005A\n" + script);
}

// From `ready` the program copies R1 of the selected bank to A, B to R2 and
// DPL to R3, pushes A and stops at `done`.
const char *kRunToDone = "bp FF000062\ngo\nregs\n";

} // namespace

TEST(AgdiHost, LibraryExportsTheTwelveNames)
{
    auto lib = ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_51.so";
    auto r = RunProgram("nm", {"-D", "--defined-only", lib.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char *name : {"AG_HistFunc", "AG_Serial", "AG_GoStep", "AG_BreakFunc", "AG_BpInfo", "AG_MemAtt",
                             "AG_RegAcc", "AG_AllReg", "AG_MemAcc", "AG_Init", "EnumUv351", "DllUv3Cap"})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string(" T ") + name + "\n"))) << name;
}

TEST(AgdiHost, ConnectSequenceFeaturesAndEnd)
{
    TempDir dir;
    auto r = RunAgdiHost(dir, "symbols\nsink\nkeep-going\nread F0000030 1\nenum -WL2\nread F0000030 1\nhandover\ninit 0100\n"
                              "feature 1\nfeature 2\nfeature 3\nfeature 4\nfeature 7\nfeature 12\ninit 0310\n"
                              "init 040C\nnotes\nread F0000030 1\nregs\nfeature 3\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("symbols present=12"));
    EXPECT_TRUE(r.Has("enum result=8051"));
    // Refused before the host window is known.
    EXPECT_EQ(r.After("read F0000030 1", "read"), "read result=1 error=00001234 bytes EE");
    EXPECT_TRUE(r.Has("handover 0307=0 word=0"));
    EXPECT_TRUE(r.Has("handover 0308=0 word=0"));
    // The register view, then the run command.
    EXPECT_TRUE(r.Has("> init 0100\ncallback register-view groups=2 items=23\ncallback run-command \"U $\\r\"\n"
                      "init 0100 result=0\n"))
        << r.out;
    EXPECT_TRUE(r.Has("feature 3 = 1"));
    for (int f : {1, 2, 4, 7, 12})
        EXPECT_TRUE(r.Has("feature " + std::to_string(f) + " = 0\n")) << f;
    EXPECT_TRUE(r.Has("> init 040C\npost message=1101 w=5 l=0\n"));
    EXPECT_TRUE(r.Has("notes shutdowns=1"));
    // After the end every export refuses.
    EXPECT_EQ(r.Lines("read result=1").size(), 3u); // before the enumerator, before the window, after the end
    EXPECT_TRUE(r.Has("regs R0=refused"));
    EXPECT_TRUE(r.Lines("pod: ").size() == 1 && r.Has("pod: VASKO")) << r.out; // no host errors
}

TEST(AgdiHost, BreakpointStepUntilAndStopRunTheSimulatedChip)
{
    NEED_ASSEMBLER();
    TempDir dir;
    auto r = RunLoaded(dir, "read FF000030 3 4\nbp FF000100\ngo\nregs\nread 01000200 4\nstep 3\nregs\n"
                            "read F0000008 8\nuntil FF00003A\nregs\nbp FF000038 count=3\ngo\nregs\n"
                            "unbp FF000038\nunbp FF000100\nbp FF000038 cmd=echo\nbp FF000100\ngo-bound 0\ngo\nregs\n"
                            "unbp FF000038\nunbp FF000100\nstop-after 300\ngo\nregs\nview\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes 75 81 50")) << r.out;
    // A hundred rounds of the loop ran on the chip before the breakpoint.
    EXPECT_EQ(r.After("go", "go "), "go result=0 pc=FF000100");
    auto regs = r.Lines("regs ");
    ASSERT_EQ(regs.size(), 6u);
    EXPECT_EQ(regs[0], "regs R0=64 R1=00 R2=94 R3=00 R4=00 R5=00 R6=00 R7=00 A=67 DPTR=0264 PC=FF000100");
    EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes 04 05 06 07"));
    EXPECT_EQ(r.After("step 3", "step"), "step result=0 pc=FF000107");
    EXPECT_EQ(regs[1], "regs R0=00 R1=33 R2=00 R3=00 R4=00 R5=00 R6=00 R7=55 A=67 DPTR=0264 PC=FF000107");
    EXPECT_TRUE(r.Has("bytes 00 33 00 00 00 00 00 55"));
    EXPECT_EQ(r.After("until FF00003A", "until"), "until result=0 pc=FF00003A");
    EXPECT_EQ(regs[2], "regs R0=01 R1=00 R2=94 R3=00 R4=00 R5=00 R6=00 R7=00 A=01 DPTR=0200 PC=FF00003A");
    // From there the third arrival at the loop's head stops (R0 1, 2, 3).
    EXPECT_EQ(regs[3], "regs R0=03 R1=00 R2=56 R3=00 R4=00 R5=00 R6=00 R7=00 A=06 DPTR=0203 PC=FF000038");
    // A breakpoint with a command hands it to the host and goes on: the
    // arrivals with R0 4 to 99, after stepping off the one under the PC. That
    // go ends at the breakpoint after them, however long the 96 stops take (a
    // busy machine took more than the host's usual bound of 30 s for them).
    EXPECT_EQ(r.Lines("callback run-command \"echo\"").size(), 96u);
    EXPECT_EQ(regs[4], "regs R0=64 R1=00 R2=94 R3=00 R4=00 R5=00 R6=00 R7=00 A=67 DPTR=0264 PC=FF000100");
    // A stop from a second thread: the state is the one the chip stopped with.
    std::smatch m;
    std::string stop = r.Lines("go result=0 stop=").empty() ? "" : r.Lines("go result=0 stop=")[0];
    ASSERT_TRUE(std::regex_match(stop, m, std::regex("go result=0 stop=1 pc=FF00(00[3-9A-F][0-9A-F]|010[0-9A-C])")))
        << stop;
    EXPECT_NE(regs[5].find("PC=FF00" + stop.substr(stop.size() - 4)), std::string::npos) << regs[5];
    EXPECT_TRUE(r.Has("item 20 group=1 name=\"PC  $\" text=\"0x" + stop.substr(stop.size() - 4) + "\""));
    EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out; // no host errors at the pod
}

// Registers written right after a stop are what the host reads back and
// what the next step runs with: R0 before "mov a,r0", ACC before
// "add a,#3".
TEST(AgdiHost, RegistersWrittenAfterAStopAreKeptAndRunWith)
{
    NEED_ASSEMBLER();
    TempDir dir;
    auto r = RunLoaded(dir, "bp FF000039\ngo\nregwrite 0 42\nregs\nunbp FF000039\nstep 1\nregs\n"
                            "regwrite 20 10\nregs\nstep 1\nregs\nread F0000000 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("go", "go "), "go result=0 pc=FF000039");
    EXPECT_EQ(r.After("regwrite 0 42", "regwrite"), "regwrite result=0");
    auto regs = r.Lines("regs ");
    ASSERT_EQ(regs.size(), 4u) << r.out;
    EXPECT_EQ(regs[0].substr(0, 13), "regs R0=42 R1") << regs[0];
    EXPECT_NE(regs[0].find("PC=FF000039"), std::string::npos) << regs[0];
    EXPECT_EQ(regs[1].substr(0, 13), "regs R0=42 R1") << regs[1];
    EXPECT_NE(regs[1].find("A=42 "), std::string::npos) << regs[1];
    EXPECT_NE(regs[2].find("A=10 "), std::string::npos) << regs[2];
    EXPECT_NE(regs[3].find("A=13 "), std::string::npos) << regs[3];
    EXPECT_NE(regs[3].find("PC=FF00003C"), std::string::npos) << regs[3];
    EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes 42")) << r.out;
    EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out; // no host errors at the pod
}

// regwrite reads its index in decimal, as the help says (20 is ACC, 24
// DPTR, 1280 the PC); an index no register of the library has (14, ACC's
// index read as hex) and one that is not decimal are refused with the
// script's failure, before the library is asked.
TEST(AgdiHost, RegwriteIndexesAreDecimalAndAnIndexWithoutARegisterIsRefused)
{
    NEED_ASSEMBLER();
    TempDir dir;
    auto r = RunLoaded(dir, "bp FF000039\ngo\nregwrite 20 8E\nregwrite 24 1234\nregwrite 1280 FF00003C\nregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.Lines("regwrite result=0").size(), 3u) << r.out;
    const std::string regs = r.Lines("regs ").at(0);
    EXPECT_NE(regs.find(" A=8E DPTR=1234 PC=FF00003C"), std::string::npos) << regs;
    struct TCase {
        const char *Line, *Error;
    } const cases[] = {
        {"regwrite 14 8E", "regwrite: index 14 is no register of the 8051 library (0-7, 20, 24, 1280)"},
        {"regwrite 8 1", "regwrite: index 8 is no register of the 8051 library"},
        {"regwrite 1F 1", "\"1F\" is not a decimal number"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line);
        auto refused = RunLoaded(dir, "bp FF000039\ngo\n" + std::string(c.Line) + "\n");
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        EXPECT_TRUE(refused.Has(c.Error)) << refused.out << refused.err;
        EXPECT_FALSE(refused.Has("regwrite result=")) << refused.out;
    }
}

// SFRs written through memory are registers of the register record: a
// register write after them keeps them and lands in the bank PSW selects
// now, and the program runs with all of them.
TEST(AgdiHost, RegisterWritesKeepWhatMemoryWritesSet)
{
    NEED_ASSEMBLER();
    TempDir dir;
    auto r = RunAtReady(dir, "write F00000D0 08\nwrite F00000F0 B7\nwrite F0000081 61\nwrite F0000082 34\n"
                             "regwrite 0 5A\nregwrite 20 3C\n" + std::string(kRunToDone) +
                             "read F0000000 8\nread F0000008 8\nread F0000062 1\nread F00000D0 1\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("go", "go "), "go result=0 pc=FF00005A") << r.out;
    EXPECT_EQ(r.Lines("regwrite result=0").size(), 2u) << r.out;
    // Bank 1 with the written R0; A from bank 1's R1; B, DPL and SP as written.
    EXPECT_EQ(r.Lines("regs ").at(0), "regs R0=5A R1=11 R2=B7 R3=34 R4=14 R5=15 R6=16 R7=17 A=11 DPTR=1234 PC=FF000062");
    auto reads = r.Lines("read result=");
    ASSERT_EQ(reads.size(), 4u) << r.out;
    EXPECT_EQ(reads[0], "read result=0 error=00000000 bytes A0 A1 A2 A3 A4 A5 A6 A7"); // bank 0 untouched
    EXPECT_EQ(reads[1], "read result=0 error=00000000 bytes 5A 11 B7 34 14 15 16 17");
    EXPECT_EQ(reads[2], "read result=0 error=00000000 bytes 11"); // pushed at SP 61h + 1
    EXPECT_EQ(reads[3], "read result=0 error=00000000 bytes 08");
    EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out; // no host errors at the pod
}

// DATA reads between two stops come from the cache that the first read
// filled: a register write, a register window edit and an IDATA write
// change the bytes it shows, as they change what the IDATA space reads.
TEST(AgdiHost, DataReadsAfterARegisterWriteShowTheNewBytes)
{
    NEED_ASSEMBLER();
    const std::string bank1 = " 10 11 12 13 14 15 16 17";
    struct TCase {
        const char *Edit, *Bank0;
    } const cases[] = {
        {"regwrite 0 5A", "5A A1 A2 A3 A4 A5 A6 A7"},
        {"viewset 1 77", "A0 77 A2 A3 A4 A5 A6 A7"},
        {"write F3000003 3C", "A0 A1 A2 3C A4 A5 A6 A7"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Edit);
        TempDir dir;
        auto r = RunAtReady(dir, "read F0000000 16\n" + std::string(c.Edit) + "\nread F0000000 16\nread F3000000 16\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto reads = r.Lines("read result=");
        ASSERT_EQ(reads.size(), 3u) << r.out;
        EXPECT_EQ(reads[0], "read result=0 error=00000000 bytes A0 A1 A2 A3 A4 A5 A6 A7" + bank1);
        const std::string edited = "read result=0 error=00000000 bytes " + std::string(c.Bank0) + bank1;
        EXPECT_EQ(reads[1], edited) << "DATA";
        EXPECT_EQ(reads[2], edited) << "IDATA";
        EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out;
    }
}

// An edit in the register window changes the edited register of the
// registers as they are, whether the window was refreshed before the last
// stop, at it, or never: B := C3h at `ready` and after one or two steps.
TEST(AgdiHost, RegisterWindowEditChangesOnlyTheEditedRegister)
{
    NEED_ASSEMBLER();
    struct TCase {
        const char *Refreshes, *Before, *Edited;
    } const cases[] = {
        {"none", "", "regs R0=A0 R1=A1 R2=A2 R3=A3 R4=A4 R5=A5 R6=A6 R7=A7 A=00 DPTR=1200 PC=FF00005A"},
        {"one", "view\nstep 2\n", "regs R0=A0 R1=A1 R2=A2 R3=A3 R4=A4 R5=A5 R6=A6 R7=A7 A=A1 DPTR=1200 PC=FF00005C"},
        {"two", "view\nstep 1\nview\nstep 1\n",
         "regs R0=A0 R1=A1 R2=A2 R3=A3 R4=A4 R5=A5 R6=A6 R7=A7 A=A1 DPTR=1200 PC=FF00005C"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string("refreshes: ") + c.Refreshes);
        TempDir dir;
        auto r = RunAtReady(dir, c.Before + std::string("viewset 17 C3\nregs\nread F00000F0 1\n") + kRunToDone);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.After("viewset 17 C3", "viewset"), "viewset result=1") << r.out;
        auto regs = r.Lines("regs ");
        ASSERT_EQ(regs.size(), 2u) << r.out;
        EXPECT_EQ(regs[0], c.Edited);
        EXPECT_TRUE(r.Has("read result=0 error=00000000 bytes C3")) << r.out;
        // The program went on from where it was, with the new B in R2.
        EXPECT_EQ(regs[1], "regs R0=A0 R1=A1 R2=C3 R3=00 R4=A4 R5=A5 R6=A6 R7=A7 A=A1 DPTR=1200 PC=FF000062");
        EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out;
    }
}

// RS (or PSW) changed in the register window selects another bank, as on
// the chip: R0-R7 show bank 2's bytes, no RAM changes, and the program runs
// in bank 2.
TEST(AgdiHost, RegisterWindowBankEditChangesNoRam)
{
    NEED_ASSEMBLER();
    for (const char *edit : {"viewset 260 2", "viewset 256 10"}) {
        SCOPED_TRACE(edit);
        TempDir dir;
        auto r = RunAtReady(dir, "view\n" + std::string(edit) + "\nread F0000000 24\nregs\nview\n" + kRunToDone +
                                     "read F0000010 8\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.After(edit, "viewset"), "viewset result=1") << r.out;
        EXPECT_EQ(r.After("read F0000000 24", "read"),
                  "read result=0 error=00000000 bytes A0 A1 A2 A3 A4 A5 A6 A7 10 11 12 13 14 15 16 17 "
                  "21 22 23 24 25 26 27 28");
        auto regs = r.Lines("regs ");
        ASSERT_EQ(regs.size(), 2u) << r.out;
        EXPECT_EQ(regs[0], "regs R0=21 R1=22 R2=23 R3=24 R4=25 R5=26 R6=27 R7=28 A=00 DPTR=1200 PC=FF00005A");
        EXPECT_TRUE(r.Has("item 0 group=0 name=\"r0   \" text=\"0x21\" changed=1")) << r.out;
        EXPECT_TRUE(r.Has("item 260 group=1 name=\"rs \" text=\"2  \" changed=1")) << r.out;
        EXPECT_EQ(regs[1], "regs R0=21 R1=22 R2=0B R3=00 R4=25 R5=26 R6=27 R7=28 A=22 DPTR=1200 PC=FF000062");
        EXPECT_EQ(r.After("read F0000010 8", "read"), "read result=0 error=00000000 bytes 21 22 0B 00 25 26 27 28");
        EXPECT_TRUE(r.Lines("pod: ").size() == 1) << r.out;
    }
}

TEST(AgdiHost, GoAndRunToAddressStopWhereTheHostAsked)
{
    NEED_ASSEMBLER();
    TempDir dir;
    // Go from the loop's breakpoint with one on the next instruction; run to
    // an address that holds a breakpoint with passes left; run to an
    // address while a breakpoint of another kind makes the driver step.
    auto r = RunLoaded(dir, "bp FF000038\ngo\nbp FF000039\ngo\nregs\n"
                            "unbp FF000038\nunbp FF000039\nbp FF000040 count=5\nuntil FF000040\nregs\n"
                            "unbp FF000040\nbp FF000100 kind=1\nuntil FF00003A\nregs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto gos = r.Lines("go result=");
    ASSERT_EQ(gos.size(), 2u) << r.out;
    EXPECT_EQ(gos[0], "go result=0 pc=FF000038");
    EXPECT_EQ(gos[1], "go result=0 pc=FF000039");
    auto untils = r.Lines("until result=");
    ASSERT_EQ(untils.size(), 2u) << r.out;
    EXPECT_EQ(untils[0], "until result=0 pc=FF000040");
    EXPECT_EQ(untils[1], "until result=0 pc=FF00003A");
    auto regs = r.Lines("regs ");
    ASSERT_EQ(regs.size(), 3u);
    // The first arrival at each address: R0 was incremented once.
    EXPECT_NE(regs[0].find("R0=01 "), std::string::npos) << regs[0];
    EXPECT_NE(regs[1].find("R0=01 "), std::string::npos) << regs[1];
    EXPECT_NE(regs[2].find("R0=02 "), std::string::npos) << regs[2];
}

TEST(AgdiHost, AHostStopEndsAGoThatCountsPassesDown)
{
    NEED_ASSEMBLER();
    TempDir dir;
    // Every arrival at the loop's head stops the chip and goes on; the
    // host's stop must end the go, wherever it finds the chip.
    auto r = RunLoaded(dir, "bp FF000038 count=100\nstop-when 2 RX 3.78 len\ngo\nregs\n",
                            "--preload current --trace");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto go = r.Lines("go result=");
    ASSERT_EQ(go.size(), 1u) << r.out;
    EXPECT_EQ(go[0].rfind("go result=0 stop=1 pc=", 0), 0u) << go[0];
    // Ended by the stop (when it came depends on the load), not at the
    // hundredth arrival (R0 63h).
    auto regs = r.Lines("regs ");
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_LT(std::stoi(regs[0].substr(regs[0].find("R0=") + 3, 2), nullptr, 16), 0x63) << regs[0];
}

TEST(AgdiHost, WritesReachTheChipAndAFreshSessionReadsThem)
{
    TempDir dir;
    auto r = RunAgdiHost(dir, std::string(kSession) +
                                  "write F0000030 AB\nwrite F3000090 CD\nwrite 01000300 EF\nwrite 01000100 "
                                  "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A "
                                  "1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27 28\nregwrite 2 77\nregwrite 20 3C\ninit 040C\n" +
                                  kSession +
                                  "read F0000030 1\nread F3000090 1\nread 01000300 1\nread 01000126 2\nread F0000002 1\n"
                                  "regs\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto reads = r.Lines("read result=");
    ASSERT_EQ(reads.size(), 5u) << r.out;
    EXPECT_EQ(reads[0], "read result=0 error=00000000 bytes AB");
    EXPECT_EQ(reads[1], "read result=0 error=00000000 bytes CD");
    EXPECT_EQ(reads[2], "read result=0 error=00000000 bytes EF");
    EXPECT_EQ(reads[3], "read result=0 error=00000000 bytes 27 28");
    EXPECT_EQ(reads[4], "read result=0 error=00000000 bytes 77");
    // The reset of the new session keeps the RAM; ACC is cleared by it.
    EXPECT_TRUE(r.Has("regs R0=00 R1=00 R2=77 ")) << r.out;
}

TEST(AgdiHost, AccessThatHitsALinkFailureFails)
{
    TempDir dir;
    auto read = RunAgdiHost(dir, std::string(kSession) + "keep-going\nread 01000100 4\nnotes\nread 01000100 4\n",
                            "--preload current --fault noreply@3.72");
    EXPECT_TRUE(read.Has("read result=2 error=01000100")) << read.out;
    EXPECT_TRUE(read.Has("notes shutdowns=1"));
    EXPECT_TRUE(read.Has("read result=1 error=00001234"));
    auto write = RunAgdiHost(dir, std::string(kSession) + "keep-going\nwrite 01000100 11 22\nnotes\n",
                             "--preload current --fault noreply@3.66");
    EXPECT_TRUE(write.Has("write result=5 error=01000100")) << write.out;
    EXPECT_TRUE(write.Has("notes shutdowns=1"));
}

TEST(AgdiHost, PodKilledMidRunShutsTheDriverDown)
{
    NEED_ASSEMBLER();
    TempDir dir;
    auto r = RunLoaded(dir, "keep-going\nkill-after 400\ngo\nnotes\nread F0000030 1\nregs\nallreg 1\nmemattr FF000000 10 3\n"
                            "bp FF000100\nbpinfo 1 FF000000\nstep 1\nhist 3 0 0\ninit 0100\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("message 133 \"USB Error\"\npost message=1101 w=5 l=0\ngo result=1")) << r.out;
    EXPECT_EQ(r.Lines("message 133").size(), 2u) << r.out; // the run, then the failed connect
    EXPECT_TRUE(r.Has("notes shutdowns=1"));
    EXPECT_TRUE(r.Has("read result=1 error=00001234"));
    EXPECT_TRUE(r.Has("regs R0=refused"));
    EXPECT_TRUE(r.Has("allreg result=1"));
    EXPECT_TRUE(r.Has("memattr result=1"));
    EXPECT_TRUE(r.Has("bp refused"));
    EXPECT_TRUE(r.Has("bpinfo 1 = 00000000"));
    EXPECT_TRUE(r.Has("step result=1"));
    EXPECT_TRUE(r.Has("hist result=0"));
    EXPECT_TRUE(r.Has("init 0100 result=1"));
}

// The pod goes away between two requests: the first step, go or download
// that meets the dead link fails, says "USB Error" and tells the host, once;
// every later request fails too, without another box.
TEST(AgdiHost, AfterThePodIsGoneRunsAndDownloadsFail)
{
    NEED_ASSEMBLER();
    TempDir dir;
    std::string ihx = Program(dir);
    struct TCase {
        std::string First, Expected;
    } const cases[] = {
        {"step 1", "step result=1"},
        {"go", "go result=1"},
        {"load " + ihx, "load range 0000 length 3 result=5"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.First);
        auto r = RunAgdiHost(dir, std::string(kSession) + "keep-going\nload " + ihx + "\nstep 1\nkill-pod\n" + c.First +
                                      "\nstep 1\ngo\nload " + ihx + "\nnotes\n");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // The box and the notice come with the call's answer (after its progress bar).
        const size_t at = r.out.find("> " + c.First + "\n", r.out.find("pod killed"));
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string first = r.out.substr(at, r.out.find("\n> ", at) - at);
        EXPECT_NE(first.find("message 133 \"USB Error\"\npost message=1101 w=5 l=0\n" + c.Expected),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.Lines("message 133").size(), 1u) << r.out;
        EXPECT_TRUE(r.Has("notes shutdowns=1")) << r.out;
        EXPECT_EQ(r.Lines("step result=0").size(), 1u) << r.out; // the step before the kill
        EXPECT_EQ(r.Lines("step result=1").size(), c.First == "step 1" ? 2u : 1u) << r.out;
        EXPECT_EQ(r.Lines("go result=1").size(), c.First == "go" ? 2u : 1u) << r.out;
        EXPECT_EQ(r.Lines("go result=0").size(), 0u) << r.out;
    }
}

// The 8051 driver against a pod whose target is a Cortex-M: the pod answers,
// the target does not understand the 8051's commands; the connect fails and
// says so, not "USB Error" (a pod that is gone still gives that, above).
TEST(AgdiHost, APodWithAnotherKindOfTargetIsNamedAsSuch)
{
    TempDir dir;
    auto r = RunAgdiHost(dir, "keep-going\n" + std::string(kSession) + "step 1\n", "--arm STM32F103RB");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0100", "message"), "message 195 \"The pod holds another kind of target, not an 8051\"")
        << r.out;
    EXPECT_EQ(r.After("init 0100", "init"), "init 0100 result=1") << r.out;
    EXPECT_FALSE(r.Has("message 133")) << r.out;
    EXPECT_TRUE(r.Has("step result=1")) << r.out;
}

TEST(AgdiHost, BringUpLoadsThePodOnceAndRefreshesItsFlash)
{
    TempDir dir;
    auto r = RunAgdiHost(dir, "sink\nenum\nenum\n", "");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.Lines("enum result=8051").size(), 2u);
    // 1938 data shifts and the firmware's 8184 bytes in 1024-byte blocks,
    // the second connect loads nothing.
    EXPECT_TRUE(r.Has("pod: VASKO FPGA-SHIFTS 1938 FIRMWARE-BLOCKS 8 STARTS 2")) << r.out;
}

TEST(AgdiHost, SettingsDialogWritesOrRestoresTheOptions)
{
    TempDir dir;
    auto r = RunAgdiHost(dir, "sink\ncap 1 ok -WL2 -WX3\ncap 110 cancel -WL2\ncap 2 ok\ncap 100 ok\ncap 7 ok\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("message 132 \"Emulator option\""));
    EXPECT_TRUE(r.Has("cap result=1 options=\" -O0 -F512 -WP0 -WX3 -WK0 -WO12000000 -WV0 -WL0\""));
    EXPECT_TRUE(r.Has("cap result=0 options=\"-WL2\""));
    EXPECT_TRUE(r.Has("cap result=8051"));
    EXPECT_TRUE(r.Has("cap result=1 options=\"\""));
    EXPECT_TRUE(r.Has("cap result=0 options=\"\""));
}

TEST(AgdiHost, SettingsDialogOpensOnTheGuiThread)
{
    TempDir dir;
    auto shot = dir / "setopt.png";
    auto r = RunAgdiHost(dir, "cap 1 ok -WL2\n", "--preload current", {"--screenshot", shot.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(r.Has("cap result=1 options=\" -O0 -F512 -WP0 -WX0 -WK0 -WO12000000 -WV0 -WL0\""));
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// The host's pictures take their names: a symbolic link or a hard link
// found where a picture goes is replaced, and the file it led to keeps its
// text (the settings dialog's picture, and one of the screen).
TEST(AgdiHost, PicturesReplaceLinksAtTheirNames)
{
    TempDir dir, outside;
    const auto there = outside / "there";
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "hard link, the screen" : "symbolic link, the settings dialog");
        const auto shot = dir / (hard ? "screen.png" : "setopt.png");
        WriteFileText(there, "the user's file");
        if (hard)
            std::filesystem::create_hard_link(there, shot);
        else
            std::filesystem::create_symlink(there, shot);
        auto r = RunAgdiHost(dir, hard ? "symbols\n" : "cap 1 ok -WL2\n", "--preload current",
                             {"--screenshot", shot.string()});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(ReadFileText(there), "the user's file");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(shot)));
        EXPECT_EQ(std::filesystem::hard_link_count(shot), 1u);
        EXPECT_EQ(ReadFileText(shot).substr(1, 3), "PNG");
    }
}

// A command that fails makes the run fail: without the sink an error box of
// the library (no pod to connect to) names the script line and the command
// on stderr, and the exit status is 1; with the sink the box is the
// script's output, and an export whose result reports failure is said on
// stderr and fails the run unless the script asked to keep going. A name
// that is no window is an error of its line. A picture of the screen asked
// for is written or the run fails saying why.
TEST(AgdiHost, AFailedCommandOrPictureFailsTheRunAndSaysWhat)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "no-ports");
    const std::string library =
        (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_51.so").string();
    struct TCase {
        std::string Name, Script;
        std::vector<std::string> Options;
        int Exit;
        std::string Err; // on stderr ("" nothing)
        std::string Out = ""; // on stdout as well
    } const cases[] = {
        {"enum without a pod", "enum\n", {}, 1,
         "orlo-agdihost: line 1: enum: the driver library reports an error: \"USB Error\"\n"},
        {"enum without a pod, with the sink", "sink\nenum\n", {}, 0, ""},
        {"a script error and a box", "read\nenum\n", {}, 1,
         "orlo-agdihost: line 1: read: missing argument 1 (and 1 more failures)\n"},
        {"a picture of the screen", "symbols\n", {"--screenshot", (dir / "screen.png").string()}, 0, ""},
        {"a picture into no folder", "symbols\n", {"--gui", "--screenshot", (dir / "none" / "screen.png").string()},
         1, "orlo-agdihost: cannot write the screenshot " + (dir / "none" / "screen.png").string() + ": "},
        {"a window that is not there", "window NOPE\nsymbols\n", {"--gui"}, 1,
         "orlo-agdihost: line 1: window: no window NOPE\n", "error: line 1: window: no window NOPE\n> symbols\n"},
        {"a picture of a window that is not there", "shot NOPE " + (dir / "nope.png").string() + "\n", {"--gui"}, 1,
         "orlo-agdihost: line 1: shot: no window NOPE\n", "error: line 1: shot: no window NOPE\n"},
        {"closing a window that is not there", "symbols\nclose NOPE\n", {"--gui"}, 1,
         "orlo-agdihost: line 2: close: no window NOPE\n", "error: line 2: close: no window NOPE\n"},
        {"an export that reports failure, with the sink", "sink\nread F0000030 1\nsymbols\n", {}, 1,
         "orlo-agdihost: line 2: read: AG_MemAcc 0001 reports failure (result 1)\n",
         "read result=1 error=00001234 bytes EE\nerror: line 2: read: AG_MemAcc 0001 reports failure (result 1)\n"},
        {"a connect that fails, with the sink", "sink\nenum\nhandover\ninit 0100\n", {}, 1,
         "orlo-agdihost: line 4: init: AG_Init 0100 reports failure (result 1)\n", "init 0100 result=1\n"},
        // The pod's output is read from a pod: with none the line fails at
        // once (it waited its minute and passed before).
        {"a pod-wait without a pod", "pod-wait 1 VASKO\nsymbols\n", {}, 1,
         "orlo-agdihost: line 1: pod-wait: no pod to read: start one with --podsim\n", "> symbols\n"},
        {"a pod-count without a pod", "pod-count VASKO\n", {}, 1,
         "orlo-agdihost: line 1: pod-count: no pod to read: start one with --podsim\n"},
        {"an export that reports failure after keep-going", "sink\nkeep-going\nread F0000030 1\n", {}, 0,
         "orlo-agdihost: line 3: read: AG_MemAcc 0001 reports failure (result 1) (keep-going: the run goes on)\n",
         "read result=1 error=00001234 bytes EE\n"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto script = dir / "script.txt";
        WriteFileText(script, c.Script);
        std::vector<std::string> args = {"ORLO_PORT_DIR=" + (dir / "no-ports").string(),
                                         ProgramPath("orlo-agdihost").string(), "--library", library};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(script.string());
        auto r = RunProgram("env", args, {}, 120000);
        EXPECT_EQ(r.exitCode, c.Exit) << r.out << r.err;
        if (c.Err.empty())
            EXPECT_EQ(r.err.find("orlo-agdihost:"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.Err), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.Out), std::string::npos) << r.out;
        if (c.Exit == 0) {
            EXPECT_EQ(r.out.find("error: "), std::string::npos) << r.out;
        }
        // A box without a caption is named by its kind.
        EXPECT_EQ(r.err.rfind(": ", 0), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\n: "), std::string::npos) << r.err;
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "screen.png"));
    EXPECT_GT(std::filesystem::file_size(dir / "screen.png"), 0u);
}

// The test host's command line, read by the same option table as the pod's:
// a mistake of the line's form names itself and shows the help on stderr
// (exit 2, nothing run); the help asked for goes to stdout, its options
// listed before the script commands.
TEST(AgdiHost, CommandLineMistakesAndHelp)
{
    TempDir dir;
    const std::string script = (dir / "script.txt").string();
    WriteFileText(script, "symbols\n");
    struct TCase {
        std::vector<std::string> Args;
        int Exit;
        std::string Err; // the start of stderr ("" nothing)
        std::string Out; // on stdout ("" nothing)
    } const cases[] = {
        {{"--bogus", script}, 2, "orlo-agdihost: unknown option --bogus\nusage: orlo-agdihost ", ""},
        {{script, "--library"}, 2, "orlo-agdihost: --library needs a value\nusage: orlo-agdihost ", ""},
        {{"--enum", "", script}, 2, "orlo-agdihost: --enum needs a value\nusage: orlo-agdihost ", ""},
        {{script, script}, 2, "orlo-agdihost: unexpected argument " + script + "\nusage: orlo-agdihost ", ""},
        {{}, 2, "usage: orlo-agdihost ", ""},
        // A folder opens as a stream that reads nothing: it ran nothing and
        // passed before.
        {{dir.path().string()}, 2, "orlo-agdihost: " + dir.path().string() + " is a folder, not a script\n", ""},
        {{"--gui", "--help", "--bogus"}, 0, "",
         "usage: orlo-agdihost [--library PATH] [--enum NAME] [--podsim \"ARGS\"].. [--gui] [--screenshot PATH] "
         "SCRIPT\n"},
        {{"-h"}, 0, "",
         "  --podsim \"ARGS\"  start orlo-podsim (a pod of kind L) with ARGS; each one more starts pods 2, 3, ..\n"
         "                   announcing their ports in the same folder (e.g. --podsim \"--arm STM32F407VG\")\n"
         "  --gui            run with a screen: the library's windows (analyser, tracer, dialogs) can be shown\n"},
        {{"--help"}, 0, "", "the end; when it cannot be written the program says why and exits with 1\n"
                            "Numbers: addresses, values and attribute bits are hex (no 0x);"},
    };
    for (const TCase &c : cases) {
        std::string shown;
        for (const auto &a : c.Args)
            shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        auto r = RunProgram(ProgramPath("orlo-agdihost").string(), c.Args, {}, 120000);
        EXPECT_EQ(r.exitCode, c.Exit) << r.out << r.err;
        if (c.Err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.Err, 0), 0u) << r.err;
        }
        if (c.Out.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_NE(r.out.find(c.Out), std::string::npos) << r.out;
        }
    }
}

// A run with a screen where none can be opened ends with a line that says
// so and exit status 1 (Qt's own end was an abort): with no display named,
// and with one that does not answer, before any pod is started.
TEST(AgdiHost, GuiWithoutAScreenSaysSoAndFails)
{
    TempDir dir;
    const std::string script = (dir / "script.txt").string();
    WriteFileText(script, "symbols\n");
    struct TCase {
        std::vector<std::string> Env, Options;
        std::string Err;
    } const cases[] = {
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb"}, {"--gui"},
         "orlo-agdihost: --gui needs a screen: no X display (DISPLAY is not set); run under an X server, or with "
         "QT_QPA_PLATFORM=offscreen\n"},
        {{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"}, {"--screenshot", (dir / "s.png").string()},
         "orlo-agdihost: --screenshot needs a screen: no X display"},
        {{"-u", "WAYLAND_DISPLAY", "DISPLAY=:4711", "QT_QPA_PLATFORM=xcb"},
         {"--gui", "--podsim", ""},
         "orlo-agdihost: no screen could be opened: "},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Err);
        std::vector<std::string> args = c.Env;
        args.push_back("ORLO_PORT_DIR=" + (dir / "ports").string());
        args.push_back(ProgramPath("orlo-agdihost").string());
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        args.push_back(script);
        auto r = RunProgram("env", args, {}, 120000);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.Err), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("> symbols"), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir / "s.png"));
    }
}

// Two pods answer: the port chooser lists both, and the session runs on the
// one its user picks; the other pod hears nothing.
TEST(AgdiHost, PortChooserListsBothPodsAndTheChosenOneIsUsed)
{
    for (int pick : {1, 0}) {
        SCOPED_TRACE("row " + std::to_string(pick));
        TempDir dir;
        auto shot = dir / "comf.png";
        auto r = RunAgdiHost(dir,
                             "answer ok " + shot.string() + " COMGrid=" + std::to_string(pick) +
                                 "\nenum -WL0\nsink\nhandover\ninit 0100\nregs\n"
                                 "pod-count #1 RX 1.1 len\npod-count #2 RX 1.1 len\n"
                                 "pod-count #1 RX 3.\npod-count #2 RX 3.\n",
                             "--preload current --trace", {"--podsim", "--preload current --trace", "--gui"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // Each pod's port, from its READY line.
        std::string port[2];
        for (int p = 0; p < 2; ++p) {
            auto lines = r.Lines("pod" + std::to_string(p + 1) + " READY ");
            ASSERT_EQ(lines.size(), 1u) << r.out;
            port[p] = "(COM" + std::to_string(std::stoi(lines[0].substr(11))) + ")";
        }
        EXPECT_TRUE(r.Has("dialog COMF title=\"Select PORT\"")) << r.out;
        auto rows = r.Lines("dialog row ");
        ASSERT_EQ(rows.size(), 2u) << r.out;
        for (int p = 0; p < 2; ++p)
            EXPECT_NE((rows[0] + rows[1]).find("Virtual COM Port " + port[p]), std::string::npos) << r.out;
        EXPECT_TRUE(r.Has("dialog answered ok")) << r.out;
        EXPECT_TRUE(r.Has("enum result=8051")) << r.out;
        EXPECT_TRUE(r.Has("init 0100 result=0")) << r.out;
        EXPECT_TRUE(std::filesystem::exists(shot));
        // The chosen row's pod got the session, the other none of it.
        int chosen = rows[size_t(pick)].find(port[0]) != std::string::npos ? 1 : 2, other = 3 - chosen;
        auto count = [&](int pod, const std::string &text) {
            std::string line = r.After("pod-count #" + std::to_string(pod) + " " + text, "pod-count ");
            return line.empty() ? -1 : std::stoi(line.substr(line.find(' ', 11) + 1));
        };
        EXPECT_EQ(count(chosen, "RX 1.1 len"), 1) << r.out;
        EXPECT_GT(count(chosen, "RX 3."), 0) << r.out;
        EXPECT_EQ(count(other, "RX 1.1 len"), 0) << r.out;
        EXPECT_EQ(count(other, "RX 3."), 0) << r.out;
    }
}

// Two pods answer and the host has no windows (no --gui): the library's
// terminal prompt takes the first port and says so on stderr, naming both
// and how to take the other; ORLO_PORT takes the one it names.
TEST(AgdiHost, WithoutWindowsTheTakenPortIsSaidAndOrloPortChoosesAnother)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "ORLO_PORT" : "the first");
        TempDir dir;
        // The second pod's port: the pods, started one after the other in a
        // folder of their own, take the numbers 3 and 4.
        if (named)
            setenv("ORLO_PORT", "COM4", 1);
        auto r = RunAgdiHost(dir, "sink\nenum -WL0\nhandover\ninit 0100\npod-count #1 RX 3.\npod-count #2 RX 3.\n",
                             "--preload current --trace", {"--podsim", "--preload current --trace"});
        unsetenv("ORLO_PORT");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        int number[2] = {0, 0};
        for (int p = 0; p < 2; ++p) {
            auto lines = r.Lines("pod" + std::to_string(p + 1) + " READY ");
            ASSERT_EQ(lines.size(), 1u) << r.out;
            number[p] = std::stoi(lines[0].substr(11));
        }
        ASSERT_EQ(number[0], 3) << r.out;
        ASSERT_EQ(number[1], 4) << r.out;
        if (!named) {
            // "Select PORT: took NAME (COM3), the first of 2 (NAME (COM3), NAME (COM4)); ..."
            const size_t took = r.err.find(": took ");
            ASSERT_NE(took, std::string::npos) << r.err;
            const std::string line = r.err.substr(took, r.err.find('\n', took) - took);
            const size_t rows = line.find(" (COM3), the first of 2 (");
            ASSERT_NE(rows, std::string::npos) << line;
            EXPECT_NE(line.find(" (COM3), ", rows + 1), std::string::npos) << line;
            EXPECT_TRUE(line.ends_with(" (COM4)); ORLO_PORT=COMn takes another")) << line;
        } else {
            EXPECT_NE(r.err.find(" (COM4) (ORLO_PORT=COM4)\n"), std::string::npos) << r.err;
        }
        EXPECT_TRUE(r.Has("init 0100 result=0")) << r.out;
        auto count = [&](int pod) {
            std::string line = r.After("pod-count #" + std::to_string(pod) + " RX 3.", "pod-count ");
            return line.empty() ? -1 : std::stoi(line.substr(line.find(' ', 11) + 1));
        };
        const int taken = named ? 2 : 1;
        EXPECT_GT(count(taken), 0) << r.out;
        EXPECT_EQ(count(3 - taken), 0) << r.out;
    }
}

// A host author's first steps: the help documents the addresses and the
// sequences, a bad line names itself and its argument, a go that nothing
// stops ends at its bound, and the ARM library is found without --enum.
TEST(AgdiHost, HelpErrorsGoBoundAndTheLibrarysOwnEnumerator)
{
    NEED_ASSEMBLER();
    auto help = RunProgram(ProgramPath("orlo-agdihost").string(), {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    for (const char *text : {"F0 DATA and SFR", "F3 IDATA", "01 XDATA", "FE PDATA", "FF CODE", "counts, codes",
                             "B, PSW and SP", "EnumUvARM7", "init 0314", "--gui", "-WL1", "go-bound MS",
                             "Example, 8051 library", "Example, ARM library"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;

    TempDir dir;
    auto r = RunLoaded(dir, "read\nread zz 4\nread F0000030 x\nstep\nfrobnicate\ngo-bound 300\ngo\npc\n"
                            "shot TfTracer x.png\npress W B ok\nanswer ok\ntracer-rows\ntracerx\n");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err; // the script had errors
    EXPECT_TRUE(r.Has("error: line 6: read: missing argument 1\n")) << r.out;
    EXPECT_TRUE(r.Has("error: line 7: read: \"zz\" is not a hex number\n")) << r.out;
    EXPECT_TRUE(r.Has("error: line 8: read: \"x\" is not a decimal number\n")) << r.out;
    EXPECT_TRUE(r.Has("error: line 9: step: missing argument 1\n")) << r.out;
    EXPECT_TRUE(r.Has("error: line 10: frobnicate: unknown command frobnicate\n")) << r.out;
    // The commands on the library's windows need them, whatever their words.
    for (const char *failure : {"line 14: shot: shot needs --gui", "line 15: press: press needs --gui",
                                "line 16: answer: answer needs --gui", "line 17: tracer-rows: tracer-rows needs --gui",
                                "line 18: tracerx: tracerx needs --gui"})
        EXPECT_TRUE(r.Has("error: " + std::string(failure) + "\n")) << failure << "\n" << r.out;
    EXPECT_NE(r.After("go", "go").find("go result=0 stop=1 pc=FF"), std::string::npos) << r.out;
    EXPECT_TRUE(r.Has("go ran out after 300 ms and was stopped")) << r.out;
    EXPECT_FALSE(r.Has("stoul")) << r.out;

    auto arm = ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so";
    auto own = RunAgdiHost(dir, "symbols\n", "--arm STM32F407VG", {"--library", arm.string()});
    ASSERT_EQ(own.exitCode, 0) << own.out << own.err;
    EXPECT_FALSE(own.Has("missing export")) << own.out;
    EXPECT_TRUE(own.Has("symbols present=12")) << own.out;
}

// A process's state letter from /proc ("" when it no longer exists).
std::string ProcessState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (std::getline(stat, line) && line.rfind(')') != std::string::npos)
        return line.substr(line.rfind(')') + 2, 1);
    return {};
}

// The pod folder of the orlo-agdihost process pid in the temporary folder
// tmp (orlo-agdihost-<pid>-XXXXXX); empty when there is none yet.
std::filesystem::path PodFolderOf(const std::filesystem::path &tmp, pid_t pid)
{
    const std::string prefix = "orlo-agdihost-" + std::to_string(pid) + "-";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            return it->path();
    return {};
}

// orlo-agdihost with a pod and a script that waits: the host's process and
// its pod's, once the pod announced itself (-1 when it did not).
struct THostWithPod {
    TempDir dir;
    QProcess host;
    pid_t hostPid = -1, pod = -1;
    std::filesystem::path folder;
    THostWithPod()
    {
        WriteFileText(dir / "wait.txt", "pod-wait 5 NOTHING-PRINTS-THIS\n");
        // The host's pod folder goes into the test's own temporary folder:
        // any other orlo-agdihost that starts meanwhile removes the folders
        // of hosts that no longer exist from its temporary folder, and so
        // would take that of the killed host before the test reads it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(dir.path().string()));
        host.setProcessEnvironment(env);
        host.start(QString::fromStdString(ProgramPath("orlo-agdihost").string()),
                   {"--library",
                    QString::fromStdString(
                        (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_51.so").string()),
                    "--podsim", "", QString::fromStdString((dir / "wait.txt").string())});
        if (!host.waitForStarted(30000))
            return;
        hostPid = pid_t(host.processId());
        // The pod: the child of the host, once it announced itself.
        // (Every 50 ms: each look reads the whole process table.)
        orlo::test::WaitUntil([&] {
            if (folder.empty())
                folder = PodFolderOf(dir.path(), hostPid);
            if (!folder.empty() && ReadFileText(folder / "podsim.out").find("READY ") != std::string::npos)
                for (const auto &e : std::filesystem::directory_iterator("/proc")) {
                    const std::string name = e.path().filename().string();
                    if (name.find_first_not_of("0123456789") != std::string::npos)
                        continue;
                    std::ifstream stat(e.path() / "stat");
                    std::string line;
                    std::getline(stat, line);
                    const size_t close = line.rfind(')');
                    if (close == std::string::npos)
                        continue;
                    std::istringstream rest(line.substr(close + 2));
                    char state = 0;
                    long parent = 0;
                    rest >> state >> parent;
                    if (parent == hostPid)
                        pod = pid_t(std::stol(name));
                }
            return pod >= 0;
        }, std::chrono::seconds(60), [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    }
    ~THostWithPod()
    {
        if (pod > 0 && !ProcessState(pod).empty() && ProcessState(pod) != "Z")
            ::kill(pod, SIGKILL);
    }
};

// orlo-agdihost ended by a signal takes its orlo-podsim and its folder
// with it.
TEST(AgdiHost, ASignalEndsThePodAndRemovesTheFolder)
{
    THostWithPod h;
    ASSERT_GT(h.pod, 0) << "the pod did not start";
    ASSERT_EQ(::kill(h.hostPid, SIGTERM), 0);
    ASSERT_TRUE(h.host.waitForFinished(60000));
    // The pod is gone (or, reaped by nobody else, at most a zombie).
    const std::string podState = ProcessState(h.pod);
    EXPECT_TRUE(podState.empty() || podState == "Z") << "orlo-podsim " << h.pod << " still runs: " << podState;
    EXPECT_FALSE(std::filesystem::exists(h.folder)) << h.folder;
}

// A host killed outright (SIGKILL: no handler runs) still takes its pod
// with it: the pod sees its parent end, withdraws its port and ends. The
// folder stays for the next run to remove.
TEST(AgdiHost, APodEndsWithItsKilledHost)
{
    THostWithPod h;
    ASSERT_GT(h.pod, 0) << "the pod did not start";
    std::vector<std::filesystem::path> ports;
    for (const auto &e : std::filesystem::directory_iterator(h.folder))
        if (e.path().filename().string().rfind("podsim", 0) != 0)
            ports.push_back(e.path());
    ASSERT_FALSE(ports.empty()) << "the pod announced no port in " << h.folder;
    ASSERT_EQ(::kill(h.hostPid, SIGKILL), 0);
    ASSERT_TRUE(h.host.waitForFinished(60000));
    std::string podState;
    orlo::test::WaitUntil([&] {
        podState = ProcessState(h.pod);
        return podState.empty() || podState == "Z";
    });
    EXPECT_TRUE(podState.empty() || podState == "Z") << "orlo-podsim " << h.pod << " still runs: " << podState;
    for (const auto &p : ports)
        EXPECT_FALSE(std::filesystem::exists(p)) << "the port is still announced: " << p;
    EXPECT_NE(ReadFileText(h.folder / "podsim.out").find("PROGRAMMED "), std::string::npos)
        << "the pod did not end as on SIGTERM";
    std::error_code ec;
    std::filesystem::remove_all(h.folder, ec);
}

// The pod folder cannot be foreseen nor taken over: a folder made by
// another user at the name earlier runs used (orlo-agdihost-<pid>), open to
// all and holding links at the names of the pod's output files, is left
// alone. The host makes its own folder (0700) and the files the links lead
// to keep their text.
TEST(AgdiHost, APodFolderMadeBeforeIsNotUsed)
{
    TempDir dir;
    WriteFileText(dir / "victim.txt", "the user's file\n");
    WriteFileText(dir / "script.txt", "pod-wait 1 READY\n");
    // The shell makes the folder at its own process id, then becomes the host
    // (exec keeps the id).
    const std::string library =
        (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_51.so").string();
    const std::string made = "\"$TMPDIR/orlo-agdihost-$$\"";
    const std::string command = "mkdir " + made + " && chmod 777 " + made + " && ln -s \"$1\" " + made +
                                "/podsim.out && ln -s \"$1\" " + made + "/podsim.err && (chown 65534:65534 " + made +
                                " 2>/dev/null; true) && echo $$ > \"$TMPDIR/pid\" && exec \"$2\" --library \"$3\" --podsim '' \"$4\"";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    const auto r = RunProgram("/bin/sh", {"-c", command, "sh", (dir / "victim.txt").string(),
                                          ProgramPath("orlo-agdihost").string(), library, (dir / "script.txt").string()});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(ReadFileText(dir / "victim.txt"), "the user's file\n") << r.out << r.err;
    const std::string pid = ReadFileText(dir / "pid").substr(0, ReadFileText(dir / "pid").find('\n'));
    ASSERT_FALSE(pid.empty()) << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pod-wait found \"READY\""), std::string::npos) << "the pod did not run: " << r.out << r.err;
    // The folder made before stays as it was; the host's own is gone.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ("orlo-agdihost-" + pid) / "podsim.out"));
    EXPECT_TRUE(PodFolderOf(dir.path(), pid_t(std::stol(pid))).empty());
}

// A refused attribute-pointer call (AG_MemAtt code 2 answering 1) leaves
// slot 0 null: the host's address it held is no pointer of the library's.
// The 8051 library refuses on a chip it cannot serve, the ARM library
// without a pod; both sessions then end normally.
TEST(AgdiHost, ARefusedAttributePointerLeavesANullSlot)
{
    struct Case {
        const char *name;
        std::string podArgs; // empty: no pod
        std::vector<std::string> extra;
        const char *script;
    };
    const std::string arm = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    const Case cases[] = {
        {"8051 library, chip 42", "--chip 42", {}, "sink\nkeep-going\nenum\nhandover\ninit 0100\nattrptr 12345678\n"},
        {"ARM library, no pod", "", {"--library", arm, "--enum", "EnumUvARM7"},
         "sink\nkeep-going\nhandover\ninit 0100\nattrptr 12345678\n"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        HostRun r;
        if (c.podArgs.empty()) {
            WriteFileText(dir / "script.txt", c.script);
            std::vector<std::string> args = c.extra;
            args.push_back((dir / "script.txt").string());
            auto p = RunProgram(ProgramPath("orlo-agdihost"), args, {}, 120000);
            r = {p.exitCode, p.out, p.err};
        } else {
            r = RunAgdiHost(dir, c.script, c.podArgs, c.extra);
        }
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.After("attrptr 12345678", "attrptr"), "attrptr result=1 slot=00000000") << c.name << "\n" << r.out;
    }
}
