#pragma once
// The expression evaluator of the debugger: the lexer and name lookup, the
// evaluator proper, the typed reads and writes of target values, the value
// formatter and the evaluation of watch items.
//
// An expression is read in the notation of 8051 assemblers and PL/M (numbers
// with the suffixes H, B, O, Q, D; MOD, AND, OR, XOR, NOT, HIGH, LOW; REAL,
// FLOAT, REAL3B, REAL3D) with the C-like selectors of arrays, structures and
// pointers. Names are looked up in the loaded debug information from the
// scope holding TargetPC outward, then in the chip's register definitions.
// Values are read and written through the target model, so the same code
// serves the simulator and the pod.
//
// One TExpressionEvaluator holds the state of one evaluation at a time; it
// is used from the GUI thread only (the watch window holds the link lock
// around each node's evaluation).
#include "common/RealNumbers.h"
#include "debuginfo/DebugInfo.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlo {

class TTargetModel;

// A typed value. Kind is a preset type number: 0 undefined, 1 Boolean or
// bit, 2/3 signed/unsigned char, 4/5 int, 6/7 long, 8 float (the IEEE bytes,
// sign-and-exponent byte least significant), 9 generic pointer (memory type
// x 65536 + address), 10 constant, 11 void, 13 based, 15 label, 16/17 the
// 3-byte binary and BCD reals (bits 16-23 sign and exponent).
struct TExprValue {
    uint8_t Kind = 0;
    int32_t Value = 0;
    bool operator==(const TExprValue &) const = default;
};

// Raised by RaiseExprError; what() is LastErrorText.
class EExpressionException : public std::runtime_error {
public:
    explicit EExpressionException(const std::string &text, uint16_t code)
        : std::runtime_error(text), Code(code) {}
    uint16_t Code;
};

// Token kinds.
enum TExprToken : uint8_t {
    TokNone = 0,
    TokNumber = 1,
    TokIdentifier = 2,
    TokOperator = 3,
    TokOpen = 4,
    TokClose = 5,
    TokEnd = 6,
    TokChar = 7,
    TokDot = 8,
    TokHigh = 9,
    TokLow = 10,
    TokComma = 11,
    TokReal = 12,
    TokRegister = 14,
    TokReal3B = 15,
    TokReal3D = 16,
};

// Operator codes (TokenValue of an operator token).
enum TExprOperator : uint8_t {
    OpNot = 1, OpMul = 2, OpDiv = 3, OpMod = 4, OpAnd = 5, OpPlus = 6, OpMinus = 7, OpOr = 8, OpXor = 9,
    OpEq = 10, OpGt = 11, OpGe = 12, OpLt = 13, OpLe = 14, OpNe = 15, OpArrow = 16,
};

// Space codes of symbols, designators and watch items.
enum : uint8_t {
    SpaceCode = 0, SpaceXData = 1, SpaceData = 2, SpaceIData = 3, SpaceBit = 4, SpaceConstant = 5,
    SpaceBasedI = 9, SpaceBasedP = 10, SpaceBasedX = 11,
};

// The space a symbol's space code names. An object file gives the symbol's
// OMF-51 information byte whole: the usage type (bits 0-2, SpaceCode to
// SpaceConstant) with the flags VAR (bit 6, a variable) and IND (bit 7, a
// procedure called indirectly), and for a procedure its register bank (bits
// 3-4) and the flag that fixes it (bit 5). The based spaces are codes of
// their own. A code naming no space comes back unchanged.
uint8_t SpaceOfCode(uint8_t Space);
// The space a watch's memory set by hand reads (its Segment: DATA, SFR,
// BIT, XDATA, CODE).
uint8_t SegmentSpace(uint8_t segment);

// Display formats of watch items.
enum : uint8_t { FormatBinary = 0, FormatDecimal = 1, FormatHex = 2, FormatChar = 3, FormatMixed = 4 };

// Deepest nesting of expressions and factors in one expression (two per
// level of parentheses); deeper text fails with 316 instead of exhausting the stack.
constexpr int MaxExprNesting = 128;

class TExpressionEvaluator {
public:
    TExpressionEvaluator(TDebugInfo &info, const TRegisterDefState &regs, TTargetModel &target)
        : Info(info), Regs(regs), Target(target) {}

    // The context of an evaluation, set by the owner.
    uint16_t TargetPC = 0;        // the stop address: the scope of local names
    bool NewKeilCompiler = false; // pointer memory-type codes of Keil C V5 and later
    bool Chinese = false;         // language of the error texts

    // ---- Entry points
    // Evaluates Text; true when valid. Value gets ExprResult also after a
    // failure. The "Goto address" prompts use its low 16 bits.
    bool EvaluateText(std::string_view Text, TExprValue &Value);
    // The "Change" commands' reader: ErrorFlag tells the result; text after
    // the expression is ignored.
    void ParseValueText(std::string_view Text, TExprValue &Value);
    // Set up the text (position 1, current character a blank) before these.
    void SetText(std::string_view Text);
    void ParseTopExpression();
    void ParseDesignatorOnly();
    void ParseWholeExpression();
    [[noreturn]] void RaiseExprError(uint16_t Code);

    // ---- Typed reads and writes
    void ReadTypedValue(uint8_t Space, uint16_t Type, uint16_t &Address, TExprValue &Value);
    void WriteTypedValue(uint8_t Space, uint16_t Type, uint16_t Address, const TExprValue &Value);
    uint8_t MemoryTypeToSpace(uint8_t MemoryType);
    bool IsPointerType(uint16_t Type) const;
    // The storage size of a type in bytes (bits count as 1, arrays and
    // structures their Size, types without storage 0).
    // The type entry, or an empty one for an index beyond the table.
    const TTypeEntry &TypeEntry(uint16_t Type) const;

    // ---- Formatter: appends to ValueText with Format and MemoryDump.
    void FormatDesignator();
    void FormatValue(uint8_t Space, uint16_t Type, uint16_t &Address);
    void FormatBaseValue(uint8_t Space, uint16_t Type, uint16_t &Address);
    std::string FormatByteWord(uint16_t Value, bool Word) const;

    // ---- Watch items
    void EvaluateWatchItem(std::string &Text, size_t MaxLen, TWatchItem &Item, uint8_t &Changed);

    // ---- State read by callers
    TExprValue ExprResult;
    uint8_t DesignatorSpace = 0;
    uint16_t DesignatorType = 0;
    uint16_t DesignatorAddress = 0;
    uint8_t DesignatorIsScalar = 0;
    // The language of the symbol the designator starts from (0xFF: none).
    uint8_t DesignatorLanguage = 0xFF;
    uint8_t DerefCount = 0;
    uint8_t DesignatorMode = 0;
    uint8_t UseExprResult = 0;
    uint8_t ErrorFlag = 0;
    uint16_t ExprErrorCode = 0;
    std::string LastErrorText;
    uint8_t InvalidPointerType = 0;

    // Lexer state.
    uint8_t ExprToken = TokNone;
    int32_t TokenValue = 0;
    std::string TokenText;
    const TSymbolNode *FoundSymbol = nullptr;
    const TScopeNode *FoundScope = nullptr;
    uint16_t RegRefAddress = 0, RegRefType = 0, RegRefSpace = 0;

    // Formatter state.
    std::string ValueText;
    uint8_t Format = FormatHex;
    uint8_t MemoryDump = 0;

    // ---- Lexer (public for the tests and the fuzz target)
    void NextToken();
    void NextChar();
    char PeekChar() const;
    // A SYMBOL register definition of that name whose address is Address
    // (BYTE, WORD or SBIT).
    bool IsRegisterAt(const std::string &Word, uint16_t Address) const;
    bool FindRegisterDef(const std::string &Word);
    // R0-R7: the registers of the bank selected by PSW.
    bool FindBankRegister(const std::string &Word);
    // A name that is both a module and a procedure resolves to the procedure.
    void ResolveName(const std::string &Name, const TScopeNode *Start);

    TDebugInfo &Info;
    const TRegisterDefState &Regs;
    TTargetModel &Target;

private:
    // Lexer.
    void ClassifyWord(const std::string &Word);
    std::string CollectIdentifier();
    void ResolveNameInScopes(const std::string &Name, const TScopeNode *Start);
    const TScopeNode *FindScopeByName(const TScopeNode *First, const std::string &Name, int depth) const;
    // The first procedure of the name in the sibling list or, through
    // modules, below it.
    const TScopeNode *FindProcedureByName(const TScopeNode *First, const std::string &Name, int depth) const;
    static const TSymbolNode *FindSymbolByName(const TSymbolNode *First, const std::string &Name);

    // Grammar.
    TExprValue ParseExpression();
    TExprValue ParseSimpleExpression();
    TExprValue ParseTerm();
    TExprValue ParseFactor();
    TExprValue ParsePrimary();
    TExprValue ParseRealLiteral(uint8_t Token);
    TExprValue ReadDesignatorValue();
    void ParseDesignator();
    void ApplySelectors();
    void SelectElement();
    void SelectField();
    void FollowPointer();
    void UnifyKinds(TExprValue &A, TExprValue &B);
    void Enter();
    void Leave() { --nesting_; }

    // The preset type a value of Type is stored as (pointers: 9, 3 or 5);
    // other composite types fail with Error.
    uint16_t StorageType(uint16_t Type, uint16_t Error);
    // Reads the pointer of a pointer type at Address (advanced past it):
    // its target address and memory-type code.
    uint16_t ReadPointer(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address, uint8_t &MemoryType);
    // Typed reads and writes by size.
    void ApplyBasedSpace(uint8_t &Space, uint16_t &Address);
    uint8_t ReadByteAt(uint8_t Space, uint16_t Address);
    void WriteByteAt(uint8_t Space, uint16_t Address, uint8_t Value);
    // The bytes of a value from its lowest address, most significant
    // first unless LowFirst (the ints and longs of a compiler that stores
    // them low byte first).
    uint32_t ReadSized(uint8_t Space, uint16_t &Address, int Size, bool LowFirst = false);
    void WriteSized(uint8_t Space, uint16_t Address, int Size, uint32_t Value, bool LowFirst = false);
    uint32_t ReadPointerValue(uint8_t Space, uint16_t &Address);
    void WritePointerValue(uint8_t Space, uint16_t Address, uint32_t Value);

    // Formatter parts.
    void FormatArray(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address);
    void FormatStruct(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address);
    void FormatBitField(uint8_t Space, const TTypeEntry &Entry, uint16_t &Address);
    void FormatPointer(uint8_t Space, uint16_t Type, const TTypeEntry &Entry, uint16_t &Address);
    bool PointerTargetText(uint8_t MemoryType, const char *Prefix, uint16_t Address);

    std::string text_;
    size_t pos_ = 1;   // 1-based read position
    char ch_ = ' ';    // current character, upper case
    char raw_ = ' ';   // current character as written
    int nesting_ = 0;  // parser and formatter depth
    bool pointerNest_ = false;
};

// Names and texts of the watch tree.
// The C or PL/M name of a preset type (C style when Language is 1).
std::string BaseTypeName(uint16_t Type, uint8_t Language);
// The name of a space code ("CODE", "XDATA", ...; space 5 "CONSTANT" in C
// and assembler, "BIT" in PL/M).
std::string SymbolSpaceName(uint8_t Space, uint8_t Language);
// The older compilers' pointer memory-type names.
std::string MemoryTypeName(uint8_t MemoryType);
// The type's description: "signed int[10]", "struct POINT *", "union",
// "unsigned char XDATA *". Bounded in depth.
std::string TypeText(const TDebugInfo &Info, uint16_t Type, uint8_t Language);
// The 3-byte reals' encoders of the REAL3B and REAL3D literals.
TRealBytes FloatToBinReal3(const TRealBytes &Ieee);
TRealBytes RealToBcdReal3(double Value);

} // namespace orlo
