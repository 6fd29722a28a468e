#pragma once
// An sdcc program stopped at a source line in s51, as the reference for the
// values the watch window reads: s51's internal RAM and first 256 bytes of
// external RAM at the stop; and sdcc's object file with C types given to
// named symbols (sdcc writes none).
#include "CdbTypes.h"
#include "SdccCheck.h"
#include "support/S51Output.h"
#include "support/TestSupport.h"

#include "mcs51/MemoryImages.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace orlo::test {

struct S51Memory {
    std::array<uint8_t, 256> iram{}, xram{};
    int rows = 0; // dump rows read: 32 when both memories came
    std::string output;
};

// Runs ihx in s51 (an 8052) to the code address stop and dumps internal RAM
// as indirect addressing sees it and XDATA 0-FFh.
inline S51Memory S51MemoryAtStop(const std::filesystem::path &dir, const std::filesystem::path &ihx, uint16_t stop)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%04x", stop);
    WriteFileText(dir / "s51.cmd", "file \"" + ihx.string() + "\"\nbreak " + b +
                                        "\nrun\ndump /h iram 0 0xff 16\ndump /h xram 0 0xff 16\nquit\n");
    const ProcessResult r = RunProgram("s51", {"-t", "8052", "-b", "-q", "-C", (dir / "s51.cmd").string()}, {}, 120000);
    S51Memory m;
    m.output = r.out + r.err;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (const auto row = S51DumpRow(line)) {
            for (unsigned i = 0; i < 16; ++i)
                (m.rows < 16 ? m.iram : m.xram)[(row->Address + i) & 0xFF] = row->Bytes[i];
            ++m.rows;
        }
    return m;
}

// The C program source built by sdcc as NAME.c in dir (NAME.omf, NAME.ihx
// beside it) and stopped in s51 at its line marked "/* STOP */".
struct SdccStop {
    CdbProgram program;
    uint16_t stop = 0;
    S51Memory s51;
    std::string error; // what failed; empty when all went well

    // Internal and external RAM as s51 holds them at the stop.
    void CopyTo(TMemoryImages &images) const
    {
        for (unsigned a = 0; a < 256; ++a) {
            (a < 0x80 ? images.DataImage : images.UpperIData)[a] = s51.iram[a];
            images.XDataImage[a] = s51.xram[a];
        }
    }
};

inline SdccStop SdccStopAtMark(const TempDir &dir, const std::string &name, const std::string &source)
{
    SdccStop s;
    WriteFileText(dir / (name + ".c"), source);
    if (const ProcessResult r = RunSdcc(dir.path(), {name + ".c"}); r.exitCode != 0) {
        s.error = "sdcc: " + r.err;
        return s;
    }
    s.program = ReadCdb(ReadFileText(dir / (name + ".cdb")), ReadFileText(dir / (name + ".rst")));
    s.stop = s.program.StopAddress(source);
    if (s.stop == 0) {
        s.error = "no code for the line marked STOP";
        return s;
    }
    s.s51 = S51MemoryAtStop(dir.path(), dir / (name + ".ihx"), s.stop);
    if (s.s51.rows != 32)
        s.error = "s51: " + s.s51.output;
    return s;
}

// The object file with the type byte of each symbol of types (by name) of its
// 12h records set, checksums made anew.
inline std::vector<uint8_t> WithTypes(std::vector<uint8_t> omf, const std::map<std::string, uint8_t> &types)
{
    for (size_t at = 0; at + 3 <= omf.size();) {
        const size_t length = size_t(omf[at + 1] | omf[at + 2] << 8);
        const size_t end = at + 3 + length; // one past the checksum
        if (end > omf.size())
            break;
        if (omf[at] == 0x12 && (omf[at + 3] == 0 || omf[at + 3] == 1)) {
            // Items: scope, info, offset (2), type, name length, name.
            for (size_t i = at + 4; i + 6 <= end - 1;) {
                const size_t n = omf[i + 5];
                const std::string name(omf.begin() + long(i + 6), omf.begin() + long(i + 6 + n));
                if (const auto t = types.find(name); t != types.end())
                    omf[i + 4] = t->second;
                i += 6 + n;
            }
            uint8_t sum = 0;
            for (size_t i = at; i + 1 < end; ++i)
                sum = uint8_t(sum + omf[i]);
            omf[end - 1] = uint8_t(-sum);
        }
        at = end;
    }
    return omf;
}

} // namespace orlo::test
