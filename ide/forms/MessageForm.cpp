/*
 * Shows a TMessageList as a two-level tree: each group's node is a top item and its entries are
 * its children, and every item stores its group and entry index in two data roles so NodeOf can
 * map it back to the list. The list's Changed callback rebuilds the whole tree on every change, so
 * no item outlives the entry it shows. A double click, or the popup's first action, goes through
 * Activate, which passes the entry's link to the hooks. PreparePopup sets every popup caption just
 * before the menu opens. Stay on top acts only on a window the form has to itself, that is, once
 * it floats.
 */
#include "ide/forms/MessageForm.h"

#include "common/MessageNumbers.h"
#include "common/Messages.h"
#include "common/forms/Guarded.h"

#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orlo {

namespace {
// Item data roles for the group index and the entry index; ItemRole is -1 on a group's own node.
constexpr int GroupRole = Qt::UserRole + 1, ItemRole = Qt::UserRole + 2;

// Maps the value from TMessageList::MessageKindImage to a style icon; any value other than 1 to 4
// gets the information icon.
QIcon KindIcon(int image)
{
    QStyle *s = QApplication::style();
    switch (image) {
    case 2: return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case 1: return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case 4: return s->standardIcon(QStyle::SP_FileIcon);
    case 3: return s->standardIcon(QStyle::SP_FileDialogDetailedView);
    default: return s->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}
} // namespace

TMessageF::TMessageF(TMessageList &list, THooks hooks, QWidget *parent)
    : QWidget(parent), list_(list), hooks_(std::move(hooks))
{
    setObjectName("MessageF");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("MessageTree");
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Right clicks arrive as customContextMenuRequested, so PreparePopup can set the captions for
    // the item under the cursor before the menu shows.
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A line longer than the window (a message with two full paths) is
    // scrolled to, not cut off: the column is as wide as its longest line.
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(tree_);
    popup_ = new QMenu(this);
    // The actions start without text; PreparePopup fills all captions in the current language each
    // time the popup opens.
    correspond_ = popup_->addAction(QString());
    popup_->addSeparator();
    copy_ = popup_->addAction(QString());
    clear_ = popup_->addAction(QString());
    popup_->addSeparator();
    make_ = popup_->addAction(QString());
    popup_->addSeparator();
    stayOnTop_ = popup_->addAction(QString());
    stayOnTop_->setObjectName("StayOnTop");
    stayOnTop_->setCheckable(true);
    stayOnTop_->setChecked(true); // the window is made to stay on top
    connect(stayOnTop_, &QAction::toggled, this, Guard([this](bool) { ApplyStayOnTop(); }));
    // Inside a dock the flag is applied when the dock starts floating, because only then does the
    // form sit in a window of its own.
    if (auto *dock = qobject_cast<QDockWidget *>(parent))
        connect(dock, &QDockWidget::topLevelChanged, this, Guard([this](bool floating) {
            if (floating)
                ApplyStayOnTop();
        }));
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, Guard([this](QTreeWidgetItem *item) { Activate(item, false); }));
    connect(tree_, &QTreeWidget::customContextMenuRequested, this, Guard([this](const QPoint &p) {
        PreparePopup(tree_->itemAt(p));
        popup_->popup(tree_->viewport()->mapToGlobal(p));
    }));
    // Uses the item remembered by PreparePopup; after a rebuild it is null, and NodeOf then gives
    // nullptr, so Activate does nothing.
    connect(correspond_, &QAction::triggered, this, Guard([this] { Activate(selected_, true); }));
    connect(copy_, &QAction::triggered, this, Guard([this] { CopyToClipboard(); }));
    connect(clear_, &QAction::triggered, this, Guard([this] { list_.ClearMessages(); }));
    connect(make_, &QAction::triggered, this, Guard([this] {
        if (hooks_.Make)
            hooks_.Make();
    }));
    // The tree never keeps a node of a cleared list: every change rebuilds it.
    list_.Changed = [this] { RefreshMessageTree(); };
}

// Both indices are checked against the current groups, so a stale or out-of-range item yields
// nullptr. Example: group 2 with entry -1 is group 2's node; group 2 with entry 5, when it has 3
// items, gives nullptr.
const TMessageNode *TMessageF::NodeOf(QTreeWidgetItem *item) const
{
    if (!item)
        return nullptr;
    const int g = item->data(0, GroupRole).toInt(), i = item->data(0, ItemRole).toInt();
    const auto &groups = list_.Groups();
    if (g < 0 || size_t(g) >= groups.size())
        return nullptr;
    if (i < 0)
        return &groups[size_t(g)].Node;
    return size_t(i) < groups[size_t(g)].Items.size() ? &groups[size_t(g)].Items[size_t(i)] : nullptr;
}

// The remembered popup item is dropped first, because clear() deletes every item it could point
// at; painting stays off while the items are rebuilt.
void TMessageF::RefreshMessageTree()
{
    selected_ = nullptr;
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    const auto &groups = list_.Groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        auto *top = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(groups[g].Node.Text)));
        top->setData(0, GroupRole, int(g));
        top->setData(0, ItemRole, -1);
        top->setIcon(0, KindIcon(TMessageList::MessageKindImage(groups[g].Node.Kind)));
        top->setToolTip(0, top->text(0));
        for (size_t i = 0; i < groups[g].Items.size(); ++i) {
            auto *child = new QTreeWidgetItem(top, QStringList(QString::fromStdString(groups[g].Items[i].Text)));
            child->setData(0, GroupRole, int(g));
            child->setData(0, ItemRole, int(i));
            child->setIcon(0, KindIcon(TMessageList::MessageKindImage(groups[g].Items[i].Kind)));
            child->setToolTip(0, child->text(0));
        }
        // A group starts expanded only when its kind, masked with 0x7F, equals MsgKindError.
        top->setExpanded((groups[g].Node.Kind & 0x7F) == MsgKindError);
    }
    tree_->setUpdatesEnabled(true);
}

void TMessageF::Activate(QTreeWidgetItem *item, bool fromPopup)
{
    const TMessageNode *n = NodeOf(item);
    // A double click on a group node that has children returns here and only toggles it in the
    // tree; from the popup, such a node is activated too.
    if (!n || (!fromPopup && item->childCount() > 0))
        return;
    // Activate copies the node first, because TraceListAdd or the opening hooks may change the
    // list and free the entry.
    const TMessageNode node = *n; // the handlers below may clear the list
    if (!fromPopup && hooks_.TraceListAdd)
        hooks_.TraceListAdd();
    if (node.Link == MsgLinkProject) {
        if (hooks_.OpenSubForm)
            hooks_.OpenSubForm(7);
    } else if (node.Link == MsgLinkWatch) {
        if (hooks_.OpenSubForm)
            hooks_.OpenSubForm(8);
    } else if (node.Link != MsgLinkNone && !node.FileName.empty() && hooks_.OpenSource) {
        // A double click asks for mark 16 (highlight) and the popup for -1 (none); an entry with
        // no link or no file name opens nothing.
        hooks_.OpenSource(node.FileName, node.Line, node.Column, fromPopup ? -1 : 16);
    }
}

void TMessageF::PreparePopup(QTreeWidgetItem *item)
{
    selected_ = item;
    const bool zh = Chinese();
    const TMessageNode *n = NodeOf(item);
    // With no entry under the cursor, the first action is disabled and shows the
    // no-corresponding-item caption; an entry with MsgLinkNone shows the same caption, also
    // disabled.
    correspond_->setEnabled(n != nullptr);
    if (!n) {
        correspond_->setText(QString::fromStdString(GetMessageText(MsgNoCorrespondingItem, zh)));
    } else if (n->Link == MsgLinkProject) {
        correspond_->setText(QString::fromStdString(GetMessageText(MsgProject, zh)));
    } else if (n->Link == MsgLinkWatch) {
        correspond_->setText(QString::fromStdString(GetMessageText(MsgWatchButton, zh)));
    } else if (n->Link == MsgLinkNone) {
        correspond_->setText(QString::fromStdString(GetMessageText(MsgNoCorrespondingItem, zh)));
        correspond_->setEnabled(false);
    } else if (!n->FileName.empty()) {
        correspond_->setText(QString::fromStdString(GetMessageText(MsgOpenFile, zh) + ": " + n->FileName));
    }
    copy_->setText(QString::fromStdString(GetMessageText(MsgCopyCommand, zh)));
    clear_->setText(QString::fromStdString(GetMessageText(MsgClear, zh)));
    make_->setText(QString::fromStdString(GetMessageText(MsgMake, zh)));
    stayOnTop_->setText(QString::fromStdString(GetMessageText(MsgStayOnTop, zh)));
}

bool TMessageF::StayOnTop() const { return stayOnTop_->isChecked(); }

void TMessageF::ApplyStayOnTop()
{
    // Only a floating window has a style of its own; a docked one follows
    // the main window and takes the style when it floats.
    QWidget *top = window();
    // Nothing to do while docked, when window() is the main window, or before the form has any
    // parent window, when window() is the form itself.
    if (!top || top == this || top->inherits("orlo::TMANForm"))
        return;
    // Skips a window that is already created and already has the wanted flag. setWindowFlag hides
    // a visible widget, so a window that was shown is shown again afterwards.
    if (top->testAttribute(Qt::WA_WState_Created) &&
        top->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == StayOnTop())
        return;
    const bool shown = top->isVisible();
    top->setWindowFlag(Qt::WindowStaysOnTopHint, StayOnTop());
    if (shown)
        top->show();
}

// Copies the list's own plain text rather than the tree's captions.
void TMessageF::CopyToClipboard() const
{
    QApplication::clipboard()->setText(QString::fromStdString(list_.PlainText()));
}

} // namespace orlo
