#pragma once
// Work state of one debug-information load, shared by the object file reader,
// the C type records and the listing readers. Exists only while a load runs.
#include "common/MessageNumbers.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/omf/LoadError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orlo {

// Serves the content bytes of one record, never a byte beyond it: a read past
// the record's declared length is error 405.
class TRecordReader {
public:
    TRecordReader(const uint8_t *content, size_t size) : p_(content), n_(size) {}
    bool Finished() const { return pos_ >= n_; }
    size_t Remaining() const { return n_ - pos_; }
    uint8_t Byte()
    {
        if (pos_ >= n_)
            RaiseLoadError(MsgOmfFileError);
        return p_[pos_++];
    }
    uint16_t Word()
    {
        uint16_t lo = Byte();
        return uint16_t(lo | Byte() << 8);
    }
    // Length byte and characters.
    std::string Name()
    {
        size_t len = Byte();
        if (len > Remaining())
            RaiseLoadError(MsgOmfFileError);
        std::string s(reinterpret_cast<const char *>(p_ + pos_), len);
        pos_ += len;
        return s;
    }
    // A type operand: one byte, or 31 followed by the index in 16 bits.
    uint16_t TypeOperand()
    {
        uint8_t b = Byte();
        return b == 31 ? Word() : b;
    }
    void SkipRest() { pos_ = n_; }

private:
    const uint8_t *p_;
    size_t n_;
    size_t pos_ = 0;
};

struct TLoadSymbol {
    uint8_t Space = 0;
    uint16_t Address = 0;
    uint16_t TypeIndex = 0;
};
constexpr size_t MaxLoadSymbols = 5957;
// Object files larger than this are refused as unreadable (a program of
// 64 KB with its debug records stays far below it).
constexpr size_t MaxObjectFileSize = size_t(16) << 20;
constexpr uint32_t LineWorkSize = 65535; // lines 0 to 65534
constexpr size_t MaxScopeDepth = 32;

// PL/M listing symbol flags.
enum : uint8_t { LsArray = 1, LsStructure = 2, LsBased = 4, LsMemberOf = 8, LsPublic = 0x10, LsExternal = 0x20 };

struct TListingSymbol {
    uint16_t Defn = 0; // 0xFFFF once used
    uint8_t Space = 0;
    uint16_t Size = 0;
    uint16_t Dimension = 0;
    uint32_t BaseOrOffset = 0; // BASED: pool position of the base name; MEMBER OF: the offset
    uint32_t Name = 0;         // pool position of the name
    uint16_t TypeIndex = 0;
    uint16_t FirstLine = 0xFFFF;
    uint16_t LastLine = 0xFFFF;
    uint8_t Flags = 0;
    uint16_t SymbolIndex = 0;
};
constexpr size_t MaxListingSymbols = 5957;
constexpr size_t ListingNamePoolSize = 0x1FFFD;

struct TAsmSection {
    uint16_t FirstLine = 0;
    uint16_t LastLine = 0;
    std::string Name;
};
constexpr size_t MaxAsmSections = 500;

// The record being read, for the message of a damaged file.
struct TRecordPosition {
    size_t Number = 0; // 1-based; 0 before the first record
    size_t Offset = 0; // its file offset
};

class TDebugLoader {
public:
    TDebugLoader(TDebugInfo &info, const TDebugProject &project, TCodeTarget &code, IMessageSink *sink);

    // Kept up to date by ReadObject when given.
    TRecordPosition *Position = nullptr;

    // Reads the records of an object file image.
    void ReadObject(const std::vector<uint8_t> &file);

    TDebugInfo &Info;
    const TDebugProject &Project;
    TCodeTarget &Code;
    IMessageSink *Sink;

    // Per module.
    std::vector<TLoadSymbol> LoadSymbols; // entry k is number k + 1
    std::vector<uint16_t> LineWork;
    uint32_t LineMax = 0;
    std::vector<uint8_t> LineLevel;
    uint8_t ModuleLanguage = LanguageC;
    uint8_t ModuleRead = 1;
    uint16_t ModuleLowest = 0xFFFF, ModuleHighest = 0;
    uint16_t HighestSinceBegin = 0;
    uint16_t ModuleTypeBase = 32;
    uint32_t ModuleFirstType = 32;
    std::vector<uint8_t> OpenBlocks;       // block types of the open scope records
    std::vector<TScopeNode *> OpenCScopes; // C modules: the open scopes
    uint32_t PlmCursor = 1;
    bool ListingMissing = false;
    std::string SourceFileName;

    // Listing readers (listing/).
    std::vector<TListingSymbol> ListingSymbols;
    std::vector<uint8_t> ListingNamePool; // position 0 unused
    std::vector<TAsmSection> AsmSections;
    uint32_t SourceLineNo = 0;

    // Object file reader.
    void ModuleBegin(const std::string &name);
    void ModuleEnd();
    void NewScope(uint8_t kind, const std::string &name);
    void PopScope();
    void AddSymbolNode(bool toRoot, const std::string &name, uint16_t entry);
    // Appends a LoadSymbols entry; 0 when the table is full.
    uint16_t NewLoadSymbol(uint8_t space, uint16_t address, uint16_t type);
    void DebugItems(TRecordReader &r, bool extended);
    void LineItems(TRecordReader &r, bool extended);
    void Content(TRecordReader &r);
    void ScopeRecord(TRecordReader &r);

    // C type records (CTypes.cpp).
    void TypeRecord(TRecordReader &r);
    uint16_t PlaceTypeIndex(uint16_t index) const;
    // A type operand read and placed, with index 12 stored as 8 (float).
    uint16_t FloatType(uint16_t index);
    void CompleteModuleTypes();
    void CheckModuleTypes();

    // Listing readers (listing/).
    bool ReadModuleListing(const std::string &moduleName);
    void ReadPlmListing(const std::string &moduleName);
    void ReadAsmListing(const std::string &moduleName);
    // Reads the module's listing and source; when either is missing the
    // module is unread.
    bool OpenListing(const std::string &moduleName, const char *sourceExt, std::vector<std::string> &listing,
                     std::vector<std::string> &source);
    // First entry (1-based) of that name and the number of entries with it.
    std::pair<size_t, size_t> FindListingSymbol(const std::string &name) const;
    void AdjustSectionLines(const std::string &section, uint16_t offset);
    uint16_t FindLineOfStatement(uint16_t statement) const;
    std::string ListingName(uint32_t pos) const;
    uint32_t AddListingName(const std::string &name);
    void AppendPlmTypes();
    void PlmBlockHighest(TScopeNode *scope);
    void AddBasedVariables(TScopeNode *module);
};

// Raises 301 unless every type reference of the entries from first on names
// an entry at or below TypeLast and no type chain loops or nests deeper than
// MaxTypeNesting.
void CheckTypeReferences(const TDebugInfo &info, uint32_t first);
// Raises 301 unless every symbol of the tree names an entry at or below
// TypeLast.
void CheckSymbolTypes(const TDebugInfo &info);

// Text lines of a file in the project folder (name compared without regard to
// case; CR, LF and CR LF line ends; lines cut to 255 bytes). False when the
// name is not a plain file name or the file cannot be read.
bool ReadProjectTextLines(const std::filesystem::path &dir, const std::string &name,
                          std::vector<std::string> &lines);
// Whether a name from an object file can name a file in the project folder.
bool IsPlainFileName(const std::string &name);

} // namespace orlo
