/*
 * Reads text as a base-10 qint64, with nothing for malformed or overflowing text.
 */
#include "core/utils/number_text.h"

namespace quenla {

std::optional<qint64> integerOf(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace quenla
