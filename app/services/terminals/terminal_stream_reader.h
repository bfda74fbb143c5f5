#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <string>

namespace quenla {

// Splits a bank terminal's byte stream into whole JSON objects, chunk by chunk. Works on byte
// values: braces nest (inside strings they do not count, backslash escapes honoured), square
// brackets do not; bytes outside objects (NUL, line ends, a stray "}") are dropped, as is a
// closed object that is not valid UTF-8 or JSON.
class TerminalStreamReader {
public:
    // The objects these bytes close, in the order they closed.
    // Each byte is looked at once, whatever the size of the reads.
    QStringList add(QByteArrayView bytes) {
        // A peer dribbling a byte per read inside a string: one store, no call.
        if (bytes.size() == 1 && _inString && !_escape && bytes[0] != '"' && bytes[0] != '\\') {
            _object.push_back(bytes[0]);
            return {};
        }
        return addChunk(bytes);
    }
    // The unfinished object from its "{"; nothing else is kept.
    QByteArray unfinished() const { return QByteArray(_object.data(), qsizetype(_object.size())); }
    qsizetype buffered() const { return qsizetype(_object.size()); }
    void reset() { *this = TerminalStreamReader(); }

private:
    QStringList addChunk(QByteArrayView bytes);
    void finishObject(QByteArrayView object, QStringList& out) const;

    // The bytes of the open object so far; a standard string grows by doubling whatever the
    // size of the reads.
    std::string _object;
    int _depth = 0;      // 0: between objects
    bool _inString = false;
    bool _escape = false;
};

}  // namespace quenla
