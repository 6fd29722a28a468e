#pragma once
// The watch window: a dockable view of the watch tree (the local variables,
// the program's symbol tree and the user's watches, each line with its
// current value), and the watch item dialog.
//
// The IDE creates one TWatchForm over its TWatchTree and docks it:
//
//   TWatchTree tree(evaluator);          // tree.Project = &project
//   tree.Attach(debugInfo);              // symbol tree after every load
//   auto *watch = new TWatchForm(tree, mainWindow);
//   mainWindow->addDockWidget(Qt::RightDockWidgetArea, watch);
//   // after every stop and every edit of target state:
//   watch->UpdateTree();
//   // the source window's "Add to watch" (and the caret hint uses
//   // evaluator.EvaluateText / EvaluateWatchItem):
//   watch->AddToWatch("PTS[1].X");
//
// Values are evaluated while the tree paints, so only visible lines read the
// target. A line whose value changed since the last stop is drawn in red.
#include "debuginfo/expr/WatchTree.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QDockWidget>
#include <set>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTreeView;

namespace orlo {

class TWatchForm;

// The item model over a TWatchTree.
class TWatchTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TWatchTreeModel(TWatchTree &tree, QObject *parent = nullptr);
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    TWatchNode *Node(const QModelIndex &index) const;
    QModelIndex IndexOf(TWatchNode *node) const;
    void Reset() { beginResetModel(); endResetModel(); }
    void Begin();
    void End();
    // Dropped text becomes a user watch through this.
    std::function<void(const QString &)> DropText;

private:
    TWatchTree &tree_;
    int depth_ = 0;
};

// The watch item dialog: adds a user watch or edits a node's settings.
class TInspectF : public QDialog {
    Q_OBJECT
public:
    TInspectF(TWatchForm &form, QWidget *parent = nullptr);
    // Prepares the dialog for Node (nullptr: a new watch of Expression) and,
    // unless Show is false, runs it modally.
    void OpenWatchDialog(TWatchNode *Node, const QString &Expression, bool Add, bool Show = true);
    void ItemToDialog();
    bool DialogToItem(bool &TextChanged);
    // OK: true when the dialog may close.
    bool OkBtnClick();

    QLabel *ExpressionStr, *Counter;
    QLineEdit *WatchStr, *CNTStr;
    QGroupBox *Format, *Segment, *TType;
    QButtonGroup *FormatButtons, *SegmentButtons, *TypeButtons;
    QCheckBox *MemoryDump, *DefaultBox;
    QPushButton *OkBtn, *Cancel, *Help;

    TWatchItem WatchEditItem;
    TWatchNode *WatchEditNode = nullptr;
    bool WatchAddMode = false;

private:
    void DefaultBoxClick();
    TWatchForm &form_;
};

class TWatchForm : public QDockWidget {
    Q_OBJECT
public:
    explicit TWatchForm(TWatchTree &tree, QWidget *parent = nullptr);

    // ---- The IDE's calls
    // After every stop and every edit of target state: every line is
    // evaluated again when it is next painted.
    void UpdateTree();
    // "Add to watch" with a given expression (the source window's command,
    // a drop of text): a new user watch, shown at once.
    void AddToWatch(const QString &expression);
    // The structure of the tree changed outside the window's commands.
    void TreeChanged();

    // ---- Commands (also the popup menu's)
    void PAddtoWatch();
    void PEditWatch();
    void PDeleteWatch();
    void PViewSource();
    void PExpand();
    void PCollapse();
    void PChange();
    void PStayOnTop();
    // The Change command after its dialog: writes text into the selected
    // variable; false (with the error box shown) when the text is no value.
    bool ChangeSelected(const QString &text);
    // The popup menu for the node under pos (rebuilt every time).
    QMenu *BuildPopupMenu(TWatchNode *node);
    void ShowStatus();

    TWatchNode *SelectedNode() const;
    void SelectNode(TWatchNode *node);

    TWatchTree &Tree;
    TWatchTreeModel *Model;
    QTreeView *WatchTree;
    QStatusBar *StatusBar;
    TInspectF *InspectF;
    bool Chinese = false;

signals:
    // A procedure, module or label asks for its source: a file of the
    // project (module name and extension) or a code address.
    void OpenSource(const QString &fileName);
    void GotoAddress(quint16 address);
    // A value was written into the target: the IDE refreshes its views.
    void TargetWritten();

private:
    void DoubleClicked(const QModelIndex &index);
    void RestoreExpansion();
    QString Text(int number) const;
    std::set<const TWatchNode *> expanded_;
    QMenu *popup_ = nullptr;
};

} // namespace orlo
