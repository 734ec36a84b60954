#include "ui/app_resources.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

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

QPixmap LogoBitmap() {
    return Render(QStringLiteral(":/z417/logo.svg"), 100, 44);
}
