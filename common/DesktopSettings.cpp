/*
 * Writes and reads the fixed 548-byte settings record. Each field goes to or comes from the offset
 * given by the header's Off constants, so Serialise and Deserialise share one layout. The two
 * texts go through the file code page on the way out and are decoded on the way in.
 */
#include "common/DesktopSettings.h"

#include "common/TextCodec.h"

namespace orlo {

Bytes TDesktopSettings::Serialise() const
{
    // Starts from zeros, so the gaps between fields are written as zeros. For example, bytes 525
    // to 527 lie between Simulator and TraceDepth.
    Bytes out(Size, 0);
    ByteWriter w(out);
    w.ShortString(OffHeader, EncodeFileTextBounded(Header, TextCapacity), TextCapacity);
    // A path that the code page cannot hold whole is not written: a cut one
    // would name another project.
    const auto path = EncodeFileTextField(ProjectPath, TextCapacity);
    w.ShortString(OffProjectPath, path ? *path : std::string(), TextCapacity);
    w.I32(OffUnused512, Unused512);
    w.I32(OffUnused516, Unused516);
    w.I32(OffUnused520, Unused520);
    w.U8(OffSimulator, Simulator);
    w.I32(OffTraceDepth, TraceDepth);
    for (size_t i = 0; i < Unused532.size(); ++i)
        w.U16(OffUnused532 + 2 * i, Unused532[i]);
    w.U16(OffLAKind, uint16_t(LAKind));
    w.U8(OffChinese, Chinese);
    return out;
}

bool TDesktopSettings::Deserialise(const uint8_t *data, size_t size)
{
    if (data == nullptr || size < Size)
        return false;
    // The reader sees only the first Size bytes; anything beyond them is ignored.
    ByteReader r(data, Size);
    Header = DecodeFileText(r.ShortString(OffHeader, TextCapacity));
    ProjectPath = DecodeFileText(r.ShortString(OffProjectPath, TextCapacity));
    Unused512 = r.I32(OffUnused512);
    Unused516 = r.I32(OffUnused516);
    Unused520 = r.I32(OffUnused520);
    Simulator = r.U8(OffSimulator);
    TraceDepth = r.I32(OffTraceDepth);
    for (size_t i = 0; i < Unused532.size(); ++i)
        Unused532[i] = r.U16(OffUnused532 + 2 * i);
    // The raw word is kept, so a value above 3 is written back unchanged.
    LAKind = TLAKind(r.U16(OffLAKind));
    Chinese = r.U8(OffChinese);
    return true;
}

} // namespace orlo
