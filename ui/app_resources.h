#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The program's pictures, compiled into it: the application icon (resource 128) with its
// 32 x 32 and 16 x 16 images, and the 100 x 44 logo (resource 134).
QIcon AppIcon();
// The logo has no background of its own; ink, when valid, replaces its dark ink colour
// (kLogoInk), so that the name reads on a dark window.
inline const QColor kLogoInk{0x2b, 0x3a, 0x4a};
QPixmap LogoBitmap(const QColor& ink = QColor());
