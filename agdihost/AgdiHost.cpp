/*
 * Stands in for the debugger host a driver library expects: Load opens the library and resolves
 * its exports into X, and the host then owns the records the driver is handed, answers its
 * callback codes and stores post, send and sink calls under lock_ for Notes, Shutdowns and
 * Messages. Thunks with a context argument reach their host through it. The callback and idle
 * thunks have no context argument, so they go through the file-scope pointer to the host built
 * last. Every event line goes through Say to Log when Log is set.
 */
#include "agdihost/AgdiHost.h"

#include "common/Helpers.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace orlo::agdihost {

namespace {
TAgdiHost *current = nullptr;

} // namespace

// Iterates bytes as unsigned char, so bytes of 0x80 and above fail the control test and are copied
// unchanged. CR and LF get their two-character escapes. Other bytes below 0x20, and 0x7F, get \x
// followed by HexByte's text.
std::string Escape(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F)
            out += "\\x" + HexByte(c);
        else
            out += char(c);
    }
    return out;
}

TAgdiHost::TAgdiHost() : EnumRecord(UE_RECORD_SIZE, 0), OptionBuffer(UC_OPTION_BUFFER, 0)
{
    current = this;
    Window.ctx = this;
    Window.post = PostThunk;
    Window.send = SendThunk;
    Session[hsIdle] = reinterpret_cast<THostSlot>(&IdleThunk);
}

void TAgdiHost::IdleThunk(uint32_t, uint32_t)
{
    if (current)
        ++current->IdleCalls;
}

// Clears current only when it still points here, so destroying an older host leaves a newer one
// reachable.
TAgdiHost::~TAgdiHost()
{
    if (current == this)
        current = nullptr;
    // The library stays loaded: its driver object lives until the process ends.
}

// Fails only when dlopen fails. A missing export still returns true, with its name in missing and
// a null member in X, so callers check missing before calling through X. The sink and observer
// setters are looked up without get, so their absence never lands in missing.
bool TAgdiHost::Load(const std::string &path, const std::string &enumName, std::vector<std::string> &missing,
                     std::string &error)
{
    // RTLD_NOW binds every symbol now, so an unresolvable reference fails here with dlerror's text
    // rather than at a later call. RTLD_LOCAL keeps the library's symbols out of later lookups by
    // other libraries.
    lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib_) {
        error = dlerror();
        return false;
    }
    auto get = [&](const char *name) {
        void *p = dlsym(lib_, name);
        if (!p)
            missing.push_back(name);
        return p;
    };
    X.HistFunc = reinterpret_cast<TAG_HistFunc>(get("AG_HistFunc"));
    X.Serial = reinterpret_cast<TAG_Serial>(get("AG_Serial"));
    X.GoStep = reinterpret_cast<TAG_GoStep>(get("AG_GoStep"));
    X.BreakFunc = reinterpret_cast<TAG_BreakFunc>(get("AG_BreakFunc"));
    X.BpInfo = reinterpret_cast<TAG_BpInfo>(get("AG_BpInfo"));
    X.MemAtt = reinterpret_cast<TAG_MemAtt>(get("AG_MemAtt"));
    X.RegAcc = reinterpret_cast<TAG_RegAcc>(get("AG_RegAcc"));
    X.AllReg = reinterpret_cast<TAG_AllReg>(get("AG_AllReg"));
    X.MemAcc = reinterpret_cast<TAG_MemAcc>(get("AG_MemAcc"));
    X.Init = reinterpret_cast<TAG_Init>(get("AG_Init"));
    X.Enum = reinterpret_cast<TEnumUv>(get(enumName.c_str()));
    X.Cap = reinterpret_cast<TDllUv3Cap>(get("DllUv3Cap"));
    X.SetSink = reinterpret_cast<TDriverSetMessageSink>(dlsym(lib_, DRIVER_SINK_EXPORT));
    X.SetObserver = reinterpret_cast<TDriverSetMessageObserver>(dlsym(lib_, DRIVER_OBSERVER_EXPORT));
    // The observer is installed right away, so OnBox must be set before Load to see the boxes
    // shown from then on.
    if (X.SetObserver)
        X.SetObserver(ObserverThunk, this);
    return true;
}

// Without the setter export nothing happens and SinkInstalled stays false; the script reads that
// flag to decide whether error boxes fail a line.
void TAgdiHost::InstallSink()
{
    if (X.SetSink) {
        X.SetSink(SinkThunk, this);
        sinkInstalled_ = true;
    }
}

void TAgdiHost::ObserverThunk(void *ctx, uint32_t number, int kind, const char *text)
{
    auto *h = static_cast<TAgdiHost *>(ctx);
    if (h->OnBox)
        h->OnBox(number, kind, text ? text : "");
}

// Each node is a slot vector kept in nodes_: the header slots, then a terminated copy of the
// command text pointed at from hbCommand (0 for an empty command). nodes_ is a list, so no vector
// moves when more nodes are added, and the pointers held in hbNext, hbCommand and BreakHead stay
// valid. Unlinked nodes keep their storage.
THostSlot *TAgdiHost::AddNode(uint32_t address, uint32_t flags, int32_t count, const std::string &command)
{
    // The size rounds up to hold the text and its terminator, plus two spare slots: with 8-byte
    // slots and command "go", (2 + 8) / 8 = 1, so hbSlots + 3 slots.
    auto &n = nodes_.emplace_back(hbSlots + 2 + (command.size() + sizeof(THostSlot)) / sizeof(THostSlot), 0);
    n[hbFlags] = flags;
    n[hbAddress] = address;
    n[hbCount] = uint32_t(count);
    if (!command.empty()) {
        char *text = reinterpret_cast<char *>(n.data() + hbSlots);
        std::memcpy(text, command.c_str(), command.size() + 1);
        n[hbCommand] = reinterpret_cast<THostSlot>(text);
    }
    // Appended at the end of the list.
    THostSlot *node = n.data();
    if (!BreakHead) {
        BreakHead = reinterpret_cast<THostSlot>(node);
    } else {
        auto *p = reinterpret_cast<THostSlot *>(BreakHead);
        while (p[hbNext])
            p = reinterpret_cast<THostSlot *>(p[hbNext]);
        p[hbNext] = reinterpret_cast<THostSlot>(node);
    }
    return node;
}

THostSlot *TAgdiHost::FindNode(uint32_t address)
{
    for (auto *p = reinterpret_cast<THostSlot *>(BreakHead); p; p = reinterpret_cast<THostSlot *>(p[hbNext]))
        if (uint32_t(p[hbAddress]) == address)
            return p;
    return nullptr;
}

// Keeps prev so the successor can be linked past the node, or become BreakHead when the node is
// the head. A node not in the chain is left alone, and the node's own hbNext is not cleared.
void TAgdiHost::UnlinkNode(THostSlot *node)
{
    THostSlot *prev = nullptr;
    for (auto *p = reinterpret_cast<THostSlot *>(BreakHead); p; prev = p, p = reinterpret_cast<THostSlot *>(p[hbNext]))
        if (p == node) {
            if (prev)
                prev[hbNext] = p[hbNext];
            else
                BreakHead = p[hbNext];
            return;
        }
}

// Replaces the list. Each range keeps its own copy of the bytes, and its slots point into that
// copy, which the list keeps in place. Every range's lrTotal holds the byte count of all ranges:
// ranges of 16 and 32 bytes get lengths 16 and 32 and a total of 48 each. Slots handed out before
// the call are gone afterwards.
void TAgdiHost::SetLoadRanges(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &ranges)
{
    LoadRanges.clear();
    uint32_t total = 0;
    for (auto &r : ranges)
        total += uint32_t(r.second.size());
    for (auto &r : ranges) {
        auto &lr = LoadRanges.emplace_back();
        lr.Data = r.second;
        lr.Slots[lrStart] = r.first;
        lr.Slots[lrLength] = lr.Data.size();
        lr.Slots[lrData] = reinterpret_cast<THostSlot>(lr.Data.data());
        lr.Slots[lrTotal] = total;
    }
}

std::vector<TAgdiHost::TNote> TAgdiHost::Notes()
{
    std::lock_guard l(lock_);
    return notes_;
}

int TAgdiHost::Shutdowns()
{
    std::lock_guard l(lock_);
    int n = 0;
    for (auto &note : notes_)
        n += note.Posted && note.WParam == hnShutdown;
    return n;
}

std::vector<std::pair<uint32_t, std::string>> TAgdiHost::Messages()
{
    std::lock_guard l(lock_);
    return messages_;
}

void TAgdiHost::Say(const std::string &line)
{
    if (Log)
        Log(line);
}

void *TAgdiHost::CallbackThunk(uint32_t code, void *arg) { return current ? current->Callback(code, arg) : nullptr; }

void *TAgdiHost::Callback(uint32_t code, void *arg)
{
    switch (code) {
    case hcProgress: {
        auto *p = static_cast<THostSlot *>(arg);
        std::string line = "callback progress job=" + std::to_string(p[hpJob]) + " pos=" + std::to_string(p[hpPosition]);
        if (p[hpJob] == hpStart)
            line += " label=\"" + Escape(reinterpret_cast<const char *>(p[hpLabel])) + "\"";
        Say(line);
        return nullptr;
    }
    case hcRegisterView: {
        RegisterView = static_cast<THostSlot *>(arg);
        ++RegisterViews;
        Say("callback register-view groups=" + std::to_string(RegisterView[rvGroupCount]) +
            " items=" + std::to_string(RegisterView[rvItemCount]));
        return nullptr;
    }
    case hcRunCommand:
        Say("callback run-command \"" + Escape(static_cast<const char *>(arg)) + "\"");
        return nullptr;
    // Walks the load list as an iterator: a null argument asks for the first range, any other for
    // the one after it. The last range, an argument not in the list, or an empty list all answer
    // null.
    case hcNextLoadRange: {
        auto *prev = static_cast<THostSlot *>(arg);
        if (!prev)
            return LoadRanges.empty() ? nullptr : LoadRanges.front().Slots;
        for (auto it = LoadRanges.begin(); it != LoadRanges.end(); ++it)
            if (it->Slots == prev) {
                ++it;
                return it == LoadRanges.end() ? nullptr : it->Slots;
            }
        return nullptr;
    }
    case hcSessionInfo:
        Say("callback session-info");
        return Session;
    default:
        Say("callback " + std::to_string(code));
        return nullptr;
    }
}

void TAgdiHost::PostThunk(void *ctx, uint32_t m, uintptr_t w, intptr_t l)
{
    auto *h = static_cast<TAgdiHost *>(ctx);
    {
        std::lock_guard g(h->lock_);
        h->notes_.push_back({m, w, l, true});
    }
    h->Say("post message=" + std::to_string(m) + " w=" + std::to_string(w) + " l=" + std::to_string(l));
}

// Always answers 0. For hnOutputText a nonzero l is read as a C string and shown escaped; other
// messages are logged without l.
intptr_t TAgdiHost::SendThunk(void *ctx, uint32_t m, uintptr_t w, intptr_t l)
{
    auto *h = static_cast<TAgdiHost *>(ctx);
    {
        std::lock_guard g(h->lock_);
        h->notes_.push_back({m, w, l, false});
    }
    std::string text = w == hnOutputText && l ? " text=\"" + Escape(reinterpret_cast<const char *>(l)) + "\"" : "";
    h->Say("send message=" + std::to_string(m) + " w=" + std::to_string(w) + text);
    return 0;
}

uint32_t TAgdiHost::SinkThunk(void *ctx, uint32_t number, const char *text)
{
    auto *h = static_cast<TAgdiHost *>(ctx);
    {
        std::lock_guard g(h->lock_);
        h->messages_.emplace_back(number, text ? text : "");
    }
    h->Say("message " + std::to_string(number) + " \"" + Escape(text ? text : "") + "\"");
    if (h->SinkAnswer)
        return h->SinkAnswer(number);
    return number == 132 ? 1 : 4;
}

} // namespace orlo::agdihost
