// Frame of the built-in assembler: entry, state reset, source files with
// INCLUDE nesting, the statement loop, END, and error reporting.
#include "toolchain/asm/AsmImpl.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "mcs51/MemoryImages.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace fs = std::filesystem;

namespace orlo {

// All tables get their full size once and are reused by each assembly. The source-file table is
// indexed directly by file number, with SourceFileAbsolute beside it.
TAssembler::Impl::Impl(TAssembler &owner)
    : A(owner), Global(TAssembler::SymbolTableSize), Local(TAssembler::SymbolTableSize),
      Fixups(TAssembler::FixupPoolSize), Stream(TAssembler::LineKindStreamSize),
      ProcRecords(TAssembler::ProcRecordSize)
{
    A.AsmLineTable.reserve(1024);
    A.AsmSourceFiles.resize(TAssembler::SourceFileTableSize);
    SourceFileAbsolute.resize(TAssembler::SourceFileTableSize);
}

TAssembler::TAssembler() : impl_(std::make_unique<Impl>(*this)) {}
TAssembler::~TAssembler() = default;

// Symbol slots are cleared only where UsedGlobalSlots and UsedLocalSlots recorded names, not
// across all 32768. The fix-up pool becomes one free list 0, 1, ..., 8191 ending in 0xFFFF. File
// number 0 stays unused, so counting starts at 1.
void TAssembler::Impl::AsmReset()
{
    Files.clear();
    SourceTexts.clear();
    A.AsmSourceFileCount = 1;
    for (auto &f : A.AsmSourceFiles)
        f = TAsmSourceFile{};
    IfDepth = 0;
    ElseSeen.fill(false);
    EndOfMain = false;
    A.AsmErrorFlag = false;
    A.DebugInfoLoaded = false;
    Tok = TAsmToken{};
    A.TargetPC = 0;
    A.PrevPC = 0;
    DataCounter = IDataCounter = XDataCounter = BitCounter = 0;
    CurrentSegment = AsmSegCode;
    InProc = false;
    ProcEntries.clear();
    ProcRecordLen = 0;
    A.CodeLow = 0;
    A.CodeHigh = -1;
    CodeLowFixed = false;
    // LowestWritten and HighestWritten need no reset, because EmitByte sets both on the first byte
    // after HasCode is cleared.
    HasCode = false;
    ListingStart = 0;
    A.ListingTitle.clear();
    TitleSeen = false;
    A.AsmReportedSymbol.clear();
    for (int slot : UsedGlobalSlots)
        Global[slot] = TAsmSymbol{};
    for (int slot : UsedLocalSlots)
        Local[slot] = TAsmSymbol{};
    UsedGlobalSlots.clear();
    UsedLocalSlots.clear();
    for (int i = 0; i < TAssembler::FixupPoolSize; ++i)
        Fixups[i].Next = static_cast<uint16_t>(i + 1 < TAssembler::FixupPoolSize ? i + 1 : 0xFFFF);
    FreeFixup = 0;
    StreamLen = 0;
    PendingFlagCount = 0;
    LineTableValid = false;
    A.AsmLineTable.clear();
    A.AsmLineCount = 0;
    A.AsmUsesFiles.clear();
    A.AsmProcedures.clear();
    A.AsmGlobalSymbols.clear();
    A.ListingPath.clear();
}

// With PredefineSfr set, each named symbol becomes an EQU value in the global table before the
// source is read. Names that are keywords are skipped, checked on at most 32 characters. A name
// already defined keeps its value, so the earlier of two duplicates wins.
void TAssembler::Impl::PredefineSfrSymbols()
{
    if (!A.Options.PredefineSfr)
        return;
    for (const TAsmPredefinedSymbol &p : A.Options.PredefinedSymbols) {
        if (p.Name.empty())
            continue;
        // Names are taken as stored: only upper-case ones can be met in a source.
        TAsmName name = AsmNameOf(p.Name);
        int len = static_cast<int>(std::min<size_t>(p.Name.size(), 32));
        if (FindAsmKeyword(name.data(), len))
            continue;
        bool found = false;
        int slot = Probe(Global, name, found);
        if (slot < 0)
            AsmError(MsgTooManySymbols);
        if (found && Global[slot].Defined)
            continue;
        DefineSymbol(Global[slot], false, slot, name, p.Value, AsmSymEqu, AsmSegValue);
    }
}

// Backslashes become slashes, and .ASM is added to a name without extension when asked. A relative
// path starts in the main source's folder, or "." when it has none. Each component other than ".",
// ".." or empty is looked up through FindFileIgnoringCase. A leading "./" is dropped unless the
// main path has one too.
std::string TAssembler::Impl::ResolveSourcePath(const std::string &written, bool addAsm) const
{
    std::string w = written;
    std::replace(w.begin(), w.end(), '\\', '/');
    fs::path p(w);
    if (addAsm && !p.has_extension())
        p += ".ASM";
    fs::path base = p.is_absolute() ? p.root_path() : MainPath.parent_path();
    for (const fs::path &part : p.relative_path()) {
        std::string s = part.string();
        if (s.empty() || s == "." || s == "..")
            base /= part;
        else
            base = FindFileIgnoringCase(base.empty() ? fs::path(".") : base, s);
    }
    std::string out = base.string();
    if (out.rfind("./", 0) == 0 && !MainPath.string().starts_with("./"))
        out.erase(0, 2);
    return out;
}

// At most MaxOpenFiles files are open at once through INCLUDE nesting. The text is read whole and
// closed by byte 26. Only while Registering does the file get the next number, up to 255, along
// with its stream position, first address and file-begin record.
void TAssembler::Impl::OpenAsmSource(const std::string &written, bool isMain)
{
    if (static_cast<int>(Files.size()) >= TAssembler::MaxOpenFiles)
        AsmError(MsgTooManyIncludeFile);
    std::string path;
    if (isMain) {
        fs::path p(written);
        if (!p.has_extension())
            p += ".ASM";
        path = p.string();
    } else {
        path = ResolveSourcePath(written, true);
    }
    TAsmFileState st;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || !ReadFileBytes(path, st.Data))
        AsmError(MsgFileReadError, written);
    st.Data.push_back(26); // the end mark
    st.Path = path;
    st.Name = fs::path(path).filename().string();
    if (Registering) {
        if (A.AsmSourceFileCount >= TAssembler::SourceFileTableSize)
            AsmError(MsgTooManyDebugFile);
        st.FileNo = static_cast<uint8_t>(A.AsmSourceFileCount++);
        // Pending line flags are written first, so StreamPos lies after them.
        FlushFlags();
        TAsmSourceFile &e = A.AsmSourceFiles[st.FileNo];
        e.FileName = path;
        SourceFileAbsolute[st.FileNo] = fs::absolute(path, ec).lexically_normal().string();
        e.StreamPos = static_cast<uint16_t>(StreamLen);
        e.FirstAddress = static_cast<uint16_t>(A.TargetPC);
        WriteRecord(LkFileBegin, {st.FileNo});
    }
    Files.push_back(std::move(st));
}

// LastAddress ends the file's span: a file opened at 0x0100 and closed at 0x0110 gives 0x010F, and
// with no code it stays 0x0100. The text stays in SourceTexts, by file number, after the file
// closes.
void TAssembler::Impl::CloseAsmSource()
{
    if (Registering && !Files.empty()) {
        TAsmSourceFile &e = A.AsmSourceFiles[Files.back().FileNo];
        uint16_t pc = static_cast<uint16_t>(A.TargetPC);
        e.LastAddress = pc == e.FirstAddress ? pc : static_cast<uint16_t>(pc - 1);
        WriteRecord(LkFileEnd);
        const uint8_t fileNo = Files.back().FileNo;
        if (SourceTexts.size() <= fileNo)
            SourceTexts.resize(fileNo + 1);
        SourceTexts[fileNo] = std::move(Files.back().Data);
    }
    Files.pop_back();
}

// Addresses at or past CodeLimit are refused. The first byte after a reset sets both written
// bounds, and later bytes widen them, since CSEG AT can move backwards.
void TAssembler::Impl::EmitByte(uint8_t b)
{
    if (A.TargetPC >= CodeLimit)
        AsmError(MsgProgramOutOfRange);
    if (!HasCode || A.TargetPC < LowestWritten)
        LowestWritten = A.TargetPC;
    if (!HasCode || A.TargetPC > HighestWritten)
        HighestWritten = A.TargetPC;
    Code[A.TargetPC++] = b;
    CodeLowFixed = true;
    HasCode = true;
}

void TAssembler::Impl::CheckCodeSegment()
{
    if (CurrentSegment != AsmSegCode)
        AsmError(MsgNotInCodeSegment);
}

// The item carries the current file and line, or -1 for line and column outside any file; nothing
// is sent without a sink.
void TAssembler::Impl::Report(uint16_t number, const std::string &text)
{
    if (!A.Messages)
        return;
    if (!Files.empty())
        A.Messages->AddMessageItem(MsgKindError, MsgLinkFile, Files.back().Name, static_cast<int32_t>(Tok.Line), 1,
                                   text, number);
    else
        A.Messages->AddMessageItem(MsgKindError, MsgLinkFile, std::string(), -1, -1, text, number);
}

// Builds "line N, error NUMBER: message", passing AsmReportedSymbol to the message text. For some
// numbers it appends extra or the current token's text. It reports the message, drops every open
// file and throws for Assemble to catch, so it never returns.
void TAssembler::Impl::AsmError(uint16_t number, std::optional<std::string> extra)
{
    A.AsmErrorFlag = true;
    bool zh = A.Options.Chinese;
    std::string text;
    if (!Files.empty())
        text = GetMessageText(MsgLine, zh) + ": " + std::to_string(Tok.Line) + ", ";
    text += GetMessageText(MsgError, zh) + " " + std::to_string(number) + ": " +
            GetMessageText(number, zh, A.AsmReportedSymbol);
    switch (number) {
    case 303: case 304: case 331: case 332: case 333: case 334: case 347:
        text += ": " + (extra ? *extra : Tok.Text);
        break;
    case 101: case 102:
        if (extra)
            text += " " + *extra;
        break;
    case 336: // the character that is not allowed
    case 369: // an operand out of range names it
        if (extra)
            text += ": " + *extra;
        break;
    default: break;
    }
    Report(number, text);
    Files.clear();
    throw EAssembleException(text);
}

// Follows the same path as AsmError, with number 0 and the given text in place of a numbered
// message.
void TAssembler::Impl::InternalError(const std::string &what)
{
    A.AsmErrorFlag = true;
    std::string text;
    if (!Files.empty())
        text = GetMessageText(MsgLine, A.Options.Chinese) + ": " + std::to_string(Tok.Line) + ", ";
    text += GetMessageText(MsgError, A.Options.Chinese) + ": internal error: " + what;
    Report(0, text);
    Files.clear();
    throw EAssembleException(text);
}

void TAssembler::Impl::EndOfFileStatement()
{
    // Taken again at every END. If code fills 0x0100..0x01FF and then CSEG AT 0x0050 adds 3 bytes,
    // the counter ends at 0x0053, yet CodeHigh is 0x01FF and CodeLow is at most 0x0050.
    if (HasCode) {
        // Code that CSEG AT placed below or above the final counter stays
        // inside the program's range.
        A.CodeHigh = std::max(static_cast<int32_t>(A.TargetPC) - 1, static_cast<int32_t>(HighestWritten));
        A.CodeLow = std::min(A.CodeLow, static_cast<int32_t>(LowestWritten));
    } else {
        A.CodeHigh = A.CodeLow - 1;
    }
    if (Files.size() > 1) {
        // END of an INCLUDE file ends only that file.
        WriteLineFlag(0);
        CloseAsmSource();
        return;
    }
    if (IfDepth > 0)
        AsmError(MsgEndifExpected);
    CloseAsmSource();
    WriteRecord(LkEnd);
    EndOfMain = true;
}

// Reads one statement per line. When a label returns true, the rest of its line is dispatched
// again, so "L: MOV A,#1" handles both parts. Any token kind that starts no statement, such as a
// number, is reported as a repeat definition.
void TAssembler::Impl::AsmSourcePass()
{
    OpenAsmSource(MainPath.string(), true);
    while (!EndOfMain) {
        AsmNextToken();
        bool again;
        do {
            again = false;
            switch (Tok.Kind) {
            case TkEol: WriteLineFlag(0); break;
            case TkEnd:
                if (InProc)
                    AsmError(MsgEndExpected);
                EndOfFileStatement();
                break;
            case TkUndefined:
                if (LabelOrAssignment()) {
                    AsmNextToken(); // the rest of the line is a further statement
                    again = true;
                }
                break;
            case TkKeyword:
                switch (Tok.Class) {
                case KwMnemonic: {
                    uint8_t mnemonic = static_cast<uint8_t>(Tok.Value);
                    EncodeInstruction(mnemonic);
                    if (mnemonic == MnTRAP)
                        WriteRecord(LkSizedInstr, {2}); // TRAP writes two bytes
                    else
                        WriteLineFlag(1);
                    break;
                }
                case KwOrg: OrgDirective(); break;
                case KwDB: DataDirective(false); break;
                case KwDW: DataDirective(true); break;
                case KwUses: UsesDirective(); break;
                case KwTitle: TitleDirective(); break;
                case KwPage:
                    WriteRecord(LkPage);
                    AsmNextToken();
                    break;
                case KwIf: IfDirective(); break;
                case KwElse: ElseDirective(); break;
                case KwEndif: EndifDirective(); break;
                case KwInclude: IncludeDirective(); break;
                case KwCseg: case KwDseg: case KwIseg: case KwXseg: case KwBseg: SegmentDirective(Tok.Class); break;
                case KwDS: DsDirective(); break;
                case KwDbit: DbitDirective(); break;
                case KwProc: ProcStatement(); break;
                // END first closes an open procedure; a later END then ends the file.
                case KwEnd:
                    if (InProc)
                        ProcEnd();
                    else
                        EndOfFileStatement();
                    break;
                default: AsmError(MsgRepeatDefine);
                }
                break;
            default: AsmError(MsgRepeatDefine);
            }
        } while (again);
        if (EndOfMain)
            break;
        // The statement must end the line. KwEnd is let through because an INCLUDE file's END
        // returns with its keyword still the current token.
        if (Tok.Kind != TkEol && Tok.Kind != TkEnd && !IsKeyword(KwEnd))
            AsmError(MsgUnexpectedCharacter);
        // The counter may stand one past the chip's highest address: with 0x0FFF, 0x1000 passes
        // and 0x1001 is out of range.
        if (A.TargetPC > A.Options.HighestCodeAddress + 1)
            AsmError(MsgProgramOutOfRange);
    }
}

bool TAssembler::Assemble(const fs::path &SourcePath, TMemoryImages &Images)
{
    return Assemble(SourcePath, std::span<uint8_t>(Images.CodeImage));
}

// The listing pass and the undefined-symbol check run only after a clean source pass. CodeLimit
// caps the image at 64 KB. A listing error sets only ListingFailed, while an undefined-symbol
// error fails the assembly.
bool TAssembler::Assemble(const fs::path &SourcePath, std::span<uint8_t> CodeImage)
{
    Impl &m = *impl_;
    std::string nameExt = SourcePath.filename().string();
    if (!SourcePath.has_extension())
        nameExt += ".ASM";
    if (Messages)
        Messages->AddMessageGroup(MsgKindInformation, MsgLinkFile, nameExt, GetMessageText(MsgRunningOrloAssembler, Options.Chinese) + nameExt,
                                  MsgRunningOrloAssembler);
    m.MainPath = SourcePath;
    if (!m.MainPath.has_extension())
        m.MainPath += ".ASM";
    std::error_code ec;
    m.MainFolder = fs::absolute(m.MainPath, ec).lexically_normal().parent_path();
    m.Code = CodeImage;
    m.CodeLimit = static_cast<uint32_t>(std::min<size_t>(CodeImage.size(), 0x10000));
    m.Registering = true;
    m.AsmReset();
    try {
        m.PredefineSfrSymbols();
        m.AsmSourcePass();
    } catch (const EAssembleException &) {
        AsmErrorFlag = true;
    }
    ListingFailed = false;
    if (!AsmErrorFlag) {
        try {
            m.AsmListingPass();
        } catch (const EAssembleException &) {
            ListingFailed = true;
        }
        // An error of the listing pass stays in the messages but does not
        // fail the assembly.
        AsmErrorFlag = false;
        try {
            m.ReportUndefinedSymbols();
        } catch (const EAssembleException &) {
            AsmErrorFlag = true;
        }
    }
    m.Files.clear();
    DebugInfoLoaded = !AsmErrorFlag;
    return !AsmErrorFlag;
}

std::vector<std::string> TAssembler::InputFiles() const
{
    std::vector<std::string> inputs;
    // Entries start at 1 because file number 0 is unused; the USES files follow.
    for (int i = 1; i < AsmSourceFileCount && i < static_cast<int>(AsmSourceFiles.size()); ++i)
        inputs.push_back(AsmSourceFiles[i].FileName);
    for (const fs::path &p : AsmUsesFiles)
        inputs.push_back(p.string());
    return inputs;
}

// Pending names are found too, since Probe reports a matching slot whether or not it is defined.
// The pointer refers into the table that the next assembly resets.
const TAsmSymbol *TAssembler::FindGlobalSymbol(std::string_view Name) const
{
    bool found = false;
    int slot = impl_->Probe(impl_->Global, AsmNameOf(Name), found);
    return found ? &impl_->Global[slot] : nullptr;
}

} // namespace orlo
