// The main window's check of the source windows' files on disk: a file that
// changed (its modification time, size or inode) is offered for reload, once
// per change; a save over a file changed outside the IDE asks first.
#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Prompt.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>

namespace orlo {

bool TMANForm::ReloadOrTell(QMdiSubWindow *window, const std::string &name)
{
    std::string error;
    TSRCForm *s = TMainCodeViews::SourceOf(window);
    if (ReloadSource ? ReloadSource(window) : s && s->Reload(&error))
        return true;
    // The window keeps its text; the user is told why the file's is not there.
    Prompt().Message(PromptKind::Error, "", Text(MsgFileReadError) + WithFileName(name, error), BtnOk);
    return false;
}

void TMANForm::CheckFileChanges()
{
    // One question at a time: activations while a question is open (the box
    // itself activates the application again) ask nothing.
    if (checkingFiles_ || closing_ || !MDIHost)
        return;
    checkingFiles_ = true;
    const QList<QMdiSubWindow *> children = MDIHost->subWindowList();
    for (QMdiSubWindow *w : children) {
        if (w->property("Tag").toInt() != TagSource)
            continue;
        auto info = std::find_if(ChildInfos.begin(), ChildInfos.end(),
                                 [w](const TMDIChildInfo &c) { return c.Handle == w; });
        if (info == ChildInfos.end())
            continue;
        const std::string name = info->FileName;
        const TFileStamp age = FileStampOf(name);
        if (!age.Exists || age == info->FileAge || age == info->OfferedAge)
            continue; // a deleted file is not asked about and keeps its text
        // One change, one question. The window's text still stands for the
        // old version until it is reloaded: a later save over this one asks.
        info->OfferedAge = age;
        std::string question = name + Text(MsgFileChangedReload);
        TSRCForm *s = TMainCodeViews::SourceOf(w);
        if (s && s->Modified())
            question += Text(MsgUnsavedChangesDiscarded);
        if (Prompt().Message(PromptKind::Confirmation, "", question, BtnYes | BtnNo) != BtnYes)
            continue;
        if (!MDIHost->subWindowList().contains(w))
            continue; // closed while the question was open
        if (ReloadOrTell(w, name)) {
            for (TMDIChildInfo &c : ChildInfos)
                if (c.Handle == w)
                    c.FileAge = age;
            RefreshBreakAddresses();
        }
    }
    checkingFiles_ = false;
}

TMANForm::TOutsideChange TMANForm::AskOutsideChange(QMdiSubWindow *window)
{
    TSRCForm *s = TMainCodeViews::SourceOf(window);
    auto info = std::find_if(ChildInfos.begin(), ChildInfos.end(),
                             [window](const TMDIChildInfo &c) { return c.Handle == window; });
    if (!s || info == ChildInfos.end() || info->FileName != s->FileName())
        return TOutsideChange::Unchanged;
    // A file deleted meanwhile loses nothing when it is written again.
    const TFileStamp now = FileStampOf(info->FileName);
    if (!now.Exists || now == info->FileAge)
        return TOutsideChange::Unchanged;
    const std::string name = info->FileName;
    const int answer = Prompt().Ask(PromptKind::Warning, "", FillMessageText(Text(MsgChangedOutside), name),
                                    {Text(MsgReload), Text(MsgOverwriteButton), Text(MsgSaveAs), Text(MsgCancel)}, 3);
    if (!MDIHost->subWindowList().contains(window))
        return TOutsideChange::Cancelled; // closed while the question was open
    switch (answer) {
    case 0: {
        if (!ReloadOrTell(window, name))
            return TOutsideChange::Cancelled;
        for (TMDIChildInfo &c : ChildInfos)
            if (c.Handle == window)
                c.FileAge = now;
        RefreshBreakAddresses();
        return TOutsideChange::Reloaded;
    }
    case 1: return TOutsideChange::Overwrite;
    case 2: return TOutsideChange::SaveAs;
    default: return TOutsideChange::Cancelled;
    }
}

} // namespace orlo
