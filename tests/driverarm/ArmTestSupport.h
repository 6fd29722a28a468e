#pragma once
// The ARM test programs built by the tree (build/armprograms): their raw
// images, Intel HEX files and symbol addresses.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orlo::test {

std::filesystem::path ArmProgram(const std::string &name, const std::string &extension);
// Symbol name -> address from the program's nm listing.
std::map<std::string, uint32_t> ArmSymbols(const std::string &name);
std::vector<uint8_t> ArmImage(const std::string &name);
// orlo-podsim arguments that give the target a flash already holding the
// program's raw image (a copy in folder, which the pod writes back at exit).
std::string ArmFlashArgs(const std::filesystem::path &folder, const std::string &name);
// Eight upper-case hex digits, as the test host prints addresses.
std::string Hex(uint32_t v);

// gdb-multiarch's output for the commands, run against the program under
// qemu-system-arm on the machine (stopped at reset, the program loaded).
std::string QemuGdb(const std::string &machine, const std::filesystem::path &elf,
                    const std::vector<std::string> &commands);

} // namespace orlo::test
