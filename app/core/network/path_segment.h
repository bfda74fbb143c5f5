#pragma once

#include <QString>

namespace quenla {

// Percent-encodes outside text (an id, a code, a token) as exactly one path segment:
// "/", "?", "#", "%" and every other reserved character are escaped. Text that cannot be
// one segment (empty, "." or "..": an address reads an escaped dot as a dot) throws
// ValidationException, so nothing is sent.
QString pathSegment(const QString& text);
QString pathSegment(qint64 id);

}  // namespace quenla
