// Loading and saving the editor's text, and the sample text of the colour options.
#include "common/Platform.h"
#include "editor/EditorCore.h"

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
    LoadFromBytes(std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
}

void TEditorCore::LoadFromBytes(std::string_view bytes)
{
    Clear();
    Encoding = DetectEncoding(bytes, LegacyEncoding);
    bool finalLineEnd = true;
    LinesSplit = false;
    for (std::string_view line : SplitFileLines(bytes, &finalLineEnd)) {
        LinesSplit = LinesSplit || line.size() > size_t(ParaLengthLimit());
        if (uint16_t code = AppendPara(line)) {
            isOpen_ = false;
            const bool limit = code == ErrParaLimit || code == ErrByteLimit || code == ErrParaLength;
            throw EEditorError(limit ? int(code) : int(ErrNoMemory));
        }
    }
    NoFinalLineEnd = !finalLineEnd;
    isOpen_ = true;
    Repaint();
}

void TEditorCore::SaveToFile(const std::string &name)
{
    if (name.empty())
        return;
    // The previous file is kept as the backup only after the new text is
    // safely in place: until then the file on disk is untouched.
    fs::path backup;
    std::vector<uint8_t> previous;
    if (MakeBackup && IsRegularFile(name)) {
        backup = name;
        backup.replace_extension("." + BackupExt);
        std::string error;
        if (SameTextIgnoringCase(backup.string(), name))
            backup.clear();
        else if (!ReadFileBytes(name, previous, &error, SIZE_MAX))
            throw EFileError(error);
    }
    const std::string out = FileText();
    std::string error;
    if (!WriteFileAtomic(name, out, &error))
        throw EFileError(error);
    SetModified(false);
    if (name == FileName)
        LinesSplit = false; // the file now holds the lines as shown
    if (!backup.empty() && !WriteFileAtomic(backup, previous, &error))
        throw EFileError(error);
}

std::string TEditorCore::FileText() const
{
    const int count = GetLineCount();
    std::string out;
    out.reserve(size_t(GetTextSize()) + 2);
    for (int l = 1; l <= count; ++l) {
        const std::string &s = Text().Para(l);
        if (l == count && s.empty())
            break;
        out += s;
        const bool last = l == count || (l == count - 1 && Text().Para(count).empty());
        if (!(last && NoFinalLineEnd))
            out += "\r\n";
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
