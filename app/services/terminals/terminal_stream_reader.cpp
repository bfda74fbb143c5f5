/*
 * Scans bytes with a depth and two string flags that survive between reads, so an object may be
 * cut anywhere. One that opens and closes within a read is checked straight from the caller's
 * bytes; only a cut one is gathered in _object. A closed object must pass as UTF-8 and as JSON
 * before it is handed out.
 */
#include "services/terminals/terminal_stream_reader.h"

#include "core/utils/strict_utf8.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

void TerminalStreamReader::finishObject(QByteArrayView object, QStringList& out) const {
    const auto text = strictUtf8(object);
    if (!text) return;
    QJsonParseError error{};
    // The parse is only a test: the original text is delivered, not JSON written anew.
    QJsonDocument::fromJson(object.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError) out.append(*text);
}

QStringList TerminalStreamReader::addChunk(QByteArrayView bytes) {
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
                // Stays 0 for an object already open on entry, whose bytes start with the read.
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
            // Reads of {"a": and 1} leave five bytes in _object and a tail of two, joined to seven
            // here.
            const QByteArrayView tail = bytes.sliced(from, i - from + 1);
            if (_object.empty()) {
                finishObject(tail, out);
            } else {
                _object.append(tail.data(), size_t(tail.size()));
                finishObject(QByteArrayView(_object.data(), qsizetype(_object.size())), out);
                // Emptied at once, as unfinished() and buffered() speak only of an open object.
                _object.clear();
            }
        }
    }
    if (_depth > 0) {
        // A peer dribbling a byte per read costs a store, not a copy call.
        if (bytes.size() - from <= 8) {
            for (qsizetype i = from; i < bytes.size(); ++i) _object.push_back(bytes[i]);
        } else {
            _object.append(bytes.data() + from, size_t(bytes.size() - from));
        }
    }
    return out;
}

}  // namespace quenla
