#pragma once
// The ARM driver's settings: one TDriverOptions record with its defaults and
// limits, the fixed tables the driver looks CPU types, debug port IDCODEs and
// device families up in, the option text the host keeps for the driver
// (reader and writer), and the host's project file (device, vendor, pack, CPU,
// clock and flash algorithms) that the settings are built from at a session
// start or before the settings dialog.
//
// The record is plain data: the settings dialog edits a copy and puts it back
// (or not); only ParseDriverOptions, the dialog, the pod connect and the
// project reader change it.
#include <array>
#include "common/DesktopSettings.h"

#include <cstdint>
#include <string>

namespace orlo::driver::arm {

// Texts of the record hold at most this many characters.
constexpr size_t OptionTextMax = 255;
constexpr size_t ChainNameMax = 40;
constexpr int ChainDeviceCount = 9;
constexpr int AlgorithmCount = 16;

// Option bits (O).
constexpr uint32_t OptVerify = 0x0001, OptCacheCode = 0x0002, OptCacheMemory = 0x0004, OptSoftwareBP = 0x4000,
                   OptAutoJtag = 0x8000;
// Flash programming bits (F).
constexpr uint32_t FlashErase = 0x01, FlashProgram = 0x02, FlashVerify = 0x04, FlashResetRun = 0x08,
                   FlashEraseFullChip = 0x10;

struct TChainDevice {
    std::string Name; // up to 40 characters
    uint32_t Idcode = 0;
    uint32_t DeviceType = 0;
    uint32_t P = 0;
    bool operator==(const TChainDevice &) const = default;
};

struct TAlgorithmEntry {
    std::string PackFolder; // -Z
    std::string FileName;   // -Q
    uint16_t DevType = 0;   // -J
    uint32_t Start = 0;     // -L
    uint32_t Size = 0;      // -N
    uint32_t Offset = 0;    // -M
    bool Empty() const { return PackFolder.empty() && FileName.empty() && !DevType && !Start && !Size && !Offset; }
    bool operator==(const TAlgorithmEntry &) const = default;
};

struct TDriverOptions {
    uint32_t O = OptAutoJtag;
    uint32_t F = 7;
    std::string UText;
    uint32_t CValue = 0;
    std::string BText;
    std::array<TChainDevice, ChainDeviceCount> ChainDevices{}; // entry 0: the manual configuration
    std::array<TAlgorithmEntry, AlgorithmCount> AlgorithmList{};
    std::string AlgorithmFolder = "C:\\Keil\\ARM\\Flash";
    std::string DeviceName, VendorName, DevicePackId, CpuText, FlashDriverText;
    uint32_t DeviceClock = 0;
    uint32_t ShownFirmwareVersion = 0, ShownSoftwareVersion = 0;
    uint32_t DebugClock = 7;    // index into DebugClockNames
    uint32_t TargetVoltage = 4; // index into TargetVoltageNames
    uint32_t BigEndian = 0;
    uint32_t PowerOutput = 0; // 0 none, 1-7 on with a delay (messages 241-248)
    uint8_t DebugPort = 1;    // 0 JTAG, 1 SWD, 2 SPD
    uint8_t ConnectMode = 0;  // messages 201-203
    uint8_t ResetMode = 0;    // messages 211-216
    uint8_t CoreType = 0;     // a code of the CPU type table
    uint8_t FamilyResetKind = 0;
    int32_t Idcode = -1; // of the last connect, -1 none
    uint32_t TraceOptions = 1022;
    uint32_t CoreClock = 8000000;
    uint32_t TracePort = 4;
    uint32_t SwoPrescaler = 0x8009; // the option value plus 1
    uint32_t TimestampPrescaler = 0;
    uint32_t PCSamplePrescaler = 31;
    uint32_t ItmEnable = 0x300000FF;
    uint32_t ItmPrivilege = 8;
    uint32_t WRValue = 0, WQValue = 0;
    uint32_t SwoWordU = 0, SwoWordF = 0;
    uint32_t LAKind = 0; // 0 none, 1 tracer, 2 logic analyser, 3 signal generator
    std::string HostFolder, HostParent, ProjectFile;
    uint32_t AlgorithmRamStart = 0x20000000;
    uint32_t AlgorithmRamSize = 0x800;

    bool operator==(const TDriverOptions &) const = default;
};

// Value names of the index fields (shown by the settings dialog).
extern const std::array<const char *, 13> DebugClockNames;
extern const std::array<const char *, 7> TargetVoltageNames;

// Everything to its default (HostFolder empty).
void SetDefaultOptions(TDriverOptions &o);
// The debug and trace settings alone to their defaults.
void SetDebugDefaults(TDriverOptions &o);
// Pulls every index field back into its range.
void ClampOptions(TDriverOptions &o);

// CPU type table: rows 1-8 (0 none).
struct TCpuType {
    uint8_t Code;
    const char *Name;
};
extern const std::array<TCpuType, 8> CpuTypes;
int CpuTypeIndex(uint8_t code);
uint8_t CpuTypeByName(const std::string &name); // 0 when unknown
std::string CpuTypeName(uint8_t code);          // empty when unknown

// Debug port IDCODE table: rows 1-8 (0 none).
struct TDpIdcode {
    uint32_t Idcode;
    const char *Name;
    uint8_t CpuType;
};
extern const std::array<TDpIdcode, 8> DpIdcodes;
int DpIdcodeIndex(uint32_t idcode);
// The CPU type codes the connect accepts.
bool KnownCpuType(uint8_t code);

// Device family table: rows 1-165 (0 none).
struct TDeviceFamily {
    const char *Vendor;
    const char *Prefix;
    uint8_t ResetKind;
};
size_t DeviceFamilyCount();
const TDeviceFamily &DeviceFamilyRow(int index); // index 1..DeviceFamilyCount()
int DeviceFamilyIndex(const std::string &vendor, const std::string &device);
inline int DeviceFamilyIndex(const TDriverOptions &o) { return DeviceFamilyIndex(o.VendorName, o.DeviceName); }

inline bool IsWGKind(const TDriverOptions &o) { return IsWGKind(LAKindOf(o.LAKind)); }
inline bool IsLAKind(const TDriverOptions &o) { return IsLAKind(LAKindOf(o.LAKind)); }
inline void SetInt64(int64_t &dest, uint32_t high, uint32_t low) { dest = int64_t(uint64_t(high) << 32 | low); }
std::string WordToHex(uint32_t value);     // four upper-case digits of the low 16 bits
std::string HexWithPrefix(uint32_t value); // "0x" and eight upper-case digits

// Reads the ARM option letters of text into o (fields not named keep their
// value). At most 1023 characters are looked at.
void ParseOptionText(TDriverOptions &o, const char *text);
// The option text of o after the clamps, at most 1023 characters (whole
// items only: an item that would not fit is left out).
std::string OptionText(TDriverOptions o);
// Writes OptionText into the host's 1024-byte buffer (cleared first).
void WriteDriverOptions(const TDriverOptions &o, char *buffer);

// ---- option sources (host record, project file) ----

// The project named by the host's file path (DllUv3Cap): folder and base
// name of the "*.uvprojx" project whose name, followed by "_", begins the
// file name; empty when none.
std::string LocateProjectFromCap(const std::string &projectPath);
// The project of a linked image path (EnumUvARM7).
std::string LocateProjectFromEnum(const std::string &imagePath);

// The result of reading a project file.
struct TProjectRead {
    bool Read = false;  // the project's device data was read and applied
    std::string Error;  // why not, when it was not (empty when no project file)
    std::string File;   // the file that was opened
};
// Sets the defaults, then reads ProjectFile (".uvprojx", else ".uvproj";
// at most 65535 bytes) into o.
TProjectRead ReadProjectFile(TDriverOptions &o);
// The same for a project file's text already read (file names it in errors).
TProjectRead ReadProjectText(TDriverOptions &o, const std::string &text, const std::string &file);
// Applies the value of a <FlashDriverDll> element: only the -F options count.
void ApplyFlashDriverText(TDriverOptions &o, const std::string &text);

// Builds the settings from the host's option text and the project file.
// mode 0: projectPath is the host's project file path (DllUv3Cap); mode 1:
// the linked image's path (EnumUvARM7). The project's settings replace the
// option text's when the text is empty or names another device or flash
// algorithm than the project.
struct TParseResult {
    TProjectRead Project;
    bool UsedProject = false;
};
TParseResult ParseDriverOptions(TDriverOptions &o, int mode, const std::string &projectPath, const char *pathText,
                                const char *optionText);

} // namespace orlo::driver::arm
