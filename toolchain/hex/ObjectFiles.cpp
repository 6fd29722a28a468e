/*
 * Saves and loads the code and XDATA memory images as binary or Intel HEX object files and reports
 * each outcome to the message sink. The public Save and Load methods only choose the image and the
 * format. Save, LoadBinary and LoadHexFile each reset ErrorFlag, LastError and LastDamage first,
 * so after a call these fields describe that call. Failures go through Failed, which posts an
 * error and returns false; a load that puts bytes in the image goes through Loaded, which moves
 * the code range, the settings' start and end addresses and the disassembly range to those bytes,
 * and a HEX load also passes the parser's damage report on as warnings.
 */
#include "toolchain/hex/ObjectFiles.h"

#include "common/AtomicFile.h"
#include "common/Reasons.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "toolchain/hex/IntelHex.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace orlo {

namespace fs = std::filesystem;

// Returns the name unchanged when it has an extension; otherwise it joins the directory and the
// name with DefaultExt.
std::string AddDefaultExtension(const std::string &FileName, const std::string &DefaultExt)
{
    const auto [dir, name, ext] = SplitPath(FileName);
    if (!ext.empty())
        return FileName;
    // "NAME." has an empty extension too: the dot goes with the new one.
    return dir + name + DefaultExt;
}

TObjectFiles::TObjectFiles(TMemoryImages &images, TProjectSettings &settings, IMessageSink &sink,
                           TObjectFileHooks hooks)
    : images_(images), settings_(settings), sink_(sink), hooks_(std::move(hooks))
{
}

std::string TObjectFiles::Text(uint16_t number) const
{
    return GetMessageText(number, hooks_.Chinese ? hooks_.Chinese() : false);
}

// When the text already contains why, it is posted as it stands; otherwise the reason is added in
// parentheses. An empty why leaves LastError empty, as when the user declines an overwrite.
bool TObjectFiles::Failed(uint16_t number, const std::string &text, const std::string &why)
{
    // The message says why, unless its text already does.
    const bool said = why.empty() || text.find(why) != std::string::npos;
    sink_.AddMessageGroup(MsgKindError, MsgLinkNote, "", said ? text : text + " (" + why + ")", number);
    ErrorFlag = 1;
    LastError = why;
    return false;
}

// True means the output was refused because FileName is the same file as one of the inputs, and an
// error naming both is posted; false means there is no clash and nothing is posted.
bool TObjectFiles::RefuseOutput(const std::string &FileName, const std::vector<std::string> &inputs)
{
    const std::string input = SameFileAmong(FileName, inputs);
    if (input.empty())
        return false;
    const std::string why = FillMessageText(Text(MsgSameAsInput), FileName) + input;
    Failed(MsgSameAsInput, Text(MsgFileWriteError) + why, why);
    return true;
}

// Bin and Hex write the code image and the D variants the XDATA image, all through Save.
bool TObjectFiles::SaveBin(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite)
{
    return Save(images_.CodeImage, false, FileName, Start, End, AskOverwrite);
}
bool TObjectFiles::SaveHex(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite)
{
    return Save(images_.CodeImage, true, FileName, Start, End, AskOverwrite);
}
bool TObjectFiles::SaveBinD(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite)
{
    return Save(images_.XDataImage, false, FileName, Start, End, AskOverwrite);
}
bool TObjectFiles::SaveHexD(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite)
{
    return Save(images_.XDataImage, true, FileName, Start, End, AskOverwrite);
}
// Only loads into the code image pass code as true, so only they mark the debug information stale.
bool TObjectFiles::LoadBin(const std::string &FileName, uint16_t Start, uint16_t End)
{
    return LoadBinary(images_.CodeImage, true, FileName, Start, End);
}
bool TObjectFiles::LoadBinD(const std::string &FileName, uint16_t Start, uint16_t End)
{
    return LoadBinary(images_.XDataImage, false, FileName, Start, End);
}
bool TObjectFiles::LoadHex(const std::string &FileName) { return LoadHexFile(images_.CodeImage, true, FileName); }
bool TObjectFiles::LoadHexD(const std::string &FileName) { return LoadHexFile(images_.XDataImage, false, FileName); }

bool TObjectFiles::Save(std::vector<uint8_t> &image, bool hex, const std::string &FileNameIn, uint16_t Start,
                        uint16_t End, bool AskOverwrite)
{
    // The extension is added before the overwrite question, so the question and the file written
    // carry the same full name.
    const std::string FileName = AddDefaultExtension(FileNameIn, hex ? ".HEX" : ".BIN");
    ErrorFlag = 0;
    LastError.clear();
    LastDamage = {};
    // The range is checked before anything is asked or written, so that a
    // bad range never empties an existing file.
    if (End < Start)
        return Failed(MsgObjectFileAddressError, Text(MsgObjectFileAddressError) + " " + FileName, ReasonText("the end address is below the start"));
    std::error_code ec;
    // When the existence check itself fails, exists with an error_code gives false and no question
    // is asked.
    if (AskOverwrite && fs::exists(FileName, ec)) {
        PromptButton answer =
            Prompt().Message(PromptKind::Confirmation, "", Text(MsgOverwrite) + FileName, BtnYes | BtnNo);
        // Any answer but Yes gives up; why is empty, so LastError stays empty and the message
        // carries the user-cancelled text.
        if (answer != BtnYes)
            return Failed(MsgSaveObject, Text(MsgSaveObject) + " <" + Text(MsgUserCanceled) + ">", "");
    }
    std::string error;
    bool written;
    // HEX writes the composed text and BIN writes image bytes Start..End directly, so either way
    // the image must hold End + 1 bytes.
    const std::string text = hex ? ComposeIntelHex(image.data(), Start, End) : std::string();
    const std::string_view bytes = hex ? std::string_view(text)
                                       : std::string_view(reinterpret_cast<const char *>(image.data()) + Start,
                                                          size_t(End) - Start + 1);
    // A file the user named in the dialog (asked about when it exists)
    // follows a link at its name; one that a build or a tool writes without
    // a question is generated: it takes the name, never the file a link
    // there leads to.
    written = AskOverwrite ? WriteFileAtomic(FileName, bytes, &error) : WriteGeneratedFile(FileName, bytes, &error);
    if (!written)
        return Failed(MsgFileWriteError, Text(MsgFileWriteError) + FileName + (error.empty() ? "" : " (" + error + ")"),
                      error);
    sink_.AddMessageGroup(MsgKindInformation, hex ? MsgLinkFile : MsgLinkNone, hex ? FileName : "",
                          Text(MsgSaveObject) + FileName + " (" + WordToHexText(Start) + " - " + WordToHexText(End) +
                              ")",
                          MsgSaveObject);
    return true;
}

bool TObjectFiles::LoadBinary(std::vector<uint8_t> &image, bool code, const std::string &FileNameIn, uint16_t Start,
                              uint16_t End)
{
    ErrorFlag = 0;
    LastError.clear();
    LastDamage = {};
    LastLoadEmpty = false;
    // The range is checked before the default extension is added: the
    // report names the file as it was given.
    if (End < Start)
        return Failed(MsgObjectFileAddressError, Text(MsgObjectFileAddressError) + " " + FileNameIn, ReasonText("the end address is below the start"));
    const std::string FileName = AddDefaultExtension(FileNameIn, ".BIN");
    // Read without blocking: a FIFO or a device is refused, never waited on.
    const size_t wanted = size_t(End) - Start + 1;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFilePrefix(FileName, bytes, wanted, &error))
        return Failed(MsgFileReadError, Text(MsgFileReadError) + WithFileName(FileName, error), error);
    const size_t got = bytes.size();
    // An empty file succeeds with LastLoadEmpty set and a message with no range; Loaded is not
    // called, so the ranges and the settings keep their values.
    if (got == 0) {
        LastLoadEmpty = true;
        sink_.AddMessageGroup(MsgKindInformation, MsgLinkNone, "", Text(MsgLoadObject) + FileName, MsgLoadObject);
        return true;
    }
    // Example: Start 0100h, End 01FFh and a 100-byte file put bytes at 0100h-0163h, set
    // LastLoadEnd to 0164h and report the range 0100h-0163h.
    std::copy(bytes.begin(), bytes.begin() + ptrdiff_t(got), image.begin() + Start);
    LastLoadEnd = uint32_t(Start) + uint32_t(got);
    Loaded(code, false, FileName, Start, uint16_t(Start + got - 1));
    return true;
}

// The loaded range becomes current wherever it is kept: CodeLow and CodeHigh, the project
// settings' start and end addresses and the disassembly range, for XDATA loads as well.
void TObjectFiles::Loaded(bool code, bool hex, const std::string &FileName, uint16_t low, uint16_t high)
{
    CodeLow = low;
    CodeHigh = high;
    settings_.StartAddress = low;
    settings_.EndAddress = high;
    DisasmStart = low;
    DisasmEnd = high;
    if (code && hooks_.DebugInfoStale)
        hooks_.DebugInfoStale();
    sink_.AddMessageGroup(MsgKindInformation, hex ? MsgLinkFile : MsgLinkNone, hex ? FileName : "",
                          Text(MsgLoadObject) + FileName + " (" + WordToHexText(low) + " - " + WordToHexText(high) +
                              ")",
                          MsgLoadObject);
}

bool TObjectFiles::LoadHexFile(std::vector<uint8_t> &image, bool code, const std::string &FileNameIn)
{
    ErrorFlag = 0;
    LastError.clear();
    LastDamage = {};
    LastLoadEmpty = false;
    LastLoadEnd = 0;
    const std::string FileName = AddDefaultExtension(FileNameIn, ".HEX");
    // One bounded read that does not block: a FIFO or a device is refused
    // with a word, and a file that grows while it is read stays bounded.
    std::vector<uint8_t> file;
    std::string error;
    // Reading one byte past the limit tells a file that is too large from one of exactly the
    // limit, since only a larger file yields more than MaxHexFileSize bytes.
    if (!ReadFilePrefix(FileName, file, MaxHexFileSize + 1, &error))
        return Failed(MsgFileReadError, Text(MsgFileReadError) + WithFileName(FileName, error), error);
    // An empty file has not even a first character to read.
    if (file.empty())
        return Failed(MsgFileReadError, Text(MsgFileReadError) + FileName, ReasonText("the file is empty"));
    if (file.size() > MaxHexFileSize)
        return Failed(MsgFileReadError, Text(MsgFileReadError) + FileName, ReasonText("the file is too large for a HEX file"));
    THexParseResult parsed;
    std::string_view text(reinterpret_cast<const char *>(file.data()), file.size());
    // The image's size bounds every record, so the copies below stay inside the image.
    if (!ParseIntelHex(text, image.size(), parsed))
        return Failed(MsgFileReadError, Text(MsgFileReadError) + FileName, parsed.Error);
    // A file with no data records loads nothing: it succeeds with LastLoadEmpty set and no range
    // change, but its damage is still reported.
    if (parsed.Records.empty()) {
        LastLoadEmpty = true;
        sink_.AddMessageGroup(MsgKindInformation, MsgLinkFile, FileName, Text(MsgLoadObject) + FileName,
                              MsgLoadObject);
        WarnOfDamage(parsed, FileName);
        return true;
    }
    // lowest is the smallest start address and highestEnd is one past the last byte of any record.
    uint32_t lowest = UINT32_MAX, highestEnd = 0;
    for (const auto &r : parsed.Records) {
        lowest = std::min(lowest, r.Address);
        highestEnd = std::max(highestEnd, r.Address + uint32_t(r.Data.size()));
    }
    // Example: 16 bytes at 1FFF0h give highestEnd 20000h, refused as data up to 01FFFFH; nothing
    // is copied, but LastLoadEnd shows how far the file reaches.
    if (RefuseBeyond64K && highestEnd > 0x10000) {
        LastLoadEnd = highestEnd;
        const std::string why =
            ReasonText("holds data up to %s, beyond FFFFH where the 64 KB image ends",
                       HexByte(uint8_t((highestEnd - 1) >> 16)) + HexWord(uint16_t(highestEnd - 1)) + "H");
        return Failed(MsgFileReadError, Text(MsgFileReadError) + FileName + " (" + why + ")", why);
    }
    // Records are copied in file order, so where two overlap the later one's bytes remain.
    for (const auto &r : parsed.Records)
        std::copy(r.Data.begin(), r.Data.end(), image.begin() + r.Address);
    LastLoadEnd = highestEnd;
    // The ranges are 16-bit: the bytes of a record that runs on past FFFFh
    // are loaded but not counted (LastLoadEnd tells).
    const uint16_t low = uint16_t(std::min<uint32_t>(lowest, 0xFFFF));
    const uint16_t high = uint16_t(std::min<uint32_t>(highestEnd - 1, 0xFFFF));
    Loaded(code, true, FileName, low, high);
    WarnOfDamage(parsed, FileName);
    return true;
}

// LastDamage keeps the parser's report for the caller. Stray lines give one warning linked to the
// first such line at column 1, and a missing end record gives a warning with no line (-1).
void TObjectFiles::WarnOfDamage(const THexParseResult &parsed, const std::string &FileName)
{
    LastDamage = parsed.Damage;
    if (parsed.Damage.StrayLines > 0) {
        const size_t line = parsed.Damage.FirstStrayLine;
        sink_.AddMessageItem(MsgKindWarning, MsgLinkFile, FileName, int32_t(line), 1,
                             FillMessageText(Text(MsgHexStrayLines), std::to_string(line)), MsgHexStrayLines);
    }
    if (!parsed.Damage.EndRecord)
        sink_.AddMessageItem(MsgKindWarning, MsgLinkFile, FileName, -1, -1, Text(MsgHexNoEndRecord),
                             MsgHexNoEndRecord);
}

} // namespace orlo
