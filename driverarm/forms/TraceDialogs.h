#pragma once
// The tracer's dialogs: one DWT comparator, the easy comparator setting and
// the record filter. Each edits its model as the user works and writes the
// comparators only on OK.
#include "driverarm/trace/TraceView.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace orlo {

class TDwtDialog : public QDialog {
public:
    TDwtDialog(TTraceMessages messages, QWidget *parent = nullptr);
    // Fills the dialog for comparator n of comparators.
    void LoadDwtDialog(const TDwtComparators &comparators, int n);
    // The working copy, written back by the caller on OK (StoreDwtDialog).
    void StoreDwtDialog(TDwtComparators &comparators);
    TDwtEdit Edit;

    QLineEdit *eCOMP;
    QComboBox *eMASK, *eDATAVADDR1, *eDATAVADDR0, *eDATAVSIZE, *eDATAVMATCH, *eCYCMATCH, *eFUNCTION;
    QLabel *sMASKS, *sCYCMATCH, *sACTION;

private:
    void Show();
    TTraceMessages msg_;
    bool loading_ = false;
};

class TEasyDialog : public QDialog {
public:
    TEasyDialog(TTraceMessages messages, TEasySettings &settings, QWidget *parent = nullptr);
    void LoadEasyDialog();
    void StoreEasyDialog(TDwtComparators &comparators);

    QComboBox *eSelect, *eMASK, *eDATAVSIZE, *eFUNCTION;
    QLineEdit *eAddress, *eData;
    QLabel *sAddress, *sMASK, *sMASKS, *sData, *sDATAVSIZE;

private:
    TTraceMessages msg_;
    TEasySettings &s_;
    bool loading_ = false;
};

class TFilterDialog : public QDialog {
public:
    TFilterDialog(TTraceMessages messages, TTraceFilter &filter, QWidget *parent = nullptr);
    void LoadFilterDialog();

    QCheckBox *cType, *cNo, *cAddr, *cData, *cPC, *cDelay;
    QComboBox *sType, *sDelay;
    QLineEdit *eNo, *eAddr, *eData, *ePC;

private:
    TTraceMessages msg_;
    TTraceFilter &f_;
    bool loading_ = false;
};

} // namespace orlo
