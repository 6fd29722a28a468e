#include "debuginfo/DebugInfo.h"

#include "mcs51/Instructions.h"

#include <gtest/gtest.h>

using namespace orlo;

namespace {

// Two modules: MAIN (lines 1-8, procedure P over 0110h-0120h) and UTIL
// (lines 1-4, one line without code, and an address that MAIN lists too).
struct Tree {
    TDebugInfo info;
    TScopeNode *main, *util, *proc, *empty;
    std::vector<uint8_t> code = std::vector<uint8_t>(0x10000, 0x00); // NOP: 1 byte

    Tree()
    {
        TScopeNode *root = info.NewScopeRoot("DEMO.PRJ");
        main = Add(root, "Main", 1);
        main->Lines = {0xFFFF, 0x0100, 0x0103, 0x0103, 0xFFFF, 0x0110, 0x0118, 0x0120, 0x0108};
        main->LineCount = 8;
        main->Lowest = main->Entry = 0x0100;
        main->Highest = 0x0120;
        proc = Add(main, "P", 2);
        proc->Entry = proc->Lowest = 0x0110;
        proc->Highest = 0x0120;
        empty = Add(root, "EMPTY", 1);
        empty->Lines = {0xFFFF};
        util = Add(root, "UTIL", 1);
        util->Lines = {0xFFFF, 0x0200, 0xFFFF, 0x0210, 0x0118};
        util->LineCount = 4;
        code[0x0210] = 0x02; // LJMP: 3 bytes
        info.DebugInfoLoaded = 1;
    }
    TScopeNode *Add(TScopeNode *parent, const char *name, uint8_t kind)
    {
        TScopeNode *n = info.NewScopeNode(name, kind);
        TDebugInfo::AppendChild(parent, n);
        return n;
    }
    std::function<uint8_t(uint16_t)> Opcode() const
    {
        return [this](uint16_t a) { return code[a]; };
    }
};

} // namespace

TEST(LineQueries, FindLineOfAddress)
{
    Tree t;
    struct {
        uint16_t address;
        TScopeNode *module;
        int32_t line;
    } cases[] = {
        {0x0100, t.main, 1}, {0x0103, t.main, 2}, {0x0118, t.main, 6}, // MAIN comes first
        {0x0210, t.util, 3}, {0x0300, t.info.ScopeRoot, 0xFFFF},
    };
    for (auto c : cases) {
        TScopeNode *m = nullptr;
        int32_t line = 0;
        FindLineOfAddress(t.info, c.address, m, line);
        EXPECT_EQ(m, c.module) << std::hex << c.address;
        EXPECT_EQ(line, c.line) << std::hex << c.address;
    }
    t.info.DebugInfoLoaded = 0;
    TScopeNode *m = t.main;
    int32_t line = 0;
    FindLineOfAddress(t.info, 0x0100, m, line);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(line, 0xFFFF);
}

TEST(LineQueries, IsLineAddress)
{
    Tree t;
    EXPECT_TRUE(IsLineAddress(t.info, 0x0108, false));
    EXPECT_TRUE(IsLineAddress(t.info, 0x0200, false));
    EXPECT_FALSE(IsLineAddress(t.info, 0x0101, false));
    EXPECT_FALSE(IsLineAddress(t.info, 0x0100, true)); // image from an object file
    t.info.DebugInfoLoaded = 0;
    EXPECT_FALSE(IsLineAddress(t.info, 0x0100, false));
}

TEST(LineQueries, AddressOfLine)
{
    Tree t;
    struct {
        const char *module;
        uint8_t kind;
        int32_t line;
        bool exact;
        int32_t result;
    } cases[] = {
        {"MAIN", 1, 5, true, 0x0110},   // names compare without regard to case
        {"MAIN", 1, 0, true, 0xFFFF},   // line 0 is the table's first entry
        {"MAIN", 1, 4, true, 0xFFFF},   // a line without code
        {"MAIN", 1, 4, false, 0x0110},  // ... stands in for the next line with code
        {"UTIL", 2, 2, false, 0x0210},
        {"MAIN", 1, 9, false, -1},      // beyond the table, even when not exact
        {"MAIN", 1, -1, false, -1},
        {"NONE", 1, 1, true, -1},
        {"MAIN", 8, 1, true, -1},       // not a source file
        {"EMPTY", 1, 0, false, 0xFFFF}, // a module without code lines
    };
    for (auto c : cases)
        EXPECT_EQ(AddressOfLine(t.info, c.module, c.kind, c.line, c.exact), c.result)
            << c.module << " line " << c.line << (c.exact ? " exact" : "");
    // A line without code after the module's last code line takes the one before.
    t.main->Lines.push_back(0xFFFF);
    t.main->LineCount = 9;
    EXPECT_EQ(AddressOfLine(t.info, "MAIN", 1, 9, false), 0x0108);
    t.info.DebugInfoLoaded = 0;
    EXPECT_EQ(AddressOfLine(t.info, "MAIN", 1, 1, true), -1);
}

TEST(LineQueries, NextLineAddress)
{
    Tree t;
    struct {
        uint16_t address;
        bool result;
        uint16_t next;
    } cases[] = {
        {0x0100, true, 0x0103},
        {0x0103, true, 0x0108},  // lines 2 and 3 share 0103h: the smallest higher after them
        {0x0120, true, 0x0121},  // nothing higher later: the instruction's length
        {0x0210, true, 0x0213},  // in UTIL, the last line: LJMP is 3 bytes
        {0x0105, false, 0xFFFF}, // no module lists it
    };
    for (auto c : cases) {
        uint16_t next = 0;
        EXPECT_EQ(NextLineAddress(t.info, c.address, next, t.Opcode()), c.result) << std::hex << c.address;
        EXPECT_EQ(next, c.next) << std::hex << c.address;
    }
}

TEST(LineQueries, ScopeOfAddress)
{
    Tree t;
    TScopeNode *root = t.info.ScopeRoot;
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0112), t.proc);
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0104), t.main); // the module's gap
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0500), root);
    EXPECT_EQ(ScopeOfAddress(t.info, t.main, 0x0500), t.main);
    // UTIL has no range: its table lists 0200h, so it is the answer itself.
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0200), t.util);
    // Only the lines below the last count for a module without range.
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0118), t.proc);
    t.main->Lowest = 0xFFFF;
    t.main->Highest = 0;
    EXPECT_EQ(ScopeOfAddress(t.info, root, 0x0108), root);
    EXPECT_EQ(ScopeOfAddress(t.info, nullptr, 0x0100), root);
    t.info.DebugInfoLoaded = 0;
    EXPECT_EQ(ScopeOfAddress(t.info, t.main, 0x0112), root);
}
