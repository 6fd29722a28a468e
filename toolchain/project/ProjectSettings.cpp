/*
 * Serialises the 2,108-byte project settings record through four tables, one per kind of field
 * (short string, byte, u16, i32). Each table entry pairs a field's offset with a pointer to its
 * member. Writing starts from the record's Image, so bytes of no field keep their values, and then
 * lays each table's fields over it. Reading decodes the same tables and copies the raw record into
 * Image. CheckProjectSettings judges the values separately, and equality compares the written
 * bytes. LoadProjectDefaults fills the defaults and uses ResetAlwaysFields for the fields that
 * every reset sets.
 */
#include "toolchain/project/ProjectSettings.h"
#include "common/Reasons.h"

#include "common/TextCodec.h"
#include "podproto/ChipModels.h"

#include <algorithm>

namespace orlo {

namespace O = ProjectSettingsOffset;

namespace {

const char DefaultHeader[] = "Project file for ORLO PX2 version 1.00\x1A";

// One row per short-string field. The name appears in messages about that field, and the capacity
// bounds both the length byte on read and the encoded size on write.
struct StringField {
    size_t offset;
    size_t capacity;
    std::string TProjectSettings::*field;
    const char *name;
};

// Reading, writing and the fit check all iterate this table, so a field added here is handled by
// all three; its offset must match ProjectSettingsOffset.
const StringField StringFields[] = {
    {O::Header, HeaderCapacity, &TProjectSettings::Header, "Header"},
    {O::CompilerPath, CompilerPathCapacity, &TProjectSettings::CompilerPath, "CompilerPath"},
    {O::PlmOptions, ToolOptionsCapacity, &TProjectSettings::PlmOptions, "PlmOptions"},
    {O::C51Options, ToolOptionsCapacity, &TProjectSettings::C51Options, "C51Options"},
    {O::A51Options, ToolOptionsCapacity, &TProjectSettings::A51Options, "A51Options"},
    {O::LinkerOptions, LinkerOptionsCapacity, &TProjectSettings::LinkerOptions, "LinkerOptions"},
    {O::RomFormat, RomFormatCapacity, &TProjectSettings::RomFormat, "RomFormat"},
};

struct ByteField {
    size_t offset;
    uint8_t TProjectSettings::*field;
};

// Each byte field is written at its offset and read back without any check of its value.
const ByteField ByteFields[] = {
    {O::AutoHex, &TProjectSettings::AutoHex},
    {O::AutoBin, &TProjectSettings::AutoBin},
    {O::DefaultAddress, &TProjectSettings::DefaultAddress},
    {O::DisplayFormat, &TProjectSettings::DisplayFormat},
    {O::PredefineSfr, &TProjectSettings::PredefineSfr},
    {O::FillUnused, &TProjectSettings::FillUnused},
    {O::FillValue, &TProjectSettings::FillValue},
    {O::ListingFile, &TProjectSettings::ListingFile},
    {O::ListingPaged, &TProjectSettings::ListingPaged},
    {O::BackupOnSave, &TProjectSettings::BackupOnSave},
    {O::TabSize, &TProjectSettings::TabSize},
    {O::PinSelect, &TProjectSettings::PinSelect},
    {O::UseInt, &TProjectSettings::UseInt},
    {O::EnableInt, &TProjectSettings::EnableInt},
    {O::VoltageIndex, &TProjectSettings::VoltageIndex},
    {O::CrystalIndex, &TProjectSettings::CrystalIndex},
    {O::PowerFlags, &TProjectSettings::PowerFlags},
    {O::PowerDownDelayIndex, &TProjectSettings::PowerDownDelayIndex},
};

struct U16Field {
    size_t offset;
    uint16_t TProjectSettings::*field;
};

const U16Field U16Fields[] = {
    {O::CompilerSelect, &TProjectSettings::CompilerSelect},
    {O::StartAddress, &TProjectSettings::StartAddress},
    {O::EndAddress, &TProjectSettings::EndAddress},
};

struct I32Field {
    size_t offset;
    int32_t TProjectSettings::*field;
};

// EmulatorModel, PodIndex and ChipIndex are read unjudged here; CheckProjectSettings tests them
// after a file is read.
const I32Field I32Fields[] = {
    {O::EmulatorModel, &TProjectSettings::EmulatorModel},
    {O::PodIndex, &TProjectSettings::PodIndex},
    {O::ChipIndex, &TProjectSettings::ChipIndex},
    {O::CrystalHz, &TProjectSettings::CrystalHz},
};

} // namespace

// Sets the six fields that every reset sets, with or without defaults; DisplayFormat 4 is the
// mixed format. LoadProjectDefaults calls this too.
void ResetAlwaysFields(TProjectSettings &s)
{
    s.AutoHex = 1;
    s.AutoBin = 1;
    s.DefaultAddress = 1;
    s.StartAddress = 0;
    s.EndAddress = 0;
    s.DisplayFormat = 4;
}

// Touches only the fields that have a default. PinSelect through PowerDownDelayIndex, and the
// Image bytes other than 1874-1876, keep their values.
void LoadProjectDefaults(TProjectSettings &s)
{
    s.Header = DefaultHeader;
    s.CompilerPath = "C:\\COMP51\\";
    s.PlmOptions = "DB SB XR ROM(LARGE)";
    s.C51Options = "DB SB OE";
    s.A51Options = "DB SB";
    s.LinkerOptions = "RS(256)";
    s.CompilerSelect = 0;
    ResetAlwaysFields(s);
    s.EmulatorModel = 0;
    s.PodIndex = 0;
    s.ChipIndex = 0;
    s.CrystalHz = 12000000;
    s.RomFormat = "NO ROM FORMAT NOW";
    s.PredefineSfr = 1;
    s.FillUnused = 0;
    s.FillValue = 255;
    // The three spare bytes have no member, so they are set directly in Image, where the writer
    // picks them up.
    for (size_t i = 0; i < 3; ++i)
        s.Image[O::SpareFF + i] = 255;
    s.ListingFile = 0;
    s.ListingPaged = 0;
    s.BackupOnSave = 0;
    s.TabSize = 8;
}

TProjectSettings DefaultProjectSettings()
{
    // Starts from the member initialisers and an all-zero Image, so after the defaults every byte
    // of no field is 0 except 1874-1876.
    TProjectSettings s;
    LoadProjectDefaults(s);
    return s;
}

void WriteProjectSettings(Bytes &out, size_t off, const TProjectSettings &s)
{
    // The test is written as a subtraction so that off + size cannot overflow; a 2107-byte buffer
    // at off 0 throws.
    if (off > out.size() || out.size() - off < ProjectSettingsSize)
        throw std::out_of_range("project settings written outside the buffer");
    // Copying Image first keeps the bytes of no field (1874-1876, 1890 and the others); the field
    // loops then overwrite only their own offsets.
    Bytes rec(s.Image.begin(), s.Image.end());
    ByteWriter w(rec);
    for (const auto &f : StringFields)
        w.ShortString(f.offset, EncodeFileTextBounded(s.*(f.field), f.capacity), f.capacity);
    for (const auto &f : ByteFields)
        w.U8(f.offset, s.*(f.field));
    for (const auto &f : U16Fields)
        w.U16(f.offset, s.*(f.field));
    for (const auto &f : I32Fields)
        w.I32(f.offset, s.*(f.field));
    // The pointer slots are zeroed whatever Image holds.
    w.U32(O::Modules, 0);
    w.U32(O::Includes, 0);
    w.U32(O::Watches, 0);
    // The record is composed in its own buffer and is copied into out only after every field is
    // written.
    std::copy(rec.begin(), rec.end(), out.begin() + ptrdiff_t(off));
}

bool ProjectSettingsTextsFit(const TProjectSettings &s, std::string *why)
{
    // Checks each string in table order and names only the first one that does not fit.
    for (const auto &f : StringFields)
        if (!EncodeFileTextField(s.*(f.field), f.capacity)) {
            if (why)
                *why = std::string("the setting ") + f.name + " \"" + s.*(f.field) + "\" has no form of at most " +
                       std::to_string(f.capacity) + " bytes in the files' code page";
            return false;
        }
    return true;
}

Bytes ProjectSettingsBytes(const TProjectSettings &s)
{
    Bytes out(ProjectSettingsSize);
    WriteProjectSettings(out, 0, s);
    return out;
}

bool ReadProjectSettings(const ByteReader &in, size_t off, TProjectSettings &s, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!in.Has(off, ProjectSettingsSize))
        return fail(ReasonText("the project settings record is short"));
    ByteReader rec(in.Ptr(off, ProjectSettingsSize), ProjectSettingsSize);
    TProjectSettings r;
    for (const auto &f : StringFields) {
        // The length byte is checked before decoding: a length of 81 in an 80-byte options field
        // fails instead of reading into the next field.
        if (rec.U8(f.offset) > f.capacity)
            return fail(ReasonText("%s is longer than its field", f.name));
        r.*(f.field) = DecodeFileText(rec.ShortString(f.offset, f.capacity));
    }
    for (const auto &f : ByteFields)
        r.*(f.field) = rec.U8(f.offset);
    for (const auto &f : U16Fields)
        r.*(f.field) = rec.U16(f.offset);
    for (const auto &f : I32Fields)
        r.*(f.field) = rec.I32(f.offset);
    // Image is filled after the fields, so it holds the raw record, including the bytes that no
    // table covers.
    std::copy(rec.Ptr(0, ProjectSettingsSize), rec.Ptr(0, ProjectSettingsSize) + ProjectSettingsSize,
              r.Image.begin());
    // The list heads of a stored record mean nothing.
    for (size_t slot : {O::Modules, O::Includes, O::Watches})
        for (size_t i = 0; i < 4; ++i)
            r.Image[slot + i] = 0;
    // s changes only here, so any failure above leaves it as it was.
    s = std::move(r);
    return true;
}

bool operator==(const TProjectSettings &a, const TProjectSettings &b)
{
    // Equality goes through the written bytes, so Image bytes count: two records with equal fields
    // but different bytes at 1890 are unequal, while the pointer slots, always written as zero,
    // never make two records differ.
    return ProjectSettingsBytes(a) == ProjectSettingsBytes(b);
}

bool CheckProjectSettings(const TProjectSettings &s, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // The checks run in this order, and only the first failing one is reported.
    if (!ChipIndexValid(s.ChipIndex))
        return fail(ReasonText("ChipIndex %s selects no chip", std::to_string(s.ChipIndex)));
    if (!PodIndexValid(s.PodIndex))
        return fail(ReasonText("PodIndex %s selects no pod", std::to_string(s.PodIndex)));
    // With EmulatorModelCount at 1, only model 0 passes.
    if (s.EmulatorModel < 0 || s.EmulatorModel >= EmulatorModelCount)
        return fail(ReasonText("EmulatorModel %s selects no emulator model", std::to_string(s.EmulatorModel)));
    // CompilerSelect is unsigned, so only the upper bound is tested: 3 fails, 0 to 2 pass.
    if (s.CompilerSelect >= CompilerSelectCount)
        return fail(ReasonText("CompilerSelect %s selects no compiler", std::to_string(s.CompilerSelect)));
    // TabSize 0 and 29 fail; 1 and 28 pass.
    if (s.TabSize < TabSizeMin || s.TabSize > TabSizeMax)
        return fail(ReasonText("TabSize %s is outside 1..28", std::to_string(s.TabSize)));
    return true;
}

} // namespace orlo
