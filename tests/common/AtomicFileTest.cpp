#include "common/AtomicFile.h"
#include "common/LeftBackups.h"
#include "common/Platform.h"
#include "common/Reasons.h"

#include "support/FileFaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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

// Runs body in a child process under a file size limit of limit bytes, with
// SIGXFSZ set to disposition (so that the limit binds no other test); the
// child's wait status (exit code 10: the limit could not be set).
int StatusUnderSizeLimit(rlim_t limit, sighandler_t disposition, const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, disposition);
        struct rlimit l {
            limit, limit
        };
        _exit(setrlimit(RLIMIT_FSIZE, &l) != 0 ? 10 : body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        ADD_FAILURE() << "no child process";
    return status;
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
    const int status = StatusUnderSizeLimit(100000, SIG_IGN, [&] {
        TAtomicFile file(target, TFileFlush::Regenerable);
        std::string error;
        if (!file.Open(&error))
            return 11;
        for (int i = 0; i < 100; ++i)
            file.Write(Piece(i, 10000));
        const bool committed = file.Commit(&error);
        return committed ? 12 : error.find("cannot write") != std::string::npos ? 0 : 13;
    });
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

namespace {

// The names in dir (sorted), for a message that shows what was left.
std::string NamesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto &n : names)
        s += n + " ";
    return s;
}

// Writes text to target in pieces of 100 KB (each written as it comes).
bool WriteInPieces(const fs::path &target, TFileFlush flush, const std::string &text, std::string &error)
{
    TAtomicFile file(target, flush);
    if (!file.Open(&error))
        return false;
    for (size_t at = 0; at < text.size(); at += 100000)
        file.Write(std::string_view(text).substr(at, 100000));
    return file.Commit(&error);
}

// Writes text over target in pieces in a child process whose writers' calls
// go through hook (which kills it at the call chosen); the child's wait
// status, and its process id in *pid.
int StatusOfAKilledWrite(const fs::path &target, const std::string &text, TFileFaultHook hook, pid_t *pid = nullptr)
{
    const pid_t child = fork();
    if (pid)
        *pid = child;
    if (child == 0) {
        SetFileFaultHook(hook);
        std::string error;
        WriteInPieces(target, TFileFlush::Durable, text, error);
        _exit(1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        ADD_FAILURE() << "no child process";
    return status;
}

} // namespace

// A write, fsync, rename or truncate that fails (a full disk, an I/O error,
// the size limit) at the first, a middle or the last call: the target holds
// its old text whole, under every name of a hard-linked one; no temporary
// file or backup is left; the error names the call's failure and the file.
TEST(AtomicFile, AFailedCallAnywhereLeavesTheOldTextWhole)
{
    struct Case {
        const char *name;
        bool hardLinked;
        TFileFlush flush;
        size_t oldSize, newSize;
    };
    const Case cases[] = {
        {"replaced, durable, growing", false, TFileFlush::Durable, 5000, 700000},
        {"replaced, regenerable, shrinking", false, TFileFlush::Regenerable, 300000, 1000},
        {"in place, durable, growing", true, TFileFlush::Durable, 200000, 700000},
        {"in place, durable, shrinking", true, TFileFlush::Durable, 700000, 150000},
        {"in place, regenerable, growing", true, TFileFlush::Regenerable, 4096, 500000},
    };
    const int errors[] = {ENOSPC, EIO, EFBIG};
    for (const Case &c : cases) {
        test::TempDir dir;
        const fs::path target = dir / "PROG.HEX", other = dir / "other-name.hex";
        const std::string oldText = Piece(1, c.oldSize), newText = Piece(2, c.newSize);
        auto reset = [&] {
            fs::remove(other);
            test::WriteFileText(target, oldText);
            if (c.hardLinked)
                fs::create_hard_link(target, other);
        };
        reset();
        int calls = 0;
        std::string error;
        {
            test::ScopedFileFaults count;
            ASSERT_TRUE(WriteInPieces(target, c.flush, newText, error)) << c.name << ": " << error;
            calls = count.Calls();
        }
        ASSERT_GE(calls, 2) << c.name;
        ASSERT_TRUE(test::ReadFileText(target) == newText) << c.name;
        const size_t files = FilesIn(dir.path());
        const int positions[] = {1, (calls + 1) / 2, calls};
        for (size_t p = 0; p < 3; ++p) {
            const int err = errors[p];
            SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(positions[p]) + " of " +
                         std::to_string(calls) + ": " + std::strerror(err));
            reset();
            error.clear();
            {
                test::ScopedFileFaults fault(positions[p], err);
                EXPECT_FALSE(WriteInPieces(target, c.flush, newText, error));
            }
            EXPECT_TRUE(test::ReadFileText(target) == oldText) << "the old text is not whole";
            if (c.hardLinked) {
                EXPECT_TRUE(fs::equivalent(target, other));
                EXPECT_TRUE(test::ReadFileText(other) == oldText);
            }
            EXPECT_EQ(FilesIn(dir.path()), files) << NamesIn(dir.path());
            EXPECT_NE(error.find(target.string()), std::string::npos) << error;
            EXPECT_NE(error.find(std::strerror(err)), std::string::npos) << error;
        }
    }
}

// An in-place write whose undo fails too (the disk stays broken): the old
// text is kept in the backup beside the file, whole, and the error says
// where it is.
TEST(AtomicFile, AnInPlaceWriteThatCannotBeUndoneKeepsItsBackup)
{
    test::TempDir dir;
    const fs::path target = dir / "MAIN.C", other = dir / "copy.c";
    const std::string oldText = Piece(3, 150000), newText = Piece(4, 200000);
    test::WriteFileText(target, oldText);
    fs::create_hard_link(target, other);
    int calls = 0;
    std::string error;
    {
        test::ScopedFileFaults count;
        ASSERT_TRUE(WriteInPieces(target, TFileFlush::Durable, newText, error)) << error;
        calls = count.Calls();
    }
    test::WriteFileText(target, oldText);
    {
        // The target's fsync, the last call, and everything after it.
        test::ScopedFileFaults fault(calls, EIO, true);
        EXPECT_FALSE(WriteInPieces(target, TFileFlush::Durable, newText, error));
    }
    const std::string marker = "the old text is in ";
    const size_t at = error.find(marker);
    ASSERT_NE(at, std::string::npos) << error;
    const fs::path backup = error.substr(at + marker.size());
    EXPECT_EQ(backup.parent_path(), dir.path());
    EXPECT_TRUE(backup.filename().string().starts_with(".MAIN.C.orlo-backup-")) << backup;
    EXPECT_TRUE(test::ReadFileText(backup) == oldText);
    EXPECT_EQ(FilesIn(dir.path()), 3u) << NamesIn(dir.path());
}

namespace {

// The call of the writers at which KillingHook kills its process (0: none),
// and the calls so far.
std::atomic<int> KillAt{0}, KillCalls{0};
std::vector<TFileOp> *RecordedOps = nullptr;

int KillingHook(TFileOp op, const char *)
{
    if (RecordedOps)
        RecordedOps->push_back(op);
    if (++KillCalls == KillAt)
        std::raise(SIGKILL);
    return 0;
}

// The calls of an in-place write of newText over a file of oldText that has
// a second name, in order, and which of them (counted from 1, as KillAt
// counts) is the backup's fsync: the writes before it copy the old text,
// those after it the new one.
int BackupSyncCall(const std::string &oldText, const std::string &newText, std::vector<TFileOp> &ops)
{
    test::TempDir dir;
    test::WriteFileText(dir / "MAIN.C", oldText);
    fs::create_hard_link(dir / "MAIN.C", dir / "copy.c");
    RecordedOps = &ops;
    KillAt = 0;
    KillCalls = 0;
    SetFileFaultHook(&KillingHook);
    std::string error;
    EXPECT_TRUE(WriteInPieces(dir / "MAIN.C", TFileFlush::Durable, newText, error)) << error;
    SetFileFaultHook(nullptr);
    RecordedOps = nullptr;
    return int(std::find(ops.begin(), ops.end(), TFileOp::Sync) - ops.begin()) + 1;
}

// target, of oldText and hard-linked as other, written over with newText
// in place by a child killed at its call killAt; the child's wait status.
int StatusOfAWriteKilledAt(const fs::path &target, const fs::path &other, const std::string &oldText,
                           const std::string &newText, int killAt, pid_t *child)
{
    test::WriteFileText(target, oldText);
    fs::create_hard_link(target, other);
    KillAt = killAt; // (the child's copies)
    KillCalls = 0;
    return StatusOfAKilledWrite(target, newText, &KillingHook, child);
}

} // namespace

// A writer killed in the middle of an in-place write of a hard-linked file.
// Killed while it copies the old text to its backup: the file is whole and
// no backup is found (the copy had a temporary name, removed by the next
// writer in the folder). Killed between two pieces of the new text: the
// file is part new, part old, under both names; the backup beside it is
// named after it, holds the old text whole, and puts it back. A backup
// equal to its file is removed when looked for; one of a running writer
// is left alone.
TEST(AtomicFile, AWriterKilledInTheMiddleLeavesAWholeBackupNamedAfterItsFile)
{
    const std::string oldText = Piece(5, 200000), newText = Piece(6, 200000);
    std::vector<TFileOp> ops;
    const int sync = BackupSyncCall(oldText, newText, ops);
    ASSERT_LT(sync, int(ops.size()));
    ASSERT_EQ(ops[size_t(sync) - 2], TFileOp::Write);
    ASSERT_EQ(ops[size_t(sync) + 1], TFileOp::Write);
    struct Case {
        const char *name;
        int killAt;
        bool spliced;
    };
    const Case cases[] = {{"while the old text is copied", sync - 1, false},
                          {"between two pieces of the new text", sync + 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path target = dir / "MAIN.C", other = dir / "copy.c";
        pid_t child = -1;
        const int status = StatusOfAWriteKilledAt(target, other, oldText, newText, c.killAt, &child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string now = test::ReadFileText(target);
        EXPECT_TRUE(test::ReadFileText(other) == now);
        std::vector<fs::path> left = FindLeftBackups(target);
        if (!c.spliced) {
            EXPECT_TRUE(now == oldText);
            EXPECT_TRUE(left.empty()) << NamesIn(dir.path());
            ASSERT_TRUE(WriteFileAtomic(dir / "OTHER.C", "x"));
            EXPECT_EQ(FilesIn(dir.path()), 3u) << NamesIn(dir.path());
            continue;
        }
        EXPECT_TRUE(now == newText.substr(0, 65536) + oldText.substr(65536)) << "not spliced at the first piece";
        ASSERT_EQ(left.size(), 1u) << NamesIn(dir.path());
        const std::string prefix = ".MAIN.C.orlo-backup-" + std::to_string(child) + "-";
        EXPECT_TRUE(left[0].filename().string().starts_with(prefix) &&
                    left[0].filename().string().size() == prefix.size() + 6)
            << left[0];
        EXPECT_TRUE(test::ReadFileText(left[0]) == oldText);
        // Found under the file's other name too, and with it the whole new
        // text the writer was putting in.
        EXPECT_EQ(FindLeftBackups(other), left);
        const TLeftWrite write = LeftWriteOf(other, left[0]);
        EXPECT_FALSE(write.Finished);
        EXPECT_TRUE(test::ReadFileText(write.NewText) == newText) << write.NewText;
        // Another save in the folder leaves that text alone.
        ASSERT_TRUE(WriteFileAtomic(dir / "OTHER.C", "x"));
        EXPECT_TRUE(fs::exists(write.NewText));
        fs::remove(dir / "OTHER.C");
        std::string error;
        fs::path kept, present;
        ASSERT_TRUE(RestoreFromBackup(other, left[0], &error, &kept, DefaultMaxFileSize, &present)) << error;
        EXPECT_TRUE(test::ReadFileText(target) == oldText);
        EXPECT_TRUE(test::ReadFileText(other) == oldText);
        // The new text is not thrown away: it is kept beside the file; and
        // so is the spliced text the file held, with the file's mode.
        EXPECT_EQ(kept, dir / "copy.c.orlo-new");
        EXPECT_TRUE(test::ReadFileText(kept) == newText);
        EXPECT_EQ(present, dir / "copy.c.orlo-replaced");
        EXPECT_TRUE(test::ReadFileText(present) == now);
        EXPECT_EQ(fs::status(present).permissions(), fs::status(target).permissions());
        fs::remove(kept);
        fs::remove(present);
        EXPECT_EQ(FilesIn(dir.path()), 2u) << NamesIn(dir.path());
        // A backup equal to its file goes; one of a running writer stays.
        const fs::path equal = dir / (".MAIN.C.orlo-backup-" + std::to_string(child) + "-abcdef");
        const fs::path running = dir / ".MAIN.C.orlo-backup-1-abcdef";
        test::WriteFileText(equal, oldText);
        test::WriteFileText(running, newText);
        EXPECT_TRUE(FindLeftBackups(target).empty());
        EXPECT_FALSE(fs::exists(equal));
        EXPECT_TRUE(fs::exists(running));
    }
}

// A backup belongs to the file it was made from, not to its name: with
// the cut file deleted under that name (its other name keeps it) and a new
// file made there, the new file is offered nothing. Restored by hand over
// a file of other text, that text is kept first, with the file's mode.
TEST(AtomicFile, ABackupIsOfferedOnlyToTheFileItWasMadeFrom)
{
    const std::string oldText = Piece(11, 200000), newText = Piece(12, 200000);
    std::vector<TFileOp> ops;
    const int sync = BackupSyncCall(oldText, newText, ops);
    test::TempDir dir;
    const fs::path target = dir / "MAIN.C", other = dir / "copy.c";
    pid_t child = -1;
    const int status = StatusOfAWriteKilledAt(target, other, oldText, newText, sync + 2, &child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<fs::path> left = FindLeftBackups(target);
    ASSERT_EQ(left.size(), 1u) << NamesIn(dir.path());
    fs::remove(target);
    test::WriteFileText(target, "; a new file of that name\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(FindLeftBackups(target).empty()) << "offered to a file it was not made from";
    EXPECT_TRUE(fs::exists(left[0])) << "the old text stays in its backup";
    std::string error;
    fs::path kept, present;
    ASSERT_TRUE(RestoreFromBackup(target, left[0], &error, &kept, DefaultMaxFileSize, &present)) << error;
    EXPECT_TRUE(test::ReadFileText(target) == oldText);
    EXPECT_EQ(present, dir / "MAIN.C.orlo-replaced");
    EXPECT_EQ(test::ReadFileText(present), "; a new file of that name\n");
    EXPECT_EQ(fs::status(present).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A present text that cannot be kept (the names taken, here by folders)
    // lets nothing be restored.
    test::WriteFileText(target, "; typed again\n");
    const fs::path second = dir / (".MAIN.C.orlo-backup-" + std::to_string(child) + "-ghijkl");
    test::WriteFileText(second, oldText);
    fs::remove(present);
    fs::create_directory(present);
    for (int i = 2; i <= 100; ++i)
        fs::create_directory(dir / ("MAIN.C.orlo-replaced-" + std::to_string(i)));
    EXPECT_FALSE(RestoreFromBackup(target, second, &error, &kept, DefaultMaxFileSize, &present));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::ReadFileText(target), "; typed again\n");
    EXPECT_TRUE(fs::exists(second));
}

// The note of a killed in-place write counts only while its backup belongs
// to the file: with the file and its other name deleted, another file that
// gets the same inode number (here: the note renamed to its number) is
// offered nothing, and the backup of the deleted file is left alone.
TEST(AtomicFile, ANoteOfACutWriteDoesNotFollowAReusedInode)
{
    const std::string oldText = Piece(5, 200000), newText = Piece(6, 200000);
    std::vector<TFileOp> ops;
    const int sync = BackupSyncCall(oldText, newText, ops);
    test::TempDir dir, elsewhere;
    const fs::path target = dir / "MAIN.C", other = dir / "copy.c";
    pid_t child = -1;
    // Killed between two pieces of the new text.
    const int status = StatusOfAWriteKilledAt(target, other, oldText, newText, sync + 2, &child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_EQ(FindLeftBackups(other).size(), 1u) << "found by the note under the other name";
    struct stat cut;
    ASSERT_EQ(::stat(target.c_str(), &cut), 0);
    fs::remove(target);
    fs::remove(other);
    const fs::path unrelated = elsewhere / "NOTES.TXT";
    test::WriteFileText(unrelated, "an unrelated file\n");
    struct stat now;
    ASSERT_EQ(::stat(unrelated.c_str(), &now), 0);
    // The cut file's note, as it would read for the new file's inode.
    const fs::path notes = UserStateDir() / "in-place";
    const std::string cutPrefix = std::to_string(uint64_t(cut.st_dev)) + "-" + std::to_string(uint64_t(cut.st_ino)) + "-";
    const std::string newPrefix = std::to_string(uint64_t(now.st_dev)) + "-" + std::to_string(uint64_t(now.st_ino)) + "-";
    int renamed = 0;
    for (const auto &e : fs::directory_iterator(notes)) {
        const std::string name = e.path().filename().string();
        // (This write's note: notes of earlier tests may name that inode.)
        if (name.rfind(cutPrefix + std::to_string(child) + "-", 0) == 0) {
            fs::rename(e.path(), notes / (newPrefix + name.substr(cutPrefix.size())));
            ++renamed;
        }
    }
    ASSERT_EQ(renamed, 1);
    EXPECT_TRUE(FindLeftBackups(unrelated).empty());
    EXPECT_EQ(test::ReadFileText(unrelated), "an unrelated file\n");
    EXPECT_GE(FilesIn(dir.path()), 1u) << "the deleted file's backup stays";
}

// A writer killed at the very end of an in-place write, as it removes its
// backup: the file holds the new text whole (under both names). The backup
// is found with the writer's temporary file, which holds the same text; no
// other save removes that file. Keeping the file as it is removes both; put
// back instead, the old text returns and the new one is kept beside it.
TEST(AtomicFile, AWriterKilledAtItsVeryEndLeavesTheFinishedSave)
{
    const std::string oldText = Piece(7, 150000), newText = Piece(8, 120000);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept as it is" : "put back");
        test::TempDir dir;
        const fs::path target = dir / "MAIN.ASM", other = dir / "COPY.ASM";
        test::WriteFileText(target, oldText);
        fs::create_hard_link(target, other);
        const int status = StatusOfAKilledWrite(target, newText, [](TFileOp op, const char *) {
            if (op == TFileOp::Unlink)
                std::raise(SIGKILL);
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_TRUE(test::ReadFileText(target) == newText);
        const std::vector<fs::path> left = FindLeftBackups(other);
        ASSERT_EQ(left.size(), 1u) << NamesIn(dir.path());
        const TLeftWrite write = LeftWriteOf(other, left[0]);
        EXPECT_TRUE(write.Finished);
        ASSERT_FALSE(write.NewText.empty());
        ASSERT_TRUE(WriteFileAtomic(dir / "OTHER.ASM", "x"));
        EXPECT_TRUE(fs::exists(write.NewText)) << "removed as a stale temporary file";
        fs::remove(dir / "OTHER.ASM");
        fs::path kept;
        if (keep) {
            DropLeftBackup(other, left[0], &kept);
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(test::ReadFileText(target) == newText);
        } else {
            std::string error;
            ASSERT_TRUE(RestoreFromBackup(other, left[0], &error, &kept)) << error;
            EXPECT_TRUE(test::ReadFileText(target) == oldText);
            EXPECT_TRUE(test::ReadFileText(kept) == newText);
            fs::remove(kept);
        }
        EXPECT_EQ(FilesIn(dir.path()), 2u) << NamesIn(dir.path());
        EXPECT_TRUE(FindLeftBackups(target).empty());
    }
}

// A hard link in another folder finds the backup of a write cut short
// through the file's first name (by the file's device and inode).
TEST(AtomicFile, ABackupIsFoundUnderANameInAnotherFolder)
{
    const std::string oldText = Piece(9, 150000), newText = Piece(10, 150000);
    test::TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    const fs::path target = dir / "a" / "MAIN.ASM", other = dir / "b" / "ELSEWHERE.ASM";
    test::WriteFileText(target, oldText);
    fs::create_hard_link(target, other);
    const int status = StatusOfAKilledWrite(target, newText, [](TFileOp op, const char *) {
        // Between the first two pieces of the new text.
        static bool backedUp = false;
        static int writes = 0;
        if (op == TFileOp::Sync)
            backedUp = true;
        else if (op == TFileOp::Write && backedUp && ++writes == 2)
            std::raise(SIGKILL);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const std::vector<fs::path> left = FindLeftBackups(other);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].parent_path(), dir / "a");
    std::string error;
    ASSERT_TRUE(RestoreFromBackup(other, left[0], &error)) << error;
    EXPECT_TRUE(test::ReadFileText(target) == oldText);
    EXPECT_TRUE(FindLeftBackups(other).empty());
}

// A generated file (a build's output) takes its name: a symbolic link
// there, to a file or to nothing, and a hard link are replaced by a new
// file; the file they led to keeps its text.
// A file written as it goes through the descriptor of CreateFileAtName.
bool WriteThroughCreatedFile(const fs::path &path, const std::string &text, std::string *error)
{
    const int fd = CreateFileAtName(path, 0666, error);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

TEST(AtomicFile, AGeneratedFileReplacesALinkAtItsName)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &victim, const fs::path &output)> make;
    };
    const Case cases[] = {
        {"symbolic link", [](const fs::path &v, const fs::path &o) { fs::create_symlink(v, o); }},
        {"relative link out of the folder",
         [](const fs::path &v, const fs::path &o) { fs::create_symlink("../" + v.filename().string(), o); }},
        {"hard link", [](const fs::path &v, const fs::path &o) { fs::create_hard_link(v, o); }},
        {"link to no file", [](const fs::path &v, const fs::path &o) { fs::create_symlink(v.string() + ".none", o); }},
    };
    for (bool asItGoes : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (asItGoes ? ", written as it goes" : ""));
        test::TempDir dir;
        fs::create_directories(dir / "prj");
        const fs::path victim = dir / "victim.txt", output = dir / "prj" / "DEMO.HEX";
        test::WriteFileText(victim, "the user's text\n");
        c.make(victim, output);
        std::string error;
        ASSERT_TRUE(asItGoes ? WriteThroughCreatedFile(output, ":00000001FF\r\n", &error)
                             : WriteGeneratedFile(output, ":00000001FF\r\n", &error))
            << error;
        EXPECT_FALSE(fs::is_symlink(output));
        EXPECT_EQ(test::ReadFileText(output), ":00000001FF\r\n");
        EXPECT_EQ(test::ReadFileText(victim), "the user's text\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".none"));
    }
}

// A save gives the new file the old one's extended attributes and its ACL
// (kept by the system as the attribute system.posix_acl_access).
TEST(AtomicFile, ASaveKeepsExtendedAttributesAndTheAcl)
{
    test::TempDir dir;
    const fs::path file = dir / "MAIN.ASM";
    test::WriteFileText(file, "old\n");
    if (::setxattr(file.c_str(), "user.orlo.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    // user::rw- user:1234:r-- group::r-- mask::r-- other::---
    std::string acl;
    auto put = [&acl](uint16_t tag, uint16_t perm, uint32_t id) {
        for (int i = 0; i < 2; ++i)
            acl += char(tag >> (8 * i));
        for (int i = 0; i < 2; ++i)
            acl += char(perm >> (8 * i));
        for (int i = 0; i < 4; ++i)
            acl += char(id >> (8 * i));
    };
    acl = std::string("\x02\x00\x00\x00", 4);
    put(0x01, 6, 0xFFFFFFFF);
    put(0x02, 4, 1234);
    put(0x04, 4, 0xFFFFFFFF);
    put(0x10, 4, 0xFFFFFFFF);
    put(0x20, 0, 0xFFFFFFFF);
    const bool haveAcl = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(file, "new\n", &error)) << error;
    EXPECT_EQ(test::ReadFileText(file), "new\n");
    auto attribute = [&file](const char *name) {
        char value[256];
        const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
        return n < 0 ? std::string("(none)") : std::string(value, size_t(n));
    };
    EXPECT_EQ(attribute("user.orlo.note"), "kept");
    if (haveAcl) {
        EXPECT_EQ(attribute("system.posix_acl_access"), acl);
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// A hard-linked file written in place on a file system that fills up on
// the way (a small tmpfs, in a mount namespace of a child process): the
// write fails and the file keeps its old bytes. Without the rights to mount
// one, the seam plays the full disk at the target's writes.
TEST(AtomicFile, AHardLinkedFileOnAFullFileSystemKeepsItsBytes)
{
    test::TempDir dir;
    const std::string oldText = Piece(5, 20000), newText = Piece(6, 60000);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        auto report = [&](int code, const std::string &text) {
            (void)!::write(pipeFds[1], text.data(), text.size());
            _exit(code);
        };
        const std::string mnt = (dir / "mnt").string();
        fs::create_directory(mnt);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=128k") != 0)
            report(77, std::string("no tmpfs: ") + std::strerror(errno));
        const fs::path target = fs::path(mnt) / "DEMO.ASM", other = fs::path(mnt) / "DEMO.LNK";
        test::WriteFileText(target, oldText);
        fs::create_hard_link(target, other);
        // Fill the rest but for room for the temporary file and the backup:
        // the target itself cannot grow.
        {
            int fd = ::open((fs::path(mnt) / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
            std::string block(4096, 'f');
            while (::write(fd, block.data(), block.size()) > 0) {
            }
            ::close(fd);
            struct statvfs vfs {};
            ::statvfs(mnt.c_str(), &vfs);
            const off_t free = off_t(vfs.f_bavail * vfs.f_bsize);
            const off_t needed = off_t(newText.size() + oldText.size() + 8192);
            ::truncate((fs::path(mnt) / "filler").c_str(),
                       std::max<off_t>(0, off_t(fs::file_size(fs::path(mnt) / "filler")) + free - needed));
        }
        std::string error;
        if (WriteFileAtomic(target, newText, &error))
            report(1, "the write did not fail");
        if (test::ReadFileText(target) != oldText || test::ReadFileText(other) != oldText)
            report(2, "the old text is not whole: " + error);
        if (FilesIn(mnt) != 3)
            report(3, "files left: " + NamesIn(mnt));
        if (error.find(std::strerror(ENOSPC)) == std::string::npos)
            report(4, "error: " + error);
        report(0, error);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    if (WEXITSTATUS(status) != 77) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        return;
    }
    // The seam: every call after the backup's fails with ENOSPC.
    const fs::path target = dir / "DEMO.ASM", other = dir / "DEMO.LNK";
    test::WriteFileText(target, oldText);
    fs::create_hard_link(target, other);
    std::string error;
    int calls = 0;
    {
        test::ScopedFileFaults count;
        ASSERT_TRUE(WriteFileAtomic(target, newText, &error));
        calls = count.Calls();
    }
    test::WriteFileText(target, oldText);
    {
        test::ScopedFileFaults fault(calls - 1, ENOSPC, true);
        EXPECT_FALSE(WriteFileAtomic(target, newText, &error));
    }
    EXPECT_TRUE(test::ReadFileText(other) == oldText) << error;
    EXPECT_EQ(FilesIn(dir.path()), 2u) << NamesIn(dir.path());
}

// A file that may be written in a folder that may not: the error names the
// folder, and nothing is written. The same for root, whom the permissions
// do not stop, when the folder has no write permission for anyone.
TEST(AtomicFile, AFolderThatCannotBeWrittenIsNamed)
{
    test::TempDir dir;
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    const fs::path target = folder / "OUT.HEX";
    test::WriteFileText(target, "old");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_TRUE(IsInReadOnlyFolder(target));
    EXPECT_FALSE(IsReadOnlyFile(target));
    std::string error;
    EXPECT_FALSE(WriteFileAtomic(target, std::string("new"), &error));
    EXPECT_EQ(error, "folder not writable: " + folder.string() + ": " + std::strerror(EACCES));
    EXPECT_EQ(test::ReadFileText(target), "old");
    EXPECT_EQ(CreateFileAtName(target, 0600, &error), -1);
    EXPECT_EQ(error, "folder not writable: " + folder.string() + ": " + std::strerror(EACCES));
    EXPECT_EQ(test::ReadFileText(target), "old");
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(IsInReadOnlyFolder(target));
    EXPECT_TRUE(WriteFileAtomic(target, std::string("new"), &error)) << error;
}

// Under a file size limit a write past it fails with EFBIG and is reported;
// the program is not killed by SIGXFSZ (the writer ignores the signal).
TEST(AtomicFile, AFileSizeLimitFailsTheWriteInsteadOfKillingTheProgram)
{
    test::TempDir dir;
    const fs::path target = dir / "BIG.HEX";
    test::WriteFileText(target, "old");
    const int status = StatusUnderSizeLimit(50000, SIG_DFL, [&] {
        std::string error;
        if (WriteFileAtomic(target, Piece(7, 200000), &error))
            return 11;
        return error.find(std::strerror(EFBIG)) != std::string::npos && error.find(target.string()) != std::string::npos
                   ? 0
                   : 12;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: written, 12: not reported as too large";
    EXPECT_EQ(test::ReadFileText(target), "old");
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// The reasons after a file's name speak the program's language: in Chinese
// the catalogue's texts, for what failed and for the system's errno; in
// English the same words as before.
static_assert(EHWPOISON == 133, "the unknown value of the reasons test");

TEST(AtomicFile, TheReasonsSpeakTheProgramsLanguage)
{
    struct Case {
        int error;
        const char *english, *chinese;
    } cases[] = {
        {ENOSPC, "cannot write: %s: No space left on device", "无法写入: %s: 磁盘空间不足"},
        {EACCES, "cannot write: %s: Permission denied", "无法写入: %s: 权限不足"},
        {EROFS, "cannot write: %s: Read-only file system", "无法写入: %s: 只读文件系统"},
        {EIO, "cannot write: %s: Input/output error", "无法写入: %s: 输入/输出错误"},
        {ETXTBSY, "cannot write: %s: Text file busy", "无法写入: %s: 文件正作为程序运行, 不能写入"},
        {EMFILE, "cannot write: %s: Too many open files", "无法写入: %s: 打开的文件太多"},
        {EXDEV, "cannot write: %s: Invalid cross-device link", "无法写入: %s: 不能跨文件系统链接或移动"},
        {EBUSY, "cannot write: %s: Device or resource busy", "无法写入: %s: 设备或资源正忙"},
        // A value the catalogue does not hold (133 on Linux): its number in a
        // Chinese frame, never the system's English words.
        {EHWPOISON, "cannot write: %s: Memory page has hardware error",
         "无法写入: %s: 系统错误 (错误号 133)"},
    };
    auto filled = [](const char *format, const std::string &path) {
        std::string t = format;
        return t.replace(t.find("%s"), 2, path);
    };
    test::TempDir dir;
    const fs::path target = dir / "out.asm";
    for (const Case &c : cases) {
        for (const bool chinese : {false, true}) {
            SCOPED_TRACE(std::string(c.english) + (chinese ? " zh" : " en"));
            SetProgramChinese(chinese);
            std::string error;
            {
                test::ScopedFileFaults fail(1, c.error);
                EXPECT_FALSE(WriteFileAtomic(target, std::string("text"), &error));
            }
            EXPECT_EQ(error, filled(chinese ? c.chinese : c.english, target.string()));
        }
    }
    // A folder that is a link to itself: the system's ELOOP, not a fault
    // made up for the test.
    const fs::path loop = dir / "loop";
    fs::create_symlink("loop", loop);
    for (const bool chinese : {false, true}) {
        SetProgramChinese(chinese);
        std::string error;
        EXPECT_FALSE(WriteFileAtomic(loop / "foo.ASM", std::string("text"), &error));
        EXPECT_NE(error.find(chinese ? ": 符号链接层数过多 (可能是循环链接)" : ": Too many levels of symbolic links"),
                  std::string::npos)
            << error;
    }
    // The readers too: a file that is not there, a folder.
    for (const bool chinese : {false, true}) {
        SetProgramChinese(chinese);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(ReadFileBytes(dir / "none", bytes, &error));
        EXPECT_EQ(error, chinese ? "无法打开: " + (dir / "none").string() + ": 文件或文件夹不存在"
                                 : "cannot open: " + (dir / "none").string() + ": No such file or directory");
    }
    SetProgramChinese(false);
}

namespace {

mode_t ModeOf(const fs::path &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

// A new file gets 0666 less the umask, whichever writer makes it (a link
// replaced at a generated file's name makes a new file too); a file that
// was there keeps its mode.
TEST(AtomicFile, NewFilesGetTheUsersUmask)
{
    struct Writer {
        const char *name;
        std::function<bool(const fs::path &, std::string *)> write;
    };
    const Writer writers[] = {
        {"WriteFileAtomic", [](const fs::path &p, std::string *e) { return WriteFileAtomic(p, "text\n", e); }},
        {"WriteGeneratedFile", [](const fs::path &p, std::string *e) { return WriteGeneratedFile(p, "text\n", e); }},
        {"in pieces",
         [](const fs::path &p, std::string *e) {
             TAtomicFile out(p, TFileFlush::Regenerable, TFileLinks::ReplaceName);
             if (!out.Open(e))
                 return false;
             out.Write("te");
             out.Write("xt\n");
             return out.Commit(e);
         }},
        {"WriteNewFile", [](const fs::path &p, std::string *e) { return WriteNewFile(p, "text\n", e); }},
        {"CreateFileAtName", [](const fs::path &p, std::string *e) { return WriteThroughCreatedFile(p, "text\n", e); }},
    };
    const mode_t masks[] = {077, 022, 002, 027, 0};
    for (const Writer &w : writers)
        for (const mode_t mask : masks) {
            SCOPED_TRACE(std::string(w.name) + ", umask 0" + std::to_string(mask / 64) +
                         std::to_string(mask / 8 % 8) + std::to_string(mask % 8));
            test::TempDir dir;
            std::string error;
            {
                test::ScopedUmask scoped(mask);
                ASSERT_TRUE(w.write(dir / "NEW.HEX", &error)) << error;
            }
            EXPECT_EQ(ModeOf(dir / "NEW.HEX"), 0666 & ~mask);
            EXPECT_EQ(test::ReadFileText(dir / "NEW.HEX"), "text\n");
            // Nothing left beside it.
            EXPECT_EQ(FilesIn(dir.path()), 1u) << NamesIn(dir.path());
        }
    // A file that is there keeps its mode, whatever the umask.
    for (const Writer &w : writers) {
        if (std::string(w.name) == "WriteNewFile" || std::string(w.name) == "CreateFileAtName")
            continue;
        SCOPED_TRACE(std::string(w.name) + " over a file of mode 0604");
        test::TempDir dir;
        test::WriteFileText(dir / "OLD.HEX", "old\n");
        fs::permissions(dir / "OLD.HEX", fs::perms(0604));
        std::string error;
        {
            test::ScopedUmask scoped(077);
            ASSERT_TRUE(w.write(dir / "OLD.HEX", &error)) << error;
        }
        EXPECT_EQ(ModeOf(dir / "OLD.HEX"), 0604u);
    }
}

// A private file (a recovery copy) is 0600 under any umask, also over a
// file of another mode, and keeps nothing of the file it replaces; text
// kept beside a file takes the file's mode and never goes over what is
// there (the next free ".orlo-new" name).
TEST(AtomicFile, PrivateFilesAreTheUsersAloneAndKeptTextTakesItsFilesMode)
{
    for (const mode_t mask : {mode_t(077), mode_t(022), mode_t(002), mode_t(0)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        test::TempDir dir;
        std::string error;
        test::WriteFileText(dir / "OLD.copy", "old\n");
        fs::permissions(dir / "OLD.copy", fs::perms(0664));
        {
            test::ScopedUmask scoped(mask);
            ASSERT_TRUE(WritePrivateFile(dir / "NEW.copy", "new\n", &error)) << error;
            ASSERT_TRUE(WritePrivateFile(dir / "OLD.copy", "new\n", &error)) << error;
        }
        EXPECT_EQ(ModeOf(dir / "NEW.copy"), 0600u);
        EXPECT_EQ(ModeOf(dir / "OLD.copy"), 0600u);
        EXPECT_EQ(test::ReadFileText(dir / "OLD.copy"), "new\n");
        EXPECT_EQ(FilesIn(dir.path()), 2u) << NamesIn(dir.path());
    }
    test::TempDir dir;
    const fs::path source = dir / "MAIN.ASM";
    test::WriteFileText(source, "saved\n");
    fs::permissions(source, fs::perms(0640));
    test::WriteFileText(dir / "MAIN.ASM.orlo-new", "an earlier kept text\n");
    std::string error;
    fs::path kept;
    {
        test::ScopedUmask scoped(0);
        kept = KeepTextBeside(source, "typed\n", &error);
    }
    ASSERT_EQ(kept, dir / "MAIN.ASM.orlo-new-2") << error;
    EXPECT_EQ(test::ReadFileText(kept), "typed\n");
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(test::ReadFileText(dir / "MAIN.ASM.orlo-new"), "an earlier kept text\n");
    EXPECT_EQ(test::ReadFileText(source), "saved\n");
    // A folder that is gone: no name, and why, naming the file.
    const fs::path gone = dir / "gone" / "MAIN.ASM";
    EXPECT_TRUE(KeepTextBeside(gone, "typed\n", &error).empty());
    EXPECT_NE(error.find(gone.string() + ".orlo-new"), std::string::npos) << error;
}

// WriteNewFile writes where nothing is, and never over what is there: a
// file, a link to a file, a link to no file, a folder.
TEST(AtomicFile, ANewFileIsNeverWrittenOverWhatIsThere)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &victim, const fs::path &target)> make;
        bool written;
    };
    const Case cases[] = {
        {"nothing there", [](const fs::path &, const fs::path &) {}, true},
        {"a file", [](const fs::path &, const fs::path &t) { test::WriteFileText(t, "mine\n"); }, false},
        {"a link to a file", [](const fs::path &v, const fs::path &t) { fs::create_symlink(v, t); }, false},
        {"a link to no file",
         [](const fs::path &v, const fs::path &t) { fs::create_symlink(v.string() + ".none", t); }, false},
        {"a hard link", [](const fs::path &v, const fs::path &t) { fs::create_hard_link(v, t); }, false},
        {"a folder", [](const fs::path &, const fs::path &t) { fs::create_directory(t); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path victim = dir / "victim.txt", target = dir / "DEMO.ASM";
        test::WriteFileText(victim, "the user's text\n");
        c.make(victim, target);
        const bool wasFile = fs::is_regular_file(fs::symlink_status(target));
        const std::string before = wasFile ? test::ReadFileText(target) : std::string();
        std::string error;
        EXPECT_EQ(WriteNewFile(target, "; new\n", &error), c.written) << error;
        EXPECT_EQ(test::ReadFileText(victim), "the user's text\n");
        EXPECT_FALSE(fs::exists(victim.string() + ".none"));
        if (c.written) {
            EXPECT_EQ(test::ReadFileText(target), "; new\n");
        } else {
            EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        }
        if (wasFile) {
            EXPECT_EQ(test::ReadFileText(target), before);
        }
        // No temporary file left.
        for (const auto &e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string().rfind(".orlo-", 0), 0u) << e.path();
    }
}

// A file named as a left backup that is larger than the file's reader
// takes (a sparse file of 1 TB, or a few bytes over a small limit) is no
// backup: it is listed apart and never read, while a true backup beside it
// is still found; a restore from one refuses it with the file unchanged.
TEST(AtomicFile, AFileNamedAsABackupButLargerThanTheFileCanBeIsNotRead)
{
    test::TempDir dir;
    const fs::path target = dir / "DEMO.PRJ";
    test::WriteFileText(target, "the file's text\n");
    // (No process has these numbers: their writers have ended.)
    const fs::path huge = dir / ".DEMO.PRJ.orlo-backup-999999999-abcdef",
                   small = dir / ".DEMO.PRJ.orlo-backup-999999998-ghijkl",
                   fair = dir / ".DEMO.PRJ.orlo-backup-999999997-mnopqr";
    {
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0) << std::strerror(errno);
        ::close(fd);
    }
    test::WriteFileText(small, std::string(101, 'x'));
    test::WriteFileText(fair, "the text before a cut save\n");
    struct Case {
        size_t maxSize;
        std::vector<fs::path> found, tooLarge;
    };
    const Case cases[] = {
        {DefaultMaxFileSize, {fair, small}, {huge}},
        {100, {fair}, {huge, small}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("at most " + std::to_string(c.maxSize) + " bytes");
        std::vector<fs::path> tooLarge;
        std::vector<fs::path> found = FindLeftBackups(target, c.maxSize, &tooLarge);
        std::vector<fs::path> want = c.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(found, want);
        want = c.tooLarge;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tooLarge, want);
    }
    std::string error;
    EXPECT_FALSE(RestoreFromBackup(target, small, &error, nullptr, 100));
    EXPECT_NE(error.find(small.string()), std::string::npos) << error;
    EXPECT_EQ(test::ReadFileText(target), "the file's text\n");
    EXPECT_TRUE(fs::exists(small));
    EXPECT_TRUE(fs::exists(huge));
    EXPECT_TRUE(RestoreFromBackup(target, fair, &error)) << error;
    EXPECT_EQ(test::ReadFileText(target), "the text before a cut save\n");
}
