#pragma once
// Programs of the built-in assembler for the end-to-end tests of the run
// control.
#include "Programs.h"
#include "RunBench.h"
#include "debuginfo/DebugInfo.h"
#include "link/run/LineQueries.h"
#include "support/TestSupport.h"
#include "toolchain/asm/Assembler.h"
#include "toolchain/project/MessageSink.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orlo::test {

// A program of the built-in assembler, with its line tables.
struct TAsmProgram {
    std::vector<uint8_t> Code = std::vector<uint8_t>(0x10000, 0xFF);
    TModuleLineQueries Lines;
    std::map<std::string, uint16_t> Labels;
};

// predefined: register names the source uses (as a project predefines its
// chip's).
inline TAsmProgram AssembleOurs(const std::string &source, const std::vector<TAsmPredefinedSymbol> &predefined = {})
{
    static TempDir dir;
    static int serial = 0;
    const auto path = dir / ("prog" + std::to_string(++serial) + ".ASM");
    WriteFileText(path, source);
    TAssembler assembler;
    RecordingMessageSink messages;
    assembler.Messages = &messages;
    assembler.Options.ListingEnabled = false;
    assembler.Options.ProjectDir = dir.path();
    assembler.Options.PredefineSfr = !predefined.empty();
    assembler.Options.PredefinedSymbols = predefined;
    TAsmProgram p;
    EXPECT_TRUE(assembler.Assemble(path, p.Code)) << (messages.entries.empty() ? "" : messages.entries[0].text);
    p.Lines = AsmLineQueries(assembler);
    for (const char *name :
         {"START", "NEXT", "ENDL", "SUB1", "SUB2", "LOOP", "SPIN", "DEAD", "DOUBLE", "SITE", "AFTER", "TABLE"})
        if (const TAsmSymbol *s = assembler.FindGlobalSymbol(name))
            p.Labels[name] = static_cast<uint16_t>(s->Value);
    return p;
}

inline const char *const MirrorProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV 81H,#60H        ; SP
        MOV A,#12H
        MOV R0,#30H
        MOV @R0,A
        MOV DPTR,#1234H
        MOVX @DPTR,A        ; XDATA through DPTR
        INC A
        MOVX A,@DPTR
        PUSH 0E0H           ; the stack
        POP 0F0H
        MOV 90H,#5AH        ; a port
        MOV A,90H
        ORL 90H,#0A5H
        MOV 0A0H,#45H       ; P2 pages MOVX @Ri
        MOV R1,#67H
        MOVX @R1,A
        MOV A,#0
        MOVX A,@R1
        CPL 90H             ; SFR bits
        SETB 0A7H
        MOV C,90H
        MOV 20H.1,C         ; a RAM bit
        MOV 31H,90H         ; SFR to RAM, RAM to SFR
        MOV 0A0H,31H
        LCALL SUB1          ; a call stepped over runs on the chip
        ACALL SUB2
NEXT:   MOV R2,#3
LOOP:   INC R3
        DJNZ R2,LOOP
        SETB 0AFH           ; EA: a pause can stop the chip
ENDL:   INC R4
        SJMP ENDL
SUB1:   INC A
        MOV R5,A
        RET
SUB2:   LCALL SUB1
        XCH A,0F0H
        RET
        END
)";

// The program of the orlotool run tests.
inline const char *const ToolProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV A,#1
        MOV R0,#2
        LCALL SUB
LOOP:   INC R1
        SJMP LOOP
SUB:    ADD A,#3
        RET
        END
)";

// A routine that calls itself: DOWN calls DOWN while R7 counts down from 3,
// and each return counts in R6. SITE's return address AFTER is one byte
// (INC R6) before BACK, the target of JZ BACK.
inline const char *const RecursionProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV SP,#30H
        MOV R7,#3
DOWN:   MOV A,R7
        JZ BACK
        DEC R7
SITE:   LCALL DOWN
AFTER:  INC R6
BACK:   MOV A,SP
        CJNE A,#30H,RETURN
        SJMP $
RETURN: RET
        END
)";

// The same with a call of a helper in the routine, whose return address
// (JZ BACK) takes a breakpoint's call: it counts its calls in R5.
inline const char *const RecursionWithHelperProgram = R"(
        ORG 0
        LJMP START
        ORG 100H
START:  MOV SP,#30H
        MOV R7,#3
DOWN:   MOV A,R7
        LCALL HELP
        JZ BACK
        DEC R7
SITE:   LCALL DOWN
AFTER:  INC R6
BACK:   MOV A,SP
        CJNE A,#30H,RETURN
        SJMP $
RETURN: RET
HELP:   INC R5
        RET
        END
)";

// Trace into, step over, run to cursor and runs to and from a breakpoint
// over MirrorProgram, at instruction level.
inline std::vector<TRequest> MirrorRequests(const TAsmProgram &p)
{
    const uint16_t next = p.Labels.at("NEXT"), endl = p.Labels.at("ENDL");
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    std::vector<TRequest> requests;
    for (int i = 0; i < 26; ++i)
        requests.push_back({"trace into " + std::to_string(i), trace});
    requests.push_back({"step over LCALL SUB1", over});
    requests.push_back({"trace into ACALL SUB2", trace});
    requests.push_back({"step over LCALL SUB1 in SUB2", over});
    requests.push_back({"trace XCH", trace});
    requests.push_back({"trace RET", trace});
    requests.push_back({"run to cursor", [next](TRunControl &c) { c.RunTo(static_cast<uint16_t>(next + 2)); }});
    requests.push_back({"run to a breakpoint", [endl](TRunControl &c) {
                            c.DasmBreakList = {{endl, 1}};
                            c.RunBtnClick();
                        }});
    requests.push_back({"run on from the breakpoint", [](TRunControl &c) { c.RunBtnClick(); }});
    return requests;
}

// A C program for sdcc, and source-level requests over it: the first step
// over the start-up code, steps over and into calls, a loop, a switch, a run
// to cursor and runs to a breakpoint.
inline const char *const CProgram = R"(
volatile unsigned char r, s;
unsigned char twice(unsigned char x);
void main(void) {
  unsigned char i;
  r = 1;
  for (i = 0; i < 3; i++)
    s = twice(i);
  switch (s) {
  case 0: r = 10; break;
  case 1: r = 11; break;
  case 2: r = 12; break;
  case 3: r = 13; break;
  case 4: r = 14; break;
  }
  r = s + 1;
  while (1)
    r++;
}
unsigned char twice(unsigned char x) {
  return x + x;
}
)";

// A C program with a function that calls itself (lines 8-12), after main:
// its last line's RET lies right before the multiplication's routine.
inline const char *const CRecursionProgram = R"(volatile unsigned int r;
unsigned int fact(unsigned char n) __reentrant;
void main(void) {
  r = fact(3);
  while (1)
    ;
}
unsigned int fact(unsigned char n) __reentrant {
  if (n <= 1)
    return 1;
  return n * fact(n - 1);
}
)";

// A C program (CProgram unless told) compiled by sdcc, and the line tables
// of its object file as a build loads it (fatal failures otherwise).
inline void CompileCProgramLines(TProgram &p, TModuleLineQueries &lines, const char *source = CProgram)
{
    p = CompileProgram(source);
    ASSERT_TRUE(p.Ok) << p.Error;
    TDebugInfo info;
    ASSERT_TRUE(LoadObjectFile(p, info));
    lines = DebugInfoLineQueries(info, false);
}

inline std::vector<TRequest> CRequests(const TProgram &p)
{
    const std::map<int, uint16_t> &l = p.CLines.at("prog.c");
    std::vector<TRequest> requests;
    const auto trace = [](TRunControl &c) { c.TraceBtnClick(); };
    const auto over = [](TRunControl &c) { c.StepBtnClick(); };
    requests.push_back({"first step: over the start-up code to main", trace});
    requests.push_back({"step over r = 1", over});
    requests.push_back({"step over the loop's start", over});
    requests.push_back({"trace into twice()", trace});
    requests.push_back({"trace to twice()'s end", trace});
    requests.push_back({"trace back into the loop", trace});
    requests.push_back({"step over the second pass", over});
    requests.push_back({"step over the third pass", over});
    requests.push_back({"step over the switch", over});
    requests.push_back({"run to cursor", [l](TRunControl &c) { c.RunTo(l.at(16)); }});
    requests.push_back({"trace into the endless loop", trace});
    requests.push_back({"run to a breakpoint", [l](TRunControl &c) {
                            c.BreakList = {{l.at(18), 1}};
                            c.RunBtnClick();
                        }});
    requests.push_back({"run on to the same breakpoint", [](TRunControl &c) { c.RunBtnClick(); }});
    requests.push_back({"step over in the endless loop", over});
    return requests;
}

} // namespace orlo::test
