#pragma once
// Screenshots for a person to look at: a window's picture with its title bar
// drawn above it (Xvfb runs without a window manager), saved as PNG.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <iostream>

namespace orlo::test {

// Saves w's picture to path and prints the path; a failed write is said on stderr.
inline void SaveWindowPicture(QWidget &w, const QString &path)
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
    if (!image.save(path))
        std::cerr << "cannot write " << path.toStdString() << "\n";
    else
        std::cout << path.toStdString() << "\n";
}

} // namespace orlo::test
