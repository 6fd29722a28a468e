// Line-kind stream, the listing pass with the listing file, the line table
// and its queries, and the report of symbols that were never defined.
#include "toolchain/asm/AsmImpl.h"

#include "common/AtomicFile.h"
#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/TextCodec.h"
#include "mcs51/Instructions.h"
#include "toolchain/hex/IntelHex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace orlo {

namespace {

constexpr uint8_t EndMark = 26;
constexpr char Blank12[] = "            ";
constexpr char HexDigits[] = "0123456789ABCDEF";

std::string Right4(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%4d", v);
    return b;
}

std::string Pad(std::string s, size_t width)
{
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

TAsmDateTime LocalNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The given slots of a table, by name in byte order (the names in a table
// are unique). The names are compared as four big-endian words each, which
// orders them as memcmp does, without a call per comparison.
std::vector<int> SlotsByName(const TAsmSymbolTable &table, const std::vector<int> &slots)
{
    struct TKey {
        uint64_t Word[4];
        int Slot;
    };
    std::vector<TKey> keys(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const auto *name = reinterpret_cast<const unsigned char *>(table[slots[i]].Name.data());
        for (int w = 0; w < 4; ++w) {
            uint64_t word = 0;
            for (int b = 0; b < 8; ++b)
                word = word << 8 | name[8 * w + b];
            keys[i].Word[w] = word;
        }
        keys[i].Slot = slots[i];
    }
    std::sort(keys.begin(), keys.end(), [](const TKey &a, const TKey &b) {
        for (int w = 0; w < 4; ++w)
            if (a.Word[w] != b.Word[w])
                return a.Word[w] < b.Word[w];
        return false;
    });
    std::vector<int> sorted(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        sorted[i] = keys[i].Slot;
    return sorted;
}

// The listing file's text with its pages, streamed to the file (nothing
// when it has none: the file could not be created).
struct TListingWriter {
    bool Enabled = false, Paged = false, Chinese = false;
    std::function<TAsmDateTime()> Clock;
    TAtomicFile *File = nullptr;
    std::string Title, ProcTitle, FilePath;
    std::string PageWord, Banner, Columns; // the page header's texts, read once
    bool HeaderTextsRead = false;
    int PageNo = 0;
    int LineCounter = 66; // forces a header at the first line
    bool PageTop = true;

    void Put(std::string_view s)
    {
        if (File)
            File->Write(s);
    }

    void Raw(std::string_view s)
    {
        Put(s);
        Put({"\r\n", 2});
    }

    void Header()
    {
        if (!Paged)
            return;
        ++PageNo;
        TAsmDateTime t = Clock ? Clock() : LocalNow();
        char date[32], time[32];
        std::snprintf(date, sizeof date, "%02d-%02d-%02d", t.Month % 100, t.Day % 100, t.Year % 100);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.Hour % 100, t.Minute % 100, t.Second % 100);
        if (!HeaderTextsRead) {
            HeaderTextsRead = true;
            PageWord = GetMessageText(MsgPage, Chinese);
            Banner = GetMessageText(MsgAssemblerBanner, Chinese);
            Columns = GetMessageText(MsgListingHeading, Chinese);
        }
        std::string title = CutUtf8(Title, 67);
        Raw(Pad(title, 68) + PageWord + Right4(PageNo));
        Raw(std::string(68, ' ') + date);
        Raw(std::string(68, ' ') + time);
        Raw(Banner);
        Raw("");
        Raw(Columns);
        Raw("");
        LineCounter = 0;
    }

    void Footer()
    {
        if (!Paged)
            return;
        Raw("");
        Raw("");
        Raw((FilePath.size() < 64 ? Pad(FilePath, 64) : FilePath) + ProcTitle);
        Raw("\f\b ");
    }

    // A line of head followed by tail.
    void Line(std::string_view head, std::string_view tail = {})
    {
        if (!Enabled)
            return;
        if (LineCounter > 47) {
            if (!PageTop)
                Footer();
            Header();
        }
        PageTop = false;
        ++LineCounter;
        Put(head);
        Raw(tail);
    }

    void NewPage()
    {
        if (!Enabled || !Paged || PageTop)
            return;
        while (LineCounter < 48) {
            Raw("");
            ++LineCounter;
        }
        Footer();
        PageTop = true;
        LineCounter = 66;
    }
};

std::string_view SegmentName(uint8_t seg)
{
    switch (seg) {
    case AsmSegCode: return "CODE ";
    case AsmSegXData: return "XDATA";
    case AsmSegData: return "DATA ";
    case AsmSegIData: return "IDATA";
    case AsmSegValue: return "CONST";
    case AsmSegPData: return "PDATA";
    default: return "";
    }
}

std::string TypeName(uint8_t type, bool zh)
{
    switch (type) {
    case AsmSymLabel: return GetMessageText(MsgLabel, zh);
    case AsmSymByte: return GetMessageText(MsgByteColumn, zh);
    case AsmSymEqu: return GetMessageText(MsgEquColumn, zh);
    default: return "";
    }
}

// A symbol's line of the listing into s; typeNames: the names of labels, bytes
// and values.
void SymbolLine(std::string &s, const TAsmName &name, bool defined, uint32_t value, uint8_t seg, uint8_t type,
                const std::string (&typeNames)[3])
{
    s.assign(12, ' ');
    s.append(name.data(), 24);
    s += " = ";
    if (defined) {
        const char hex[5] = {HexDigits[value >> 12 & 15], HexDigits[value >> 8 & 15], HexDigits[value >> 4 & 15],
                             HexDigits[value & 15], 'H'};
        s.append(hex, 5);
    }
    s += ' ';
    s += SegmentName(seg);
    s += ' ';
    switch (type) {
    case AsmSymLabel: s += typeNames[0]; break;
    case AsmSymByte: s += typeNames[1]; break;
    case AsmSymEqu: s += typeNames[2]; break;
    default: break;
    }
}

TAsmScopeSymbol ScopeSymbol(const TAsmName &name, uint32_t value, uint8_t seg, uint8_t type)
{
    std::string n = AsmNameText(name);
    if (n.size() > 48)
        n.resize(48);
    return {n, seg, static_cast<uint16_t>(value), type};
}

// One run of the listing pass: follows the line-kind stream of the source
// pass through the source files again, lists each line with its address and
// code columns, and builds the line table, the procedures' scopes and the
// global symbols of the debugger.
class TListingPass {
public:
    TListingPass(TAssembler::Impl &impl, TListingWriter &listing)
        : I(impl), A(impl.A), L(listing), Zh(impl.A.Options.Chinese),
          TypeNames{TypeName(AsmSymLabel, Zh), TypeName(AsmSymByte, Zh), TypeName(AsmSymEqu, Zh)}
    {
    }

    // Lists the lines of each stream item up to the end item.
    void Run()
    {
        for (bool done = false; !done;) {
            const uint8_t item = StreamByte();
            if (item >= 1 && item <= LkMaxFlagGroup) {
                FlagGroup(item);
                continue;
            }
            switch (item) {
            case LkBytes: DataLines(3); break;
            case LkWords: DataLines(2); break;
            case LkSizedInstr: CodeLine(StreamByte()); break;
            case LkAddress: AddressLine(); break;
            case LkFileBegin: FileBegin(); break;
            case LkFileEnd: FileEnd(); break;
            case LkProc: ProcBegin(); break;
            case LkProcEnd: ProcEnd(); break;
            case LkEnd:
                EndLine();
                done = true;
                break;
            case LkTitle: TitleLine(); break;
            case LkPage: PageLine(); break;
            default: I.InternalError("unknown line-kind item");
            }
        }
    }

private:
    TAssembler::Impl &I;
    TAssembler &A;
    TListingWriter &L;
    const bool Zh;
    const std::string TypeNames[3]; // of labels, bytes and values
    const std::string_view Blank{Blank12, 12};

    int Pos = 0;     // in the line-kind stream
    int ProcPos = 0; // in the procedure records
    uint32_t Addr = I.ListingStart;
    uint8_t CurFile = 1;
    std::vector<uint8_t> FileStack;
    int Nesting = 0;
    int LocalCount = 0;
    std::string SavedProcTitle;
    std::string Text;       // the source line read last
    std::string SymbolText; // a symbol's line
    char PrefixText[12];

    // ----- the stream and the procedure records -----

    uint8_t StreamByte()
    {
        if (Pos >= I.StreamLen)
            I.InternalError("line-kind stream ends early");
        return I.Stream[Pos++];
    }

    uint16_t StreamWord()
    {
        const uint16_t hi = StreamByte();
        return static_cast<uint16_t>(hi << 8 | StreamByte());
    }

    uint8_t ProcRecordByte()
    {
        if (ProcPos >= I.ProcRecordLen)
            I.InternalError("procedure record ends early");
        return I.ProcRecords[ProcPos++];
    }

    uint16_t ProcRecordWord()
    {
        const uint16_t hi = ProcRecordByte();
        return static_cast<uint16_t>(hi << 8 | ProcRecordByte());
    }

    // ----- source lines and the line table -----

    // A line table entry for the current file's next line.
    void Entry(int32_t address)
    {
        if (A.AsmLineCount >= TAssembler::LineTableSize - 1)
            I.AsmError(MsgTooManyLines);
        A.AsmLineTable.push_back({address, CurFile});
        ++A.AsmLineCount;
    }

    // The next source line of the file being read into Text; false at its end.
    bool ReadLine()
    {
        Text.clear();
        if (I.Files.empty())
            return false;
        TAsmFileState &f = I.Files.back();
        const uint8_t *d = f.Data.data();
        size_t p = f.Pos;
        if (d[p] == EndMark)
            return false;
        const size_t start = p;
        while (d[p] != '\r' && d[p] != '\n' && d[p] != EndMark)
            ++p;
        // The first 255 characters of the line.
        Text.assign(reinterpret_cast<const char *>(d + start), std::min<size_t>(p - start, 255));
        if (d[p] == '\r') {
            ++p;
            if (d[p] == '\n')
                ++p;
        } else if (d[p] == '\n') {
            ++p;
        }
        f.Pos = p;
        I.Tok.Line = f.Line++;
        return true;
    }

    void OpenFile(uint8_t fileNo)
    {
        if (fileNo == 0 || fileNo >= A.AsmSourceFileCount)
            I.InternalError("bad file number in the line-kind stream");
        TAsmFileState st;
        st.Path = A.AsmSourceFiles[fileNo].FileName;
        st.Name = fs::path(st.Path).filename().string();
        st.FileNo = fileNo;
        if (fileNo < I.SourceTexts.size() && !I.SourceTexts[fileNo].empty()) {
            st.Data = std::move(I.SourceTexts[fileNo]); // as the source pass read it, end mark included
        } else {
            std::error_code ec;
            if (!fs::is_regular_file(st.Path, ec) || !ReadFileBytes(st.Path, st.Data))
                I.AsmError(MsgFileReadError, st.Path);
            st.Data.push_back(EndMark);
        }
        I.Files.push_back(std::move(st));
        L.FilePath = I.Files.back().Path;
    }

    // ----- the columns -----

    uint8_t CodeAt(uint32_t a) const { return a < I.Code.size() ? I.Code[a] : 0; }

    // The address and code columns of a line with n code bytes (0..3), as
    // twelve characters.
    std::string_view Prefix(uint32_t a, int n)
    {
        std::memset(PrefixText, ' ', sizeof PrefixText);
        if (n == 0)
            return {PrefixText, sizeof PrefixText};
        auto put = [&](int at, uint8_t b) {
            PrefixText[at] = HexDigits[b >> 4];
            PrefixText[at + 1] = HexDigits[b & 15];
        };
        put(0, static_cast<uint8_t>(a >> 8));
        put(2, static_cast<uint8_t>(a));
        for (int i = 0; i < n; ++i)
            put(5 + 2 * i, CodeAt(a + i));
        return {PrefixText, sizeof PrefixText};
    }

    // ----- the line kinds -----

    // A line without code: blank columns, no address in the line table.
    void PlainLine()
    {
        ReadLine();
        L.Line(Blank, Text);
        Entry(-1);
    }

    // A line of an instruction of length bytes, of which the columns show
    // three at the most.
    void CodeLine(int length)
    {
        Entry(static_cast<int32_t>(Addr & 0xFFFF));
        ReadLine();
        L.Line(Prefix(Addr, std::min(length, 3)), Text);
        Addr += length;
    }

    // n lines, each flagged in the group's bits as an instruction's or a
    // plain one.
    void FlagGroup(int n)
    {
        const int base = Pos;
        for (int j = 0; j < (n + 7) / 8; ++j)
            StreamByte();
        for (int k = 0; k < n; ++k) {
            if ((I.Stream[base + k / 8] >> (k % 8)) & 1)
                CodeLine(InstrLengthTable[CodeAt(Addr & 0xFFFF)]);
            else
                PlainLine();
        }
    }

    // A DB or DW line: its bytes chunk by chunk (three of DB, two of DW) on
    // lines of their own, the last chunk beside the source text.
    void DataLines(int chunk)
    {
        int remaining = StreamByte();
        Entry(static_cast<int32_t>(Addr & 0xFFFF));
        while (remaining > chunk) {
            L.Line(Prefix(Addr, chunk));
            Addr += chunk;
            remaining -= chunk;
        }
        ReadLine();
        L.Line(Prefix(Addr, remaining), Text);
        Addr += remaining;
    }

    // An ORG line: the address of the lines that follow.
    void AddressLine()
    {
        Addr = StreamWord();
        PlainLine();
    }

    // The main file's start, or an INCLUDE line and the file it includes,
    // from a page of its own.
    void FileBegin()
    {
        const uint8_t fileNo = StreamByte();
        if (Nesting > 0) {
            Entry(-1);
            FileStack.push_back(CurFile);
            CurFile = fileNo;
            ReadLine(); // the INCLUDE line
            L.Line(Blank, Text);
            L.NewPage();
        }
        OpenFile(fileNo);
        ++Nesting;
    }

    // The end of an included file: back to the file that included it, from
    // a new page.
    void FileEnd()
    {
        if (Nesting > 1) {
            CurFile = FileStack.back();
            FileStack.pop_back();
            L.NewPage();
            I.Files.pop_back();
            L.FilePath = I.Files.back().Path;
        }
        --Nesting;
    }

    // A PROC line: the procedure's name goes to the page footers.
    void ProcBegin()
    {
        const uint16_t slot = StreamWord();
        ReadLine();
        L.Line(Blank, Text);
        SavedProcTitle = L.ProcTitle;
        L.ProcTitle = slot < TAssembler::SymbolTableSize ? std::string(I.Global[slot].Name.data(), 19)
                                                         : std::string(19, ' ');
        Entry(-1);
    }

    // An ENDP line and the procedure's symbols.
    void ProcEnd()
    {
        ReadLine();
        L.Line(Blank, Text);
        ListProcedure();
        L.ProcTitle = SavedProcTitle;
        Entry(-1);
    }

    // The END line, and the global symbols on pages of their own.
    void EndLine()
    {
        Addr = static_cast<uint32_t>(A.CodeHigh + 1);
        if (ReadLine()) {
            L.Line(Blank, Text);
            Entry(-1);
        }
        L.NewPage();
        ListGlobals();
        L.NewPage();
    }

    // A TITLE line: not listed; its quoted text heads the pages from the
    // next one.
    void TitleLine()
    {
        ReadLine();
        const size_t q = Text.find_first_of("'\"");
        if (q != std::string::npos) {
            const size_t e = Text.find(Text[q], q + 1);
            L.Title = Text.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
        }
        Entry(-1);
    }

    // A PAGE line: not listed; a new page.
    void PageLine()
    {
        ReadLine();
        L.NewPage();
        Entry(-1);
    }

    // ----- the symbol tables -----

    // A symbol's line in the listing and its entry for the debugger.
    void ListSymbol(const TAsmName &name, bool defined, uint32_t value, uint8_t seg, uint8_t type,
                    std::vector<TAsmScopeSymbol> &into)
    {
        if (L.Enabled) {
            SymbolLine(SymbolText, name, defined, value, seg, type, TypeNames);
            L.Line(SymbolText);
        }
        into.push_back(ScopeSymbol(name, value, seg, type));
    }

    void SymbolHeader()
    {
        L.Line(GetMessageText(MsgSymbolTableHeading, Zh));
        L.Line("");
    }

    // The procedure's record: its entries (global symbols), its address
    // range and its local symbols, each local one closed by its definition.
    void ListProcedure()
    {
        TAsmProcedureScope scope;
        const int count = ProcRecordByte();
        std::vector<int> entries;
        for (int i = 0; i < count; ++i)
            entries.push_back(ProcRecordWord());
        const uint16_t start = ProcRecordWord();
        const uint16_t end = ProcRecordWord();
        L.Line("");
        SymbolHeader();
        for (int slot : entries) {
            const TAsmSymbol &s = I.Global[slot];
            ListSymbol(s.Name, s.Defined, s.Value, s.Segment, s.Type, scope.Symbols);
        }
        while (ListLocalSymbol(scope))
            ++LocalCount;
        L.Line("");
        if (!entries.empty()) {
            const TAsmSymbol &first = I.Global[entries.front()];
            scope.Name = AsmNameText(first.Name);
            scope.Entry = static_cast<uint16_t>(first.Value);
        } else {
            scope.Entry = start;
        }
        scope.Lowest = start;
        scope.Highest = end;
        A.AsmProcedures.push_back(std::move(scope));
    }

    // The next local symbol of the procedure's record; false at the record's
    // end.
    bool ListLocalSymbol(TAsmProcedureScope &scope)
    {
        uint8_t c = ProcRecordByte();
        if (c == 0)
            return false; // a zero byte where a name would start closes the record
        TAsmName name;
        name.fill(' ');
        int len = 0;
        while (c > 1) {
            if (len < 32)
                name[len++] = static_cast<char>(c);
            c = ProcRecordByte();
        }
        bool defined = c == 1;
        uint8_t seg = ProcRecordByte();
        uint8_t type = ProcRecordByte();
        uint32_t value = static_cast<uint32_t>(ProcRecordWord()) << 16;
        value |= ProcRecordWord();
        if (!defined) {
            // Moved to the global table at the procedure's end.
            bool found = false;
            const int g = I.Probe(I.Global, name, found);
            if (g >= 0 && found) {
                const TAsmSymbol &gs = I.Global[g];
                defined = gs.Defined;
                value = gs.Value;
                seg = gs.Segment;
                type = gs.Type;
            }
        }
        ListSymbol(name, defined, value, seg, type, scope.Symbols);
        return true;
    }

    // The global symbols by name, and the counts of public and local ones.
    void ListGlobals()
    {
        const std::vector<int> slots = SlotsByName(I.Global, I.UsedGlobalSlots);
        A.AsmGlobalSymbols.reserve(slots.size());
        L.Line("");
        L.Line("");
        SymbolHeader();
        for (int slot : slots) {
            const TAsmSymbol &s = I.Global[slot];
            ListSymbol(s.Name, s.Defined, s.Value, s.Segment, s.Type, A.AsmGlobalSymbols);
        }
        L.Line("");
        L.Line("");
        L.Line(GetMessageText(MsgPublicSymbols, Zh) + Right4(static_cast<int>(slots.size())));
        L.Line(GetMessageText(MsgLocalSymbols, Zh) + Right4(LocalCount));
    }
};

} // namespace

void TAssembler::Impl::PutStreamByte(uint8_t b)
{
    if (StreamLen >= TAssembler::LineKindStreamSize)
        AsmError(MsgTooManySymbols);
    Stream[StreamLen++] = b;
}

void TAssembler::Impl::FlushFlags()
{
    int n = PendingFlagCount;
    if (n == 0)
        return;
    PendingFlagCount = 0;
    PutStreamByte(static_cast<uint8_t>(n));
    for (int j = 0; j < (n + 7) / 8; ++j) {
        uint8_t byte = 0;
        for (int k = 0; k < 8; ++k) {
            int i = 8 * j + k;
            if (i < n && PendingFlags[i])
                byte = static_cast<uint8_t>(byte | (1 << k));
        }
        PutStreamByte(byte);
    }
}

void TAssembler::Impl::WriteLineFlag(uint8_t flag)
{
    PendingFlags[PendingFlagCount++] = flag;
    if (PendingFlagCount == LkMaxFlagGroup)
        FlushFlags();
}

void TAssembler::Impl::WriteRecord(uint8_t kind, std::initializer_list<uint8_t> data)
{
    FlushFlags();
    PutStreamByte(kind);
    for (uint8_t b : data)
        PutStreamByte(b);
}

void TAssembler::Impl::AsmListingPass()
{
    Registering = false;
    LineTableValid = true;
    A.AsmLineTable.clear();
    A.AsmLineCount = 0;
    A.AsmProcedures.clear();
    A.AsmGlobalSymbols.clear();
    TListingWriter L;
    L.Enabled = A.Options.ListingEnabled;
    L.Paged = A.Options.ListingPaged;
    L.Chinese = A.Options.Chinese;
    L.Clock = A.Options.Clock;
    L.Title = A.ListingTitle;
    A.ListingPath = MainPath.parent_path() / (MainPath.stem().string() + ".LST");
    // The listing goes to its file as it is made; the file replaces an older
    // listing only when the whole pass succeeded. The build writes it again,
    // so it is not flushed to the disk. A file that cannot be created is
    // reported where the listing would have been written, after the pass.
    // A generated file: it takes the name, never the file a link there
    // leads to.
    TAtomicFile listingFile(A.ListingPath, TFileFlush::Regenerable, TFileLinks::ReplaceName);
    std::string openError;
    if (L.Enabled && listingFile.Open(&openError))
        L.File = &listingFile;

    // Room for the whole line table at once, so that it is not moved while
    // it grows: every source line is one entry.
    size_t sourceLines = 0;
    for (const std::vector<uint8_t> &t : SourceTexts)
        sourceLines += static_cast<size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
    A.AsmLineTable.reserve(std::min<size_t>(sourceLines, TAssembler::LineTableSize));

    TListingPass(*this, L).Run();
    Files.clear();
    SourceTexts.clear();
    if (L.Enabled) {
        // A listing never replaces one of the files it was made from (SRC.LST
        // a link to the source or to an INCLUDE file). Both are named
        // without their folders, as the assembler's items name files: the
        // whole paths would not fit the item's text.
        const std::string input = SameFileAmong(A.ListingPath, A.InputFiles());
        if (!input.empty())
            AsmError(MsgFileWriteError, FillMessageText(GetMessageText(MsgSameAsInput, A.Options.Chinese),
                                                        A.ListingPath.filename().string()) +
                                            fs::path(input).filename().string());
        std::string why = openError;
        if (!L.File || !listingFile.Commit(&why))
            AsmError(MsgFileWriteError, WithFileName(A.ListingPath.string(), why));
    }
}

void TAssembler::AsmAddrToLine(uint16_t Address, uint8_t &FileNo, uint32_t &Line) const
{
    FileNo = 0;
    Line = 0xFFFF;
    if (!DebugInfoLoaded || !impl_->LineTableValid)
        return;
    // The first line whose code starts at Address. In a table that rises
    // with the listing this is the first entry not below Address; CSEG AT
    // can place later lines below earlier ones, so every entry is looked at.
    size_t i = 0;
    const size_t n = AsmLineTable.size();
    while (i < n && AsmLineTable[i].Address != static_cast<int32_t>(Address))
        ++i;
    if (i == n)
        return;
    uint8_t f = AsmLineTable[i].FileNo;
    uint32_t count = 0;
    for (size_t k = 0; k <= i; ++k)
        if (AsmLineTable[k].FileNo == f)
            ++count;
    FileNo = f;
    Line = count;
}

uint32_t TAssembler::AsmLineToAddr(const std::string &FileName, uint32_t Line, bool Exact) const
{
    fs::path base = Options.ProjectDir.empty() ? impl_->MainFolder : Options.ProjectDir;
    auto norm = [&](const std::string &name) {
        std::string w = name;
        std::replace(w.begin(), w.end(), '\\', '/');
        fs::path p(w);
        if (!p.has_parent_path())
            p = base / p;
        std::error_code ec;
        return fs::absolute(p, ec).lexically_normal().string();
    };
    std::string target = norm(FileName);
    int fileNo = 0;
    for (int i = 1; i < AsmSourceFileCount; ++i)
        if (SameTextIgnoringCase(impl_->SourceFileAbsolute[i], target))
            fileNo = i;
    if (fileNo == 0)
        return 0xFFFF;
    int32_t result = 0xFFFF;
    uint32_t count = 0;
    for (const TAsmLineEntry &e : AsmLineTable) {
        if (e.FileNo == fileNo && ++count == Line) {
            result = e.Address;
            break;
        }
    }
    if ((result == 0xFFFF || result == -1) && !Exact) {
        result = 0xFFFF;
        for (const TAsmLineEntry &e : AsmLineTable) {
            if (e.FileNo == fileNo && e.Address != -1) {
                result = e.Address;
                break;
            }
        }
    }
    return result == -1 ? 0xFFFFu : static_cast<uint32_t>(result);
}

void TAssembler::Impl::ReportUndefinedSymbols()
{
    const bool zh = A.Options.Chinese;
    // Every use, reported in the order the source pass met them (by code
    // address; uses without a line last, by name): collected, then sorted.
    struct TUse {
        uint8_t FileNo;
        uint32_t Line;
        uint16_t Offset;
        std::string Text;
    };
    std::vector<TUse> uses;
    std::vector<int> undefined;
    for (int slot : UsedGlobalSlots)
        if (!Global[slot].Defined)
            undefined.push_back(slot);
    for (int slot : SlotsByName(Global, undefined)) {
        TAsmSymbol &s = Global[slot];
        A.AsmReportedSymbol = AsmNameText(s.Name);
        A.AsmErrorFlag = true;
        A.DebugInfoLoaded = true; // so that the line queries answer
        std::string body = GetMessageText(MsgError, zh) + " 353: " + GetMessageText(MsgSymbolNotDefined, zh, A.AsmReportedSymbol);
        uint16_t head = static_cast<uint16_t>(s.Value);
        if (head == 0xFFFF)
            uses.push_back({0, 0xFFFF, 0, body});
        for (uint16_t n = head; n != 0xFFFF; n = Fixups[n].Next) {
            uint16_t off = Fixups[n].Offset;
            uint8_t fileNo = 0;
            uint32_t line = 0xFFFF;
            // The placeholder's own address first: a DB or DW line's first
            // item sits at the line's address.
            for (int k = 0; k <= 4 && fileNo == 0; ++k)
                if (off >= k)
                    A.AsmAddrToLine(static_cast<uint16_t>(off - k), fileNo, line);
            uses.push_back({fileNo, fileNo != 0 ? line : 0xFFFF, off, body});
        }
        ReleaseChain(head);
        s.Value = 0xFFFF;
    }
    std::stable_sort(uses.begin(), uses.end(), [](const TUse &a, const TUse &b) {
        const bool aLine = a.FileNo != 0, bLine = b.FileNo != 0;
        if (aLine != bLine)
            return aLine;
        return aLine && a.Offset < b.Offset;
    });
    if (!A.Messages)
        return;
    for (const TUse &u : uses) {
        if (u.FileNo != 0) {
            std::string file = fs::path(A.AsmSourceFiles[u.FileNo].FileName).filename().string();
            A.Messages->AddMessageItem(MsgKindError, MsgLinkFile, file, static_cast<int32_t>(u.Line), 1,
                                       GetMessageText(MsgLine, zh) + ": " + std::to_string(u.Line) + ", " + u.Text, MsgSymbolNotDefined);
        } else {
            A.Messages->AddMessageItem(MsgKindError, MsgLinkFile, std::string(), -1, -1, u.Text, MsgSymbolNotDefined);
        }
    }
}

} // namespace orlo
