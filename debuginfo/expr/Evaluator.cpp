// The expression evaluator: entry points, grammar and designators.
#include "debuginfo/expr/Evaluator.h"

#include "common/MessageNumbers.h"
#include "sim51/TargetModel.h"

#include <charconv>
#include <limits>

namespace orlo {

namespace {

// Kinds 2-5 count as integers for indexes and HIGH/LOW, so kind 7 (a literal above 65535) is
// refused there.
bool IsInteger(uint8_t kind) { return kind >= 2 && kind <= 5; }

} // namespace

void TExpressionEvaluator::Enter()
{
    // nesting_ is reset before raising, since the raise skips the Leave calls of every level it
    // unwinds.
    if (++nesting_ > MaxExprNesting) {
        nesting_ = 0;
        RaiseExprError(MsgErrorInExpression);
    }
}

bool TExpressionEvaluator::EvaluateText(std::string_view Text, TExprValue &Value)
{
    SetText(Text);
    UseExprResult = 0;
    DesignatorMode = 0;
    ErrorFlag = 0;
    try {
        // A trailing comma ends the text as well as its end does, so only the part before the
        // comma is evaluated.
        ParseTopExpression();
    } catch (const EExpressionException &) {
        ErrorFlag = 1;
    }
    // On failure, ExprResult keeps whatever it held before, because the assignment inside the
    // parse never ran.
    Value = ExprResult;
    return !ErrorFlag;
}

void TExpressionEvaluator::ParseValueText(std::string_view Text, TExprValue &Value)
{
    SetText(Text);
    UseExprResult = 0;
    DesignatorMode = 0;
    ErrorFlag = 0;
    try {
        NextToken();
        // No end check here, so trailing text after a complete expression is ignored; a failure
        // shows only in ErrorFlag.
        ExprResult = ParseExpression();
    } catch (const EExpressionException &) {
        ErrorFlag = 1;
    }
    Value = ExprResult;
}

void TExpressionEvaluator::ParseTopExpression()
{
    NextToken();
    ExprResult = ParseExpression();
    if (ExprToken != TokEnd && ExprToken != TokComma)
        RaiseExprError(MsgErrorInExpression);
}

// Unlike EvaluateText, this does not catch, so errors reach the caller.
void TExpressionEvaluator::ParseWholeExpression()
{
    ErrorFlag = 0;
    NextToken();
    ExprResult = ParseExpression();
    if (ExprToken != TokEnd)
        RaiseExprError(MsgErrorInExpression);
}

void TExpressionEvaluator::ParseDesignatorOnly()
{
    ErrorFlag = 0;
    NextToken();
    DesignatorMode = 1;
    DerefCount = 0;
    try {
        // Leading stars are counted; "**p" leaves DerefCount 2 for ApplySelectors to spend on
        // pointers.
        while (ExprToken == TokOperator && TokenValue == OpMul) {
            if (DerefCount == 0xFF)
                RaiseExprError(MsgInvalidPointer);
            ++DerefCount;
            NextToken();
        }
        ParseDesignator();
        if (ExprToken != TokEnd)
            RaiseExprError(MsgIdentifierExpected);
    } catch (...) {
        DesignatorMode = 0;
        throw;
    }
    DesignatorMode = 0;
    DesignatorIsScalar = (DesignatorType >= 1 && DesignatorType <= 30) || IsPointerType(DesignatorType);
}

// Equal kinds are untouched, and a kind-1 value with any other kind is a mismatch. Any other mix
// widens both to 5: kinds 3 and 8 both become 5.
void TExpressionEvaluator::UnifyKinds(TExprValue &A, TExprValue &B)
{
    if (A.Kind == B.Kind)
        return;
    if (A.Kind == 1 || B.Kind == 1)
        RaiseExprError(MsgTypeMismatch);
    A.Kind = B.Kind = 5;
}

TExprValue TExpressionEvaluator::ParseExpression()
{
    Enter();
    TExprValue a = ParseSimpleExpression();
    // Only one relational operator is taken, so in "a<b<c" the second "<" is left over and the top
    // level's end check raises.
    if (ExprToken == TokOperator && TokenValue >= OpEq && TokenValue <= OpNe) {
        const int op = TokenValue;
        NextToken();
        TExprValue b = ParseSimpleExpression();
        UnifyKinds(a, b);
        bool r = false;
        switch (op) {
        case OpEq: r = a.Value == b.Value; break;
        case OpGt: r = a.Value > b.Value; break;
        case OpGe: r = a.Value >= b.Value; break;
        case OpLt: r = a.Value < b.Value; break;
        case OpLe: r = a.Value <= b.Value; break;
        default: r = a.Value != b.Value; break;
        }
        a = TExprValue{1, r ? 1 : 0};
    }
    // Byte kinds that outgrew a byte widen: 200+100, both kind 3, gives 300 and kind 5.
    if ((a.Kind == 2 || a.Kind == 3) && a.Value > 255)
        a.Kind = 5;
    Leave();
    return a;
}

TExprValue TExpressionEvaluator::ParseSimpleExpression()
{
    TExprValue a = ParseTerm();
    while (ExprToken == TokOperator && TokenValue >= OpPlus && TokenValue <= OpXor) {
        const int op = TokenValue;
        NextToken();
        TExprValue b = ParseTerm();
        UnifyKinds(a, b);
        // The sums are done unsigned, so overflow wraps instead of being undefined.
        const uint32_t x = uint32_t(a.Value), y = uint32_t(b.Value);
        // Kind-1 values may be ORed or XORed but not added or subtracted.
        if (a.Kind == 1 && (op == OpPlus || op == OpMinus))
            RaiseExprError(MsgOperandTypesMismatch);
        switch (op) {
        case OpPlus: a.Value = int32_t(x + y); break;
        case OpMinus: a.Value = int32_t(x - y); break;
        case OpOr: a.Value = int32_t(x | y); break;
        default: a.Value = int32_t(x ^ y); break;
        }
    }
    return a;
}

TExprValue TExpressionEvaluator::ParseTerm()
{
    TExprValue a = ParseFactor();
    while (ExprToken == TokOperator && TokenValue >= OpMul && TokenValue <= OpAnd) {
        const int op = TokenValue;
        NextToken();
        TExprValue b = ParseFactor();
        UnifyKinds(a, b);
        // On kind-1 values only AND is allowed.
        if (a.Kind == 1 && op != OpAnd)
            RaiseExprError(MsgOperandTypesMismatch);
        const int32_t x = a.Value, y = b.Value;
        switch (op) {
        case OpMul: a.Value = int32_t(uint32_t(x) * uint32_t(y)); break;
        case OpDiv:
        case OpMod:
            if (y == 0)
                RaiseExprError(MsgDivideByZero);
            // INT_MIN / -1 would overflow, so the quotient is INT_MIN and the remainder 0.
            if (x == std::numeric_limits<int32_t>::min() && y == -1)
                a.Value = op == OpDiv ? x : 0;
            else
                a.Value = op == OpDiv ? x / y : x % y;
            break;
        default: a.Value = x & y; break;
        }
    }
    return a;
}

TExprValue TExpressionEvaluator::ParseFactor()
{
    Enter();
    // At most one prefix is taken: in "--x" the second "-" reaches ParsePrimary as an operator
    // other than '*' and raises MsgInvalidOperator.
    int prefix = 0;
    if (ExprToken == TokOperator && (TokenValue == OpPlus || TokenValue == OpMinus || TokenValue == OpNot)) {
        prefix = TokenValue;
        NextToken();
    }
    // Each factor starts with no pending stars, and the enclosing count is restored after it, so
    // stars of an outer designator are not spent inside this one.
    const uint8_t saved = DerefCount;
    DerefCount = 0;
    TExprValue v = ParsePrimary();
    DerefCount = saved;
    if (prefix == OpMinus) {
        if (v.Kind == 6)
            RaiseExprError(MsgOperandTypesMismatch);
        // Negation wraps through unsigned arithmetic, so negating INT_MIN stays INT_MIN.
        v.Value = int32_t(0u - uint32_t(v.Value));
    } else if (prefix == OpNot) {
        if (v.Kind == 1)
            v.Value = v.Value == 1 ? 0 : 1;
        else
            v.Value = ~v.Value;
    }
    Leave();
    return v;
}

TExprValue TExpressionEvaluator::ReadDesignatorValue()
{
    // Arrays and structures cannot be read as one value.
    if (!DesignatorIsScalar)
        RaiseExprError(MsgArrayNotAllowed);
    uint16_t address = DesignatorAddress;
    TExprValue v;
    ReadTypedValue(DesignatorSpace, DesignatorType, address, v);
    return v;
}

TExprValue TExpressionEvaluator::ParsePrimary()
{
    TExprValue v;
    switch (ExprToken) {
    case TokOperator:
        if (TokenValue != OpMul)
            RaiseExprError(MsgInvalidOperator);
        while (ExprToken == TokOperator && TokenValue == OpMul) {
            if (DerefCount == 0xFF)
                RaiseExprError(MsgInvalidPointer);
            ++DerefCount;
            NextToken();
        }
        // After the stars a named symbol must follow; a register or a literal is refused.
        if (ExprToken != TokIdentifier)
            RaiseExprError(MsgInvalidPointer);
        ParseDesignator();
        return ReadDesignatorValue();
    case TokNumber:
    case TokChar: {
        const uint32_t u = uint32_t(TokenValue);
        v.Value = TokenValue;
        // The kind follows the magnitude: 200 gives 3, 1000 gives 5, 70000 gives 7. A negative
        // value read as unsigned is large and gives 7.
        v.Kind = u <= 255 ? 3 : u <= 65535 ? 5 : 7;
        NextToken();
        return v;
    }
    case TokIdentifier:
    case TokRegister:
        ParseDesignator();
        return ReadDesignatorValue();
    case TokOpen:
        NextToken();
        v = ParseExpression();
        if (ExprToken != TokClose)
            RaiseExprError(10);
        NextToken();
        return v;
    case TokDot:
        NextToken();
        if (ExprToken != TokIdentifier)
            RaiseExprError(MsgIdentifierExpected);
        ParseDesignator();
        // '.' yields the designator's address as kind 5 without reading memory.
        return TExprValue{5, DesignatorAddress};
    case TokHigh:
    case TokLow: {
        const bool high = ExprToken == TokHigh;
        NextToken();
        if (ExprToken != TokOpen)
            RaiseExprError(11);
        NextToken();
        v = ParseExpression();
        if (!IsInteger(v.Kind))
            RaiseExprError(MsgOperandTypesMismatch);
        // For 0x1234, HIGH gives 0x12 and LOW gives 0x34, both kind 3.
        v.Value = high ? (v.Value >> 8) & 0xFF : v.Value & 0xFF;
        v.Kind = 3;
        if (ExprToken != TokClose)
            RaiseExprError(10);
        NextToken();
        return v;
    }
    case TokReal:
    case TokReal3B:
    case TokReal3D:
        return ParseRealLiteral(ExprToken);
    default:
        RaiseExprError(MsgInvalidOperator);
    }
}

TExprValue TExpressionEvaluator::ParseRealLiteral(uint8_t Token)
{
    NextToken();
    if (ExprToken != TokOpen)
        RaiseExprError(35);
    // The text between the parentheses is taken character by character rather than as tokens,
    // beginning with the character after '('; every '$' is dropped.
    std::string t(1, ch_);
    NextChar();
    while (ch_ != ')' && ch_ != 0) {
        if (ch_ != '$')
            t += ch_;
        NextChar();
    }
    TokenText = t;
    // Scanning resumes at ')', which must come next.
    NextToken();
    if (ExprToken != TokClose)
        RaiseExprError(36);
    NextToken();

    // from_chars accepts neither blanks nor a leading '+', so they are cut first. The whole rest
    // must convert, so "1.5x" fails.
    std::string_view s = t;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        RaiseExprError(MsgInvalidConstant);
    // A value that Real48 cannot hold fails as an invalid constant.
    const std::optional<TReal48> real = DoubleToReal48(d);
    if (!real)
        RaiseExprError(MsgInvalidConstant);
    TRealBytes bytes;
    TExprValue v;
    // REAL3D gives BCD bytes (kind 17). The others give float bytes (kind 8), which REAL3B then
    // turns into its three-byte binary form (kind 16).
    if (Token == TokReal3D) {
        bytes = RealToBcdReal3(Real48ToDouble(*real));
        v.Kind = 17;
    } else {
        bytes = Real48ToFloat(*real);
        v.Kind = 8;
        if (Token == TokReal3B) {
            bytes = FloatToBinReal3(bytes);
            v.Kind = 16;
        }
    }
    // The bytes are packed with bytes[0] lowest.
    v.Value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                      uint32_t(bytes[3]) << 24);
    return v;
}

void TExpressionEvaluator::ParseDesignator()
{
    // Only a found symbol gives a language; registers and scopes get 0xFF.
    DesignatorLanguage = FoundSymbol && ExprToken == TokIdentifier ? FoundSymbol->Language : uint8_t(0xFF);
    if (ExprToken == TokRegister) {
        DesignatorSpace = uint8_t(RegRefSpace);
        DesignatorType = RegRefType;
        DesignatorAddress = RegRefAddress;
    } else if (ExprToken == TokIdentifier && FoundSymbol) {
        DesignatorSpace = FoundSymbol->Space;
        DesignatorType = FoundSymbol->TypeIndex;
        DesignatorAddress = FoundSymbol->Address;
    } else if (ExprToken == TokIdentifier && FoundScope) {
        // A scope name designates its entry address as a label in code space.
        DesignatorSpace = SpaceCode;
        DesignatorType = TypeLabel;
        DesignatorAddress = FoundScope->Entry;
    } else {
        RaiseExprError(MsgIdentifierExpected);
    }
    NextToken();
    ApplySelectors();
    // Stars left unspent, or a dot no selector took, mean the type had no pointer to follow; "*x"
    // with an int x fails here.
    if (DerefCount > 0 || ExprToken == TokDot)
        RaiseExprError(MsgInvalidPointer);
    DesignatorIsScalar = DesignatorType <= 30 || IsPointerType(DesignatorType);
}

void TExpressionEvaluator::ApplySelectors()
{
    for (;;) {
        // Each pass chooses by the current type's kind and stops at the first kind or token with
        // nothing to apply.
        const TTypeEntry &e = TypeEntry(DesignatorType);
        switch (e.Kind) {
        case TypeArray:
            if (ExprToken != TokOpen)
                return;
            SelectElement();
            break;
        case TypeStructure:
            if (ExprToken != TokDot)
                return;
            SelectField();
            break;
        case TypeGenericPointer:
        case TypeSpacePointer:
            // Pending stars are spent before any selector. "->" or "." on a pointer follows it to
            // a structure and then stands in as a dot, so the next pass selects the field.
            if (DerefCount > 0) {
                --DerefCount;
                FollowPointer();
            } else if ((ExprToken == TokOperator && TokenValue == OpArrow) || ExprToken == TokDot) {
                FollowPointer();
                if (TypeEntry(DesignatorType).Kind != TypeStructure)
                    RaiseExprError(319);
                ExprToken = TokDot;
            } else {
                return;
            }
            break;
        default:
            return;
        }
    }
}

void TExpressionEvaluator::SelectElement()
{
    // The index expression can parse designators of its own, which overwrite this state, so it is
    // saved and restored afterwards.
    const uint8_t space = DesignatorSpace;
    const uint16_t type = DesignatorType, address = DesignatorAddress;
    const uint8_t scalar = DesignatorIsScalar, deref = DerefCount;
    const uint8_t changed = Target.ValueChanged;
    NextToken();
    Enter();
    const TExprValue index = ParseExpression();
    Leave();
    if (!IsInteger(index.Kind))
        RaiseExprError(MsgTypeMismatch);
    if (ExprToken != TokClose)
        RaiseExprError(23);
    DesignatorSpace = space;
    DesignatorType = type;
    DesignatorAddress = address;
    DesignatorIsScalar = scalar;
    DerefCount = deref;
    Target.ValueChanged = changed;

    const TTypeEntry &array = TypeEntry(type);
    const uint16_t element = array.Base;
    const uint16_t size = TypeEntry(element).Size;
    if (size == 0)
        RaiseExprError(396);
    // The count is array bytes divided by element size. With Size 10 and element size 2, index 4
    // gives address+8 and index 5 raises 311. A negative index compares as huge and fails.
    if (uint32_t(index.Value) >= uint32_t(array.Size / size))
        RaiseExprError(311);
    // The address wraps within 16 bits.
    DesignatorAddress = uint16_t(address + size * uint32_t(index.Value));
    DesignatorType = element;
    NextToken();
}

void TExpressionEvaluator::SelectField()
{
    // The field name is read from the raw characters, because the token after '.' has not been
    // scanned yet.
    while (ch_ == ' ' || ch_ == '\t')
        NextChar();
    if (!((ch_ >= 'A' && ch_ <= 'Z') || ch_ == '_' || ch_ == '?' || ch_ == '@'))
        RaiseExprError(MsgIdentifierExpected);
    const std::string name = CollectIdentifier();
    const TTypeEntry &list = TypeEntry(TypeEntry(DesignatorType).Base);
    // The member count is Size's low byte, and it is zero when the structure's base is not a
    // member list or the list is empty.
    const unsigned count = list.Kind == TypeMemberList && list.PoolOffset != NoPoolOffset ? list.Size & 0xFF : 0;
    uint32_t pos = list.PoolOffset;
    for (unsigned i = 0; i < count; ++i) {
        const uint16_t offset = Info.PoolWord(pos);
        const uint16_t type = Info.PoolWord(pos + 2);
        const std::string member = Info.PoolName(pos + 4);
        // Each member takes 5 bytes plus its name: a member "X" at position 10 has its offset at
        // 10, type at 12, length at 14, name at 15, and the next member at 16.
        pos += 5 + uint32_t(Info.PoolByte(pos + 4));
        if (member == name) {
            DesignatorAddress = uint16_t(DesignatorAddress + offset);
            DesignatorType = type;
            NextToken();
            return;
        }
    }
    RaiseExprError(312);
}

void TExpressionEvaluator::FollowPointer()
{
    const TTypeEntry &e = TypeEntry(DesignatorType);
    uint16_t address = DesignatorAddress;
    uint8_t memoryType = 0;
    const uint16_t target = ReadPointer(DesignatorSpace, e, address, memoryType);
    // ReadPointer supplies both the target and its memory type; the memory type picks the space
    // the pointer leads into.
    const uint8_t space = MemoryTypeToSpace(memoryType);
    // A pointer whose memory type names no space of the chip would read
    // unrelated bytes of DATA: the evaluation fails instead.
    if (InvalidPointerType)
        RaiseExprError(MsgInvalidPointer);
    DesignatorSpace = space;
    DesignatorAddress = target;
    // The designator now names the target, typed as the pointer's base.
    DesignatorType = e.Base;
}

} // namespace orlo
