// Build outputs and the object-file commands.
#include "mcs51/MemoryImages.h"
#include "common/Messages.h"
#include "tests/support/TestSupport.h"
#include "builder/BuildOutputs.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace orlo;

namespace {

// Each test gets a new temporary folder as its project directory, a sink that records every
// message, and a TObjectFiles that shares the test's images and the project's settings, so the
// files WriteBuildOutput writes can be checked in temp.
struct OutputsFixture : ::testing::Test {
    orlo::test::TempDir temp;
    RecordingMessageSink sink;
    TProject project{sink};
    TMemoryImages images;
    TObjectFiles files{images, project.ProjectSettings, sink};

    void SetUp() override
    {
        project.ProjectDir = temp.path().string() + "/";
        project.ProjectFileName = "Demo.prj";
        // Fills 0x41 bytes at 0100h..0140h with 00h..40h, matching the inclusive range
        // 0x100..0x140 used below; that is why DEMO.BIN must be 0x41 bytes long.
        for (int i = 0; i < 0x41; ++i)
            images.CodeImage[0x100 + i] = uint8_t(i);
    }
};

TEST_F(OutputsFixture, WriteBuildOutputFollowsTheCodeRange)
{
    project.ProjectSettings.AutoBin = 1;
    project.ProjectSettings.AutoHex = 1;
    project.ProjectSettings.DefaultAddress = 1;
    // An old DEMO.HEX is put in place first, so reading new records back proves the file was
    // replaced and not left as "old".
    orlo::test::WriteFileText(temp / "DEMO.HEX", "old");
    WriteBuildOutput(project, files, 0x100, 0x140);
    EXPECT_EQ(project.ProjectSettings.StartAddress, 0x100);
    EXPECT_EQ(project.ProjectSettings.EndAddress, 0x140);
    EXPECT_EQ(files.DisasmStart, 0x100u);
    EXPECT_EQ(files.DisasmEnd, 0x140u);
    std::string hex = orlo::test::ReadFileText(temp / "DEMO.HEX");
    // With no main source, the file names come from Demo.prj in upper case. ":20010000" is a
    // 20h-byte (32-byte) data record at 0100h, the first record of the range.
    EXPECT_EQ(hex.substr(0, 9), ":20010000");
    // The end record carries the range start 0100h as its address and is followed by CR LF and a
    // Ctrl-Z byte.
    EXPECT_NE(hex.find(":00010001FE\r\n\x1A"), std::string::npos) << hex;
    EXPECT_EQ(fs::file_size(temp / "DEMO.BIN"), 0x41u);

    // A single main source names the files; without Auto flags only the
    // ranges change.
    project.MainSourceName = "blink.asm";
    project.ProjectSettings.AutoBin = 0;
    WriteBuildOutput(project, files, 0x100, 0x100);
    EXPECT_TRUE(fs::exists(temp / "BLINK.HEX"));
    EXPECT_FALSE(fs::exists(temp / "BLINK.BIN"));
    project.ProjectSettings.AutoHex = 0;
    project.ProjectSettings.DefaultAddress = 0;
    // With AutoHex and DefaultAddress cleared, StartAddress keeps 0x100 from the call before,
    // while DisasmEnd still follows the new end 0x20.
    WriteBuildOutput(project, files, 0x10, 0x20);
    EXPECT_EQ(project.ProjectSettings.StartAddress, 0x100);
    EXPECT_EQ(files.DisasmEnd, 0x20u);
}

TEST_F(OutputsFixture, LoadObjectResetsAndDownloads)
{
    // The hooks append to this list, so the test checks both which calls are made and their order.
    std::vector<std::string> calls;
    TObjectCommandHooks hooks;
    hooks.ResetTarget = [&] { calls.push_back("reset"); };
    hooks.DownloadProgram = [&](uint16_t s, uint32_t n) {
        calls.push_back("download " + std::to_string(s) + " " + std::to_string(n));
    };
    orlo::test::WriteFileText(temp / "P.BIN", std::string(5, '\x22'));
    // With 0 in the first field the command fails and calls neither hook. With 2 it resets, then
    // downloads from address 0 with the file's length of 5.
    EXPECT_FALSE(LoadObjectCommand(files, project.ProjectSettings, {0, 0, (temp / "P.BIN").string(), true}, hooks));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(LoadObjectCommand(files, project.ProjectSettings, {2, 0, (temp / "P.BIN").string(), true}, hooks));
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "download 0 5"}));
    // The five 22h bytes land in the code image from address 0, so index 4 holds the last of them.
    EXPECT_EQ(images.CodeImage[4], 0x22);
    // An unreadable address still resets and downloads.
    calls.clear();
    // An empty file name still returns true and calls both hooks.
    EXPECT_TRUE(LoadObjectCommand(files, project.ProjectSettings, {1, 0, "", true}, hooks));
    EXPECT_EQ(calls.size(), 2u);
}

TEST(BuildOutputsText, NotSupportedSuffix)
{
    // The suffix is empty when the first argument is true; otherwise it is a parenthesised note
    // around message 968.
    EXPECT_EQ(NotSupportedSuffix(true, false), "");
    EXPECT_EQ(NotSupportedSuffix(false, false), " (Pyxis " + GetMessageText(968, false) + ")");
}

} // namespace
