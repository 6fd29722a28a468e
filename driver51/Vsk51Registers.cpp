// The 8051 driver's register record (rebuilt from the DATA mirror after
// each stop), AG_RegAcc/AG_AllReg, and the register view the host draws.
#include "driver51/Vsk51Driver.h"

#include "common/Bytes.h"
#include "common/Helpers.h"
#include "mcs51/Sfr.h"

#include <cstdio>
#include <cstring>

namespace orlo::driver {

namespace {

struct TViewItemDef {
    uint16_t Id;
    const char *Name;
    uint8_t Group;
};
const TViewItemDef kViewItems[23] = {
    {0, "r0   ", 0}, {1, "r1   ", 0}, {2, "r2   ", 0}, {3, "r3   ", 0}, {4, "r4   ", 0}, {5, "r5   ", 0},
    {6, "r6   ", 0}, {7, "r7   ", 0}, {16, "a    ", 1}, {17, "b    ", 1}, {18, "sp   ", 1}, {19, "dptr ", 1},
    {20, "PC  $", 1}, {22, "sec  ", 1}, {256, "psw", 1}, {257, "p  ", 1}, {258, "f1 ", 1}, {259, "ov ", 1},
    {260, "rs ", 1}, {261, "f0 ", 1}, {262, "ac ", 1}, {263, "cy ", 1}, {264, "   ", 1},
};
const char kGroupReg[] = "Reg";
const char kGroupSys[] = "Sys";
// PSW fields of items 257-263: (mask, shift).
const uint8_t kPswMask[7] = {0x01, 0x02, 0x04, 0x18, 0x20, 0x40, 0x80};
const uint8_t kPswShift[7] = {0, 1, 2, 3, 5, 6, 7};

uint16_t ItemId(const uint8_t *item) { return GetLe16(item + RV_ITEM_ID); }
uint32_t ItemLast(const uint8_t *item) { return GetLe32(item + RV_ITEM_LAST); }
void SetItemLast(uint8_t *item, uint32_t v)
{
    SetLe32(item + RV_ITEM_LAST, v);
    std::memset(item + 61, 0, 4);
}
void SetItemText(uint8_t *item, const std::string &text)
{
    std::memset(item + RV_ITEM_TEXT, 0, 32);
    std::memcpy(item + RV_ITEM_TEXT, text.data(), std::min<size_t>(text.size(), 31));
}

} // namespace

uint32_t TVsk51Driver::CurrentPC()
{
    std::lock_guard runLock(RunLock);
    uint32_t pc = (SavedPC & 0xFFFF) | 0xFF000000u;
    Regs.PC = SavedPC;
    return pc;
}

void TVsk51Driver::SetSavedPC(uint32_t value)
{
    SavedPC = value;
    Regs.PC = value;
}

void TVsk51Driver::ReadRegisters()
{
    if (RegistersValid || HostRunning)
        return;
    std::lock_guard runLock(RunLock);
    LastPC = CurrentPC();
    Regs.PC = LastPC;
    CheckSessionEnd();
    Regs.SP = DataMirror[sfr::SP];
    Regs.PSW = DataMirror[sfr::PSW];
    Regs.B = DataMirror[sfr::B];
    Regs.ACC = DataMirror[sfr::ACC];
    Regs.DPTR = uint16_t(DataMirror[sfr::DPL] | DataMirror[sfr::DPH] << 8);
    for (int n = 0; n < 8; ++n)
        Regs.R[size_t(n)] = DataMirror[RegisterAddress(Regs.PSW, unsigned(n))];
    RegistersValid = true;
}

void TVsk51Driver::SetRegisters(const TRegisterRecord &r)
{
    std::lock_guard runLock(RunLock);
    DataMirror[sfr::SP] = Stopped.SP = r.SP;
    DataMirror[sfr::PSW] = Stopped.PSW = r.PSW;
    DataMirror[sfr::B] = Stopped.B = r.B;
    DataMirror[sfr::ACC] = Stopped.ACC = r.ACC;
    DataMirror[sfr::DPL] = Stopped.DPL = uint8_t(r.DPTR);
    DataMirror[sfr::DPH] = Stopped.DPH = uint8_t(r.DPTR >> 8);
    const uint8_t bank = RegisterAddress(r.PSW, 0);
    for (int n = 0; n < 8; ++n)
        DataMirror[size_t(bank + n)] = r.R[size_t(n)];
    if (bank == 0)
        Stopped.IRam0 = r.R[0];
    // DATA reads between two stops come from the cache: it holds the new
    // bank and SFR bytes as the mirror does.
    MirrorIntoDataCache(bank, 8);
    for (const TCoreRegister &c : CoreRegisters)
        MirrorIntoDataCache(c.Address, 1);
    SetSavedPC(r.PC);
    Regs = r;
    // The registers reach the chip now: the bank through the write-internal-
    // RAM command, SP, B, ACC, PSW, DPTR and the PC as the stopped state.
    WriteIRam(bank, 8);
    WriteStoppedState();
    CheckSessionEnd();
}

uint32_t TVsk51Driver::AG_RegAcc(uint32_t code, uint32_t index, void *value)
{
    if (Refused())
        return 1;
    uint32_t result = 3;
    if (code == 1) {
        ReadRegisters();
        if (value) {
            if (index < 8)
                *static_cast<uint8_t *>(value) = Regs.R[index];
            else if (index == 20)
                *static_cast<uint8_t *>(value) = Regs.ACC;
            else if (index == 24)
                *static_cast<uint16_t *>(value) = Regs.DPTR;
            else if (index == 0x500)
                *static_cast<uint32_t *>(value) = Regs.PC;
        }
        result = 0;
    } else if (code == 2) {
        // The write changes one register of the registers as they are now
        // (a memory write since the last read may have changed the bank,
        // SP, B or DPTR): the record is rebuilt first when it is stale.
        ReadRegisters();
        std::lock_guard runLock(RunLock);
        if (value) {
            bool set = true;
            if (index < 8) {
                Regs.R[index] = *static_cast<const uint8_t *>(value);
                DataMirror[RegisterAddress(DataMirror[sfr::PSW], unsigned(index))] = Regs.R[index];
            } else if (index == 20) {
                Regs.ACC = DataMirror[sfr::ACC] = *static_cast<const uint8_t *>(value);
            } else if (index == 24) {
                Regs.DPTR = *static_cast<const uint16_t *>(value);
                DataMirror[sfr::DPL] = uint8_t(Regs.DPTR);
                DataMirror[sfr::DPH] = uint8_t(Regs.DPTR >> 8);
            } else if (index == 0x500) {
                LastPC = *static_cast<const uint32_t *>(value);
                SetSavedPC(LastPC);
                // The next go or step sends the PC; it also reaches the chip now.
                WriteStoppedState();
                set = false;
            } else {
                set = false;
            }
            if (set)
                SetRegisters(Regs);
        }
        RegistersValid = true;
        result = 0;
    }
    ClosingStep(false);
    return result;
}

uint32_t TVsk51Driver::AG_AllReg(uint32_t code, void *)
{
    if (Refused())
        return 1;
    uint32_t result = 3;
    if (code == 1) {
        ReadRegisters();
        result = 0;
    } else if (code == 2) {
        ReadRegisters();
        SetRegisters(Regs);
        RegistersValid = true;
        result = 0;
    }
    ClosingStep(false);
    return result;
}

void TVsk51Driver::RegisterView()
{
    ViewGroups[0] = {0, 1, kGroupReg};
    ViewGroups[1] = {0, 1, kGroupSys};
    std::memset(ViewItems, 0, sizeof ViewItems);
    for (int i = 0; i < 23; ++i) {
        uint8_t *item = ViewItems + i * RV_ITEM_SIZE;
        item[0] = 1;
        item[1] = kViewItems[i].Group;
        item[RV_ITEM_ID] = uint8_t(kViewItems[i].Id);
        item[RV_ITEM_ID + 1] = uint8_t(kViewItems[i].Id >> 8);
        std::strncpy(reinterpret_cast<char *>(item + RV_ITEM_NAME), kViewItems[i].Name, 17);
    }
    ViewRecord[rvGroupCount] = 2;
    ViewRecord[rvItemCount] = 23;
    ViewRecord[rvGroups] = reinterpret_cast<THostSlot>(ViewGroups);
    ViewRecord[rvItems] = reinterpret_cast<THostSlot>(ViewItems);
    THostRegGetValue get = [](uint8_t *item, uint32_t code) { return Vsk51Driver().ViewGetValue(item, code); };
    THostRegSetValue set = [](uint8_t *item, uint32_t value) { return Vsk51Driver().ViewSetValue(item, value); };
    ViewRecord[rvGetValue] = reinterpret_cast<THostSlot>(get);
    ViewRecord[rvSetValue] = reinterpret_cast<THostSlot>(set);
    CallHost(hcRegisterView, ViewRecord);
}

std::string TVsk51Driver::DurationText(uint64_t ticks)
{
    // Ticks of 10 ns: ticks / 100 microseconds, each tick 10 thousandths.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu.%03llu", (unsigned long long)(ticks / 100),
                  (unsigned long long)(ticks % 100 * 10));
    return MicrosecondsText(buf);
}

void TVsk51Driver::FormatItem(uint8_t *item)
{
    item[RV_ITEM_UPDATED] = 0;
    uint16_t id = ItemId(item);
    const TRegisterRecord &r = ViewCopy;
    char text[40] = {};
    uint32_t value = 0;
    bool hasText = item[RV_ITEM_TEXT] != 0;
    uint32_t last = ItemLast(item);
    if (id == 20) {
        value = r.PC & 0xFFFF;
        std::snprintf(text, sizeof text, "0x%04X", unsigned(value));
        SetItemText(item, text);
        item[RV_ITEM_UPDATED] = 1;
        item[RV_ITEM_CHANGED] = 0;
        SetItemLast(item, r.PC);
        return;
    }
    if (id == 22) {
        uint64_t ticks = uint64_t(RunTimerHigh) << 32 | RunTimerLow;
        SetItemText(item, DurationText(ticks));
        item[RV_ITEM_UPDATED] = 1;
        item[RV_ITEM_CHANGED] = 0;
        SetItemLast(item, uint32_t(ticks));
        return;
    }
    if (id == 264)
        return;
    if (id < 8) {
        value = r.R[id];
        std::snprintf(text, sizeof text, "0x%02X", unsigned(value));
    } else if (id >= 16 && id <= 18) {
        value = id == 16 ? r.ACC : id == 17 ? r.B : r.SP;
        std::snprintf(text, sizeof text, "0x%02X", unsigned(value));
    } else if (id == 19) {
        value = r.DPTR;
        std::snprintf(text, sizeof text, "0x%04X", unsigned(value));
    } else if (id == 256) {
        value = r.PSW;
        std::snprintf(text, sizeof text, "0x%02X", unsigned(value));
    } else if (id >= 257 && id <= 263) {
        int f = id - 257;
        value = uint32_t((r.PSW & kPswMask[f]) >> kPswShift[f]);
        std::snprintf(text, sizeof text, "%X  ", unsigned(value));
    } else {
        return;
    }
    if (value != last || !hasText)
        SetItemText(item, text);
    if (value != last) {
        item[RV_ITEM_CHANGED] = 1;
        item[RV_ITEM_UPDATED] = 1;
    } else if (item[RV_ITEM_CHANGED]) {
        item[RV_ITEM_CHANGED] = 0;
        item[RV_ITEM_UPDATED] = 1;
    }
    SetItemLast(item, value);
}

uint32_t TVsk51Driver::ViewGetValue(uint8_t *item, uint32_t code)
{
    if (DriverFatal)
        return 0;
    if ((code & 0xF0000000u) == 0x80000000u) {
        ReadRegisters();
        std::lock_guard runLock(RunLock);
        ViewCopy = Regs;
        if (HostPCCell)
            *HostPCCell = CodeAddress(Regs.PC);
        if (DriverFatal) {
            CloseSession();
            PostShutdown();
        }
        return 0;
    }
    if ((code & 0xF0000000u) == 0x40000000u || !item)
        return 0;
    std::lock_guard runLock(RunLock);
    FormatItem(item);
    return 0;
}

uint32_t TVsk51Driver::ViewSetValue(uint8_t *item, uint32_t value)
{
    if (DriverFatal || HostRunning || !item)
        return 0;
    uint16_t id = ItemId(item);
    // The run time and the item after the PC show values that an edit
    // leaves alone; the edit still ends as every other does.
    const bool readOnly = id == 21 || id == 22;
    if (!readOnly) {
        // The edit changes the edited register of the registers as they are
        // now, not of the window's copy from its last refresh (a step or a
        // write since then would be undone).
        ReadRegisters();
        std::lock_guard runLock(RunLock);
        TRegisterRecord r = Regs;
        if (id < 8)
            r.R[id] = uint8_t(value);
        else if (id == 16)
            r.ACC = uint8_t(value);
        else if (id == 17)
            r.B = uint8_t(value);
        else if (id == 18)
            r.SP = uint8_t(value);
        else if (id == 19)
            r.DPTR = uint16_t(value);
        else if (id == 20)
            r.PC = (value & 0xFFFF) | 0xFF000000u;
        else if (id == 256)
            r.PSW = uint8_t(value);
        else if (id >= 257 && id <= 263) {
            int f = id - 257;
            r.PSW = uint8_t((r.PSW & ~kPswMask[f]) | ((value << kPswShift[f]) & kPswMask[f]));
        } else {
            return 0;
        }
        // RS only selects the bank, as on the chip: R0-R7 are the new
        // bank's bytes, and no RAM changes.
        if (RegisterAddress(r.PSW, 0) != RegisterAddress(Regs.PSW, 0))
            for (int n = 0; n < 8; ++n)
                r.R[size_t(n)] = DataMirror[RegisterAddress(r.PSW, unsigned(n))];
        SetRegisters(r);
        ViewCopy = r;
    }
    ClosingStep(false);
    return 1;
}

} // namespace orlo::driver
