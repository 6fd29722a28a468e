/*
 * Checks TDebugInfo's tables directly. It covers the preset type entries that ResetTypeTable
 * restores, error 403 when the type table or the type pool is full, and how scope roots are
 * created, replaced and linked to children, and how their parents are found.
 */
#include "debuginfo/DebugInfo.h"

#include <gtest/gtest.h>

using namespace orlo;

TEST(DebugTables, PresetsAfterReset)
{
    TDebugInfo info;
    // The entry appended before the reset must not survive it: TypeLast returns to 31, and 0 to 31
    // hold the presets.
    info.AppendType(TypeGenericPointer, 3, 3, 0);
    info.ResetTypeTable();
    EXPECT_EQ(info.TypeLast, 31);
    EXPECT_EQ(info.TypeTable[30].Kind, TypeArray);
    EXPECT_EQ(info.TypeTable[30].Size, 0xFFFF);
    EXPECT_EQ(info.TypeTable[30].Base, TypeUnsignedChar);
    EXPECT_EQ(info.TypeTable[31].Kind, TypeArray);
    EXPECT_EQ(info.TypeTable[31].Size, 256);
    struct {
        int index, size;
    } sizes[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {5, 2}, {7, 4}, {8, 4}, {10, 0}, {11, 0}, {15, 1}, {16, 3}, {17, 3}, {29, 1}};
    for (auto s : sizes) {
        EXPECT_EQ(info.TypeTable[s.index].Size, s.size) << s.index;
        EXPECT_EQ(info.TypeTable[s.index].Kind, 0) << s.index;
    }
}

TEST(DebugTables, TypeTableAndPoolLimitsRaise403)
{
    TDebugInfo info;
    for (uint32_t i = 32; i <= MaxTypeIndex; ++i)
        info.AppendType(TypeGenericPointer, 3, 3, 0);
    // Indexes 32 up to MaxTypeIndex fill the table to 3FFFh.
    EXPECT_EQ(info.TypeLast, 0x3FFF);
    try {
        info.AppendType(TypeGenericPointer, 3, 3, 0);
        FAIL() << "the 16385th entry was appended";
    } catch (const EProcSymException &e) {
        EXPECT_EQ(e.Number, 403);
    }
    // A failed append leaves TypeLast where it was.
    EXPECT_EQ(info.TypeLast, 0x3FFF);

    for (uint32_t i = 1; i < TypePoolSize; ++i)
        EXPECT_EQ(info.AppendPoolByte(uint8_t(i)), i);
    EXPECT_THROW(info.AppendPoolByte(0), EProcSymException);
    EXPECT_EQ(info.TypePoolLength, TypePoolSize - 1);
}

TEST(DebugTables, NewScopeRootReplacesTheTree)
{
    TDebugInfo info;
    int watchClears = 0, flagClears = 0;
    info.ClearWatchTree = [&] { ++watchClears; };
    info.ClearBuildFlags = [&] { ++flagClears; };

    // No tree: the flags are cleared, the watch tree is left alone.
    info.DebugInfoLoaded = 1;
    // With no scope root, only ClearBuildFlags is called, never ClearWatchTree.
    info.ClearDebugInfo();
    EXPECT_EQ(info.DebugInfoLoaded, 0);
    EXPECT_EQ(watchClears, 0);
    EXPECT_EQ(flagClears, 1);

    TScopeNode *first = info.NewScopeRoot("A_VERY_LONG_PROJECT_FILE_NAME_THAT_GOES_ON_AND_ON_AND_ON.PRJ");
    // A name longer than MaxDebugName is cut to that length.
    EXPECT_EQ(first->Name.size(), MaxDebugName);
    EXPECT_EQ(first->Kind, 0);
    // A new root starts with Entry and Lowest at FFFFh and Highest at 0.
    EXPECT_EQ(first->Entry, 0xFFFF);
    EXPECT_EQ(first->Lowest, 0xFFFF);
    EXPECT_EQ(first->Highest, 0);
    TDebugInfo::AppendChild(first, info.NewScopeNode("M", 1));
    TScopeNode *second = info.NewScopeRoot("DEMO.PRJ");
    EXPECT_EQ(info.ScopeRoot, second);
    EXPECT_EQ(info.CurrentScope, second);
    EXPECT_EQ(second->FirstChild, nullptr);
    EXPECT_EQ(watchClears, 1);
    // Replacing an existing tree clears the watch tree once. The flag count of 3 is one clear from
    // ClearDebugInfo and one from each NewScopeRoot.
    EXPECT_EQ(flagClears, 3);
}

TEST(DebugTables, ChildLinksAndParents)
{
    TDebugInfo info;
    TScopeNode *root = info.NewScopeRoot("P");
    TScopeNode *a = info.NewScopeNode("A", 1), *b = info.NewScopeNode("B", 1), *c = info.NewScopeNode("C", 2);
    TDebugInfo::AppendChild(root, a);
    TDebugInfo::AppendChild(root, b);
    TDebugInfo::AppendChild(b, c);
    // A first child's Prev is its parent, and a later child's Prev is its previous sibling.
    EXPECT_EQ(a->Prev, root);
    EXPECT_EQ(b->Prev, a);
    EXPECT_EQ(ScopeParent(b), root);
    EXPECT_EQ(ScopeParent(c), b);
    EXPECT_EQ(ScopeParent(root), nullptr);
    // The query answers only while debug information is loaded.
    EXPECT_EQ(ParentScope(info, c), nullptr);
    info.DebugInfoLoaded = 1;
    EXPECT_EQ(ParentScope(info, c), b);
    EXPECT_EQ(ParentScope(info, root), nullptr);
    EXPECT_EQ(ParentScope(info, nullptr), nullptr);
}
