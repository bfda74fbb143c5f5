#include "presentation/widgets/rounded_image.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

RoundedImage::RoundedImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void RoundedImage::setSource(const QUrl& source) {
    if (source == _source) return;
    _source = source;
    // Only resources are read: a qrc URL or a ":/" path.
    const QString path = source.scheme() == QStringLiteral("qrc") ? u':' + source.path() : source.toString();
    // The format by the name's suffix spares probing every image plugin.
    _image = path.startsWith(u':') ? QImage(path, QFileInfo(path).suffix().toLatin1().constData()) : QImage();
    emit sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, _radius)) return;
    _radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::paint(QPainter* painter) {
    if (_image.isNull()) return;
    const QRectF area = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(area, _radius, _radius);
    painter->setClipPath(clip);
    painter->drawImage(area, _image);
}

}  // namespace quenla
