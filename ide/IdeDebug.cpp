/*
 * Holds one TDebugSession at a time and rebuilds it in Start for simulator or pod mode, giving
 * each new session the settings kept here: the line tables, the Published callback, a forwarder to
 * RunFunctions and the progress window. Memory writes and the code image are refused while the run
 * control is not idle. LinkLock falls back to a lock of its own when the session has none.
 * ReadData reads the host's data image in simulator mode and asks the target model on the pod.
 */
#include "ide/IdeDebug.h"

#include "analyserlink/LinkAnalyserPod.h"
#include "builder/PodCheck.h"
#include "link/run/RunControl.h"
#include "link/session/DebugSession.h"
#include "mcs51/MemoryImages.h"
#include "sim51/Sim8051.h"
#include "sim51/TargetModel.h"

namespace orlo {

TIdeDebug::TIdeDebug(IRunHost &host, IEmulatorHooks *hooks) : host_(host), hooks_(hooks)
{
    // The two-argument constructor builds a simulator session, so Session() has a session to
    // return before Start is ever called.
    session_ = std::make_unique<TDebugSession>(host_, hooks_);
    session_->SetLines(&Lines);
}

TIdeDebug::~TIdeDebug() { session_.reset(); }

TSessionOperations &TIdeDebug::Session() { return *session_; }
const TSessionOperations &TIdeDebug::Session() const { return *session_; }
IRunCommands *TIdeDebug::Control() { return &session_->Control(); }
const TMemoryImages &TIdeDebug::Images() const { return session_->Images(); }
bool TIdeDebug::Idle() const { return session_->Control().IsIdle(); }

bool TIdeDebug::MarkAllMemoryValid()
{
    if (!Idle())
        return false;
    session_->Images().MarkAllMemoryValid();
    return true;
}

bool TIdeDebug::BeginMemoryRefresh()
{
    if (!Idle())
        return false;
    session_->Images().BeginMemoryRefresh();
    return true;
}

std::span<uint8_t> TIdeDebug::BuildCodeImage()
{
    if (!Idle())
        return {};
    // An empty span while a request runs, so a build that writes through it writes nothing.
    return session_->Images().CodeImage;
}

TIdeDebug::TTargetMemory TIdeDebug::TargetMemory() { return {session_->Model(), session_->Images()}; }
const TSim8051 &TIdeDebug::Core() const { return session_->Core(); }

TPodCheckResult TIdeDebug::CheckPod(const TProjectSettings &settings, const std::filesystem::path &monitorFile)
{
    return RunMonitorDownload(*session_, settings, monitorFile);
}

std::optional<TLinkAnalyserPod> TIdeDebug::AnalyserPod() { return SessionAnalyserPod(*session_); }

void TIdeDebug::Start(bool simulator)
{
    // The old session is destroyed before the new one is built, so the two never exist at once.
    session_.reset();
    if (simulator)
        session_ = std::make_unique<TDebugSession>(host_, hooks_);
    else
        session_ = std::make_unique<TDebugSession>(Ports, host_, hooks_, LinkTiming);
    session_->SetLines(&Lines);
    session_->Control().Published = published_;
    // The lambda reads RunFunctions each time it is called, so a later assignment to RunFunctions
    // reaches sessions already built.
    session_->SetRunFunctions([this] {
        if (RunFunctions)
            RunFunctions();
    });
    session_->SetProgressWindow(initForm_);
    if (SessionChanged)
        SessionChanged();
}

void TIdeDebug::SetPublished(std::function<void()> published)
{
    published_ = std::move(published);
    // Also handed to the current session; Start hands it to every later one.
    session_->Control().Published = published_;
}

void TIdeDebug::SetInitForm(IProgressWindow *window)
{
    initForm_ = window;
    session_->SetProgressWindow(window);
}

void TIdeDebug::UseProject(const TProjectSettings &project, bool chinese, TLAKind laKind)
{
    session_->UseProject(project);
    session_->SetChinese(chinese);
    session_->SetLAKind(laKind);
}

std::recursive_mutex &TIdeDebug::LinkLock()
{
    std::recursive_mutex *lock = session_->LinkLock();
    // A null link lock means the session has none, so simLinkLock_ is returned instead.
    return lock ? *lock : simLinkLock_;
}

uint8_t TIdeDebug::ReadData(uint8_t address)
{
    // In simulator mode the host's data image holds the target's bytes; on the pod the target
    // model reads them.
    if (Simulator())
        return Images().DataImage[address];
    return session_->Model().ReadData(address);
}

} // namespace orlo
