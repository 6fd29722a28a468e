/*
 * Gives assembler tests a fixture: AsmRun owns a temporary folder, an assembler that reports to a
 * recording sink, and a 64 KB code image filled with 0xFF. Run writes the main source and any
 * other files, then assembles. Again reassembles MAIN.ASM as it stands, so it suits only runs
 * under the default main name. Each pass clears the messages first, so Items, FirstError and
 * Describe see the last pass alone.
 */
#pragma once
// Assembles small sources written into a temporary folder.
#include "common/Messages.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orlo::test {

struct AsmRun {
    TempDir Dir;
    TAssembler Asm;
    RecordingMessageSink Messages;
    // One byte per 16-bit address; bytes the assembler never writes stay 0xFF.
    std::vector<uint8_t> Code = std::vector<uint8_t>(0x10000, 0xFF);
    bool Ok = false;

    AsmRun()
    {
        Asm.Messages = &Messages;
        Asm.Options.ListingEnabled = false;
        // A fixed clock makes any dated output the same on every run.
        Asm.Options.Clock = [] { return TAsmDateTime{2026, 3, 4, 5, 6, 7}; };
    }
    // Writes the files (name -> text) and assembles the first one named MAIN.ASM,
    // or main when given.
    bool Run(const std::string &source, const std::map<std::string, std::string> &others = {},
             const std::string &main = "MAIN.ASM")
    {
        WriteFileText(Dir / main, source);
        for (const auto &[name, text] : others) {
            std::filesystem::create_directories((Dir / name).parent_path());
            WriteFileText(Dir / name, text);
        }
        Messages.entries.clear();
        Ok = Asm.Assemble(Dir / main, Code);
        return Ok;
    }
    bool Again()
    {
        Messages.entries.clear();
        return Ok = Asm.Assemble(Dir / "MAIN.ASM", Code);
    }
    std::vector<uint8_t> Bytes(uint32_t from, uint32_t count) const
    {
        // from + count must stay within the 0x10000 bytes of Code.
        return std::vector<uint8_t>(Code.begin() + from, Code.begin() + from + count);
    }
    // The code from CodeLow to CodeHigh.
    std::vector<uint8_t> Program() const
    {
        if (Asm.CodeHigh < Asm.CodeLow)
            return {};
        // CodeHigh is inclusive: CodeLow 0 and CodeHigh 3 give 4 bytes.
        return Bytes(static_cast<uint32_t>(Asm.CodeLow), static_cast<uint32_t>(Asm.CodeHigh - Asm.CodeLow + 1));
    }
    // The message items (the group left out).
    std::vector<RecordingMessageSink::Entry> Items() const
    {
        std::vector<RecordingMessageSink::Entry> items;
        for (const auto &e : Messages.entries)
            if (!e.group)
                items.push_back(e);
        return items;
    }
    // Number of the first error item, 0 when none.
    int FirstError() const
    {
        auto items = Items();
        return items.empty() ? 0 : items.front().number;
    }
    std::string Describe() const
    {
        std::string s;
        for (const auto &i : Items())
            s += i.fileName + ":" + std::to_string(i.line) + ": " + i.text + "\n";
        return s;
    }
};

inline std::string HexBytes(const std::vector<uint8_t> &b)
{
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        // Two hex digits and the terminator fit in buf; {0x74, 0x01} becomes "74 01".
        std::snprintf(buf, sizeof buf, "%02X", x);
        if (!s.empty())
            s += ' ';
        s += buf;
    }
    return s;
}

} // namespace orlo::test
