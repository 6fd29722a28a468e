// Proves that widget tests run headless: a real window is created, laid out,
// painted into an image and driven with synthetic input.
#include "support/WindowExposed.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

TEST(GuiOffscreen, WidgetsPaintAndTakeInput)
{
    QWidget w;
    auto *layout = new QVBoxLayout(&w);
    auto *edit = new QLineEdit(&w);
    auto *button = new QPushButton("OK", &w);
    layout->addWidget(edit);
    layout->addWidget(button);
    w.resize(200, 80);
    w.show();
    ASSERT_TRUE(orlo::test::WaitExposed(&w));

    QTest::keyClicks(edit, "P3.2");
    EXPECT_EQ(edit->text().toStdString(), "P3.2");

    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);

    QImage image = w.grab().toImage();
    EXPECT_EQ(image.width(), w.width() * image.devicePixelRatio());
    EXPECT_FALSE(image.isNull());
}
