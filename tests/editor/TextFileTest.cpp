// Loading and saving: byte-exact round trips, every line end, GBK and UTF-8
// files, backups, and files that cannot be read.
#include "EditorTestUtil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orlo;
using orlo::test::Lines;
using orlo::test::ReadFileText;
using orlo::test::TempDir;
using orlo::test::WriteFileText;

namespace {

// Load then save to another file; both files' bytes.
std::string RoundTrip(const TempDir &dir, const std::string &bytes, TEditorCore &e)
{
    WriteFileText(dir / "in.a51", bytes);
    e.LoadFromFile((dir / "in.a51").string());
    e.SaveToFile((dir / "out.a51").string());
    return ReadFileText(dir / "out.a51");
}

bool CmpSame(const std::filesystem::path &a, const std::filesystem::path &b)
{
    if (!orlo::test::HaveProgram("cmp"))
        return ReadFileText(a) == ReadFileText(b);
    return orlo::test::RunProgram("cmp", {a.string(), b.string()}).exitCode == 0;
}

} // namespace

TEST(TextFile, CrLfFilesRoundTripByteForByte)
{
    TempDir dir;
    for (const std::string &bytes : std::vector<std::string>{"mov a,#1\r\n\r\n  nop\r\nend\r\n", "mov a,#1\r\n\r\n  nop\r\nend",
                                    std::string("a\0b\r\n", 5), "\r\n", ""}) {
        TEditorCore e;
        RoundTrip(dir, bytes, e);
        EXPECT_TRUE(CmpSame(dir / "in.a51", dir / "out.a51")) << bytes;
        EXPECT_FALSE(e.GetModified());
        EXPECT_TRUE(e.IsOpen());
    }
}

TEST(TextFile, EveryLineEndEndsALineAndIsKept)
{
    TempDir dir;
    TEditorCore e;
    EXPECT_EQ(RoundTrip(dir, "a\nb\nc\n", e), "a\nb\nc\n");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"a", "b", "c", ""}));
    EXPECT_EQ(RoundTrip(dir, "a\rb\rc\r", e), "a\rb\rc\r");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"a", "b", "c", ""}));
    EXPECT_EQ(RoundTrip(dir, "a\r\n\rb\n\nc", e), "a\r\n\rb\n\nc");
    EXPECT_EQ(e.GetLineCount(), 6);
    // Loaded lines keep their trailing blanks and TABs.
    EXPECT_EQ(RoundTrip(dir, "a  \r\nb\t\n", e), "a  \r\nb\t\n");
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"a  ", "b\t", ""}));
}

// A save writes the lines the user did not touch byte for byte, each with
// its own line end; a line typed on keeps its end, a line break typed into a
// line gives both halves that line's end, a line added after the last one
// takes the file's first line end; a new file gets the platform's.
TEST(TextFile, ASaveChangesOnlyTheLinesTypedOn)
{
    struct Case {
        const char *name;
        std::string file;
        std::function<void(TEditorCore &)> edit;
        std::string saved;
    };
    auto typeAt = [](int line, const char *text) {
        return [=](TEditorCore &e) {
            e.GotoLineCol(line, 1);
            e.TypeText(text);
        };
    };
    // Mixed line ends and trailing blanks in twenty lines, for the edits
    // that move lines (the lines between two changes keep their ends).
    std::string mixed, mixedEdited;
    for (int i = 1; i <= 20; ++i) {
        const std::string line = "line " + std::to_string(i) + (i % 3 ? "" : "  ");
        const char *end = i % 4 == 0 ? "\r" : i % 2 ? "\r\n" : "\n";
        mixed += line + end;
        if (i == 2)
            mixedEdited += "new\n"; // Enter typed into line 2: both halves keep its end
        mixedEdited += (i == 17 ? "x" + line : line) + end;
    }
    const Case cases[] = {
        {"LF", "a\nb  \nc\n", typeAt(2, "x"), "a\nxb  \nc\n"},
        {"CR", "a\rb\rc \r", typeAt(1, "x"), "xa\rb\rc \r"},
        {"CR LF", "a \r\nb\r\n", typeAt(2, "x"), "a \r\nxb\r\n"},
        {"mixed, a CR LF line typed on", "a\nb\r\nc\rd", typeAt(2, "x"), "a\nxb\r\nc\rd"},
        {"mixed, a CR line typed on", "a\nb\r\nc\rd", typeAt(3, "x"), "a\nb\r\nxc\rd"},
        {"a line added at the end takes the file's first line end", "a\r\nb\n",
         [](TEditorCore &e) {
             e.GotoLineCol(3, 1);
             e.TypeText("c");
         },
         "a\r\nb\nc\r\n"},
        {"a line split by Enter keeps its end on both halves", "ab\r\nc\n",
         [](TEditorCore &e) {
             e.GotoLineCol(1, 2);
             e.EnterKey();
         },
         "a\r\nb\r\nc\n"},
        {"a line deleted", "a\rb\nc\r\n",
         [](TEditorCore &e) {
             e.SetSelection(2, 1, 3, 1, true);
             e.ProcessCommand(ccDel);
         },
         "a\rc\r\n"},
        {"no final line end, a line added after it", "a\r\nb",
         [](TEditorCore &e) {
             e.GotoLineCol(2, 2);
             e.EnterKey();
             e.TypeText("c");
         },
         "a\r\nb\r\nc"},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TEditorCore e;
        WriteFileText(dir / "F.ASM", c.file);
        e.LoadFromFile((dir / "F.ASM").string());
        c.edit(e);
        e.SaveToFile((dir / "F.ASM").string());
        const std::string saved = ReadFileText(dir / "F.ASM");
        EXPECT_EQ(saved, c.saved);
        // Saved twice: nothing changes.
        e.SaveToFile((dir / "F.ASM").string());
        EXPECT_EQ(ReadFileText(dir / "F.ASM"), saved);
    }
    {
        // The lines between the two changes kept their own ends.
        TEditorCore e;
        WriteFileText(dir / "M.ASM", mixed);
        e.LoadFromFile((dir / "M.ASM").string());
        e.GotoLineCol(2, 1);
        e.TypeText("new");
        e.EnterKey();
        e.GotoLineCol(18, 1);
        e.TypeText("x");
        e.SaveToFile((dir / "M.ASM").string());
        EXPECT_EQ(ReadFileText(dir / "M.ASM"), mixedEdited);
    }
    // A new file: the platform's line end.
    TEditorCore n;
    n.TypeText("a");
    n.EnterKey();
    n.TypeText("b");
    n.SaveToFile((dir / "NEW.ASM").string());
    EXPECT_EQ(ReadFileText(dir / "NEW.ASM"), "a\nb\n");
}

// A file of alternating CR LF and LF lines, edited as a user types: every
// line keeps its own line end through edits above it, edits of its own
// characters, joins of the next line onto it, undo and redo. Each case
// gives the keys and the lines (text and end) the save must write.
TEST(TextFile, EveryLineKeepsItsOwnLineEndThroughEdits)
{
    struct TLine {
        std::string text, end;
    };
    std::vector<TLine> file;
    for (int i = 1; i <= 12; ++i)
        file.push_back({"line " + std::to_string(i), i % 2 ? "\r\n" : "\n"});
    auto bytesOf = [](const std::vector<TLine> &lines) {
        std::string out;
        for (const TLine &l : lines)
            out += l.text + l.end;
        return out;
    };
    auto typeAtEnd = [](TEditorCore &e, int line, const char *text) {
        e.GotoLineCol(line, 1);
        e.ProcessCommand(ccEnd);
        e.TypeText(text);
    };
    struct Case {
        const char *name;
        std::function<void(TEditorCore &)> keys;
        std::function<void(std::vector<TLine> &)> expect;
    };
    const Case cases[] = {
        {"Ctrl+Y on line 3, then typed at the end of each of the next six lines",
         [&](TEditorCore &e) {
             e.GotoLineCol(3, 1);
             e.ProcessCommand(ccDelLine);
             for (int l = 3; l <= 8; ++l)
                 typeAtEnd(e, l, "x");
         },
         [](std::vector<TLine> &f) {
             f.erase(f.begin() + 2);
             for (int l = 3; l <= 8; ++l)
                 f[size_t(l - 1)].text += "x";
         }},
        {"a selection of lines 2-4 deleted, then lines below typed on",
         [&](TEditorCore &e) {
             e.SetSelection(2, 1, 5, 1, true);
             e.ProcessCommand(ccDel);
             typeAtEnd(e, 2, "y");
             typeAtEnd(e, 3, "y");
         },
         [](std::vector<TLine> &f) {
             f.erase(f.begin() + 1, f.begin() + 4);
             f[1].text += "y";
             f[2].text += "y";
         }},
        {"two lines pasted above line 2: every line below keeps its end, typed on or not",
         [&](TEditorCore &e) {
             e.Events.GetClipboard = [] { return std::optional<std::string>("p\r\nq\r\n"); };
             e.GotoLineCol(2, 1);
             e.PasteFromClipboard();
             typeAtEnd(e, 4, "z");
             typeAtEnd(e, 5, "z");
         },
         [](std::vector<TLine> &f) {
             // The pasted lines are line breaks typed into line 2: its end.
             f.insert(f.begin() + 1, {{"p", "\n"}, {"q", "\n"}});
             f[3].text += "z";
             f[4].text += "z";
         }},
        {"Backspace at the start of line 4 joins it onto line 3, which keeps its end",
         [&](TEditorCore &e) {
             e.GotoLineCol(4, 1);
             e.ProcessCommand(ccBack);
             typeAtEnd(e, 4, "w");
         },
         [](std::vector<TLine> &f) {
             f[2].text += f[3].text;
             f.erase(f.begin() + 3);
             f[3].text += "w";
         }},
        {"Enter typed inside line 4 (LF): both halves end with LF",
         [&](TEditorCore &e) {
             e.GotoLineCol(4, 5);
             e.EnterKey();
             typeAtEnd(e, 6, "v");
         },
         [](std::vector<TLine> &f) {
             f.insert(f.begin() + 4, {" 4", "\n"});
             f[3].text = "line";
             f[5].text += "v";
         }},
        {"a deleted line and the typing after it undone: the file as it was",
         [&](TEditorCore &e) {
             e.GotoLineCol(3, 1);
             e.ProcessCommand(ccDelLine);
             typeAtEnd(e, 3, "x");
             typeAtEnd(e, 5, "x");
             for (int i = 0; i < 3; ++i)
                 e.Undo();
         },
         [](std::vector<TLine> &) {}},
        {"a join undone, then redone",
         [&](TEditorCore &e) {
             e.GotoLineCol(5, 1);
             e.ProcessCommand(ccBack);
             e.Undo();
             typeAtEnd(e, 5, "u");
             e.Undo();
             e.Redo();
         },
         [](std::vector<TLine> &f) { f[4].text += "u"; }},
        {"Ctrl+Y on line 3 undone and redone",
         [&](TEditorCore &e) {
             e.GotoLineCol(3, 1);
             e.ProcessCommand(ccDelLine);
             e.Undo();
             e.Redo();
             typeAtEnd(e, 3, "t");
         },
         [](std::vector<TLine> &f) {
             f.erase(f.begin() + 2);
             f[2].text += "t";
         }},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileText(dir / "ALT.ASM", bytesOf(file));
        TEditorCore e;
        e.LoadFromFile((dir / "ALT.ASM").string());
        c.keys(e);
        std::vector<TLine> expected = file;
        c.expect(expected);
        e.SaveToFile((dir / "ALT.ASM").string());
        EXPECT_EQ(ReadFileText(dir / "ALT.ASM"), bytesOf(expected));
    }
}

TEST(TextFile, LongLinesAreCut)
{
    TempDir dir;
    TEditorCore e;
    e.SetParaLengthLimit(10);
    RoundTrip(dir, "aaaa bbbb cccc\r\n0123456789ABCDE\r\n", e);
    EXPECT_EQ(Lines(e), (std::vector<std::string>{"aaaa bbbb", "cccc", "0123456789", "ABCDE", ""}));
}

TEST(TextFile, GbkFixtureMadeWithIconvRoundTrips)
{
    if (!orlo::test::HaveProgram("iconv"))
        GTEST_SKIP() << "iconv missing";
    TempDir dir;
    WriteFileText(dir / "utf8.c", "// \xE4\xB8\xAD\xE6\x96\x87\xE6\xB3\xA8\xE9\x87\x8A\r\nint a; /* \xE5\xAE\x9A\xE6\x97\xB6 */\r\n");
    auto r = orlo::test::RunProgram("iconv", {"-f", "UTF-8", "-t", "GBK", (dir / "utf8.c").string()});
    ASSERT_EQ(r.exitCode, 0);
    WriteFileText(dir / "gbk.c", r.out);
    TEditorCore e;
    e.LoadFromFile((dir / "gbk.c").string());
    EXPECT_EQ(e.Encoding, TTextEncoding::Gbk);
    EXPECT_EQ(e.Text().Para(1), "// \xD6\xD0\xCE\xC4\xD7\xA2\xCA\xCD");
    EXPECT_EQ(DecodeText(e.Text().Para(1), e.Encoding), "// \xE4\xB8\xAD\xE6\x96\x87\xE6\xB3\xA8\xE9\x87\x8A");
    e.SaveToFile((dir / "gbk-out.c").string());
    EXPECT_TRUE(CmpSame(dir / "gbk.c", dir / "gbk-out.c"));
    // The UTF-8 original is recognised and kept UTF-8.
    TEditorCore u;
    u.LoadFromFile((dir / "utf8.c").string());
    EXPECT_EQ(u.Encoding, TTextEncoding::Utf8);
    u.SaveToFile((dir / "utf8-out.c").string());
    EXPECT_TRUE(CmpSame(dir / "utf8.c", dir / "utf8-out.c"));
}

TEST(TextFile, UnreadableFileIsAnErrorAndKeepsTheText)
{
    TempDir dir;
    TEditorCore e;
    orlo::test::Fill(e, {"keep me"});
    std::filesystem::create_directory(dir / "folder.c");
    EXPECT_THROW(e.LoadFromFile((dir / "folder.c").string()), EFileError);
    EXPECT_EQ(e.Text().Para(1), "keep me");
    EXPECT_FALSE(e.IsOpen());
    EXPECT_THROW(e.LoadFromFile((dir / "missing.c").string()), EFileError);
    EXPECT_EQ(e.Text().Para(1), "keep me");
    // An open file that can no longer be read keeps its text too.
    WriteFileText(dir / "open.c", "text\r\n");
    e.LoadFromFile((dir / "open.c").string());
    std::filesystem::remove(dir / "open.c");
    std::filesystem::create_directory(dir / "open.c");
    EXPECT_THROW(e.LoadFromFile((dir / "open.c").string()), EFileError);
    EXPECT_EQ(e.Text().Para(1), "text");
    EXPECT_FALSE(e.IsOpen());
    // A text beyond the limits.
    WriteFileText(dir / "many.c", "1\r\n2\r\n3\r\n4\r\n");
    TEditorCore f;
    f.Text().ParaLimit = 3;
    try {
        f.LoadFromFile((dir / "many.c").string());
        FAIL();
    } catch (const EEditorError &err) {
        EXPECT_EQ(err.Code, ErrParaLimit);
    }
    EXPECT_FALSE(f.IsOpen());
}

TEST(TextFile, BackupAndFileNames)
{
    TempDir dir;
    const std::string main = (dir / "MAIN.C").string();
    WriteFileText(main, "old\r\n");
    WriteFileText(dir / "MAIN.C.BAK", "older\r\n");
    TEditorCore e;
    e.LoadFromFile(main);
    e.MakeBackup = true;
    e.GotoLineCol(1, 1);
    e.TypeText("new ");
    EXPECT_EQ(e.SaveToFile(main), "");
    EXPECT_EQ(ReadFileText(dir / "MAIN.C.BAK"), "old\r\n");
    EXPECT_EQ(ReadFileText(main), "new old\r\n");
    // MAIN.ASM beside it keeps a backup of its own.
    const std::string asmFile = (dir / "MAIN.ASM").string();
    WriteFileText(asmFile, "asm\n");
    TEditorCore a;
    a.LoadFromFile(asmFile);
    a.MakeBackup = true;
    a.TypeText("; ");
    a.SaveToFile(asmFile);
    EXPECT_EQ(ReadFileText(dir / "MAIN.ASM.BAK"), "asm\n");
    EXPECT_EQ(ReadFileText(dir / "MAIN.C.BAK"), "old\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "MAIN.BAK"));
    // A file with the backup's extension makes no backup.
    const std::string bak = (dir / "X.BAK").string();
    WriteFileText(bak, "x\r\n");
    e.SaveToFile(bak);
    EXPECT_EQ(ReadFileText(bak), "new old\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "X.BAK.BAK"));
    // File names: same name in other letter case changes nothing; a new one closes.
    e.SetFileName(main);
    e.SetIsOpen(true);
    EXPECT_TRUE(e.IsOpen());
    e.SetFileName(dir.path().string() + "/main.c");
    EXPECT_TRUE(e.IsOpen());
    e.SetFileName((dir / "OTHER.C.").string());
    EXPECT_EQ(e.FileName, (dir / "OTHER.C").string());
    EXPECT_FALSE(e.IsOpen());
    EXPECT_EQ(e.Text().Para(1), "new old");
}

// A backup that cannot be written (here a read-only one) leaves the save
// done: the file holds the new text, the text is not modified, and the save
// says why the backup is missing.
TEST(TextFile, ABackupThatCannotBeWrittenLeavesTheSaveDone)
{
    TempDir dir;
    const std::string main = (dir / "MAIN.C").string();
    WriteFileText(main, "old\n");
    WriteFileText(dir / "MAIN.C.BAK", "kept\n");
    std::filesystem::permissions(dir / "MAIN.C.BAK", std::filesystem::perms::owner_read);
    TEditorCore e;
    e.LoadFromFile(main);
    e.MakeBackup = true;
    e.TypeText("new ");
    const std::string why = e.SaveToFile(main);
    EXPECT_NE(why.find("MAIN.C.BAK"), std::string::npos) << why;
    EXPECT_EQ(ReadFileText(main), "new old\n");
    EXPECT_FALSE(e.GetModified());
    EXPECT_EQ(ReadFileText(dir / "MAIN.C.BAK"), "kept\n");
}

// With backups on, a save that fails (here: a file size limit, as a full
// disk) leaves the source where it was; the backup is kept only once the new
// text is in place.
TEST(TextFile, AFailedSaveWithBackupKeepsTheSource)
{
    TempDir dir;
    const std::string main = (dir / "MAIN.C").string();
    WriteFileText(main, "old\r\n");
    WriteFileText(dir / "MAIN.C.BAK", "older\r\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        TEditorCore e;
        e.LoadFromFile(main);
        e.MakeBackup = true;
        e.GotoLineCol(1, 1);
        std::string lines;
        for (int i = 0; i < 2000; ++i)
            lines += std::string(100, 'x') + "\n";
        e.InsertText(lines);
        struct rlimit limit {
            100000, 100000
        };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(10);
        try {
            e.SaveToFile(main);
        } catch (const EFileError &) {
            _exit(0);
        }
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: the save reported success";
    EXPECT_EQ(ReadFileText(main), "old\r\n");
    EXPECT_EQ(ReadFileText(dir / "MAIN.C.BAK"), "older\r\n");
}

// A source that is a link: the save reaches the linked file and the link
// stays. A read-only source is refused and left as it was.
TEST(TextFile, SavesGoThroughLinksButNotOverReadOnlyFiles)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "lib");
    WriteFileText(dir / "lib" / "UART.C", "a\r\n");
    std::filesystem::create_symlink("lib/UART.C", dir / "UART.C");
    TEditorCore e;
    e.LoadFromFile((dir / "UART.C").string());
    e.MakeBackup = true;
    e.GotoLineCol(1, 1);
    e.TypeText("b");
    e.SaveToFile((dir / "UART.C").string());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "UART.C"));
    EXPECT_EQ(ReadFileText(dir / "lib" / "UART.C"), "ba\r\n");
    EXPECT_EQ(ReadFileText(dir / "UART.C.BAK"), "a\r\n");

    const std::string locked = (dir / "LOCKED.C").string();
    WriteFileText(locked, "keep\r\n");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    e.LoadFromFile(locked);
    e.TypeText("x");
    EXPECT_THROW(e.SaveToFile(locked), EFileError);
    EXPECT_EQ(ReadFileText(locked), "keep\r\n");
}

TEST(TextFile, Sample)
{
    TEditorCore e;
    e.ShowSample();
    EXPECT_EQ(e.GetLineCount(), 15);
    EXPECT_EQ(e.Text().Para(4), "");
    EXPECT_EQ(e.Text().Para(10), "    printf(\"Number is %d\", i);");
    e.GotoLineCol(1, 1);
    e.TypeText("x");
    EXPECT_EQ(e.Text().Para(1), "// Syntax Highlighting");
}
