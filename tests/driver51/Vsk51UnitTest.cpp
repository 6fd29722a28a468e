// The 8051 driver's parts that need no pod: attribute maps, breakpoint
// lists and walks, the register record and the register view.
#include "driver51/Vsk51Driver.h"
#include "serial/SerialPort.h"
#include "support/SuiteLinkTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

using namespace orlo::driver;

namespace {

// Each test gets a fresh driver, breakpoint list and host window. The `nodes` vector owns every
// node's slots. Moving an inner vector as `nodes` grows keeps its buffer, so the pointers that
// `Node` links into the list stay valid.
struct Fixture : ::testing::Test {
    // No pod answers behind these ports, so any command the driver sends latches a link failure.
    // That is why tests clear `LinkFailed` and `DriverFatal` after writes.
    orlo::TSystemPorts ports{std::filesystem::temp_directory_path() / "orlo-no-ports", false};
    TVsk51Driver d{&ports, orlo::test::SuiteLinkTiming()};
    THostSlot head = 0;
    std::vector<std::vector<THostSlot>> nodes;
    std::vector<std::string> commands;
    // The window is value-initialized, so its post hook is empty until a test assigns one.
    THostWindow window{};

    void SetUp() override
    {
        // `head` starts at 0, so every walk the driver makes through `BreakHead` begins on an
        // empty list. The exports that refuse without a host window accept once it is set here.
        d.BreakHead = &head;
        d.HostWindow = &window;
    }
    // The register view record the driver hands the host (null when none).
    THostSlot *RegisteredView()
    {
        // The callback lambda captures nothing, so the registered record reaches the caller
        // through this static. It is reset before each call, so a driver that never registers a
        // view yields null.
        static THostSlot *view;
        view = nullptr;
        d.Callback = [](uint32_t code, void *arg) -> void * {
            if (code == hcRegisterView)
                view = static_cast<THostSlot *>(arg);
            return nullptr;
        };
        d.RegisterView();
        return view;
    }
    THostSlot *Node(uint32_t address, uint32_t flags, int count = 1, const char *command = nullptr)
    {
        // A node is `hbSlots` zeroed slots. `hbNext` stays 0, which makes the new node the list's
        // end.
        auto &n = nodes.emplace_back(hbSlots, 0);
        n[hbFlags] = flags;
        n[hbAddress] = address;
        n[hbCount] = uint32_t(count);
        n[hbCommand] = reinterpret_cast<THostSlot>(command);
        // Follows each node's `hbNext` slot until it reaches the 0 that ends the list. `p` then
        // points at the last node's next slot, or at `head` when the list is empty, and the new
        // node is stored there.
        THostSlot *p = &head;
        while (*p)
            p = reinterpret_cast<THostSlot *>(*p) + hbNext;
        *p = reinterpret_cast<THostSlot>(n.data());
        return n.data();
    }
};

} // namespace

// 0xFF000100 and 0xFF010100 differ only in the bank byte. Bank one has no attribute word, so
// `AttrPointer` gives null, `AG_BpInfo` answers 0x80000000 and `AG_MemAtt` clears the record's
// address.
TEST_F(Fixture, DefaultAttributesLeaveCodeBankOneUnallocated)
{
    d.SetDefaultAttributes();
    ASSERT_NE(d.AttrPointer(0xFF000100), nullptr);
    EXPECT_EQ(*d.AttrPointer(0xFF000100), 3);
    EXPECT_EQ(*d.AttrPointer(0x01001234), 6);
    EXPECT_EQ(*d.AttrPointer(0xF3000085), 6);
    EXPECT_EQ(d.AttrPointer(0xFF010100), nullptr);
    THostSlot address = 0xFF010100;
    EXPECT_EQ(d.AG_BpInfo(1, &address), 0x80000000u);
    THostSlot rec[rrSlots] = {0xFF010100, 0, 0};
    d.AG_MemAtt(2, 0, rec);
    EXPECT_EQ(rec[rrAddress], 0u);
}

// The range starts two bytes before the bank end, so only FFFEh and FFFFh get words; 10 is cut to
// 2. The second call sets the low bits and keeps 8000h and 2000h but not 0100h: A108h becomes
// A005h.
TEST_F(Fixture, SetRangeAttributesKeepsCachedAndHostBitsAndStopsAtTheBankEnd)
{
    d.SetRangeAttributes(0xFF00FFFE, 10, 0x0008);
    uint16_t *w = d.AttrPointer(0xFF00FFFE);
    ASSERT_NE(w, nullptr);
    *w |= 0x8000 | 0x2000 | 0x0100;
    d.SetRangeAttributes(0xFF00FFFE, 10, 0x0005);
    EXPECT_EQ(*w, 0x8000 | 0x2000 | 0x0005);
    EXPECT_EQ(d.AttrPointer(0xFF010000), nullptr);
}

TEST_F(Fixture, BreakAddressListKeepsOrderWithoutDuplicates)
{
    // 0x0200 is added twice but listed once, and removing the head keeps the others in insertion
    // order.
    for (uint32_t a : {0x0100u, 0x0200u, 0x0300u, 0x0200u})
        d.AddBreakAddress(a);
    d.RemoveBreakAddress(0x0100);
    EXPECT_EQ(d.BreakAddrList, (std::vector<uint32_t>{0x0200, 0x0300}));
}

TEST_F(Fixture, AFullBreakAddressListLeavesTheNewAddressOutWithoutFailingTheGo)
{
    for (uint32_t a = 0; a < TVsk51Driver::MaxBreakAddresses; ++a)
        EXPECT_TRUE(d.AddBreakAddress(a));
    // With the list full, switching the new node on still answers 1 and leaves the list as it was,
    // so the go is not failed.
    THostSlot *n = Node(0xFF00F000, HB_ENABLED);
    EXPECT_EQ(d.SwitchBreakpoint(true, n), 1);
    EXPECT_EQ(d.BreakAddrList.size(), TVsk51Driver::MaxBreakAddresses);
    EXPECT_EQ(d.BreakAddrList.back(), TVsk51Driver::MaxBreakAddresses - 1);
    EXPECT_TRUE(d.AddBreakAddress(0x0010)); // one already listed still answers yes
    // A node at 0xFF000010 maps to list entry 0x0010, the low 16 bits of its address. Switching it
    // off removes that entry and shortens the list by one.
    EXPECT_EQ(d.SwitchBreakpoint(false, Node(0xFF000010, HB_ENABLED)), 1);
    EXPECT_EQ(d.BreakAddrList.size(), TVsk51Driver::MaxBreakAddresses - 1);
}

TEST_F(Fixture, WalksSkipDisabledNodesAndCountKinds)
{
    // `KindCount` counts enabled nodes only, indexed by the flags' low bits. The disabled node
    // adds to no kind.
    Node(0xFF000100, 0);              // disabled
    Node(0xFF000200, HB_ENABLED);     // planted
    Node(0xFF000300, HB_ENABLED | 1); // a kind that makes the run single-step
    EXPECT_EQ(d.SwitchExecBreakpoints(true, 0xFFFFFFFF), 1);
    EXPECT_EQ(d.KindCount[0], 1);
    EXPECT_EQ(d.KindCount[1], 1);
    EXPECT_TRUE(d.BreakAddrList.empty()); // kind 1 present: nothing planted
    // Zeroing `ExecNesting` makes the next call count as an outermost one. A call made while
    // nested changes nothing.
    d.ExecNesting = 0;
    nodes.back()[hbFlags] = 1;            // kind 1, disabled
    EXPECT_EQ(d.SwitchExecBreakpoints(true, 0xFF000200), 1);
    EXPECT_EQ(d.BreakAddrList, (std::vector<uint32_t>{0x0200}));
    // `UntilNode` is the enabled node whose address equals the go-until target, here the
    // 0xFF000200 node.
    EXPECT_EQ(d.UntilNode, nodes[1].data());
    EXPECT_EQ(d.SwitchExecBreakpoints(true, 0xFF000200), 1); // nested: nothing changes
    EXPECT_EQ(d.SwitchExecBreakpoints(false, 0xFF000200), 1);
    EXPECT_TRUE(d.BreakAddrList.empty());
}

TEST_F(Fixture, AGoThatTheSessionEndCutShortLeavesNoBreakpointsForTheNextSession)
{
    THostSlot *old = Node(0xFF000200, HB_ENABLED);
    // With `DriverFatal` set, `GoUntil` leaves the address list empty, so no stale 0x0200 is
    // carried into the next go.
    d.DriverFatal = true; // the link went down as the go began
    d.GoUntil(0xFFFFFFFF);
    EXPECT_TRUE(d.BreakAddrList.empty());
    // The next session, with the breakpoint moved: the go plants the new one.
    d.DriverFatal = false;
    old[hbFlags] = 0;
    Node(0xFF000300, HB_ENABLED);
    EXPECT_EQ(d.SwitchExecBreakpoints(true, 0xFFFFFFFF), 1);
    EXPECT_EQ(d.BreakAddrList, (std::vector<uint32_t>{0x0300}));
}

TEST_F(Fixture, PassCountAndCommand)
{
    std::vector<std::string> seen;
    static std::vector<std::string> *sink;
    sink = &seen;
    // The callback again captures nothing; `sink` carries the collected commands out of it.
    d.Callback = [](uint32_t code, void *arg) -> void * {
        if (code == hcRunCommand)
            sink->push_back(static_cast<const char *>(arg));
        return nullptr;
    };
    // A pass count of 3 makes the first two hits answer 0, meaning go on, and the third answer 1,
    // meaning stop. A hit on a node with a command runs the command through `hcRunCommand` and
    // answers 0. An address with no node answers 2.
    Node(0xFF000100, HB_ENABLED, 3);
    Node(0xFF000200, HB_ENABLED, 1, "log x\r");
    EXPECT_EQ(d.CheckBreakpointHit(0xFF000100), 0);
    EXPECT_EQ(d.CheckBreakpointHit(0xFF000100), 0);
    EXPECT_EQ(d.CheckBreakpointHit(0xFF000100), 1);
    EXPECT_EQ(d.CheckBreakpointHit(0xFF000200), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"log x\r"}));
    EXPECT_EQ(d.CheckBreakpointHit(0xFF000400), 2);
}

TEST_F(Fixture, BreakFuncRefusesKindTwoAndMarksAttributes)
{
    d.SetDefaultAttributes();
    THostSlot rec[arSlots] = {};
    THostSlot *k2 = Node(0xFF000100, HB_ENABLED | 2);
    THostSlot *k0 = Node(0xFF000200, HB_ENABLED);
    // Operation 5 returns null for a kind-2 node and returns the kind-0 node itself. Operation 2
    // later clears what `AG_BpInfo(1)` reports for it, down to 0.
    EXPECT_EQ(d.AG_BreakFunc(5, rec, k2), nullptr);
    EXPECT_EQ(d.AG_BreakFunc(5, rec, k0), k0);
    EXPECT_EQ(d.AG_BreakFunc(1, rec, k0), k0);
    THostSlot address = 0xFF000200;
    *d.AttrPointer(0xFF000200) |= 0x8000;
    EXPECT_EQ(d.AG_BpInfo(1, &address), 0x08u);
    EXPECT_EQ(d.AG_BpInfo(5, nullptr), 1u); // enabled execution nodes (k2 is not one)
    EXPECT_EQ(d.AG_BpInfo(1, &address), 0x40u);
    EXPECT_EQ(d.AG_BpInfo(8, &address), 0u);
    EXPECT_EQ(d.AG_BpInfo(7, &address), 0x08u);
    EXPECT_EQ(d.AG_BreakFunc(2, rec, k0), k0);
    EXPECT_EQ(d.AG_BpInfo(1, &address), 0u);
}

TEST_F(Fixture, RegistersFollowTheBankPswSelects)
{
    // PSW 18h has RS1 and RS0 both set, so bank 3 is selected: R0 to R7 are bytes 18h to 1Fh.
    // Writing R2 therefore lands at 1Ah.
    d.DataMirror[0xD0] = 0x18;
    for (int i = 0; i < 8; ++i)
        d.DataMirror[size_t(0x18 + i)] = uint8_t(0xA0 + i);
    d.RegistersValid = false;
    d.ReadRegisters();
    EXPECT_EQ(d.Regs.R[0], 0xA0);
    EXPECT_EQ(d.Regs.R[7], 0xA7);
    // Without a pod the writes' commands latch the link failure; only the
    // mirror is looked at here.
    auto clear = [&] {
        d.Link.LinkFailed = false;
        d.DriverFatal = false;
    };
    uint8_t v = 0x5C;
    EXPECT_EQ(d.AG_RegAcc(2, 2, &v), 0u);
    clear();
    EXPECT_EQ(d.DataMirror[0x1A], 0x5C);
    uint16_t dptr = 0x1234;
    // Register 24 takes a 16-bit value stored low byte first. 1234h puts 34h in DPL (82h) and 12h
    // in DPH (83h).
    EXPECT_EQ(d.AG_RegAcc(2, 24, &dptr), 0u);
    clear();
    EXPECT_EQ(d.DataMirror[0x82], 0x34);
    EXPECT_EQ(d.DataMirror[0x83], 0x12);
    // Operation 7 is not handled and answers 3.
    EXPECT_EQ(d.AG_RegAcc(7, 0, &v), 3u);
}

TEST_F(Fixture, RegisterViewTablesAndRsEdit)
{
    THostSlot *view = RegisteredView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[rvGroupCount], 2u);
    EXPECT_EQ(view[rvItemCount], 23u);
    auto *items = reinterpret_cast<uint8_t *>(view[rvItems]);
    // Item 12 is the PC, item 18 the "rs" field.
    EXPECT_STREQ(reinterpret_cast<char *>(items + 12 * RV_ITEM_SIZE + RV_ITEM_NAME), "PC  $");
    uint8_t *rs = items + 18 * RV_ITEM_SIZE;
    // Item IDs are stored as two bytes, low byte first.
    EXPECT_EQ(rs[RV_ITEM_ID] | rs[RV_ITEM_ID + 1] << 8, 260);
    // The edit applies to the registers as they are (PSW 81h), and RS only
    // selects the bank: R0-R7 show bank 2's bytes, no RAM changes.
    d.DataMirror[0xD0] = 0x81;
    for (int i = 0; i < 0x20; ++i)
        d.DataMirror[size_t(i)] = uint8_t(0x40 + i);
    d.RegistersValid = false;
    // Setting RS to 2 replaces bits 3 and 4 of PSW: 81h becomes 91h. R0 to R7 are then read from
    // 10h, so R0 is 40h+10h = 50h.
    EXPECT_EQ(d.ViewSetValue(rs, 2), 1u);
    d.Link.LinkFailed = false; // no pod behind the bank's write
    d.DriverFatal = false;
    EXPECT_EQ(d.ViewCopy.PSW, 0x91);
    EXPECT_EQ(d.DataMirror[0xD0], 0x91);
    for (int i = 0; i < 0x20; ++i)
        EXPECT_EQ(d.DataMirror[size_t(i)], 0x40 + i) << i;
    EXPECT_EQ(d.ViewCopy.R[0], 0x50);
    EXPECT_EQ(d.ViewCopy.R[7], 0x57);
    d.FormatItem(rs);
    EXPECT_STREQ(reinterpret_cast<char *>(rs + RV_ITEM_TEXT), "2  ");
    EXPECT_EQ(rs[RV_ITEM_CHANGED], 1);
    d.HostRunning = true;
    // While the host runs, an edit is refused with 0.
    EXPECT_EQ(d.ViewSetValue(rs, 1), 0u);
    d.HostRunning = false;
}

TEST_F(Fixture, RunTimeEditChangesNothingButEndsAFailedSession)
{
    THostSlot *view = RegisteredView();
    ASSERT_NE(view, nullptr);
    auto *items = reinterpret_cast<uint8_t *>(view[rvItems]);
    uint8_t *sec = nullptr;
    // The seconds item is found by its ID, 22, rather than by a fixed index.
    for (uint32_t i = 0; i < view[rvItemCount]; ++i)
        if ((items[i * RV_ITEM_SIZE + RV_ITEM_ID] | items[i * RV_ITEM_SIZE + RV_ITEM_ID + 1] << 8) == 22)
            sec = items + i * RV_ITEM_SIZE;
    ASSERT_NE(sec, nullptr);
    static std::vector<uintptr_t> posted;
    posted.clear();
    // The hook records only `wParam`, which is enough to check which notice was posted.
    window.post = [](void *, uint32_t, uintptr_t wParam, intptr_t) { posted.push_back(wParam); };

    // A healthy session: the edit is taken (1), nothing moves, nothing is posted.
    d.ViewCopy.ACC = 0x11;
    d.DataMirror[0xE0] = 0x11;
    EXPECT_EQ(d.ViewSetValue(sec, 0x99), 1u);
    EXPECT_EQ(d.ViewCopy.ACC, 0x11);
    EXPECT_EQ(d.DataMirror[0xE0], 0x11);
    EXPECT_FALSE(d.DriverFatal);
    EXPECT_TRUE(posted.empty());

    // A link that failed meanwhile: the edit still ends the session and
    // tells the host, as every other edit does.
    d.Link.LinkFailed = true;
    EXPECT_EQ(d.ViewSetValue(sec, 0x99), 1u);
    EXPECT_TRUE(d.DriverFatal);
    EXPECT_EQ(posted, std::vector<uintptr_t>{hnShutdown});
    // Once `DriverFatal` is set, edits answer 0 and post nothing further.
    EXPECT_EQ(d.ViewSetValue(sec, 0x99), 0u); // refused from now on
    EXPECT_EQ(posted.size(), 1u);
}

TEST(Vsk51Duration, Text)
{
    // The argument is in hundredths of a microsecond. 123456789 / 100 gives 1234567.89, shown with
    // three decimals and comma groups; 5 gives 0.050.
    EXPECT_EQ(TVsk51Driver::DurationText(123456789), "1,234,567.890us");
    EXPECT_EQ(TVsk51Driver::DurationText(500), "5.000us");
    EXPECT_EQ(TVsk51Driver::DurationText(5), "0.050us");
    EXPECT_EQ(TVsk51Driver::DurationText(0), "0.000us");
}

TEST_F(Fixture, MemoryAndRegisterExportsRefuseWhileRunningOrBeforeTheWindow)
{
    d.SetDefaultAttributes();
    uint8_t buf[4] = {};
    THostSlot rec[arSlots] = {0xF0000030, 0};
    d.HostRunning = true;
    // Every export refuses with 1 while the host runs, and `AG_MemAcc` also refuses when there is
    // no host window.
    EXPECT_EQ(d.AG_MemAcc(1, buf, rec, 4), 1u);
    EXPECT_EQ(d.AG_RegAcc(1, 0, buf), 1u);
    EXPECT_EQ(d.AG_AllReg(1, buf), 1u);
    THostSlot range[rrSlots] = {0xFF000000, 0, 4};
    EXPECT_EQ(d.AG_MemAtt(1, 3, range), 1u);
    d.HostRunning = false;
    d.HostWindow = nullptr;
    EXPECT_EQ(d.AG_MemAcc(1, buf, rec, 4), 1u);
    d.HostWindow = &window;
    d.DataMirror[0x30] = 0x5A;
    EXPECT_EQ(d.AG_MemAcc(1, buf, rec, 1), 0u); // DATA comes from the mirror: no command
    EXPECT_EQ(buf[0], 0x5A);
}

TEST(Vsk51Messages, BothLanguages)
{
    struct Case {
        uint16_t number;
        const char *en, *zh;
    } cases[] = {
        {133, "USB Error", "USB 错误"},
        {134, "User MCU can not RESET", "不能复位目标芯片"},
        {132, "Emulator option", "仿真器设置"},
        {168, "Downloading program...", "正在下载程序..."},
    };
    for (const auto &c : cases) {
        // The flag selects the Chinese text.
        EXPECT_EQ(DriverMessageText(c.number, false), c.en);
        EXPECT_EQ(DriverMessageText(c.number, true), c.zh);
    }
    EXPECT_FALSE(DriverMessageText(2123, false).empty());
    // Number 135 yields the same text as 99, which the inline comment says is not in the driver's
    // table.
    EXPECT_EQ(DriverMessageText(135, false), DriverMessageText(99, false)); // not in the driver's table
}
