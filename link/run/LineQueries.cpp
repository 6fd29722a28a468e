#include "link/run/LineQueries.h"

#include "debuginfo/DebugInfo.h"
#include "toolchain/asm/Assembler.h"

#include <algorithm>

namespace orlo {

const std::vector<uint16_t> *TModuleLineQueries::ModuleOf(uint16_t Address) const
{
    if (Address == NoCode)
        return nullptr;
    for (const auto &lines : Modules)
        if (lines.size() > 1 && std::find(lines.begin(), lines.end(), Address) != lines.end())
            return &lines;
    return nullptr;
}

bool TModuleLineQueries::IsLineAddress(uint16_t Address) const
{
    return ModuleOf(Address) != nullptr;
}

bool TModuleLineQueries::NextLineAddress(uint16_t Address, uint16_t &Next) const
{
    Next = NoCode;
    const auto *lines = ModuleOf(Address);
    if (!lines)
        return false;
    // The lines after the first line that begins at Address; the smallest
    // higher address among them begins the next line.
    bool passed = false;
    for (size_t i = 1; i < lines->size(); ++i) {
        const uint16_t entry = (*lines)[i];
        if (entry == Address)
            passed = true;
        else if (passed && entry != NoCode && entry > Address && entry < Next)
            Next = entry;
    }
    return true;
}

TModuleLineQueries DebugInfoLineQueries(const TDebugInfo &info, bool ObjectImageLoaded)
{
    TModuleLineQueries q;
    if (!info.DebugInfoLoaded || !info.ScopeRoot || ObjectImageLoaded)
        return q;
    for (const TScopeNode *m = info.ScopeRoot->FirstChild; m; m = m->NextSibling) {
        if (m->Kind != 1 || m->LineCount == 0 || !m->HasLines())
            continue;
        const size_t n = std::min<size_t>(m->Lines.size(), size_t(m->LineCount) + 1);
        q.Modules.emplace_back(m->Lines.begin(), m->Lines.begin() + n);
    }
    return q;
}

TModuleLineQueries AsmLineQueries(const TAssembler &assembler)
{
    TModuleLineQueries q;
    if (!assembler.DebugInfoLoaded)
        return q;
    // The table lists every line in assembly order; a line's number in its
    // file is its position among the entries of that file.
    std::vector<std::vector<uint16_t>> files(std::max(assembler.AsmSourceFileCount, 1));
    for (auto &f : files)
        f.push_back(TModuleLineQueries::NoCode);
    for (const TAsmLineEntry &e : assembler.AsmLineTable)
        if (e.FileNo < files.size())
            files[e.FileNo].push_back(e.Address < 0 ? TModuleLineQueries::NoCode : static_cast<uint16_t>(e.Address));
    for (auto &f : files)
        if (f.size() > 1)
            q.Modules.push_back(std::move(f));
    return q;
}

} // namespace orlo
