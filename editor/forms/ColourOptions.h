#pragma once
// The editor options dialog: a colour scheme, the 16 editor colours element
// by element on a colour grid with a live preview, the editor font, the TAB
// size, the backup-on-save flag and the assembler listing flags.
#include "common/EditorColours.h"

#include <QDialog>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orlo {

class TProject;
class TOvcTextFileEditor;

// The four colour schemes: Defaults, Classic, Twilight, Ocean.
extern const std::array<TEditorColours, 4> ColourSchemes;
// The colour grid's 16 standard colours, row by row.
extern const std::array<TColour, 16> GridColours;

// The program-wide editor colours and what the dialog edits of them.
struct TEditorOptionState {
    TEditorColours EditorColors = DefaultsColourScheme; // in force
    TEditorColours EditorColorsEdit{};                  // edited in the dialog
    TEditorColours EditorColorsBackup{};                // taken when it opens
    uint8_t ColorScheme = 0;                            // 0 Defaults .. 3 Ocean
    uint8_t EditorFont = 1;                             // 0 "Courier New", 1 "Fixedsys"
    TSyntaxColours SyntaxColors{};
};

// The 16 colours in 4 rows; the left button picks the foreground colour.
class TColourGrid : public QWidget {
    Q_OBJECT
public:
    explicit TColourGrid(QWidget *parent = nullptr);
    // The cell of a colour, -1 when the grid has none.
    static int CellOf(TColour c);
    int ForegroundIndex() const { return fg_; }
    int BackgroundIndex() const { return bg_; }
    TColour ForegroundColor() const { return GridColours[size_t(fg_ < 0 ? 0 : fg_)]; }
    // Moving a mark fires changed (as a pick does) when it moves.
    void SetForegroundIndex(int i);
    void SetBackgroundIndex(int i);
    QSize sizeHint() const override { return {4 * 26 + 1, 4 * 22 + 1}; }
    // The words of the foreground and background marks.
    void SetMarks(const QString &foreground, const QString &background);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QRect Cell(int i) const;
    int fg_ = -1, bg_ = -1;
    QString fgMark_, bgMark_;
};

class TColor : public QDialog {
    Q_OBJECT
public:
    TColor(TEditorOptionState &state, TProject &project, bool chinese, QWidget *parent = nullptr);

    // The dialog's steps around the modal run (the tests drive them).
    void Prepare();
    bool Finish(bool ok);
    // The colours in force changed (live preview): the IDE's editors follow.
    std::function<void()> Applied;

    QComboBox *ColorSelS, *FontSelS;
    QListWidget *ElementS;
    TColourGrid *ColorS;
    QLineEdit *TABS;
    QCheckBox *BAK, *LST, *PAGE;
    TOvcTextFileEditor *Demo;
    QPushButton *OkBtn, *Cancel, *Help;

private:
    void ElementSClick();
    void ColorSChange();
    void ColorSelSChange();
    void FontSelSChange();
    void ApplyColours();
    TEditorOptionState &state_;
    TProject &project_;
    bool chinese_;
    QLabel *colorSel_, *fontSel_, *element_, *color_, *tab_;
    bool preparing_ = false;
};

// Runs the dialog modally; true on OK.
bool ExecuteEditorOptions(TColor &dialog);

} // namespace orlo
