#pragma once
// The line-table questions that stepping asks: does an address begin a
// source line, and where does the line after it begin. The debug
// information of a build and the built-in assembler's line table both
// answer them through TModuleLineQueries.
#include <cstdint>
#include <vector>

namespace orlo {

class IStepLines {
public:
    virtual ~IStepLines() = default;
    // Address begins a source line of some module.
    virtual bool IsLineAddress(uint16_t Address) const = 0;
    // True when a module's line table lists Address; Next is the smallest
    // address above Address at which a later line of that module begins,
    // FFFFh when there is none (and when no module lists Address).
    virtual bool NextLineAddress(uint16_t Address, uint16_t &Next) const = 0;
};

// Line tables of modules: Modules[m][line] is the code address of that line
// (index 0 included), FFFFh for a line without code. The first module that
// lists an address wins.
class TModuleLineQueries : public IStepLines {
public:
    static constexpr uint16_t NoCode = 0xFFFF;

    std::vector<std::vector<uint16_t>> Modules;

    bool IsLineAddress(uint16_t Address) const override;
    bool NextLineAddress(uint16_t Address, uint16_t &Next) const override;

private:
    const std::vector<uint16_t> *ModuleOf(uint16_t Address) const;
};

class TDebugInfo;
class TAssembler;

// The line tables of the loaded debug information (none while it is not
// loaded or the code image is a bare object file).
TModuleLineQueries DebugInfoLineQueries(const TDebugInfo &info, bool ObjectImageLoaded);
// The built-in assembler's line table of its last build, one module per
// source file (none when the build gave no debug information).
TModuleLineQueries AsmLineQueries(const TAssembler &assembler);

} // namespace orlo
