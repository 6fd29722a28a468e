/*
 * Converts watch entries to and from the fixed 88-byte project-file record, and resets an entry to
 * the defaults of a fresh variable watch. WriteWatchItem checks the bounds, builds the record
 * field by field at the WatchItemOffset positions in a zeroed scratch buffer, then copies it into
 * place. ReadWatchItem checks the record's length and the expression's length byte before decoding
 * into a temporary, so a failed read leaves the caller's item as it was. Symbol never crosses the
 * record: it is written as zero and read back as null.
 */
#include "toolchain/project/WatchItem.h"

#include "common/TextCodec.h"

namespace orlo {

namespace O = WatchItemOffset;

void InitWatchItem(TWatchItem &Item, uint8_t Bound, uint8_t Format)
{
    Item.Kind = WatchKindVariable;
    Item.Evaluated = 0;
    Item.Expression.clear();
    Item.Count = 1;
    Item.RepeatCount = 1;
    Item.Format = Format;
    Item.MemoryDump = 0;
    Item.Default = 1;
    Item.Bound = Bound;
    Item.Error = 0;
    Item.Symbol = nullptr;
}

void WriteWatchItem(Bytes &out, size_t off, const TWatchItem &item)
{
    // Testing off > size first keeps size - off from underflowing; with size 100 and off 20, 80
    // bytes remain, fewer than 88, so it throws.
    if (off > out.size() || out.size() - off < WatchItemSize)
        throw std::out_of_range("watch item written outside the buffer");
    // The record starts zeroed, so the spare bytes and any slot not written below come out as
    // zeros, and out is touched only by the final copy.
    Bytes rec(WatchItemSize, 0);
    ByteWriter w(rec);
    w.U8(O::Kind, item.Kind);
    w.U8(O::Evaluated, item.Evaluated);
    w.ShortString(O::Expression, EncodeFileTextBounded(item.Expression, WatchExpressionCapacity),
                  WatchExpressionCapacity);
    // The cast keeps the bit pattern, so a Count of -1 is stored as FFFFh; ReadWatchItem casts it
    // back to int16_t.
    w.U16(O::Count, static_cast<uint16_t>(item.Count));
    w.U16(O::RepeatCount, item.RepeatCount);
    w.U8(O::Format, item.Format);
    w.U8(O::ValueType, item.ValueType);
    w.U8(O::Segment, item.Segment);
    w.U8(O::MemoryDump, item.MemoryDump);
    w.U8(O::Default, item.Default);
    w.U8(O::Space, item.Space);
    w.U16(O::Address, item.Address);
    w.U16(O::TypeIndex, item.TypeIndex);
    w.U8(O::Language, item.Language);
    w.U8(O::Error, item.Error);
    // Both pointer slots, Symbol here and Next below, are stored as zero whatever the item holds.
    w.U32(O::Symbol, 0);
    w.U8(O::Bound, item.Bound);
    w.U32(O::Next, 0);
    std::copy(rec.begin(), rec.end(), out.begin() + ptrdiff_t(off));
}

bool ReadWatchItem(const ByteReader &in, size_t off, TWatchItem &item, std::string *error)
{
    // Checked first so that no field is read past the end of the data.
    if (!in.Has(off, WatchItemSize)) {
        if (error)
            *error = "the watch record is short";
        return false;
    }
    // The length byte at the start of the expression field must not exceed 48; a record with 49
    // there fails even though it is long enough.
    if (in.U8(off + O::Expression) > WatchExpressionCapacity) {
        if (error)
            *error = "a watch expression is longer than its field";
        return false;
    }
    // Fields are decoded into a fresh local and moved into item only at the end, which keeps item
    // unchanged on either failure.
    TWatchItem r;
    r.Kind = in.U8(off + O::Kind);
    r.Evaluated = in.U8(off + O::Evaluated);
    r.Expression = DecodeFileText(in.ShortString(off + O::Expression, WatchExpressionCapacity));
    r.Count = static_cast<int16_t>(in.U16(off + O::Count));
    r.RepeatCount = in.U16(off + O::RepeatCount);
    r.Format = in.U8(off + O::Format);
    r.ValueType = in.U8(off + O::ValueType);
    r.Segment = in.U8(off + O::Segment);
    r.MemoryDump = in.U8(off + O::MemoryDump);
    r.Default = in.U8(off + O::Default);
    r.Space = in.U8(off + O::Space);
    r.Address = in.U16(off + O::Address);
    r.TypeIndex = in.U16(off + O::TypeIndex);
    r.Language = in.U8(off + O::Language);
    r.Error = in.U8(off + O::Error);
    // The zeroed slot in the record is ignored; a read item is never bound to debug information.
    r.Symbol = nullptr;
    r.Bound = in.U8(off + O::Bound);
    item = std::move(r);
    return true;
}

} // namespace orlo
