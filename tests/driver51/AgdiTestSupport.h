#pragma once
// Runs orlo-agdihost with a script against its own orlo-podsim, and builds
// the driver tests' 8051 program.
#include "support/TestSupport.h"

#include <string>
#include <vector>

namespace orlo::test {

struct HostRun {
    int exitCode = -1;
    std::string out, err;
    // Lines of out that start with prefix.
    std::vector<std::string> Lines(const std::string &prefix) const;
    // The first line after "> command" that starts with prefix ("" when none).
    std::string After(const std::string &command, const std::string &prefix) const;
    bool Has(const std::string &text) const { return out.find(text) != std::string::npos; }
};

HostRun RunAgdiHost(const TempDir &dir, const std::string &script, const std::string &podArgs = "--preload current",
                    const std::vector<std::string> &extra = {}, int timeoutMs = 120000);

// Assembles tests/fixtures/driver51/<name>.asm into dir; the .ihx path, or
// empty with error.
std::string AssembleFixture(const TempDir &dir, const std::string &name, std::string &error);

} // namespace orlo::test
