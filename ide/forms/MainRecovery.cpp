// Recovery copies of the main window: what the changed source windows and
// the project hold is kept in the user's state folder every few seconds and
// at SIGTERM, SIGHUP, SIGINT and the desktop session's end; the next start offers
// what a program that ended without saving left there.
#include "common/MessageNumbers.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainFormParts.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "common/forms/EndSignals.h"
#include "common/forms/Guarded.h"
#include "editor/forms/SourceWindow.h"
#include "ide/RecoveryStore.h"
#include "ide/forms/MainSource.h"
#include "ide/forms/MessageForm.h"
#include "toolchain/forms/ProjectWindow.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSessionManager>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <map>

namespace orlo {

struct TMANForm::TRecoveryState {
    explicit TRecoveryState(const std::filesystem::path &root) : Store(root) {}
    TRecoveryStore Store;
    std::map<std::string, size_t> Written; // key: hash of what its copy holds
    QTimer *Timer = nullptr;
    int NextKey = 1;
    bool WriteFailed = false;
};

namespace {

constexpr int RecoveryPeriodMs = 3000;
constexpr const char *KeyProperty = "RecoveryKey";

// An untitled window's name (NONAME + n, without a folder).
bool IsUntitledName(const std::string &name)
{
    return name.find('/') == std::string::npos && name.size() > 6 && SameTextIgnoringCase(name.substr(0, 6), "NONAME");
}

} // namespace

void TMANForm::StartRecovery()
{
    // No store: said once, in the message window, with the folder and why.
    auto tellNoStore = [this](const std::string &where) {
        std::cerr << "OrloSTC: no recovery copies are kept: " << where << '\n';
        if (!options_.RecoveryRequired)
            return;
        Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", FillMessageText(Text(MsgNoRecoveryCopiesKept), where));
        Messages.CloseMessageGroup(true);
        if (MessageForm)
            MessageForm->RefreshMessageTree();
    };
    if (options_.RecoveryFolder.empty()) {
        if (options_.RecoveryRequired)
            tellNoStore(NoPrivateFolderProblem());
        return;
    }
    recovery_ = std::make_shared<TRecoveryState>(options_.RecoveryFolder);
    std::string error;
    if (!recovery_->Store.Open(&error))
        tellNoStore(error);
    recovery_->Timer = new QTimer(this);
    recovery_->Timer->setObjectName("RecoveryTimer");
    recovery_->Timer->setInterval(RecoveryPeriodMs);
    connect(recovery_->Timer, &QTimer::timeout, this, Guard([this] { SyncRecoveryCopies(); }));
    recovery_->Timer->start();
    // Asked once the window is up, on the event loop.
    QTimer::singleShot(0, this, Guard([this] { OfferRecoveryCopies(); }));
}

void TMANForm::EndRecovery()
{
    if (!recovery_)
        return;
    recovery_->Timer->stop();
    // Every change settled (saved, or given up by the user): the copies go.
    // Otherwise (the window destroyed without its close) they stay.
    bool unsettled = Project.HasUnsavedChanges();
    for (QMdiSubWindow *w : MDIHost->subWindowList())
        if (TSRCForm *s = TMainCodeViews::SourceOf(w); s && s->Modified())
            unsettled = true;
    if (unsettled)
        SyncRecoveryCopies();
    else
        recovery_->Store.Close();
    recovery_.reset();
}

std::filesystem::path TMANForm::RecoveryFolder() const
{
    return recovery_ ? recovery_->Store.Folder() : std::filesystem::path();
}

std::vector<TMANForm::TChangedWork> TMANForm::ChangedWork()
{
    std::vector<TChangedWork> work;
    for (QMdiSubWindow *w : MDIHost->subWindowList()) {
        TSRCForm *s = TMainCodeViews::SourceOf(w);
        if (!s || !s->Modified())
            continue;
        QString key = s->property(KeyProperty).toString();
        if (key.isEmpty() && recovery_) {
            key = QString("source-%1").arg(recovery_->NextKey++);
            s->setProperty(KeyProperty, key);
        }
        work.push_back({key.toStdString(), "source", s->FileName(), s->Memo1()->Core().FileText()});
    }
    if (Project.HasUnsavedChanges())
        if (auto image = Project.ProjectFileImage())
            work.push_back({"project", "project", Project.ProjectPath(),
                            std::string(reinterpret_cast<const char *>(image->data()), image->size())});
    return work;
}

namespace {

size_t HashOf(const TMANForm::TChangedWork &w) { return std::hash<std::string>{}(w.Path + '\n' + w.Bytes); }

} // namespace

bool TMANForm::CopyHolds(const TChangedWork &work) const
{
    if (!recovery_ || !recovery_->Store.IsOpen())
        return false;
    const auto it = recovery_->Written.find(work.Key);
    return it != recovery_->Written.end() && it->second == HashOf(work);
}

void TMANForm::SyncRecoveryCopies()
{
    if (!recovery_ || !recovery_->Store.IsOpen())
        return;
    TRecoveryState &r = *recovery_;
    std::map<std::string, size_t> keep;
    for (const TChangedWork &w : ChangedWork()) {
        const size_t hash = HashOf(w);
        keep[w.Key] = hash;
        if (CopyHolds(w))
            continue;
        std::string error;
        if (r.Store.Write(w.Key, w.Kind, w.Path, w.Bytes, &error)) {
            r.Written[w.Key] = hash;
            r.WriteFailed = false;
        } else {
            keep.erase(w.Key);
            // An older copy no longer holds the change.
            r.Written.erase(w.Key);
            // Told once (until a copy is written again), in the message
            // window: the user learns that an unexpected end would lose it.
            if (!r.WriteFailed) {
                std::cerr << "OrloSTC: recovery copy of " << w.Path << " not written: " << error << '\n';
                Messages.AddMessageGroup(MsgKindWarning, MsgLinkNone, "", Text(MsgRecoveryCopyNotWritten) + error);
                Messages.CloseMessageGroup(true);
                if (MessageForm)
                    MessageForm->RefreshMessageTree();
            }
            r.WriteFailed = true;
        }
    }
    // A window saved or closed since: its copy goes.
    for (const std::string &key : r.Store.Keys())
        if (!keep.count(key)) {
            r.Store.Remove(key);
            r.Written.erase(key);
        }
}

void TMANForm::OfferRecoveryCopies()
{
    if (!recovery_)
        return;
    // Every ended session's copies together (their folders stay locked
    // meanwhile): two sessions' copies of one file are offered one after the
    // other, the newest first; an older one restores into a window of its
    // own, never over the text restored already.
    TEndedCopies ended = recovery_->Store.GatherEndedCopies();
    bool restored = false;
    for (const TRecoveryCopy &copy : ended.Copies) {
        const bool project = copy.Kind == "project";
        const std::string what = project ? FillMessageText(Text(MsgProjectOptionsAndFiles), copy.Path) : copy.Path;
        std::string text = FillMessageText(Text(MsgRecoveryCopyFound), what) + "\n" + Text(MsgCopyMadeAt) + copy.Made;
        if (copy.Older)
            text += "\n" + Text(project ? MsgOlderProjectCopy : MsgOlderCopyOwnWindow);
        const PromptButton b = Prompt().Message(PromptKind::Confirmation, "", text + "\n\n" + Text(MsgRestoreChanges),
                                                BtnYes | BtnNo | BtnCancel);
        if (b == BtnCancel)
            continue;
        if (b == BtnYes) {
            std::string why;
            if (!RestoreRecoveryCopy(copy, why, copy.Older && !project)) {
                // Kept for another try; the user learns which file failed and
                // why (none: the user cancelled a question on the way).
                if (!why.empty())
                    Prompt().Message(PromptKind::Error, "", Text(MsgFileReadError) + why, BtnOk);
                continue;
            }
            restored = true;
        }
        TEndedSession::Discard(copy);
    }
    // A damaged copy can be neither offered nor restored: the user is told,
    // and it goes with the writer's leftovers, so that its folder goes too.
    if (!ended.Damaged.empty()) {
        std::string list;
        for (const auto &d : ended.Damaged)
            list += "\n" + d.string();
        Prompt().Message(PromptKind::Warning, "", Text(MsgDamagedCopiesRemoved) + list, BtnOk);
    }
    for (TEndedSession &session : ended.Sessions)
        session.RemoveUnreadable();
    ended.RemoveEmptySessions();
    // What was restored is in this program's copies at once.
    if (restored)
        SyncRecoveryCopies();
}

bool TMANForm::RestoreRecoveryCopy(const TRecoveryCopy &copy, std::string &why, bool ownWindow)
{
    if (copy.Kind == "project") {
        const Bytes image(copy.Bytes.begin(), copy.Bytes.end());
        const std::filesystem::path path(copy.Path);
        // The project it belongs to is opened first (unless it is open).
        if (copy.Path != Project.ProjectPath()) {
            if (IsRegularFile(path)) {
                // A project file that cannot be read is the one to blame,
                // not the copy.
                if (!OpenProject(copy.Path)) {
                    const std::string &error = Project.LastLoadError;
                    why = error.find(copy.Path) != std::string::npos ? error : copy.Path + ": " + error;
                    return false;
                }
            } else if (ProjectF && ProjectF->CloseQuery()) {
                // A project never saved (or whose file is gone): its copy
                // becomes the open project, still to be saved.
                Project.ProjectDir = path.parent_path().empty() ? std::string() : path.parent_path().string() + "/";
                Project.ProjectFileName = path.filename().string();
            } else
                return false;
        }
        if (!Project.RestoreProjectImage(image, &why)) {
            why = copy.File.string() + ": " + why;
            return false;
        }
        OpenSubForm(TagProject);
        RefreshProjectTree();
        UpdateCaptions();
        return true;
    }
    TSRCForm *w = ownWindow ? nullptr : FindSource(copy.Path);
    if (ownWindow) {
        // An older copy of a file restored already: an untitled window.
        NewFileName.clear();
        New1Click();
        w = ActiveSource();
    } else if (!w) {
        if (IsRegularFile(copy.Path)) {
            OpenFileName = copy.Path;
            OpenSubForm(TagSource);
        } else {
            // An untitled window, or a file that is gone: a new window of
            // that name.
            NewFileName = IsUntitledName(copy.Path) ? std::string() : copy.Path;
            New1Click();
        }
        w = IsUntitledName(copy.Path) ? ActiveSource() : FindSource(copy.Path);
    }
    if (!w) {
        why = copy.Path;
        return false;
    }
    if (!w->RestoreText(copy.Bytes, &why)) {
        why = copy.File.string() + ": " + why;
        return false;
    }
    return true;
}

bool TMANForm::TerminationSignal(int sig)
{
    // Whatever is open (a box, a dialog, a run), nothing waits for an
    // answer: a run stops as Pause stops it (the pod left halted), then
    // every changed window and the project are kept as copies for the next
    // start, and the desktop file keeps the breakpoints, bookmarks and
    // windows. The program ends on return, when all that is kept.
    if (Debug.Control() && !Debug.Control()->IsIdle()) {
        Debug.Control()->PauseBtnClick();
        if (!Debug.Control()->WaitForIdle(std::chrono::seconds(3)))
            std::cerr << "OrloSTC: the run did not stop in time\n";
    }
    SyncRecoveryCopies();
    if (recovery_ && !recovery_->Store.Keys().empty())
        std::cerr << "OrloSTC: the unsaved changes are kept in " << recovery_->Store.Folder().string()
                  << " for the next start (signal " << sig << ")\n";
    // A change that no copy holds (no store, a full disk) goes beside its
    // file, under a name of its own; an untitled window has no file.
    bool allKept = true;
    for (const TChangedWork &w : ChangedWork()) {
        if (CopyHolds(w))
            continue;
        std::string error = "no file of its own";
        if (!IsUntitledName(w.Path))
            if (const std::filesystem::path kept = KeepTextBeside(w.Path, w.Bytes, &error); !kept.empty()) {
                std::cerr << "OrloSTC: the unsaved text of " << w.Path << " is kept in " << kept.string() << '\n';
                continue;
            }
        std::cerr << "OrloSTC: the unsaved changes of " << w.Path << " could not be kept: " << error << '\n';
        allKept = false;
    }
    std::string failure;
    if (!ProjectDesktopWrite(&failure)) {
        std::cerr << "OrloSTC: " << failure << '\n';
        allKept = false;
    }
    // A signal while the questions are open ends the program with what
    // could be kept.
    if (allKept || signalAsking_)
        return true;
    // Asked as File > Exit asks (unless its questions are open already).
    signalAsking_ = true;
    if (!closeAsking_)
        QTimer::singleShot(0, this, Guard([this] {
            close();
            signalAsking_ = false;
        }));
    return false;
}

void TMANForm::CatchEndOfSession()
{
    CatchEndSignals(this, "OrloSTC", [this](int sig) { return TerminationSignal(sig); });
    // The session ends: the copies, then the close request where the user
    // may still answer (a Cancel asks the session to go on).
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        Guarded([&] {
            SyncRecoveryCopies();
            if (manager.allowsInteraction() && !QApplication::activeModalWidget() && !close())
                manager.cancel();
        });
    });
}

} // namespace orlo
