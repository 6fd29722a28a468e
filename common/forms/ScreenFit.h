#pragma once
// Window bounds read from a file, fitted to the screens there are now.
#include <QList>
#include <QRect>
#include <QString>

#include <cstdint>

namespace orlo {

// The bounds left, top, width, height (any 32-bit values, as a damaged or
// foreign file may hold) fitted to the available screen areas: on the screen
// that holds the window's middle (else the one it overlaps most, else the
// first), at least minWidth x minHeight where the screen allows, never larger
// than that screen and wholly on it. Without screens: the size as asked,
// bounded, at the origin.
QRect FitToScreens(int32_t left, int32_t top, int32_t width, int32_t height, const QList<QRect> &screens,
                   int minWidth = 320, int minHeight = 240);

// Where a new tool window of the given size opens inside area: the first
// place, in columns from the right edge leftwards and in each column from
// the top down, that overlaps none of the windows open already (taken),
// gap pixels apart. When the area has no such place: the place inside it
// that covers the last taken window least, then the others least.
QPoint PlaceBesideOthers(QSize size, const QList<QRect> &taken, const QRect &area, int gap = 4);

// The width a window needs for its caption to show whole in the window
// manager's title bar: the text in a bold face with room for the icon and
// the title bar's buttons.
int CaptionWidth(const QString &caption);

// From now on every dialog of the application is at least CaptionWidth of
// its caption wide when it shows and when its caption changes: its layout
// gets room for the caption, so that a dialog that sizes itself (message
// boxes, fixed-size forms) keeps it. Once per application; further calls do
// nothing.
void KeepDialogCaptionsWhole();

// The available areas of the screens attached now.
QList<QRect> AvailableScreenAreas();

} // namespace orlo
