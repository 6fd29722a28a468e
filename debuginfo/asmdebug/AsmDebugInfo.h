#pragma once
// What the debugger learns from an assembly by the built-in assembler: the
// chip's register names predefined as symbols before it, the scope tree and
// symbol lists after it (as a load of an object file would give them), the
// watch window's symbol tree, and the files it read added to the project's
// include list.
//
// The IDE's build of an assembler project:
//   assembler.Options.PredefineSfr = project.ProjectSettings.PredefineSfr;
//   assembler.Options.PredefinedSymbols = PredefinedRegisterSymbols(regs);
//   if (assembler.Assemble(main, images)) {
//       LoadAsmDebugInfo(info, assembler, main.string());
//       BuildAsmWatchTree(info, main.string());
//       if (AddAsmFilesToProject(project, assembler)) RefreshProjectTree();
//   }
#include "debuginfo/DebugInfo.h"
#include "toolchain/asm/Assembler.h"

#include <string>
#include <vector>

namespace orlo {

class TProject;

// The SYMBOL entries of the register definitions, in table order, with the
// values the assembler gives them: BYTE, WORD and SBIT their address, a
// BIT entry (byte address x 256 + bit number) its bit address, a CONSTANT
// its low 16 bits.
std::vector<TAsmPredefinedSymbol> PredefinedRegisterSymbols(const TRegisterDefState &regs);

// A new scope root named after the main source (48 characters; Entry 0,
// range 0-FFFFh) with one procedure scope per procedure of the assembly
// (its entries and locals as symbols) and the global symbols on the root;
// DebugInfoLoaded := 1. The type table holds the presets.
void LoadAsmDebugInfo(TDebugInfo &info, const TAssembler &assembler, const std::string &mainSourcePath);

// The watch window's symbol tree of an assembler program through info's
// hooks: the root node (the main source path), under it each procedure
// followed by its symbols, then the global symbols; at most MaxSymbolsShown
// symbol nodes in all; then RebuildWatchTree.
void BuildAsmWatchTree(TDebugInfo &info, const std::string &mainSourcePath);

// Adds the files the assembly read (include files and USES binaries, name
// and extension in upper case) to the project's include list unless listed
// already or the first module itself; only for a project with modules.
// True when anything was added (the caller refreshes the project tree).
bool AddAsmFilesToProject(TProject &project, const TAssembler &assembler);

} // namespace orlo
