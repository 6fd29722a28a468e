/*
 * Builds OMF-51 type and symbol records with OmfBuilder, loads them through LoadFixture and checks
 * the C type table. The tests cover where each module's and procedure's type indexes start, how
 * single leaves become TTypeEntry records, and how arrays, structures, tags and floats are laid
 * out in the table and the type pool.
 */
#include "LoadHelper.h"
#include "OmfBuilder.h"

#include <gtest/gtest.h>

using namespace orlo;
using namespace orlo::test;
using B = OmfBuilder;

namespace {

// Each pointer leaf to type 3 takes one type index, so Pointers(n) moves the next free index
// forward by n.
B::Bytes Pointers(int n)
{
    B::Bytes leaves;
    for (int i = 0; i < n; ++i)
        leaves = B::Cat({leaves, B::Pointer(3)});
    return leaves;
}

} // namespace

TEST(CTypes, TypeIndexesArePlacedAtTheScopeBase)
{
    LoadFixture f({{"A", LanguageC}, {"B", LanguageC}});
    B b;
    // A's 69 leaves take indexes 32 to 100.
    b.ModuleBegin("A").Types(Pointers(69)).ModuleEnd("A");
    // B begins at TypeLast 100.
    b.ModuleBegin("B")
        .Types(Pointers(20))
        .ExtSymbols(0, {{0, 2, 1, 32, "AT32"}, {0, 2, 2, 40, "AT40"}, {0, 2, 3, 13, "BASED13"}})
        .ProcBegin("p") // at TypeLast 120
        .Types(Pointers(1))
        .ExtSymbols(0, {{0, 2, 4, 32, "INPROC"}})
        .ProcEnd("p")
        .ModuleEnd("B")
        .End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    TScopeNode *m = f.Module("B");
    // Indexes of 32 and up count from the scope base, as base + (index − 31). AT32 gives 100 + 1 =
    // 101 and AT40 gives 100 + 9 = 109. BASED13 is below 32 and is kept as 13. Inside p the base
    // is 120, so INPROC's 32 gives 121.
    EXPECT_EQ(LoadFixture::Symbol(m, "AT32")->TypeIndex, 101);
    EXPECT_EQ(LoadFixture::Symbol(m, "AT40")->TypeIndex, 109);
    EXPECT_EQ(LoadFixture::Symbol(m, "BASED13")->TypeIndex, 13);
    EXPECT_EQ(LoadFixture::Symbol(LoadFixture::Child(m, "p"), "INPROC")->TypeIndex, 121);
}

TEST(CTypes, IndexEscapeSymbolRestartsTheBase)
{
    LoadFixture f({{"M", LanguageC}});
    B b;
    // The _?IX1000 symbol restarts the base at the current TypeLast, 36. AFTER's 33 then gives 36
    // + 2 = 38.
    b.ModuleBegin("M")
        .Types(Pointers(5)) // 32..36
        .ExtSymbols(0, {{0, 2, 1, 32, "_?IX1000"}})
        .Types(Pointers(2)) // 37, 38
        .ExtSymbols(0, {{0, 2, 2, 33, "AFTER"}})
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(LoadFixture::Symbol(f.Module("M"), "AFTER")->TypeIndex, 38);
}

TEST(CTypes, FloatTypeIsStoredAsEightAndSwapsBytes)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M").Symbols(1, {{0, 2, 1, 13, "B13"}}).ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    // With no float in the module, SwapFloatBytes stays 0. Once type 12 appears in a symbol, a
    // pointer and a member, each is stored as TypeFloat and the flag becomes 1.
    EXPECT_EQ(f.info.SwapFloatBytes, 0);

    LoadFixture g;
    B c;
    c.ModuleBegin("M")
        .Symbols(1, {{0, 2, 1, 12, "F"}})
        .Types(B::Cat({B::Pointer(12), B::Members({{0, 12, "X"}})}))
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(g.Load(c.data));
    EXPECT_EQ(g.info.SwapFloatBytes, 1);
    EXPECT_EQ(LoadFixture::Symbol(g.Module("M"), "F")->TypeIndex, TypeFloat);
    EXPECT_EQ(g.info.TypeTable[32].Base, TypeFloat);
    // A members entry keeps each member's type word 2 bytes after the start of that member's
    // record.
    EXPECT_EQ(g.info.PoolWord(g.info.TypeTable[33].PoolOffset + 2), TypeFloat);
}

TEST(CTypes, ArraysAreSizedAndSplitAtModuleEnd)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M")
        .Types(B::Cat({B::Array({10}, 5), B::Array({2, 3, 4}, 4)}))
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    const auto &t = f.info.TypeTable;
    EXPECT_EQ(t[32].Kind, TypeArray);
    // {10} of type 5 gives 10 × 2 = 20 bytes.
    EXPECT_EQ(t[32].Size, 20);
    EXPECT_EQ(t[32].Base, 5);
    // int[2][3][4]: array 2 of array 3 of array 4 of int.
    ASSERT_EQ(f.info.TypeLast, 35);
    // The three dimensions split into a chain 33 → 34 → 35 of int elements: 2×3×4×2 = 48, 3×4×2 =
    // 24 and 4×2 = 8 bytes.
    EXPECT_EQ(t[33].Size, 48);
    EXPECT_EQ(t[33].Base, 34);
    EXPECT_EQ(t[34].Kind, TypeArray);
    EXPECT_EQ(t[34].Size, 24);
    EXPECT_EQ(t[34].Base, 35);
    EXPECT_EQ(t[35].Size, 8);
    EXPECT_EQ(t[35].Base, 4);
    // Each link has its own dimension list.
    EXPECT_EQ(f.info.PoolByte(t[34].PoolOffset), 2);
    EXPECT_EQ(f.info.PoolWord(t[34].PoolOffset + 1), 3);
    EXPECT_EQ(f.info.PoolByte(t[35].PoolOffset), 1);
    EXPECT_EQ(f.info.PoolWord(t[35].PoolOffset + 1), 4);
    // The whole-space presets got their dimension lists.
    EXPECT_EQ(f.info.PoolWord(t[TypeWholeSpace].PoolOffset + 1), 0xFFFF);
    EXPECT_EQ(f.info.PoolWord(t[TypeWholeSmallSpace].PoolOffset + 1), 0x00FF);
}

TEST(CTypes, ArraySizesOfHugeDimensionsWrapAtSixteenBits)
{
    // FF02h x FFFFh elements: the product is formed without overflow and
    // kept to the 16 bits of a type size.
    LoadFixture f;
    B b;
    b.ModuleBegin("M").Types(B::Array({0xFF02, 0xFFFF}, 5)).ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    // Worked: FF02h × FFFFh = FF0100FEh fits in 32 bits. Doubling it for the 2-byte element wraps
    // to FE0201FCh, and the 16-bit size is 01FCh.
    EXPECT_EQ(f.info.TypeTable[32].Size, uint16_t(uint32_t(0xFF02u * 0xFFFFu) * 2u));
    EXPECT_EQ(f.info.TypeTable[33].Kind, TypeArray);
}

TEST(CTypes, ForwardDeclaredStructureJoinsItsMembersByTag)
{
    LoadFixture f;
    B b;
    // The first struct is declared with an empty member list and tag "s". The later full
    // definition has tag "S", and because tags are upper-cased the two are joined.
    b.ModuleBegin("M")
        .Types(B::Cat({B::Members({}), B::Tag("s"), B::Struct(4, 32, 33), B::Pointer(34),
                       B::Members({{0, 5, "a"}, {2, 35, "next"}}), B::Tag("S"), B::Struct(4, 36, 37)}))
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data)) << f.sink.LastText();
    const auto &t = f.info.TypeTable;
    EXPECT_EQ(t[32].PoolOffset, NoPoolOffset);
    EXPECT_EQ(t[34].Kind, TypeStructure);
    // The forward struct 34 takes the Base of the full definition, which is its member list at 36.
    EXPECT_EQ(t[34].Base, 36);
    EXPECT_EQ(t[38].Base, 36);
    // Member names and tags are upper case; member types keep 16 bits.
    uint32_t p = t[36].PoolOffset;
    EXPECT_EQ(f.info.PoolName(p + 4), "A");
    // The second member starts 6 bytes after the first: 4 bytes of offset and type, then 2 bytes
    // for the name "A".
    p += 5 + 1;
    EXPECT_EQ(f.info.PoolWord(p), 2);
    EXPECT_EQ(f.info.PoolWord(p + 2), 35);
    EXPECT_EQ(f.info.PoolName(p + 4), "NEXT");
    EXPECT_EQ(f.info.PoolName(t[33].PoolOffset), "S");
}

TEST(CTypes, MemberTypesAboveByteRangeKeepTheirIndex)
{
    LoadFixture f;
    B b;
    // The 300 pointers fill 32 to 331, so the member list lands at 332 and its member type 320
    // must fit in a word.
    b.ModuleBegin("M").Types(Pointers(300)).Types(B::Members({{0, 320, "X"}})).ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(f.info.PoolWord(f.info.TypeTable[332].PoolOffset + 2), 320);
}

TEST(CTypes, LeavesMakeTheirEntries)
{
    struct Case {
        const char *what;
        B::Bytes leaf;
        TTypeEntry expected;
    };
    const Case cases[] = {
        {"pointer", B::Pointer(5), {TypeGenericPointer, 3, 5, 0}},
        {"two types", {0x23, 0x04, 0x0B}, {TypeTwoTypes, 0, 4, 11}},
        {"three bytes", {0x26, 0x03, 0x02, 0x05}, {TypeBitField, 5, 3, 2}},
        {"space pointer", {0x27, 0x03, 0x02, 0x01}, {TypeSpacePointer, 2, 3, 1}},
        {"pointer leaf of size 3", {0x28, 0x0C, 0x03, 0x00, 1, 2, 3, 4, 0x05}, {TypeGenericPointer, 3, 5, 0}},
        {"pointer leaf of size 2", {0x28, 0x00, 0x02, 0x04, 1, 2, 3, 4, 0x05}, {TypeSpacePointer, 2, 5, 4}},
        {"structure", B::Struct(6, 3, 4), {TypeStructure, 6, 3, 4}},
    };
    for (const Case &c : cases) {
        LoadFixture f;
        B b;
        b.ModuleBegin("M").Types(c.leaf).ModuleEnd("M").End();
        ASSERT_TRUE(f.Load(b.data)) << c.what;
        // One leaf gives exactly one entry, at index 32.
        ASSERT_EQ(f.info.TypeLast, 32) << c.what;
        const TTypeEntry &e = f.info.TypeTable[32];
        EXPECT_EQ(e.Kind, c.expected.Kind) << c.what;
        EXPECT_EQ(e.Size, c.expected.Size) << c.what;
        EXPECT_EQ(e.Base, c.expected.Base) << c.what;
        EXPECT_EQ(e.PoolOffset, c.expected.PoolOffset) << c.what;
    }
}

TEST(CTypes, LeafCodeAsLastByteAppendsNothing)
{
    LoadFixture f;
    B b;
    // The trailing lone leaf code adds no entry, so only the leaf before it sits at 32.
    b.ModuleBegin("M").Types({0x21, 0x03, 0x21}).ModuleEnd("M").End();
    ASSERT_TRUE(f.Load(b.data));
    EXPECT_EQ(f.info.TypeLast, 32);
}

TEST(CTypes, SymbolOfATagTakesTheFollowingPointer)
{
    LoadFixture f;
    B b;
    b.ModuleBegin("M")
        .Types(B::Cat({B::Tag("T"), B::Array({2}, 3), B::Pointer(3)}))
        .ExtSymbols(1, {{0, 1, 0x100, 32, "P"}})
        .ModuleEnd("M")
        .End();
    ASSERT_TRUE(f.Load(b.data));
    ASSERT_NE(LoadFixture::Symbol(f.info.ScopeRoot, "P"), nullptr);
    // P is declared with the tag's index (32); the array at 33 is skipped and the pointer that
    // follows, 34, is taken.
    EXPECT_EQ(LoadFixture::Symbol(f.info.ScopeRoot, "P")->TypeIndex, 34);
}
