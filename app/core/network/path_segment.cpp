#include "core/network/path_segment.h"

#include "core/errors/exceptions.h"

#include <QUrl>

namespace quenla {

QString pathSegment(const QString& text) {
    // "%2E" is an unreserved character escaped, which every address parser reads back as
    // ".", so a dot segment cannot be escaped away: it is refused.
    if (text.isEmpty() || text == u"." || text == u"..")
        throw ValidationException(QStringLiteral("An id or token must not be empty, \".\" or \"..\""));
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString pathSegment(qint64 id) { return QString::number(id); }

}  // namespace quenla
