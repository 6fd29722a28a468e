/*
 * Implements the watch window: an item model over the watch tree, the docked window that shows it
 * with its context menu, and the dialog that adds or edits one watch. TWatchTreeModel reads nodes
 * straight from the tree's Top and Children vectors and puts each node's pointer in its index;
 * between the tree's BeginUpdate and EndUpdate calls it answers as if empty. TWatchForm connects
 * the tree's callbacks to the model and keeps a set of expanded nodes, which it opens again after
 * each reset. Menu entries and double clicks ask the tree (CanExpand, CanChangeValue and the like)
 * before acting. TInspectF copies a watch item into its controls and, on OK, copies them back and
 * either adds a user watch or writes into the node being edited.
 */
#include "debuginfo/forms/WatchWindow.h"

#include "debuginfo/forms/DialogParts.h"
#include "common/forms/ModalRunner.h"

#include "common/MessageNumbers.h"
#include "common/Helpers.h"
#include "common/Messages.h"
#include "common/Platform.h"
#include "common/Reasons.h"
#include "common/Prompt.h"
#include "common/forms/Guarded.h"
#include "common/forms/SharedDialogs.h"
#include "toolchain/project/Project.h"
#include "common/forms/QtText.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The node pictures: a letter on a coloured square; a changed value's (its
// index is the picture's + 10) with a red frame.
QIcon NodeIcon(int image, bool changed)
{
    // The pictures are built on the first call and kept for the program's life: 14 plain ones,
    // then 14 with a red frame, so a changed picture sits 14 entries after its plain one.
    static std::vector<QIcon> icons;
    if (icons.empty()) {
        struct Look {
            const char *letter;
            QColor colour;
        };
        // An entry with a transparent colour draws nothing; an entry with an empty letter draws
        // only the square.
        const Look looks[14] = {
            {"L", QColor(0x30, 0x80, 0x30)}, {"M", QColor(0x30, 0x50, 0xA0)}, {"P", QColor(0x80, 0x40, 0xA0)},
            {"", Qt::gray},                  {"v", QColor(0x20, 0x70, 0x90)}, {"[", QColor(0x90, 0x70, 0x20)},
            {"{", QColor(0x60, 0x60, 0x20)}, {"*", QColor(0x20, 0x60, 0x60)}, {"#", QColor(0x50, 0x50, 0x50)},
            {":", QColor(0x50, 0x30, 0x30)}, {"", Qt::transparent},         {"", Qt::gray},
            {"", Qt::gray},                  {"!", QColor(0xC0, 0x30, 0x30)},
        };
        // The outer loop fills indices 0-13 with plain pictures before 14-27 with framed ones, and
        // the lookup at the end relies on that order.
        for (int changed = 0; changed < 2; ++changed)
            for (const Look &l : looks) {
                QPixmap pm(16, 16);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                if (l.colour != Qt::transparent) {
                    p.setBrush(l.colour);
                    // A changed picture gets a 2-pixel red frame; a plain one gets a darker frame
                    // of its own fill colour.
                    p.setPen(changed ? QPen(Qt::red, 2) : QPen(l.colour.darker()));
                    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
                    p.setPen(Qt::white);
                    QFont f = p.font();
                    f.setPixelSize(11);
                    f.setBold(true);
                    p.setFont(f);
                    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, l.letter);
                }
                // The painter is ended before the pixmap is copied into the icon.
                p.end();
                icons.emplace_back(pm);
            }
    }
    // A changed node's Image carries the +10 offset, so it is taken off first. For example, Image
    // 14 when changed gives base 4 and returns icons[18], the "v" square with a red frame. Any
    // base outside 0-13 gives an empty icon.
    const int base = changed ? image - 10 : image;
    return base >= 0 && base < 14 ? icons[size_t(base + (changed ? 14 : 0))] : QIcon();
}

} // namespace

// ---------------------------------------------------------------------------
// Model

TWatchTreeModel::TWatchTreeModel(TWatchTree &tree, QObject *parent) : QAbstractItemModel(parent), tree_(tree) {}

// Begin and End nest. Only the outermost Begin starts a model reset, and only the End that brings
// depth_ back to zero finishes it, so nested tree updates cause a single reset. While depth_ is
// above zero, index, parent, rowCount and data all return nothing.
void TWatchTreeModel::Begin()
{
    if (depth_++ == 0)
        beginResetModel();
}

void TWatchTreeModel::End()
{
    // An End with no matching Begin leaves depth_ at zero and does nothing.
    if (depth_ > 0 && --depth_ == 0)
        endResetModel();
}

TWatchNode *TWatchTreeModel::Node(const QModelIndex &index) const
{
    // Each index carries the node pointer itself. The invalid root index maps to null, which
    // stands for the top level.
    return index.isValid() ? static_cast<TWatchNode *>(index.internalPointer()) : nullptr;
}

// A null parent selects the tree's top-level list.
static const std::vector<std::unique_ptr<TWatchNode>> &SiblingsOf(const TWatchTree &tree, const TWatchNode *parent)
{
    return parent ? parent->Children : tree.Top;
}

QModelIndex TWatchTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // No indexes are made during an update, so a view cannot get pointers into nodes that are
    // being rebuilt.
    if (column != 0 || row < 0 || depth_ > 0)
        return {};
    const auto &list = SiblingsOf(tree_, Node(parent));
    if (size_t(row) >= list.size())
        return {};
    // The index holds the raw node pointer, so it is meaningful only while the tree's unique_ptr
    // keeps that node alive.
    return createIndex(row, 0, list[size_t(row)].get());
}

// Finds the node's row by scanning its siblings in order. It returns an invalid index for null or
// for a node that is no longer in its parent's list.
QModelIndex TWatchTreeModel::IndexOf(TWatchNode *node) const
{
    if (!node)
        return {};
    const auto &list = SiblingsOf(tree_, node->Parent);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == node)
            return createIndex(int(i), 0, node);
    return {};
}

QModelIndex TWatchTreeModel::parent(const QModelIndex &child) const
{
    TWatchNode *n = Node(child);
    // A top-level node has a null Parent, so IndexOf returns the invalid root index, as Qt
    // expects.
    return n && depth_ == 0 ? IndexOf(n->Parent) : QModelIndex();
}

int TWatchTreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children.
    if (depth_ > 0 || parent.column() > 0)
        return 0;
    return int(SiblingsOf(tree_, Node(parent)).size());
}

int TWatchTreeModel::columnCount(const QModelIndex &) const { return 1; }

// Because this uses rowCount, it is also false during an update, and a node shows an expand arrow
// only when its children already exist.
bool TWatchTreeModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

QVariant TWatchTreeModel::data(const QModelIndex &index, int role) const
{
    TWatchNode *n = Node(index);
    if (!n || depth_ > 0)
        return {};
    // Each role that shows node state calls PaintNode before reading the node, so Text, Image and
    // ValueChanged are current whichever role the view asks for first.
    switch (role) {
    case Qt::DisplayRole:
        // Values are computed when a line is first drawn after a stop.
        tree_.PaintNode(n);
        return Q(n->Text);
    case Qt::DecorationRole:
        tree_.PaintNode(n);
        return NodeIcon(n->Image, n->ValueChanged);
    case Qt::ForegroundRole:
        tree_.PaintNode(n);
        // An empty variant leaves the view's default text colour.
        return n->ValueChanged ? QVariant(QColor(Qt::red)) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags TWatchTreeModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for empty space in the view, so accepting drops there lets text
    // dropped on the window become a new watch.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TWatchTreeModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// Only the first selected node is dragged. Its text is the full watch path built from the node and
// its parents.
QMimeData *TWatchTreeModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    TWatchNode *n = Node(indexes.first());
    if (!n)
        return nullptr;
    auto *m = new QMimeData;
    m->setText(Q(tree_.WatchPathText(*n->Item, n->Parent)));
    return m;
}

bool TWatchTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int, const QModelIndex &) const
{
    // Any drop with non-blank text is accepted; the action, row, column and target are not
    // checked.
    return data && data->hasText() && !data->text().trimmed().isEmpty();
}

bool TWatchTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    // Without a DropText handler the drop is refused; the form sets DropText to AddToWatch.
    if (!canDropMimeData(data, action, row, column, parent) || !DropText)
        return false;
    // The text is trimmed and cut to WatchExpressionCapacity characters, the same limit as the
    // watch dialog's line edit.
    DropText(data->text().trimmed().left(int(WatchExpressionCapacity)));
    return true;
}

// ---------------------------------------------------------------------------
// Window

TWatchForm::TWatchForm(TWatchTree &tree, QWidget *parent)
    : QDockWidget(parent), Tree(tree), Chinese(ProgramChinese())
{
    setObjectName(QStringLiteral("WatchForm"));
    setWindowTitle(QString::fromStdString(GetMessageText(MsgWatchWindow, Chinese)));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Model = new TWatchTreeModel(tree, this);
    WatchTree = new QTreeView(body);
    WatchTree->setObjectName(QStringLiteral("WatchTree"));
    WatchTree->setModel(Model);
    WatchTree->setHeaderHidden(true);
    WatchTree->setIndentation(19);
    // Values are changed only through the Change dialog, never edited in place.
    WatchTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WatchTree->setMouseTracking(true);
    WatchTree->setUniformRowHeights(true);
    WatchTree->setDragEnabled(true);
    WatchTree->setAcceptDrops(true);
    // Dragging works both ways: nodes drag out as text and text drops in as a new watch. With the
    // copy action, dragging a node out never removes it from the tree.
    WatchTree->setDropIndicatorShown(false);
    WatchTree->setDragDropMode(QAbstractItemView::DragDrop);
    WatchTree->setDefaultDropAction(Qt::CopyAction);
    WatchTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The single column sizes itself to its contents and does not stretch, so long values widen
    // the column and the view scrolls instead of cutting them off.
    WatchTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    WatchTree->header()->setStretchLastSection(false);
    StatusBar = new QStatusBar(body);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(WatchTree, 1);
    layout->addWidget(StatusBar);
    setWidget(body);
    // One watch dialog is created here and reused for every add and edit.
    InspectF = new TInspectF(*this, this);

    Model->DropText = [this](const QString &t) { AddToWatch(t); };
    // The tree brackets its rebuilds with these callbacks, which become the model's nested reset.
    // A reset collapses every item in the view, so the recorded expansion is restored afterwards.
    Tree.BeginUpdate = [this] { Model->Begin(); };
    Tree.EndUpdate = [this] {
        Model->End();
        RestoreExpansion();
    };
    // When the tree expands a node itself, the node is recorded as expanded and the view is opened
    // to match.
    Tree.NodeExpanded = [this](TWatchNode *n) {
        expanded_.insert(n);
        RestoreExpansion();
    };
    // Tree errors arrive as message numbers. They are shown in the program's language, with the
    // window title as the caption.
    Tree.ErrorBox = [this](int message) {
        Prompt().Message(PromptKind::Error, windowTitle().toStdString(), GetMessageText(uint16_t(message), Chinese),
                         BtnYes);
    };
    Tree.Eval.Chinese = Chinese;

    // The view's own expand and collapse signals keep expanded_ in step, so RestoreExpansion
    // reopens what the user had open.
    connect(WatchTree, &QTreeView::expanded, this, Guard([this](const QModelIndex &i) {
        if (TWatchNode *n = Model->Node(i))
            expanded_.insert(n);
    }));
    connect(WatchTree, &QTreeView::collapsed, this, Guard([this](const QModelIndex &i) { expanded_.erase(Model->Node(i)); }));
    // A click refreshes the values and shows the line's hint in the status bar.
    connect(WatchTree, &QTreeView::clicked, this, Guard([this](const QModelIndex &) { ShowStatus(); }));
    connect(WatchTree, &QTreeView::doubleClicked, this, &TWatchForm::DoubleClicked);
    // A right click first makes the line under the cursor current, because the menu actions work
    // on SelectedNode. A click on empty space passes a null node, which disables the entries that
    // need one.
    connect(WatchTree, &QTreeView::customContextMenuRequested, this, Guard([this](const QPoint &pos) {
        const QModelIndex i = WatchTree->indexAt(pos);
        WatchTree->setCurrentIndex(i);
        BuildPopupMenu(Model->Node(i))->popup(WatchTree->viewport()->mapToGlobal(pos));
    }));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

QString TWatchForm::Text(int number) const { return Q(GetMessageText(uint16_t(number), Chinese)); }

// Null when no line is current.
TWatchNode *TWatchForm::SelectedNode() const { return Model->Node(WatchTree->currentIndex()); }

void TWatchForm::SelectNode(TWatchNode *node) { WatchTree->setCurrentIndex(Model->IndexOf(node)); }

// Walks the whole tree depth first and expands each node that is in expanded_ and still has
// children. A recorded node that now has no children stays closed but remains in the set.
void TWatchForm::RestoreExpansion()
{
    auto walk = [&](auto &self, const std::vector<std::unique_ptr<TWatchNode>> &nodes) -> void {
        for (const auto &n : nodes) {
            if (expanded_.count(n.get()) && !n->Children.empty())
                WatchTree->expand(Model->IndexOf(n.get()));
            self(self, n->Children);
        }
    };
    walk(walk, Tree.Top);
}

// After a change the model is reset so the view reads the tree again, and the recorded expansion
// is then reopened.
void TWatchForm::TreeChanged()
{
    Model->Reset();
    RestoreExpansion();
}

void TWatchForm::UpdateTree()
{
    Tree.UpdateTree();
    // The lines' new values may be longer than the column: it is measured
    // again over the lines in sight (which evaluates them, as painting would).
    WatchTree->resizeColumnToContents(0);
    WatchTree->viewport()->update();
    update();
}

void TWatchForm::AddToWatch(const QString &expression)
{
    // Blank text adds nothing.
    const QString e = expression.trimmed();
    if (e.isEmpty())
        return;
    // The new node is made current so the user can see where it went.
    TWatchNode *n = Tree.AddWatchExpression(e.toStdString());
    SelectNode(n);
}

void TWatchForm::ShowStatus()
{
    // Values are brought up to date before the hint is read.
    UpdateTree();
    StatusBar->showMessage(Q(Tree.WatchHintText(SelectedNode())));
}

// A single menu is created once and refilled on each request, so its entries match the node
// clicked. Each entry is enabled only when the tree reports that the action applies to that node.
QMenu *TWatchForm::BuildPopupMenu(TWatchNode *node)
{
    // Evaluating the node first lets the Can... queries see its current type.
    Tree.PaintNode(node);
    if (!popup_)
        popup_ = new QMenu(this);
    popup_->clear();
    // Each request creates new actions and connects them; clear() deletes the previous actions the
    // menu owns, along with their connections.
    auto add = [&](const QString &text, void (TWatchForm::*handler)(), bool enabled) {
        QAction *a = popup_->addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(Text(MsgAddToWatch) + "...", &TWatchForm::PAddtoWatch, true);
    add(Text(MsgEditWatch), &TWatchForm::PEditWatch, node != nullptr);
    add(Text(MsgDeleteWatch), &TWatchForm::PDeleteWatch, Tree.IsUserWatchNode(node));
    popup_->addSeparator();
    add(Text(MsgViewSource), &TWatchForm::PViewSource, Tree.CanViewSource(node));
    popup_->addSeparator();
    add(Text(MsgExpand), &TWatchForm::PExpand, Tree.CanExpand(node));
    // Collapse folds the node's parent, so it needs a node below the top level.
    add(Text(MsgCollapse), &TWatchForm::PCollapse, node && node->Parent);
    popup_->addSeparator();
    add(Text(MsgChange), &TWatchForm::PChange, Tree.CanChangeValue(node));
    popup_->addSeparator();
    // The check mark shows the current on-top flag; triggering the entry toggles it in PStayOnTop.
    QAction *top = add(Text(MsgStayOnTop), &TWatchForm::PStayOnTop, true);
    top->setCheckable(true);
    top->setChecked(windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    return popup_;
}

// A double click picks one action in this order: expand if the node can expand, otherwise go to a
// label's address, otherwise edit a node without children. A node that has children but cannot
// expand gets no action.
void TWatchForm::DoubleClicked(const QModelIndex &index)
{
    TWatchNode *n = Model->Node(index);
    if (!n)
        return;
    Tree.PaintNode(n);
    if (Tree.CanExpand(n))
        PExpand();
    else if (Tree.IsLabelNode(n))
        emit GotoAddress(n->Item->Address);
    else if (n->Children.empty())
        PEditWatch();
}

// Adding with a node selected starts from that node's name but with fresh options; with nothing
// selected the dialog starts empty.
void TWatchForm::PAddtoWatch() { InspectF->OpenWatchDialog(SelectedNode(), {}, true); }

void TWatchForm::PEditWatch() { InspectF->OpenWatchDialog(SelectedNode(), {}, false); }

// The node's own entry is taken out of expanded_ before deletion, so the set keeps no pointer to
// it.
void TWatchForm::PDeleteWatch()
{
    TWatchNode *n = SelectedNode();
    expanded_.erase(n);
    Tree.DeleteUserWatch(n);
}

// A module item opens its source file; any other item jumps to its address.
void TWatchForm::PViewSource()
{
    TWatchNode *n = SelectedNode();
    if (!Tree.CanViewSource(n))
        return;
    const TWatchItem &i = *n->Item;
    if (i.Kind == WatchKindModule) {
        // A module item's Symbol is treated as a scope node. When Symbol is null, the expression
        // is used as the module name.
        const auto *scope = static_cast<const TScopeNode *>(i.Symbol);
        const std::string name = scope ? scope->Name : i.Expression;
        // Without a project the language defaults to C, which decides the file extension.
        const uint8_t language = Tree.Project ? Tree.Project->FindModuleLanguage(name) : uint8_t(LanguageC);
        emit OpenSource(Q(name + SourceExtension(language)));
    } else {
        emit GotoAddress(i.Address);
    }
}

void TWatchForm::PExpand()
{
    TWatchNode *n = SelectedNode();
    Tree.PaintNode(n); // the type an expansion needs is known once evaluated
    if (Tree.CanExpand(n))
        Tree.Expand(n);
}

// Works on the selected node's parent. The parent and all its descendants are removed from
// expanded_, the parent and each of its children are folded, and the parent becomes current.
// Because the descendants are forgotten, reopening the parent later shows its children closed.
void TWatchForm::PCollapse()
{
    TWatchNode *n = SelectedNode();
    if (!n || !n->Parent)
        return;
    const QModelIndex p = Model->IndexOf(n->Parent);
    auto forget = [&](auto &self, const TWatchNode *node) -> void {
        expanded_.erase(node);
        for (const auto &c : node->Children)
            self(self, c.get());
    };
    forget(forget, n->Parent);
    WatchTree->collapse(p);
    for (const auto &c : n->Parent->Children)
        WatchTree->collapse(Model->IndexOf(c.get()));
    WatchTree->setCurrentIndex(p);
}

// Returns false when the node cannot take a value or when ChangeValue returns a non-empty error
// text, which is shown to the user. On success the view repaints and TargetWritten is emitted.
bool TWatchForm::ChangeSelected(const QString &text)
{
    TWatchNode *n = SelectedNode();
    Tree.PaintNode(n);
    if (!Tree.CanChangeValue(n))
        return false;
    const std::string error = Tree.ChangeValue(n, text.toStdString());
    if (!error.empty()) {
        Prompt().Message(PromptKind::Error, Text(MsgChange).toStdString(), error, BtnYes);
        return false;
    }
    WatchTree->viewport()->update();
    emit TargetWritten();
    return true;
}

void TWatchForm::PChange()
{
    TWatchNode *n = SelectedNode();
    if (!Tree.CanChangeValue(n))
        return;
    TChangeF dialog(this);
    // The title names the value through its hint text; the new value is applied only when the
    // dialog is accepted.
    dialog.setWindowTitle(Text(MsgChange) + " " + Q(Tree.WatchHintText(n)));
    dialog.OKBtn->setText(Text(MsgChange));
    dialog.CancelBtn->setText(Text(MsgCancelWatch));
    dialog.ValueLabel->setText(Text(MsgNewValue));
    dialog.ChangeEdit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return;
    ChangeSelected(dialog.ChangeEdit->text());
}

// Changing window flags hides a shown widget in Qt, so the window is shown again if it was
// visible.
void TWatchForm::PStayOnTop()
{
    const bool on = !windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (shown)
        show();
}

// ---------------------------------------------------------------------------
// Watch item dialog

TInspectF::TInspectF(TWatchForm &form, QWidget *parent) : QDialog(parent), form_(form)
{
    setObjectName(QStringLiteral("InspectF"));
    setModal(true);
    ExpressionStr = new QLabel(this);
    Counter = new QLabel(this);
    WatchStr = new QLineEdit(this);
    // The same capacity limits dropped text and expressions taken from nodes.
    WatchStr->setMaxLength(int(WatchExpressionCapacity));
    CNTStr = new QLineEdit(this);
    // The code below addresses the format and segment buttons by ids 0-4 and the type buttons by
    // ids 0-8.
    Format = NewRadioGroup(this, 5, FormatButtons);
    Segment = NewRadioGroup(this, 5, SegmentButtons);
    TType = NewRadioGroup(this, 9, TypeButtons);
    MemoryDump = new QCheckBox(this);
    DefaultBox = new QCheckBox(this);
    OkBtn = new QPushButton(this);
    Cancel = new QPushButton(this);
    Help = new QPushButton(this);
    OkBtn->setDefault(true);

    auto *grid = new QGridLayout;
    grid->addWidget(ExpressionStr, 0, 0);
    grid->addWidget(WatchStr, 0, 1, 1, 2);
    grid->addWidget(Counter, 1, 0);
    grid->addWidget(CNTStr, 1, 1);
    auto *groups = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(Format);
    left->addWidget(MemoryDump);
    left->addWidget(DefaultBox);
    left->addStretch(1);
    groups->addLayout(left);
    groups->addWidget(Segment);
    groups->addWidget(TType);
    DialogBody(this, {grid, groups}, {OkBtn, Cancel, Help});

    connect(DefaultBox, &QCheckBox::clicked, this, Guard([this] { DefaultBoxClick(); }));
    // OK closes the dialog only when the entries were read and applied; otherwise the dialog stays
    // open after the error.
    connect(OkBtn, &QPushButton::clicked, this, Guard([this] {
        if (OkBtnClick())
            accept();
    }));
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

namespace {
// The options the dialog sets, apart from the name: the repeat count, the
// format, the type, the segment, the memory dump and Default.
void CopyWatchOptions(TWatchItem &to, const TWatchItem &from)
{
    to.RepeatCount = from.RepeatCount;
    to.Format = from.Format;
    to.ValueType = from.ValueType;
    to.Segment = from.Segment;
    to.MemoryDump = from.MemoryDump;
    to.Default = from.Default;
}
} // namespace

void TInspectF::OpenWatchDialog(TWatchNode *Node, const QString &Expression, bool Add, bool Show)
{
    TWatchTree &tree = form_.Tree;
    // WatchAddMode tells OkBtnClick whether to add a new watch or write into WatchEditNode.
    WatchAddMode = Add;
    // Each dialog starts from a new item: nothing of the last watch edited
    // (its segment, its type) carries over.
    WatchEditItem = TWatchItem{};
    // A new item starts with the tree's current display format.
    InitWatchItem(WatchEditItem, 0, tree.DisplayFormat());
    WatchEditItem.Kind = WatchKindVariable;
    WatchEditNode = Node;
    // Editing a node starts from a copy of its item, with the expression replaced by the node's
    // full path cut to capacity.
    if (Node) {
        const TWatchItem fresh = WatchEditItem;
        WatchEditItem = *Node->Item;
        WatchEditItem.Expression =
            tree.WatchPathText(*Node->Item, Node->Parent).substr(0, WatchExpressionCapacity);
        // A new watch takes the selected one's name, not the options chosen
        // for it (a BIT segment would read the next name's byte as a bit):
        // they start as for any new watch.
        if (Add)
            CopyWatchOptions(WatchEditItem, fresh);
    } else {
        // Without a node the given expression is used, cut to capacity.
        WatchEditItem.Expression = Expression.toStdString().substr(0, WatchExpressionCapacity);
    }
    auto text = [&](int n) { return Q(GetMessageText(uint16_t(n), form_.Chinese)); };
    setWindowTitle(text(MsgEditWatchTitle));
    ExpressionStr->setText(text(MsgExpression));
    Counter->setText(text(MsgRepeatCount));
    Format->setTitle(text(MsgFormat));
    for (int i = 0; i < int(MsgDisplayFormats.size()); ++i)
        FormatButtons->button(i)->setText(text(MsgDisplayFormats[size_t(i)]));
    Segment->setTitle(text(MsgSegment));
    // The segment and type names are fixed text, not messages.
    const char *segments[5] = {"DATA", "SFR", "BIT", "XDATA", "CODE"};
    for (int i = 0; i < 5; ++i)
        SegmentButtons->button(i)->setText(segments[i]);
    TType->setTitle(text(MsgType));
    const char *types[9] = {"Byte", "Shortint", "Word", "Int", "Dword", "Longint", "Real", "Real(3 bytes BIN)",
                            "Real(3 bytes BCD)"};
    for (int i = 0; i < 9; ++i)
        TypeButtons->button(i)->setText(types[i]);
    MemoryDump->setText(text(MsgMemoryDump));
    DefaultBox->setText(text(MsgDefault));
    OkBtn->setText(text(MsgOk));
    SetCancelHelpTexts(Cancel, Help, form_.Chinese);
    ItemToDialog();
    WatchStr->setFocus();
    // With Show false the controls are filled but the dialog is not run, so OkBtnClick can be
    // called without the dialog loop.
    if (Show)
        RunModal(*this);
}

// Maps stored codes to button ids. A format above 4 falls back to button 1. Types 0-6 map
// directly, 8 and 9 map to buttons 7 and 8, and any other value, 7 included, falls back to Byte. A
// segment above 4 falls back to DATA. For example, ValueType 9 checks "Real(3 bytes BCD)". Type
// and segment are greyed while Default is set.
void TInspectF::ItemToDialog()
{
    const TWatchItem &i = WatchEditItem;
    WatchStr->setText(Q(i.Expression));
    CNTStr->setText(QString::number(i.RepeatCount));
    FormatButtons->button(i.Format <= 4 ? i.Format : 1)->setChecked(true);
    const int type = i.ValueType <= 6 ? i.ValueType : i.ValueType == 8 ? 7 : i.ValueType == 9 ? 8 : 0;
    TypeButtons->button(type)->setChecked(true);
    SegmentButtons->button(i.Segment <= 4 ? i.Segment : 0)->setChecked(true);
    MemoryDump->setChecked(i.MemoryDump != 0);
    DefaultBox->setChecked(i.Default != 0);
    TType->setEnabled(!i.Default);
    Segment->setEnabled(!i.Default);
}

// The reverse mapping: type button 7 stores ValueType 8 and button 8 stores 9. If the repeat count
// is not a whole number from 0 to 65535, such as "70000" or "-1", it returns false before changing
// the item. TextChanged reports whether the expression differs from the one the dialog opened
// with.
bool TInspectF::DialogToItem(bool &TextChanged)
{
    TWatchItem &i = WatchEditItem;
    const std::string text = WatchStr->text().toStdString();
    TextChanged = text != i.Expression;
    bool ok = false;
    const int count = CNTStr->text().trimmed().toInt(&ok);
    if (!ok || count < 0 || count > 0xFFFF)
        return false;
    i.Expression = text.substr(0, WatchExpressionCapacity);
    i.RepeatCount = uint16_t(count);
    const int f = FormatButtons->checkedId();
    // A format id above 3 is stored as 4; no selection stores 0.
    i.Format = uint8_t(f < 0 ? 0 : f > 3 ? 4 : f);
    const int t = TypeButtons->checkedId();
    i.ValueType = uint8_t(t < 0 ? 0 : t <= 6 ? t : t == 7 ? 8 : 9);
    const int s = SegmentButtons->checkedId();
    i.Segment = uint8_t(s < 0 ? 0 : s);
    i.MemoryDump = MemoryDump->isChecked() ? 1 : 0;
    i.Default = DefaultBox->isChecked() ? 1 : 0;
    i.Evaluated = 0;
    return true;
}

// The item's Default follows the box at once, and the type and segment groups are greyed as in
// ItemToDialog.
void TInspectF::DefaultBoxClick()
{
    WatchEditItem.Default = DefaultBox->isChecked() ? 1 : 0;
    TType->setEnabled(!DefaultBox->isChecked());
    Segment->setEnabled(!DefaultBox->isChecked());
}

bool TInspectF::OkBtnClick()
{
    TWatchTree &tree = form_.Tree;
    bool changed = false;
    // A bad repeat count shows an error and leaves the dialog open.
    if (!DialogToItem(changed)) {
        Prompt().Message(PromptKind::Error, windowTitle().toStdString(), GetMessageText(MsgRepeatCountError, form_.Chinese), BtnOk);
        return false;
    }
    if (WatchAddMode) {
        TWatchItem &i = WatchEditItem;
        i.Evaluated = 0;
        // In add mode a variable item loses its Bound. If the expression text was edited, the item
        // also becomes a plain variable with no symbol, because the copied symbol belonged to the
        // old name.
        if (i.Kind == WatchKindVariable)
            i.Bound = 0;
        if (changed) {
            i.Bound = 0;
            i.Kind = WatchKindVariable;
            i.Symbol = nullptr;
        }
        form_.SelectNode(tree.AddUserWatch(i));
    } else if (WatchEditNode) {
        TWatchItem &target = *WatchEditNode->Item;
        // A user watch takes the whole edited item, name included; any other node takes only the
        // options and keeps its expression.
        if (tree.IsUserWatchNode(WatchEditNode)) {
            target = WatchEditItem;
        } else {
            CopyWatchOptions(target, WatchEditItem);
        }
        target.Evaluated = 0;
        // An edit in place marks the project modified when there is a project; adding does not set
        // the flag here.
        if (tree.Project)
            tree.Project->ProjectModified = true;
    }
    // The edited line's value may be longer now: the column is measured again.
    form_.WatchTree->resizeColumnToContents(0);
    form_.WatchTree->viewport()->update();
    return true;
}

} // namespace orlo
