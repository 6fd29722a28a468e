/*
 * Turns a project file's bytes into settings and lists, and back. ComposeProjectFile first
 * measures the whole file and checks every text against its field. Only then does it write, in
 * list order, the settings record, the module, include and watch records, and a trailer of three
 * counts and a sum. ParseProjectFile walks the same layout in the same order after checking size,
 * sum and counts. Both report failure through an optional string, and the parse fills a local
 * copy, so the caller's data changes only on success.
 */
#include "toolchain/project/ProjectFile.h"
#include "common/Reasons.h"

#include "common/TextCodec.h"

#include <algorithm>

namespace orlo {

namespace {

namespace M {
// Offsets inside one 520-byte module record; bytes 514 and 515 are never written, so they stay
// zero.
constexpr size_t Kind = 0;
constexpr size_t FileName = 1;
constexpr size_t Language = 257;
constexpr size_t Note = 258;
constexpr size_t Next = 516;
} // namespace M

namespace I {
// Offsets inside one 264-byte include record; bytes 257 to 259 are never written and stay zero.
constexpr size_t Kind = 0;
constexpr size_t FileName = 1;
constexpr size_t Next = 260;
} // namespace I

// Stores why only when the caller passed somewhere to put it, and always returns false, so a
// failing check can return its result directly.
bool Fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

} // namespace

// Rejects every separator, drive colon and control byte, so joining the name to the project folder
// cannot reach another folder: "..", "a/b", "..\x" and "c:x" all fail. Bytes from 0x80 up pass, so
// UTF-8 names are kept.
bool IsPlainProjectFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

// The sum wraps at 16 bits: 300 bytes of 255 add to 76500, which is stored as 76500 - 65536 =
// 10964. An empty range gives 0.
uint16_t ProjectFileSum(const uint8_t *data, size_t size)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = uint16_t(sum + data[i]);
    return sum;
}

bool ProjectTextFits(const std::string &what, const std::string &text, size_t capacity, std::string *why)
{
    if (EncodeFileTextField(text, capacity))
        return true;
    // A text that encodes but is too long is told apart from one holding a character the code page
    // lacks, so the message names the real cause.
    if (why)
        *why = what + " \"" + text + "\" " +
               (EncodeFileText(text) ? "takes more than " + std::to_string(capacity) + " bytes in the files' code page"
                                     : "holds a character that the files' code page (" +
                                           std::string(FileCodePageChinese() ? "GBK" : "Windows-1252") +
                                           ") cannot hold");
    return false;
}

std::optional<Bytes> ComposeProjectFile(const TProjectFileData &data, std::string *error)
{
    const size_t m = data.Modules.size(), i = data.Includes.size(), w = data.Watches.size();
    // Measured with each count bounded first, so no product can overflow.
    if (m > ProjectFileMaxSize || i > ProjectFileMaxSize || w > ProjectFileMaxSize)
        return std::nullopt;
    // With 2 modules, 1 include and 3 watches of 88 bytes each: 2108 + 1040 + 264 + 264 + 8 = 3684
    // bytes.
    const size_t size = ProjectSettingsSize + m * ProjectModuleSize + i * ProjectIncludeSize + w * WatchItemSize +
                        ProjectFileTrailerSize;
    // A file that is too big returns nullopt before any text is checked or any byte is written.
    if (size > ProjectFileMaxSize)
        return std::nullopt;
    // A cut name would name another file; no text is cut.
    for (const auto &mod : data.Modules)
        if (!ProjectTextFits("module", mod.FileName, ProjectFileNameCapacity, error) ||
            !ProjectTextFits("the note of module " + mod.FileName, mod.Note, ProjectFileNameCapacity, error))
            return std::nullopt;
    for (const auto &inc : data.Includes)
        if (!ProjectTextFits("include", inc.FileName, ProjectFileNameCapacity, error))
            return std::nullopt;
    for (const auto &watch : data.Watches)
        if (!ProjectTextFits("watch", watch.Expression, WatchExpressionCapacity, error))
            return std::nullopt;
    if (!ProjectSettingsTextsFit(data.Settings, error))
        return std::nullopt;
    // The buffer starts zeroed, so the spare bytes of every record go out as zeros.
    Bytes out(size, 0);
    ByteWriter bw(out);
    WriteProjectSettings(out, 0, data.Settings);
    size_t off = ProjectSettingsSize;
    for (const auto &mod : data.Modules) {
        bw.U8(off + M::Kind, ModuleKind);
        // The dereference relies on the pass above having rejected every text with no encoding.
        bw.ShortString(off + M::FileName, *EncodeFileText(mod.FileName), ProjectFileNameCapacity);
        bw.U8(off + M::Language, mod.Language);
        bw.ShortString(off + M::Note, *EncodeFileText(mod.Note), ProjectFileNameCapacity);
        // Stored list links mean nothing on disk and are always written as zero.
        bw.U32(off + M::Next, 0);
        off += ProjectModuleSize;
    }
    for (const auto &inc : data.Includes) {
        bw.U8(off + I::Kind, IncludeKind);
        bw.ShortString(off + I::FileName, *EncodeFileText(inc.FileName), ProjectFileNameCapacity);
        bw.U32(off + I::Next, 0);
        off += ProjectIncludeSize;
    }
    for (const auto &watch : data.Watches) {
        WriteWatchItem(out, off, watch);
        off += WatchItemSize;
    }
    // The trailer sits right after the last watch, so off is now size - 8. Each count fits a u16
    // because the whole file is at most 65535 bytes.
    bw.U16(off, uint16_t(m));
    bw.U16(off + 2, uint16_t(i));
    bw.U16(off + 4, uint16_t(w));
    // The sum covers every byte before it, the three counts included, which is exactly the range
    // the parse checks against the value at size - 2.
    bw.U16(off + 6, ProjectFileSum(out.data(), off + 6));
    return out;
}

bool ParseProjectFile(const Bytes &file, TProjectFileData &data, std::string *error)
{
    const size_t size = file.size();
    if (size > ProjectFileMaxSize)
        return Fail(error, ReasonText("the file is longer than 65535 bytes"));
    if (size < ProjectFileTrailerSize)
        return Fail(error, ReasonText("the file is too short to hold its counts and sum"));
    ByteReader in(file);
    // The sum is checked before the counts are used, so counts are taken only from a file whose
    // sum matches.
    if (ProjectFileSum(file.data(), size - 2) != in.U16(size - 2))
        return Fail(error, ReasonText("the file's sum is wrong"));
    const size_t m = in.U16(size - 8), i = in.U16(size - 6), w = in.U16(size - 4);
    // Each count is at most 65535, so this product cannot overflow. Any mismatch, even one extra
    // trailing byte, fails the parse.
    const size_t expected =
        ProjectSettingsSize + m * ProjectModuleSize + i * ProjectIncludeSize + w * WatchItemSize + ProjectFileTrailerSize;
    if (expected != size)
        return Fail(error, ReasonText("the file's counts (%s modules, %s includes, %s watches) do not match its size of %s bytes",
                                      {std::to_string(m), std::to_string(i), std::to_string(w), std::to_string(size)}));
    TProjectFileData r;
    std::string why;
    // The settings are first read and then judged; a failure in either step leaves why set for the
    // caller.
    if (!ReadProjectSettings(in, 0, r.Settings, &why) || !CheckProjectSettings(r.Settings, &why))
        return Fail(error, why);
    size_t off = ProjectSettingsSize;
    for (size_t k = 0; k < m; ++k, off += ProjectModuleSize) {
        TProjectModule mod;
        // The stored kind byte and the link slot are not read: the kind is forced here.
        mod.Kind = ModuleKind;
        mod.FileName = DecodeFileText(in.ShortString(off + M::FileName, ProjectFileNameCapacity));
        mod.Language = in.U8(off + M::Language);
        mod.Note = DecodeFileText(in.ShortString(off + M::Note, ProjectFileNameCapacity));
        // The field holds at most 255 bytes in the code page; the UTF-8 form may be longer.
        if (!IsPlainProjectFileName(mod.FileName))
            return Fail(error, ReasonText("module %s: \"%s\" is not a file name inside the project folder",
                                          {std::to_string(k + 1), mod.FileName}));
        // Only languages 0 to 2 are accepted, so LanguageNone (8) is refused as a stored module
        // language.
        if (mod.Language > LanguageAsm)
            return Fail(error, ReasonText("module %s: language %s is none of PL/M, C and assembler",
                                          {std::to_string(k + 1), std::to_string(mod.Language)}));
        r.Modules.push_back(std::move(mod));
    }
    for (size_t k = 0; k < i; ++k, off += ProjectIncludeSize) {
        TProjectInclude inc;
        inc.Kind = IncludeKind;
        inc.FileName = DecodeFileText(in.ShortString(off + I::FileName, ProjectFileNameCapacity));
        if (!IsPlainProjectFileName(inc.FileName))
            return Fail(error, ReasonText("include %s: \"%s\" is not a file name inside the project folder",
                                          {std::to_string(k + 1), inc.FileName}));
        r.Includes.push_back(std::move(inc));
    }
    for (size_t k = 0; k < w; ++k, off += WatchItemSize) {
        TWatchItem item;
        if (!ReadWatchItem(in, off, item, &why))
            return Fail(error, ReasonText("watch %s: %s", {std::to_string(k + 1), why}));
        r.Watches.push_back(std::move(item));
    }
    // data is replaced only here, after every record has passed.
    data = std::move(r);
    return true;
}

} // namespace orlo
