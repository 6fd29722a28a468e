// The trace end to end: libVSK_ARM.so in the test host (with a screen, so
// that the library creates its tracer window) against orlo-podsim --arm,
// running the itm program built by the tree. Its ITM writes, supervisor
// calls and the PC samples come back from the simulated pod as trace data,
// and the records reach the store, its record files and the window's list.
#include "driver51/AgdiTestSupport.h"
#include "driverarm/ArmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

using namespace orlo::test;

namespace {

constexpr uint32_t Values = 140050;   // what the program writes to port 0
constexpr size_t RecordFileSize = 2621463;

class TraceE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        sym = ArmSymbols("itm");
        ASSERT_TRUE(sym.count("done")) << "the itm program is not built";
        host = dir.path() / "ARM";
        std::filesystem::create_directories(host);
    }
    // A session with OPTIONS: connect, download, a breakpoint at the end,
    // the host's reset, a run to the breakpoint, then BODY.
    HostRun Run(const std::string &options, const std::string &body, const std::string &podExtra = "")
    {
        std::string script = "sink\npath " + (host / "BIN" / "UV4.EXE").string() + "\nenum " + options +
                             "\nhandover\ninit 0100\nload " + ArmProgram("itm", "hex").string() + "\nbp " +
                             Hex(sym.at("done")) + "\ninit 040D\ngo\n" + body;
        auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
        // The flash holds the program already (the download writes reach
        // flash only through a flash algorithm).
        return RunAgdiHost(dir, script, "--arm STM32F407VG" + ArmFlashArgs(dir.path(), "itm") + podExtra,
                           {"--library", library, "--enum", "EnumUvARM7", "--gui"}, 300000);
    }
    TempDir dir;
    std::filesystem::path host;
    std::map<std::string, uint32_t> sym;
};

uint32_t Le32(const std::vector<char> &b, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

// Cells of a "tracer-row" or "tracer first/last" line.
std::vector<std::string> Cells(const std::string &line)
{
    // The first cell (the record number) follows the last blank before
    // the first bar.
    std::vector<std::string> cells;
    std::string rest = line.substr(line.rfind(' ', line.find('|')) + 1);
    size_t at = 0;
    for (;;) {
        size_t bar = rest.find('|', at);
        cells.push_back(rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
        if (bar == std::string::npos)
            return cells;
        at = bar + 1;
    }
}

TEST_F(TraceE2e, StimulusWritesFillTwoRecordFilesAndPageBackFromThem)
{
    auto r = Run("-WL1 -WA148 -TO2",
                 "tracer-wait records>=140000\ntracer-wait idle\ntracer\nrecordfiles " + host.string() +
                     "\ntracer-go " + std::to_string(Values + 1) + "\ntracer-wait selected=" +
                     std::to_string(Values + 1) + "\ntracer-row " + std::to_string(Values + 1) +
                     "\ntracer-go 70000\ntracer-wait first=70000\ntracer-row 70000\ntracer-row 71000\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + Hex(sym.at("done")));
    // Every value and the function enter and exit, in order.
    EXPECT_NE(r.out.find("tracer visible=1 count=C:" + std::to_string(Values + 1)), std::string::npos) << r.out;
    auto last = Cells(r.After("tracer-row " + std::to_string(Values + 1), "tracer-row"));
    ASSERT_EQ(last.size(), 9u) << r.out;
    EXPECT_EQ(last[0], std::to_string(Values + 1));
    EXPECT_EQ(last[1], "Function Exit");
    EXPECT_EQ(last[2], "29");
    EXPECT_EQ(last[4], "0x00000005");

    // Pages 0 and 1 were written whole when they filled; page 2 is live.
    EXPECT_TRUE(r.Has("recordfiles 2")) << r.out;
    for (const char *name : {"TraceRecord0.REC", "TraceRecord1.REC"}) {
        auto path = host / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        EXPECT_EQ(std::filesystem::file_size(path), RecordFileSize) << name;
    }
    // Record 70000 in file 1: the header, then ITM Output of port 0 with
    // its value, Number and Data valid, with a time.
    std::ifstream f(host / "TraceRecord1.REC", std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(file.size(), RecordFileSize);
    EXPECT_EQ(std::string(file.data(), 23), std::string("Orlo Trace Record File\x1A"));
    size_t at = 23 + size_t(70000 - 65536) * 40;
    EXPECT_EQ(uint8_t(file[at + 3]), 5u);               // kind
    EXPECT_EQ(uint8_t(file[at]) & 0x15, 0x15);          // number, data, time valid
    EXPECT_EQ(Le32(file, at + 4), 0u);                  // port
    EXPECT_EQ(Le32(file, at + 12), 70000u);             // value

    // Paging back: the list shows record 70000 on from file 1.
    auto row = Cells(r.After("tracer-row 70000", "tracer-row"));
    ASSERT_EQ(row.size(), 9u) << r.out;
    EXPECT_EQ(row[0], "70000");
    EXPECT_EQ(row[1], "ITM Output");
    EXPECT_EQ(row[2], "0");
    EXPECT_EQ(row[4], "0x00011170");
    EXPECT_FALSE(row[7].empty()); // time stamp
    EXPECT_EQ(Cells(r.After("tracer-row 71000", "tracer-row"))[4], "0x00011558");
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

TEST_F(TraceE2e, ExceptionsPCSamplesAndFunctionsWithTheDefaultEventsAndFilesDeletedAtTheEnd)
{
    // Default trace options (every event, time stamps), PC samples every
    // 128 cycles.
    auto r = Run("-WL1 -WA148 -TDC1",
                 "tracer-wait records>=140000\ntracer-wait idle\ntracer-go 0\ntracer-wait selected=0\ntracer-rows\ntracer-stats exceptions\ntracer-stats functions\nrecordfiles " +
                     host.string() + "\ninit 040C\nrecordfiles " + host.string() + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rows = r.Lines("tracer-row ");
    ASSERT_EQ(rows.size(), 1001u) << r.out;
    // Two supervisor calls: entry, exit and the return to thread mode.
    const char *expected[][3] = {{"Exception Enter", "11", ""}, {"Exception Exit", "11", ""},
                                 {"Exception Return", "0", ""}, {"Exception Enter", "11", ""},
                                 {"Exception Exit", "11", ""},  {"Exception Return", "0", ""}};
    for (int i = 0; i < 6; ++i) {
        auto c = Cells(rows[size_t(i)]);
        EXPECT_EQ(c[1], expected[i][0]) << rows[size_t(i)];
        EXPECT_EQ(c[2], expected[i][1]) << rows[size_t(i)];
    }
    // Then the values in order, with periodic PC samples between them, each
    // at an instruction of the program.
    uint32_t value = 0, samples = 0;
    for (size_t i = 6; i < rows.size(); ++i) {
        auto c = Cells(rows[i]);
        if (c[1] == "ITM Output") {
            EXPECT_EQ(c[4], "0x" + Hex(value)) << rows[i];
            ++value;
        } else {
            ASSERT_EQ(c[1], "Periodic PC") << rows[i];
            uint32_t pc = uint32_t(std::stoul(c[5], nullptr, 16));
            EXPECT_GE(pc, sym.at("reset_handler"));
            EXPECT_LT(pc, sym.at("svc_handler") + 16);
            ++samples;
        }
    }
    EXPECT_GT(value, 500u);
    EXPECT_GT(samples, 50u);
    // The statistics: two supervisor calls of five cycles each (at the
    // default 8 MHz, 0.625 us), and function 5 entered once.
    auto stats = r.Lines("tracer-stat ");
    ASSERT_EQ(stats.size(), 2u) << r.out;
    auto svc = Cells(stats[0]);
    EXPECT_EQ(svc[0], "11");
    EXPECT_EQ(svc[1], "SVCall");
    EXPECT_EQ(svc[2], "2");
    EXPECT_EQ(svc[3], "1.250us");
    EXPECT_EQ(svc[4], "0.625us");
    auto function = Cells(stats[1]);
    EXPECT_EQ(function[0], "5");
    EXPECT_EQ(function[2], "1");
    // Records were written to files, and the end of the session deleted them.
    EXPECT_NE(r.out.find("recordfiles 2"), std::string::npos) << r.out;
    EXPECT_EQ(r.Lines("recordfiles 0").size(), 1u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(host / "TraceRecord0.REC"));
}

TEST_F(TraceE2e, TheAnalyserKindCapturesNothingAndShowsNoTracer)
{
    auto r = Run("-WL2 -WA148", "tracer\nrecordfiles " + host.string() + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + Hex(sym.at("done")));
    // The window (if the library made it yet) stays hidden and empty.
    EXPECT_TRUE(r.Has("tracer none") || r.Has("tracer visible=0 count=C:0 rows=0")) << r.out;
    EXPECT_TRUE(r.Has("recordfiles 0")) << r.out;
}

TEST_F(TraceE2e, AScriptedStreamFromThePodComesOutAsRecordsAheadOfTheProgramsOwn)
{
    // Data trace PC and value of comparator 0 (merged), a write of
    // comparator 1, an overflow, a reserved header, a global time stamp.
    auto r = Run("-WL1 -WA148 -TO0",
                 "tracer-wait records>=140000\ntracer-wait idle\ntracer-go 0\ntracer-wait selected=0\ntracer-row 0\n"
                 "tracer-row 1\ntracer-row 2\ntracer-row 3\ntracer-row 4\ntracer-row 5\ntracer\n",
                 " --trace-bytes 4700100020857F9E3412700494058080808000");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rows = r.Lines("tracer-row ");
    ASSERT_EQ(rows.size(), 6u) << r.out;
    const char *expected[][6] = {
        {"0", "Data Read", "0", "", "0x7F", "0x20001000"},
        {"1", "Data Write", "1", "", "0x1234", ""},
        {"2", "Overflow", "", "", "", ""},
        {"3", "Unknow", "", "", "", ""},
        {"4", "Global timestamps", "", "", "", ""},
        {"5", "ITM Output", "0", "", "0x00000000", ""},
    };
    for (int i = 0; i < 6; ++i) {
        auto c = Cells(rows[size_t(i)]);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(c[size_t(k)], expected[i][k]) << rows[size_t(i)];
    }
    // Five scripted records, the values, the function enter and, at the
    // stop, the function exit that waited for a time stamp.
    EXPECT_NE(r.out.find("count=C:" + std::to_string(Values + 6)), std::string::npos) << r.out;
}

// At a stop the tracer's list shows every record the pod sent during the
// run, the last one too (which waits for a time stamp or a data value that
// does not come): the counter program's first store into `counter`, traced
// by comparator 0 set in the DWT dialog ("READ/WRITE  Generate Data trace PC
// value and data value packets"), with and without time stamps; and an ITM
// word the pod sends ahead of the run.
TEST(TraceE2eStop, TheRecordsOfARunAreShownAtItsStop)
{
    const auto sym = ArmSymbols("counter");
    ASSERT_TRUE(sym.count("after_wide")) << "the counter program is not built";
    const std::string dwt = "press TFSWV DWTSet0 ok eCOMP=0x" + Hex(sym.at("counter")) + " eFUNCTION=8\n";
    const std::string pc = "0x" + Hex(sym.at("after_add"));
    struct TCase {
        std::string Name, Options, Before, PodExtra;
        std::vector<std::vector<std::string>> Rows; // kind, number, data, PC, time shown
    } const cases[] = {
        {"data trace without time stamps", "-TO0", dwt, "", {{"Data Write", "0", "0x00000001", pc, ""}}},
        // The time stamp follows the PC and data value packets of the match:
        // one record with both and the time.
        {"data trace with time stamps", "", dwt, "", {{"Data Write", "0", "0x00000001", pc, "time"}}},
        {"an ITM word from the pod", "", "", " --trace-bytes 0378563412",
         {{"ITM Output", "0", "0x12345678", "", ""}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const auto host = dir.path() / "ARM";
        std::filesystem::create_directories(host);
        const std::string script = "sink\npath " + (host / "BIN" / "UV4.EXE").string() + "\nenum -WL1 -WA148 " +
                                   c.Options + "\nhandover\ninit 0100\nload " + ArmProgram("counter", "hex").string() +
                                   "\ninit 040D\n" + c.Before + "bp " + Hex(sym.at("after_wide")) +
                                   "\ngo\ntracer-wait first=0\ntracer-wait idle\ntracer-rows\n";
        auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
        auto r = RunAgdiHost(dir, script, "--arm STM32F407VG" + ArmFlashArgs(dir.path(), "counter") + c.PodExtra,
                             {"--library", library, "--enum", "EnumUvARM7", "--gui"}, 300000);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        if (!c.Before.empty()) {
            EXPECT_TRUE(r.Has("dialog set eFUNCTION=8\ndialog answered ok")) << r.out;
        }
        EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + Hex(sym.at("after_wide"))) << r.out;
        auto rows = r.Lines("tracer-row ");
        ASSERT_EQ(rows.size(), c.Rows.size()) << r.out;
        for (size_t i = 0; i < rows.size(); ++i) {
            auto cells = Cells(rows[i]);
            ASSERT_EQ(cells.size(), 9u) << rows[i];
            EXPECT_EQ(cells[0], std::to_string(i)) << rows[i];
            EXPECT_EQ(cells[1], c.Rows[i][0]) << rows[i];
            EXPECT_EQ(cells[2], c.Rows[i][1]) << rows[i];
            EXPECT_EQ(cells[4], c.Rows[i][2]) << rows[i];
            EXPECT_EQ(cells[5], c.Rows[i][3]) << rows[i];
            EXPECT_EQ(!cells[7].empty(), !c.Rows[i][4].empty()) << rows[i];
        }
        EXPECT_FALSE(r.Has("host error")) << r.out;
    }
}

// The program sets comparator 1 itself (FUNCTION 0Eh on `watched`: its
// reads, with the PC and the value); the host's options only turn the
// trace on. The three reads are in the tracer's list at the stop, with
// and without time stamps.
TEST(TraceE2eStop, ComparatorsTheProgramSetsGiveTheirRecordsAtTheStop)
{
    const auto sym = ArmSymbols("dwtself");
    ASSERT_TRUE(sym.count("first_read")) << "the dwtself program is not built";
    for (const std::string options : {"-TO0", ""}) {
        SCOPED_TRACE("options " + options);
        TempDir dir;
        const auto host = dir.path() / "ARM";
        std::filesystem::create_directories(host);
        const std::string script = "sink\npath " + (host / "BIN" / "UV4.EXE").string() + "\nenum -WL1 -WA148 " +
                                   options + "\nhandover\ninit 0100\nload " + ArmProgram("dwtself", "hex").string() +
                                   "\ninit 040D\nbp " + Hex(sym.at("done")) +
                                   "\ngo\ntracer-wait first=0\ntracer-wait idle\ntracer-rows\n";
        auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
        auto r = RunAgdiHost(dir, script, "--arm STM32F407VG" + ArmFlashArgs(dir.path(), "dwtself"),
                             {"--library", library, "--enum", "EnumUvARM7", "--gui"}, 300000);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + Hex(sym.at("done"))) << r.out;
        auto rows = r.Lines("tracer-row ");
        ASSERT_EQ(rows.size(), 3u) << r.out;
        for (size_t i = 0; i < rows.size(); ++i) {
            auto cells = Cells(rows[i]);
            ASSERT_EQ(cells.size(), 9u) << rows[i];
            EXPECT_EQ(cells[1], "Data Read") << rows[i];
            EXPECT_EQ(cells[2], "1") << rows[i];
            EXPECT_EQ(cells[4], "0x" + Hex(uint32_t(0x41 + i))) << rows[i];
            const uint32_t pc = uint32_t(std::stoul(cells[5], nullptr, 16));
            EXPECT_GE(pc, sym.at("first_read")) << rows[i];
            EXPECT_LT(pc, sym.at("done")) << rows[i];
            EXPECT_EQ(!cells[7].empty(), options.empty()) << rows[i];
        }
        EXPECT_FALSE(r.Has("host error")) << r.out;
    }
}

} // namespace

// The tracer window's link test: a block goes into the pod's buffer in one
// batched write and comes back whole through the pod's link test command;
// with the pod gone the window says that the link failed.
TEST_F(TraceE2e, TheLinkTestSendsABlockAndReadsItBack)
{
    auto r = Run("-WL1 -WA148", "tracer-wait idle\ntracer-linktest\npod-count RX 8.136 len 7\nkill-pod\n"
                                "tracer-linktest\n",
                 " --trace");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto results = r.Lines("tracer-linktest ");
    ASSERT_EQ(results.size(), 2u) << r.out;
    EXPECT_EQ(results[0].rfind("tracer-linktest enabled=1 \"Link test passed, bytes: 1024, time (ms): ", 0), 0u)
        << r.out;
    EXPECT_EQ(results[1], "tracer-linktest enabled=1 \"Communcation error\"") << r.out;
    EXPECT_TRUE(r.Has("pod-count 1 \"RX 8.136 len 7\"")) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
}
