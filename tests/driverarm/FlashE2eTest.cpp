// libVSK_ARM.so downloads into the simulated target's flash through the
// test host orlo-agdihost as the debugger host would: the option text names
// the flash algorithm, the connect takes the host's download list, AG_Init
// 0x0314 runs the algorithm on the core; the pod keeps its flash in a file
// that srec_cmp compares with the program's HEX.
#include "driver51/AgdiTestSupport.h"
#include "driverarm/ArmTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace orlo::test;

namespace {

struct TSession {
    HostRun Run;
    std::filesystem::path FlashFile;
};

// A host folder whose Flash folder holds the fixture algorithms.
TSession Download(const TempDir &dir, const std::string &algorithm, int f, std::string hex = {},
                  const std::string &options = {}, const std::string &session = {}, const std::string &body = {},
                  const std::string &podArgs = {})
{
    auto flashFolder = dir / "Keil" / "Flash";
    std::filesystem::create_directories(flashFolder);
    for (const char *name : {"ORLOTEST.FLM", "ORLOFAIL.FLM", "ORLOSTUCK.FLM", "ORLOSTATIC.FLM"})
        std::filesystem::copy_file(Fixture(std::string("flm/") + name), flashFolder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    if (hex.empty())
        hex = ArmProgram("counter", "hex").string();
    std::string script = "sink\npath " + (dir / "Keil" / "BIN" / "UV4.EXE").string() + "\nenum -F" +
                         std::to_string(f) + options + " -Q0\"" + algorithm +
                         "\" -J01 -L008000000 -N000010000 -M000000000\nhandover\nloadlist " + hex + "\n" +
                         (session.empty() ? "init 0100\nload " + hex + "\ninit 0314\n" : session) + body + "init 040C\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    TSession s;
    s.FlashFile = dir / "flash.bin";
    s.Run = RunAgdiHost(dir, script, "--arm STM32F407VG --arm-flash " + s.FlashFile.string() + podArgs,
                        {"--library", library, "--enum", "EnumUvARM7"});
    return s;
}

// srec_cmp of the program's HEX (FFh elsewhere) with the pod's 64 KB flash file.
ProcessResult CompareFlash(const std::string &hex, const std::filesystem::path &flash)
{
    return RunProgram("srec_cmp", {hex, "-intel", "-fill", "0xFF", "0x08000000", "0x08010000", flash.string(), "-binary",
                                   "-offset", "0x08000000", "-crop", "0x08000000", "0x08010000"});
}

} // namespace

TEST(FlashE2e, TheFlashEqualsTheProgramsHexAndIsEmptyElsewhere)
{
    TempDir dir;
    auto s = Download(dir, "ORLOTEST.FLM", 0x17);
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0100", "init"), "init 0100 result=0") << r.out;
    EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=0") << r.out;
    EXPECT_TRUE(r.Has("text=\"Flash Erase Done.\\r\\n\"")) << r.out;
    EXPECT_TRUE(r.Has("text=\"Flash Write Done: 44 bytes programmed.\\r\\n\"")) << r.out;
    EXPECT_TRUE(r.Has("text=\"Flash Verify Done: 44 bytes verified.\\r\\n\"")) << r.out;
    EXPECT_TRUE(r.Has("label=\"Programing...\"")) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
    auto cmp = CompareFlash(ArmProgram("counter", "hex").string(), s.FlashFile);
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
}

TEST(FlashE2e, AFailingOrStuckAlgorithmIsReportedInTheOutputBeforeTheShutdown)
{
    // The counter program and 16 bytes in the second page, where the failing
    // algorithm's program step fails.
    TempDir dir;
    auto two = (dir / "two.hex").string();
    auto cat = RunProgram("srec_cat", {ArmProgram("counter", "hex").string(), "-intel", "-generate", "0x08000400",
                                       "0x08000410", "-constant", "0x33", "-o", two, "-intel"});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    struct TCase {
        const char *Algorithm;
        const char *Address;
    } cases[] = {{"ORLOFAIL.FLM", "0x08000400"}, {"ORLOSTUCK.FLM", "0x08000000"}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Algorithm);
        auto s = Download(dir, c.Algorithm, 0x02, two);
        auto &r = s.Run;
        // The failed download fails the run, and says so.
        ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(": init: AG_Init 0314 reports failure (result 1)\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=1") << r.out;
        auto error = r.out.find("text=\"*** Error: Flash Write Failed at " + std::string(c.Address) + "\"");
        ASSERT_NE(error, std::string::npos) << r.out;
        auto shutdown = r.out.find("post message=1101 w=5");
        ASSERT_NE(shutdown, std::string::npos) << r.out;
        EXPECT_LT(error, shutdown);
    }
}

TEST(FlashE2e, TheSettingsDialogThroughTheHostKeepsTheAlgorithmsThatLoad)
{
    TempDir dir;
    auto flashFolder = dir / "Keil" / "Flash";
    std::filesystem::create_directories(flashFolder);
    std::filesystem::copy_file(Fixture("flm/ORLOTEST.FLM"), flashFolder / "ORLOTEST.FLM");
    // OK with the dialog as it opens: the missing algorithm is gone, the
    // other's size comes from its file, trace and analyser are off; Cancel
    // leaves the host's text.
    std::string script = "path " + (dir / "Keil" / "BIN" / "UV4.EXE").string() +
                         "\ncap 1 ok -F31 -Q0\"MISSING.FLM\" -Q1\"ORLOTEST.FLM\" -J11 -L108000000 -N100001000 -WL2"
                         " -TO1022\ncap 1 cancel -F7\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto r = RunAgdiHost(dir, script, "--arm STM32F407VG", {"--library", library, "--enum", "EnumUvARM7", "--gui"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto caps = r.Lines("cap result=");
    ASSERT_EQ(caps.size(), 2u) << r.out;
    EXPECT_NE(caps[0].find("cap result=1 "), std::string::npos) << caps[0];
    EXPECT_NE(caps[0].find(" -Q0\"ORLOTEST.FLM\" -J01 -L008000000 -N000010000 -M000000000"), std::string::npos)
        << caps[0];
    EXPECT_EQ(caps[0].find("MISSING"), std::string::npos) << caps[0];
    EXPECT_NE(caps[0].find(" -TO0 "), std::string::npos) << caps[0];
    EXPECT_NE(caps[0].find(" -WL0 "), std::string::npos) << caps[0];
    EXPECT_NE(caps[0].find(" -WC4 "), std::string::npos) << caps[0]; // 3.3V whatever the text held
    EXPECT_EQ(caps[1], "cap result=0 options=\"-F7\"");
}

TEST(FlashE2e, ABreakpointBeyondTheComparatorsIsProgrammedIntoFlashAndTakenOutAtTheEnd)
{
    TempDir dir;
    auto sym = ArmSymbols("counter");
    ASSERT_TRUE(sym.count("after_add")) << "the counter program is not built";
    auto flashFolder = dir / "Keil" / "Flash";
    std::filesystem::create_directories(flashFolder);
    std::filesystem::copy_file(Fixture("flm/ORLOTEST.FLM"), flashFolder / "ORLOTEST.FLM");
    auto hex = ArmProgram("counter", "hex").string();
    // "Enable Software BP" with automatic chip configuration; six
    // breakpoints in code that never runs take the six comparators.
    std::string script = "sink\npath " + (dir / "Keil" / "BIN" / "UV4.EXE").string() +
                         "\nenum -O49152 -F7 -Q0\"ORLOTEST.FLM\" -J01 -L008000000 -N000010000 -M000000000\n"
                         "handover\nloadlist " + hex + "\ninit 0100\nload " + hex + "\ninit 0314\ninit 040D\n";
    for (int i = 0; i < 6; ++i)
        script += "bp " + Hex(0x08008000 + 8 * uint32_t(i)) + "\n";
    const std::string at = Hex(sym["after_add"]);
    script += "bp " + at + "\ngo\nread " + at + " 2\ninit 040C\n";
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto flash = dir / "flash.bin";
    auto r = RunAgdiHost(dir, script, "--arm STM32F407VG --arm-flash " + flash.string(),
                         {"--library", library, "--enum", "EnumUvARM7"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=0") << r.out;
    EXPECT_EQ(r.After("go", "go"), "go result=0 pc=" + at) << r.out;
    EXPECT_TRUE(r.Has("label=\"Update Breakpoint ...\"")) << r.out;
    // The host reads the program's instruction, not the BKPT.
    auto image = ArmImage("counter");
    size_t k = sym["after_add"] - 0x08000000;
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "bytes %02X %02X", image[k], image[k + 1]);
    EXPECT_NE(r.After("read " + at + " 2", "read").find(bytes), std::string::npos) << r.out;
    EXPECT_FALSE(r.Has("host error")) << r.out;
    // After the session the flash holds the program byte for byte.
    auto cmp = CompareFlash(hex, flash);
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
}

// A download the connect could not prepare for: without a pod the request
// is refused with the connect's failure and nothing is said about flash.
// The pod goes away at the verify's read: the download fails with the
// communication error and the session's end, not with a verify failure at
// an address of the program.
TEST(FlashE2e, APodLostDuringTheVerifyIsNoVerifyFailure)
{
    TempDir dir;
    // The memory reads of the connect and the download; the verify of the
    // program's 44 bytes is the last of them.
    auto counted = Download(dir, "ORLOTEST.FLM", 0x06, {}, {}, {}, "pod-count RX 3.80 len\n", " --trace");
    ASSERT_TRUE(counted.Run.Has("text=\"Flash Verify Done: 44 bytes verified.\\r\\n\"")) << counted.Run.out;
    std::smatch m;
    const std::regex count(R"(pod-count (\d+) "RX 3\.80 len")");
    ASSERT_TRUE(std::regex_search(counted.Run.out, m, count)) << counted.Run.out;
    const int reads = std::stoi(m[1]);
    ASSERT_GT(reads, 1);

    TempDir lost;
    auto s = Download(lost, "ORLOTEST.FLM", 0x06, {}, {}, {}, {}, " --fault gone@3.80%" + std::to_string(reads - 1));
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(": init: AG_Init 0314 reports failure (result 1)\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.Has("text=\"Flash Write Done: 44 bytes programmed.\\r\\n\"")) << r.out;
    EXPECT_FALSE(r.Has("Verify Failed")) << r.out;
    EXPECT_FALSE(r.Has("Verify Done")) << r.out;
    const std::string after = r.out.substr(r.out.find("> init 0314"));
    EXPECT_NE(after.find("message 8 \"Communcation error\"\npost message=1101 w=5 l=0\ninit 0314 result=1"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.Lines("message 8 ").size(), 1u) << r.out;
}

TEST(FlashE2e, ADownloadAfterAFailedConnectIsRefused)
{
    TempDir dir;
    auto s = Download(dir, "ORLOTEST.FLM", 0x17, {}, {}, "keep-going\nkill-pod\ninit 0100\ninit 0314\n");
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0100", "init"), "init 0100 result=1") << r.out;
    EXPECT_TRUE(r.Has("message 5 \"No Vasko found\"")) << r.out;
    EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=1") << r.out;
    EXPECT_FALSE(r.Has("Flash")) << r.out;
    EXPECT_FALSE(r.Has("callback progress")) << r.out;
}

// With "Cache memory" off the host reads what the target holds: program
// bytes that went to the download's cache but never reached flash are not
// shown as the flash's content.
TEST(FlashE2e, WithoutTheMemoryCacheACodeReadShowsTheTargetsFlash)
{
    TempDir dir;
    auto hex = ArmProgram("counter", "hex").string();
    auto s = Download(dir, "ORLOTEST.FLM", 0x17, hex, " -O32768",
                      "init 0100\nload " + hex + "\nread 08000000 8\ninit 0314\nread 08000000 8\n");
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto reads = r.Lines("read result=");
    ASSERT_EQ(reads.size(), 2u) << r.out;
    EXPECT_EQ(reads[0], "read result=0 error=00000000 bytes FF FF FF FF FF FF FF FF") << r.out;
    auto image = ArmImage("counter");
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "bytes %02X %02X %02X %02X %02X %02X %02X %02X", image[0], image[1], image[2],
                  image[3], image[4], image[5], image[6], image[7]);
    EXPECT_NE(reads[1].find(bytes), std::string::npos) << r.out;
}

// An algorithm built position-independent keeps its flash keys in its
// initialised data and reads them through R9: the call points R9 at that
// data, so the download works. The programming's progress steps once per
// page programmed and ends at 100.
TEST(FlashE2e, AnAlgorithmReadsItsDataThroughTheStaticBase)
{
    TempDir dir;
    auto s = Download(dir, "ORLOSTATIC.FLM", 0x03);
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=0") << r.out;
    EXPECT_FALSE(r.Has("Algorithm run fail")) << r.out;
    auto cmp = CompareFlash(ArmProgram("counter", "hex").string(), s.FlashFile);
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
    std::string programming = r.out.substr(r.out.find("label=\"Programing...\""));
    programming = programming.substr(0, programming.find("callback progress job=2"));
    size_t steps = 0;
    for (size_t at = programming.find("job=3"); at != std::string::npos; at = programming.find("job=3", at + 1))
        ++steps;
    // The program fits one page: its step, and the end at 100.
    EXPECT_EQ(steps, 2u) << programming;
    EXPECT_NE(programming.rfind("job=3 pos=100"), std::string::npos) << programming;
}

namespace {

std::map<std::string, uint32_t> RegisterValues(const std::string &text, const std::string &pattern)
{
    std::map<std::string, uint32_t> out;
    std::regex pair(pattern, std::regex::multiline);
    for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
        out[(*it)[1]] = uint32_t(std::stoul((*it)[2], nullptr, 16));
    return out;
}

} // namespace

TEST(FlashE2e, ADownloadedSysTickProgramStopsInItsHandlerWithTheRegistersQemuHas)
{
    if (!HaveProgram("qemu-system-arm") || !HaveProgram("gdb-multiarch"))
        GTEST_SKIP() << "qemu-system-arm or gdb-multiarch is not installed";
    auto sym = ArmSymbols("systick");
    ASSERT_TRUE(sym.count("handler_exit")) << "the systick program is not built";
    std::string stop = Hex(sym["handler_exit"]);
    TempDir dir;
    // Download through the flash algorithm, reset, a breakpoint in the
    // SysTick handler, two runs to it.
    auto s = Download(dir, "ORLOTEST.FLM", 0x17, ArmProgram("systick", "hex").string(), {}, {},
                      "init 040D\nbp " + stop + "\ngo\narmregs\ngo\narmregs\nread 20000000 8\n");
    auto &r = s.Run;
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.After("init 0314", "init"), "init 0314 result=0") << r.out;
    auto lines = r.Lines("armregs ");
    ASSERT_EQ(lines.size(), 2u) << r.out;
    std::vector<std::string> commands = {"break *0x" + stop};
    for (int i = 0; i < 2; ++i)
        commands.insert(commands.end(), {"continue", "echo @@stop\\n", "info registers"});
    std::string log = QemuGdb("netduinoplus2", ArmProgram("systick", "elf"), commands);
    auto first = log.find("@@stop"), second = log.find("@@stop", first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    std::string qemuStops[] = {log.substr(first, second - first), log.substr(second)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        auto q = RegisterValues(qemuStops[i], R"(^(\w+)\s+0x([0-9a-f]+)\s)");
        auto ours = RegisterValues(lines[size_t(i)], R"((\w+)=([0-9A-F]{8}))");
        ASSERT_EQ(q["pc"], sym["handler_exit"]) << log;
        for (int k = 0; k <= 12; ++k)
            EXPECT_EQ(Hex(ours["R" + std::to_string(k)]), Hex(q["r" + std::to_string(k)])) << k;
        EXPECT_EQ(Hex(ours["SP"]), Hex(q["sp"]));
        EXPECT_EQ(Hex(ours["LR"]), Hex(q["lr"]));
        EXPECT_EQ(Hex(ours["PC"]), Hex(q["pc"]));
        EXPECT_EQ(Hex(ours["xPSR"]), Hex(q["xpsr"]));
    }
    EXPECT_FALSE(r.Has("host error")) << r.out;
}

TEST(FlashE2e, ACoreLockedUpOnAnErasedFlashIsReportedAsItsStop)
{
    // What a failed download leaves: erased flash. The run ends in lockup
    // at FFFFFFFEh, and the host is told so.
    TempDir dir;
    auto library = (ProgramPath("orlo-agdihost").parent_path().parent_path() / "lib" / "libVSK_ARM.so").string();
    auto r = RunAgdiHost(dir, "sink\nhandover\ninit 0100\ninit 040D\ngo\narmregs\ninit 040C\n",
                         "--arm STM32F103C8", {"--library", library, "--enum", "EnumUvARM7"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto lines = r.Lines("armregs ");
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_NE(lines[0].find("PC=FFFFFFFE"), std::string::npos) << lines[0];
    EXPECT_TRUE(r.Has("message 2300 \"The core is locked up (a fault it could not take), stopped at PC = "
                      "0xFFFFFFFE\"")) << r.out;
}
