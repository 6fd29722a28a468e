// What the script's commands read of the target through the driver
// library: the exports present, a HEX file's download, the registers, the
// register view and the state line of a stop.
#include "agdihost/Script.h"
#include "toolchain/hex/IntelHex.h"

#include <fstream>
#include <stdexcept>

namespace orlo::agdihost {

// Counts how many of the twelve export pointers are set, giving 0 to 12; !! turns each pointer
// into 0 or 1.
int TScript::Present()
{
    auto &X = h.X;
    return !!X.HistFunc + !!X.Serial + !!X.GoStep + !!X.BreakFunc + !!X.BpInfo + !!X.MemAtt + !!X.RegAcc +
           !!X.AllReg + !!X.MemAcc + !!X.Init + !!X.Enum + !!X.Cap;
}

void TScript::Load(const std::string &file)
{
    // The loop below walks h.LoadRanges as SetLoadRanges stored them, not HexRanges' result
    // directly.
    h.SetLoadRanges(HexRanges(file));
    for (auto &lr : h.LoadRanges) {
        // The first slot holds the range's start; aggregate initialisation zeroes every other
        // slot.
        THostSlot rec[arSlots] = {lr.Slots[lrStart], 0};
        uint32_t r = h.X.MemAcc(3, lr.Data.data(), rec, uint32_t(lr.Data.size()));
        Print("load range " + H(lr.Slots[lrStart], 4) + " length " + std::to_string(lr.Data.size()) +
              " result=" + std::to_string(r));
        // A failed range is reported, and the loop goes on to the next range.
        if (r != 0)
            ExportFailed("AG_MemAcc", 3, r);
    }
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> TScript::HexRanges(const std::string &file)
{
    std::ifstream f(file);
    if (!f)
        throw std::runtime_error("cannot read " + file);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    orlo::THexParseResult parsed;
    // Addresses are limited to 2^32 for the ARM driver and to 65536 otherwise; a parse failure
    // carries the parser's own message.
    if (!orlo::ParseIntelHex(text, Arm ? size_t(1) << 32 : 65536, parsed))
        throw std::runtime_error("bad HEX file " + file + ": " + parsed.Error);
    if (parsed.Records.empty())
        throw std::runtime_error("no data in " + file);
    // Adjacent records make one range.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> ranges;
    for (auto &r : parsed.Records) {
        // Records join only when each one starts exactly where the previous range ends, in file
        // order and without sorting. A 16-byte range at 0x100 and a record at 0x110 make one
        // 32-byte range; a record at 0x120 would start a new one.
        if (!ranges.empty() && ranges.back().first + ranges.back().second.size() == r.Address)
            ranges.back().second.insert(ranges.back().second.end(), r.Data.begin(), r.Data.end());
        else
            ranges.push_back({r.Address, r.Data});
    }
    return ranges;
}

std::string TScript::ArmRegisters()
{
    std::string s = "regs";
    uint32_t refused = 0;
    // Registers 0 to 15 are printed in 8 digits each, and a refusal is marked per register; the
    // first nonzero result is the one reported, once.
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t v = 0;
        uint32_t r = h.X.RegAcc(1, i, &v);
        s += " R" + std::to_string(i) + "=" + (r ? "refused" : H(v, 8));
        refused = refused ? refused : r;
    }
    if (refused)
        ExportFailed("AG_RegAcc", 1, refused);
    return s;
}

std::string TScript::Registers()
{
    auto &X = h.X;
    std::string s = "regs";
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t v = 0;
        // Each value is read into a variable of the width it is printed in.
        uint32_t r = X.RegAcc(1, i, &v);
        s += " R" + std::to_string(i) + "=" + (r ? "refused" : H(v, 2));
    }
    uint8_t acc = 0;
    uint16_t dptr = 0;
    uint32_t pc = 0;
    uint32_t ra = X.RegAcc(1, 20, &acc), rd = X.RegAcc(1, 24, &dptr), rp = X.RegAcc(1, 0x500, &pc);
    s += " A=" + (ra ? std::string("refused") : H(acc, 2));
    s += " DPTR=" + (rd ? std::string("refused") : H(dptr, 4));
    s += " PC=" + (rp ? std::string("refused") : H(pc, 8));
    // ExportFailed is called at most once, with the first nonzero code. When only one of R0-R7 was
    // refused, the reported result is 1 because their codes are not kept.
    if (ra || rd || rp || s.find("refused") != std::string::npos)
        ExportFailed("AG_RegAcc", 1, ra ? ra : rd ? rd : rp ? rp : 1);
    return s;
}

uint8_t *TScript::ViewItem(uint16_t id)
{
    if (!h.RegisterView)
        return nullptr;
    auto *items = reinterpret_cast<uint8_t *>(h.RegisterView[rvItems]);
    // A linear search over items RV_ITEM_SIZE bytes apart. The id is two bytes with the low byte
    // first: bytes 0x00, 0x01 give 256.
    for (THostSlot i = 0; i < h.RegisterView[rvItemCount]; ++i) {
        uint8_t *item = items + i * RV_ITEM_SIZE;
        if (uint16_t(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8) == id)
            return item;
    }
    return nullptr;
}

std::string TScript::ItemText(uint16_t id)
{
    uint8_t *item = ViewItem(id);
    // The text is read up to its NUL; an item that is missing gives "".
    return item ? std::string(reinterpret_cast<const char *>(item + RV_ITEM_TEXT)) : "";
}

void TScript::View(bool print)
{
    if (!h.RegisterView)
        throw std::runtime_error("no register view");
    // The first call is made with a null item before the items are refreshed one by one with
    // get(item, 0).
    auto get = reinterpret_cast<THostRegGetValue>(h.RegisterView[rvGetValue]);
    get(nullptr, 0x80000000u);
    auto *items = reinterpret_cast<uint8_t *>(h.RegisterView[rvItems]);
    auto *groups = reinterpret_cast<THostRegGroup *>(h.RegisterView[rvGroups]);
    if (print) {
        std::string line = "view groups";
        for (THostSlot g = 0; g < h.RegisterView[rvGroupCount]; ++g)
            line += " \"" + std::string(groups[g].Name) + (groups[g].One ? "\"(open)" : "\"");
        Print(line);
    }
    for (THostSlot i = 0; i < h.RegisterView[rvItemCount]; ++i) {
        uint8_t *item = items + i * RV_ITEM_SIZE;
        get(item, 0);
        if (print)
            Print("item " + std::to_string(item[RV_ITEM_ID] | item[RV_ITEM_ID + 1] << 8) + " group=" +
                  std::to_string(item[1]) + " name=\"" + reinterpret_cast<const char *>(item + RV_ITEM_NAME) +
                  "\" text=\"" + reinterpret_cast<const char *>(item + RV_ITEM_TEXT) +
                  "\" changed=" + std::to_string(item[RV_ITEM_CHANGED]));
    }
}

std::string TScript::State()
{
    // The view is refreshed first, so ItemText reads the values of the current stop.
    View(false);
    uint8_t r[8] = {}, acc = 0;
    uint16_t dptr = 0;
    uint32_t pc = 0;
    // Results are ignored here, unlike in Registers; a refused read leaves the zero it started
    // with.
    for (uint32_t i = 0; i < 8; ++i)
        h.X.RegAcc(1, i, &r[i]);
    h.X.RegAcc(1, 20, &acc);
    h.X.RegAcc(1, 24, &dptr);
    h.X.RegAcc(1, 0x500, &pc);
    // The PC is masked to its low 16 bits, and three fields come from the view's item texts with
    // their first two characters dropped.
    std::string s = "PC=" + H(pc & 0xFFFF, 4) + " A=" + H(acc, 2) + " B=" + ItemText(17).substr(2) +
                    " PSW=" + ItemText(256).substr(2) + " SP=" + ItemText(18).substr(2) + " DPTR=" + H(dptr, 4) +
                    " R=";
    // R0 to R7 are printed as two-digit hex values separated by spaces.
    for (int i = 0; i < 8; ++i)
        s += (i ? " " : "") + H(r[i], 2);
    return s;
}

} // namespace orlo::agdihost
