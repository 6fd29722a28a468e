// The 8051 driver's session: library start-up state, connect through the
// enumerator and the settings dialog, target reset and read, the closing
// step every export ends with, and the exports that tie the parts together.
#include "driver51/Vsk51Driver.h"
#include "analyser/core/AnalyserMessages.h"

#include "common/Platform.h"
#include "common/Prompt.h"
#include "serial/SerialPort.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace orlo::driver {

namespace {
std::string OwnCommandLine()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}
} // namespace

TVsk51Driver &Vsk51Driver()
{
    // The library's one driver: the library is its own program here and
    // reads the link's timing from the environment as a program's main does.
    static TVsk51Driver driver(nullptr, LinkTimingFromEnvironment());
    return driver;
}

std::string GetHostBinFolder(const std::string &commandLine)
{
    std::string s;
    for (char c : commandLine) {
        if (c == '"')
            continue;
        if (c == ' ')
            break;
        s += c;
    }
    char sep = s.find('\\') != std::string::npos ? '\\' : '/';
    size_t at = s.find_last_of("\\/");
    s = at == std::string::npos ? std::string() : s.substr(0, at);
    at = s.find_last_of("\\/");
    s = at == std::string::npos ? std::string() : s.substr(0, at + 1);
    return s + "C51" + sep + "BIN" + sep;
}

TVsk51Driver::TVsk51Driver(IPortSystem *ports, TLinkTiming timing)
    : TDriverFrame(MaxBreakAddresses), OwnedPorts(ports ? nullptr : std::make_unique<TSystemPorts>()),
      Link(ports ? *ports : *OwnedPorts, TLinkProfile::Vsk51(), timing), XDataImage(65536), CodeImage(65536, 0xFF)
{
    UseChinese = SystemLanguageIsChinese();
    Link.Config.Chinese = UseChinese;
    HostBinFolder = GetHostBinFolder(OwnCommandLine());
    LastPC = CodeAddress(0);
    BeforeBox = [this] {
        // The box must not hide behind the analyser window.
        if (AnalyserKind())
            Analyser.Run([this] { Analyser.ShowWindow(true); });
    };
}

TVsk51Driver::~TVsk51Driver() { Link.CloseCOM(); }

void TVsk51Driver::SetSettingsDialog(std::function<bool(TVsk51Driver &)> dialog)
{
    TSettingsDialogHook<TVsk51Driver>::Set(std::move(dialog));
}

void TVsk51Driver::CheckSessionEnd()
{
    if (Link.LinkFailed || Link.TargetLost)
        DriverFatal = true;
}

void TVsk51Driver::CloseSession()
{
    Link.CloseCOM();
    FreeMemoryBanks();
}

void TVsk51Driver::ClosingStep(bool message, bool checkEnd, bool writePC)
{
    if (checkEnd)
        CheckSessionEnd();
    if (DriverFatal) {
        EndFaultedSession(message, AnalyserMsgUsbError);
    } else if (writePC) {
        ReadRegisters();
        std::lock_guard l(RunLock);
        if (HostPCCell)
            *HostPCCell = CodeAddress(Regs.PC);
    }
}

bool TVsk51Driver::ConnectPod()
{
    EnsureForms(); // the progress window, once the host has a QApplication
    TPodBringUp bringUp(Link, TBringUpConfig{});
    bool connected = bringUp.ConnectPod();
    Link.PodConnected = connected; // closing the port clears it
    return connected;
}

bool TVsk51Driver::ConnectForEnum()
{
    Options.ConnectResult = ConnectPod() ? -1 : 0;
    if (Options.ConnectResult == 0) {
        DriverMessageBox(AnalyserMsgUsbError, Text(AnalyserMsgUsbError), int(PromptKind::Error), BtnYes);
        return false;
    }
    return true;
}

bool TVsk51Driver::PodHoldsOtherTarget()
{
    // Called after a connect that identified the pod: when its target then
    // failed to answer but the pod itself still does, the target is no 8051.
    if (!Link.LinkFailed)
        return false;
    Link.OpenCOM(Link.LastPort);
    uint32_t id = 0, second = 0;
    const bool answered = Link.ReadID(id, second) && !Link.LinkFailed;
    Link.CloseCOM();
    Link.LinkFailed = true;
    return answered;
}

int TVsk51Driver::InitTargetForEnum()
{
    CheckTarget();
    OtherTarget = PodHoldsOtherTarget();
    InitTarget();
    ClearCodeRange(0x0000, 0x7FFF, 0);
    Link.ResetRunTimer();
    return TargetLostMessage();
}

int TVsk51Driver::ResetAndReadTarget()
{
    InitTarget();
    RefreshRegisters();
    Link.ResetRunTimer();
    return TargetLostMessage();
}

int TVsk51Driver::TargetLostMessage()
{
    if (!Link.TargetLost)
        return 0;
    DriverMessageBox(AnalyserMsgCannotResetTarget, Text(AnalyserMsgCannotResetTarget), int(PromptKind::Error), BtnYes);
    return 1;
}

void TVsk51Driver::RefreshRegisters()
{
    RegistersValid = false;
    ReadRegisters();
    std::lock_guard l(RunLock);
    if (HostPCCell)
        *HostPCCell = 0;
    ViewCopy = Regs;
}

void TVsk51Driver::ResetAnalyser()
{
    EnsureForms(); // the analyser window, once the host has a QApplication
    // The window comes up at the first reset of every session.
    Analyser.TargetReset(LAKindOf(Options.WL), UseChinese, true, AnalyserFirstReset, ShowAnalyserAtReset);
}

void TVsk51Driver::StartAnalyserForRun() { Analyser.StartForRun(LAKindOf(Options.WL)); }

uint32_t TVsk51Driver::AG_Init(uint32_t code, void *argument)
{
    uint8_t high = uint8_t(code >> 8), low = uint8_t(code);
    uint32_t result = 0;
    switch (high) {
    case 0x01: {
        DriverFatal = false;
        Features = {};
        Features[3] = true;
        SetDefaultAttributes();
        int failed = ResetAndReadTarget();
        if (!failed && Link.LinkFailed) {
            // A link that is already down is no connect; a pod that holds
            // another kind of target is named as such.
            const uint16_t message = OtherTarget ? AnalyserMsgOtherTarget : AnalyserMsgUsbError;
            DriverMessageBox(message, Text(message), int(PromptKind::Error), BtnYes);
            failed = 1;
        }
        if (failed) {
            result = 1;
        } else {
            RegisterView();
            HostRunCommand("U $\r");
            ShowAnalyserAtReset = true;
        }
        HistoryIndex = 0;
        break;
    }
    case 0x02:
        result = Feature(low) && low >= 1 && low <= 7 ? 1 : 0;
        break;
    case 0x03:
        if (!HandOver(low, argument) && low == 20)
            ClearCodeRange(0x0000, 0x7FFF, 0);
        break;
    case 0x04:
        if (low == 12) {
            DriverFatal = true;
            CloseSession();
        } else if (low == 13) {
            if (!DriverFatal && HostWindow) {
                CheckSessionEnd();
                if (!DriverFatal) {
                    ResetAndReadTarget();
                    ResetAnalyser();
                    HostRunCommand("U $\r");
                }
            }
        } else if (low == 16 || low == 17) {
            BreakAddrList.clear();
        }
        break;
    default:
        break;
    }
    ClosingStep(false, false);
    return result;
}

uint32_t TVsk51Driver::AG_MemAcc(uint32_t code, uint8_t *buffer, THostSlot *record, uint32_t count)
{
    if (Refused() || !HostWindow)
        return 1;
    if (!record || (!buffer && count))
        return 3;
    uint32_t address = SlotU32(record, arAddress);
    if (code == 3 || code == 4)
        address |= 0xFF000000u;
    SetSlot(record, arErrorAddress, 0);
    bool latchedBefore = ChipLatchesSet();
    uint32_t result = 0;
    bool read = code == 1 || code == 4;
    if (read)
        ReadMemory(address, buffer, count);
    else if (code == 2 || code == 3)
        WriteMemory(address, buffer, count);
    else
        result = 3;
    if (result == 0 && !latchedBefore && ChipLatchesSet()) {
        // The pod did not answer: the access failed.
        result = read ? 2 : 5;
        SetSlot(record, arErrorAddress, address);
    }
    // The pod lost in this access ends the session, and the user is told.
    ClosingStep(!latchedBefore && ChipLatchesSet());
    return result;
}

uint32_t TVsk51Driver::AG_MemAtt(uint32_t code, uint32_t bits, THostSlot *record)
{
    if (Refused()) {
        // Code 2 answers in slot 0: a refusal leaves no address of the
        // host's there for it to follow.
        if (record && code == 2)
            SetSlot(record, rrAddress, 0);
        return 1;
    }
    if (record) {
        if (code == 1) {
            SetRangeAttributes(SlotU32(record, rrAddress), SlotU32(record, rrLength), uint16_t(bits ? bits : 7));
            SetSlot(record, rrResult, 0);
        } else if (code == 2) {
            SetSlot(record, rrAddress, reinterpret_cast<THostSlot>(AttrPointer(SlotU32(record, rrAddress))));
        }
    }
    ClosingStep(false);
    return 0;
}

uint32_t TVsk51Driver::EnumUv351(uint8_t *record, uint32_t code)
{
    if (code != 2 || !record)
        return 0;
    std::string path = BoundedText(reinterpret_cast<const char *>(record + UE_PATH_TEXT),
                                   UE_OPTION_TEXT - UE_PATH_TEXT - 1);
    std::string options = BoundedText(reinterpret_cast<const char *>(record + UE_OPTION_TEXT),
                                      UE_PROJECT_PATH - UE_OPTION_TEXT - 1);
    ParseDriverOptions(Options, path.c_str(), options.c_str());
    if (ConnectForEnum()) {
        // A new session of a library that stays loaded: the end of the last
        // one must not make the hand-overs close the link just opened.
        DriverFatal = false;
        InitTargetForEnum();
    }
    return 8051;
}

uint32_t TVsk51Driver::DllUv3Cap(uint32_t code, THostSlot *record)
{
    if (uint32_t answer; CapabilityAnswered(code, record, 8051, answer))
        return answer;
    char *optionBuffer = reinterpret_cast<char *>(record[ucOptionText]);
    std::string path = BoundedText(reinterpret_cast<const char *>(record[ucPathText]), 1023);
    std::string options = BoundedText(optionBuffer, OptionTextLimit);
    ParseDriverOptions(Options, path.c_str(), options.c_str());
    TDriverOptions copy = Options;
    Options.ConnectResult = ConnectPod() ? -1 : 0;
    Options.WL = 0; // SetOptCaptions
    bool accepted = SettingsAccepted(AnalyserMsgEmulatorOption, Text(AnalyserMsgEmulatorOption),
                                     [&] { return TSettingsDialogHook<TVsk51Driver>::Run(*this); });
    if (!accepted) {
        Options = copy;
        Link.CloseCOM();
        return 0;
    }
    if (optionBuffer)
        WriteDriverOptions(Options, optionBuffer);
    Link.CloseCOM();
    return 1;
}

} // namespace orlo::driver
