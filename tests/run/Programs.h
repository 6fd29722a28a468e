#pragma once
// Programs built at test time: 8051 assembler sources through sdas8051 and
// sdld, C sources through sdcc; the code image, the symbols and, for C, the
// line table of each source file from sdcc's debug records.
#include "link/run/LineQueries.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orlo {
class TDebugInfo;
}

namespace orlo::test {

struct TProgram {
    bool Ok = false;
    std::string Error;
    std::vector<uint8_t> Code = std::vector<uint8_t>(65536, 0xFF);
    std::map<std::string, uint16_t> Symbols;
    // C programs: per source file, line number -> code address of the
    // line's first instruction.
    std::map<std::string, std::map<int, uint16_t>> CLines;
    // Where the tools wrote their files.
    std::filesystem::path Folder;

    uint16_t operator[](const std::string &symbol) const;
    // Modules whose lines begin at the given symbols, in that order; "|"
    // starts the next module.
    TModuleLineQueries LinesAt(const std::vector<std::string> &symbols) const;
    // The C line tables as modules (lines without code left out).
    TModuleLineQueries CLineQueries() const;
};

// Assembles an absolute source (".area CSEG (ABS,CODE)" is prepended).
TProgram AssembleProgram(const std::string &source);
// Compiles a C program with sdcc --debug.
TProgram CompileProgram(const std::string &source);
// The C line tables and the global names of sdcc's debug file (.cdb).
void ReadSdccDebugRecords(const std::filesystem::path &cdb, TProgram &p);
// Loads the OMF-51 file of a compiled program as a build would.
bool LoadObjectFile(const TProgram &program, TDebugInfo &info);

// A dense switch that sdcc turns into a jump table of SJMPs; the line of
// `case 1:` (9) holds case 0's closing SJMP, two bytes before case 1's code
// (line 10).
inline constexpr const char *CSwitchProgram = R"(volatile unsigned char r, m, k;
void unused(void) __interrupt(1) {}
void main(void) {
  while (1) {
    switch (m) {
    case 0:
      r = 10;
      break;
    case 1:
      r = 11;
      break;
    case 2:
      r = 12;
      break;
    case 3:
      r = 13;
      break;
    case 4:
      r = 14;
      break;
    case 5:
      r = 15;
      break;
    }
    k++;
    m = (m + 1) & 7;
  }
}
)";

} // namespace orlo::test
