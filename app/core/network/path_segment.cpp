#include "core/network/path_segment.h"

#include <QUrl>

namespace quenla {

QString pathSegment(const QString& text) {
    // Dots are unreserved, but a segment of dots alone would be read as "here" or "up".
    const bool onlyDots = !text.isEmpty() && text.count(u'.') == text.size();
    const QByteArray encoded = QUrl::toPercentEncoding(text, {}, onlyDots ? QByteArray(".") : QByteArray());
    return QString::fromLatin1(encoded);
}

QString pathSegment(qint64 id) { return QString::number(id); }

}  // namespace quenla
