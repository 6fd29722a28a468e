// The evaluation of a watch item: the text shown after its name.
#include "debuginfo/expr/Evaluator.h"

#include "sim51/TargetModel.h"

namespace orlo {

namespace {

// Produces the value text of one watch item. EvaluateWatchItem takes the item's place from its
// bound fields, or parses its expression as a designator. If that fails, it evaluates the whole
// expression and shows the result as a constant. Items with Default clear take their type and
// space from ValueType and Segment, through ValueTypeIndex and SegmentSpace. The value is
// formatted up to RepeatCount times, comma-separated, and the text is cut to MaxLen. Errors are
// caught and end up in Item.Error or in the shown text.
uint16_t ValueTypeIndex(uint8_t valueType)
{
    static const uint16_t types[] = {3, 2, 5, 4, 7, 6, 8, 0, 16, 17};
    // Value type 0 gives 3 (unsigned char) and 6 gives 8 (float). Codes 10 and up give 0.
    return valueType < 10 ? types[valueType] : 0;
}

// Once the text passes this many characters, no more repeats are added.
constexpr size_t RepeatLimit = 240;

} // namespace

uint8_t SegmentSpace(uint8_t segment)
{
    static const uint8_t spaces[] = {SpaceIData, SpaceData, SpaceBit, SpaceXData, SpaceCode, SpaceXData};
    // Segment 2 is BIT, and EvaluateWatchItem also forces TypeBit for it. Segments 6 and up give
    // the constant space.
    return segment < 6 ? spaces[segment] : uint8_t(SpaceConstant);
}

void TExpressionEvaluator::EvaluateWatchItem(std::string &Text, size_t MaxLen, TWatchItem &Item, uint8_t &Changed)
{
    ErrorFlag = 0;
    UseExprResult = 0;
    FoundSymbol = nullptr;
    FoundScope = nullptr;
    ValueText.clear();
    Format = Item.Format;
    MemoryDump = Item.MemoryDump;
    // A bound default variable is refreshed from its symbol each time.
    if (Item.Default && Item.Bound && Item.Kind == WatchKindVariable && Item.Symbol) {
        const auto *s = static_cast<const TSymbolNode *>(Item.Symbol);
        Item.Space = s->Space;
        Item.TypeIndex = s->TypeIndex;
        Item.Address = s->Address;
        Item.Language = s->Language;
    }
    // Count keeps the repeat count as set, before a 0 is raised to 1 below.
    Item.Count = int16_t(Item.RepeatCount);
    bool failed = false;
    if (Item.Bound) {
        DesignatorSpace = Item.Space;
        DesignatorType = Item.TypeIndex;
        DesignatorAddress = Item.Address;
    } else {
        SetText(Item.Expression);
        try {
            ParseDesignatorOnly();
            Item.Space = DesignatorSpace;
            Item.TypeIndex = DesignatorType;
            Item.Address = DesignatorAddress;
            if (DesignatorLanguage != 0xFF)
                Item.Language = DesignatorLanguage;
            Item.Error = 0;
        } catch (const EExpressionException &) {
            // The failed parse used up the text, so it is set again before the second attempt.
            SetText(Item.Expression);
            try {
                ParseWholeExpression();
                UseExprResult = 1;
                Item.Space = SpaceConstant;
                Item.TypeIndex = TypeConstant;
                Item.Address = uint16_t(ExprResult.Value);
                Item.Error = 0;
                DesignatorSpace = SpaceConstant;
                DesignatorType = TypeConstant;
                DesignatorAddress = Item.Address;
                // For a default item, FormatBaseValue writes the result text here. UseExprResult
                // stays set, so the repeat loop below does not run.
                if (Item.Default) {
                    uint16_t a = Item.Address;
                    FormatBaseValue(SpaceConstant, TypeConstant, a);
                }
            } catch (const EExpressionException &) {
                // UseExprResult keeps the loop from running, so the error text is what shows.
                UseExprResult = 1;
                ValueText = LastErrorText;
                failed = true;
            }
        }
    }
    if (!failed) {
        if (!Item.Default) {
            UseExprResult = 0;
            DesignatorType = ValueTypeIndex(Item.ValueType);
            DesignatorSpace = SegmentSpace(Item.Segment);
            if (Item.Segment == 2)
                DesignatorType = TypeBit;
            Item.Space = DesignatorSpace;
            Item.TypeIndex = DesignatorType;
            Item.Address = DesignatorAddress;
        }
        if (Item.RepeatCount == 0)
            Item.RepeatCount = 1;
        // The loop stops at the first error. Text already formatted stays.
        for (unsigned i = 1; i <= Item.RepeatCount && !ErrorFlag && !UseExprResult; ++i) {
            if (i > 1) {
                if (ValueText.size() > RepeatLimit)
                    break;
                ValueText += ",";
            }
            try {
                FormatDesignator();
            } catch (const EExpressionException &) {
                ErrorFlag = 1;
            }
        }
    }
    Text = ValueText.substr(0, MaxLen);
    Item.Error = ErrorFlag;
    DesignatorIsScalar = 0;
    // Changed reports the target's ValueChanged after all the reads above.
    Changed = Target.ValueChanged;
}

} // namespace orlo
