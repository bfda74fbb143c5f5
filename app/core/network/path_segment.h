#pragma once

#include <QString>

namespace quenla {

// Percent-encodes outside text (an id, a code, a token) as exactly one path segment:
// "/", "?", "#", "%" and every other reserved character are escaped, and the dot
// segments "." and ".." are escaped too, so the text can never change the path.
QString pathSegment(const QString& text);
QString pathSegment(qint64 id);

}  // namespace quenla
