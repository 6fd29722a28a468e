#pragma once
// A debugger host for the Vasko driver libraries, for tests and for trying a
// driver without the real host: it loads a library with dlopen, checks its
// exports, owns the host records (breakpoint list, PC cell, host window,
// download list, enumeration and capability records), answers the driver's
// callbacks and records every callback and notification as a line of text.
// Both drivers use it; what differs is the export list and the enumerator.
#include "driver51/HostInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlo::agdihost {

struct TDriverExports {
    TAG_HistFunc HistFunc = nullptr;
    TAG_Serial Serial = nullptr;
    TAG_GoStep GoStep = nullptr;
    TAG_BreakFunc BreakFunc = nullptr;
    TAG_BpInfo BpInfo = nullptr;
    TAG_MemAtt MemAtt = nullptr;
    TAG_RegAcc RegAcc = nullptr;
    TAG_AllReg AllReg = nullptr;
    TAG_MemAcc MemAcc = nullptr;
    TAG_Init Init = nullptr;
    TEnumUv Enum = nullptr;
    TDllUv3Cap Cap = nullptr;
    TDriverSetMessageSink SetSink = nullptr;
    TDriverSetMessageObserver SetObserver = nullptr;
};

class TAgdiHost {
public:
    TAgdiHost();
    ~TAgdiHost();

    // Loads the library; enumName is "EnumUv351" or "EnumUvARM7". Returns
    // false with the reason. missing gets the names that are not exported.
    bool Load(const std::string &path, const std::string &enumName, std::vector<std::string> &missing,
              std::string &error);
    TDriverExports X;

    // Every line the host records (callbacks, notifications, messages).
    std::function<void(const std::string &)> Log;
    // Answer of the message sink (by message number; default 1 for the
    // settings dialog and 4 (Yes) or 1 (OK) otherwise).
    std::function<uint32_t(uint32_t number)> SinkAnswer;
    void InstallSink();
    bool SinkInstalled() const { return sinkInstalled_; }
    // Every box the library shows (kind as PromptKind), told by the
    // library's observer whoever answers it; set before Load.
    std::function<void(uint32_t number, int kind, const std::string &text)> OnBox;

    // ---- host records ----
    THostSlot BreakHead = 0;
    THostSlot PCCell = 0;
    uint32_t NotifyMessage = 0x0400 + 77;
    THostWindow Window{};
    uint32_t Word7 = 0xFFFFFFFF, Word8 = 0xFFFFFFFF;
    std::vector<uint8_t> EnumRecord;
    std::vector<char> OptionBuffer;
    THostSlot CapRecord[ucSlots] = {};
    std::string PathText = "/opt/keil/C51/BIN/UV4.EXE";
    std::string ProjectPath; // ARM: the project file path of DllUv3Cap, the image path of the enumerator

    // Breakpoint nodes (owned here, linked from BreakHead).
    THostSlot *AddNode(uint32_t address, uint32_t flags, int32_t count, const std::string &command);
    THostSlot *FindNode(uint32_t address);
    void UnlinkNode(THostSlot *node);

    // Download list (walked through hcNextLoadRange).
    struct TLoadRange {
        THostSlot Slots[lrSlots] = {};
        std::vector<uint8_t> Data;
    };
    std::list<TLoadRange> LoadRanges;
    void SetLoadRanges(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &ranges);

    // The session record handed out for hcSessionInfo (VSK_ARM); its Idle
    // slot counts the calls.
    THostSlot Session[hsSlots] = {};
    std::atomic<int> IdleCalls{0};

    // Register view handed over by the driver.
    THostSlot *RegisterView = nullptr;
    int RegisterViews = 0;

    // Notifications posted/sent to the host window.
    struct TNote {
        uint32_t Message;
        uintptr_t WParam;
        intptr_t LParam;
        bool Posted;
    };
    std::vector<TNote> Notes();
    int Shutdowns();
    std::vector<std::pair<uint32_t, std::string>> Messages();

    // The callback handed over with AG_Init 0x0312.
    static void *CallbackThunk(uint32_t code, void *arg);

private:
    static void IdleThunk(uint32_t a, uint32_t b);
    static void PostThunk(void *ctx, uint32_t m, uintptr_t w, intptr_t l);
    static intptr_t SendThunk(void *ctx, uint32_t m, uintptr_t w, intptr_t l);
    static uint32_t SinkThunk(void *ctx, uint32_t number, const char *text);
    static void ObserverThunk(void *ctx, uint32_t number, int kind, const char *text);
    void *Callback(uint32_t code, void *arg);
    void Say(const std::string &line);

    void *lib_ = nullptr;
    bool sinkInstalled_ = false;
    std::list<std::vector<THostSlot>> nodes_;
    std::mutex lock_;
    std::vector<TNote> notes_;
    std::vector<std::pair<uint32_t, std::string>> messages_;
};

// Visible text: printable ASCII as is, other bytes as \r, \n or \xNN.
std::string Escape(const std::string &s);

} // namespace orlo::agdihost
