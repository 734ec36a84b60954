#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace {

// Rounds a * b / c to the nearest integer, as dialog layouts do for non-negative values.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The average width over both alphabets, rounded to a whole pixel.
    const int total = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (total / 26 + 1) / 2;
    m_baseY = metrics.height();
}

int CDialogUnits::X(int units) const {
    return MulDiv(units, m_baseX, 4);
}

int CDialogUnits::Y(int units) const {
    return MulDiv(units, m_baseY, 8);
}

QRect CDialogUnits::Rect(int x, int y, int width, int height) const {
    // Edges are converted, not sizes, so neighbouring controls meet where the template puts them.
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}
