/*
 * Builds and wires the parts of one debugging session and carries out the session's operations on
 * them. TParts owns the parts and has two shapes: given a link, the images and target model are
 * the target session's and a monitor pod target is made; without one, the session owns its images
 * and model. Most operations forward to the link or the target session in pod mode and answer
 * false, zero or an empty text in simulator mode; the rest set flags of the shared run state or
 * the run control's settings. Teardown resets the run control first, then the other parts, then
 * any owned link.
 */
#include "link/session/DebugSession.h"

#include "mcs51/MemoryImages.h"
#include "link/pod/PodLink.h"
#include "link/run/MonitorPodTarget.h"
#include "link/run/RunControl.h"
#include "link/run/SimHostCore.h"
#include "link/run/StepTargets.h"
#include "sim51/CoverageMap.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"
#include "link/target/EmulatorConnect.h"
#include "link/target/TargetSession.h"

#include <algorithm>

namespace orlo {

// The graph, in construction order: every part is built after the parts it
// refers to and destroyed before them (the run control, and with it its
// worker, first).
struct TSessionOperations::TParts {
    // A non-null link means pod mode. Every member is constructed before this body runs, so
    // coverage and state already exist when the core, host core and run control are given pointers
    // or references to them.
    TParts(TPodLink *link, IRunHost &host, IEmulatorHooks *hooks)
    {
        if (link) {
            // The images and model point into the target session, so the views, the host core's
            // steps and the monitor all work on the same bytes.
            target = std::make_unique<TTargetSession>(*link);
            target->Connect.Hooks = hooks;
            images = &target->Images;
            model = &target->Model;
            podTarget = std::make_unique<TMonitorPodTarget>(*target);
        } else {
            // ownImages is declared before ownModel, so the images the model refers to outlive it.
            ownImages = std::make_unique<TMemoryImages>();
            images = ownImages.get();
            ownModel = std::make_unique<TTargetModel>(*images);
            model = ownModel.get();
        }
        core = std::make_unique<TSim8051>(*images, &coverage);
        hostCore = std::make_unique<TSimHostCore>(*core, &state, &coverage);
        // On the pod the step analysis reads through the model, which fetches what is not current
        // yet; in the simulator the images are the target's memories and are read directly.
        if (link)
            memory = std::make_unique<TModelStepMemory>(*model);
        else
            memory = std::make_unique<TImageStepMemory>(*images);
        // podTarget is null in simulator mode, which is how the run control is given no pod.
        control = std::make_unique<TRunControl>(state, *images, *hostCore, host, *memory, podTarget.get());
        control->Simulator = link == nullptr;
        // The lambda captures this; TParts stays at one address because the session holds it
        // through a unique_ptr.
        if (target)
            target->Connect.TargetReset = [this] { StartFromReset(); };
    }
    // The target was reset: the program starts from 0, and no step since
    // was carried on the host.
    void StartFromReset()
    {
        // The core, the target's PC and the run-to address all go back to 0, and HostSteps is
        // cleared so that no earlier host step is still counted.
        core->CorePC = 0;
        state.TargetPC = 0;
        state.RunToAddress = 0;
        state.HostSteps = 0;
    }
    // Control is declared last, so it would be destroyed first anyway; the explicit reset keeps
    // its worker stopped before any other part goes away, whatever the member order.
    ~TParts() { control.reset(); }

    // Null in simulator mode; ownImages and ownModel are null in pod mode, while images and model
    // are set in both.
    std::unique_ptr<TTargetSession> target;
    std::unique_ptr<TMemoryImages> ownImages;
    std::unique_ptr<TTargetModel> ownModel;
    TMemoryImages *images = nullptr;
    TTargetModel *model = nullptr;
    std::unique_ptr<TMonitorPodTarget> podTarget;
    TCoverageMap coverage;
    TRunState state;
    std::unique_ptr<TSim8051> core;
    std::unique_ptr<TSimHostCore> hostCore;
    std::unique_ptr<IStepMemory> memory;
    std::unique_ptr<TRunControl> control;
};

// ownLink_ is declared before link_, so it is initialized before link_ reads it. link_ is the
// caller's link if given, else the owned one, and null in simulator mode.
TSessionOperations::TSessionOperations(TDebugMode mode, std::unique_ptr<TPodLink> ownLink, TPodLink *link,
                                       IRunHost &host, IEmulatorHooks *hooks)
    : mode_(mode), host_(host), hooks_(hooks), ownLink_(std::move(ownLink)),
      link_(link ? link : ownLink_.get())
{
    // Built only after link_ is set, since the parts take link_ to choose their shape.
    parts_ = std::make_unique<TParts>(link_, host_, hooks_);
}

// The run control's worker stops first (TParts), then the link goes.
TSessionOperations::~TSessionOperations() { parts_.reset(); }

// Neither an owned link nor a caller's link: simulator mode.
TDebugSession::TDebugSession(IRunHost &host, IEmulatorHooks *hooks)
    : TSessionOperations(TDebugMode::Simulator, nullptr, nullptr, host, hooks)
{
}

// The session owns this link and builds it with the IDE's link profile.
TDebugSession::TDebugSession(IPortSystem &ports, IRunHost &host, IEmulatorHooks *hooks, TLinkTiming timing)
    : TSessionOperations(TDebugMode::Pod, std::make_unique<TPodLink>(ports, TLinkProfile::Ide(), timing), nullptr, host,
                    hooks)
{
}

// The caller's link is borrowed; ownLink_ stays null.
TDebugSession::TDebugSession(TPodLink &link, IRunHost &host, IEmulatorHooks *hooks)
    : TSessionOperations(TDebugMode::Pod, nullptr, &link, host, hooks)
{
}

TDebugSession::~TDebugSession() = default;

TMemoryImages &TDebugSession::Images() { return *parts_->images; }
TTargetModel &TDebugSession::Model() { return *parts_->model; }
TRunState &TDebugSession::State() { return parts_->state; }
const TRunState &TSessionOperations::State() const { return parts_->state; }
TRunControl &TDebugSession::Control() { return *parts_->control; }
TSim8051 &TDebugSession::Core() { return *parts_->core; }
TCoverageMap &TDebugSession::Coverage() { return parts_->coverage; }
void TSessionOperations::ClearCoverage() { parts_->coverage.ClearCoverage(); }
TPodLink *TDebugSession::Link() { return link_; }
TTargetSession *TDebugSession::TargetSession() { return parts_->target.get(); }
TMonitorPodTarget *TDebugSession::PodTarget() { return parts_->podTarget.get(); }

void TDebugSession::SetLines(const IStepLines *lines) { parts_->control->SetLines(lines); }

// n is the smaller of the byte count and the room left from address to the image's end. For
// example, with an image of 10000h bytes, loading 32 bytes at FFF0h copies only 16.
void TDebugSession::LoadCode(uint16_t address, std::span<const uint8_t> bytes)
{
    auto &code = parts_->images->CodeImage;
    const size_t n = std::min(bytes.size(), code.size() - address);
    std::copy_n(bytes.begin(), n, code.begin() + address);
}

bool TSessionOperations::Connect(bool atStart, TConnectProgram program)
{
    TRunState &s = parts_->state;
    TRunControl &control = *parts_->control;
    // Both flags are saved before the connect, which may clear them through its hooks or
    // SetObjectImageLoaded.
    const uint8_t debugInfoLoaded = s.DebugInfoLoaded;
    const bool objectImageLoaded = control.ObjectImageLoaded();
    const bool up = ConnectTarget(atStart);
    // With Forget, whatever the connect left in the flags stands.
    if (program == TConnectProgram::Keep) {
        s.DebugInfoLoaded = debugInfoLoaded;
        control.SetObjectImageLoaded(objectImageLoaded);
    }
    return up;
}

bool TSessionOperations::ConnectTarget(bool atStart)
{
    // Simulator connect: the SFR list first, then the core reset and the session's reset state,
    // then the simulator hook. It always reports success.
    if (!OnPod()) {
        // The connect's first step, as on the pod: the SFR list of the
        // project's chip.
        if (hooks_)
            hooks_->RebuildSfrList();
        parts_->core->ResetTarget();
        parts_->StartFromReset();
        if (hooks_)
            hooks_->ResetSimulator();
        return true;
    }
    // A new pod or chip holds no bare object image.
    parts_->control->SetObjectImageLoaded(false);
    parts_->target->Connect.ConnectEmulator(atStart);
    // The program starts from 0: the connect reset the target, or lost it
    // (then the next good connect resets it).
    parts_->StartFromReset();
    // Up only when neither LinkFailed nor TargetLost was latched by the connect.
    return !LinkDown();
}

void TDebugSession::UseProject(const TProjectSettings &project)
{
    if (!OnPod())
        return;
    TTargetSession &t = *parts_->target;
    // A nonzero UseInt enables the debug pin's interrupt.
    t.UseChip(project.ChipIndex, project.PinSelect, project.UseInt != 0, project.CrystalIndex);
    t.Settings = project;
    TLinkConfig &c = link_->Config;
    c.PodIndex = project.PodIndex;
    c.VoltageIndex = project.VoltageIndex;
    c.CrystalIndex = project.CrystalIndex;
    c.PowerFlags = project.PowerFlags;
    c.PowerDownDelayIndex = project.PowerDownDelayIndex;
    // The link is told it serves a pod, not the simulator.
    c.Simulator = false;
}

void TSessionOperations::SetLAKind(TLAKind kind)
{
    if (OnPod())
        link_->Config.LAKind = LAKindOf(kind);
}

void TSessionOperations::SetChinese(bool chinese)
{
    if (!OnPod())
        return;
    TTargetSession &t = *parts_->target;
    t.Connect.Chinese = chinese;
    t.Target.Chinese = chinese;
    t.Transfer.Chinese = chinese;
    link_->Config.Chinese = chinese;
}

void TDebugSession::SetRunFunctions(std::function<void()> functions)
{
    if (parts_->podTarget)
        parts_->podTarget->RunFunctions = std::move(functions);
}

std::array<bool, 4> TSessionOperations::LAKindsAvailable() const
{
    if (!OnPod())
        return {};
    const TEmulatorConnect &c = parts_->target->Connect;
    // The order is timer, tracer, analyser, generator; each is true when its available count is
    // nonzero.
    return {c.TimerKindAvailable != 0, c.TracerKindAvailable != 0, c.LAKindAvailable != 0, c.WGKindAvailable != 0};
}

bool TSessionOperations::ReselectLAKind()
{
    if (!OnPod() || !parts_->target->Connect.ReselectLAKind())
        return false;
    // Only a reselect that connected again reset the target, so only then does the host side
    // restart from 0.
    parts_->StartFromReset();
    return true;
}

bool TSessionOperations::Download(uint16_t start, uint32_t count)
{
    if (!OnPod() || count == 0)
        return true;
    // The count is clamped to the room below 10000h and to FFFFh so it fits 16 bits. Example:
    // start 8000h with count 9000h sends 8000h bytes; start 0 with count 10000h sends FFFFh. A
    // count of 0 sends nothing and reports success.
    return parts_->target->Target.DownloadProgram(start, uint16_t(std::min<uint32_t>({count, 0x10000u - start, 0xFFFFu})));
}

std::string TSessionOperations::RefusalText() const { return OnPod() ? parts_->target->Target.Refusal : std::string(); }

std::string TSessionOperations::ResetJumpErasedText() const
{
    // Shown only while the target is lost over a working link; CutDownloadText gives the same text
    // whatever the link's state.
    return OnPod() && link_->TargetLost && !link_->LinkFailed ? parts_->target->Target.ResetJumpErasedText()
                                                              : std::string();
}

std::string TSessionOperations::CutDownloadText() const
{
    return OnPod() ? parts_->target->Target.ResetJumpErasedText() : std::string();
}

std::string TSessionOperations::DownloadWarningText() const
{
    return OnPod() ? parts_->target->Target.Warning : std::string();
}

bool TSessionOperations::LinkDown() const { return OnPod() && (link_->LinkFailed || link_->TargetLost); }

bool TSessionOperations::LinkFailed() const { return OnPod() && link_->LinkFailed; }
bool TSessionOperations::TargetLost() const { return OnPod() && link_->TargetLost; }
bool TSessionOperations::PodConnected() const { return OnPod() && link_->PodConnected; }
bool TSessionOperations::PortSearchBusy() const { return OnPod() && link_->PortSearchBusy; }
uint32_t TSessionOperations::PodID() const { return OnPod() ? link_->PodID : 0; }
uint8_t TSessionOperations::PodKind() const { return OnPod() ? link_->PodKind : 0; }

std::string TSessionOperations::PortBusyText(bool chinese) const
{
    return OnPod() ? link_->PortBusyText(chinese) : std::string();
}

void TSessionOperations::SetLinkDown()
{
    if (OnPod())
        link_->LinkFailed = true;
}

void TSessionOperations::ClearTargetLost()
{
    if (OnPod())
        link_->TargetLost = false;
}

bool TSessionOperations::PodAnswers()
{
    if (!OnPod() || !link_->PodConnected || link_->LinkFailed)
        return false;
    uint32_t id = 0, second = 0;
    // ReadID can latch LinkFailed, so the latch is read again after the exchange as well as
    // before.
    return link_->ReadID(id, second) && !link_->LinkFailed;
}

bool TSessionOperations::ReadPenValues(std::array<uint16_t, 8> &values)
{
    // The read fills the link's own PenValues; the caller's array is copied only on success, so a
    // failed read leaves it untouched.
    if (!OnPod() || !link_->ReadPenValues(link_->PenValues))
        return false;
    values = link_->PenValues;
    return true;
}

void TSessionOperations::OpenLinkLog(bool enable)
{
    if (OnPod())
        link_->OpenLinkLog(enable);
}

void TDebugSession::SetProgressWindow(IProgressWindow *window)
{
    if (OnPod())
        link_->InitForm = window;
}

std::recursive_mutex *TDebugSession::LinkLock() { return OnPod() ? &link_->LinkLock : nullptr; }

void TSessionOperations::RequestRefresh(uint8_t what) { parts_->state.RefreshState = what; }

void TSessionOperations::DropReconnectReport()
{
    parts_->state.LinkLostDuringRun = 0;
    uint8_t reconnect = RefreshReconnect;
    // A pending reconnect refresh becomes idle; any other pending refresh kind is left as it is.
    parts_->state.RefreshState.compare_exchange_strong(reconnect, RefreshIdle);
}

void TSessionOperations::BuildStarting()
{
    TRunState &s = parts_->state;
    parts_->control->SetBuiltinAsmBuild(false);
    s.SourceEdited = 0;
    s.RebuildPending = 0;
    s.DebugStarted = 0;
}

// With ok false only DebugInfoLoaded changes; the rebuild and source-edited flags keep their
// values.
void TSessionOperations::ProgramLoaded(bool ok, bool builtinAsm)
{
    TRunState &s = parts_->state;
    parts_->control->SetBuiltinAsmBuild(builtinAsm);
    s.DebugInfoLoaded = ok ? 1 : 0;
    if (ok) {
        s.RebuildPending = 0;
        s.SourceEdited = 0;
    }
}

void TSessionOperations::BuildEnded(bool debugInfoLoaded, bool builtinAsm)
{
    TRunState &s = parts_->state;
    parts_->control->SetBuiltinAsmBuild(builtinAsm);
    // SourceEdited is left as it is here, unlike in ProgramLoaded.
    parts_->control->SetObjectImageLoaded(false);
    s.DebugInfoLoaded = debugInfoLoaded ? 1 : 0;
    s.RebuildPending = 0;
}

void TSessionOperations::SourcesMatchProgram() { parts_->state.SourceEdited = 0; }

void TSessionOperations::SourceEdited()
{
    parts_->state.SourceEdited = 1;
    parts_->state.RebuildPending = 1;
}

void TSessionOperations::DropDebugInfo() { parts_->state.DebugInfoLoaded = 0; }

void TSessionOperations::CodeImageReplaced()
{
    parts_->state.DebugInfoLoaded = 0;
    parts_->state.DebugStarted = 0;
}

void TSessionOperations::ObjectFileLoaded() { parts_->control->SetObjectImageLoaded(true); }

void TSessionOperations::AskReconnect() { parts_->state.ReconnectAsked = 1; }
void TSessionOperations::SetAutoRun(bool on) { parts_->state.AutoRunOn = on ? 1 : 0; }
void TSessionOperations::RequestTraceSnapshot() { parts_->state.TraceSnapshotDue = 1; }
void TSessionOperations::TraceSnapshotTaken() { parts_->state.TraceSnapshotDue = 0; }
void TSessionOperations::ClearRunRequest() { parts_->state.RunRequested = 0; }

uint64_t TSessionOperations::ElapsedCounter() const
{
    // The pod's run timer is 40 bits wide: the low word wraps after 42.9 s.
    if (OnPod())
        return uint64_t(link_->ElapsedCounterHigh) << 32 | link_->ElapsedCounter;
    // The pod counter joins the high word above the low 32 bits: high 1 and low 5 give 100000005h.
    // The simulator counts machine cycles in the core.
    return parts_->core->ElapsedCounter;
}

} // namespace orlo
