/*
 * Builds the default key table once, on first use, and turns key-downs into editor commands with
 * it. An entry matches a key with its exact modifier set. An entry with a second key makes the
 * first stroke pending, and the next stroke either completes an entry with that same first stroke
 * or cancels the sequence. Caret moves get Shift and Ctrl+Shift forms at their command plus
 * ccExtend.
 */
#include "editor/KeyController.h"

namespace orlo {

const std::vector<TKeyEntry> &DefaultKeyTable()
{
    // A function-local static is built by the lambda on the first call only.
    static const std::vector<TKeyEntry> table = [] {
        std::vector<TKeyEntry> t;
        auto one = [&](int key, unsigned mods, uint16_t cmd) { t.push_back({key, mods, 0, 0, cmd}); };
        auto two = [&](int k1, unsigned m1, int k2, unsigned m2, uint16_t cmd, bool anyCtrl = false) {
            t.push_back({k1, m1, k2, m2, cmd, anyCtrl});
        };
        one(vkLeft, 0, ccLeft);
        one(vkRight, 0, ccRight);
        one(vkUp, 0, ccUp);
        one(vkDown, 0, ccDown);
        one(vkLeft, kmCtrl, ccWordLeft);
        one(vkRight, kmCtrl, ccWordRight);
        one(vkHome, 0, ccHome);
        one(vkEnd, 0, ccEnd);
        one(vkPrior, 0, ccPrevPage);
        one(vkNext, 0, ccNextPage);
        one(vkPrior, kmCtrl, ccTopOfPage);
        one(vkNext, kmCtrl, ccBotOfPage);
        one(vkHome, kmCtrl, ccFirstLine);
        one(vkEnd, kmCtrl, ccLastLine);
        for (auto [key, cmd] : {std::pair{vkLeft, ccLeft}, {vkRight, ccRight}, {vkUp, ccUp}, {vkDown, ccDown},
                                {vkHome, ccHome}, {vkEnd, ccEnd}, {vkPrior, ccPrevPage}, {vkNext, ccNextPage}})
            one(key, kmShift, uint16_t(cmd + ccExtend));
        for (auto [key, cmd] : {std::pair{vkLeft, ccWordLeft}, {vkRight, ccWordRight}, {vkHome, ccFirstLine},
                                {vkEnd, ccLastLine}, {vkPrior, ccTopOfPage}, {vkNext, ccBotOfPage}})
            one(key, kmCtrl | kmShift, uint16_t(cmd + ccExtend));
        one(vkDelete, 0, ccDel);
        one(vkBack, 0, ccBack);
        one(vkBack, kmShift, ccBack);
        one('Y', kmCtrl, ccDelLine);
        two('Q', kmCtrl, 'Y', 0, ccDelEol, true);
        one(vkInsert, 0, ccIns);
        one(vkReturn, kmCtrl, ccNewLine);
        one('N', kmCtrl, ccNewLine);
        one(vkTab, 0, ccTab);
        one(vkTab, kmCtrl, ccTab);
        one('X', kmCtrl, ccCut);
        one(vkDelete, kmShift, ccCut);
        one('C', kmCtrl, ccCopy);
        one(vkInsert, kmCtrl, ccCopy);
        one('V', kmCtrl, ccPaste);
        one(vkInsert, kmShift, ccPaste);
        one('Z', kmCtrl, ccUndo);
        one('Z', kmCtrl | kmShift, ccRedo);
        // A marker can be reached both by Ctrl+digit and by Ctrl+Q then the digit; Ctrl+K then the
        // digit sets it.
        for (int n = 0; n < 10; ++n)
            one('0' + n, kmCtrl, uint16_t(ccGotoMarker0 + n));
        for (int n = 0; n < 10; ++n)
            two('Q', kmCtrl, '0' + n, 0, uint16_t(ccGotoMarker0 + n));
        for (int n = 0; n < 10; ++n)
            two('K', kmCtrl, '0' + n, 0, uint16_t(ccSetMarker0 + n));
        two('K', kmCtrl, 'I', kmCtrl, ccBlockIndent);
        two('K', kmCtrl, 'U', kmCtrl, ccBlockUnindent);
        one(vkBack, kmAlt, ccRestore);
        return t;
    }();
    return table;
}

TKeyController::TResult TKeyController::Translate(int key, unsigned mods, uint16_t &command)
{
    const auto &table = DefaultKeyTable();
    command = ccNone;
    if (pending_) {
        const int first = pending_;
        const unsigned firstMods = pendingMods_;
        // Pending is cleared before the lookup, so any second stroke ends the sequence whether it
        // matches or not.
        pending_ = 0;
        for (const TKeyEntry &e : table) {
            if (e.Key1 != first || e.Mods1 != firstMods || e.Key2 != key)
                continue;
            // AnyCtrl2 ignores only the Ctrl bit: Y and Ctrl+Y both match Mods2 0, but Shift+Y
            // does not.
            if (e.Mods2 == mods || (e.AnyCtrl2 && (mods & ~unsigned(kmCtrl)) == e.Mods2)) {
                command = e.Command;
                return TResult::Command;
            }
        }
        return TResult::Cancelled;
    }
    for (const TKeyEntry &e : table) {
        // The first entry with this key and these exact modifiers decides. If that entry has a
        // second key, the stroke becomes pending, even though one-key entries for the same stroke
        // may come later in the table.
        if (e.Key1 == key && e.Mods1 == mods) {
            if (e.Key2 != 0) {
                pending_ = key;
                pendingMods_ = mods;
                return TResult::Pending;
            }
            command = e.Command;
            return TResult::Command;
        }
    }
    return TResult::Unclaimed;
}

} // namespace orlo
