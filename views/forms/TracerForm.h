#pragma once
// The trace list window: the last trace snapshot, one row per instruction
// with frame, time stamp, disassembly, source line and file; a double click
// shows the instruction in the source or disassembly window.
#include "views/TraceList.h"

#include <QWidget>

class QAction;
class QMenu;
class QTableWidget;

namespace orlo {

// What the trace list needs of the main window.
class ITraceHost {
public:
    virtual ~ITraceHost() = default;
    virtual bool Chinese() const = 0;
    virtual uint32_t CrystalHz() const = 0;
    // The disassembly of the instruction at address.
    virtual std::string Disassemble(uint16_t address) = 0;
    // The source line of address: its text and file; false when none.
    virtual bool FoundSourceD(uint16_t address, std::string &lineText, std::string &fileName) = 0;
    // The navigation history's push and the caret to an address.
    virtual void TraceListAdd() = 0;
    virtual void GotoPC(uint16_t address) = 0;
    virtual bool TargetRunning() const = 0;
    // A fresh snapshot while a run goes on.
    virtual void RequestSnapshot() = 0;
    // The progress gauge of a long fill.
    virtual void StartProgress(const std::string &caption, int maximum) = 0;
    virtual void StepProgress() = 0;
    virtual void ClearProgress() = 0;
};

class TTracerF : public QWidget {
    Q_OBJECT
public:
    TTracerF(const TTraceSnapshot &snapshot, ITraceHost &host, QWidget *parent = nullptr);
    void FillList();
    // No rows (the snapshot they showed belongs to code that is gone).
    void ClearRows();
    // Double click, "View source" or Enter on a row.
    void ViewSourceClick();
    void TracerPopupMenuPopup();
    QTableWidget *TracerGrid;
    QMenu *TracerPopupMenu;
    QAction *ViewSource, *RefreshTracer, *StayOnTop;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const TTraceSnapshot &snapshot_;
    ITraceHost &host_;
};

} // namespace orlo
