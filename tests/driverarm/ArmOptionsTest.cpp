// The ARM driver's settings record: clamps, the fixed tables, the option
// text both ways, and the project files the settings are built from.
#include "driverarm/ArmOptions.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace orlo::driver::arm;
using orlo::test::Fixture;
using orlo::test::TempDir;
using orlo::test::WriteFileText;

namespace {

// Builds the baseline record every helper below starts from. Fields that a test's option text
// leaves out keep these values, so an expected value that equals a default says nothing about
// parsing.
TDriverOptions Defaults()
{
    TDriverOptions o;
    SetDefaultOptions(o);
    return o;
}

// Applies the text on top of the defaults rather than on an empty record. A later reparse of
// OptionText output can then be compared whole against the record that produced it.
TDriverOptions Parsed(const std::string &text)
{
    TDriverOptions o = Defaults();
    ParseOptionText(o, text.c_str());
    return o;
}

} // namespace

// Each case parses one letter and then clamps. For example, "-WC7" gives TargetVoltage 4, "-WO8"
// drops PowerOutput to 0 while "-WO7" is kept, and "-TDC" is read as hex, so "1F" (31) stays and
// "20" (32) is pulled to 31.
TEST(ArmOptions, ClampsPullFieldsBackIntoRange)
{
    struct Case {
        const char *Text;
        // A pointer to a uint32_t member, so one table can check a different field in each row
        // through o.*c.Field.
        uint32_t TDriverOptions::*Field;
        uint32_t Expected;
    } cases[] = {
        {"-WL4", &TDriverOptions::LAKind, 0},          {"-WC7", &TDriverOptions::TargetVoltage, 4},
        {"-WD13", &TDriverOptions::DebugClock, 7},     {"-WO8", &TDriverOptions::PowerOutput, 0},
        {"-WO7", &TDriverOptions::PowerOutput, 7},     {"-TC999", &TDriverOptions::CoreClock, 8000000},
        {"-TP6", &TDriverOptions::TracePort, 4},       {"-TDT4", &TDriverOptions::TimestampPrescaler, 0},
        {"-TDC20", &TDriverOptions::PCSamplePrescaler, 31}, {"-TDC1F", &TDriverOptions::PCSamplePrescaler, 31},
        {"-TDSFFFFF", &TDriverOptions::SwoPrescaler, 0},    {"-WE5", &TDriverOptions::BigEndian, 1},
        // a value past 32 bits compares unsigned, not as a negative number
        {"-WD4294967295", &TDriverOptions::DebugClock, 7},
    };
    for (const Case &c : cases) {
        TDriverOptions o = Parsed(c.Text);
        ClampOptions(o);
        EXPECT_EQ(o.*c.Field, c.Expected) << c.Text;
    }
    // The DebugClock limit depends on DebugPort. With port 2, a clock of 9 comes down to 6,
    // whereas "-WD13" on the default port comes down to 7.
    TDriverOptions o = Parsed("-WJ2 -WD9");
    ClampOptions(o);
    EXPECT_EQ(o.DebugPort, 2);
    EXPECT_EQ(o.DebugClock, 6u); // SPD runs at 1M
    // Each out-of-range value here falls back to a fixed value rather than to the nearest legal
    // one: port 3 becomes 1, connect mode 3 becomes 0 and reset mode 6 becomes 0.
    o = Parsed("-WJ3 -WN3 -WT6");
    ClampOptions(o);
    EXPECT_EQ(o.DebugPort, 1);
    EXPECT_EQ(o.ConnectMode, 0);
    EXPECT_EQ(o.ResetMode, 0);
}

// Name lookup ignores case and can map to a code whose stored name differs: "arm11" gives 0xC0,
// which is named "ARM9". An unknown name gives 0, and an unknown code gives index 0 and an empty
// name.
TEST(ArmOptions, CpuAndDebugPortTables)
{
    EXPECT_EQ(CpuTypeName(0xC0), "ARM9");
    EXPECT_EQ(CpuTypeByName("arm11"), 0xC0);
    EXPECT_EQ(CpuTypeByName("Cortex-m4"), 0x94);
    EXPECT_EQ(CpuTypeByName("Cortex-M7"), 0);
    EXPECT_EQ(CpuTypeIndex(0xB0), 6);
    EXPECT_EQ(CpuTypeIndex(0x92), 0);
    EXPECT_EQ(CpuTypeName(0x92), "");
    EXPECT_EQ(DpIdcodeIndex(0x1BA01477), 1);
    EXPECT_EQ(DpIdcodeIndex(0x3BA01477), 0); // top bits differ, and cleared they match no row
    EXPECT_EQ(DpIdcodeIndex(0x4F1F0F0F), 5);
    EXPECT_EQ(DpIdcodeIndex(0x1032409D), 6); // a row's value with other top bits
    // An IDCODE of zero has a row of its own (8), distinct from the 0 returned when nothing
    // matches.
    EXPECT_EQ(DpIdcodeIndex(0), 8);
    EXPECT_TRUE(KnownCpuType(0xD0));
    EXPECT_FALSE(KnownCpuType(0x92));
}

// Rows are numbered 1 to 165, and 0 is the not-found result. The vendor compares without case, and
// a device matches a row whose prefix it starts with.
TEST(ArmOptions, DeviceFamilies)
{
    ASSERT_EQ(DeviceFamilyCount(), 165u);
    int row = DeviceFamilyIndex("STMicroelectronics", "STM32F103C8");
    ASSERT_NE(row, 0);
    EXPECT_STREQ(DeviceFamilyRow(row).Prefix, "STM32F1");
    // ResetKind comes from the matched family row; ParseDriverOptions later copies it into
    // ResetMode.
    EXPECT_EQ(DeviceFamilyRow(row).ResetKind, 1);
    EXPECT_EQ(DeviceFamilyIndex("STMicroelectronics", "stm32f103c8"), 0); // the device name is not upper-cased
    EXPECT_EQ(DeviceFamilyIndex("stmicroelectronics", "STM32F103C8"), row);
    EXPECT_EQ(DeviceFamilyRow(DeviceFamilyIndex("Infineon", "XMC4500")).ResetKind, 5);
    EXPECT_EQ(DeviceFamilyRow(DeviceFamilyIndex("Nordic Semiconductor", "NRF51822")).ResetKind, 0);
    // prefixes compare upper-cased, device names as given
    EXPECT_STREQ(DeviceFamilyRow(DeviceFamilyIndex("NXP", "LPC4357:CORTEX-M4")).Prefix, "LPC4357:Cortex-M4");
    EXPECT_EQ(DeviceFamilyIndex("NXP", "LPC4357:Cortex-M4"), 0);
    EXPECT_EQ(DeviceFamilyIndex("Renesas", "R7FA6M3"), 0); // its empty prefix matches nothing
    // An empty vendor or an empty device name finds no row.
    EXPECT_EQ(DeviceFamilyIndex("", "STM32F103C8"), 0);
    EXPECT_EQ(DeviceFamilyIndex("STMicroelectronics", ""), 0);
    EXPECT_STREQ(DeviceFamilyRow(1).Vendor, "ABOV Semiconductor");
    EXPECT_STREQ(DeviceFamilyRow(165).Prefix, "TMPM4");
}

// Indexed letters carry a one-digit hex index before their value. For example, "-L208000000" sets
// algorithm 2's start to 0x08000000, "-N2020000" its size to 0x20000, and "-J3A" algorithm 3's
// DevType to 10. Plain numbers such as -O, -F and -WA are decimal, while -WH, -WS, -AB and -AS are
// hex.
TEST(ArmOptions, OptionTextReadsTheArmLetters)
{
    TDriverOptions o = Parsed(" -O16391 -F23 -U\"u text\" -C5 -B\"b\" -G00(\"ARM7TDMI\") -H00(4F1F0F0F) -D00(B0)"
                              " -P00(4) -G09(\"none\") -J3A -Z2\"Flash\" -Q2\"ALGO.FLM\" -L208000000 -N2020000"
                              " -M2100 -AB20001000 -AS1000 -TO17 -TC72000000 -TP1 -TDS8009 -TDT2 -TDC1E -TIE1"
                              " -TIP2 -WA176 -WB1 -WC2 -WD3 -WE1 -WF9 -WH0102 -WI\"STM32F407VG\" -WJ0"
                              " -WK\"Keil.STM32F4xx_DFP.2.9.0\" -WL1 -WN2 -WO3 -WP\"C:\\Keil\\ARM\\Flash\" -WQ4"
                              " -WR5 -WS0100 -WT3 -WU6 -WV\"STMicroelectronics\" -WY\"Cortex-M4\" -WZ168000000"
                              " -X9 -TX1 -WX2");
    EXPECT_EQ(o.O, 16391u);
    EXPECT_EQ(o.F, 23u);
    EXPECT_EQ(o.UText, "u text");
    EXPECT_EQ(o.CValue, 5u);
    EXPECT_EQ(o.BText, "b");
    // The name comes from -G00, the IDCODE from -H00, the CPU type from -D00 and the last value
    // from -P00, all at chain index 0.
    EXPECT_EQ(o.ChainDevices[0], (TChainDevice{"ARM7TDMI", 0x4F1F0F0F, 0xB0, 4}));
    for (int i = 1; i < ChainDeviceCount; ++i)
        EXPECT_EQ(o.ChainDevices[size_t(i)], TChainDevice{}) << "index 9 lies outside the chain";
    EXPECT_EQ(o.AlgorithmList[3].DevType, 10);
    EXPECT_EQ(o.AlgorithmList[2], (TAlgorithmEntry{"Flash", "ALGO.FLM", 0, 0x08000000, 0x20000, 0x100}));
    EXPECT_EQ(o.AlgorithmRamStart, 0x20001000u);
    EXPECT_EQ(o.AlgorithmRamSize, 0x1000u);
    EXPECT_EQ(o.TraceOptions, 17u);
    EXPECT_EQ(o.CoreClock, 72000000u);
    EXPECT_EQ(o.TracePort, 1u);
    EXPECT_EQ(o.SwoPrescaler, 0x800Au);
    EXPECT_EQ(o.TimestampPrescaler, 2u);
    EXPECT_EQ(o.PCSamplePrescaler, 0x1Eu);
    EXPECT_EQ(o.ItmEnable, 1u);
    EXPECT_EQ(o.ItmPrivilege, 2u);
    EXPECT_EQ(o.CoreType, 176);
    EXPECT_EQ(o.FamilyResetKind, 1);
    EXPECT_EQ(o.TargetVoltage, 2u);
    EXPECT_EQ(o.DebugClock, 3u);
    EXPECT_EQ(o.BigEndian, 1u);
    EXPECT_EQ(o.SwoWordF, 9u);
    EXPECT_EQ(o.ShownFirmwareVersion, 0x102u);
    EXPECT_EQ(o.DeviceName, "STM32F407VG");
    EXPECT_EQ(o.DebugPort, 0);
    EXPECT_EQ(o.DevicePackId, "Keil.STM32F4xx_DFP.2.9.0");
    EXPECT_EQ(o.LAKind, 1u);
    EXPECT_EQ(o.ConnectMode, 2);
    EXPECT_EQ(o.PowerOutput, 3u);
    EXPECT_EQ(o.AlgorithmFolder, "C:\\Keil\\ARM\\Flash");
    EXPECT_EQ(o.WQValue, 4u);
    EXPECT_EQ(o.WRValue, 5u);
    EXPECT_EQ(o.ShownSoftwareVersion, 0x100u);
    EXPECT_EQ(o.ResetMode, 3);
    EXPECT_EQ(o.SwoWordU, 6u);
    EXPECT_EQ(o.VendorName, "STMicroelectronics");
    EXPECT_EQ(o.CpuText, "Cortex-M4");
    EXPECT_EQ(o.DeviceClock, 168000000u);

    // written back and read again, the record is the same
    TDriverOptions again = Parsed(OptionText(o));
    EXPECT_EQ(again, o) << OptionText(o);
}

// The writer emits fixed-width hex: -TDC as eight digits (0000001F) and -AB and -AS as eight
// digits. The default algorithm RAM is 0x20000000 with size 0x800.
TEST(ArmOptions, OptionTextWriterFormat)
{
    TDriverOptions o = Defaults();
    std::string text = OptionText(o);
    EXPECT_EQ(text.rfind(" -O32768 -F7 -U\"\" -C0 -B\"\" -TO1022 -TC8000000 -TP4 -TDS8008 -TDT0 -TDC0000001F"
                         " -TIE300000FF -TIP00000008 -WP\"C:\\Keil\\ARM\\Flash\" -WI\"\"", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" -WZ0 -WH0000 -WS0000 -WD7 -WC4 -WE0 -WO0 -WJ1 -WN0 -WT0 -WL0 -WA0 -WB0 -WR0 -WQ0 -WU0 -WF0"
                        " -AB20000000 -AS00000800"),
              std::string::npos)
        << text;
    EXPECT_EQ(Parsed(text), o);

    // Setting only an IDCODE makes the writer emit all four chain items for index 2. Setting only
    // a file name at index 11 writes it as "B" with its Q, J, L, N and M items but no Z, because
    // its pack folder is empty.
    o.ChainDevices[2].Idcode = 0x1BA01477;
    o.AlgorithmList[11].FileName = "X.FLM";
    text = OptionText(o);
    EXPECT_NE(text.find(" -G02(\"\") -H02(1BA01477) -D02(00000000) -P02(00000000)"), std::string::npos) << text;
    EXPECT_NE(text.find(" -QB\"X.FLM\" -JB0 -LB00000000 -NB00000000 -MB00000000"), std::string::npos) << text;
    EXPECT_EQ(text.find(" -ZB"), std::string::npos);

    // the clamps come first
    o.DebugPort = 2;
    // Port 2 with clock 9 is written as -WD6, the same value ClampOptions gives, so the written
    // text never holds an unclamped value.
    o.DebugClock = 9;
    EXPECT_NE(OptionText(o).find(" -WD6 "), std::string::npos);
}

// A quote inside a text is dropped when written, so the text that follows stays inside the device
// name instead of becoming -O and -F items. O and F therefore read back unchanged.
TEST(ArmOptions, OptionTextIsBoundedAndQuotesCannotEndATextEarly)
{
    TDriverOptions o = Defaults();
    o.DeviceName = "X\" -O1 -F0 \"";
    TDriverOptions back = Parsed(OptionText(o));
    EXPECT_EQ(back.DeviceName, "X -O1 -F0 ");
    EXPECT_EQ(back.O, o.O);
    EXPECT_EQ(back.F, o.F);

    // Twelve algorithms with 400 characters of text each far exceed the limit, forcing the writer
    // to stop at 1023 characters on an item boundary.
    for (int k = 0; k < AlgorithmCount; ++k) {
        o.AlgorithmList[size_t(k)].PackFolder = std::string(200, 'p');
        o.AlgorithmList[size_t(k)].FileName = std::string(200, 'f');
    }
    std::string text = OptionText(o);
    EXPECT_LE(text.size(), 1023u);
    // whole items only: every quoted text that starts also ends
    EXPECT_EQ(std::count(text.begin(), text.end(), '"') % 2, 0);
    // The buffer is pre-filled with 'x', so strlen only equals the string's size if
    // WriteDriverOptions writes the same text and its terminator.
    char buffer[1024];
    std::memset(buffer, 'x', sizeof buffer);
    WriteDriverOptions(o, buffer);
    EXPECT_EQ(std::strlen(buffer), text.size());

    // On reading, each quoted text is cut to OptionTextMax characters, whatever its length in the
    // input.
    std::string longText = " -WI\"" + std::string(400, 'd') + "\" -WV\"" + std::string(300, 'v') + "\"";
    TDriverOptions cut = Parsed(longText);
    EXPECT_EQ(cut.DeviceName.size(), OptionTextMax);
    EXPECT_EQ(cut.VendorName.size(), OptionTextMax);
}

TEST(ArmOptions, HelpersAndFlashDriverText)
{
    // WordToHex keeps only the low 16 bits as four hex digits, so 0x12ABCD gives "ABCD".
    // HexWithPrefix pads to eight digits.
    EXPECT_EQ(WordToHex(0x12ABCD), "ABCD");
    EXPECT_EQ(HexWithPrefix(0xBEEF), "0x0000BEEF");
    int64_t v = 0;
    // The first argument lands in the high 32 bits and the second in the low 32.
    SetInt64(v, 0x80000001, 2);
    EXPECT_EQ(uint64_t(v), 0x8000000100000002ull);

    TDriverOptions o = Defaults();
    // -FD and -FC set the algorithm RAM, and -FF0, -FS0, -FL0 and -FP0 fill entry 0. The path
    // after the "$$Dev:X$" marker splits into folder "Flash" and file "ALGO_128.FLM", and entry 1
    // stays empty.
    ApplyFlashDriverText(o, "DRV(-S0 -C0 -P0 -FD20000000 -FC1000 -FN1 -FF0ALGO_128 -FS08000000 -FL020000 "
                            "-FP0($$Dev:X$Flash\\ALGO_128.FLM))");
    EXPECT_EQ(o.AlgorithmRamStart, 0x20000000u);
    EXPECT_EQ(o.AlgorithmRamSize, 0x1000u);
    EXPECT_EQ(o.AlgorithmList[0], (TAlgorithmEntry{"Flash", "ALGO_128.FLM", 0, 0x08000000, 0x20000, 0}));
    EXPECT_TRUE(o.AlgorithmList[1].Empty());
}

// LocateProjectFromCap cuts the name at its underscore and returns the folder plus base, without
// extension, when a matching .uvprojx exists. The extension match ignores case ("Other.UVPROJX"),
// while "Demo.uvproj" and "Demo_Target.txt" play no part. A name without an underscore, or with no
// such file, gives "".
TEST(ArmProject, LocatesTheProjectOfAFileAndOfAnImage)
{
    TempDir dir;
    for (const char *name : {"Demo.uvprojx", "Dem.uvprojx", "Other.UVPROJX", "Demo.uvproj", "Demo_Target.txt"})
        WriteFileText(dir / name, "");
    const std::string folder = dir.path().string() + "/";
    EXPECT_EQ(LocateProjectFromCap(folder + "Demo_Target 1"), folder + "Demo");
    EXPECT_EQ(LocateProjectFromCap(folder + "Dem_Target 1"), folder + "Dem");
    EXPECT_EQ(LocateProjectFromCap(folder + "Other_x"), folder + "Other");
    EXPECT_EQ(LocateProjectFromCap(folder + "Demo Target"), "");
    EXPECT_EQ(LocateProjectFromCap(folder + "xDemo_Target"), "");
    EXPECT_EQ(LocateProjectFromCap(folder + "missing/Demo_Target"), "");
    EXPECT_EQ(LocateProjectFromCap(""), "");

    // LocateProjectFromEnum removes an "Objects" folder and the extension with either separator. A
    // path with neither is returned as given.
    EXPECT_EQ(LocateProjectFromEnum("C:\\P\\Objects\\Demo.axf"), "C:\\P\\Demo");
    EXPECT_EQ(LocateProjectFromEnum("/home/u/p/Objects/Demo.axf"), "/home/u/p/Demo");
    EXPECT_EQ(LocateProjectFromEnum("/home/u/p/Demo"), "/home/u/p/Demo");
    EXPECT_EQ(LocateProjectFromEnum(""), "");
}

// Each fixture is read through ProjectFile given without extension. Algorithm slots past those
// found in the file must stay empty, and the raw -FD text is kept in FlashDriverText.
TEST(ArmProject, ReadsTheDeviceAndFlashAlgorithmsOfTheFirstTarget)
{
    struct Case {
        const char *Base;
        std::string Device, Vendor, Pack, Cpu;
        uint32_t Clock, RamStart, RamSize;
        std::vector<TAlgorithmEntry> Algorithms;
    } cases[] = {
        {"Blinky", "STM32F103C8", "STMicroelectronics", "Keil.STM32F1xx_DFP.2.3.0", "Cortex-M3", 12000000, 0x20000000,
         0x1000, {{"Flash", "STM32F10x_128.FLM", 0, 0x08000000, 0x20000, 0}}},
        // an older project file, doubled separators in the algorithm paths, two algorithms
        {"Lpc", "LPC1768", "NXP", "Keil.LPC1700_DFP.2.1.0", "Cortex-M3", 100000000, 0x10000000, 0x800,
         {{"Flash", "LPC_IAP_512.FLM", 0, 0, 0x80000, 0}, {"Flash\\Ext", "M25P64_SPI.FLM", 0, 0x80000000, 0x800000, 0}}},
        // everything on one line; the algorithm in a folder of the device's pack
        {"Compact", "ARMCM4_FP", "ARM", "ARM.CMSIS.5.0.1", "Cortex-M4", 10000000, 0x20000000, 0x4000,
         {{"Device\\ARM\\Flash", "NEW_DEVICE.FLM", 0, 0, 0x40000, 0}}},
    };
    for (const Case &c : cases) {
        TDriverOptions o;
        o.ProjectFile = Fixture(std::string("armproject/") + c.Base).string();
        TProjectRead r = ReadProjectFile(o);
        ASSERT_TRUE(r.Read) << c.Base << ": " << r.Error;
        EXPECT_EQ(o.DeviceName, c.Device);
        EXPECT_EQ(o.VendorName, c.Vendor);
        EXPECT_EQ(o.DevicePackId, c.Pack);
        EXPECT_EQ(o.CpuText, c.Cpu);
        EXPECT_EQ(o.DeviceClock, c.Clock);
        EXPECT_EQ(o.AlgorithmRamStart, c.RamStart);
        EXPECT_EQ(o.AlgorithmRamSize, c.RamSize);
        for (size_t k = 0; k < AlgorithmCount; ++k)
            EXPECT_EQ(o.AlgorithmList[k], k < c.Algorithms.size() ? c.Algorithms[k] : TAlgorithmEntry{})
                << c.Base << " algorithm " << k;
        EXPECT_NE(o.FlashDriverText.find("-FD"), std::string::npos);
    }
}

TEST(ArmProject, UnusableProjectFilesSayWhy)
{
    struct Case {
        const char *Base;
        const char *Error;
    } cases[] = {
        {"Damaged", "Damaged.uvprojx:8:"},
        {"NoCommon", "no <TargetCommonOption> element"},
        {"Missing", "Missing.uvprojx: no such project file"},
    };
    // On any failure the record is reset to defaults, so a value set before the call ("kept?") and
    // anything read before the error are both gone. A damaged file reports its name and line.
    for (const Case &c : cases) {
        TDriverOptions o;
        o.DeviceName = "kept?";
        o.ProjectFile = Fixture(std::string("armproject/") + c.Base).string();
        TProjectRead r = ReadProjectFile(o);
        EXPECT_FALSE(r.Read) << c.Base;
        EXPECT_NE(r.Error.find(c.Error), std::string::npos) << r.Error;
        EXPECT_EQ(o.DeviceName, "") << "the defaults, nothing of a half-read file";
    }
    // With no ProjectFile set, nothing is read and no error is reported.
    TDriverOptions o;
    TProjectRead r = ReadProjectFile(o);
    EXPECT_FALSE(r.Read);
    EXPECT_EQ(r.Error, "");

    // device data past the first 65535 bytes is not looked for
    TempDir dir;
    // The Device element sits behind 70000 padding characters, so it lies past the first 65535
    // bytes and the read fails with that reason.
    WriteFileText(dir / "Big.uvprojx", "<?xml version=\"1.0\"?><Project><Targets><Target><TargetOption>"
                                       "<TargetCommonOption><Pad>" +
                                           std::string(70000, 'x') +
                                           "</Pad><Device>STM32F103C8</Device></TargetCommonOption></TargetOption>"
                                           "</Target></Targets></Project>");
    o.ProjectFile = (dir / "Big").string();
    r = ReadProjectFile(o);
    EXPECT_FALSE(r.Read);
    EXPECT_NE(r.Error.find("first 65535 bytes"), std::string::npos) << r.Error;

    // A FIFO in the project file's place is refused, not read for ever.
    ASSERT_EQ(mkfifo((dir / "Pipe.uvprojx").c_str(), 0600), 0);
    // "Pipe" resolves to Pipe.uvprojx, which is a FIFO, and the reader rejects it by file type
    // before reading.
    o.ProjectFile = (dir / "Pipe").string();
    r = ReadProjectFile(o);
    EXPECT_FALSE(r.Read);
    EXPECT_NE(r.Error.find("not a regular file"), std::string::npos) << r.Error;
}

TEST(ArmProject, OptionTextWinsUnlessItNamesAnotherDeviceOrAlgorithm)
{
    TempDir dir;
    std::filesystem::copy_file(Fixture("armproject/Blinky.uvprojx"), dir / "Blinky.uvprojx");
    const std::string project = (dir / "Blinky_Target 1").string();
    const char *path = "/opt/keil/ARM/BIN/UV4.EXE";
    const std::string same = " -WI\"STM32F103C8\" -WV\"STMicroelectronics\" -WK\"Keil.STM32F1xx_DFP.2.3.0\""
                             " -WY\"Cortex-M3\" -Z0\"Flash\" -Q0\"STM32F10x_128.FLM\" -WD3 -WT4 -O7";

    TDriverOptions o;
    // The option text names the same device, vendor, pack, CPU and algorithm as the project, so
    // its own -WD, -WT and -O stand and UsedProject is false. The host folders are taken two and
    // three levels up from the executable, and the algorithm folder is the host folder plus
    // "Flash".
    TParseResult r = ParseDriverOptions(o, 0, project, path, same.c_str());
    ASSERT_TRUE(r.Project.Read) << r.Project.Error;
    EXPECT_FALSE(r.UsedProject);
    EXPECT_EQ(o.DebugClock, 3u);
    EXPECT_EQ(o.ResetMode, 4);
    EXPECT_EQ(o.O, 7u);
    EXPECT_EQ(o.AlgorithmRamSize, 0x800u) << "the option text's own value";
    EXPECT_EQ(o.HostFolder, "/opt/keil/ARM");
    EXPECT_EQ(o.HostParent, "/opt/keil");
    EXPECT_EQ(o.AlgorithmFolder, "/opt/keil/ARM/Flash");
    EXPECT_EQ(o.ProjectFile, (dir / "Blinky").string());

    const std::string other = " -WI\"STM32F407VG\" -WD3 -WT4 -O7";
    // A different device makes the project win. The record is rebuilt from defaults (DebugClock 7,
    // O 0x8000) plus the project, ResetMode takes the family row's reset kind, and the folder
    // keeps the executable path's backslashes.
    r = ParseDriverOptions(o, 0, project, "C:\\Keil\\ARM\\BIN\\UV4.EXE", other.c_str());
    EXPECT_TRUE(r.UsedProject);
    EXPECT_EQ(o.DeviceName, "STM32F103C8");
    EXPECT_EQ(o.DebugClock, 7u);
    EXPECT_EQ(o.ResetMode, 1) << "the STM32F1 family's reset kind";
    EXPECT_EQ(o.O, 0x8000u);
    EXPECT_EQ(o.AlgorithmRamSize, 0x1000u);
    EXPECT_EQ(o.AlgorithmList[0].FileName, "STM32F10x_128.FLM");
    EXPECT_EQ(o.AlgorithmFolder, "C:\\Keil\\ARM\\Flash");

    // an empty option text takes the project; the image path of the enumerator finds it too
    std::filesystem::create_directory(dir / "Objects");
    // With a second argument of 1, the path is an image path, and the project is found by stepping
    // out of Objects.
    r = ParseDriverOptions(o, 1, (dir / "Objects" / "Blinky.axf").string(), path, "");
    EXPECT_TRUE(r.UsedProject);
    EXPECT_EQ(o.DeviceName, "STM32F103C8");

    // no project: the option text alone, whatever it names
    r = ParseDriverOptions(o, 0, (dir / "None_Target 1").string(), path, other.c_str());
    EXPECT_FALSE(r.Project.Read);
    EXPECT_FALSE(r.UsedProject);
    EXPECT_EQ(o.DeviceName, "STM32F407VG");
    EXPECT_EQ(o.DebugClock, 3u);
    r = ParseDriverOptions(o, 0, (dir / "None_Target 1").string(), path, "");
    EXPECT_EQ(o.DeviceName, "");
    EXPECT_EQ(o.DebugClock, 7u);
}
