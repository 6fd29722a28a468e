/*
 * Turns the analyser's state into a fixed-size byte image and reads such an image back.
 * EncodeLAFile writes every field at a fixed offset through ByteWriter, with small helpers for
 * 64-bit values, short texts and the two channel groups. DecodeLAFile reads the same offsets into
 * a scratch copy, checks counts and durations, normalises the serial and collapse choices, clamps
 * to the capture depth and converts the time base; only then does it assign to the target.
 * ReadLAFile and OpenLAFile add file reading and, in the generator kind, a download.
 * GeneratorSettingsImage reuses the encoder to cut out the settings ranges.
 */
#include "analyser/core/LAFile.h"
#include "common/Reasons.h"

#include "analyser/core/Generator.h"

#include "common/Bytes.h"
#include "common/Platform.h"
#include "common/TextCodec.h"

#include <algorithm>

namespace orlo {

namespace {

// DecodeLAFile reads a file's first byte as the number of header bytes that follow it, and
// compares that byte and those bytes with the start of this array.
constexpr uint8_t Header[] = {0x12, 'O', 'R', 'L', 'O', ' ', 'f', 'i', 'l', 'e', ' ', 'f',
                              'o', 'r', ' ', 'P', 'X', '2', 0x1A};

// The offsets chain without gaps: two 164-byte groups end at OffTrigger, 8 trigger bytes end at
// OffLAControl, the record area holds 4096 records of 16 bytes up to OffRecordCount, eight
// 272-byte pins end at OffWGLoop, and WGPosition's 8 bytes end at LAFileSize. Encoder and decoder
// must use the same offsets.
constexpr size_t OffTick = 256;
constexpr size_t OffChannels = 260;
constexpr size_t GroupSize = 164;
constexpr size_t OffTrigger = 588;
constexpr size_t OffLAControl = 596;
constexpr size_t OffLPPin = 597;
constexpr size_t OffRecords = 598;
constexpr size_t RecordSize = 16;
constexpr size_t OffRecordCount = 66134;
constexpr size_t OffTriggerIndex = 66142;
constexpr size_t OffTotalTime = 66150;
constexpr size_t OffTriggerTime = 66158;
constexpr size_t OffM0 = 66166;
constexpr size_t OffM1 = 66174;
constexpr size_t OffPins = 66182;
constexpr size_t PinSize = 272;
constexpr size_t OffWGLoop = 68358;
constexpr size_t OffWGAuto = 68359;
constexpr size_t OffWGPodSel = 68360;
constexpr size_t OffLengthText = 68361;
constexpr size_t OffBaudText = 68617;
constexpr size_t OffBitTime = 68873;
constexpr size_t OffEightBits = 68877;
constexpr size_t OffParity = 68878;
constexpr size_t OffStopBits = 68879;
constexpr size_t OffWGControl = 68880;
constexpr size_t OffWGOutputMask = 68881;
constexpr size_t OffWGLengthLo = 68882;
constexpr size_t OffWGLengthHi = 68883;
constexpr size_t OffWGPosition = 68888;

// Writes the low 32 bits at off and the high 32 bits at off + 4. The detour through uint64_t keeps
// a negative value's bit pattern, so GetI64 restores -1 exactly.
void PutI64(ByteWriter &w, size_t off, int64_t v)
{
    w.U32(off, static_cast<uint32_t>(static_cast<uint64_t>(v)));
    w.U32(off + 4, static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}

// Rebuilds the value from the two halves PutI64 wrote and reinterprets the pattern as signed.
int64_t GetI64(const ByteReader &r, size_t off)
{
    return static_cast<int64_t>(uint64_t(r.U32(off)) | uint64_t(r.U32(off + 4)) << 32);
}

// A short string of capacity c fills c + 1 bytes: a 10-byte name uses e..e+10, which is why the
// next field sits at e + 11.
void PutText(ByteWriter &w, size_t off, const std::string &utf8, size_t capacity)
{
    w.ShortString(off, EncodeShortText(utf8, capacity), capacity);
}

std::string GetText(const ByteReader &r, size_t off, size_t capacity)
{
    return DecodeFileText(r.ShortString(off, capacity));
}

// Each of the 8 channel entries takes 16 bytes: name, the shown flag at byte 11 and the colour at
// 12..15. The group fields follow from byte 128 up to 163, so a group fills GroupSize bytes. The
// reserved fields are written as they were read, so they survive a load and save.
void PutGroup(ByteWriter &w, size_t off, const TChannelGroup &g)
{
    for (int n = 0; n < 8; ++n) {
        const size_t e = off + 16 * n;
        PutText(w, e, g.Channels[n].Name, 10);
        w.U8(e + 11, g.Channels[n].Shown);
        w.U32(e + 12, g.Channels[n].Colour);
    }
    w.U8(off + 128, g.Collapsed);
    w.U8(off + 129, g.Renamable);
    w.U16(off + 130, g.Reserved130);
    w.U32(off + 132, g.Reserved132);
    w.I32(off + 136, g.Top);
    w.I32(off + 140, g.Height);
    w.I32(off + 144, g.RowUnit);
    PutText(w, off + 148, g.Name, 10);
    w.U8(off + 159, g.Reserved159);
    w.U32(off + 160, g.BusColour);
}

// Mirror of PutGroup. A field moved in one of the two must be moved in the other.
TChannelGroup GetGroup(const ByteReader &r, size_t off)
{
    TChannelGroup g;
    for (int n = 0; n < 8; ++n) {
        const size_t e = off + 16 * n;
        g.Channels[n].Name = GetText(r, e, 10);
        g.Channels[n].Shown = r.U8(e + 11);
        g.Channels[n].Colour = r.U32(e + 12);
    }
    g.Collapsed = r.U8(off + 128);
    g.Renamable = r.U8(off + 129);
    g.Reserved130 = r.U16(off + 130);
    g.Reserved132 = r.U32(off + 132);
    g.Top = r.I32(off + 136);
    g.Height = r.I32(off + 140);
    g.RowUnit = r.I32(off + 144);
    g.Name = GetText(r, off + 148, 10);
    g.Reserved159 = r.U8(off + 159);
    g.BusColour = r.U32(off + 160);
    return g;
}

} // namespace

std::string EncodeShortText(const std::string &utf8, size_t capacity)
{
    return EncodeFileTextBounded(utf8, capacity);
}

// The zero-filled buffer leaves the unwritten gaps at zero, for example between the header and
// OffTick and the four bytes before OffWGPosition.
std::vector<uint8_t> EncodeLAFile(const TAnalyser &a)
{
    std::vector<uint8_t> out(LAFileSize, 0);
    ByteWriter w(out);
    w.Raw(0, Header, sizeof Header);
    w.U32(OffTick, a.TickNs);
    PutGroup(w, OffChannels, a.Channels[0]);
    PutGroup(w, OffChannels + GroupSize, a.Channels[1]);
    // DecodeLAFile reads these bytes back one at a time, in the order EnableMask, LevelValues,
    // LevelMask, EdgeMask, CounterLo, CounterHi, PositionLo, PositionHi, so Bytes() must lay them
    // out in that order.
    const auto trig = a.Trigger.Bytes();
    w.Raw(OffTrigger, trig.data(), trig.size());
    w.U8(OffLAControl, a.LAControl);
    w.U8(OffLPPin, a.LPPin);
    // Every record slot is written, not just the first RecordCount, so the contents past the count
    // are kept in the file as well.
    for (int i = 0; i < MaxCaptureRecords; ++i) {
        const size_t off = OffRecords + RecordSize * i;
        w.U32(off, a.Capture.Records[i].Value);
        w.U32(off + 4, a.Capture.Records[i].Reserved);
        PutI64(w, off + 8, a.Capture.Records[i].Duration);
    }
    PutI64(w, OffRecordCount, a.Capture.RecordCount);
    PutI64(w, OffTriggerIndex, a.Capture.TriggerIndex);
    PutI64(w, OffTotalTime, a.Capture.TotalTime);
    PutI64(w, OffTriggerTime, a.Capture.TriggerTime);
    PutI64(w, OffM0, a.Capture.M0);
    PutI64(w, OffM1, a.Capture.M1);
    for (int n = 0; n < 8; ++n) {
        const size_t off = OffPins + PinSize * n;
        PutText(w, off, a.WGPins[n].Script, 255);
        PutText(w, off + 256, a.WGPins[n].Name, 10);
        w.U8(off + 267, a.WGPins[n].Reserved);
        w.U32(off + 268, a.WGPins[n].Colour);
    }
    w.U8(OffWGLoop, a.WGLoop);
    w.U8(OffWGAuto, a.WGAuto);
    w.U8(OffWGPodSel, a.WGPodSel);
    PutText(w, OffLengthText, a.WGLengthText, 255);
    PutText(w, OffBaudText, a.Serial.BaudText, 255);
    w.U32(OffBitTime, a.Serial.BitTimeNs);
    w.U8(OffEightBits, a.Serial.EightBits);
    w.U8(OffParity, a.Serial.Parity);
    w.U8(OffStopBits, a.Serial.StopBits);
    w.U8(OffWGControl, a.WGControl);
    w.U8(OffWGOutputMask, a.WGOutputMask);
    w.U8(OffWGLengthLo, a.WGLengthLo);
    w.U8(OffWGLengthHi, a.WGLengthHi);
    PutI64(w, OffWGPosition, a.WGPosition);
    return out;
}

// Joins three byte ranges of the image: both channel groups [OffChannels, OffTrigger), the pins up
// to the serial fields [OffPins, OffWGControl), and the single output-mask byte. Comparing two
// such strings compares those settings.
std::string GeneratorSettingsImage(const TAnalyser &a)
{
    const std::vector<uint8_t> image = EncodeLAFile(a);
    const auto part = [&](size_t from, size_t to) { return std::string(image.begin() + from, image.begin() + to); };
    return part(OffChannels, OffTrigger) + part(OffPins, OffWGControl) + part(OffWGOutputMask, OffWGOutputMask + 1);
}

// Everything is read into the scratch copy s, checked and adjusted there. Each failure goes
// through fail, which fills error only when a pointer was given.
LAReadResult DecodeLAFile(TAnalyser &a, const std::vector<uint8_t> &data, std::string *error)
{
    auto fail = [&](LAReadResult r, const std::string &why) {
        if (error)
            *error = why;
        return r;
    };
    // The header compares as many bytes as its own length byte says.
    if (data.empty())
        return fail(LAReadResult::BadHeader, ReasonText("the file is empty"));
    // A count byte larger than the known header is refused before any comparison. A smaller count
    // compares only that prefix: a count of 3 compares 4 bytes.
    const size_t n = data[0];
    if (n + 1 > sizeof Header || data.size() < n + 1 || !std::equal(data.begin(), data.begin() + n + 1, Header))
        return fail(LAReadResult::BadHeader, ReasonText("not a .LA file"));
    // This check comes after the header check, so a short file with a valid header reports
    // Truncated rather than BadHeader.
    if (data.size() < LAFileSize)
        return fail(LAReadResult::Truncated, ReasonText("the file is shorter than a .LA file"));

    ByteReader r(data);
    TAnalyser s = a; // scratch copy; a changes only when everything checks out
    const uint32_t fileTick = r.U32(OffTick);
    s.Channels[0] = GetGroup(r, OffChannels);
    s.Channels[1] = GetGroup(r, OffChannels + GroupSize);
    s.Trigger.EnableMask = r.U8(OffTrigger);
    s.Trigger.LevelValues = r.U8(OffTrigger + 1);
    s.Trigger.LevelMask = r.U8(OffTrigger + 2);
    s.Trigger.EdgeMask = r.U8(OffTrigger + 3);
    s.Trigger.CounterLo = r.U8(OffTrigger + 4);
    s.Trigger.CounterHi = r.U8(OffTrigger + 5);
    s.Trigger.PositionLo = r.U8(OffTrigger + 6);
    s.Trigger.PositionHi = r.U8(OffTrigger + 7);
    s.LAControl = r.U8(OffLAControl);
    // Only bits 7 and 0 to 2 of the stored pin byte are kept.
    s.LPPin = r.U8(OffLPPin) & 0x87;
    for (int i = 0; i < MaxCaptureRecords; ++i) {
        const size_t off = OffRecords + RecordSize * i;
        s.Capture.Records[i].Value = r.U32(off);
        s.Capture.Records[i].Reserved = r.U32(off + 4);
        s.Capture.Records[i].Duration = GetI64(r, off + 8);
    }
    s.Capture.RecordCount = GetI64(r, OffRecordCount);
    s.Capture.TriggerIndex = GetI64(r, OffTriggerIndex);
    s.Capture.TotalTime = GetI64(r, OffTotalTime);
    s.Capture.TriggerTime = GetI64(r, OffTriggerTime);
    s.Capture.M0 = GetI64(r, OffM0);
    s.Capture.M1 = GetI64(r, OffM1);
    for (int p = 0; p < 8; ++p) {
        const size_t off = OffPins + PinSize * p;
        s.WGPins[p].Script = GetText(r, off, 255);
        s.WGPins[p].Name = GetText(r, off + 256, 10);
        s.WGPins[p].Reserved = r.U8(off + 267);
        s.WGPins[p].Colour = r.U32(off + 268);
    }
    s.WGLoop = r.U8(OffWGLoop);
    s.WGAuto = r.U8(OffWGAuto);
    s.WGPodSel = r.U8(OffWGPodSel);
    s.WGLengthText = GetText(r, OffLengthText, 255);
    s.Serial.BaudText = GetText(r, OffBaudText, 255);
    s.Serial.BitTimeNs = r.U32(OffBitTime);
    s.Serial.EightBits = r.U8(OffEightBits);
    s.Serial.Parity = r.U8(OffParity);
    s.Serial.StopBits = r.U8(OffStopBits);
    s.WGControl = r.U8(OffWGControl);
    s.WGOutputMask = r.U8(OffWGOutputMask);
    s.WGLengthLo = r.U8(OffWGLengthLo);
    s.WGLengthHi = r.U8(OffWGLengthHi);
    s.WGPosition = GetI64(r, OffWGPosition);

    // Everything that later indexes or sums must be within the format.
    if (s.Capture.RecordCount < 0 || s.Capture.RecordCount > MaxCaptureRecords)
        return fail(LAReadResult::BadContents, ReasonText("record count out of range"));
    // A capture shorter than its trigger position has its trigger before the
    // first record: n - position - 1 goes down to -65536.
    if (s.Capture.TriggerIndex < -65536 || s.Capture.TriggerIndex > MaxCaptureRecords)
        return fail(LAReadResult::BadContents, ReasonText("trigger index out of range"));
    // Only records below the count are checked: each must last 1 to StampWrap ticks and hold an
    // 8-bit value. Slots past the count are taken unchecked.
    for (int64_t i = 0; i < s.Capture.RecordCount; ++i) {
        const int64_t d = s.Capture.Records[i].Duration;
        if (d < 1 || d > StampWrap)
            return fail(LAReadResult::BadContents, ReasonText("record %s has a bad duration", std::to_string(i)));
        if (s.Capture.Records[i].Value > 0xFF)
            return fail(LAReadResult::BadContents, ReasonText("record %s has a bad value", std::to_string(i)));
    }
    // The file's tick is only passed to ConvertTimeBase, never stored, and s keeps its own TickNs.
    if (fileTick == 0)
        return fail(LAReadResult::BadContents, ReasonText("tick length of 0 ns"));
    if (s.Serial.BitTimeNs == 0)
        return fail(LAReadResult::BadContents, ReasonText("serial bit time of 0 ns"));
    // Serial choices outside their lists read as the dialog shows them.
    if (s.Serial.EightBits > 1)
        s.Serial.EightBits = 1;
    if (s.Serial.Parity > 2)
        s.Serial.Parity = 0;
    if (s.Serial.StopBits > 2)
        s.Serial.StopBits = 0;
    // Collapsed is reduced to 0 or 1 because ToggleGroup flips it between those two values.
    s.Channels[0].Collapsed = s.Channels[0].Collapsed ? 1 : 0;
    s.Channels[1].Collapsed = s.Channels[1].Collapsed ? 1 : 0;
    // A depth smaller than the file's shows only what fits.
    const int depth = s.CaptureDepth();
    if (s.Capture.RecordCount > depth)
        s.Capture.RecordCount = depth;
    // With a count of 0 the trigger index becomes -1.
    if (s.Capture.TriggerIndex >= s.Capture.RecordCount)
        s.Capture.TriggerIndex = s.Capture.RecordCount - 1;

    // Conversion comes after the depth clamp, so only records within the depth are doubled, split
    // or halved.
    ConvertTimeBase(s, fileTick);
    // In the generator kind the buffer is the pattern: no more steps than the
    // pod holds (splits may have pushed some beyond), and its length bytes
    // follow the (possibly clamped or split) step count.
    if (s.IsWGKind() && s.Capture.RecordCount > s.WGDepth()) {
        s.Capture.RecordCount = s.WGDepth();
        // The total is recomputed over the kept steps only, and the trigger index is pulled back
        // inside them.
        s.Capture.TotalTime = s.SumDurations(s.Capture.RecordCount);
        s.Capture.TriggerIndex = std::min<int64_t>(s.Capture.TriggerIndex, s.Capture.RecordCount - 1);
    }
    if (s.IsWGKind() && s.Capture.RecordCount > 0) {
        // Lo holds the last step index modulo 256, and Hi holds the number of 256-step blocks
        // minus one. For 300 steps: Lo = 299 & 255 = 43 and Hi = 555 / 256 - 1 = 1. For 256 steps:
        // Lo = 255 and Hi = 0.
        s.WGLengthLo = static_cast<uint8_t>((s.Capture.RecordCount - 1) & 0xFF);
        s.WGLengthHi = static_cast<uint8_t>((s.Capture.RecordCount + 255) / 256 - 1);
    }
    // This is the only place where the caller's state changes.
    a = std::move(s);
    return LAReadResult::Ok;
}

void ConvertTimeBase(TAnalyser &a, uint32_t fileTick)
{
    auto &c = a.Capture;
    const int depth = a.CaptureDepth();
    const int64_t count = std::min<int64_t>(c.RecordCount, depth);
    // From a 10 ns to a 5 ns tick, each duration is doubled after being cut to its low 32 bits,
    // then split into pieces of at most StampWrap that repeat the record's value. A doubled
    // duration of 2.5 × StampWrap becomes StampWrap, StampWrap and 0.5 × StampWrap. Output stops
    // at MaxCaptureRecords, dropping the rest.
    if (fileTick == 10 && a.TickNs == 5) {
        int out = 0;
        int64_t triggerIndex = c.TriggerIndex;
        for (int64_t j = 0; j < count && out < MaxCaptureRecords; ++j) {
            int64_t d = 2 * static_cast<int64_t>(static_cast<uint32_t>(c.Records[j].Duration));
            int pieces = 0;
            while (d > 0 && out < MaxCaptureRecords) {
                const int64_t piece = std::min<int64_t>(d, StampWrap);
                c.Work[out] = c.Records[j];
                c.Work[out].Duration = piece;
                ++out;
                ++pieces;
                d -= piece;
            }
            // Records pushed along by a split before the trigger move the
            // trigger record with them.
            if (j < c.TriggerIndex)
                triggerIndex += pieces - 1;
        }
        // The slots after the new count take the old records at the same index, so the tail of the
        // buffer keeps its previous contents.
        for (int i = out; i < MaxCaptureRecords; ++i)
            c.Work[i] = c.Records[i];
        c.Records = c.Work;
        c.RecordCount = out;
        // If nothing was written, this gives a trigger index of -1.
        c.TriggerIndex = std::min<int64_t>(triggerIndex, out - 1);
        // A trigger time of zero or less is left as it is, while the marks and the position are
        // always scaled.
        if (c.TriggerTime > 0)
            c.TriggerTime *= 2;
        c.M0 *= 2;
        c.M1 *= 2;
        a.WGPosition *= 2;
    } else if (fileTick == 5 && a.TickNs == 10) {
        c.Work = c.Records;
        for (int64_t j = 0; j < count; ++j) {
            const int64_t d = c.Records[j].Duration / 2;
            c.Work[j].Duration = d == 0 ? 1 : d;
        }
        c.Records = c.Work;
        if (c.TriggerTime > 0)
            c.TriggerTime /= 2;
        c.M0 /= 2;
        c.M1 /= 2;
        a.WGPosition /= 2;
    }
    // This also runs for tick pairs that convert nothing, so TotalTime always matches the records.
    c.TotalTime = a.SumDurations(c.RecordCount);
}

bool WriteLAFile(const TAnalyser &a, const std::filesystem::path &path, std::string *error)
{
    return WriteFileAtomic(path, EncodeLAFile(a), error);
}

LAReadResult ReadLAFile(TAnalyser &a, const std::filesystem::path &path, std::string *error)
{
    std::vector<uint8_t> data;
    // CannotOpen stands for any read failure. Errors in the contents come from DecodeLAFile.
    if (!ReadFileBytes(path, data, error, LAFileSize))
        return LAReadResult::CannotOpen;
    return DecodeLAFile(a, data, error);
}

LAReadResult OpenLAFile(TAnalyser &a, const std::filesystem::path &path, std::string *error)
{
    const LAReadResult r = ReadLAFile(a, path, error);
    // The download happens only after a successful read. Its result does not change the value
    // returned.
    if (r == LAReadResult::Ok && a.IsWGKind())
        DownloadWG(a);
    return r;
}

} // namespace orlo
