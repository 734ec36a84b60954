#pragma once

#include <QFont>
#include <QRect>

// Converts dialog units into pixels with the metrics of a dialog's font: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height. The
// templates of the program's dialogs are given in these units.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;

private:
    int m_baseX;  // average character width in pixels
    int m_baseY;  // character height in pixels
};
