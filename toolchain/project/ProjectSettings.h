#pragma once
// The project settings record TProjectSettings: 2,108 bytes at the head of
// the project file (.PRJ) and at offset 548 of the desktop file.
//
// The record is serialised field by field at its fixed offsets
// (little-endian, Pascal short strings). Bytes that belong to no field are
// kept in Image and travel with the files unchanged. The three list-head
// pointer slots at 2096, 2100 and 2104 are always written as zeros and never
// read: the lists themselves live in TProject (Project.h).
#include "common/Bytes.h"

#include <array>
#include <cstdint>
#include <string>

namespace orlo {

constexpr size_t ProjectSettingsSize = 2108;

// Field offsets within the record.
namespace ProjectSettingsOffset {
constexpr size_t Header = 0;          // short string, 255
constexpr size_t CompilerPath = 256;  // short string, 255
constexpr size_t PlmOptions = 512;    // short string, 80
constexpr size_t C51Options = 593;    // short string, 80
constexpr size_t A51Options = 674;    // short string, 80
constexpr size_t LinkerOptions = 755; // short string, 255
constexpr size_t CompilerSelect = 1012; // u16
constexpr size_t AutoHex = 1014;
constexpr size_t AutoBin = 1015;
constexpr size_t DefaultAddress = 1016;
constexpr size_t StartAddress = 1018; // u16
constexpr size_t EndAddress = 1020;   // u16
constexpr size_t DisplayFormat = 1022;
constexpr size_t EmulatorModel = 1024; // i32
constexpr size_t PodIndex = 1028;      // i32
constexpr size_t ChipIndex = 1032;     // i32
constexpr size_t CrystalHz = 1036;     // i32
constexpr size_t RomFormat = 1040;     // short string, 255
constexpr size_t PredefineSfr = 1858;
constexpr size_t FillUnused = 1872;
constexpr size_t FillValue = 1873;
constexpr size_t SpareFF = 1874;       // three bytes, 255 in a new project; no reader
constexpr size_t ListingFile = 1877;
constexpr size_t ListingPaged = 1878;
constexpr size_t BackupOnSave = 1879;
constexpr size_t TabSize = 1880;
constexpr size_t CpuFamilyMark = 1890; // cleared by the options dialog on a CPU-family change; no reader
constexpr size_t PinSelect = 1904;
constexpr size_t UseInt = 1905;
constexpr size_t EnableInt = 1906;
constexpr size_t VoltageIndex = 1907;
constexpr size_t CrystalIndex = 1908;
constexpr size_t PowerFlags = 1909;
constexpr size_t PowerDownDelayIndex = 1910;
constexpr size_t Modules = 2096;  // pointer slot, written as 0
constexpr size_t Includes = 2100; // pointer slot, written as 0
constexpr size_t Watches = 2104;  // pointer slot, written as 0
} // namespace ProjectSettingsOffset

// Capacities of the short-string fields, in bytes.
constexpr size_t HeaderCapacity = 255;
constexpr size_t CompilerPathCapacity = 255;
constexpr size_t ToolOptionsCapacity = 80; // PlmOptions, C51Options, A51Options
constexpr size_t LinkerOptionsCapacity = 255;
constexpr size_t RomFormatCapacity = 255;

// Limits of the fields that select table rows or sizes.
constexpr int CompilerSelectCount = 3; // 0 built-in assembler, 1 Keil C V3/V4, 2 Keil C V5/V6
constexpr int EmulatorModelCount = 1;
constexpr int TabSizeMin = 1;
constexpr int TabSizeMax = 28;

// PowerFlags bits.
constexpr uint8_t PowerFlagOutputPower = 0x01;
constexpr uint8_t PowerFlagOutputReset = 0x02;
constexpr uint8_t PowerFlagInternalRC = 0x04;
constexpr uint8_t PowerFlagResetPinIO = 0x08;

struct TProjectSettings {
    std::string Header;        // not checked when a file is read
    std::string CompilerPath;  // folder of the outside compiler kit, ending in a backslash
    std::string PlmOptions;
    std::string C51Options;
    std::string A51Options;
    std::string LinkerOptions;
    uint16_t CompilerSelect = 0;
    uint8_t AutoHex = 1;
    uint8_t AutoBin = 1;
    uint8_t DefaultAddress = 1;
    uint16_t StartAddress = 0;
    uint16_t EndAddress = 0;
    uint8_t DisplayFormat = 4; // 0 binary, 1 decimal, 2 hexadecimal, 3 character, 4 mixed
    int32_t EmulatorModel = 0;
    int32_t PodIndex = 0;      // row PodIndex + 1 of the pod model table
    int32_t ChipIndex = 0;     // row ChipIndex + 1 of ChipModelTable
    int32_t CrystalHz = 12000000;
    std::string RomFormat;
    uint8_t PredefineSfr = 1;
    uint8_t FillUnused = 0;
    uint8_t FillValue = 255;
    uint8_t ListingFile = 0;
    uint8_t ListingPaged = 0;
    uint8_t BackupOnSave = 0;
    uint8_t TabSize = 8;
    uint8_t PinSelect = 0;
    uint8_t UseInt = 0;
    uint8_t EnableInt = 0;
    uint8_t VoltageIndex = 0;  // 0 "5.0V", 1 "3.3V", 2 "2.5V"
    uint8_t CrystalIndex = 3; // 12M in every pod's list, as CrystalHz
    uint8_t PowerFlags = 0;
    uint8_t PowerDownDelayIndex = 0;
    // The whole record as last read or composed; the bytes of no field
    // (including the three spare bytes at 1874 and the byte at 1890) are
    // taken from here when the record is written.
    std::array<uint8_t, ProjectSettingsSize> Image{};
};

// Two records are equal when they are written as the same 2,108 bytes.
bool operator==(const TProjectSettings &a, const TProjectSettings &b);

// The record of a new project: every field at its default, bytes 1874-1876
// 255, every other byte 0, the fields that are not reset 0.
TProjectSettings DefaultProjectSettings();

// Loads the defaults of the table into s (ResetProject with Defaults): the
// fields with a default; the not-reset fields (1904-1910) and the bytes of
// no field other than 1874-1876 keep their values.
void LoadProjectDefaults(TProjectSettings &s);
// The fields that every reset sets, with or without defaults: AutoHex,
// AutoBin, DefaultAddress, StartAddress, EndAddress, DisplayFormat.
void ResetAlwaysFields(TProjectSettings &s);

// Writes the record at off of out (out must hold off + 2108 bytes).
void WriteProjectSettings(Bytes &out, size_t off, const TProjectSettings &s);
// Whether every text of s has a form in the files' code page that fits its
// field (else false, with why naming the setting).
bool ProjectSettingsTextsFit(const TProjectSettings &s, std::string *why = nullptr);
Bytes ProjectSettingsBytes(const TProjectSettings &s);

// Reads the record at off. Fails (s unchanged, error set) when the data is
// too short or a short string's length byte passes its field. The field
// values are not judged here; see CheckProjectSettings.
bool ReadProjectSettings(const ByteReader &in, size_t off, TProjectSettings &s, std::string *error = nullptr);

// Whether the values that select table rows or sizes are usable: ChipIndex
// a chip, PodIndex a pod, EmulatorModel the one model, CompilerSelect 0..2,
// TabSize 1..28. error names the first bad field.
bool CheckProjectSettings(const TProjectSettings &s, std::string *error = nullptr);

} // namespace orlo
