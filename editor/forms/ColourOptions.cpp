/*
 * The editor options dialog and its 16-cell colour grid. Prepare copies the colours in force into
 * an edited copy and a backup, then fills the controls under the preparing_ flag so that the
 * change handlers do not write while the controls are being set. While the dialog is open, every
 * grid pick, scheme choice or font choice goes straight into state_.EditorColors through
 * ApplyColours, which gives the live preview. Finish then either restores the backup (Cancel) or
 * commits the scheme, font, TAB size and flags. ExecuteEditorOptions runs these steps in order
 * around the modal run.
 */
#include "editor/forms/ColourOptions.h"
#include "common/forms/ModalRunner.h"
#include "common/MessageNumbers.h"
#include "common/forms/Guarded.h"
#include "common/forms/QtColour.h"

#include "common/Messages.h"
#include "common/forms/SharedDialogs.h"
#include "common/Prompt.h"
#include "editor/forms/TextEditor.h"
#include "toolchain/project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The 16 standard colours as RGB values; both the scheme table and the grid are built from them.
constexpr TColour White = RgbColour(255, 255, 255), Black = RgbColour(0, 0, 0), Gray = RgbColour(128, 128, 128),
                  Silver = RgbColour(192, 192, 192), Red = RgbColour(255, 0, 0), Maroon = RgbColour(128, 0, 0),
                  Green = RgbColour(0, 128, 0), Lime = RgbColour(0, 255, 0), Blue = RgbColour(0, 0, 255),
                  Navy = RgbColour(0, 0, 128), Teal = RgbColour(0, 128, 128), Aqua = RgbColour(0, 255, 255),
                  Olive = RgbColour(128, 128, 0), Yellow = RgbColour(255, 255, 0),
                  Fuchsia = RgbColour(255, 0, 255), Purple = RgbColour(128, 0, 128);

} // namespace

// A row's index is the ColorSelS item and state_.ColorScheme. Element 0 of each row is the colour
// that the grid's background mark follows.
const std::array<TEditorColours, 4> ColourSchemes = {{
    DefaultsColourScheme,
    {Navy, Yellow, Teal, White, Yellow, Red, Fuchsia, Yellow, Lime, Lime, Teal, Red, Green, Maroon, Teal, Olive},
    {Black, White, Gray, Teal, White, Yellow, Fuchsia, Teal, Teal, Green, Navy, Red, Green, Maroon, Blue, Olive},
    {Aqua, Blue, Red, Black, Blue, Olive, Maroon, Black, Black, Green, Navy, Red, Green, Maroon, Blue, Olive},
}};

// Index i sits at column i % 4, row i / 4; for example Navy (4) is the first cell of the second
// row.
const std::array<TColour, 16> GridColours = {Black, Maroon, Green,  Olive, Navy, Purple,  Teal, Gray,
                                             Silver, Red,   Lime,   Yellow, Blue, Fuchsia, Aqua, White};

// ---- colour grid ----

TColourGrid::TColourGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName("ColorS");
    setMinimumSize(sizeHint());
}

// Only the low 24 bits are compared, so the top byte of c is ignored; the first match wins, for
// example Teal gives 6.
int TColourGrid::CellOf(TColour c)
{
    for (size_t i = 0; i < GridColours.size(); ++i)
        if (GridColours[i] == (c & 0xFFFFFF))
            return int(i);
    return -1;
}

// One pixel is kept back for the right and bottom border; at the size hint of 105x89 each cell is
// 26x22, so cell 5 starts at (26,22).
QRect TColourGrid::Cell(int i) const
{
    const int w = (width() - 1) / 4, h = (height() - 1) / 4;
    return QRect((i % 4) * w, (i / 4) * h, w, h);
}

void TColourGrid::SetForegroundIndex(int i)
{
    // An unchanged index neither repaints nor emits changed, so callers that need the signal must
    // really move the mark.
    if (i == fg_)
        return;
    fg_ = i;
    update();
    emit changed();
}

void TColourGrid::SetBackgroundIndex(int i)
{
    if (i == bg_)
        return;
    bg_ = i;
    update();
    emit changed();
}

void TColourGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int i = 0; i < 16; ++i) {
        const QRect r = Cell(i);
        p.fillRect(r, ToQColor(GridColours[size_t(i)]));
        p.setPen(Qt::black);
        p.drawRect(r);
        // Foreground and background marks in the cell's contrast colour, as a
        // colour grid shows them.
        const QColor c = ToQColor(GridColours[size_t(i)]);
        // The mark text is black on light cells and white on dark ones, so it stays readable on
        // every colour.
        p.setPen(c.lightness() > 110 ? Qt::black : Qt::white);
        QString mark;
        if (i == fg_)
            mark += fgMark_;
        // When both marks share one cell they are joined as "foreground/background".
        if (i == bg_)
            mark += mark.isEmpty() ? bgMark_ : "/" + bgMark_;
        if (!mark.isEmpty())
            p.drawText(r, Qt::AlignCenter, mark);
    }
}

void TColourGrid::SetMarks(const QString &foreground, const QString &background)
{
    fgMark_ = foreground;
    bgMark_ = background;
    update();
}

void TColourGrid::mousePressEvent(QMouseEvent *e)
{
    // Only a left click picks, and only the foreground; changed fires only if the cell differs
    // from the current one.
    if (e->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < 16; ++i)
        if (Cell(i).contains(e->position().toPoint()))
            SetForegroundIndex(i);
}

// ---- dialog ----

TColor::TColor(TEditorOptionState &state, TProject &project, bool chinese, QWidget *parent)
    : QDialog(parent), state_(state), project_(project), chinese_(chinese)
{
    setObjectName("Color");
    // Message texts in the language chosen when the dialog was built.
    auto text = [this](uint16_t n) { return QString::fromStdString(GetMessageText(n, chinese_)); };
    colorSel_ = new QLabel(this);
    fontSel_ = new QLabel(this);
    element_ = new QLabel(this);
    color_ = new QLabel(this);
    tab_ = new QLabel(this);
    ColorSelS = new QComboBox(this);
    ColorSelS->setObjectName("ColorSelS");
    FontSelS = new QComboBox(this);
    FontSelS->setObjectName("FontSelS");
    // The item order is the EditorFont value: 0 and 1.
    FontSelS->addItems({"Courier New", "Fixedsys"});
    ElementS = new QListWidget(this);
    ElementS->setObjectName("ElementS");
    ColorS = new TColourGrid(this);
    ColorS->SetMarks(text(MsgForeground), text(MsgBackground));
    TABS = new QLineEdit(this);
    TABS->setObjectName("TABS");
    TABS->setMaximumWidth(60);
    BAK = new QCheckBox(this);
    LST = new QCheckBox(this);
    PAGE = new QCheckBox(this);
    Demo = new TOvcTextFileEditor(this);
    Demo->setObjectName("Demo");
    Demo->SetLeftMargin(30);
    Demo->setMinimumSize(360, 220);
    OkBtn = new QPushButton(this);
    Cancel = new QPushButton(this);
    Help = new QPushButton(this);
    OkBtn->setDefault(true);

    auto *left = new QGridLayout;
    left->addWidget(colorSel_, 0, 0);
    left->addWidget(ColorSelS, 0, 1);
    left->addWidget(fontSel_, 1, 0);
    left->addWidget(FontSelS, 1, 1);
    left->addWidget(element_, 2, 0, 1, 2);
    left->addWidget(ElementS, 3, 0, 1, 2);
    left->addWidget(color_, 4, 0, 1, 2);
    left->addWidget(ColorS, 5, 0, 1, 2);
    auto *flags = new QHBoxLayout;
    flags->addWidget(tab_);
    flags->addWidget(TABS);
    flags->addWidget(BAK);
    flags->addWidget(LST);
    flags->addWidget(PAGE);
    flags->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(Demo, 1);
    right->addLayout(flags);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(Cancel);
    buttons->addWidget(Help);
    right->addLayout(buttons);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right, 1);

    setWindowTitle(text(MsgEditorOption));
    colorSel_->setText(text(MsgColorSet));
    fontSel_->setText(text(MsgFont));
    element_->setText(text(MsgElement));
    color_->setText(text(MsgColor));
    tab_->setText(text(MsgTab));
    for (uint16_t n : MsgColourSchemeNames)
        ColorSelS->addItem(text(n));
    for (uint16_t n : MsgColourElementNames)
        ElementS->addItem(text(n));
    BAK->setText(text(MsgBackupFile));
    LST->setText(text(MsgList));
    PAGE->setText(text(MsgUsePage));
    OkBtn->setText(text(MsgOk));
    SetCancelHelpTexts(Cancel, Help, chinese_);

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ElementS, &QListWidget::currentRowChanged, this, Guard([this] { ElementSClick(); }));
    connect(ColorS, &TColourGrid::changed, this, Guard([this] { ColorSChange(); }));
    connect(ColorSelS, &QComboBox::activated, this, Guard([this] { ColorSelSChange(); }));
    connect(FontSelS, &QComboBox::activated, this, Guard([this] { FontSelSChange(); }));
    // The paged-listing box can be used only while the listing box is checked.
    connect(LST, &QCheckBox::toggled, PAGE, &QWidget::setEnabled);
}

void TColor::Prepare()
{
    // Blocks ElementSClick and ColorSChange while the rows and marks below are set.
    preparing_ = true;
    // Edits work on EditorColorsEdit. The backup is what Cancel restores, because the live preview
    // writes EditorColors directly.
    state_.EditorColorsEdit = state_.EditorColors;
    state_.EditorColorsBackup = state_.EditorColors;
    // A stored scheme out of range 0..3 shows as scheme 0.
    ColorSelS->setCurrentIndex(state_.ColorScheme < 4 ? state_.ColorScheme : 0);
    FontSelS->setCurrentIndex(state_.EditorFont ? 1 : 0);
    ElementS->setCurrentRow(0);
    const int cell = TColourGrid::CellOf(state_.EditorColorsEdit[0]);
    ColorS->SetForegroundIndex(cell);
    ColorS->SetBackgroundIndex(cell);
    TProjectSettings &s = project_.ProjectSettings;
    // A TAB size outside 1..28 becomes 8, the same rule that Finish uses.
    if (s.TabSize == 0 || s.TabSize > 28)
        s.TabSize = 8;
    TABS->setText(QString::number(s.TabSize));
    BAK->setChecked(s.BackupOnSave != 0);
    LST->setChecked(s.ListingFile != 0);
    PAGE->setChecked(s.ListingPaged != 0);
    PAGE->setEnabled(LST->isChecked());
    // Every element's colour shows in the preview.
    Demo->SetLanguage(2);
    Demo->ShowSample();
    Demo->Core().SetExecLine(12);
    Demo->Core().AddErrorMark(8, 1);
    Demo->Core().AddBreakMark(6);
    // The flag is cleared before ApplyColours so that the preview and Applied run normally.
    preparing_ = false;
    ApplyColours();
}

bool TColor::Finish(bool ok)
{
    // On Cancel the backup is put back, since ColorSChange may already have put edited colours
    // into force.
    if (!ok) {
        state_.EditorColors = state_.EditorColorsBackup;
        ApplyColours();
        return false;
    }
    state_.ColorScheme = uint8_t(ColorSelS->currentIndex());
    state_.EditorFont = uint8_t(FontSelS->currentIndex());
    state_.EditorColors = state_.EditorColorsEdit;
    ApplyColours();
    bool number = false;
    const int n = TABS->text().trimmed().toInt(&number);
    // The colours, scheme and font are already committed at this point, so the result is still
    // true.
    if (!number) {
        // The colours are taken; the TAB size and the flags keep their values.
        Prompt().Message(PromptKind::Error, "", "'" + TABS->text().toStdString() + GetMessageText(MsgNotValidInteger, chinese_),
                         BtnOk);
        return true;
    }
    TProjectSettings &s = project_.ProjectSettings;
    // Only the low byte is kept: 260 gives 4, while -1 gives 255 and so falls back to 8.
    const uint8_t tab = uint8_t(n & 0xFF);
    s.TabSize = tab == 0 || tab > 28 ? 8 : tab;
    s.BackupOnSave = BAK->isChecked();
    s.ListingFile = LST->isChecked();
    s.ListingPaged = PAGE->isChecked();
    // Pushes the new project settings to the project's editors.
    project_.ApplyEditorSettings();
    return true;
}

void TColor::ElementSClick()
{
    if (preparing_)
        return;
    const int e = ElementS->currentRow();
    if (e < 0)
        return;
    // Moving the marks fires the grid's change, which must not write the
    // element's colour with the old mark: the colour is taken first.
    const TColour own = state_.EditorColorsEdit[size_t(e)];
    ColorS->blockSignals(true);
    ColorS->SetForegroundIndex(TColourGrid::CellOf(own));
    // The background mark always shows element 0's colour, whichever element is selected.
    ColorS->SetBackgroundIndex(TColourGrid::CellOf(state_.EditorColorsEdit[0]));
    ColorS->blockSignals(false);
}

void TColor::ColorSChange()
{
    if (preparing_)
        return;
    const int e = ElementS->currentRow();
    // ForegroundIndex is -1 when the colour is not on the grid; then no element is written, but
    // the edits so far are still put into force.
    if (e >= 0 && ColorS->ForegroundIndex() >= 0) {
        state_.EditorColorsEdit[size_t(e)] = ColorS->ForegroundColor();
        ColorS->blockSignals(true);
        ColorS->SetBackgroundIndex(TColourGrid::CellOf(state_.EditorColorsEdit[0]));
        ColorS->blockSignals(false);
    }
    // Each pick goes into force at once, with the current scheme and font.
    state_.EditorColors = state_.EditorColorsEdit;
    state_.ColorScheme = uint8_t(ColorSelS->currentIndex());
    state_.EditorFont = uint8_t(FontSelS->currentIndex());
    ApplyColours();
}

void TColor::ColorSelSChange()
{
    const int s = ColorSelS->currentIndex();
    if (s < 0 || s > 3)
        return;
    // Choosing a scheme replaces every edited colour, not just the selected element.
    state_.EditorColorsEdit = ColourSchemes[size_t(s)];
    // Row 0 is selected without ElementSClick moving the marks.
    preparing_ = true;
    ElementS->setCurrentRow(0);
    preparing_ = false;
    const int cell = TColourGrid::CellOf(state_.EditorColorsEdit[0]);
    ColorS->blockSignals(true);
    ColorS->SetBackgroundIndex(cell);
    ColorS->blockSignals(false);
    // Setting -1 first makes the next call a real move, so it emits changed even when the
    // foreground already sat on that cell.
    ColorS->SetForegroundIndex(-1);
    ColorS->SetForegroundIndex(cell); // fires the change: the scheme in force
}

void TColor::FontSelSChange()
{
    // A font change applies at once and records the scheme too, like ColorSChange does.
    state_.ColorScheme = uint8_t(ColorSelS->currentIndex());
    state_.EditorFont = uint8_t(FontSelS->currentIndex());
    ApplyColours();
}

void TColor::ApplyColours()
{
    // The colours go program-wide first, then to the preview; Applied is called only when it has
    // been set.
    ApplyEditorColours(state_.EditorColors, state_.SyntaxColors);
    Demo->SetColours(state_.EditorColors);
    Demo->SetEditorFont(state_.EditorFont);
    Demo->viewport()->update();
    if (Applied)
        Applied();
}

bool ExecuteEditorOptions(TColor &dialog)
{
    // Prepare must run before the modal loop, because Finish relies on the backup and edited
    // copies it makes.
    dialog.Prepare();
    return dialog.Finish(RunModal(dialog) == QDialog::Accepted);
}

} // namespace orlo
