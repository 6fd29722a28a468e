// Speed of the disassembler over a whole code image (the disassembly window
// repaints and the exports walk it), with the chip's register names.
#include "debuginfo/regdefs/RegisterDefs.h"
#include "toolchain/disasm/DisasmControl.h"
#include "toolchain/disasm/DisasmExport.h"
#include "toolchain/disasm/Disassembler.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A fixed linear congruential sequence fills all 64 KB, taking bits 16 to 23 of each state, so
// every run disassembles the same bytes.
std::vector<uint8_t> PseudoRandomCode()
{
    std::vector<uint8_t> code(65536);
    uint32_t x = 12345;
    for (uint8_t &b : code) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return code;
}

orlo::TRegisterDefState ChipRegisters()
{
    orlo::TRegisterDefState regs;
    // Builds the special-function-register list for the named chip from the shipped definition
    // file, so operands can print as register names.
    orlo::RebuildSfrList(regs, "IAP15X4K61", orlo::ShippedChipDefinitionFile());
    return regs;
}

} // namespace

static void BM_DisassembleWholeImage(benchmark::State &state)
{
    std::vector<uint8_t> code = PseudoRandomCode();
    orlo::TRegisterDefState regs = ChipRegisters();
    bool use = true;
    // The disassembler reads bytes through this callback, so code must outlive dis.
    orlo::TDisassembler dis([&code](uint16_t a) { return code[a]; });
    orlo::UseRegisterNames(dis, regs, use);
    for (auto _ : state) {
        // DisassembleAt returns the instruction's length, so a steps from one instruction to the
        // next. a is 32-bit so it can pass 0xFFFF and end the loop: a three-byte instruction at
        // FFFEh leaves a at 10001h.
        for (uint32_t a = 0; a <= 0xFFFF;)
            a += dis.DisassembleAt(static_cast<uint16_t>(a));
        benchmark::DoNotOptimize(dis.DisasmLine.data());
    }
}
BENCHMARK(BM_DisassembleWholeImage)->Unit(benchmark::kMillisecond);

static void BM_SourceExportWholeImage(benchmark::State &state)
{
    std::vector<uint8_t> code = PseudoRandomCode();
    orlo::TRegisterDefState regs = ChipRegisters();
    bool use = true;
    orlo::TDisassembler dis([&code](uint16_t a) { return code[a]; });
    orlo::UseRegisterNames(dis, regs, use);
    orlo::TDisasmControl control;
    dis.Control = &control;
    // Attaches the control and sets the export flag before DisasmSourceText uses them.
    dis.DisasmExportActive = 1;
    for (auto _ : state) {
        // Cleared on each pass so every export starts from the same control state.
        control.Clear();
        std::string text = orlo::DisasmSourceText(dis, control, regs, true, 0, 0xFFFF);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_SourceExportWholeImage)->Unit(benchmark::kMillisecond);
