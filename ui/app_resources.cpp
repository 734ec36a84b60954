#include "ui/app_resources.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr int kInkTolerance = 12;

QPixmap Render(const QString& resource, int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    icon.addPixmap(Render(QStringLiteral(":/z417/icon.svg"), 32, 32));
    icon.addPixmap(Render(QStringLiteral(":/z417/icon16.svg"), 16, 16));
    return icon;
}

QPixmap LogoBitmap(const QColor& ink) {
    if (!ink.isValid()) {
        return Render(QStringLiteral(":/z417/logo.svg"), 100, 44);
    }
    // The drawing's dark ink in the given colour, its edges' coverage kept.
    QImage image(100, 44, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QSvgRenderer renderer(QStringLiteral(":/z417/logo.svg"));
        QPainter painter(&image);
        renderer.render(&painter);
    }
    // Edge pixels come back from the painter's premultiplied colours a little off the ink.
    auto near = [](int a, int b) { return a - b <= kInkTolerance && b - a <= kInkTolerance; };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0 && near(qRed(line[x]), kLogoInk.red()) &&
                near(qGreen(line[x]), kLogoInk.green()) && near(qBlue(line[x]), kLogoInk.blue())) {
                line[x] = qRgba(ink.red(), ink.green(), ink.blue(), qAlpha(line[x]));
            }
        }
    }
    return QPixmap::fromImage(image);
}
