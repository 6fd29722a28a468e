// Per-module listing reading: which reader runs, and the tables the object
// file reader consults afterwards.
#include "debuginfo/omf/Loader.h"

#include "common/Helpers.h"
#include "common/MessageNumbers.h"

namespace orlo {

// Returns true for PL/M, C and assembler modules; C reads no listing. It returns false, with
// ListingMissing set and no source file name, when the name is not a plain file name or the
// project gives it no language. Any other language value raises load error 300.
bool TDebugLoader::ReadModuleListing(const std::string &moduleName)
{
    ListingMissing = false;
    // A module name from the object file names files in the project folder
    // only; anything else is not a module of the project.
    ModuleLanguage = IsPlainFileName(moduleName) && Project.FindModuleLanguage
                         ? Project.FindModuleLanguage(moduleName)
                         : LanguageNone;
    // The PL/M type count is switched on only for PL/M modules.
    Info.CountPlmTypes = ModuleLanguage == LanguagePlm;
    SourceFileName = moduleName + SourceExtension(ModuleLanguage);
    switch (ModuleLanguage) {
    case LanguagePlm:
        ReadPlmListing(moduleName);
        return true;
    case LanguageC:
        return true;
    case LanguageAsm:
        ReadAsmListing(moduleName);
        return true;
    case LanguageNone:
        SourceFileName.clear();
        ListingMissing = true;
        return false;
    default:
        RaiseLoadError(300);
    }
}

// Both the .LST file and the source file must be read from the project folder. If either read
// fails, the module is marked as having no listing and ModuleRead is reset.
bool TDebugLoader::OpenListing(const std::string &moduleName, const char *sourceExt, std::vector<std::string> &listing,
                               std::vector<std::string> &source)
{
    if (ReadProjectTextLines(Project.ProjectDir, moduleName + ".LST", listing) &&
        ReadProjectTextLines(Project.ProjectDir, moduleName + sourceExt, source))
        return true;
    ListingMissing = true;
    ModuleRead = 0;
    return false;
}

// A lower-bound binary search followed by a count of equal names. The result is a 1-based index
// with the count, or {0, 0} when the name is absent; for the names A, B, B, C and "B" it gives {2,
// 2}.
std::pair<size_t, size_t> TDebugLoader::FindListingSymbol(const std::string &name) const
{
    // The listing's symbol table is sorted by name.
    size_t lo = 0, hi = ListingSymbols.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ListingName(ListingSymbols[mid].Name) < name)
            lo = mid + 1;
        else
            hi = mid;
    }
    size_t count = 0;
    while (lo + count < ListingSymbols.size() && ListingName(ListingSymbols[lo + count].Name) == name)
        ++count;
    return {count ? lo + 1 : 0, count};
}

// Adds offset to the recorded addresses of the lines of the first section named section, and only
// that one. Lines without a statement keep 0xFFFF, and each sum wraps at 16 bits: 0xFFF0 plus 0x20
// gives 0x0010.
void TDebugLoader::AdjustSectionLines(const std::string &section, uint16_t offset)
{
    for (const TAsmSection &s : AsmSections) {
        if (s.Name != section)
            continue;
        for (uint32_t line = s.FirstLine; line <= s.LastLine && line < LineWork.size(); ++line)
            if (LineWork[line] != 0xFFFF)
                LineWork[line] = uint16_t(LineWork[line] + offset);
        return;
    }
}

uint16_t TDebugLoader::FindLineOfStatement(uint16_t statement) const
{
    for (uint32_t line = 1; line <= LineMax; ++line)
        if (LineWork[line] != 0xFFFF && LineWork[line] >= statement)
            return uint16_t(line);
    return 0xFFFF;
}

// A pool entry is a length byte followed by the name bytes. The length is clamped to the bytes
// left in the pool, and a position past the end gives an empty name.
std::string TDebugLoader::ListingName(uint32_t pos) const
{
    if (pos >= ListingNamePool.size())
        return {};
    size_t n = std::min<size_t>(ListingNamePool[pos], ListingNamePool.size() - pos - 1);
    return std::string(reinterpret_cast<const char *>(ListingNamePool.data() + pos + 1), n);
}

uint32_t TDebugLoader::AddListingName(const std::string &name)
{
    // The name is cut to 255 characters so its length fits the leading byte. The returned position
    // is that of the length byte, so the first name stored sits at 0.
    std::string n = name.substr(0, 255);
    if (ListingNamePool.size() + 1 + n.size() > ListingNamePoolSize)
        RaiseLoadError(MsgTooManyVariables);
    uint32_t pos = uint32_t(ListingNamePool.size());
    ListingNamePool.push_back(uint8_t(n.size()));
    ListingNamePool.insert(ListingNamePool.end(), n.begin(), n.end());
    return pos;
}

} // namespace orlo
