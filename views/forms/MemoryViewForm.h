#pragma once
// A memory dump window: the grid of one memory space over TMemoryView, its
// popup menu with the block commands, the Change and Goto commands, the
// status line, and a second pane made by dragging a splitter in from the
// left or top edge.
#include "views/MemoryView.h"
#include "views/SplitPanes.h"

#include <functional>
#include <string>

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QTableView;

namespace orlo {

class TObjectFiles;
struct TProjectSettings;

class TDataBase;

// The grid's model: every value is read when the grid asks for it.
class TMemoryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMemoryGridModel(TMemoryView &view, QObject *parent = nullptr) : QAbstractTableModel(parent), view_(view)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The layout changed (format, bytes a row, space).
    void Relayout();
    // Values are read again when drawn.
    void Repaint();

private:
    TMemoryView &view_;
};

// Draws a cell as the dump window does: grey cells, the current row framed,
// the current cell white, addresses blue, the marked run green, values that
// changed since the last stop red.
class TMemoryCellDelegate : public QStyledItemDelegate {
public:
    explicit TMemoryCellDelegate(TMemoryView &view, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), view_(view)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    TMemoryView &view_;
};

class TDataBase : public QWidget {
    Q_OBJECT
public:
    TDataBase(TDataKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host,
              QWidget *parent = nullptr);
    ~TDataBase() override;
    // Wide enough for every column of a row and the scroll bar.
    QSize sizeHint() const override;

    TMemoryView &View() { return view_; }
    // DATA, CODE, XDATA, PDATA or BIT.
    QString Caption() const;

    void DataGridInit();
    void DataGridRepaint();
    void DrawAsByte();
    void DrawAsWord();
    void DrawAsLong();
    void DrawAsReal();
    // The popup menu's captions in the program's language.
    void SetCaptions();

    // Commands of the popup menu (public for the main window and tests).
    void ChangeClick();
    void GoAddrClick();
    void BlockFillClick();
    void BlockMoveClick();
    void BlockReadClick();
    void BlockWriteClick();
    void OutputFGClick();
    void GridCol16Click(int perRow);
    void ShowAsWhatClick(uint8_t format);
    void DmpMenuPopup();

    // Splitters: a release of the left-edge (sideBySide) or top-edge
    // splitter leaving the main pane mainSize wide or high.
    void ReleaseSplitter(bool sideBySide, int mainSize);
    TSplitState SplitState() const { return split_; }

    QTableView *DataGrid = nullptr;
    QTableView *SplitGrid = nullptr;
    QFrame *HSplitP, *VSplitP;
    QWidget *HostPanel;
    QLabel *StatusBar1;
    QMenu *DmpMenu;
    QAction *Change1, *Goto1, *GenSource1, *Block1, *Fill1, *Move1, *Read1, *Write1, *DisplayAs1, *Byte1, *Word1,
        *Longint1, *Real1, *NumberRow1, *Col4, *Col8, *Col16;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QTableView *MakeGrid();
    QTableView *FocusedGrid() const;
    void LayOutPanes();
    void ApplyLayout(QTableView *grid);
    void ShowAddress(int row, int col);
    void MoveCurrentTo(int row, int col);
    int Unit() const;
    // The object-file dialog for a load (save false) or save of XDATA;
    // transfer runs on OK with the file name, the HEX choice and the range.
    using XDataTransfer =
        std::function<void(TObjectFiles &, const std::string &, bool hex, const TProjectSettings &)>;
    void XDataFileDialog(bool save, const XDataTransfer &transfer);

    TMemoryView view_;
    TMemoryGridModel *model_;
    TSplitState split_ = TSplitState::Single;
    int mainSize_ = 0;
    int dragStart_ = 0;
};

} // namespace orlo
