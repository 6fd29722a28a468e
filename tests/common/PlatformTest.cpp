#include "common/Platform.h"
#include "common/Prompt.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orlo;
namespace fs = std::filesystem;

TEST(Platform, AtomicWriteReplacesWholeFile)
{
    test::TempDir dir;
    fs::path f = dir / "a.bin";
    std::string err;
    ASSERT_TRUE(WriteFileAtomic(f, std::string("first"), &err)) << err;
    ASSERT_TRUE(WriteFileAtomic(f, std::string("2nd"), &err)) << err;
    EXPECT_EQ(test::ReadFileText(f), "2nd");
    // No temporary file is left behind.
    size_t n = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator(dir.path()))
        ++n;
    EXPECT_EQ(n, 1u);
}

TEST(Platform, AtomicWriteReportsFailure)
{
    test::TempDir dir;
    std::string err;
    EXPECT_FALSE(WriteFileAtomic(dir / "missing" / "x.bin", std::string("x"), &err));
    EXPECT_NE(err.find("missing"), std::string::npos);
}

TEST(Platform, ReadReportsWhatCannotBeRead)
{
    test::TempDir dir;
    test::WriteFileText(dir / "a.bin", std::string("ab\0c", 4));
    std::vector<uint8_t> bytes;
    std::string err;
    ASSERT_TRUE(ReadFileBytes(dir / "a.bin", bytes, &err)) << err;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
    // A missing file and a folder are errors with the path named, never an
    // exception, and leave the output as it was.
    fs::create_directory(dir / "folder");
    for (const fs::path &bad : {dir / "missing.bin", dir / "folder"}) {
        err.clear();
        EXPECT_FALSE(ReadFileBytes(bad, bytes, &err)) << bad;
        EXPECT_NE(err.find(bad.filename().string()), std::string::npos) << err;
        EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c'})) << bad;
    }
}

TEST(Platform, LanguageOverride)
{
    setenv("ORLO_LANG", "zh", 1);
    EXPECT_TRUE(SystemLanguageIsChinese());
    setenv("ORLO_LANG", "en", 1);
    EXPECT_FALSE(SystemLanguageIsChinese());
    unsetenv("ORLO_LANG");
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_TRUE(SystemLanguageIsChinese());
    setenv("LC_ALL", "C", 1);
    EXPECT_FALSE(SystemLanguageIsChinese());
    setenv("ORLO_LANG", "en", 1);
}

TEST(Platform, CaseInsensitiveLookupKeepsNameOnDisk)
{
    test::TempDir dir;
    test::WriteFileText(dir / "Main.Asm", "x");
    EXPECT_EQ(FindFileIgnoringCase(dir.path(), "MAIN.ASM").filename(), "Main.Asm");
    EXPECT_EQ(FindFileIgnoringCase(dir.path(), "other.asm").filename(), "other.asm");
    EXPECT_TRUE(SameTextIgnoringCase("abc", "ABC"));
    EXPECT_FALSE(SameTextIgnoringCase("abc", "ABD"));
}

TEST(Platform, UserFoldersFollowXdg)
{
    // ctest points XDG_STATE_HOME into the build tree.
    fs::path state = UserStateDir();
    EXPECT_TRUE(fs::is_directory(state));
    EXPECT_EQ(state.filename(), "orlo");
}

TEST(Prompt, ScriptedPromptRecordsAndAnswers)
{
    ScriptedPrompt p;
    ScopedPrompt scope(p);
    p.buttonAnswers.push_back(BtnNo);
    EXPECT_EQ(Prompt().Message(PromptKind::Question, "Q", "Save?", BtnYes | BtnNo), BtnNo);
    EXPECT_EQ(Prompt().Message(PromptKind::Information, "I", "Done", BtnOk), BtnOk);
    p.textAnswers.push_back(std::string("42"));
    EXPECT_EQ(Prompt().Input("V", "Value", "0"), std::optional<std::string>("42"));
    EXPECT_EQ(Prompt().File({}), std::nullopt);
    ASSERT_EQ(p.records.size(), 4u);
    EXPECT_EQ(p.records[0].text, "Save?");
}
