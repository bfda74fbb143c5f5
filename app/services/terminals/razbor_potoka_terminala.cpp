/*
 * Scans a read byte by byte and carries depth, string and escape state over to the next, so an
 * object cut anywhere resumes where it stopped; `dobavit` finds its end and `zakonchit` decides
 * whether its text is kept.
 */
#include "services/terminals/razbor_potoka_terminala.h"

#include "core/utils/strict_utf8.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

void RazborPotokaTerminala::zakonchit(QByteArrayView object, QStringList& out) const {
    const auto text = strictUtf8(object);
    if (!text) return;
    QJsonParseError error{};
    QJsonDocument::fromJson(object.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError) out.append(*text);
}

QStringList RazborPotokaTerminala::dobavit(QByteArrayView bytes) {
    QStringList out;
    // Where the open object's bytes begin in this read.
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (_depth == 0) {
            if (c == '{') {
                _depth = 1;
                _inString = false;
                _escape = false;
                _object.clear();
                from = i;
            }
            continue;
        }
        if (_inString) {
            if (_escape) _escape = false;
            else if (c == '\\') _escape = true;
            else if (c == '"') _inString = false;
            continue;
        }
        if (c == '"') {
            _inString = true;
        } else if (c == '{') {
            ++_depth;
        } else if (c == '}' && --_depth == 0) {
            // The closing brace is included: `from` 2 and `i` 5 give four bytes. For an object
            // begun in an earlier read `from` is still 0, so the tail starts at the first byte.
            const QByteArrayView tail = bytes.sliced(from, i - from + 1);
            if (_object.isEmpty()) {
                zakonchit(tail, out);
            } else {
                _object.append(tail);
                zakonchit(_object, out);
                _object.clear();
            }
        }
    }
    // Only an object still open is buffered; one that opens and closes within a read never passes
    // through `_object`.
    if (_depth > 0) _object.append(bytes.sliced(from));
    return out;
}

}  // namespace quenla
