#pragma once
// The disassemble-to-file command: a plain listing of disassembled lines, or
// a source file that the assembler reads again (labels at jump targets, EQU
// lines for register and control-file names, data areas as DB and DW, text
// areas as quoted DB strings, gaps skipped with ORG), guided by a control file.
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/project/MessageSink.h"

#include <cstdint>
#include <string>

namespace orlo {

class TDisassembler;
class ISfrNames;

// The fields of the disassemble dialog that the export reads.
struct TDisAsmSettings {
    std::string DisAsmEdit = "NONAME.ASM"; // output file
    std::string CtrlFNEdit;                // control file; empty: none
    int DisAsmMode = 0;                    // 0 address and code listing, 1 source file
    bool GenOrloDef = true;                // write EQU lines for the chip's registers
    bool UseOrloDef = true;                // use the chip's register names
    uint32_t DisasmStart = 0;
    uint32_t DisasmEnd = 0; // inclusive
};

struct TDisasmExportContext {
    TDisassembler &Dis;
    TDisasmControl &Control;
    const ISfrNames &Registers;
    const TDisAsmSettings &Settings;
    IMessageSink &Messages; // items go to the message window's current group
    bool Chinese = false;
};

// ReadDisasmControlFile: clears the control data and reads the file named in
// CtrlFNEdit (true at once when none is named). Reports one item.
bool ReadDisasmControlFile(TDisasmExportContext &ctx);

// The exports; each writes the output file whole or not at all and reports
// one item. True on success.
bool ExportDisasmListing(TDisasmExportContext &ctx);
bool ExportDisasmSource(TDisasmExportContext &ctx);
// ExportDisassembly: DisAsmMode 0 the listing, 1 the source file.
bool ExportDisassembly(TDisasmExportContext &ctx);

// The text of each export, built in memory (exposed for tests and tools).
std::string DisasmListingText(TDisassembler &dis, uint32_t start, uint32_t end);
// Runs the label and overlap passes on control.DisasmLabelMap and returns
// the source text; dis must have Control set to &control.
std::string DisasmSourceText(TDisassembler &dis, TDisasmControl &control, const ISfrNames &registers,
                             bool genOrloDef, uint32_t start, uint32_t end);

} // namespace orlo
