// The main window's check of the source windows' files on disk: a file whose
// modification time changed is offered for reload, once per change.
#include "common/Platform.h"
#include "common/Prompt.h"
#include "ide/forms/MainForm.h"
#include "ide/forms/MainSource.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <filesystem>

namespace orlo {

namespace {

int64_t FileAgeOf(const std::string &name, bool &exists)
{
    std::error_code ec;
    exists = std::filesystem::is_regular_file(name, ec);
    if (!exists)
        return 0;
    const auto t = std::filesystem::last_write_time(name, ec);
    if (ec) {
        exists = false;
        return 0;
    }
    return int64_t(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

// The source window's reload: the text again, the caret and the records'
// marks back.
bool ReloadSourceWindow(QMdiSubWindow *w)
{
    TSRCForm *s = TMainCodeViews::SourceOf(w);
    return s && s->Reload();
}

} // namespace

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
        bool exists = false;
        const int64_t age = FileAgeOf(name, exists);
        if (!exists || age == info->FileAge)
            continue; // a deleted file is not asked about and keeps its text
        // The new age is stored before asking: one change, one question.
        info->FileAge = age;
        std::string question = name + Text(1379);
        TSRCForm *s = TMainCodeViews::SourceOf(w);
        if (s && s->Modified())
            question += Text(2413);
        if (Prompt().Message(PromptKind::Confirmation, "", question, BtnYes | BtnNo) != BtnYes)
            continue;
        if (!MDIHost->subWindowList().contains(w))
            continue; // closed while the question was open
        const bool done = ReloadSource ? ReloadSource(w) : ReloadSourceWindow(w);
        if (done)
            RefreshBreakAddresses();
    }
    checkingFiles_ = false;
}

} // namespace orlo
