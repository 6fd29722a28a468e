#pragma once
// The IDE's built-in one-pass assembler for MCS-51 sources in the Intel
// style. It assembles straight into a code image; forward references leave
// placeholders patched through fix-up chains when their label is defined. A
// second, cheap listing pass reads the sources again, guided by the
// line-kind stream the source pass recorded, to write the listing file and
// the line table that maps source lines to code addresses.
//
// One TAssembler holds all tables of the assembler; they are allocated once
// and keep their contents between assemblies, so the line table and the
// source-file table of the last assembly stay valid until the next one.
//
// What the IDE does around an assembly is left to its caller, which has the
// pieces at hand: the chip's register names come in through
// Options.PredefinedSymbols (with PredefineSfr); after a successful Assemble
// the caller builds the debugger's scope tree and watch tree from
// AsmProcedures and AsmGlobalSymbols, adds the files of AsmSourceFiles and
// AsmUsesFiles to the project's include list, sets the simulator's program
// counter to 0 and marks its debug information loaded (DebugInfoLoaded).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolchain/project/MessageSink.h"

namespace orlo {

class TMemoryImages;

// Raised by AsmError after the message has been reported; only Assemble
// catches it.
class EAssembleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Date and time of a listing page header.
struct TAsmDateTime {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

// A name defined before the source pass (the chip's register names); the
// caller computes the value.
struct TAsmPredefinedSymbol {
    std::string Name;
    uint16_t Value = 0;
};

struct TAsmOptions {
    bool Chinese = false;         // language of the messages and the listing
    bool ListingEnabled = true;   // write NAME.LST beside the source
    bool ListingPaged = true;     // page headers and footers in the listing
    bool PredefineSfr = false;    // define PredefinedSymbols before assembling
    std::vector<TAsmPredefinedSymbol> PredefinedSymbols;
    uint32_t HighestCodeAddress = 0xFFFF; // of the project's chip
    // Folder for line-table queries of names without a folder.
    std::filesystem::path ProjectDir;
    // The time written into listing page headers; the local time when empty.
    std::function<TAsmDateTime()> Clock;
};

// The space a symbol lies in, by the numbers the symbol records, the
// listing and the debugger's scopes use: a value (EQU, =, a number) is no
// space's address.
enum AsmSegment : uint8_t {
    AsmSegCode = 0,
    AsmSegXData = 1,
    AsmSegData = 2,
    AsmSegIData = 3,
    AsmSegBit = 4,
    AsmSegValue = 5,
    AsmSegPData = 6,
};

// What a symbol names: a byte of a data space (or a bit), a value, a label
// of the code.
enum AsmSymbolType : uint8_t {
    AsmSymNone = 0,
    AsmSymByte = 3,
    AsmSymEqu = 10,
    AsmSymLabel = 15,
};

// One slot of a symbol table.
struct TAsmSymbol {
    std::array<char, 32> Name{}; // upper case, blank-padded; Name[0] == 0: free slot
    uint8_t Defined = 0;
    uint32_t Value = 0; // defined: the value; else the head of the fix-up chain
    AsmSymbolType Type = AsmSymNone;
    AsmSegment Segment = AsmSegCode;
};

struct TAsmFixup {
    uint16_t Offset = 0;
    uint16_t Next = 0xFFFF;
    uint8_t Kind = 0; // the placeholder written into the code image
};

struct TAsmLineEntry {
    int32_t Address = -1; // the line's first code byte, -1 without code
    uint8_t FileNo = 0;
};

struct TAsmSourceFile {
    std::string FileName;      // the path as opened (case as found on disk)
    uint16_t StreamPos = 0;    // position of the file's start item in the line-kind stream
    uint16_t FirstAddress = 0; // code location counter when the file was opened
    uint16_t LastAddress = 0;  // when it was closed, minus 1 unless still FirstAddress
};

// Procedures and symbols as the debugger's scope tree needs them.
struct TAsmScopeSymbol {
    std::string Name;
    uint8_t Space = 0;
    uint16_t Address = 0;
    uint8_t TypeIndex = 0;
};
struct TAsmProcedureScope {
    std::string Name; // first entry, empty when the procedure has none
    uint16_t Entry = 0, Lowest = 0, Highest = 0;
    std::vector<TAsmScopeSymbol> Symbols; // entries, then locals by name
};

// 0 for DB and DW, 2 for an instruction mnemonic, 1 for any other keyword
// and for a word that is no keyword (upper-case word, exact match).
int ClassifyAsmWord(std::string_view Word);

class TAssembler {
public:
    static constexpr int SymbolTableSize = 32768;
    static constexpr int FixupPoolSize = 8192;
    static constexpr int LineKindStreamSize = 32768;
    static constexpr int LineTableSize = 65535;
    static constexpr int ProcRecordSize = 131071;
    static constexpr int SourceFileTableSize = 256;
    static constexpr int MaxOpenFiles = 16;
    static constexpr int MaxIfDepth = 8;
    static constexpr int MaxProcEntries = 255;

    TAssembler(); // AllocAssemblerTables
    ~TAssembler();
    TAssembler(const TAssembler &) = delete;
    TAssembler &operator=(const TAssembler &) = delete;

    TAsmOptions Options;
    // The message group "Running ORLO assembler: NAME.ASM" and one error item
    // per error go here (null: dropped). The caller clears the message window
    // before Assemble and closes the group after it.
    IMessageSink *Messages = nullptr;

    // Assembles SourcePath into CodeImage (addresses 0..size-1 are writable,
    // bytes not assembled keep their contents). True when no error was
    // reported.
    bool Assemble(const std::filesystem::path &SourcePath, std::span<uint8_t> CodeImage);
    bool Assemble(const std::filesystem::path &SourcePath, TMemoryImages &Images);

    // Line of the instruction whose first byte is Address: FileNo 0 and Line
    // FFFFh when there is none.
    void AsmAddrToLine(uint16_t Address, uint8_t &FileNo, uint32_t &Line) const;
    // Code address of a 1-based line of a file of the last assembly, FFFFh
    // when none; without Exact a line without code gives the file's first
    // code address.
    uint32_t AsmLineToAddr(const std::string &FileName, uint32_t Line, bool Exact) const;

    // Results of the last assembly.
    bool AsmErrorFlag = false;
    // The listing pass reported an error (the listing or the line table is
    // incomplete); the code itself is good.
    bool ListingFailed = false;
    bool DebugInfoLoaded = false;
    int32_t CodeLow = 0;  // first ORG address when it came before any code, else 0
    int32_t CodeHigh = -1; // last code address; below CodeLow when there is no code
    uint32_t TargetPC = 0; // code location counter
    uint16_t PrevPC = 0;   // the statement address "$"
    std::string AsmReportedSymbol;
    std::string ListingTitle;
    std::vector<TAsmLineEntry> AsmLineTable;
    int AsmLineCount = 0;
    std::vector<TAsmSourceFile> AsmSourceFiles; // entries 1..AsmSourceFileCount-1 used
    int AsmSourceFileCount = 1;
    std::filesystem::path ListingPath;
    // Binary files read by USES, for the project's include list.
    std::vector<std::filesystem::path> AsmUsesFiles;
    // What the debugger's scope tree is built from, filled by the listing pass.
    std::vector<TAsmProcedureScope> AsmProcedures;
    std::vector<TAsmScopeSymbol> AsmGlobalSymbols;
    // The global symbol Name (upper case as in the source), or nullptr.
    const TAsmSymbol *FindGlobalSymbol(std::string_view Name) const;
    // The files the last assembly read: the source, its INCLUDE files and
    // the files of USES. No output of the assembly is written over one.
    std::vector<std::string> InputFiles() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace orlo
