// The main window's navigation history: the source positions behind the
// Back and Forward buttons of the source tab row, and their drop-down lists.
#include "ide/forms/MainForm.h"
#include "common/forms/Guarded.h"
#include "ide/forms/MainSource.h"
#include "common/forms/QtText.h"

#include <QMenu>
#include <QToolButton>

namespace orlo {

void TMANForm::TraceListAdd()
{
    // With no active source window nothing is recorded and the buttons keep their state.
    TSRCForm *s = ActiveSource();
    if (!s)
        return;
    TraceList.Add(s->FileName(), s->CaretLine(), s->CaretColumn());
    btnBack->setEnabled(TraceList.CanBack());
    btnforward->setEnabled(TraceList.CanForward());
}

void TMANForm::ShowPosition(const TTracePosition &p)
{
    if (p.FileName.empty())
        return;
    // The -1 is passed as OpenSource's mark argument.
    OpenSource(p.FileName, p.Line, p.Column, -1);
}

void TMANForm::btnBackClick()
{
    // The place being left is recorded first, so that Forward can come back to it.
    TraceListAdd();
    TraceList.Back();
    // Back stays off at index 0 even when TraceList's CanBack allows it.
    btnBack->setEnabled(TraceList.CanBack() && TraceList.GetIndex() != 0);
    btnforward->setEnabled(TraceList.CanForward());
    ShowPosition(TraceList.Current());
}

void TMANForm::btnForwardClick()
{
    TraceListAdd();
    TraceList.Forward();
    btnBack->setEnabled(TraceList.CanBack());
    btnforward->setEnabled(TraceList.CanForward());
    ShowPosition(TraceList.Current());
}

void TMANForm::GotoTrace(int slot)
{
    if (slot < 0 || slot >= TraceList.GetCount())
        return;
    // The entry is copied before the index moves and the current place is added, so the place
    // shown is the one picked in the menu.
    const TTracePosition p = TraceList.GetEntry(slot);
    // For slot 3 the index becomes 2 before the add, then moves one past wherever the add left it.
    TraceList.SetIndex(slot - 1);
    TraceListAdd();
    TraceList.SetIndex(TraceList.GetIndex() + 1);
    btnBack->setEnabled(TraceList.CanBack());
    btnforward->setEnabled(TraceList.CanForward());
    ShowPosition(p);
}

void TMANForm::FillTraceMenu(QMenu *menu, bool back)
{
    menu->clear();
    const auto captions = back ? TraceList.BackCaptions() : TraceList.ForwardCaptions();
    // For index 4, Back items map to slots 4, 3, 2… and Forward items to 5, 6, 7….
    const int first = back ? TraceList.GetIndex() : TraceList.GetIndex() + 1;
    for (size_t i = 0; i < captions.size(); ++i) {
        QAction *a = menu->addAction(Q(captions[i]));
        // A blank caption still takes a row in the menu but gets no slot and no handler.
        if (captions[i] == BlankMenuCaption)
            continue;
        const int slot = back ? first - int(i) : first + int(i);
        a->setData(slot);
        connect(a, &QAction::triggered, this, Guard([this, slot] { GotoTrace(slot); }));
    }
}

} // namespace orlo
