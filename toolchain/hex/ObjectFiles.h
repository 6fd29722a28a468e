#pragma once
// Intel HEX and binary object files of the code image and of the XDATA
// image: the object-file commands, the build outputs and the memory view's
// load and save use these. Each operation reports its outcome as one
// message-window group and sets ErrorFlag (1 when it failed).
//
// Files address the first 64 KB of an image; a HEX record may reach into
// the second 64 KB (the images hold 128 KB). A load that fails changes
// nothing in the image or the ranges; a save that fails (a bad range, a
// refused overwrite, a write error) leaves an existing file as it was.
#include "mcs51/MemoryImages.h"
#include "toolchain/hex/IntelHex.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/ProjectSettings.h"

#include <functional>
#include <string>
#include <vector>

namespace orlo {

struct TObjectFileHooks {
    std::function<bool()> Chinese;        // the language flag of the desktop settings
    std::function<void()> DebugInfoStale; // DebugInfoLoaded := 0 and DebugStarted := 0
};

class TObjectFiles {
public:
    TObjectFiles(TMemoryImages &images, TProjectSettings &settings, IMessageSink &sink,
                 TObjectFileHooks hooks = {});

    // Code image.
    bool SaveBin(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite);
    bool SaveHex(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite);
    bool LoadBin(const std::string &FileName, uint16_t Start, uint16_t End);
    bool LoadHex(const std::string &FileName);
    // XDATA image; the loads leave the debug information alone.
    bool SaveBinD(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite);
    bool SaveHexD(const std::string &FileName, uint16_t Start, uint16_t End, bool AskOverwrite);
    bool LoadBinD(const std::string &FileName, uint16_t Start, uint16_t End);
    bool LoadHexD(const std::string &FileName);

    // The range of the last load (and of the last build).
    uint16_t CodeLow = 0;
    uint16_t CodeHigh = 0;
    // The disassemble-to-file range.
    uint32_t DisasmStart = 0;
    uint32_t DisasmEnd = 0;
    uint8_t ErrorFlag = 0;
    // The last successful load found no data (an empty binary file, a HEX
    // file without data records): the ranges were left as they were and
    // there is nothing to download.
    bool LastLoadEmpty = false;
    // One past the last byte the last load stored; above 10000h when a HEX
    // record ran on past FFFFh, beyond what the 16-bit ranges can name.
    uint32_t LastLoadEnd = 0;
    // Set: a HEX file with data beyond FFFFh (an extended address record
    // to 10000h, a record across FFFFh) is refused whole, nothing stored,
    // as a program of 64 KB cannot hold it (the user's loads and orlotool).
    bool RefuseBeyond64K = false;
    // Why the last operation failed (for logs and tools).
    std::string LastError;
    // What the last HEX load found damaged in a file it still loaded (no
    // end record, lines that are not records); the message window gets a
    // warning item of the load's group for each.
    THexDamage LastDamage;

    // Whether FileName is the same file as one of inputs (links followed):
    // then an error group says so, as for a save that failed.
    bool RefuseOutput(const std::string &FileName, const std::vector<std::string> &inputs);

    // HEX files larger than this are refused as unreadable.
    static constexpr size_t MaxHexFileSize = 16u << 20;

private:
    bool Save(std::vector<uint8_t> &image, bool hex, const std::string &FileName, uint16_t Start, uint16_t End,
              bool AskOverwrite);
    bool LoadBinary(std::vector<uint8_t> &image, bool code, const std::string &FileName, uint16_t Start,
                    uint16_t End);
    bool LoadHexFile(std::vector<uint8_t> &image, bool code, const std::string &FileName);
    // Takes low..high as the loaded range and reports the load.
    void Loaded(bool code, bool hex, const std::string &FileName, uint16_t low, uint16_t high);
    bool Failed(uint16_t number, const std::string &text, const std::string &why);
    void WarnOfDamage(const THexParseResult &parsed, const std::string &FileName);
    std::string Text(uint16_t number) const;

    TMemoryImages &images_;
    TProjectSettings &settings_;
    IMessageSink &sink_;
    TObjectFileHooks hooks_;
};

// FileName with DefaultExt (".BIN", ".HEX") appended when it has no
// extension; otherwise FileName as it stands. Letter case is kept.
std::string AddDefaultExtension(const std::string &FileName, const std::string &DefaultExt);

} // namespace orlo
