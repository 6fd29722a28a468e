#pragma once
// A window's picture for the screenshot programs, with its title bar drawn
// above it (Xvfb runs without a window manager). Prints the path written.
#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <iostream>

namespace orlo::test {

inline bool SaveWindowPicture(QWidget &w, const QString &path)
{
    QApplication::processEvents();
    const QPixmap body = w.grab();
    const int titleHeight = 24;
    QImage image(body.width(), body.height() + titleHeight, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x50, 0x90));
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 0, body.width() - 16, titleHeight), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
    p.drawPixmap(0, titleHeight, body);
    p.end();
    if (!image.save(path)) {
        std::cerr << "cannot write " << path.toStdString() << "\n";
        return false;
    }
    std::cout << path.toStdString() << "\n";
    return true;
}

} // namespace orlo::test
