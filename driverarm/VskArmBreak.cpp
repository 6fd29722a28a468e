// Execution breakpoints of the ARM driver: the code comparators of the
// flash patch unit for code addresses, BKPT patches in RAM, and the host's
// breakpoint exports.
#include "driverarm/VskArmDriver.h"
#include "driverarm/flash/ArmFlash.h"

#include "common/Prompt.h"
#include "driverarm/ArmMessages.h"

#include <algorithm>
#include <cstdio>

namespace orlo::driver {

int TVskArmDriver::SwitchBreakpoint(bool on, const THostSlot *node)
{
    return SwitchBreakAddress(on, SlotU32(node, hbAddress));
}

bool TVskArmDriver::InFlashRegion(uint32_t address) const
{
    // The flash regions come from the flash algorithms; without any, the
    // code region (below 20000000h) counts as flash, the region the flash
    // patch unit matches.
    if (Flash->AnyRegion())
        return Flash->InFlashRegion(address);
    return address < 0x20000000u;
}

bool TVskArmDriver::TryComparator(uint32_t address)
{
    if (!InFlashRegion(address))
        return false;
    // Bit 1 of the address selects which halfword of the word the comparator replaces. For
    // 8000102h the comparator becomes 8000100h | 80000000h | 1 = 88000101h. A later breakpoint at
    // 8000100h ORs in 40000000h on the same comparator.
    uint32_t a = address & 0x1FFFFFFF;
    uint32_t replace = (a & 2) ? 0x80000000u : 0x40000000u;
    // Slots are filled in order after a fill(0), so used slots always precede free ones. A
    // comparator already holding the same word is therefore met before the first free slot.
    for (int i = 0; i < BreakComparatorCount; ++i) {
        uint32_t &c = BreakComparators[size_t(i)];
        if (c == 0) {
            c = (a & 0x1FFFFFFC) | replace | 1;
            return true;
        }
        if ((c & 0x1FFFFFFC) == (a & ~3u)) {
            c |= replace | 1;
            return true;
        }
    }
    // All BreakComparatorCount slots hold other words: the caller falls back to a patch. Addresses
    // outside the flash region also land here, without using a slot.
    return false;
}

void TVskArmDriver::InstallBreakpoints(uint32_t pc, bool step)
{
    // The comparators and the patch set are rebuilt from scratch on each call.
    BreakComparators.fill(0);
    CurrentPatches.clear();
    for (uint32_t address : BreakAddrList) {
        // When stepping, the breakpoint at the current PC is left out so that the step can leave
        // that instruction.
        if (step && address == pc)
            continue;
        // Addresses that get no comparator become patches. Duplicates are dropped, and patches
        // past MaxPatches are silently left out.
        if (!TryComparator(address) && CurrentPatches.size() < MaxPatches &&
            std::find(CurrentPatches.begin(), CurrentPatches.end(), address) == CurrentPatches.end())
            CurrentPatches.push_back(address);
    }
    // BuildPatchChanges compares CurrentPatches with the old PatchList. This must happen before
    // ApplyPatchChanges, which ends by replacing PatchList.
    BuildPatchChanges();
    ApplyPatchChanges();
    WriteBreakComparators(0);
}

void TVskArmDriver::ClearComparators()
{
    BreakComparators.fill(0);
    WriteBreakComparators(0);
}

void TVskArmDriver::BuildPatchChanges()
{
    // Old patches no longer wanted become restores carrying their saved halfword. Addresses
    // present in both lists give no change, so an unchanged patch is not rewritten.
    PatchChanges.clear();
    for (const TArmPatch &p : PatchList)
        if (std::find(CurrentPatches.begin(), CurrentPatches.end(), p.Address) == CurrentPatches.end())
            PatchChanges.push_back({p.Address, p.Replaced, false, false});
    // New patches are queued as additions, with Replaced starting at 0.
    for (uint32_t a : CurrentPatches)
        if (std::none_of(PatchList.begin(), PatchList.end(), [&](const TArmPatch &p) { return p.Address == a; }))
            PatchChanges.push_back({a, 0, true, false});
}

std::string TVskArmDriver::IgnoreMessage(const std::vector<uint32_t> &addresses, size_t from) const
{
    // For example, with five addresses and from 0, the first three are listed as " 0x%08X" joined
    // by commas, followed by ", ...".
    std::string s = Text(arm::MsgBreakpointsOver) + std::to_string(BreakComparatorCount) + " " + Text(arm::MsgCannotSetHardwareBreakpoint) + "\r\n" + Text(arm::MsgIgnore);
    size_t shown = 0;
    for (size_t i = from; i < addresses.size() && shown < 3; ++i, ++shown) {
        char b[16];
        std::snprintf(b, sizeof b, " 0x%08X", addresses[i]);
        s += (shown ? "," : "") + std::string(b);
    }
    if (addresses.size() - from > 3)
        s += ", ...";
    return s;
}

void TVskArmDriver::ShowIgnore(const std::vector<uint32_t> &addresses, size_t from)
{
    DriverMessageBox(arm::MsgBreakpointsOver, IgnoreMessage(addresses, from), int(PromptKind::Warning), BtnOk);
}

void TVskArmDriver::ApplyPatchChanges()
{
    // Without changes, CommitPatches is not run either, and PatchList stays as it was.
    if (PatchChanges.empty())
        return;
    // Changes in flash: the sectors are re-programmed through the region's
    // flash algorithm ("Enable Software BP"), or the changes are ignored
    // with the message.
    Flash->ApplyFlashChanges(PatchChanges);
    std::vector<uint32_t> flash;
    // Additions in the code region while no flash region is configured cannot be written. They are
    // gathered for one warning.
    for (const TArmPatchChange &c : PatchChanges)
        if (!c.Done && InFlashRegion(c.Address) && !Flash->AnyRegion() && c.Add)
            flash.push_back(c.Address);
    if (!flash.empty())
        ShowIgnore(flash, 0);
    // Such changes are marked done so that the RAM loop below skips them. CommitPatches then keeps
    // none of these additions, and drops these restores.
    for (TArmPatchChange &c : PatchChanges) {
        if (!Flash->AnyRegion() && InFlashRegion(c.Address))
            c.Done = true;
    }
    for (TArmPatchChange &c : PatchChanges) {
        // A flash change that did not go through is not written as RAM.
        if (c.Done || InFlashRegion(c.Address))
            continue;
        // The pod link is read and written in whole words. A patch at 20000106h reads word
        // 20000104h and changes the halfword at byte 2.
        uint32_t word = c.Address & ~3u;
        uint8_t b[4];
        // A failed read or write stops the loop. The remaining changes stay not done, which
        // CommitPatches uses to drop additions and keep restores.
        if (!ReadMemoryBlock(word, b, 4))
            break;
        ApplyPatchChange(c, b + ((c.Address & 2) ? 2 : 0));
        if (!WriteMemoryBlock(word, b, 4))
            break;
        c.Done = true;
    }
    // CommitPatches runs even after a failure, so PatchList always reflects what reached the
    // target.
    CommitPatches();
}

void TVskArmDriver::CommitPatches()
{
    // The new list follows CurrentPatches' order. An addition is kept only if it was done and not
    // in a flash region that has no algorithm. A failed addition is left out, so the next
    // InstallBreakpoints queues it again.
    std::vector<TArmPatch> next;
    for (uint32_t a : CurrentPatches) {
        auto change = std::find_if(PatchChanges.begin(), PatchChanges.end(),
                                   [&](const TArmPatchChange &c) { return c.Add && c.Address == a; });
        if (change != PatchChanges.end()) {
            if (change->Done && (!InFlashRegion(a) || Flash->AnyRegion()))
                next.push_back({a, change->Replaced});
            continue;
        }
        auto old = std::find_if(PatchList.begin(), PatchList.end(), [&](const TArmPatch &p) { return p.Address == a; });
        if (old != PatchList.end())
            next.push_back(*old);
    }
    // Patches whose restore did not go through stay listed, so that reads
    // keep showing the replaced code and a later run restores them.
    for (const TArmPatchChange &c : PatchChanges)
        if (!c.Add && !c.Done)
            next.push_back({c.Address, c.Replaced});
    // PatchChanges is emptied so that a later ApplyPatchChanges cannot replay these changes.
    PatchList = std::move(next);
    PatchChanges.clear();
}

void TVskArmDriver::RebuildWhileRunning()
{
    // While the host runs, only the comparators are rebuilt; no patch is written. The list is
    // rebuilt from kind-0 nodes that are enabled and have ArmAttrBreakSet without ArmAttrBreakOff.
    BreakAddrList.clear();
    ForEachNode([&](THostSlot *n) {
        if (!Enabled(n) || Kind(n) != 0)
            return;
        uint32_t *w = AttrPointer(SlotU32(n, hbAddress));
        if (w && (*w & ArmAttrBreakSet) && !(*w & ArmAttrBreakOff))
            AddBreakAddress(SlotU32(n, hbAddress));
    });
    BreakComparators.fill(0);
    // At the first address without a comparator (a full set, or an address outside the flash
    // region), the warning lists it and the ones after it. The rest get no comparator.
    for (size_t i = 0; i < BreakAddrList.size(); ++i) {
        if (!TryComparator(BreakAddrList[i])) {
            ShowIgnore(BreakAddrList, i);
            break;
        }
    }
    WriteBreakComparators(1);
}

void TVskArmDriver::StartBreakpoints()
{
    // The flash regions are prepared before any breakpoint work, because InFlashRegion and
    // ApplyFlashChanges depend on them.
    Flash->PrepareFlashRegions();
    BreakAddrList.clear();
    PatchList.clear();
    CurrentPatches.clear();
    PatchChanges.clear();
}

void TVskArmDriver::EndBreakpoints()
{
    // Every listed patch is queued as a restore while CurrentPatches is empty, so
    // ApplyPatchChanges puts the replaced halfwords back.
    PatchChanges.clear();
    for (const TArmPatch &p : PatchList)
        PatchChanges.push_back({p.Address, p.Replaced, false, false});
    CurrentPatches.clear();
    ApplyPatchChanges();
    BreakAddrList.clear();
    PatchList.clear();
    CurrentPatches.clear();
    PatchChanges.clear();
    // Freed last, because the restores above still consult the flash regions.
    Flash->FreeFlashRegions();
}

THostSlot *TVskArmDriver::AG_BreakFunc(uint32_t code, THostSlot *record, THostSlot *node)
{
    // After a shutdown the session is over: no box, no second notice.
    if (DriverFatal)
        return nullptr;
    if (record)
        SetSlot(record, arErrorAddress, 0);
    if (!node)
        return nullptr;
    uint32_t *w = AttrPointer(SlotU32(node, hbAddress));
    // Codes 1 and 4 make the attribute bits follow the node's enabled state. Code 2 clears both
    // bits. For code 5, a kind-2 node is answered with nullptr.
    switch (code) {
    case 1:
    case 4:
        if (w) {
            if (Enabled(node))
                *w = (*w | ArmAttrBreakSet) & ~ArmAttrBreakOff;
            else
                *w = (*w | ArmAttrBreakOff) & ~ArmAttrBreakSet;
        }
        break;
    case 2:
        if (w)
            *w &= ~(ArmAttrBreakSet | ArmAttrBreakOff);
        break;
    case 5:
        if (Kind(node) == 2)
            node = nullptr;
        break;
    default:
        break;
    }
    // Only the codes that can change attribute bits rebuild the comparators while the host runs.
    if (HostRunning && (code == 1 || code == 2 || code == 4))
        RebuildWhileRunning();
    ClosingStep(true);
    return node;
}

uint32_t TVskArmDriver::AG_BpInfo(uint32_t code, THostSlot *address)
{
    if (DriverFatal)
        return 0;
    uint32_t result = 0;
    // Visits only kind-0 nodes that have an attribute word, passing that word by reference so that
    // the callbacks can change it.
    auto eachExec = [&](auto fn) {
        ForEachNode([&](THostSlot *n) {
            if (Kind(n) != 0)
                return;
            if (uint32_t *w = AttrPointer(SlotU32(n, hbAddress)))
                fn(n, *w);
        });
    };
    switch (code) {
    case 1:
    case 7:
        if (address) {
            uint32_t *w = AttrPointer(SlotU32(address, 0));
            // The mask D00h keeps ArmAttrBreakSet, ArmAttrBreakOff and bit 8. A null address
            // answers 0.
            result = w ? (*w & 0xD00) : NoAttributeWord;
        }
        break;
    case 5:
        // Code 5 turns each enabled, set breakpoint off and answers how many changed.
        eachExec([&](THostSlot *n, uint32_t &w) {
            if (Enabled(n) && (w & ArmAttrBreakSet)) {
                w = (w & ~ArmAttrBreakSet) | ArmAttrBreakOff;
                ++result;
            }
        });
        break;
    case 6:
        // Code 6 clears both bits on every visited node and counts every one, whether or not it
        // had bits set.
        eachExec([&](THostSlot *, uint32_t &w) {
            w &= ~(ArmAttrBreakSet | ArmAttrBreakOff);
            ++result;
        });
        break;
    case 8:
    case 9:
    case 10:
    case 11:
        if (address) {
            if (uint32_t *w = AttrPointer(SlotU32(address, 0))) {
                // Code 8 turns an off breakpoint on, code 9 turns a set one off, code 10 clears
                // both bits, and code 11 sets it whatever its state.
                if (code == 8 && (*w & ArmAttrBreakOff))
                    *w = (*w & ~ArmAttrBreakOff) | ArmAttrBreakSet;
                else if (code == 9 && (*w & ArmAttrBreakSet))
                    *w = (*w & ~ArmAttrBreakSet) | ArmAttrBreakOff;
                else if (code == 10)
                    *w &= ~(ArmAttrBreakSet | ArmAttrBreakOff);
                else if (code == 11)
                    *w = (*w | ArmAttrBreakSet) & ~ArmAttrBreakOff;
            } else {
                result = NoAttributeWord;
            }
        }
        break;
    default:
        break;
    }
    // Same rebuild rule as AG_BreakFunc, limited to the codes that change bits.
    if (HostRunning && (code == 5 || code == 6 || (code >= 8 && code <= 11)))
        RebuildWhileRunning();
    ClosingStep(true);
    return result;
}

} // namespace orlo::driver
