/*
 * Builds the pen row: eight image labels, one per channel, then the pin selector, a reset button
 * and the counter, frequency and voltage labels, all in one horizontal layout. The six images are
 * drawn once, and SetPen picks one per label using the program's PenImage or BusPenImage. Texts
 * come from Program; SizeTexts fixes each value label's width for the language, and SetValueText
 * shortens longer values so the window never grows. A pin choice passes through
 * Program.ReadPenPinChoice, which may replace it, before the logic pen is reset.
 */
#include "analyser/forms/LAPenBar.h"

#include "analyser/core/AnalyserMessages.h"
#include "analyser/forms/LAToolBars.h"
#include "common/forms/Guarded.h"
#include "common/forms/QtText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <string>

namespace orlo {

TLAPenBar::TLAPenBar(TAnalyserProgram &program, QWidget *parent) : QWidget(parent), Program(program)
{
    setObjectName("ToolBar3");
    auto *t3 = new QHBoxLayout(this);
    t3->setContentsMargins(2, 0, 2, 0);
    t3->setSpacing(2);
    // The images must exist before any label gets a pixmap through SetPen.
    MakePenImages();
    for (int n = 0; n < 8; ++n) {
        LP[n] = new QLabel(this);
        LP[n]->setObjectName(QString("LP%1").arg(n));
        // The label size matches the 10 by 20 pixmaps.
        LP[n]->setFixedSize(10, 20);
        t3->addWidget(LP[n]);
    }
    t3->addSpacing(6);
    sLPSel = new QLabel(this);
    sLPSel->setObjectName("sLPSel");
    LPSel = new QComboBox(this);
    LPSel->setObjectName("LPSel");
    for (int n = 0; n < 8; ++n)
        LPSel->addItem(QString::number(n));
    // Pin 7 is chosen at the start; setting it before the signal is connected triggers no
    // LPSelChange.
    LPSel->setCurrentIndex(7);
    ResetBtn = new QPushButton(this);
    ResetBtn->setObjectName("ResetBtn");
    Counter = new QLabel(this);
    Counter->setObjectName("Counter");
    Frequence = new QLabel(this);
    Frequence->setObjectName("Frequence");
    Volt = new QLabel(this);
    Volt->setObjectName("Volt");
    t3->addWidget(sLPSel);
    t3->addWidget(LPSel);
    t3->addWidget(ResetBtn);
    t3->addSpacing(10);
    t3->addWidget(Counter);
    t3->addSpacing(10);
    t3->addWidget(Frequence);
    t3->addSpacing(10);
    t3->addWidget(Volt);
    t3->addStretch();

    connect(LPSel, &QComboBox::currentTextChanged, this, Guard([this] { LPSelChange(); }));
    connect(ResetBtn, &QPushButton::clicked, this, Guard([this] { ResetBtnClick(); }));
}

void TLAPenBar::MakePenImages()
{
    // States 0..4 of a pen input and the blank image 5.
    for (int i = 0; i < 6; ++i) {
        QPixmap pm(10, 20);
        // A transparent fill lets unpainted pixels show the label's background, which SetPen turns
        // on or off.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        switch (i) {
        case 0: // low
            p.fillRect(1, 12, 8, 7, QColor(0, 128, 0));
            break;
        case 1: // high
            p.fillRect(1, 1, 8, 7, QColor(220, 0, 0));
            break;
        case 2: // pulses
            p.setPen(QColor(0, 0, 160));
            p.drawPolyline(QPolygon({QPoint(0, 15), QPoint(2, 15), QPoint(2, 4), QPoint(5, 4), QPoint(5, 15),
                                     QPoint(7, 15), QPoint(7, 4), QPoint(9, 4)}));
            break;
        case 3: // floating
            p.setPen(QColor(128, 128, 128));
            p.drawLine(0, 10, 9, 10);
            p.drawLine(0, 9, 9, 9);
            break;
        case 4: // active
            p.fillRect(1, 1, 8, 18, QColor(230, 200, 0));
            break;
        default:
            break;
        }
        LPImageList[i] = pm;
    }
}

void TLAPenBar::SetPen(int n, int image, bool opaque)
{
    LP[n]->setAutoFillBackground(opaque);
    // Out-of-range images are clamped: 7 gives the blank image 5 and -1 gives the low image 0.
    LP[n]->setPixmap(LPImageList[std::clamp(image, 0, 5)]);
}

void TLAPenBar::SetCaptions()
{
    auto msg = [this](uint16_t n) { return Q(Program.Msg(n)); };
    sLPSel->setText(msg(AnalyserMsgPin));
    ResetBtn->setText(msg(AnalyserMsgReset));
    sLPSel->setToolTip(msg(AnalyserMsgSelectInputPin));
    LPSel->setToolTip(msg(AnalyserMsgSelectInputPin));
    ResetBtn->setToolTip(msg(AnalyserMsgResetCounter));
    Counter->setToolTip(msg(AnalyserMsgCounterOfLapod));
    Frequence->setToolTip(msg(AnalyserMsgFreqOfLapod));
    Volt->setToolTip(msg(AnalyserMsgVoltageOfP2Pin0));
    ShowPenValues(); // their names are in the language too
}

void TLAPenBar::ShowPenValues()
{
    SetValueText(Frequence, Program.FrequencyCaption());
    SetValueText(Counter, Program.CounterCaption());
    SetValueText(Volt, Program.VoltCaption());
}

void TLAPenBar::SetValueText(QLabel *l, const std::string &text)
{
    // A value wider than the room kept for it ends in an ellipsis; the
    // label, and with it the window, never widens for it.
    const QString full = Q(text);
    const QMargins m = l->contentsMargins();
    // After SizeTexts, maximumWidth is the fixed width. For example, with 150 pixels and no
    // margins, a text 160 pixels wide is shortened to fit 150.
    const int room = l->maximumWidth() - m.left() - m.right() - 2 * l->margin();
    l->setText(l->fontMetrics().horizontalAdvance(full) <= room
                   ? full
                   : l->fontMetrics().elidedText(full, Qt::ElideRight, room));
}

void TLAPenBar::SizeTexts()
{
    // Each as wide as its caption in the language with its longest value.
    auto msg = [this](uint16_t n) { return Program.Msg(n); };
    // Each sample uses the widest value the label has to hold, so the width depends only on the
    // language.
    Counter->setFixedWidth(TextWidth(Counter, Q(msg(AnalyserMsgCounter) + ": 9,999,999,999")));
    Frequence->setFixedWidth(TextWidth(Frequence, Q(msg(AnalyserMsgFreq) + ": 200,000,000 Hz")));
    Volt->setFixedWidth(TextWidth(Volt, Q(msg(AnalyserMsgVolt) + ":     9.99V")));
    ShowPenValues(); // the texts in the new room
}

void TLAPenBar::ShowBlankPens()
{
    for (int n = 0; n < 8; ++n)
        SetPen(n, 5, false);
}

void TLAPenBar::ShowLogicPen()
{
    // With group 0 collapsed, only pen 7 shows an image, the bus one; the other pens stay blank.
    if (Program.A.Channels[0].Collapsed) {
        ShowBlankPens();
        SetPen(7, Program.BusPenImage(), true);
    } else {
        for (int n = 0; n < 8; ++n)
            SetPen(n, Program.PenImage(n), true);
    }
    ShowPenValues();
}

void TLAPenBar::LPSelChange()
{
    const std::string shown = Program.ReadPenPinChoice(LPSel->currentText().toStdString());
    // When the program returns a different pin, the box shows it without firing this handler
    // again.
    if (LPSel->currentText().toStdString() != shown) {
        const QSignalBlocker block(LPSel);
        LPSel->setCurrentText(Q(shown));
    }
    Program.ResetLogicPen();
}

// A reset reads the current pin choice again and resets the pen, the same path as a new choice.
void TLAPenBar::ResetBtnClick() { LPSelChange(); }

} // namespace orlo
