// The expression lexer: characters to tokens in the notation of 8051
// assemblers and PL/M, and the lookup of names in the debug information and
// the register definitions.
#include "debuginfo/expr/Evaluator.h"
#include "mcs51/Sfr.h"
#include "sim51/TargetModel.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/Platform.h"

namespace orlo {

namespace {

// Turns the text of an expression into tokens one at a time and says what each name stands for.
// NextChar walks the text with a one-based position and keeps each character twice: raw, and in
// upper case. NextToken skips blanks, then reads a name, a number, a quoted literal or an
// operator. ClassifyWord tries a name against the keywords first, then the program's symbols and
// scopes found outward from the scope of TargetPC, then the register definitions, then R0-R7.
// Every error goes through RaiseExprError, which throws EExpressionException, so callers catch
// instead of checking. SetText must come first: it leaves a blank in ch_, so the first NextToken
// skips it and reads the first character.
constexpr size_t MaxIdentifier = 254;
// A number keeps at most this many characters, and the rest are read past. A quoted literal also
// stores at most this many.
constexpr size_t MaxNumberText = 48;
// A quoted literal with more characters than this raises error 305.
constexpr size_t MaxCharLiteral = 254;

// A name may begin with '@' but may not contain it. Only capitals are tested, since NextChar has
// already upper-cased ch_.
bool IsIdStart(char c) { return (c >= 'A' && c <= 'Z') || c == '_' || c == '?' || c == '@'; }
bool IsIdCont(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '?'; }
// B and D are hex digits, so a binary or decimal suffix is collected with the digits and split off
// afterwards.
bool IsNumCont(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

} // namespace

// Text beyond 255 characters is dropped. pos_ names the one-based place of the next character, so
// 1 reads text_[0].
void TExpressionEvaluator::SetText(std::string_view Text)
{
    text_.assign(Text.substr(0, 255));
    pos_ = 1;
    ch_ = raw_ = ' ';
    nesting_ = 0;
}

// Past the end, ch_ and raw_ become 0, which NextToken reads as TokEnd. raw_ keeps the original
// case for quoted literals.
void TExpressionEvaluator::NextChar()
{
    if (pos_ > text_.size()) {
        ch_ = raw_ = 0;
        return;
    }
    raw_ = text_[pos_ - 1];
    ++pos_;
    ch_ = Upper(raw_);
}

// Looks at the character after ch_ without moving. It is used only to find the second character of
// two-character operators.
char TExpressionEvaluator::PeekChar() const { return pos_ > text_.size() ? char(0) : text_[pos_ - 1]; }

// Starts from the current ch_. A '$' inside a name is skipped, so "MY$VAR" reads as "MYVAR".
// Characters past 254 are read but not kept.
std::string TExpressionEvaluator::CollectIdentifier()
{
    std::string word(1, ch_);
    NextChar();
    for (;;) {
        if (ch_ == '$') {
            NextChar();
            continue;
        }
        if (!IsIdCont(ch_))
            break;
        if (word.size() < MaxIdentifier)
            word += ch_;
        NextChar();
    }
    return word;
}

void TExpressionEvaluator::NextToken()
{
    while (ch_ == ' ' || ch_ == '\t')
        NextChar();
    // Cleared here so that no symbol or value from the previous token stays attached to this one.
    FoundSymbol = nullptr;
    FoundScope = nullptr;
    TokenValue = 0;
    if (IsIdStart(ch_)) {
        TokenText = CollectIdentifier();
        ClassifyWord(TokenText);
        return;
    }
    if (ch_ >= '0' && ch_ <= '9') {
        std::string digits;
        size_t count = 0;
        auto take = [&] {
            if (count < MaxNumberText)
                digits += ch_;
            ++count;
            NextChar();
        };
        for (;;) {
            if (ch_ == '$') {
                NextChar();
                continue;
            }
            if (!IsNumCont(ch_))
                break;
            take();
        }
        // H, O or Q can only end a number. A B or D has already been taken in as a digit.
        if (ch_ == 'H' || ch_ == 'O' || ch_ == 'Q')
            take();
        // A letter, digit, '_' or '?' straight after a number, as in "12G", makes it an invalid
        // constant.
        if (IsIdCont(ch_))
            RaiseExprError(MsgInvalidConstant);
        TokenText = digits;
        unsigned base = 10;
        std::string_view body = digits;
        // The last character picks the base. For "0FFH" the base is 16, the body is "0FF" and the
        // value is 255. For "101B" the base is 2 and the value is 5. "12" and "12D" are both
        // decimal 12.
        switch (digits.back()) {
        case 'H': base = 16; body.remove_suffix(1); break;
        case 'B': base = 2; body.remove_suffix(1); break;
        case 'O':
        case 'Q': base = 8; body.remove_suffix(1); break;
        case 'D': base = 10; body.remove_suffix(1); break;
        default: break;
        }
        uint32_t value = 0;
        for (char c : body) {
            // A digit too large for the base raises, as the '2' does in "12B". Large values wrap
            // modulo 2^32, because value is unsigned.
            unsigned d = c <= '9' ? unsigned(c - '0') : unsigned(c - 'A' + 10);
            if (d >= base)
                RaiseExprError(MsgInvalidConstant);
            value = value * base + d;
        }
        ExprToken = TokNumber;
        TokenValue = int32_t(value);
        return;
    }
    switch (ch_) {
    case 0:
        ExprToken = TokEnd;
        return;
    case '\'': {
        std::string lit;
        size_t count = 0;
        NextChar();
        // The literal runs to the next quote or to the end of the text, keeping the raw case.
        while (ch_ != '\'' && ch_ != 0) {
            if (++count > MaxCharLiteral)
                RaiseExprError(305);
            if (lit.size() < MaxNumberText)
                lit += raw_;
            NextChar();
        }
        // A missing closing quote raises 306, and an empty '' raises 307.
        if (ch_ == 0)
            RaiseExprError(306);
        if (count == 0)
            RaiseExprError(307);
        NextChar();
        TokenText = lit;
        ExprToken = TokChar;
        // Only the first two characters count: 'A' gives 65, and 'AB' gives 65*256+66 = 16706.
        TokenValue = uint8_t(lit[0]);
        if (lit.size() >= 2)
            TokenValue = TokenValue * 256 + uint8_t(lit[1]);
        return;
    }
    default:
        break;
    }
    auto op = [&](uint8_t code) {
        ExprToken = TokOperator;
        TokenValue = code;
    };
    switch (ch_) {
    // Square brackets read the same as parentheses.
    case '(': case '[': ExprToken = TokOpen; break;
    case ')': case ']': ExprToken = TokClose; break;
    case ',': ExprToken = TokComma; break;
    case '.': ExprToken = TokDot; break;
    case '*': op(OpMul); break;
    case '/': op(OpDiv); break;
    case '+': op(OpPlus); break;
    case '=': op(OpEq); break;
    case '-':
        op(OpMinus);
        // "->" becomes OpArrow. A '-' alone stays OpMinus.
        if (PeekChar() == '>') {
            NextChar();
            op(OpArrow);
        }
        break;
    case '<':
        op(OpLt);
        // "<=" and "<>" are read as two-character operators.
        if (PeekChar() == '=') {
            NextChar();
            op(OpLe);
        } else if (PeekChar() == '>') {
            NextChar();
            op(OpNe);
        }
        break;
    case '>':
        op(OpGt);
        if (PeekChar() == '=') {
            NextChar();
            op(OpGe);
        }
        break;
    default:
        // RaiseExprError throws, so nothing after this runs for a character that is not
        // recognised.
        RaiseExprError(MsgInvalidCharacter);
    }
    // For a two-character operator, ch_ already holds the second character, and this NextChar
    // steps past it.
    TokenText.assign(1, ch_);
    NextChar();
}

void TExpressionEvaluator::ClassifyWord(const std::string &Word)
{
    static const struct {
        const char *word;
        uint8_t token;
        uint8_t op;
    } keywords[] = {
        {"MOD", TokOperator, OpMod}, {"NOT", TokOperator, OpNot}, {"AND", TokOperator, OpAnd},
        {"OR", TokOperator, OpOr},   {"XOR", TokOperator, OpXor}, {"REAL", TokReal, 0},
        {"FLOAT", TokReal, 0},       {"REAL3B", TokReal3B, 0},    {"REAL3D", TokReal3D, 0},
        {"HIGH", TokHigh, 0},        {"LOW", TokLow, 0},
    };
    // Keywords are checked first, so they win over any symbol or register of the same name.
    for (const auto &k : keywords)
        if (Word == k.word) {
            ExprToken = k.token;
            TokenValue = k.op;
            return;
        }
    if (Info.DebugInfoLoaded) {
        ResolveName(Word, ScopeOfAddress(Info, Info.ScopeRoot, TargetPC));
        // A register name that the program holds as a constant of the
        // register's own address (the assembler's predefined names, or an
        // EQU of the source), or as an untyped DATA symbol there (sdcc's
        // __sfr declarations), reads the register, as it does without a
        // program.
        const bool constant = FoundSymbol && SpaceOfCode(FoundSymbol->Space) == SpaceConstant &&
                              FoundSymbol->TypeIndex == TypeConstant;
        // 0x80 and above is where the 8051 places its special function registers in direct address
        // space.
        const bool untypedSfr = FoundSymbol && SpaceOfCode(FoundSymbol->Space) == SpaceData &&
                                FoundSymbol->TypeIndex == TypeUndefined && FoundSymbol->Address >= 0x80;
        // The register reading is used only when the register definition puts that name at the
        // symbol's own address. Because of the && chain, FindRegisterDef runs, and sets the token,
        // only when the earlier tests pass.
        if ((constant || untypedSfr) && IsRegisterAt(Word, FoundSymbol->Address) && FindRegisterDef(Word)) {
            FoundSymbol = nullptr;
            return;
        }
        // A name found only as a scope, such as a module or procedure, is also TokIdentifier, with
        // FoundSymbol null.
        if (FoundSymbol || FoundScope) {
            ExprToken = TokIdentifier;
            return;
        }
    }
    // This path is reached when no debug information is loaded or the program does not know the
    // name.
    if (FindRegisterDef(Word))
        return;
    if (FindBankRegister(Word))
        return;
    RaiseExprError(MsgUnknownIdentifier);
}

bool TExpressionEvaluator::FindBankRegister(const std::string &Word)
{
    // R0-R7 name the bytes of the register bank that PSW selects now.
    if (Word.size() != 2 || Word[0] != 'R' || Word[1] < '0' || Word[1] > '7')
        return false;
    // Reading PSW through the target can set ValueChanged. Restoring it keeps a name lookup from
    // looking like a change to the target.
    const uint8_t changed = Target.ValueChanged;
    const uint8_t psw = Target.ReadData(sfr::PSW);
    Target.ValueChanged = changed;
    ExprToken = TokRegister;
    RegRefAddress = RegisterAddress(psw, unsigned(Word[1] - '0'));
    // 3, 5 and 1 are the unsigned char, unsigned int and BIT entries of BaseTypeName's table.
    RegRefType = 3;
    RegRefSpace = SpaceData;
    return true;
}

// The comparison is exact and case-sensitive, unlike scope names, and the first match in the list
// wins.
const TSymbolNode *TExpressionEvaluator::FindSymbolByName(const TSymbolNode *First, const std::string &Name)
{
    for (const TSymbolNode *s = First; s; s = s->Next)
        if (s->Name == Name)
            return s;
    return nullptr;
}

namespace {

// A scope is known by its name and, as C compilers write them, by its name
// with "_" before it.
bool ScopeNamed(const TScopeNode &s, const std::string &Name)
{
    // The length check makes sure "_" is the single extra character. So "MAIN" matches "main" or
    // "_main", but not "__main".
    return SameTextIgnoringCase(s.Name, Name) ||
           (s.Name.size() == Name.size() + 1 && s.Name[0] == '_' &&
            SameTextIgnoringCase(std::string_view(s.Name).substr(1), Name));
}

} // namespace

// The search is depth first. A scope is checked before its children, and an earlier sibling's
// subtree before later siblings. Only Kind 1 scopes are searched inside. Past MaxTypeNesting the
// search gives null.
const TScopeNode *TExpressionEvaluator::FindScopeByName(const TScopeNode *First, const std::string &Name,
                                                        int depth) const
{
    if (depth > MaxTypeNesting)
        return nullptr;
    for (const TScopeNode *s = First; s; s = s->NextSibling) {
        if (ScopeNamed(*s, Name))
            return s;
        if (s->Kind == 1)
            if (const TScopeNode *found = FindScopeByName(s->FirstChild, Name, depth + 1))
                return found;
    }
    return nullptr;
}

// The walk is the same as FindScopeByName, but only Kind 2 scopes can match.
const TScopeNode *TExpressionEvaluator::FindProcedureByName(const TScopeNode *First, const std::string &Name,
                                                            int depth) const
{
    if (depth > MaxTypeNesting)
        return nullptr;
    for (const TScopeNode *s = First; s; s = s->NextSibling) {
        if (s->Kind == 2 && ScopeNamed(*s, Name))
            return s;
        if (s->Kind == 1)
            if (const TScopeNode *found = FindProcedureByName(s->FirstChild, Name, depth + 1))
                return found;
    }
    return nullptr;
}

void TExpressionEvaluator::ResolveName(const std::string &Name, const TScopeNode *Start)
{
    ResolveNameInScopes(Name, Start);
    // A module and a function of one name (main.c and its main()): the name
    // stands for the function, the module's own first, then any other's. A
    // name stands for an address, and the function's is the one meant.
    if (!FoundSymbol && FoundScope && FoundScope->Kind == 1) {
        // The module's own procedures are tried first, then those of every module under the root.
        const TScopeNode *procedure = FindProcedureByName(FoundScope->FirstChild, Name, 0);
        if (!procedure)
            procedure = FindProcedureByName(Info.ScopeRoot->FirstChild, Name, 0);
        if (procedure)
            FoundScope = procedure;
    }
}

// The walk goes outward from Start through ParentScope. At each level it tries the scope's own
// name, then its child scopes, then its symbols, so a child scope beats a symbol of the same name.
// If the chain up to the root finds nothing, every module under the root is tried. A symbol found
// there also sets FoundScope to its module.
void TExpressionEvaluator::ResolveNameInScopes(const std::string &Name, const TScopeNode *Start)
{
    FoundSymbol = nullptr;
    FoundScope = nullptr;
    if (!Info.DebugInfoLoaded || !Info.ScopeRoot || !Start)
        return;
    for (const TScopeNode *s = Start; s; s = ParentScope(Info, s)) {
        if (SameTextIgnoringCase(s->Name, Name)) {
            FoundScope = s;
            return;
        }
        // A miss assigns null, so FoundScope stays clear for the next test.
        if ((FoundScope = FindScopeByName(s->FirstChild, Name, 0)))
            return;
        if ((FoundSymbol = FindSymbolByName(s->Symbols, Name)))
            return;
        if (s == Info.ScopeRoot)
            break;
    }
    for (const TScopeNode *m = Info.ScopeRoot->FirstChild; m; m = m->NextSibling) {
        const TScopeNode *scope = FindScopeByName(m->FirstChild, Name, 0);
        const TSymbolNode *symbol = scope ? nullptr : FindSymbolByName(m->Symbols, Name);
        if (scope || symbol) {
            FoundScope = scope ? scope : m;
            FoundSymbol = symbol;
            return;
        }
    }
}

bool TExpressionEvaluator::IsRegisterAt(const std::string &Word, uint16_t Address) const
{
    // Only the low 16 bits of the definition's value are compared with the address.
    for (const TRegisterDef &d : Regs.RegisterDefs)
        if ((d.Control & RegControlSymbol) && d.Name == Word &&
            (d.Kind == RegKindByte || d.Kind == RegKindWord || d.Kind == RegKindSbit) && (d.Value & 0xFFFF) == Address)
            return true;
    return false;
}

bool TExpressionEvaluator::FindRegisterDef(const std::string &Word)
{
    bool found = false;
    // The loop does not break. When several definitions share a name, the last one's settings
    // stay.
    for (const TRegisterDef &d : Regs.RegisterDefs) {
        if (!(d.Control & RegControlSymbol) || d.Name != Word)
            continue;
        found = true;
        switch (d.Kind) {
        case RegKindByte:
        case RegKindWord:
        case RegKindSbit:
            ExprToken = TokRegister;
            RegRefAddress = uint16_t(d.Value);
            RegRefType = d.Kind == RegKindByte ? 3 : d.Kind == RegKindWord ? 5 : 1;
            RegRefSpace = SpaceData;
            break;
        default: // CONSTANT and BIT
            // Constants and bit definitions become plain numbers, with the definition's value.
            ExprToken = TokNumber;
            TokenValue = int32_t(d.Value);
            break;
        }
    }
    return found;
}

void TExpressionEvaluator::RaiseExprError(uint16_t Code)
{
    ExprErrorCode = Code;
    ErrorFlag = 1;
    // Codes below 1000 show as the error number and its message text. Codes from 1000 up show as
    // internal errors numbered Code-1000, so 1002 shows as 2. It always throws, and callers rely
    // on it never returning.
    if (Code < 1000)
        LastErrorText = GetMessageText(MsgError, Chinese) + " " + std::to_string(Code).substr(0, 3) + ": " +
                        GetMessageText(Code, Chinese);
    else
        LastErrorText = GetMessageText(MsgInternalError, Chinese) + " " + std::to_string(Code - 1000).substr(0, 3);
    throw EExpressionException(LastErrorText, Code);
}

} // namespace orlo
