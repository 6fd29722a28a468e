#pragma once
// Colours as the settings and layout files keep them (00BBGGRRh, see
// common/EditorColours.h) as Qt colours for the widgets.
#include <QColor>

#include <cstdint>

namespace orlo {

inline QColor ToQColor(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace orlo
