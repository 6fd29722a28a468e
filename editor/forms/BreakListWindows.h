#pragma once
// The breakpoint and bookmark list windows: a grid of the records with
// "Go to source line" and delete.
#include <QMenu>
#include <QTableWidget>
#include <QWidget>

#include <string>

namespace orlo {

class TCodeViews;

class TRecordListForm : public QWidget {
    Q_OBJECT
public:
    TRecordListForm(TCodeViews &views, bool breakpoints, QWidget *parent = nullptr);
    void RefreshList();
    QTableWidget *Grid() { return grid_; }
    QMenu *PopupMenu() { return popup_; }
    // The selected row's line, address (breakpoints) or mark (bookmarks;
    // 255 when it does not parse) and file (path + name; " " when blank);
    // columns are found by their headers, wherever the user moved them.
    struct TGridPos {
        int Line = 0;
        int Address = 0;
        int Mark = 255;
        std::string File = " ";
        bool Dasm = false;
        bool Blank = true;
    };
    TGridPos GetGridPos() const;
    void GotoSourceLine();
    void DeleteLine();

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetHeaders();
    // The filler takes the rest of the width; in a view too narrow for the
    // columns up to Line, the Source column gives way (down to its
    // header's width) until the user sizes it.
    void FitFiller();
    int ColumnOf(uint16_t message) const;
    TCodeViews &views_;
    bool breaks_;
    QTableWidget *grid_;
    bool fitting_ = false, sourceSized_ = false;
    QMenu *popup_;
    QAction *gotoAct_, *deleteAct_, *closeAct_;
};

class TBRKForm : public TRecordListForm {
    Q_OBJECT
public:
    static constexpr int Tag = 1;
    explicit TBRKForm(TCodeViews &views, QWidget *parent = nullptr) : TRecordListForm(views, true, parent) {}
};

class TMRKForm : public TRecordListForm {
    Q_OBJECT
public:
    static constexpr int Tag = 11;
    explicit TMRKForm(TCodeViews &views, QWidget *parent = nullptr) : TRecordListForm(views, false, parent) {}
};

} // namespace orlo
