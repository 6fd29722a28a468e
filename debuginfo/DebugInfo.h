#pragma once
// The debug information of a linked program: the scope tree, the symbol
// lists, the type table with its byte pool and the per-module line tables,
// with the loader that fills them from an absolute OMF-51 object file and the
// compilers' listings, and the line and address queries that the debugger,
// the editor and the views use.
//
// Everything lives in one TDebugInfo object that the program creates once and
// passes to whoever needs it. Scope and symbol nodes are owned by that object;
// pointers to them stay valid until the next ClearDebugInfo (or NewScopeRoot).
//
// This is the public header of the debug information: the editor, the IDE
// shell and the views include it alone. The chip register definitions and
// the watch item record come with it; the expression evaluator and the watch
// tree join it as they are built.
#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/project/MessageSink.h"
#include "toolchain/project/ProjectFile.h"
#include "toolchain/project/WatchItem.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlo {

// ---------------------------------------------------------------------------
// Records

// Memory spaces are the debug numbering (TDebugSpace, common/Helpers.h); a
// symbol read from an object file keeps whatever byte the file gives, so
// other codes occur. Languages are the project's (LanguagePlm, LanguageC,
// LanguageAsm; LanguageNone for a module the project does not have).

constexpr uint16_t NoAddress = 0xFFFF; // a line without code, a scope without entry
constexpr size_t MaxDebugName = 48;    // scope and symbol names, in bytes

struct TSymbolNode;

// A module's code address of each source line, indexed by line number from 0
// to LineCount; NoAddress for a line without code.
using TLineTable = std::vector<uint16_t>;

struct TScopeNode {
    std::string Name;   // module or procedure name as the file gives it; "[BLOCK]"; project file name for the root
    uint8_t Kind = 0;   // 0 root, 1 module, 2 procedure or block
    TSymbolNode *Symbols = nullptr;     // first symbol, in the order added
    TScopeNode *FirstChild = nullptr;
    TScopeNode *NextSibling = nullptr;
    TScopeNode *Prev = nullptr;         // previous sibling, or the parent for a first child
    uint16_t Entry = NoAddress;
    uint16_t Lowest = NoAddress;
    uint16_t Highest = 0;
    TLineTable Lines;                   // modules only; empty: no line table
    uint16_t LineCount = 0;             // highest line number held in Lines
    bool HasLines() const { return !Lines.empty(); }
};

struct TSymbolNode {
    std::string Name;       // upper case
    uint8_t Space = 0;      // memory-space code (TDebugSpace, or another byte from the file)
    uint16_t Address = 0;   // within Space; 0xFFFF for a PL/M BASED variable (address through Ref)
    uint16_t TypeIndex = 0; // into TypeTable
    uint8_t Language = 0;   // 0 PL/M, 1 C, 2 assembler
    uint16_t SymbolIndex = 0; // 1-based number in its module's symbol table; 0xFFFF for BASED ones from a listing
    TSymbolNode *Ref = nullptr;  // PL/M BASED variable: its base pointer
    TSymbolNode *Next = nullptr; // next symbol of the same scope
};

// Type kinds of appended entries (presets 0-31 have kind 0).
enum : char {
    TypeMemberList = ' ',
    TypeGenericPointer = '!',
    TypeArray = '"',
    TypeTagName = '$',
    TypeStructure = '%',
    TypeBitField = '&',
    TypeSpacePointer = '\'',
    TypeTwoTypes = 29,
};

constexpr uint32_t NoPoolOffset = 0xFFFFFFFF;

// One entry of TypeTable. PoolOffset is 32 bits so that every position of the
// pool can be named; NoPoolOffset stands for "none". What Base and PoolOffset
// hold by kind:
//   ' ' member list     Size member count, PoolOffset first member (NoPoolOffset: none)
//   '!' generic pointer Size 3, Base target type
//   '"' array           Size bytes, Base element type, PoolOffset dimension list
//   '$' tag name        PoolOffset name
//   '%' structure       Size bytes, Base member list, PoolOffset tag type (a type index)
//   '&'                 Size, Base, PoolOffset: the leaf's three bytes B3, B1, B2
//   ''' space pointer   Size (pointer size), Base target type, PoolOffset memory byte
//   29  two types       Base type A, PoolOffset type B (a type index)
struct TTypeEntry {
    char Kind = 0;
    uint16_t Size = 0;
    uint16_t Base = 0;
    uint32_t PoolOffset = 0;
};

// Pool layouts (positions from 1; position 0 is never written):
//   dimension list: count byte n, then n dimensions of 16 bits little endian;
//   member list:    per member offset (16 bits LE), type index (16 bits LE),
//                   name (length byte and upper-case characters);
//   tag name:       length byte and upper-case characters.
constexpr size_t TypeTableEntries = 16384;
constexpr uint16_t MaxTypeIndex = 0x3FFF;
constexpr size_t TypePoolSize = 0x1FFFD;
// After a load every type reference (bases, member types, tag types) names an
// entry at or below TypeLast, and type chains are at most this deep: the
// chain of a type's name (pointer, array and two-type bases) and the chain of
// what a value contains (array elements, structure members, two-type parts)
// have no cycles. Readers that follow them recursively may rely on it.
constexpr int MaxTypeNesting = 64;

// Preset type indexes used by several readers.
enum : uint16_t {
    TypeUndefined = 0, TypeBit = 1, TypeUnsignedChar = 3, TypeUnsignedInt = 5, TypeFloat = 8,
    TypeConstant = 10, TypeVoid = 11, TypeLabel = 15, TypeScopeItem = 29,
    TypeWholeSpace = 30, TypeWholeSmallSpace = 31,
};

// ---------------------------------------------------------------------------
// Errors

// Raised inside the loader for its limits and malformed input; caught only by
// LoadDebugInfo. Text is the message window text ("Error405: OMF file error").
class EProcSymException : public std::runtime_error {
public:
    explicit EProcSymException(uint16_t number)
        : std::runtime_error("Error" + std::to_string(number)), Number(number) {}
    uint16_t Number;
};

// ---------------------------------------------------------------------------
// State

struct TSymbolTreeItem;

class TDebugInfo {
public:
    TDebugInfo();
    TDebugInfo(const TDebugInfo &) = delete;
    TDebugInfo &operator=(const TDebugInfo &) = delete;

    TScopeNode *ScopeRoot = nullptr;
    TScopeNode *CurrentScope = nullptr;
    std::vector<TTypeEntry> TypeTable; // TypeTableEntries entries
    uint16_t TypeLast = 31;
    std::vector<uint8_t> TypePool;     // TypePoolSize bytes
    uint32_t TypePoolLength = 0;       // last position written
    uint8_t SwapFloatBytes = 0;
    // The program's compiler stores ints and longs low byte first (sdcc;
    // Keil C and PL/M store the high byte first). Set by the object file's
    // load.
    uint8_t LowByteFirst = 0;
    uint8_t DebugInfoLoaded = 0;
    // Set by the loader while the module being read is PL/M; AppendType counts
    // those entries (the C type placement adds the count).
    bool CountPlmTypes = false;
    uint16_t PlmTypeCount = 0;

    // Run by ClearDebugInfo: the watch window's ClearWatchTree (only when a
    // tree existed), and the owner of BuiltinAsmBuild and of the debug-state
    // flags SourceEdited, RebuildPending and DebugStarted, which it clears.
    std::function<void()> ClearWatchTree;
    std::function<void()> ClearBuildFlags;
    // The watch window's side of BuildSymbolTree: one node per item (see
    // TSymbolTreeAdd), then its RebuildWatchTree. Unset: no tree is shown.
    std::function<void *(void *parent, const TSymbolTreeItem &item)> AddSymbolTreeItem;
    std::function<void()> RebuildWatchTree;
    // The top node of the last symbol tree (the root scope's).
    void *SymbolTreeNode = nullptr;
    // Address of the most recent PL/M listing symbol of space 0 matched by a
    // load; the first address of PL/M scopes until their symbols are known.
    uint16_t LastCodeSymbolAddress = 0;

    // Presets entries 0-31 and sets TypeLast to 31; the pool is not touched.
    void ResetTypeTable();
    // Appends an entry; beyond index 0x3FFF raises EProcSymException 403.
    uint16_t AppendType(char Kind, uint16_t Size, uint16_t Base, uint32_t PoolOffset);
    // Stores a byte at the next pool position and returns that position; a
    // position reaching TypePoolSize raises EProcSymException 403.
    uint32_t AppendPoolByte(uint8_t Value);
    // ClearDebugInfo, then a fresh root (Name := projectFileName cut to 48
    // bytes), which becomes ScopeRoot and CurrentScope.
    TScopeNode *NewScopeRoot(std::string_view projectFileName);
    // Frees the tree, ScopeRoot := nil, DebugInfoLoaded := 0, and runs the
    // hooks above. TypeTable and TypePool are kept.
    void ClearDebugInfo();

    // Node allocation (owned here until the next clear) and tree links.
    TScopeNode *NewScopeNode(std::string_view name, uint8_t kind);
    TSymbolNode *NewSymbolNode();
    static void AppendChild(TScopeNode *parent, TScopeNode *child);
    static void AppendSymbol(TScopeNode *scope, TSymbolNode *symbol);
    // Unlinks the first symbol of scope's list equal to symbol; true when found.
    static bool UnlinkSymbol(TScopeNode *scope, const TSymbolNode *symbol);

    // Pool reads bounded by the pool (0 outside it).
    uint8_t PoolByte(uint32_t pos) const;
    uint16_t PoolWord(uint32_t pos) const;
    std::string PoolName(uint32_t pos) const; // length byte and characters

private:
    std::deque<std::unique_ptr<TScopeNode>> scopes_;
    std::deque<std::unique_ptr<TSymbolNode>> symbols_;
};

// Cuts a name to MaxDebugName bytes.
std::string CutDebugName(std::string_view name);
// A file's path in at most MaxDebugName bytes: a longer one keeps its start
// and its file name whole, with "..." for the folders between (a file name
// too long for that keeps its end).
std::string ShortDebugPath(std::string_view path);

// ---------------------------------------------------------------------------
// Loading

// What the loader needs of the project (the build driver fills it from the
// project core).
struct TDebugProject {
    std::filesystem::path ProjectDir; // the project folder
    std::string ProjectFileName;      // e.g. "DEMO.PRJ": the root's name and the object file's name part
    // The language of a module name from the object file (LanguageNone when
    // the project has no such module); the project's FindModuleLanguage.
    std::function<uint8_t(const std::string &)> FindModuleLanguage;
    bool Chinese = false;               // language of the reports
    std::function<void()> StepProgress; // one step of the status-bar gauge per module read
};

// Where the loaded code goes: CodeImage must hold at least 64 KB; CodeLow and
// CodeHigh receive the loaded range (0xFFFF and 0 when nothing was loaded).
struct TCodeTarget {
    std::span<uint8_t> CodeImage;
    uint16_t CodeLow = 0xFFFF;
    uint16_t CodeHigh = 0;
};

// The object file of the project: ProjectDir + the name part of the project
// file name, upper case, without extension (found without regard to case).
std::filesystem::path DebugObjectFile(const TDebugProject &project);

// Reads the project's object file after a build: resets the type table, makes
// a new scope root, reads code, scopes, symbols, types and line tables and the
// modules' listings, then runs BuildSymbolTree. Returns DebugInfoLoaded. A
// limit or malformed input reports the error item "Error<n>: <text>" (its
// Number is n) and fails the load (the tree keeps what was read); a missing
// object file is a failed load too (405, with the file's name). Each module
// read adds an information item (501, the module's source file); a PL/M or
// assembler module without its listing an error item (502). The caller sets
// the core's program counter to 0 afterwards.
bool LoadDebugInfo(TDebugInfo &info, const TDebugProject &project, TCodeTarget &code, IMessageSink *sink);
// The same for an explicitly named object file, and for its bytes.
bool LoadDebugInfoFile(TDebugInfo &info, const TDebugProject &project, const std::filesystem::path &objectFile,
                       TCodeTarget &code, IMessageSink *sink);
bool LoadDebugInfoImage(TDebugInfo &info, const TDebugProject &project, const std::vector<uint8_t> &file,
                        TCodeTarget &code, IMessageSink *sink);

// ---------------------------------------------------------------------------
// Symbol tree of the watch window: the data half

// One node of the browsable tree. Kind: 7 root, 5 module, 3 procedure or
// block, 4 symbol. Expression is the name; scope items carry Space 0, the
// scope's Entry and TypeIndex 29; symbol items the symbol's fields.
struct TSymbolTreeItem {
    uint8_t Kind;
    std::string Expression;
    uint8_t Space;
    uint16_t Address;
    uint16_t TypeIndex;
    uint8_t Language;
    const TScopeNode *Scope;   // scope items
    const TSymbolNode *Symbol; // symbol items
};
// The watch window builds its nodes through this: Add receives the parent's
// handle (nullptr for the top) and the item and returns the new node's handle.
using TSymbolTreeAdd = std::function<void *(void *parent, const TSymbolTreeItem &item)>;
constexpr size_t MaxSymbolsShown = 888;

// After a load: ResolveStructTags, RemoveScopeNameSymbols on the root, then,
// when info.AddSymbolTreeItem is set, ClearWatchTree, the walk of
// AddScopeItems from the root (its handle becomes SymbolTreeNode) and
// RebuildWatchTree.
void BuildSymbolTree(TDebugInfo &info);
// A procedure's own name listed as a symbol is shown as the scope instead:
// removes it from the parent's list, the scope's own list and the root's list.
void RemoveScopeNameSymbols(TDebugInfo &info);
// Walks the scope and its following siblings: one item per scope, its
// children, then its symbols (at most MaxSymbolsShown per list).
void *AddScopeItems(const TScopeNode *scope, void *parent, const TSymbolTreeAdd &add);
// Joins structures declared with an empty member list to the full list
// defined later under the same tag.
void ResolveStructTags(TDebugInfo &info);

// ---------------------------------------------------------------------------
// Line and address queries (modules: the root's children of Kind 1, in order;
// the first module that lists an address wins)

TScopeNode *ParentScope(const TDebugInfo &info, const TScopeNode *node);
// The parent by the Prev links, whatever the load state (nil for a root).
TScopeNode *ScopeParent(const TScopeNode *node);
bool IsLineAddress(const TDebugInfo &info, uint16_t Address, bool ObjectImageLoaded);
// Module nil and Line 0xFFFF when nothing is loaded; ScopeRoot and 0xFFFF
// when no module lists the address.
void FindLineOfAddress(const TDebugInfo &info, uint16_t Address, TScopeNode *&Module, int32_t &Line);
// Whether Address begins a source line, and in Next where the following line
// begins (Address + instruction length when no later line is higher).
bool NextLineAddress(const TDebugInfo &info, uint16_t Address, uint16_t &Next,
                     const std::function<uint8_t(uint16_t)> &ReadOpcode);
// FileKind: the file-kind code of the source's extension (0 PLM, 1 C, 2 ASM;
// 8 not a source). Result: the line's code address, 0xFFFF for a line without
// code (with Exact false another line with code of the module instead), -1
// when nothing is loaded, the module is unknown or Line is beyond its table.
int32_t AddressOfLine(const TDebugInfo &info, std::string_view ModuleName, uint8_t FileKind, int32_t Line,
                      bool Exact);
// The innermost scope below Start that holds Address (Start when none does;
// ScopeRoot when nothing is loaded or Start is nil).
TScopeNode *ScopeOfAddress(const TDebugInfo &info, TScopeNode *Start, uint16_t Address);

} // namespace orlo
