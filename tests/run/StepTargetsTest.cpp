// Step-target analysis over small programs assembled and compiled at test
// time, with the line tables the tests give.
#include "Programs.h"
#include "debuginfo/DebugInfo.h"
#include "link/run/StepTargets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace orlo {
namespace {

using test::AssembleProgram;
using test::TProgram;

// Code from a program, internal RAM and SFRs from arrays the test sets.
class TFakeMemory : public IStepMemory {
public:
    explicit TFakeMemory(const TProgram &p) : code(p.Code) {}
    uint8_t ReadCode(uint16_t a) override { return code[a]; }
    uint8_t ReadData(uint8_t a) override { return a >= 0x80 ? sfr[a] : ram[a]; }
    uint8_t ReadIData(uint8_t a) override { return ram[a]; }
    std::vector<uint8_t> code;
    std::array<uint8_t, 256> ram{}, sfr{};
};

std::vector<uint16_t> Stops(const TRunState &s)
{
    return {s.StopList().begin(), s.StopList().end()};
}

std::vector<uint16_t> Sorted(std::vector<uint16_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

#define REQUIRE_TOOLS()                                                                                           \
    if (!test::HaveProgram("sdas8051") || !test::HaveProgram("sdld"))                                             \
    GTEST_SKIP() << "sdas8051 and sdld are needed"

// ---------------------------------------------------------------------------
// The decoder

TEST(NextInstrTarget, TargetsAndKinds)
{
    REQUIRE_TOOLS();
    TProgram p = AssembleProgram(R"(
        .org 0x07FE
aj:     .db 0x01, 0x23      ; AJMP into the page of the next instruction (0800h)
ac:     acall 0x0923
lj:     ljmp 0x1234
lc:     lcall 0x4321
jb:     jb 0x20,back
cj:     cjne a,#5,back
dj:     djnz 0x30,back
sj:     sjmp back
jz:     jz fwd
djr:    djnz r3,fwd
back:   nop
fwd:    mov a,#1
rt:     ret
ri:     reti
ji:     jmp @a+dptr
mv:     mov dptr,#0x1234
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    TRunState state;
    TFakeMemory mem(p);
    mem.sfr[0x81] = 0x41; // SP
    mem.ram[0x41] = 0x12;
    mem.ram[0x40] = 0x34;
    mem.sfr[0x83] = 0x20; // DPTR 2000h, A 7
    mem.sfr[0x82] = 0x00;
    mem.sfr[0xE0] = 0x07;
    TStepAnalysis a(state, mem);
    struct Case {
        const char *label;
        uint16_t target;
        uint8_t branchKind, isJump;
    };
    const Case cases[] = {
        {"aj", 0x0823, 0, 0},        {"ac", 0x0923, 1, 2},        {"lj", 0x1234, 0, 1},
        {"lc", 0x4321, 1, 2},        {"jb", p["back"], 0, 2},     {"cj", p["back"], 0, 2},
        {"dj", p["back"], 0, 2},     {"sj", p["back"], 0, 2},     {"jz", p["fwd"], 0, 2},
        {"djr", p["fwd"], 0, 2},     {"back", p["fwd"], 0, 2},    {"rt", 0x1234, 0, 2},
        {"ri", 0x1234, 0, 2},        {"ji", 0x2007, 2, 2},        {"mv", uint16_t(p["mv"] + 3), 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const TStepAnalysis::TStepTarget t = a.NextInstrTarget(p[c.label]);
        EXPECT_EQ(t.Address, c.target);
        EXPECT_EQ(t.BranchKind, c.branchKind);
        EXPECT_EQ(t.JumpForm, c.isJump);
    }
}

TEST(NextInstrTarget, AddressesWrapAtTheTopOfCode)
{
    REQUIRE_TOOLS();
    TProgram p = AssembleProgram("\t.org 0xFFFE\n\tsjmp .+0x12\n");
    ASSERT_TRUE(p.Ok) << p.Error;
    TRunState state;
    TFakeMemory mem(p);
    TStepAnalysis a(state, mem);
    EXPECT_EQ(a.NextInstrTarget(0xFFFE).Address, 0x0010);
}

// ---------------------------------------------------------------------------
// Stop lists

// One program for the source-level cases: lines begin at the labels listed
// for each case.
const char *const SourceProgram = R"(
        .org 0
start:  ljmp init
        .org 0x40
init:   mov sp,#0x60
        mov psw,#0
        ljmp main
main:   mov a,#1            ; line: call a routine that starts a line
        lcall sub
m2:     mov r7,#3           ; line: call a routine without lines (library)
        lcall lib
m3:     nop                 ; line: a loop within the line, then on
m3l:    djnz r7,m3l
m4:     sjmp m4
m5:     ljmp tail           ; the module's last line jumps into code without lines
tail:   mov a,#2            ; no line information, back to lines
        jz m3
        ljmp m4
lib:    mov b,a             ; no line information
        mov a,#2
        ljmp libend
libend: ret
sub:    inc a               ; a routine of a second module
sub2:   ret
endl:   nop                 ; a third module
)";

struct StopCase {
    const char *name;
    const char *pc;            // label of TargetPC
    TRunKind kind;
    std::vector<const char *> lines;
    std::vector<std::string> expected; // labels, or hex addresses "0x..."
};

std::vector<uint16_t> Addresses(const TProgram &p, const std::vector<std::string> &names)
{
    std::vector<uint16_t> out;
    for (const auto &n : names)
        out.push_back(n.rfind("0x", 0) == 0 ? uint16_t(std::stoul(n, nullptr, 16)) : p[n]);
    return out;
}

// A step at source level from the label pc, with the debug information
// loaded and lines beginning at the given labels: the stop list it makes.
std::vector<uint16_t> SourceStep(const TProgram &p, const std::string &pc, TRunKind kind,
                                 const std::vector<std::string> &lines,
                                 const std::function<void(TFakeMemory &)> &setUp = {})
{
    TRunState state;
    state.DebugStarted = 1;
    state.DebugInfoLoaded = 1;
    state.TargetPC = p[pc];
    TFakeMemory mem(p);
    if (setUp)
        setUp(mem);
    auto q = p.LinesAt(lines);
    TStepAnalysis a(state, mem, &q);
    a.StepTargets(kind);
    EXPECT_EQ(state.TargetPC, p[pc]); // the working address is given back
    return Stops(state);
}

TEST(StepTargets, SourceLevelStops)
{
    REQUIRE_TOOLS();
    TProgram p = AssembleProgram(SourceProgram);
    ASSERT_TRUE(p.Ok) << p.Error;
    // Three modules ("|" starts the next).
    const std::vector<const char *> lines = {"main", "m2", "m3", "m4", "m5", "|", "sub", "sub2", "|", "endl"};
    const StopCase cases[] = {
        // Trace into lists the called routine's first line; step over does not.
        {"trace into a call of a lined routine", "main", TRunKind::TraceInto, lines, {"m2", "sub"}},
        {"step over a call of a lined routine", "main", TRunKind::StepOver, lines, {"m2"}},
        // A called routine without lines runs to its return.
        {"trace into a call of a routine without lines", "m2", TRunKind::TraceInto, lines, {"m3"}},
        {"step over a call of a routine without lines", "m2", TRunKind::StepOver, lines, {"m3"}},
        {"a loop inside the line", "m3", TRunKind::StepOver, lines, {"m4"}},
        // Coming back to the line's start begins the line again.
        {"a jump back to the line's start", "m4", TRunKind::StepOver, lines, {"m4", "m5"}},
        // The last line of a module stops at its own start; code without
        // lines is followed instruction by instruction until lines (its RET
        // returns to the address on the current stack).
        {"the last line jumps into code without lines", "m5", TRunKind::StepOver, lines, {"m5", "m3", "m4", "sub"}},
        {"a RET on the last line of a module", "sub2", TRunKind::StepOver, lines, {"sub2", "m3", "endl"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stops = SourceStep(p, c.pc, c.kind, {c.lines.begin(), c.lines.end()}, [&](TFakeMemory &mem) {
            mem.sfr[0x81] = 0x61; // the return address on the stack: m3
            mem.ram[0x61] = p["m3"] >> 8;
            mem.ram[0x60] = p["m3"] & 0xFF;
        });
        EXPECT_EQ(Sorted(stops), Sorted(Addresses(p, c.expected)));
    }
}

// A line that jumps into a long stretch of code without lines, which ends in
// a jump table: the stretch is followed instruction by instruction to the
// table, and every entry's line is listed (each address of the stretch is
// followed once, so the work stack never fills with its repeats).
TEST(StepTargets, ALongStretchWithoutLinesIntoAJumpTable)
{
    REQUIRE_TOOLS();
    std::string source = R"(
        .org 0x100
main:   ljmp lib            ; line: into code without lines
m2:     sjmp m2             ; line
        .org 0x200
lib:
)";
    for (int i = 0; i < 600; ++i)
        source += "        nop\n";
    source += R"(
        mov dptr,#table
        rl a
        movx a,@dptr
        jmp @a+dptr
table:  ljmp c0
        ljmp c1
        lcall m2            ; the first instruction after the table
        ljmp m2
        .org 0x1000
c0:     inc r0              ; a second module
c1:     inc r1
)";
    TProgram p = AssembleProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    for (const TRunKind kind : {TRunKind::StepOver, TRunKind::TraceInto}) {
        SCOPED_TRACE(int(kind));
        auto stops = SourceStep(p, "main", kind, {"main", "m2", "|", "c0", "c1"}, [&](TFakeMemory &mem) {
            mem.sfr[0x83] = p["table"] >> 8; // DPTR + A: the table's first entry
            mem.sfr[0x82] = p["table"] & 0xFF;
        });
        stops = Sorted(stops);
        stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
        EXPECT_EQ(stops, Sorted(Addresses(p, {"m2", "c0", "c1"})));
    }
}

// Whether a called routine can come to a line before it returns: the
// routine is walked through its branches and calls, with the bytes it
// pushes and pops counted.
TEST(StepTargets, CallMayReachLine)
{
    REQUIRE_TOOLS();
    TProgram p = AssembleProgram(R"(
        .org 0x100
line:   nop                 ; a line
tramp:  push 0x05           ; sdcc's call through a pointer: PUSH, PUSH, RET
        push 0x06
        mov dpl,#5
        ret
plain:  push acc            ; balanced: returns
        jz plain1
        lcall inner
plain1: pop acc
        ret
inner:  inc a
        ret
toline: jnz toline1         ; one way calls a lined routine
        ret
toline1: lcall line
        ret
table:  mov dptr,#0x0200
        jmp @a+dptr
popper: pop acc             ; takes the return address off: RET goes elsewhere
        pop acc
        ret
setsp:  mov sp,#0x40
        ret
loop:   sjmp loop           ; never returns, never comes to a line
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    TRunState state;
    TFakeMemory mem(p);
    auto q = p.LinesAt({"line"});
    TStepAnalysis a(state, mem, &q);
    const std::pair<const char *, bool> cases[] = {
        {"tramp", true}, {"plain", false}, {"inner", false}, {"toline", true}, {"line", true},
        {"table", true}, {"popper", true}, {"setsp", true}, {"loop", false},
    };
    for (const auto &[label, reaches] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(a.CallMayReachLine(p[label]), reaches);
    }
}

// Every instruction that writes SP as a direct operand ends the walk: the
// stack can no longer be followed. Each routine would return with its
// stack balanced if SP were left alone.
TEST(StepTargets, CallMayReachLineStopsAtEveryWriteOfSp)
{
    REQUIRE_TOOLS();
    const char *const writes[] = {
        "inc sp",   "dec sp",   "mov sp,#0x40", "mov sp,a",    "mov sp,r3",  "mov sp,@r1",  "mov sp,0x30",
        "orl sp,a", "orl sp,#1", "anl sp,a",    "anl sp,#0xFE", "xrl sp,a",  "xrl sp,#1",  "xch a,sp",
        "push acc\n        pop sp", "djnz sp,.+3",
    };
    std::string source = "        .org 0x100\nline:   nop\n";
    for (size_t k = 0; k < std::size(writes); ++k)
        source += "w" + std::to_string(k) + ":     " + writes[k] + "\n        ret\n";
    // The same shapes on other bytes: the walk goes on to the RET.
    source += "keep:   orl 0x30,a\n        xch a,0x30\n        djnz 0x30,.+3\n        push acc\n"
              "        pop 0x30\n        mov 0x31,0x30\n        ret\n";
    TProgram p = AssembleProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    TRunState state;
    TFakeMemory mem(p);
    auto q = p.LinesAt({"line"});
    TStepAnalysis a(state, mem, &q);
    for (size_t k = 0; k < std::size(writes); ++k) {
        SCOPED_TRACE(writes[k]);
        EXPECT_TRUE(a.CallMayReachLine(p["w" + std::to_string(k)]));
    }
    EXPECT_FALSE(a.CallMayReachLine(p["keep"]));
}

TEST(StepTargets, InstructionLevelAndRunKinds)
{
    REQUIRE_TOOLS();
    TProgram p = AssembleProgram(R"(
        .org 0x100
ac:     acall sub
jc:     jc far
        nop
        .org 0x180
sub:    ret
far:    nop
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    struct Case {
        const char *name;
        const char *pc;
        TRunKind kind;
        TStepSettings settings;
        uint8_t debugStarted;
        std::vector<uint16_t> expected;
    };
    TStepSettings dasm;
    dasm.DasmActive = true;
    TStepSettings builtin;
    builtin.BuiltinAsmBuild = true;
    TStepSettings object;
    object.ObjectImageLoaded = true;
    const Case cases[] = {
        // The return address and the fall-through are the same address: once.
        {"step over ACALL", "ac", TRunKind::StepOver, dasm, 1, {0x102}},
        {"trace into ACALL", "ac", TRunKind::TraceInto, dasm, 1, {p["sub"], 0x102}},
        {"conditional branch: taken target and fall-through", "jc", TRunKind::StepOver, builtin, 0,
         {p["far"], 0x104}},
        {"bare object image", "ac", TRunKind::TraceInto, object, 0, {p["sub"], 0x102}},
        // Without lines (and not at the reset address) the two-address form.
        {"source level without lines", "ac", TRunKind::StepOver, {}, 1, {0x102}},
        {"run", "ac", TRunKind::Run, dasm, 1, {}},
        {"run without breakpoints", "ac", TRunKind::RunWithoutBreakpoints, dasm, 1, {}},
        {"run to cursor", "ac", TRunKind::RunToCursor, dasm, 1, {0x4567}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TRunState state;
        for (uint16_t a : {0x0001, 0x0002, 0x0003}) // emptied first
            state.AddStopAddress(a);
        state.TargetPC = p[c.pc];
        state.RunToAddress = 0x4567;
        state.DebugStarted = c.debugStarted;
        TFakeMemory mem(p);
        TStepAnalysis a(state, mem);
        a.Settings = c.settings;
        a.StepTargets(c.kind);
        EXPECT_EQ(Stops(state), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Jump tables and case tables

TEST(StepTargets, JumpTables)
{
    REQUIRE_TOOLS();
    struct Case {
        const char *name;
        const char *source;
        std::vector<std::string> expected;
    };
    // The switch line begins at sw, the next line at next; the table lies
    // outside the line and ends at an entry of another kind, whose target
    // (other) is not listed. The entries' targets are lines of their own.
    const Case cases[] = {
        {"AJMP table after MOV DPTR,#t; ADD A,ACC", R"(
        .org 0x200
sw:     mov a,r7
        mov dptr,#tbl
        add a,acc
        jmp @a+dptr
next:   nop
c0:     nop
c1:     nop
c2:     nop
other:  nop
tbl:    ajmp c0
        ajmp c1
        ajmp c2
        ljmp other
)",
         {"c0", "c1", "c1", "c2", "next"}},
        {"LJMP table after MOV DPTR,#t; MOV R7,A; ADD A,R7; ADD A,R7", R"(
        .org 0x200
sw:     mov dptr,#tbl
        mov r7,a
        add a,r7
        add a,r7
        jmp @a+dptr
next:   nop
c0:     nop
c1:     nop
c2:     nop
other:  nop
tbl:    ljmp c0
        ljmp c1
        ljmp c2
        ajmp other
)",
         {"c0", "c1", "c1", "c2", "next"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProgram p = AssembleProgram(c.source);
        ASSERT_TRUE(p.Ok) << p.Error;
        // DPTR and A as they stand before the line: the jump's own target
        // is a line start here, listed once by it and once more by the
        // table walk, which adds without the duplicate test.
        const auto stops = SourceStep(p, "sw", TRunKind::StepOver, {"sw", "next", "c0", "c1", "c2", "other"},
                                      [&](TFakeMemory &mem) {
                                          mem.sfr[0x83] = p["c1"] >> 8;
                                          mem.sfr[0x82] = p["c1"] & 0xFF;
                                      });
        EXPECT_EQ(Sorted(stops), Sorted(Addresses(p, c.expected)));
    }
}

TEST(StepTargets, AnIndirectJumpWithoutATableListsNoWalk)
{
    REQUIRE_TOOLS();
    // The bytes in front of the jump do not point at a table of AJMPs or
    // LJMPs (here a run of NOPs): only the jump's own target is followed.
    TProgram p = AssembleProgram(R"(
        .org 0x300
sw:     mov dptr,#tgt
        jmp @a+dptr
next:   nop
        .org 0x3000
tgt:    nop
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    const auto stops = SourceStep(p, "sw", TRunKind::StepOver, {"sw", "next", "tgt"}, [](TFakeMemory &mem) {
        std::fill(mem.code.begin() + 0x9000, mem.code.begin() + 0xA000, 0x00); // NOPs where "pos-5" points
        mem.sfr[0x83] = 0x30;
    });
    EXPECT_EQ(Sorted(stops), Sorted({p["next"], p["tgt"]}));
}

TEST(StepTargets, CaseTableCall)
{
    REQUIRE_TOOLS();
    struct Case {
        const char *name;
        bool wide;
    };
    for (const Case c : {Case{"one-byte case values", false}, Case{"two-byte case values (B used)", true}}) {
        SCOPED_TRACE(c.name);
        std::string entries = c.wide ? "\t.dw c0\n\t.dw 0\n\t.dw c1\n\t.dw 1\n\t.dw c2\n\t.dw 0x102\n"
                                     : "\t.dw c0\n\t.db 0\n\t.dw c1\n\t.db 1\n\t.dw c2\n\t.db 2\n";
        std::string head = c.wide ? "\t.dw next\n\t.dw 0\n" : "\t.dw next\n\t.db 0\n";
        TProgram p = AssembleProgram(std::string(R"(
        .org 0x400
sw:     mov a,r7
        )") + (c.wide ? "mov b,r6\n" : "nop\n") +
                                     "\tlcall ccase\n" + head + entries + "\t.dw dflt\n" + R"(
next:   nop
c0:     nop
c1:     nop
c2:     nop
dflt:   nop
        .org 0x800
ccase:  pop dph
        pop dpl
        ret
)");
        ASSERT_TRUE(p.Ok) << p.Error;
        // The wide form is told by the byte in front of the LCALL: B's
        // address F0h, the last byte of "mov b,r6".
        const auto stops = SourceStep(p, "sw", TRunKind::TraceInto, {"sw", "next", "c0", "c1", "c2", "dflt"});
        EXPECT_EQ(Sorted(stops), Sorted(Addresses(p, {"c0", "c1", "c2", "dflt", "next"})));
    }
}

// ---------------------------------------------------------------------------
// Start-up code

TEST(StepTargets, FirstStepAfterResetSkipsTheStartUpCode)
{
    REQUIRE_TOOLS();
    struct Case {
        const char *name;
        const char *source;
        std::vector<const char *> lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"MOV SP; MOV PSW; LJMP main", R"(
        .org 0
        ljmp init
        .org 0x80
init:   mov sp,#0x50
        mov psw,#0x00
        ljmp main
        .org 0x200
main:   nop
)",
         {"main"},
         {"main"}},
        {"a walk to an LJMP to a line", R"(
        .org 0
        ljmp init
        .org 0x80
init:   mov sp,#0x50
        mov r0,#0x7F
clr:    mov @r0,#0
        djnz r0,clr
        ljmp main
        .org 0x200
main:   nop
)",
         {"main"},
         {"main"}},
        {"a walk that reaches a line by falling through", R"(
        .org 0
        ljmp init
        .org 0x80
init:   mov sp,#0x50
        mov r0,#0x7F
first:  nop
)",
         {"first"},
         {"first"}},
        {"no line within 99 instructions: the step of one instruction", R"(
        .org 0
        ljmp init
        .org 0x80
init:   mov sp,#0x50
        .org 0x400
main:   nop
)",
         {"main"},
         {"0x0003", "init"}},
        {"sdcc's start-up: an LJMP to an LJMP main, then the first function", R"(
        .org 0
        ljmp init
start:  ljmp main
init:   mov sp,#0x50
        lcall ext
        mov a,dpl
        jz idata
        ljmp start
idata:  mov r0,#0x7F
        clr a
clr:    mov @r0,a
        djnz r0,clr
        ljmp start
isr:    reti
main:   nop
        sjmp main
ext:    mov dpl,#0
        ret
)",
         {"isr", "main"},
         {"main"}},
        {"a line on each way of a branch: both listed", R"(
        .org 0
        ljmp init
start:  ljmp main
init:   lcall ext
        mov a,dpl
        jz idata
        ljmp start
idata:  mov r0,#0x7F
clr:    mov @r0,#0
        djnz r0,clr
gsinit: mov 0x30,#5
        ljmp start
main:   nop
ext:    mov dpl,#0
        ret
)",
         {"gsinit", "main"},
         {"gsinit", "main"}},
        {"an endless loop without a line: the step of one instruction", R"(
        .org 0
        ljmp init
        .org 0x80
init:   mov r0,#0x7F
wait:   sjmp wait
main:   nop
)",
         {"main"},
         {"0x0003", "init"}},
        {"a return ends the walk: the step of one instruction", R"(
        .org 0
        ljmp init
        .org 0x80
init:   ret
main:   nop
)",
         {"main"},
         {"0x0003", "init"}},
        {"no LJMP at 0: the first instruction's target", R"(
        .org 0
        sjmp main
main:   nop
)",
         {"main"},
         {"main"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProgram p = AssembleProgram(c.source);
        ASSERT_TRUE(p.Ok) << p.Error;
        TRunState state;
        state.DebugInfoLoaded = 1;
        state.TargetPC = 0;
        TFakeMemory mem(p);
        auto q = p.LinesAt({c.lines.begin(), c.lines.end()});
        TStepAnalysis a(state, mem, &q);
        a.StepTargets(TRunKind::TraceInto);
        EXPECT_EQ(Sorted(Stops(state)), Sorted(Addresses(p, c.expected)));
        EXPECT_EQ(state.DebugStarted, 1);
    }
}

TEST(StepTargets, LineTablesOfTheDebugInformation)
{
    if (!test::HaveProgram("sdcc"))
        GTEST_SKIP() << "sdcc is needed";
    // The OMF-51 file of an sdcc build, loaded as a build would load it: its
    // line starts are the ones of sdcc's own debug records. The first step
    // after a reset: sdcc's start-up ends with an LJMP to an LJMP main at
    // 0003h; the step stops at main's first line, not at the first function
    // of the file, which comes after the start-up code.
    TProgram p = test::CompileProgram(R"(
volatile unsigned char r;
void first(void) { r = 1; }
void main(void) {
  first();
  while (1);
}
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    TDebugInfo info;
    ASSERT_TRUE(test::LoadObjectFile(p, info));
    const TModuleLineQueries q = DebugInfoLineQueries(info, false);
    ASSERT_FALSE(q.Modules.empty());
    for (const auto &[line, address] : p.CLines["prog.c"])
        EXPECT_TRUE(q.IsLineAddress(address)) << "line " << line;
    uint16_t next;
    // Lines 4 ("void main") and 5 ("first();") begin at the same address;
    // the next line is "while (1);".
    ASSERT_EQ(p.CLines["prog.c"][4], p.CLines["prog.c"][5]);
    ASSERT_TRUE(q.NextLineAddress(p.CLines["prog.c"][5], next));
    EXPECT_EQ(next, p.CLines["prog.c"][6]);
    EXPECT_TRUE(DebugInfoLineQueries(info, true).Modules.empty()); // a bare object image has no lines

    TRunState state;
    state.DebugInfoLoaded = 1;
    TFakeMemory mem(p);
    TStepAnalysis a(state, mem, &q);
    a.StepTargets(TRunKind::TraceInto);
    EXPECT_EQ(Stops(state), std::vector<uint16_t>{p.CLines["prog.c"][4]});
}

// ---------------------------------------------------------------------------
// Limits

TEST(StepTargets, TheStopListNeverPassesItsLimit)
{
    REQUIRE_TOOLS();
    // A table of 1200 LJMPs: the walk fills the list to 1000 and stops.
    std::string source = "\t.org 0x1000\nsw:\tmov dptr,#tbl\n\tmov r7,a\n\tadd a,r7\n\tadd a,r7\n"
                         "\tjmp @a+dptr\nnext:\tnop\ntbl:\n";
    for (int i = 0; i < 1200; ++i)
        source += "\tljmp 0x8000 + " + std::to_string(i) + "\n";
    TProgram p = AssembleProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    const auto stops = SourceStep(p, "sw", TRunKind::StepOver, {"sw", "next"});
    ASSERT_EQ(stops.size(), TRunState::MaxBreaks);
    EXPECT_EQ(stops.back(), 0x8000 + 998); // "next" came first
}

TEST(StepTargets, EndlessCodeWithoutLinesEndsAtTheGuard)
{
    REQUIRE_TOOLS();
    // The line jumps into a loop that never reaches a line: the analysis
    // follows it until its guard and keeps what it found.
    TProgram p = AssembleProgram(R"(
        .org 0x100
ln:     ljmp loop
next:   nop
        .org 0x900
loop:   inc a
        sjmp loop
)");
    ASSERT_TRUE(p.Ok) << p.Error;
    EXPECT_EQ(SourceStep(p, "ln", TRunKind::StepOver, {"ln", "next"}), std::vector<uint16_t>{p["next"]});
}

} // namespace
} // namespace orlo
