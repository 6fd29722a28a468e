#pragma once
// The demo program's text: one assembler module written with the chip's
// register names (SP, P1), which the assembler knows while they are
// predefined. Header only, so that the run-control tests assemble the same
// program without the IDE.
#include <string>

namespace orlo {

inline const std::string &DemoSource()
{
    static const std::string text = R"(; OrloSTC demo: counts on port 1 and adds up a table.
; P1 and SP are the chip's register names, which the assembler knows
; while the project's predefine option is on (the default).

        ORG     0
        LJMP    START

        ORG     100H
START:  MOV     SP,#60H
        MOV     R6,#0
        MOV     R7,#0
LOOP:   MOV     A,R7
        ACALL   DOUBLE
        MOV     P1,A
        INC     R7
        MOV     DPTR,#TABLE
        MOV     A,R7
        ANL     A,#7
        MOVC    A,@A+DPTR
        ADD     A,R6
        MOV     R6,A
        SJMP    LOOP

DOUBLE: RL      A
        RET

TABLE:  DB      1,2,3,5,8,13,21,34
        END
)";
    return text;
}

} // namespace orlo
