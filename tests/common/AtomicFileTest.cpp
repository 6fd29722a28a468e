#include "common/AtomicFile.h"
#include "common/Platform.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orlo;
namespace fs = std::filesystem;

namespace {

size_t FilesIn(const fs::path &dir)
{
    size_t n = 0;
    for ([[maybe_unused]] auto &e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// A piece of n bytes whose text tells where it came from.
std::string Piece(size_t index, size_t n)
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + (index * 7 + i) % 26);
    return s;
}

} // namespace

// Pieces of every size (tiny ones, ones that fill the writer's buffer many
// times over, one larger than the buffer after buffered ones) reach the file
// in order; the target keeps its old text until Commit.
TEST(AtomicFile, PiecesReplaceTheTargetInOrderAtCommit)
{
    struct Case {
        const char *name;
        std::vector<size_t> sizes;
        TFileFlush flush;
    };
    const std::vector<Case> cases = {
        {"none", {}, TFileFlush::Durable},
        {"empty pieces", {0, 0, 1, 0}, TFileFlush::Durable},
        {"many small", std::vector<size_t>(6000, 97), TFileFlush::Regenerable},
        {"large after small", {10, 200000, 3 << 20, 5, 300000}, TFileFlush::Regenerable},
        {"around the direct size", {10, 65535, 65536, 65537, 3, 65535}, TFileFlush::Durable},
        {"one large", {1 << 20}, TFileFlush::Durable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path target = dir / "out.lst";
        test::WriteFileText(target, "old");
        std::string expected, error;
        TAtomicFile file(target, c.flush);
        ASSERT_TRUE(file.Open(&error)) << error;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string piece = Piece(i, c.sizes[i]);
            file.Write(piece);
            expected += piece;
        }
        EXPECT_EQ(test::ReadFileText(target), "old");
        ASSERT_TRUE(file.Commit(&error)) << error;
        EXPECT_TRUE(test::ReadFileText(target) == expected) << "the file differs from what was written";
        EXPECT_EQ(FilesIn(dir.path()), 1u) << "no temporary file is left";
    }
}

// A writer given up before Commit (an error on the way, an exception) leaves
// the target as it was and removes what it wrote.
TEST(AtomicFile, AnAbandonedWriterLeavesTheTarget)
{
    test::TempDir dir;
    const fs::path target = dir / "out.hex";
    test::WriteFileText(target, "old");
    {
        TAtomicFile file(target, TFileFlush::Regenerable);
        ASSERT_TRUE(file.Open());
        file.Write(Piece(0, 1 << 20));
        EXPECT_EQ(FilesIn(dir.path()), 2u);
    }
    EXPECT_EQ(test::ReadFileText(target), "old");
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// A write that fails part-way (here the file size limit) is reported by
// Commit, which then leaves the target as it was: a short file never
// replaces a good one.
TEST(AtomicFile, AFailedWriteIsReportedAtCommit)
{
    test::TempDir dir;
    const fs::path target = dir / "out.lst";
    test::WriteFileText(target, "old");
    // In a child, so that the limit binds no other test.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            100000, 100000
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        TAtomicFile file(target, TFileFlush::Regenerable);
        std::string error;
        if (!file.Open(&error))
            _exit(11);
        for (int i = 0; i < 100; ++i)
            file.Write(Piece(i, 10000));
        const bool committed = file.Commit(&error);
        _exit(committed ? 12 : error.find("cannot write") != std::string::npos ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: not opened, 12: committed, 13: no write error";
    EXPECT_EQ(test::ReadFileText(target), "old");
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// A symbolic link is written through (the link stays and its target, also
// one reached by a relative link or not yet existing, gets the text); a
// read-only file is refused and left as it was.
TEST(AtomicFile, LinksAreWrittenThroughAndReadOnlyFilesRefused)
{
    test::TempDir dir;
    fs::create_directories(dir / "real");
    test::WriteFileText(dir / "real" / "TOOLS.INI", "old");
    fs::create_symlink("real/TOOLS.INI", dir / "link1");
    fs::create_symlink(dir / "link1", dir / "link2");
    fs::create_symlink("real/NEW.INI", dir / "dangling");
    for (const char *link : {"link2", "dangling"}) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomic(dir / link, std::string("new"), &error)) << error;
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        EXPECT_EQ(test::ReadFileText(dir / link), "new") << link;
    }
    EXPECT_EQ(test::ReadFileText(dir / "real" / "NEW.INI"), "new");

    const fs::path locked = dir / "real" / "LOCKED.C";
    test::WriteFileText(locked, "keep");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(locked, dir / "locked-link");
    for (const fs::path &p : {locked, dir / "locked-link"}) {
        std::string error;
        EXPECT_FALSE(WriteFileAtomic(p, std::string("changed"), &error)) << p;
        EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    }
    EXPECT_EQ(test::ReadFileText(locked), "keep");
    EXPECT_EQ(FilesIn(dir / "real"), 3u);
}

// A replaced file keeps its owner and group (where this process may give
// them: root may give any) and its permissions; a file with another hard
// link is written in place, so that every name shows the new text, and
// nothing is left beside it.
TEST(AtomicFile, OwnerGroupAndHardLinksAreKept)
{
    test::TempDir dir;
    const fs::path own = dir / "own.hex";
    test::WriteFileText(own, "old");
    ::chmod(own.c_str(), 0640);
    // Another owner and group where the process may set them (root), else
    // the process's own.
    const uid_t uid = ::geteuid() == 0 ? 65534 : ::geteuid();
    const gid_t gid = ::geteuid() == 0 ? 65534 : ::getegid();
    ASSERT_EQ(::chown(own.c_str(), uid, gid), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(own, std::string("new"), &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadFileText(own), "new");

    const fs::path linked = dir / "linked.hex", other = dir / "other-name.hex";
    test::WriteFileText(linked, std::string(100000, 'o'));
    fs::create_hard_link(linked, other);
    for (TFileFlush flush : {TFileFlush::Durable, TFileFlush::Regenerable}) {
        const std::string text = flush == TFileFlush::Durable ? "new text" : std::string(300000, 'n');
        TAtomicFile file(linked, flush);
        ASSERT_TRUE(file.Open(&error)) << error;
        file.Write(text);
        ASSERT_TRUE(file.Commit(&error)) << error;
        EXPECT_TRUE(fs::equivalent(linked, other));
        EXPECT_EQ(fs::hard_link_count(linked), 2u);
        EXPECT_TRUE(test::ReadFileText(other) == text);
        EXPECT_EQ(FilesIn(dir.path()), 3u) << "no backup or temporary file is left";
    }
}
