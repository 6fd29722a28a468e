#include "link/run/LineQueries.h"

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

} // namespace orlo
