#pragma once
// The SFR and REG windows: a register grid (name, value) beside the bit
// grid of the selected register, with typing over values and bits, the
// Change command, Add to watch, and two status panels.
#include "views/RegisterView.h"

#include <QWidget>

class QLabel;
class QMenu;
class QTableWidget;

namespace orlo {

class TRegisterForm : public QWidget {
    Q_OBJECT
public:
    TRegisterForm(TRegisterView::TKind kind, TTargetModel &model, TMemoryImages &images, IViewHost &host,
                  const TRegisterDefState *defs = nullptr, QWidget *parent = nullptr);
    TRegisterView &View() { return view_; }
    // The rows again (after the chip's definitions changed).
    void RebuildRows();
    // Values and bits read again; changed ones red.
    void RefreshRegisterViews();
    void SetCaptions();
    void ModifySFRClick();
    void ModifyBitClick();
    void AddSFRWatchClick();
    void AddBitWatchClick();

    // Wide enough for the register names and values.
    QSize sizeHint() const override;

    QTableWidget *RegGrid, *PswGrid;
    QLabel *Status0, *Status1;
    QMenu *PopupMenu1, *PopupMenu2;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The value columns as wide as their values and headers need; the name
    // columns take the rest.
    void LayoutGrids();
    void FillValues();
    void FillBits();
    void ShowStatus();

    TRegisterView view_;
    bool filling_ = false;
};

} // namespace orlo
