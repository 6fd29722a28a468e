#pragma once
// s51 on a program's HEX file: a breakpoint at an address, run; where it
// stopped and the internal RAM there (the IDE tests' reference for a stop).
#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace orlo::test {

struct TS51Stop {
    int pc = -1;
    uint8_t iram[256] = {};
};

inline TS51Stop S51StopAt(const std::filesystem::path &dir, const std::filesystem::path &ihx, uint16_t address)
{
    std::ostringstream cmds;
    cmds << "file \"" << ihx.string() << "\"\nbreak 0x" << std::hex << address << "\nrun\ndump /h iram 0 0xff 16\nquit\n";
    const auto cmdPath = dir / "s51.cmd";
    WriteFileText(cmdPath, cmds.str());
    const auto r = RunProgram("s51", {"-t", "C52", "-b", "-q", "-C", cmdPath.string()}, {}, 60000);
    TS51Stop s;
    std::istringstream in(r.out);
    const std::regex stop(R"(^Stop at 0x([0-9a-f]+):)");
    const std::regex row(R"(^0x([0-9a-f]{2}) ((?:[0-9a-f]{2} ){15}[0-9a-f]{2}) .*)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, stop)) {
            s.pc = int(std::stoul(m[1], nullptr, 16));
        } else if (std::regex_match(line, m, row)) {
            const unsigned a = unsigned(std::stoul(m[1], nullptr, 16));
            std::istringstream bytes(m[2].str());
            for (unsigned i = 0; i < 16; ++i) {
                std::string b;
                bytes >> b;
                s.iram[a + i] = uint8_t(std::stoul(b, nullptr, 16));
            }
        }
    }
    return s;
}

} // namespace orlo::test
