// Assembler listing reader: ties each listed instruction's address to its
// source line and records the relocatable sections.
#include "common/Helpers.h"
#include "debuginfo/listing/ListingText.h"
#include "common/MessageNumbers.h"
#include "debuginfo/omf/Loader.h"

namespace orlo {

namespace {

// Only digits and upper-case A to F count as hex, so a listing line whose address is in lower case
// is never taken as a statement.
bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsLetter(char c)
{
    // ASCII letters only; the segment words and section names are read with this test.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Absolute stands for the CSEG, DSEG, ISEG, BSEG and XSEG words and Relocatable for RSEG; None
// means no segment directive on the line.
enum class Directive { None, Absolute, Relocatable };

// The segment directive of a listing line, with the section name of RSEG.
Directive SegmentDirective(const std::string &line, std::string &section)
{
    // The directive word is looked for from the 25th character on, past blanks and tabs; only a
    // run of exactly four letters is compared, so "RSEGX" or "SEG" yields None.
    size_t i = 24;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    size_t start = i;
    while (i < line.size() && IsLetter(line[i]))
        ++i;
    if (i - start != 4)
        return Directive::None;
    std::string word = UpperCaseAscii(line.substr(start, 4));
    if (word == "CSEG" || word == "DSEG" || word == "ISEG" || word == "BSEG" || word == "XSEG")
        return Directive::Absolute;
    if (word != "RSEG")
        return Directive::None;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    section.clear();
    // The RSEG section name is the following run of letters, digits and underscores, upper-cased;
    // for example "rseg code_1" gives "CODE_1".
    while (i < line.size() && (IsLetter(line[i]) || (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
        section += line[i++];
    section = UpperCaseAscii(section);
    return Directive::Relocatable;
}

// Clearing bit 7 of each character lets a listing line and its source line compare equal even when
// only that bit differs.
std::string Bit7Cleared(std::string s)
{
    for (char &c : s)
        c = char(c & 0x7F);
    return s;
}

} // namespace

void TDebugLoader::ReadAsmListing(const std::string &moduleName)
{
    std::vector<std::string> listing, source;
    if (!OpenListing(moduleName, ".ASM", listing, source))
        return;
    size_t sourceAt = 0;
    Directive pending = Directive::None;
    std::string pendingSection;
    bool sectionOpen = false;
    bool listingEnded = false;

    // Runs after each statement line and once after the loop. A pending directive closes the open
    // relocatable section at the line before the current one (at the current line once the listing
    // has ended). For RSEG it then opens a new section whose first and last line are the current
    // source line.
    auto afterStatement = [&]() {
        if (pending == Directive::None && !listingEnded)
            return;
        if (sectionOpen && !AsmSections.empty()) {
            uint32_t end = listingEnded ? SourceLineNo : (SourceLineNo ? SourceLineNo - 1 : 0);
            AsmSections.back().LastLine = uint16_t(std::min<uint32_t>(end, 0xFFFF));
            sectionOpen = false;
        }
        if (pending == Directive::Relocatable) {
            if (AsmSections.size() >= MaxAsmSections)
                RaiseLoadError(402);
            uint16_t line = uint16_t(std::min<uint32_t>(SourceLineNo, 0xFFFF));
            AsmSections.push_back(TAsmSection{line, line, pendingSection.substr(0, 40)});
            sectionOpen = true;
        }
        pending = Directive::None;
    };

    for (size_t li = 0; li < listing.size() && sourceAt < source.size(); ++li) {
        const std::string &line = listing[li];
        if (line == "SYMBOL TABLE LISTING")
            break;
        // A line of 24 characters or fewer carries no directive, and skipping it also keeps the
        // hex tests at indices 0 to 6 inside the line.
        if (line.size() <= 24)
            continue;
        std::string section;
        Directive d = SegmentDirective(line, section);
        if (d != Directive::None) {
            pending = d;
            pendingSection = section;
        }
        bool statement = IsHex(line[0]) && IsHex(line[1]) && IsHex(line[2]) && IsHex(line[3]) && IsHex(line[5]) &&
                         IsHex(line[6]);
        if (!statement)
            continue;
        uint16_t address = uint16_t(std::stoul(line.substr(0, 4), nullptr, 16));
        std::string text = line.size() > 29 ? line.substr(29, 100) : std::string();
        // A statement whose text has '=' as its 17th character is skipped without consuming any
        // source line.
        if (text.size() >= 17 && text[16] == '=')
            continue;
        std::string want = Bit7Cleared(text);
        // Source lines are read strictly forward, and every line read, matched or not, counts in
        // SourceLineNo, so line numbers stay those of the source file. When nothing matches, the
        // source is used up and the outer loop ends.
        while (sourceAt < source.size()) {
            std::string src = ExpandTabs(source[sourceAt++], 8).substr(0, 100);
            ++SourceLineNo;
            if (Bit7Cleared(src) == want) {
                // Line numbers must stay below 0xFFFF, which LineWork uses for "no statement".
                if (SourceLineNo > 65534)
                    RaiseLoadError(MsgTooManyLines);
                LineWork[SourceLineNo] = address;
                LineMax = std::max(LineMax, SourceLineNo);
                break;
            }
        }
        afterStatement();
    }
    // The final call closes a section still open at the last source line read.
    listingEnded = true;
    afterStatement();
}

} // namespace orlo
