/*
 * Composes and parses the layout file and the desktop file as flat little-endian byte streams
 * closed by a 16-bit byte sum. Appender writes fields and zero-filled fixed-size records to a
 * growing buffer, and Cursor reads them back in the same order, stopping before the sum; counts
 * and lengths that cannot fit throw std::out_of_range, which each parser turns into Error. A
 * parser first checks size and sum with Frame and reads into a fresh value, moving it into the
 * caller's data only after the whole file was read. Composers end with Finish, which appends the
 * sum and enforces IdeFileLimit.
 */
#include "ide/IdeFiles.h"

#include "common/TextCodec.h"

#include <filesystem>
#include <stdexcept>

namespace orlo {

namespace {

// Appends little-endian fields to a growing buffer.
class Appender {
public:
    explicit Appender(Bytes &out) : out_(out) {}
    void I32(int32_t v)
    {
        // Least significant byte first: 0x01020304 is written as 04 03 02 01. The cast to uint32_t
        // gives negative values a defined shift.
        for (int i = 0; i < 4; ++i)
            out_.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void Raw(const Bytes &b) { out_.insert(out_.end(), b.begin(), b.end()); }
    // A fixed-size record, zero-filled, written by fill.
    template <class F> void Record(size_t size, F fill)
    {
        // Offsets that fill does not set, and the gaps between fields, go out as zeros.
        Bytes r(size, 0);
        fill(r);
        Raw(r);
    }

private:
    Bytes &out_;
};

// Reads fields one after another; every read checks the data left.
class Cursor {
public:
    // Callers pass file.size() - 2 as end, so the trailing sum is never read as data.
    explicit Cursor(const Bytes &b, size_t end) : r_(b.data(), end) {}
    int32_t I32()
    {
        const int32_t v = r_.I32(at_);
        at_ += 4;
        return v;
    }
    uint8_t U8() { return r_.U8(at_++); }
    ByteReader Take(size_t n)
    {
        const uint8_t *p = r_.Ptr(at_, n);
        at_ += n;
        return ByteReader(p, n);
    }
    size_t Left() const { return r_.size() - at_; }
    // A count of records of size each: refused when they cannot all be there.
    size_t Count(size_t each, const char *what)
    {
        const int32_t n = I32();
        // Dividing Left() instead of multiplying n by each cannot overflow: with each 272 and 600
        // bytes left, at most 2 records pass. When each is 0, only a negative count is refused.
        if (n < 0 || (each && size_t(n) > Left() / each))
            throw std::out_of_range(std::string(what) + " count " + std::to_string(n) + " passes the end of the file");
        return size_t(n);
    }

private:
    ByteReader r_;
    size_t at_ = 0;
};

// A path slot of 255 bytes: a longer path is stored empty, never cut (a cut
// path names another file).
// A path in the file's code page; one that does not fit 255 bytes there or
// cannot be encoded is stored empty, never cut.
void WritePath(ByteWriter &w, size_t off, const std::string &path)
{
    const auto encoded = EncodeFileTextField(path, 255);
    w.ShortString(off, encoded ? *encoded : std::string(), 255);
}

// A name read from a file that could be written back as it is (a damaged
// name, whose bytes are no text of the code page, is not).
bool WritablePath(const std::string &path) { return EncodeFileTextField(path, 255).has_value(); }

std::string FileText(const ByteReader &r, size_t off, size_t capacity)
{
    // Decodes the short string at off, which holds at most capacity bytes, from the file's code
    // page.
    return DecodeFileText(r.ShortString(off, capacity));
}

bool Frame(const Bytes &file, std::string &Error)
{
    // At least the two bytes of the sum must be there.
    if (file.size() < 2) {
        Error = "the file is too short";
        return false;
    }
    if (file.size() > IdeFileLimit) {
        Error = "the file is larger than " + std::to_string(IdeFileLimit) + " bytes";
        return false;
    }
    const size_t n = file.size() - 2;
    // The sum of every byte before the last two must equal those two bytes read low byte first.
    if (ByteSum(file.data(), n) != uint16_t(file[n] | (file[n + 1] << 8))) {
        Error = "the check sum does not match";
        return false;
    }
    return true;
}

bool Finish(Bytes &out, std::string &Error)
{
    // The 2 counts the sum about to be appended, so the finished file stays within IdeFileLimit.
    if (out.size() + 2 > IdeFileLimit) {
        Error = "the content passes " + std::to_string(IdeFileLimit) + " bytes";
        return false;
    }
    const uint16_t sum = ByteSum(out.data(), out.size());
    // Low byte first, as Frame reads it back.
    out.push_back(uint8_t(sum));
    out.push_back(uint8_t(sum >> 8));
    return true;
}

// ---- layout ----

void WriteDockEntry(Appender &a, const TDockClientEntry &e)
{
    // Name at 0 (cut to 80 bytes, unlike paths), ViewIndex at 84, undock width and height at 92
    // and 96, Visible at 100 and the page count at 104. The pages themselves follow as records of
    // their own.
    a.Record(TDockClientEntry::Size, [&](Bytes &r) {
        ByteWriter w(r);
        w.ShortString(0, CutUtf8(e.Name, 80), 80);
        w.I32(84, e.ViewIndex);
        w.I32(92, e.UndockWidth);
        w.I32(96, e.UndockHeight);
        w.U8(100, e.Visible ? 1 : 0);
        w.I32(104, int32_t(e.Pages.size()));
    });
}

TDockClientEntry ReadDockEntry(const ByteReader &r, int32_t &pageCount)
{
    TDockClientEntry e;
    e.Name = FileText(r, 0, 80);
    e.ViewIndex = r.I32(84);
    e.UndockWidth = r.I32(92);
    e.UndockHeight = r.I32(96);
    e.Visible = r.U8(100) != 0;
    // The page count is returned apart, so the caller knows how many page records follow this one.
    pageCount = r.I32(104);
    return e;
}

// Tags 1 to 14 are good for any entry; FFFFh, a tab host, only for a docked client, never for a
// page.
bool GoodViewIndex(int32_t v, bool page) { return (v >= 1 && v <= 14) || (!page && v == 0xFFFF); }

void WriteStringList(Appender &a, const std::vector<std::string> &list, std::vector<std::string> *skipped)
{
    std::vector<const std::string *> kept;
    for (const auto &s : list)
        if (s.size() <= 255)
            kept.push_back(&s);
    // Entries over 255 bytes are left out of the count, because their length byte could not hold
    // them. Each kept entry is a 4-byte length of text + 3, a length byte, the text and two zero
    // bytes: "ab" becomes 05 00 00 00 02 'a' 'b' 00 00.
    a.I32(int32_t(kept.size()));
    for (const std::string *s : kept) {
        a.I32(int32_t(s->size() + 3));
        a.U8(uint8_t(s->size()));
        a.Raw(Bytes(s->begin(), s->end()));
        a.U8(0);
        a.U8(0);
    }
}

std::vector<std::string> ReadStringList(Cursor &c, size_t keep, const char *what)
{
    std::vector<std::string> out;
    // Every entry takes at least its 4-byte length, which bounds the count.
    const size_t n = c.Count(4, what);
    for (size_t i = 0; i < n; ++i) {
        const int32_t len = c.I32();
        // len covers the length byte, the text and any bytes after them, and must fit what is
        // left.
        if (len < 1 || size_t(len) > c.Left())
            throw std::out_of_range(std::string(what) + " entry length passes the end of the file");
        const ByteReader e = c.Take(size_t(len));
        const size_t l = e.U8(0);
        // The length byte may not reach past its entry; bytes after the text are ignored.
        if (l + 1 > size_t(len))
            throw std::out_of_range(std::string(what) + " entry text passes its entry");
        // Every entry is read to move the cursor on, but only the first keep are returned.
        if (out.size() < keep)
            out.push_back(DecodeFileText(std::string(reinterpret_cast<const char *>(e.Ptr(1, l)), l)));
    }
    return out;
}

} // namespace

uint16_t ByteSum(const uint8_t *data, size_t size)
{
    // The sum wraps modulo 65536.
    uint16_t s = 0;
    for (size_t i = 0; i < size; ++i)
        s = uint16_t(s + data[i]);
    return s;
}

bool ComposeLayoutFile(const TLayoutData &d, Bytes &out, std::string &Error)
{
    // Clearing out lets a reused buffer start fresh.
    out.clear();
    Appender a(out);
    WriteStringList(a, d.MRUFiles, nullptr);
    WriteStringList(a, d.MRUProjects, nullptr);
    a.I32(d.Left);
    a.I32(d.Top);
    a.I32(d.Width);
    a.I32(d.Height);
    for (const auto &panel : d.Panels) {
        // A panel with no clients writes only its zero count, with no dock tree length; the parser
        // skips it the same way.
        a.I32(int32_t(panel.Clients.size()));
        if (panel.Clients.empty())
            continue;
        for (const auto &c : panel.Clients) {
            WriteDockEntry(a, c);
            // A tab host's pages follow its record directly, their count at offset 104.
            for (const auto &p : c.Pages)
                WriteDockEntry(a, p);
        }
        a.I32(int32_t(panel.DockTree.size()));
        a.Raw(panel.DockTree);
    }
    for (int32_t v : d.PanelSizes)
        a.I32(v);
    a.I32(d.ColorScheme);
    // The font goes into two slots; the parser keeps the first and skips the second.
    a.I32(d.EditorFont);
    a.I32(d.EditorFont);
    for (const auto &table : d.Colours)
        for (uint32_t c : table)
            a.I32(int32_t(c));
    // Any width but 4, 8 or 16 is written as 16.
    for (int32_t v : d.BytesPerRow)
        a.I32(v == 4 || v == 8 || v == 16 ? v : 16);
    // The settings record, then the Qt state's length and bytes (0 and nothing when there is no
    // state).
    a.Raw(d.Settings.Serialise());
    a.I32(int32_t(d.QtState.size()));
    a.Raw(d.QtState);
    return Finish(out, Error);
}

bool ParseLayoutFile(const Bytes &file, TLayoutData &d, std::string &Error, std::vector<std::string> &Dropped)
{
    if (!Frame(file, Error))
        return false;
    // Everything is read into r, so a file refused part way leaves the caller's d as it was.
    TLayoutData r;
    try {
        Cursor c(file, file.size() - 2);
        r.MRUFiles = ReadStringList(c, 10, "recent file");
        r.MRUProjects = ReadStringList(c, 5, "recent project");
        r.Left = c.I32();
        r.Top = c.I32();
        r.Width = c.I32();
        r.Height = c.I32();
        for (auto &panel : r.Panels) {
            const int32_t clients = c.I32();
            // A zero or negative count means an empty panel with nothing after it, as the composer
            // writes it.
            if (clients <= 0)
                continue;
            // Every client takes at least one record of TDockClientEntry::Size bytes.
            if (size_t(clients) > c.Left() / TDockClientEntry::Size)
                throw std::out_of_range("dock client count passes the end of the file");
            for (int32_t i = 0; i < clients; ++i) {
                int32_t pages = 0;
                TDockClientEntry e = ReadDockEntry(c.Take(TDockClientEntry::Size), pages);
                // Checked against what is left after the host's own record.
                if (pages < 0 || size_t(pages) > c.Left() / TDockClientEntry::Size)
                    throw std::out_of_range("tab page count passes the end of the file");
                for (int32_t p = 0; p < pages; ++p) {
                    int32_t unused = 0;
                    TDockClientEntry page = ReadDockEntry(c.Take(TDockClientEntry::Size), unused);
                    // A page with a bad tag is dropped alone. A host with a bad tag is dropped
                    // together with the pages already kept for it.
                    if (GoodViewIndex(page.ViewIndex, true))
                        e.Pages.push_back(page);
                    else
                        Dropped.push_back("tab page with window tag " + std::to_string(page.ViewIndex));
                }
                if (GoodViewIndex(e.ViewIndex, false))
                    panel.Clients.push_back(std::move(e));
                else
                    Dropped.push_back("docked view with window tag " + std::to_string(e.ViewIndex));
            }
            const int32_t tree = c.I32();
            if (tree < 0 || size_t(tree) > c.Left())
                throw std::out_of_range("dock tree length passes the end of the file");
            const ByteReader t = c.Take(size_t(tree));
            // The dock tree bytes are copied as stored.
            panel.DockTree.assign(t.Ptr(0, t.size()), t.Ptr(0, t.size()) + t.size());
        }
        for (int32_t &v : r.PanelSizes)
            v = c.I32();
        // Only the low byte of the colour scheme and the font is kept.
        r.ColorScheme = c.I32() & 0xFF;
        r.EditorFont = c.I32() & 0xFF;
        // The font's second slot is read and discarded.
        c.I32();
        for (auto &table : r.Colours)
            for (uint32_t &v : table)
                v = uint32_t(c.I32());
        for (int32_t &v : r.BytesPerRow) {
            v = c.I32();
            // A bad width is reported and replaced by 16.
            if (v != 4 && v != 8 && v != 16) {
                Dropped.push_back("dump row width " + std::to_string(v));
                v = 16;
            }
        }
        const ByteReader s = c.Take(TDesktopSettings::Size);
        r.Settings.Deserialise(s.Ptr(0, s.size()), s.size());
        // Files without the Qt state end after the settings record or after
        // a zero.
        if (c.Left() >= 4) {
            const int32_t n = c.I32();
            // The state length must fit the bytes left before the sum.
            if (n < 0 || size_t(n) > c.Left())
                throw std::out_of_range("window state length passes the end of the file");
            const ByteReader q = c.Take(size_t(n));
            r.QtState.assign(q.Ptr(0, q.size()), q.Ptr(0, q.size()) + q.size());
        }
    } catch (const std::out_of_range &e) {
        Error = e.what();
        return false;
    }
    // Reached only when every part was read.
    d = std::move(r);
    return true;
}

// ---------------------------------------------------------------------------
// Desktop file

std::string DesktopFileName(const std::string &projectDir, const std::string &projectFileName)
{
    // stem drops the folder and the extension: ("/p/", "Demo.prj") gives "/p/Demo.DSK". projectDir
    // is joined as it is, so it must end in a separator.
    std::string stem = std::filesystem::path(projectFileName).stem().string();
    if (stem.empty())
        stem = "Untitled";
    return projectDir + stem + ".DSK";
}

bool ComposeDesktopFile(const TDesktopData &d, Bytes &out, std::string &Error)
{
    out.clear();
    Appender a(out);
    // The file holds the settings record, the project options, a breakpoint count and records, a
    // bookmark count and records, then a one-byte window count and records.
    a.Raw(d.Settings.Serialise());
    a.Raw(ProjectSettingsBytes(d.Project));
    a.I32(int32_t(d.Breaks.size()));
    for (const auto &b : d.Breaks)
        a.Record(TBreakRec::Size, [&](Bytes &r) {
            ByteWriter w(r);
            // Path at 0, line at 256, address at 264, state at 268; bytes 260 to 263 stay zero.
            WritePath(w, 0, b.FileName);
            w.I32(256, b.Line);
            w.I32(264, b.Address);
            w.U8(268, b.State);
        });
    a.I32(int32_t(d.Books.size()));
    for (const auto &b : d.Books)
        a.Record(TBookRec::Size, [&](Bytes &r) {
            ByteWriter w(r);
            WritePath(w, 0, b.FileName);
            w.I32(256, b.Line);
            // Mark at 261; byte 262 is always written as 1.
            w.U8(261, b.Mark);
            w.U8(262, 1);
        });
    // The window count is stored in one byte, so more than 255 is refused rather than wrapped.
    if (d.Windows.size() > 255) {
        Error = "more than 255 source windows";
        return false;
    }
    a.U8(uint8_t(d.Windows.size()));
    for (const auto &e : d.Windows)
        a.Record(TEditorWindowEntry::Size, [&](Bytes &r) {
            ByteWriter w(r);
            w.I32(0, e.Tag);
            w.I32(4, e.Top);
            w.I32(8, e.Left);
            w.I32(12, e.Height);
            w.I32(16, e.Width);
            w.U8(20, e.WindowState);
            // The path starts at 32; bytes 21 to 31 stay zero.
            WritePath(w, 32, e.FileName);
        });
    return Finish(out, Error);
}

bool ParseDesktopFile(const Bytes &file, TDesktopData &d, bool &HeaderOk, std::string &Error,
                      std::vector<std::string> &Dropped)
{
    // HeaderOk stays false unless the whole file is read.
    HeaderOk = false;
    if (!Frame(file, Error))
        return false;
    TDesktopData r;
    try {
        Cursor c(file, file.size() - 2);
        const ByteReader s = c.Take(TDesktopSettings::Size);
        r.Settings.Deserialise(s.Ptr(0, s.size()), s.size());
        // A settings record without the desktop header: only Settings is given to the caller, the
        // rest of d is untouched and the result is true with HeaderOk false.
        if (!r.Settings.HasDesktopHeader()) {
            d.Settings = r.Settings;
            return true;
        }
        const ByteReader p = c.Take(ProjectSettingsSize);
        std::string why;
        // Project options that cannot be read refuse the whole file.
        if (!ReadProjectSettings(p, 0, r.Project, &why))
            throw std::out_of_range("project options: " + why);
        const size_t breaks = c.Count(TBreakRec::Size, "breakpoint");
        for (size_t i = 0; i < breaks; ++i) {
            const ByteReader b = c.Take(TBreakRec::Size);
            TBreakRec rec;
            rec.FileName = FileText(b, 0, 255);
            rec.Line = b.I32(256);
            rec.Address = b.I32(264);
            rec.State = b.U8(268);
            const bool addressBreak = rec.FileName.empty() && rec.Line == 0 && rec.Address >= 0 && rec.Address <= 0xFFFF;
            const bool lineBreak = !rec.FileName.empty() && WritablePath(rec.FileName) && rec.Line >= 1 &&
                                   rec.Address >= -1 && rec.Address <= 0xFFFF;
            if ((addressBreak || lineBreak) && rec.State <= 1)
                r.Breaks.push_back(rec);
            else
                Dropped.push_back("breakpoint " + std::to_string(i + 1) + " (" + rec.FileName + " line " +
                                  std::to_string(rec.Line) + ")");
        }
        const size_t books = c.Count(TBookRec::Size, "bookmark");
        // Kept in step with r.Books, so a replaced bookmark is named by its own record number.
        std::vector<size_t> bookNumbers; // each kept record's place in the file
        auto dropBook = [&Dropped](size_t i, const TBookRec &rec) {
            Dropped.push_back("bookmark " + std::to_string(i + 1) + " (" + rec.FileName + " line " +
                              std::to_string(rec.Line) + ")");
        };
        for (size_t i = 0; i < books; ++i) {
            const ByteReader b = c.Take(TBookRec::Size);
            TBookRec rec;
            rec.FileName = FileText(b, 0, 255);
            rec.Line = b.I32(256);
            rec.Mark = b.U8(261);
            if (rec.FileName.empty() || !WritablePath(rec.FileName) || rec.Line < 1 || rec.Mark > 9) {
                dropBook(i, rec);
                continue;
            }
            // A file has one bookmark a slot: a later record of the same
            // slot takes it, as setting the bookmark again does.
            for (size_t k = 0; k < r.Books.size(); ++k)
                if (r.Books[k].FileName == rec.FileName && r.Books[k].Mark == rec.Mark) {
                    // If records 2 and 5 both hold slot 3 of the same file, "bookmark 2" is
                    // dropped and record 5 is kept at the end.
                    dropBook(bookNumbers[k], r.Books[k]);
                    r.Books.erase(r.Books.begin() + std::ptrdiff_t(k));
                    bookNumbers.erase(bookNumbers.begin() + std::ptrdiff_t(k));
                    break;
                }
            r.Books.push_back(rec);
            bookNumbers.push_back(i);
        }
        // One byte, so 0 to 255 windows.
        const size_t windows = c.U8();
        if (windows > c.Left() / TEditorWindowEntry::Size)
            throw std::out_of_range("window count passes the end of the file");
        for (size_t i = 0; i < windows; ++i) {
            const ByteReader b = c.Take(TEditorWindowEntry::Size);
            TEditorWindowEntry e;
            e.Tag = b.I32(0);
            e.Top = b.I32(4);
            e.Left = b.I32(8);
            e.Height = b.I32(12);
            e.Width = b.I32(16);
            e.WindowState = b.U8(20);
            e.FileName = FileText(b, 32, 255);
            // Only source windows (tag 17) with state 0 to 2 and a writable file name are kept.
            if (e.Tag == 17 && e.WindowState <= 2 && !e.FileName.empty() && WritablePath(e.FileName))
                r.Windows.push_back(e);
            else
                Dropped.push_back("source window " + std::to_string(i + 1) + " (tag " + std::to_string(e.Tag) + ")");
        }
    } catch (const std::out_of_range &e) {
        Error = e.what();
        return false;
    }
    // Set only after every record was read.
    HeaderOk = true;
    d = std::move(r);
    return true;
}

} // namespace orlo
