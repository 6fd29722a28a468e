#include "common/Platform.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/UserHome.h"
#include "common/Prompt.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(Platform, AtomicWriteSavesNamesUpToTheFileSystemsLimit)
{
    test::TempDir dir;
    // 255 bytes is the longest name the file systems allow; the temporary
    // file beside it must not need more.
    for (size_t length : {249u, 250u, 254u, 255u}) {
        const fs::path f = dir / std::string(length, 'n');
        std::string err;
        EXPECT_TRUE(WriteFileAtomic(f, std::string("x"), &err)) << length << ": " << err;
        EXPECT_EQ(test::ReadFileText(f), "x");
        fs::remove(f);
    }
}

TEST(Platform, AtomicWriteRemovesWhatInterruptedSavesLeft)
{
    test::TempDir dir;
    // A child that ends at once leaves a process id that no longer runs.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    waitpid(gone, &status, 0);
    const std::string stale = ".orlo-" + std::to_string(gone) + "-abcdef";
    const std::string live = ".orlo-" + std::to_string(getppid()) + "-ghijkl";
    for (const std::string &name : {stale, live, std::string(".orlo-notes"), std::string("keep.txt")})
        test::WriteFileText(dir / name, "left");
    ASSERT_TRUE(WriteFileAtomic(dir / "out.bin", std::string("new")));
    EXPECT_FALSE(fs::exists(dir / stale)) << "left by a writer that no longer runs";
    EXPECT_TRUE(fs::exists(dir / live)) << "a running writer's file stays";
    EXPECT_TRUE(fs::exists(dir / ".orlo-notes"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
}

TEST(Platform, ReadRefusesWhatIsNoFileOrTooLarge)
{
    test::TempDir dir;
    test::WriteFileText(dir / "ten.bin", "0123456789");
    std::vector<uint8_t> bytes{1};
    std::string err;
    EXPECT_TRUE(ReadFileBytes(dir / "ten.bin", bytes, &err, 10)) << err;
    EXPECT_EQ(bytes.size(), 10u);
    EXPECT_FALSE(ReadFileBytes(dir / "ten.bin", bytes, &err, 9));
    EXPECT_NE(err.find("larger than 9 bytes"), std::string::npos) << err;
    // An endless device and a pipe are refused at once, never read until
    // memory runs out.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const fs::path &p : {fs::path("/dev/zero"), dir / "fifo"}) {
        err.clear();
        EXPECT_FALSE(ReadFileBytes(p, bytes, &err)) << p;
        EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    }
    EXPECT_EQ(bytes.size(), 10u) << "left as it was";
}

TEST(Platform, SameFileByDeviceAndInode)
{
    test::TempDir dir;
    test::WriteFileText(dir / "a.asm", "x");
    fs::create_hard_link(dir / "a.asm", dir / "b.asm");
    fs::create_symlink(dir / "a.asm", dir / "c.asm");
    EXPECT_TRUE(IsSameFile(dir / "a.asm", dir / "b.asm"));
    EXPECT_TRUE(IsSameFile(dir / "a.asm", dir / "c.asm"));
    EXPECT_TRUE(IsSameFile(dir / "a.asm", dir / "." / "a.asm"));
    test::WriteFileText(dir / "d.asm", "x");
    EXPECT_FALSE(IsSameFile(dir / "a.asm", dir / "d.asm"));
    EXPECT_FALSE(IsSameFile(dir / "a.asm", dir / "missing.asm"));
}

// A file changed in any way that matters tells from its stamp: appended to
// (size), touched (time, to the nanosecond), replaced by a copy of the same
// size and time (inode); reading it or a link to it does not.
TEST(Platform, FileStampTellsVersionsApart)
{
    test::TempDir dir;
    const fs::path f = dir / "s.asm";
    test::WriteFileText(f, "abc\n");
    const TFileStamp first = FileStampOf(f);
    ASSERT_TRUE(first.Exists);
    EXPECT_EQ(first.Size, 4u);
    (void)test::ReadFileText(f);
    EXPECT_EQ(FileStampOf(f), first);
    fs::create_symlink(f, dir / "link.asm");
    EXPECT_EQ(FileStampOf(dir / "link.asm"), first);

    const auto time = fs::last_write_time(f);
    fs::last_write_time(f, time + std::chrono::nanoseconds(1000));
    EXPECT_NE(FileStampOf(f), first);
    fs::last_write_time(f, time);
    EXPECT_EQ(FileStampOf(f), first);

    test::WriteFileText(dir / "copy.asm", "xyz\n");
    fs::last_write_time(dir / "copy.asm", time);
    fs::rename(dir / "copy.asm", f);
    const TFileStamp replaced = FileStampOf(f);
    EXPECT_EQ(replaced.Size, first.Size);
    EXPECT_EQ(replaced.ModifiedNs, first.ModifiedNs);
    EXPECT_NE(replaced, first);

    {
        std::ofstream(f, std::ios::app) << "more\n";
    }
    fs::last_write_time(f, time);
    EXPECT_NE(FileStampOf(f), replaced);

    EXPECT_FALSE(FileStampOf(dir / "missing.asm").Exists);
    EXPECT_FALSE(FileStampOf(dir.path()).Exists); // a folder is no file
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

// With HOME and the XDG variables unset, the per-user folders lie in the
// home folder of the password database, never in the shared temporary
// folder. (In a child process: the environment of the others stays.)
TEST(Platform, UserFoldersWithoutHomeComeFromThePasswordDatabase)
{
    const struct passwd *pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the password database";
    const std::string home = pw->pw_dir;
    const pid_t child = fork();
    if (child == 0) {
        for (const char *v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                              "XDG_RUNTIME_DIR"})
            ::unsetenv(v);
        int bad = 0;
        for (const fs::path &dir : {UserConfigDir(), UserStateDir(), UserDataDir(), UserCacheDir(), UserRuntimeDir()}) {
            if (dir.string().rfind(home + "/", 0) != 0 || !fs::is_directory(dir)) {
                std::fprintf(stderr, "%s is not in %s\n", dir.c_str(), home.c_str());
                ++bad;
            }
        }
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A per-user folder that another user made (at the XDG variable's place,
// or under the home folder) is not taken: the next place is, or none.
TEST(Platform, AUserFolderMadeByAnotherUserIsRefused)
{
    test::TempDir dir;
    fs::create_directories(dir / "shared" / "orlo");
    fs::create_directories(dir / "home" / ".config");
    if (::chown((dir / "shared" / "orlo").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "a folder of another owner cannot be made here";
    const pid_t child = fork();
    if (child == 0) {
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "shared").c_str(), 1);
        int bad = UserConfigDir() != dir / "home" / ".config" / "orlo";
        // Under the home folder too: nothing is left.
        if (::chown((dir / "home" / ".config" / "orlo").c_str(), 65534, 65534) != 0)
            bad |= 2;
        bad |= UserConfigDir().empty() ? 0 : 4;
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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

// A line of a file as the editor numbers it: lines end at CR, LF or CR LF.
TEST(Platform, ReadFileLineEndsLinesAsTheEditorDoes)
{
    test::TempDir dir;
    const fs::path f = dir / "s.asm";
    const struct {
        const char *what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "a\nbb\nccc\n", {"a", "bb", "ccc"}},
        {"CR LF", "a\r\nbb\r\nccc", {"a", "bb", "ccc"}},
        {"CR only", "a\rbb\rccc\r", {"a", "bb", "ccc"}},
        {"mixed, empty lines", "a\r\rb\n\nc\r\n\r\nd", {"a", "", "b", "", "c", "", "d"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        // The CR of a CR LF is the last byte of one read, the LF the first of the next.
        {"CR LF across reads", std::string(65535, 'x') + "\r\nnext\rlast", {std::string(255, 'x'), "next", "last"}},
    };
    for (const auto &c : cases) {
        test::WriteFileText(f, c.text);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::string out;
            EXPECT_TRUE(ReadFileLine(f, int(i + 1), 255, out)) << c.what << " line " << i + 1;
            EXPECT_EQ(out, c.lines[i]) << c.what << " line " << i + 1;
        }
        std::string out;
        EXPECT_FALSE(ReadFileLine(f, int(c.lines.size() + 2), 255, out)) << c.what;
    }
}

// Whether a file lies in a folder: by its place once links are followed
// (a link in the folder that leads out of it is outside), whatever the
// spelling of either path.
TEST(Platform, LiesInFolderFollowsLinksAndNames)
{
    test::TempDir dir;
    const fs::path prj = dir / "prj", home = dir / "home";
    fs::create_directories(prj / "sub");
    fs::create_directories(home);
    fs::create_directories(dir / "prjx");
    test::WriteFileText(prj / "A.ASM", "");
    test::WriteFileText(home / "B.ASM", "");
    fs::create_symlink("../home/B.ASM", prj / "OUT.ASM");
    fs::create_symlink("A.ASM", prj / "IN.ASM");
    fs::create_symlink(prj, dir / "via");
    struct Case {
        fs::path file, folder;
        bool in;
    };
    const Case cases[] = {
        {prj / "A.ASM", prj, true},
        {prj / "sub" / "NEW.ASM", prj, true},               // no file yet
        {prj / "IN.ASM", prj, true},                         // a link that stays
        {prj / "OUT.ASM", prj, false},                       // a link that leads out
        {home / "B.ASM", prj, false},
        {prj / ".." / "home" / "B.ASM", prj, false},
        {dir / "prjx" / "C.ASM", prj, false},                // a longer name that begins alike
        {dir / "via" / "A.ASM", prj, true},                  // through a link to the folder
        {prj / "A.ASM", dir / "via", true},
        {prj / "A.ASM", prj.string() + "/", true},
        {prj, prj, false},                                   // the folder itself
        {fs::path("relative/A.ASM"), prj, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LiesInFolder(c.file, c.folder), c.in) << c.file << " in " << c.folder;
}

// A HOME that is not this user's own (kept from another user by sudo -E or
// su without -) is passed over for the password database's home.
// XDG_DATA_HOME in a shared sticky folder, where another account put a link
// "orlo" to a folder of the user's own (or a link higher up): a link that
// neither the user nor root owns is refused, since its owner may re-point
// it after the check; the home folder's place is taken instead. A link of
// the user's own is followed, and the folder is named without links.
TEST(Platform, APerUserFolderReachedThroughAnotherUsersLinkIsRefused)
{
    test::TempDir dir;
    const fs::path shared = dir / "shared", mine = dir / "mine", upper = dir / "upper", home = dir / "home";
    fs::create_directories(shared);
    fs::create_directories(mine);
    fs::create_directories(upper / "data");
    fs::create_directories(home);
    ::chmod(shared.c_str(), 01777);
    ::chmod(mine.c_str(), 0700);
    fs::create_directory_symlink(mine, shared / "orlo");
    fs::create_directory_symlink(upper, shared / "up");
    // Tests run as root here: another owner is given with lchown.
    if (::lchown((shared / "orlo").c_str(), 12345, 12345) != 0 || ::lchown((shared / "up").c_str(), 12345, 12345) != 0)
        GTEST_SKIP() << "a link of another owner cannot be made here (lchown needs root)";
    const fs::path homeData = fs::canonical(home) / ".local" / "share" / "orlo";
    struct TCase {
        const char *name;
        fs::path xdg;
        bool othersLink;   // the link is another user's
        fs::path expected; // the folder UserDataDir gives
    } cases[] = {
        {"another user's link at orlo", shared, true, homeData},
        {"another user's link above", shared / "up" / "data", true, homeData},
        {"the user's own link at orlo", shared, false, fs::canonical(mine)},
        {"the user's own link above", shared / "up" / "data", false, fs::canonical(upper) / "data" / "orlo"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uid_t owner = c.othersLink ? 12345 : ::geteuid();
        ASSERT_EQ(::lchown((shared / "orlo").c_str(), owner, owner), 0);
        ASSERT_EQ(::lchown((shared / "up").c_str(), owner, owner), 0);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", c.xdg.c_str(), 1);
            const std::string got = UserDataDir().string();
            ssize_t written = ::write(pipeFds[1], got.data(), got.size());
            _exit(written == ssize_t(got.size()) ? 0 : 1);
        }
        ::close(pipeFds[1]);
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(got, c.expected.string());
    }
}

TEST(Platform, AHomeOfAnotherOwnerIsPassedOver)
{
    const struct passwd *pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_dir || pw->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the password database";
    test::TempDir dir;
    fs::create_directories(dir / "theirs");
    if (::chown((dir / "theirs").c_str(), 65534, 65534) != 0 || ::geteuid() == 65534)
        GTEST_SKIP() << "a folder of another owner cannot be made here";
    const char *before = std::getenv("HOME");
    const std::string kept = before ? before : "";
    ::setenv("HOME", (dir / "theirs").c_str(), 1);
    const fs::path home = UserHomeDir();
    ::setenv("HOME", (dir / "mine-missing").c_str(), 1);
    const fs::path missing = UserHomeDir();
    if (before)
        ::setenv("HOME", kept.c_str(), 1);
    else
        ::unsetenv("HOME");
    EXPECT_EQ(home, fs::path(pw->pw_dir));
    EXPECT_EQ(missing, fs::path(pw->pw_dir));
}

// Run as another, ordinary user (setpriv) with no usable folder of its own:
// HOME unset (the password database's home does not exist), or a home whose
// orlo folders an earlier run as root left behind. Nothing is written in the
// working folder, nothing in the folders of root, and the program says once
// that the features needing a folder of the user's own are off.
TEST(Platform, WithoutAFolderOfItsOwnAUserGetsOneWordAndNoFileInTheWorkingFolder)
{
    if (::geteuid() != 0 || !test::HaveProgram("setpriv"))
        GTEST_SKIP() << "needs root and setpriv to run as another user";
    const fs::path orlotool = test::ProgramPath("orlotool");
    if (!fs::exists(orlotool))
        GTEST_SKIP() << "orlotool is not built";
    const struct passwd *nobody = ::getpwuid(65534);
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path work = dir / "work", home = dir / "home";
    fs::create_directories(work);
    for (const char *sub : {".config/orlo", ".local/state/orlo", ".local/share/orlo", ".cache/orlo"})
        fs::create_directories(home / sub);
    // The orlo folders are root's (0700); the rest of the home is the user's.
    for (const fs::path &p : {work, home, home / ".config", home / ".local", home / ".local/state",
                              home / ".local/share", home / ".cache"})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
    for (const char *sub : {".config/orlo", ".local/state/orlo", ".local/share/orlo", ".cache/orlo"})
        ::chmod((home / sub).c_str(), 0700);
    const std::string word = GetMessageText(MsgNoPrivateFolder, false);
    const std::string wordStart = word.substr(0, word.find("%s"));
    struct Case {
        const char *name;
        std::string environment; // for env -i
    } cases[] = {
        {"HOME unset", ""},
        {"root's orlo folders in the home", "HOME=" + home.string()},
    };
    if (nobody && nobody->pw_dir && fs::exists(nobody->pw_dir))
        cases[0].name = nullptr; // the password database's home exists: not this case
    for (const Case &c : cases) {
        if (!c.name)
            continue;
        SCOPED_TRACE(c.name);
        const std::string command = "cd \"$1\" && exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i "
                                    "PATH=/usr/bin:/bin ORLO_LANG=en " +
                                    c.environment + " \"$2\" pod monitor --chip 0 file";
        const auto r = test::RunProgram("/bin/sh", {"-c", command, "sh", work.string(), orlotool.string()});
        EXPECT_NE(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(fs::is_empty(work)) << r.err;
        for (const char *sub : {".config/orlo", ".local/state/orlo", ".local/share/orlo", ".cache/orlo"})
            EXPECT_TRUE(fs::is_empty(home / sub)) << sub;
        size_t said = 0;
        for (size_t at = r.err.find(wordStart); at != std::string::npos; at = r.err.find(wordStart, at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << r.err;
    }
}
