#pragma once
// The project file (.PRJ), little-endian:
//
//   0        TProjectSettings (2,108 bytes)
//   2108     M module records (520 bytes each), oldest first
//   then     I include records (264 bytes each), oldest first
//   then     W watch records (TWatchItem, 88 bytes each), oldest first
//   size-8   M (u16), size-6 I (u16), size-4 W (u16)
//   size-2   16-bit wrap-around sum of every preceding byte
//
// The whole file is at most 65535 bytes.
#include "common/Bytes.h"
#include "toolchain/project/ProjectSettings.h"
#include "toolchain/project/WatchItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

constexpr size_t ProjectModuleSize = 520;
constexpr size_t ProjectIncludeSize = 264;
constexpr size_t ProjectFileTrailerSize = 8;
constexpr size_t ProjectFileMaxSize = 65535;
constexpr size_t ProjectFileNameCapacity = 255;

constexpr uint8_t ModuleKind = 5;
constexpr uint8_t IncludeKind = 6;

// Languages of modules (and of watch items).
constexpr uint8_t LanguagePlm = 0;
constexpr uint8_t LanguageC = 1;
constexpr uint8_t LanguageAsm = 2;
constexpr uint8_t LanguageNone = 8;

// Module record: 0 Kind (5), 1 FileName (short string, 255), 257 Language,
// 258 Note (short string, 255), 514 spare (2), 516 Next (pointer slot).
struct TProjectModule {
    uint8_t Kind = ModuleKind;
    std::string FileName; // name and extension, no folder
    uint8_t Language = LanguageAsm;
    std::string Note;
    bool operator==(const TProjectModule &) const = default;
};

// Include record: 0 Kind (6), 1 FileName (short string, 255), 257 spare (3),
// 260 Next (pointer slot).
struct TProjectInclude {
    uint8_t Kind = IncludeKind;
    std::string FileName;
    bool operator==(const TProjectInclude &) const = default;
};

// The contents of a project file, each list oldest first (file order).
struct TProjectFileData {
    TProjectSettings Settings;
    std::vector<TProjectModule> Modules;
    std::vector<TProjectInclude> Includes;
    std::vector<TWatchItem> Watches;
};

// A name that may be joined to the project folder: not empty, not "." or
// "..", without "/", "\", ":" or control characters.
bool IsPlainProjectFileName(std::string_view name);

// The 16-bit wrap-around sum of bytes.
uint16_t ProjectFileSum(const uint8_t *data, size_t size);

// Composes the whole file; nullopt (with error) when it would pass 65535
// bytes (the lists are measured before anything is composed) or a text
// (a name, a note, a setting, a watch expression) has no form in the files'
// code page or does not fit its field there. Texts are written in that code
// page (FileCodePageChinese), never cut.
std::optional<Bytes> ComposeProjectFile(const TProjectFileData &data, std::string *error = nullptr);

// True when text can be written to a field of capacity bytes in the files'
// code page; else false with why naming what.
bool ProjectTextFits(const std::string &what, const std::string &text, size_t capacity, std::string *why);

// Parses a whole file. Fails (data unchanged, error set) when the file is
// longer than 65535 bytes, shorter than its trailer, has a wrong sum, its
// counts do not match its size, or a record or field is unusable (a string
// longer than its field, a module language other than PL/M, C or
// assembler, a module or include name that is no plain file name, a
// settings value outside its table). Kinds are forced to 5 and 6; stored
// pointers are not read. Texts that are not UTF-8 are read as GBK.
bool ParseProjectFile(const Bytes &file, TProjectFileData &data, std::string *error = nullptr);

} // namespace orlo
