/*
 * Three Qt dialogs edit DWT trace settings: one comparator in full (TDwtDialog), a simplified
 * comparator setup (TEasyDialog) and the trace display filter (TFilterDialog). Each binds its
 * controls to a model object: a change writes into the model and then redraws every control from
 * it. While a redraw runs, loading_ is false and signal blockers are in place, so the redraw's own
 * updates are not written back. For the comparator dialogs, the caller loads before showing and
 * calls the Store method afterwards to write the model back into the comparators. The filter
 * dialog loads itself when constructed.
 */
#include "driverarm/forms/TraceDialogs.h"

#include "common/forms/Guarded.h"
#include "driverarm/ArmMessages.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orlo {

namespace {

// With no message function set, every caption is an empty string.
QString M(const TTraceMessages &msg, uint16_t n) { return msg ? QString::fromStdString(msg(n)) : QString(); }

// Items run from 0 to count-1, so a combo's index equals its value.
QComboBox *NumberList(int count)
{
    auto *c = new QComboBox;
    for (int i = 0; i < count; ++i)
        c->addItem(QString::number(i));
    return c;
}

void Fill(QComboBox *c, const QStringList &items, int current)
{
    // Signals are blocked, so clearing and refilling the combo does not fire currentIndexChanged
    // for each intermediate index.
    QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(current);
}

QDialogButtonBox *Buttons(QDialog *d, const TTraceMessages &msg)
{
    auto *b = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    b->button(QDialogButtonBox::Ok)->setText(M(msg, driver::arm::MsgOk));
    b->button(QDialogButtonBox::Cancel)->setText(M(msg, driver::arm::MsgCancel));
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

// Commits a line edit's text on Enter and when the focus leaves it.
void OnExit(QLineEdit *e, std::function<void()> f)
{
    // The edit is the connection's context, so the handler is disconnected when the edit is
    // destroyed.
    QObject::connect(e, &QLineEdit::editingFinished, e, f);
}

QStringList FunctionItems(const TTraceMessages &msg, TDwtList list)
{
    // One item per entry of DwtFunctionList, in order, so a combo index selects the list entry
    // with the same index.
    QStringList items;
    for (const auto &entry : DwtFunctionList(list))
        items << M(msg, entry.Message);
    return items;
}

} // namespace

TDwtDialog::TDwtDialog(TTraceMessages messages, QWidget *parent) : QDialog(parent), msg_(std::move(messages))
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    eCOMP = new QLineEdit;
    eMASK = NumberList(32);
    sMASKS = new QLabel;
    sMASKS->setFont(fixed);
    eDATAVADDR1 = NumberList(16);
    eDATAVADDR0 = NumberList(16);
    eDATAVSIZE = new QComboBox;
    eDATAVMATCH = new QComboBox;
    eCYCMATCH = new QComboBox;
    sCYCMATCH = new QLabel("CYCMATCH");
    eFUNCTION = new QComboBox;
    eFUNCTION->setFont(fixed);
    sACTION = new QLabel;
    auto *g = new QGridLayout(this);
    int row = 0;
    g->addWidget(new QLabel("COMP"), row, 0);
    g->addWidget(eCOMP, row++, 1);
    g->addWidget(new QLabel("MASK"), row, 0);
    g->addWidget(eMASK, row, 1);
    g->addWidget(sMASKS, row++, 2);
    g->addWidget(new QLabel("DATAVADDR1"), row, 0);
    g->addWidget(eDATAVADDR1, row++, 1);
    g->addWidget(new QLabel("DATAVADDR0"), row, 0);
    g->addWidget(eDATAVADDR0, row++, 1);
    g->addWidget(new QLabel("DATAVSIZE"), row, 0);
    g->addWidget(eDATAVSIZE, row++, 1, 1, 2);
    g->addWidget(new QLabel("DATAVMATCH"), row, 0);
    g->addWidget(eDATAVMATCH, row++, 1, 1, 2);
    g->addWidget(sCYCMATCH, row, 0);
    g->addWidget(eCYCMATCH, row++, 1, 1, 2);
    g->addWidget(sACTION, row++, 0, 1, 3);
    g->addWidget(new QLabel("FUNCTION"), row, 0);
    g->addWidget(eFUNCTION, row++, 1, 1, 2);
    g->addWidget(Buttons(this, msg_), row, 0, 1, 3);
    setObjectName("TDwtDialog");
    eCOMP->setObjectName("eCOMP");
    eMASK->setObjectName("eMASK");
    eDATAVADDR1->setObjectName("eDATAVADDR1");
    eDATAVADDR0->setObjectName("eDATAVADDR0");
    eDATAVSIZE->setObjectName("eDATAVSIZE");
    eDATAVMATCH->setObjectName("eDATAVMATCH");
    eCYCMATCH->setObjectName("eCYCMATCH");
    eFUNCTION->setObjectName("eFUNCTION");

    // The typed text goes through Edit.SetCompText, and the field is then replaced by the text it
    // returns, so it always shows what Edit made of the input.
    OnExit(eCOMP, [this] { eCOMP->setText(QString::fromStdString(Edit.SetCompText(eCOMP->text().toStdString()))); });
    // Every combo follows the same pattern: it is ignored while Show refills the controls,
    // otherwise it applies the index to Edit and then redraws all controls, since one change can
    // affect what the others show.
    auto change = [this](QComboBox *c, auto apply) {
        connect(c, &QComboBox::currentIndexChanged, this, Guard([this, apply](int i) {
            if (!loading_)
                return;
            apply(i);
            Show();
        }));
    };
    change(eMASK, [this](int i) { Edit.SetMask(i); });
    change(eDATAVADDR1, [this](int i) { Edit.SetDataVAddr1(i); });
    change(eDATAVADDR0, [this](int i) { Edit.SetDataVAddr0(i); });
    change(eDATAVSIZE, [this](int i) { Edit.SetDataVSize(i); });
    change(eDATAVMATCH, [this](int i) { Edit.SetDataVMatch(i); });
    change(eCYCMATCH, [this](int i) { Edit.SetCycMatch(i); });
    change(eFUNCTION, [this](int i) { Edit.TakeFunction(i); });
}

void TDwtDialog::LoadDwtDialog(const TDwtComparators &comparators, int n)
{
    Edit.Load(comparators, n);
    // The title uses Edit.Index, as set by Load, for example "DWT1 " followed by the Setting text.
    setWindowTitle(QString("DWT%1 ").arg(Edit.Index) + M(msg_, driver::arm::MsgSetting));
    // COMP's text is written only here and by its exit handler; Show leaves it alone, so a redraw
    // caused by a combo does not overwrite it.
    eCOMP->setText(QString::fromStdString(Edit.CompText()));
    Show();
}

void TDwtDialog::Show()
{
    loading_ = false;
    // The cycle-match row is visible only for comparator 0.
    const bool cycle = Edit.Index == 0;
    sCYCMATCH->setVisible(cycle);
    eCYCMATCH->setVisible(cycle);
    // The 32 mask values are rebuilt each time; the modulo keeps the index inside 0..31.
    Fill(eMASK, [] { QStringList l; for (int i = 0; i < 32; ++i) l << QString::number(i); return l; }(),
         int(Edit.Mask % 32));
    sMASKS->setText(QString::fromStdString(DwtMaskPattern(Edit.Mask)));
    {
        QSignalBlocker a(eDATAVADDR1), b(eDATAVADDR0);
        // DATAVADDR1 comes from bits 16-19 of Function and DATAVADDR0 from bits 12-15; for
        // example, Function 0x000A3000 gives 10 and 3.
        eDATAVADDR1->setCurrentIndex(int((Edit.Function >> 16) & 15));
        eDATAVADDR0->setCurrentIndex(int((Edit.Function >> 12) & 15));
    }
    // The list has three sizes, and a DataVSize of 3 selects the first entry.
    Fill(eDATAVSIZE, {M(msg_, driver::arm::MsgSizeByte), M(msg_, driver::arm::MsgSizeHalfword), M(msg_, driver::arm::MsgSizeWord)}, int(Edit.DataVSize() == 3 ? 0 : Edit.DataVSize()));
    Fill(eDATAVMATCH, {M(msg_, driver::arm::MsgAddressComparison), M(msg_, driver::arm::MsgDataComparison)}, (Edit.Function & DwtDataVMatch) ? 1 : 0);
    Fill(eCYCMATCH, {"0:", M(msg_, driver::arm::MsgCycleComparison)}, (Edit.Function & DwtCycMatch) ? 1 : 0);
    sACTION->setText(M(msg_, driver::arm::MsgAccessActionOnMatch));
    Fill(eFUNCTION, FunctionItems(msg_, Edit.List), Edit.FunctionEntry);
    // Only from here on do combo changes reach Edit.
    loading_ = true;
}

void TDwtDialog::StoreDwtDialog(TDwtComparators &comparators)
{
    // Clears loading_ first, so combo signals raised while the dialog closes no longer change
    // Edit, then writes Edit into the comparators.
    loading_ = false;
    Edit.Store(comparators);
}

TEasyDialog::TEasyDialog(TTraceMessages messages, TEasySettings &settings, QWidget *parent)
    : QDialog(parent), msg_(std::move(messages)), s_(settings)
{
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setWindowTitle(M(msg_, driver::arm::MsgEasySetting));
    eSelect = new QComboBox;
    eMASK = NumberList(32);
    eDATAVSIZE = new QComboBox;
    eFUNCTION = new QComboBox;
    eFUNCTION->setFont(fixed);
    eAddress = new QLineEdit;
    eData = new QLineEdit;
    sAddress = new QLabel;
    sMASK = new QLabel;
    sMASKS = new QLabel;
    sMASKS->setFont(fixed);
    sData = new QLabel;
    sDATAVSIZE = new QLabel;
    auto *sSelect = new QLabel(M(msg_, driver::arm::MsgComparator));
    auto *sFUNCTION = new QLabel(M(msg_, driver::arm::MsgAction));
    auto *sACTION = new QLabel(M(msg_, driver::arm::MsgAccessActionOnMatch));
    auto *g = new QGridLayout(this);
    int row = 0;
    g->addWidget(sSelect, row, 0);
    g->addWidget(eSelect, row++, 1, 1, 2);
    g->addWidget(sAddress, row, 0);
    g->addWidget(eAddress, row++, 1);
    g->addWidget(sMASK, row, 0);
    g->addWidget(eMASK, row, 1);
    g->addWidget(sMASKS, row++, 2);
    g->addWidget(sData, row, 0);
    g->addWidget(eData, row++, 1);
    g->addWidget(sDATAVSIZE, row, 0);
    g->addWidget(eDATAVSIZE, row++, 1, 1, 2);
    g->addWidget(sACTION, row++, 0, 1, 3);
    g->addWidget(sFUNCTION, row, 0);
    g->addWidget(eFUNCTION, row++, 1, 1, 2);
    g->addWidget(Buttons(this, msg_), row, 0, 1, 3);

    // Same pattern as the comparator dialog, but the redraw is LoadEasyDialog, which also
    // normalises the settings.
    auto change = [this](QComboBox *c, auto apply) {
        connect(c, &QComboBox::currentIndexChanged, this, Guard([this, apply](int i) {
            if (!loading_)
                return;
            apply(i);
            LoadEasyDialog();
        }));
    };
    change(eSelect, [this](int i) { s_.Select = uint32_t(i); });
    // The mask is stored modulo 32, so it stays within the combo's 32 entries.
    change(eMASK, [this](int i) { s_.Mask = uint32_t(i) % 32; });
    change(eDATAVSIZE, [this](int i) { s_.SetDataVSize(i); });
    change(eFUNCTION, [this](int i) { s_.TakeFunction(i); });
    // As with COMP, the field is rewritten with the settings' own rendering of what was typed.
    OnExit(eAddress, [this] {
        s_.SetAddressText(eAddress->text().toStdString());
        eAddress->setText(QString::fromStdString(s_.AddressText()));
    });
    OnExit(eData, [this] {
        s_.SetDataText(eData->text().toStdString());
        eData->setText(QString::fromStdString(s_.DataText()));
    });
}

void TEasyDialog::LoadEasyDialog()
{
    loading_ = false;
    // Normalises before drawing, so the combo indices set below fall within their lists.
    s_.Normalise();
    // The Select order is 0 address comparator, 1 address and data, 2 cycle comparator; the
    // visibility rules below depend on it.
    Fill(eSelect, {M(msg_, driver::arm::MsgAddressComparator), M(msg_, driver::arm::MsgAddressDataComparator), M(msg_, driver::arm::MsgCycleComparator)}, int(s_.Select));
    sAddress->setText(M(msg_, driver::arm::MsgAddress));
    sMASK->setText(M(msg_, driver::arm::MsgMask));
    sDATAVSIZE->setText(M(msg_, driver::arm::MsgDataSize));
    sMASKS->setText(QString::fromStdString(DwtMaskPattern(s_.Mask)));
    Fill(eDATAVSIZE, {M(msg_, driver::arm::MsgSizeByte), M(msg_, driver::arm::MsgSizeHalfword), M(msg_, driver::arm::MsgSizeWord)}, int(s_.DataVSize()));
    // Address, mask and mask pattern are shown unless Select is 2; data is shown unless Select is
    // 0; data size is shown only when Select is 1.
    const bool address = s_.Select != 2, data = s_.Select != 0;
    for (QWidget *w : {(QWidget *)sAddress, (QWidget *)eAddress, (QWidget *)sMASK, (QWidget *)eMASK, (QWidget *)sMASKS})
        w->setVisible(address);
    sData->setVisible(data);
    eData->setVisible(data);
    sDATAVSIZE->setVisible(s_.Select == 1);
    eDATAVSIZE->setVisible(s_.Select == 1);
    eAddress->setText(QString::fromStdString(s_.AddressText()));
    {
        QSignalBlocker b(eMASK);
        eMASK->setCurrentIndex(int(s_.Mask % 32));
    }
    // With the cycle comparator, the data field holds a cycle value and is labelled accordingly.
    sData->setText(M(msg_, s_.Select == 2 ? driver::arm::MsgCycle : driver::arm::MsgData));
    eData->setText(QString::fromStdString(s_.DataText()));
    Fill(eFUNCTION, FunctionItems(msg_, s_.List()), s_.FunctionEntry());
    // Reapplies the entry the function combo now shows, so the settings agree with it after the
    // list was rebuilt for the current selection.
    s_.TakeFunction(s_.FunctionEntry());
    loading_ = true;
}

void TEasyDialog::StoreEasyDialog(TDwtComparators &comparators)
{
    loading_ = false;
    s_.Store(comparators);
}

TFilterDialog::TFilterDialog(TTraceMessages messages, TTraceFilter &filter, QWidget *parent)
    : QDialog(parent), msg_(std::move(messages)), f_(filter)
{
    setWindowTitle("Mask");
    cType = new QCheckBox(M(msg_, driver::arm::MsgType));
    cNo = new QCheckBox(M(msg_, driver::arm::MsgNum));
    cAddr = new QCheckBox(M(msg_, driver::arm::MsgAddress));
    cData = new QCheckBox(M(msg_, driver::arm::MsgData));
    cPC = new QCheckBox(M(msg_, driver::arm::MsgPc));
    cDelay = new QCheckBox(M(msg_, driver::arm::MsgDelay));
    sType = new QComboBox;
    for (uint8_t kind : FilterTypeKinds)
        sType->addItem(M(msg_, TraceKindMessage(kind)));
    sDelay = new QComboBox;
    sDelay->addItems({M(msg_, driver::arm::MsgYes), M(msg_, driver::arm::MsgNoAnswer)});
    eNo = new QLineEdit;
    eAddr = new QLineEdit;
    eData = new QLineEdit;
    ePC = new QLineEdit;
    auto *g = new QGridLayout(this);
    // Column i pairs a checkbox with its value control, and checkbox i governs bit i of Flags.
    const std::pair<QCheckBox *, QWidget *> pairs[] = {{cType, sType}, {cNo, eNo},   {cAddr, eAddr},
                                                       {cData, eData}, {cPC, ePC}, {cDelay, sDelay}};
    const uint16_t bits[] = {FilterTypeBit, FilterNumberBit, FilterAddressBit, FilterDataBit, FilterPCBit, FilterDelayBit};
    for (int i = 0; i < 6; ++i) {
        g->addWidget(pairs[i].first, 0, i);
        g->addWidget(pairs[i].second, 1, i);
        const uint16_t bit = bits[i];
        QCheckBox *box = pairs[i].first;
        connect(box, &QCheckBox::toggled, this, Guard([this, box, bit] {
            if (!loading_)
                return;
            // Sets or clears this checkbox's bit; for example, with Flags 0, checking Addr leaves
            // only FilterAddressBit set.
            f_.Flags = box->isChecked() ? (f_.Flags | bit) : (f_.Flags & ~bit);
            LoadFilterDialog();
        }));
    }
    g->addWidget(Buttons(this, msg_), 2, 0, 1, 6);
    connect(sType, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        if (loading_) {
            f_.Type = uint32_t(i);
            LoadFilterDialog();
        }
    }));
    connect(sDelay, &QComboBox::currentIndexChanged, this, Guard([this](int i) {
        if (loading_) {
            f_.Delay = uint32_t(i);
            LoadFilterDialog();
        }
    }));
    // Pointers to members let one loop wire the four number fields, each editing its own filter
    // field.
    const std::pair<QLineEdit *, uint32_t TTraceFilter::*> edits[] = {
        {eNo, &TTraceFilter::Number}, {eAddr, &TTraceFilter::Address}, {eData, &TTraceFilter::Data}, {ePC, &TTraceFilter::PC}};
    for (auto [edit, field] : edits) {
        OnExit(edit, [this, edit = edit, field = field] {
            if (!loading_)
                return;
            // ParseFilterNumber gets the old value and the typed text and returns the value to
            // keep; the redraw then shows it in the field's format.
            f_.*field = ParseFilterNumber(f_.*field, edit->text().toStdString());
            LoadFilterDialog();
        });
    }
    // Fills the controls at construction, so the dialog is ready to show without a separate load
    // call.
    LoadFilterDialog();
}

void TFilterDialog::LoadFilterDialog()
{
    loading_ = false;
    f_.Normalise();
    {
        QSignalBlocker a(sType), b(sDelay);
        sType->setCurrentIndex(int(f_.Type));
        sDelay->setCurrentIndex(int(f_.Delay));
    }
    // Number shows only its low 8 bits in decimal, Address its low 16 bits as four hex digits
    // (0x12345 shows as 0x2345), and Data and PC all 32 bits as eight hex digits.
    eNo->setText(QString::number(f_.Number & 0xFF));
    eAddr->setText(QString::asprintf("0x%04X", f_.Address & 0xFFFF));
    eData->setText(QString::asprintf("0x%08X", f_.Data));
    ePC->setText(QString::asprintf("0x%08X", f_.PC));
    // These pairs and bits must stay in the same order as in the constructor, or the checkboxes
    // would show and toggle the wrong bits.
    const std::pair<QCheckBox *, QWidget *> pairs[] = {{cType, sType}, {cNo, eNo},   {cAddr, eAddr},
                                                       {cData, eData}, {cPC, ePC}, {cDelay, sDelay}};
    const uint16_t bits[] = {FilterTypeBit, FilterNumberBit, FilterAddressBit, FilterDataBit, FilterPCBit, FilterDelayBit};
    for (int i = 0; i < 6; ++i) {
        QSignalBlocker b(pairs[i].first);
        pairs[i].first->setChecked(f_.Flags & bits[i]);
        // A value control is enabled only while its bit is set.
        pairs[i].second->setEnabled(f_.Flags & bits[i]);
    }
    loading_ = true;
}

} // namespace orlo
