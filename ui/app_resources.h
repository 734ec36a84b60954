#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, compiled into it: the application icon (resource 128) with its
// 32 x 32 and 16 x 16 images, and the 100 x 44 logo (resource 134).
QIcon AppIcon();
QPixmap LogoBitmap();
