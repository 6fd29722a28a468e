#pragma once
// The memory views' dialogs: fill, move, the object-file dialog and the
// data-to-source generator. Each reads and checks its fields on OK and
// stays open on an error, which it shows through the prompt interface.
#include "views/BlockCommands.h"
#include "views/DataSource.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace orlo {

class TMemoryImages;
class TProject;

// A labelled radio group that knows its selected index.
class TRadioGroup : public QWidget {
    Q_OBJECT
public:
    TRadioGroup(const QStringList &items, int selected, QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    void SetCaption(const QString &caption);
    void SetItems(const QStringList &items);
    QRadioButton *Item(int index) const;
signals:
    void Clicked(int index);

private:
    QGroupBox *box_;
    QButtonGroup *group_;
};

class TFillForm : public QDialog {
    Q_OBJECT
public:
    // spaceTop: the highest address of the view's space.
    TFillForm(bool chinese, uint32_t spaceTop, QWidget *parent = nullptr);
    QLabel *StartS, *EndS, *FillS;
    QLineEdit *StartE, *EndE, *FillE;
    TRadioGroup *FillMode;
    QPushButton *OkBtn, *Cancel, *Help;
    TBlockParams Params;
    void OkBtnClick();

private:
    bool chinese_;
    uint32_t top_;
};

class TMoveForm : public QDialog {
    Q_OBJECT
public:
    TMoveForm(bool chinese, uint32_t spaceTop, QWidget *parent = nullptr);
    QLabel *StartS, *EndS, *MoveS;
    QLineEdit *StartE, *EndE, *MoveE;
    QPushButton *OkBtn, *Cancel, *Help;
    TBlockParams Params;
    void OkBtnClick();

private:
    bool chinese_;
    uint32_t top_;
};

// The object-file dialog: file, format and address range of a load or save.
class TObjForm : public QDialog {
    Q_OBJECT
public:
    enum Kind : uint8_t { ObjectFile = 0, DataFile = 1 };
    TObjForm(bool chinese, QWidget *parent = nullptr);
    // 0 cancelled, 1 OK with an address that could not be read, 2 OK.
    // Reads and writes the project's DefaultAddress, StartAddress and EndAddress.
    int ExecuteObjectFileDialog(bool save, uint8_t kind, TProject &project);
    // The OK part of the above, for a dialog already filled (tests).
    int Accept(TProject &project);
    bool HexSelected() const;
    void FNBtnClick();
    void CheckBox1Click();

    QLabel *ObjFN, *StartAdr, *EndAdr, *AdrSelect;
    QLineEdit *ObjFNEdit, *StartAdrEdit, *EndAdrEdit;
    QPushButton *FNBtn, *FileOK, *Cancel, *Help;
    TRadioGroup *Format;
    QCheckBox *CheckBox1;
    bool ObjSaveMode = false;

private:
    bool chinese_;
    uint8_t kind_ = ObjectFile;
};

// The data-to-source generator: the text of a range of a space, previewed
// and copied to the clipboard.
class TOutputF : public QDialog {
    Q_OBJECT
public:
    TOutputF(bool chinese, TMemoryImages &images, bool swapFloatBytes, QWidget *parent = nullptr);
    // Sets up the dialog for a space (0 code, 1 XDATA, 2 DATA) and shows it.
    int ExecuteDataSource(uint8_t kind);
    // Prepares the dialog for a space without showing it (tests).
    void SetUp(uint8_t kind);
    void RegenerateDataSource();
    void OkBtnClick();

    QPlainTextEdit *Memo1;
    TRadioGroup *Language, *FillMode, *Col, *Radix;
    QLabel *StartS, *EndS;
    QLineEdit *StartE, *EndE;
    QCheckBox *L0;
    QPushButton *OkBtn, *Cancel, *Help;
    uint8_t DataSourceKind = 0;
    uint32_t DataSourceStart = 0, DataSourceEnd = 256;

private:
    bool chinese_;
    TMemoryImages &images_;
    bool swapFloat_;
    // The range texts whose error was shown last: leaving a field again
    // without changing them shows no further box (the box would take the
    // focus from the other field and so come back at every click into it).
    QString refusedStart_, refusedEnd_;
    bool refused_ = false;
};

} // namespace orlo
