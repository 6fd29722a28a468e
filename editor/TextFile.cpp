// Loading and saving the editor's text, and the sample text of the colour options.
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "editor/EditorCore.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace orlo {

namespace fs = std::filesystem;

std::vector<std::string_view> SplitFileLines(std::string_view bytes, bool *finalLineEnd)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    bool ended = true;
    while (start < bytes.size()) {
        const size_t brk = bytes.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            ended = false;
            break;
        }
        lines.push_back(bytes.substr(start, brk - start));
        start = brk + 1;
        if (bytes[brk] == '\r' && start < bytes.size() && bytes[start] == '\n')
            ++start;
    }
    if (finalLineEnd)
        *finalLineEnd = ended;
    return lines;
}

namespace {

std::string DropTrailingDot(const std::string &name)
{
    if (name.size() >= 2 && name.back() == '.')
        return name.substr(0, name.size() - 1);
    return name;
}

} // namespace

void TEditorCore::SetFileName(const std::string &name)
{
    if (SameTextIgnoringCase(name, FileName))
        return;
    isOpen_ = false;
    FileName = DropTrailingDot(name);
}

void TEditorCore::SetIsOpen(bool value)
{
    if (value == isOpen_ || FileName.empty())
        return;
    isOpen_ = value;
    if (value)
        LoadFromFile(FileName);
    else
        Clear();
}

void TEditorCore::LoadFromFile(const std::string &name)
{
    if (name.empty())
        return;
    FileName = DropTrailingDot(name);
    // The whole file is read before the text is touched: a file that cannot
    // be read leaves the editor as it was, never an empty text that a save
    // would write over the file.
    std::vector<uint8_t> data;
    std::string error;
    if (!ReadFileBytes(FileName, data, &error)) {
        isOpen_ = false;
        throw EFileError(error);
    }
    const std::string_view bytes(reinterpret_cast<const char *>(data.data()), data.size());
    // UTF-16 with its byte order mark: decoded, and saved in its own form.
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        const bool bigEndian = bytes[0] == '\xFE';
        const std::optional<std::string> text = Utf16ToUtf8(bytes.substr(2), bigEndian);
        if (!text) {
            isOpen_ = false;
            throw EFileError(FileName + ": " + ReasonText("UTF-16 text with a broken character or an odd length"));
        }
        LoadFromBytes(*text);
        Encoding = TTextEncoding::Utf8;
        FileForm = bigEndian ? TFileForm::Utf16BE : TFileForm::Utf16LE;
        return;
    }
    LoadFromBytes(bytes);
    FileForm = TFileForm::Bytes;
}

void TEditorCore::LoadFromBytes(std::string_view bytes)
{
    Clear();
    Encoding = DetectEncoding(bytes, LegacyEncoding);
    bool finalLineEnd = true;
    LinesSplit = false;
    const size_t limit = size_t(ParaLengthLimit());
    for (std::string_view line : SplitFileLines(bytes, &finalLineEnd)) {
        // A line keeps its bytes, trailing blanks too, and its own line
        // end: a save writes the lines that were not typed on as they were.
        // Only a line too long for one paragraph is cut (and changes).
        const bool cut = line.size() > limit;
        LinesSplit = LinesSplit || cut;
        const TLineEnd end = LineEndAt(bytes.substr(size_t(line.data() - bytes.data()) + line.size()));
        if (uint16_t code = cut ? AppendPara(line) : text_->AppendPara(line, false, end)) {
            isOpen_ = false;
            const bool tooMuch = code == ErrParaLimit || code == ErrByteLimit || code == ErrParaLength;
            throw EEditorError(tooMuch ? int(code) : int(ErrNoMemory));
        }
        if (cut) // the last piece ends where the line did
            text_->SetParaEnd(text_->ParaCount() - 1, end);
    }
    commentValid_ = 0;
    NoFinalLineEnd = !finalLineEnd;
    const size_t firstEnd = bytes.find_first_of("\r\n");
    if (firstEnd != std::string_view::npos)
        LineEnd = bytes.compare(firstEnd, 2, "\r\n") == 0 ? "\r\n" : std::string(1, bytes[firstEnd]);
    isOpen_ = true;
    Repaint();
}

std::string TEditorCore::BackupNameOf(const std::string &name) const
{
    const std::string ext = fs::path(name).extension().string();
    if (ext.size() > 1 && SameTextIgnoringCase(ext.substr(1), BackupExt))
        return {};
    return name + "." + BackupExt;
}

std::string TEditorCore::SaveToFile(const std::string &name)
{
    if (name.empty())
        return {};
    // The previous file is kept as the backup only after the new text is
    // safely in place: until then the file on disk is untouched.
    // It is copied aside in pieces (a file of any size costs no memory) and
    // takes the backup's name after the save.
    std::string backup;
    TFileBackup previous;
    if (MakeBackup && IsRegularFile(name))
        backup = BackupNameOf(name);
    // (Asked before the save: a link at the backup's name that leads to
    // the file itself.)
    const bool sameFile = !backup.empty() && IsSameFile(backup, name);
    std::string backupError;
    if (!backup.empty() && !sameFile && !previous.Take(name, backup, &backupError) && previous.FileUnreadable())
        throw EFileError(backupError);
    std::string out = FileText();
    std::string error;
    // A UTF-16 file is written as UTF-16 again, with its byte order mark.
    std::string utf16;
    if (FileForm != TFileForm::Bytes) {
        const bool bigEndian = FileForm == TFileForm::Utf16BE;
        const std::optional<std::string> encoded = Utf8ToUtf16(out, bigEndian);
        if (!encoded)
            throw EFileError(name + ": " + ReasonText("UTF-16 text with a broken character or an odd length"));
        utf16 = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + *encoded;
    }
    if (!WriteFileAtomic(name, FileForm != TFileForm::Bytes ? std::string_view(utf16) : std::string_view(out), &error))
        throw EFileError(error);
    SetModified(false);
    if (name == FileName)
        LinesSplit = false; // the file now holds the lines as shown
    // The save stands whatever becomes of the backup: its failure is told,
    // not thrown. A backup that is the file itself (a link to it) is not
    // written: the old text would go over the new.
    if (!backup.empty() && sameFile)
        return backup + ": " + ReasonText("the same file as %s (a link), not written", name);
    if (!backupError.empty())
        return backupError;
    if (!backup.empty() && !previous.Commit(&error))
        return error;
    return {};
}

std::string TEditorCore::FileText() const
{
    const int count = GetLineCount();
    // Every paragraph but an empty last one is a line of the file.
    const int lines = count - (count >= 1 && Text().Para(count).empty() ? 1 : 0);
    std::string out;
    out.reserve(size_t(GetTextSize()) + 2);
    // Each line with its own line end; one the file never had (a line of
    // a new text) takes the file's usual one.
    for (int l = 1; l <= lines; ++l) {
        out += Text().Para(l);
        if (l == lines && NoFinalLineEnd)
            break;
        const std::string_view end = LineEndBytes(Text().ParaEnd(l));
        out += end.empty() ? std::string_view(LineEnd) : end;
    }
    return out;
}

void TEditorCore::ShowSample()
{
    Clear();
    static const char *const lines[] = {
        "// Syntax Highlighting",
        "#define MaxLine = 1000",
        "#include <reg51.h>",
        " ",
        "unsigned char Display()",
        "{ // Invalid breakpoint",
        "  unsigned char i;",
        "  / This line error",
        "  for (i=0; i<1234; i++)",
        "    printf(\"Number is %d\", i);",
        " ",
        "  return(i);",
        " ",
        "}",
    };
    for (const char *l : lines)
        AppendPara(l);
    ReadOnly = true;
    Repaint();
}

} // namespace orlo
