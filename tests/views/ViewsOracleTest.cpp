// The memory views against outside tools: XDATA saved and loaded through
// the Read/Write road equals srec_cat's view of the same bytes; the
// generator's C text compiled with gcc and its assembler text assembled by
// our assembler give back the memory bytes; its reals agree with Python's
// struct.
#include "views/DataSource.h"
#include "views/MemoryView.h"

#include "FakeViewHost.h"
#include "mcs51/MemoryImages.h"
#include "sim51/TargetModel.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/hex/ObjectFiles.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

namespace orlo {
namespace {

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    // A fixed seed makes the same bytes on every run, and each 32-bit draw keeps only its low 8
    // bits.
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path &p)
{
    // The file is read as text and its characters returned as bytes, one for one.
    const std::string s = test::ReadFileText(p);
    return {s.begin(), s.end()};
}

} // namespace

TEST(ViewsOracle, XDataWriteAndReadAgreeWithSrecCat)
{
    if (!test::HaveProgram("srec_cat") || !test::HaveProgram("srec_cmp"))
        GTEST_SKIP() << "srecord is needed";
    test::TempDir dir;
    TMemoryImages images;
    TProjectSettings settings;
    RecordingMessageSink sink;
    TObjectFiles files(images, settings, sink);
    const auto bytes = RandomBytes(0x300, 7);
    // The 300h random bytes fill XDATA 1000h..12FFh, the exact range SaveHexD writes next.
    std::copy(bytes.begin(), bytes.end(), images.XDataImage.begin() + 0x1000);
    // Write: our HEX file holds what srec_cat makes of the same binary.
    const auto hex = dir / "x.hex", bin = dir / "x.bin";
    ASSERT_TRUE(files.SaveHexD(hex.string(), 0x1000, 0x12FF, false));
    test::WriteFileText(bin, std::string(bytes.begin(), bytes.end()));
    // The -offset 0x1000 puts the raw binary at the HEX file's addresses; srec_cmp returns 0 only
    // when the contents agree.
    auto cmp = test::RunProgram("srec_cmp", {hex.string(), "-Intel", bin.string(), "-binary", "-offset", "0x1000"});
    EXPECT_EQ(cmp.exitCode, 0) << cmp.out << cmp.err;
    // Read: a HEX file made by srec_cat shows the same bytes in the view.
    const auto other = RandomBytes(0x123, 9);
    const auto bin2 = dir / "y.bin", hex2 = dir / "y.hex";
    test::WriteFileText(bin2, std::string(other.begin(), other.end()));
    // srec_cat places the 123h bytes at 4321h..4443h in its Intel HEX output.
    auto make = test::RunProgram("srec_cat", {bin2.string(), "-binary", "-offset", "0x4321", "-o", hex2.string(), "-Intel"});
    ASSERT_EQ(make.exitCode, 0) << make.err;
    ASSERT_TRUE(files.LoadHexD(hex2.string())) << files.LastError;
    TTargetModel model(images);
    test::FakeViewHost host;
    TMemoryView view(TDataKind::XData, model, images, host);
    // The grid is set up before ReadCell is used to read the cells.
    view.DataGridInit();
    for (uint32_t i = 0; i < other.size(); ++i)
        ASSERT_EQ(view.ReadCell(0x4321 + i), other[i]) << i;
    // And a binary save of a range equals the bytes.
    const auto bin3 = dir / "z.bin";
    // The end address is inclusive, so 4321h + 122h is the last of the 123h bytes.
    ASSERT_TRUE(files.SaveBinD(bin3.string(), 0x4321, 0x4321 + 0x122, false));
    EXPECT_EQ(ReadBytes(bin3), other);
}

namespace {

// Compiles a C program printing an initialiser's values as bytes (most
// significant first, as the generator reads them) and returns its output.
std::vector<uint8_t> CompileAndDump(const test::TempDir &dir, const std::string &type, int size,
                                    const std::string &values)
{
    std::ostringstream c;
    c << "#include <stdio.h>\n#include <stdint.h>\n"
      << "static const " << type << " d[] = {\n"
      << values << "};\n"
      << "int main(void) { for (unsigned i = 0; i < sizeof d / sizeof d[0]; ++i)"
      << " for (int k = " << size - 1 << "; k >= 0; --k) putchar((int)((d[i] >> (8 * k)) & 0xFF)); return 0; }\n";
    const auto src = dir / "gen.c", exe = dir / "gen";
    test::WriteFileText(src, c.str());
    auto r = test::RunProgram("gcc", {"-std=c99", "-Wall", "-Werror", "-o", exe.string(), src.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err << c.str();
    // The program is run even when the compile check above failed; the byte comparison then fails
    // as well.
    auto out = test::RunProgram(exe, {});
    return {out.out.begin(), out.out.end()};
}

} // namespace

TEST(ViewsOracle, GeneratedCTextCompilesBackToTheBytes)
{
    if (!test::HaveProgram("gcc"))
        GTEST_SKIP() << "gcc is needed";
    test::TempDir dir;
    const auto buffer = RandomBytes(0x10000, 3);
    struct Case {
        uint8_t type;
        const char *ctype;
        int size;
        int radix;
        int col;
    } cases[] = {{SourceByte, "uint8_t", 1, 1, 4},  {SourceByte, "uint8_t", 1, 0, 3},
                 {SourceWord, "uint16_t", 2, 1, 2}, {SourceWord, "uint32_t", 2, 0, 0},
                 {SourceDword, "uint32_t", 4, 1, 1}, {SourceDword, "uint64_t", 4, 0, 3}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.ctype + std::string(" radix ") + std::to_string(k.radix));
        TDataSourceSettings s;
        s.Type = k.type;
        s.Language = 1;
        s.Radix = k.radix;
        s.ColIndex = k.col;
        // Leading zeros are switched on only for the cases with radix 0.
        s.InsertLeftZero = k.radix == 0;
        // Whole values only: the range is a multiple of the value size.
        const uint32_t start = 0x1234, end = start + 64 * static_cast<uint32_t>(k.size) - 1;
        const auto got = CompileAndDump(dir, k.ctype, k.size, GenerateDataSource(buffer, start, end, s));
        // Because the dump prints values most significant byte first, the output must equal the
        // buffer's bytes in address order.
        EXPECT_EQ(got, std::vector<uint8_t>(buffer.begin() + start, buffer.begin() + end + 1));
    }
}

TEST(ViewsOracle, GeneratedAssemblerTextAssemblesBackToTheBytes)
{
    test::TempDir dir;
    auto buffer = RandomBytes(0x10000, 5);
    // Some text for the string form, with quotes, a semicolon and control
    // bytes; the random run holds double quotes too.
    const std::string text = "Say \"hi\"; it's \"\" 100%\r\n\tTab END 123 ~{}\\\"";
    // The text goes into the buffer at 2000h, where the first string case reads it.
    std::copy(text.begin(), text.end(), buffer.begin() + 0x2000);
    struct Case {
        uint8_t type;
        int radix;
        bool zeros;
        uint32_t start, end;
    } cases[] = {{SourceByte, 1, false, 0x100, 0x1FF}, {SourceByte, 0, true, 0x100, 0x1FF},
                 {SourceWord, 1, false, 0x300, 0x37F}, {SourceWord, 0, false, 0x300, 0x37F},
                 {SourceString, 1, false, 0x2000, 0x2000 + static_cast<uint32_t>(text.size()) - 1},
                 {SourceString, 1, false, 0x500, 0x5FF}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + " radix " + std::to_string(k.radix));
        TDataSourceSettings s;
        s.Type = k.type;
        s.Radix = k.radix;
        s.InsertLeftZero = k.zeros;
        // The generated lines sit between CSEG AT 0 and END, so the first generated byte assembles
        // at code address 0.
        const std::string source = "CSEG AT 0\n" + GenerateDataSource(buffer, k.start, k.end, s) + "END\n";
        const auto path = dir / "GEN.ASM";
        test::WriteFileText(path, source);
        TAssembler a;
        a.Options.ListingEnabled = false;
        RecordingMessageSink sink;
        a.Messages = &sink;
        // The code image starts filled with FFh, and only its first n bytes are compared below.
        std::vector<uint8_t> code(0x10000, 0xFF);
        ASSERT_TRUE(a.Assemble(path, code)) << (sink.entries.empty() ? "" : sink.entries.back().text);
        const uint32_t n = k.end - k.start + 1;
        EXPECT_EQ(std::vector<uint8_t>(code.begin(), code.begin() + n),
                  std::vector<uint8_t>(buffer.begin() + k.start, buffer.begin() + k.end + 1));
    }
}

TEST(ViewsOracle, RealsAgreeWithPythonStruct)
{
    if (!test::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is needed";
    std::vector<uint8_t> b;
    const uint32_t patterns[] = {0x3F800000, 0xC0490FDB, 0x42F6E979, 0x3DCCCCCD, 0x47C35000, 0x00000000,
                                 0x7F7FFFFF, 0x00800000, 0xBF000000, 0x4B189680};
    // Each pattern is stored high byte first, four bytes per real.
    for (uint32_t p : patterns)
        for (int k = 3; k >= 0; --k)
            b.push_back(static_cast<uint8_t>(p >> (8 * k)));
    TDataSourceSettings s;
    s.Type = SourceFloat;
    s.ColIndex = 0;
    const std::string text = GenerateDataSource(b, 0, static_cast<uint32_t>(b.size()) - 1, s);
    std::ostringstream py;
    // The script rebuilds each real from its bit pattern and reads the second field of output line
    // i as a number. Allowing a relative error of 1e-6, or 1e-45 for zero, it exits 1 on any
    // mismatch.
    py << "import struct,sys\nlines=sys.stdin.read().split('\\n')\nbad=0\n"
       << "vals=[struct.unpack('>f',struct.pack('>I',p))[0] for p in [";
    for (uint32_t p : patterns)
        py << p << ",";
    py << "]]\n"
       << "for i,v in enumerate(vals):\n"
       << "  t=float(lines[i].split()[1])\n"
       << "  tol=abs(v)*1e-6 if v else 1e-45\n"
       << "  if abs(t-v)>tol: print('mismatch',i,t,v); bad=1\n"
       << "sys.exit(bad)\n";
    // The generated text goes to the script's standard input.
    auto r = test::RunProgram("python3", {"-c", py.str()}, text);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << text;
}

} // namespace orlo
