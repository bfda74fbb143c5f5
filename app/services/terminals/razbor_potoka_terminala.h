#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace quenla {

// Splits a bank terminal's byte stream into whole JSON objects, chunk by chunk. Works on byte
// values: braces nest (inside strings they do not count, backslash escapes honoured), square
// brackets do not; bytes outside objects (NUL, line ends, a stray "}") are dropped, as is a
// closed object that is not valid UTF-8 or JSON.
class RazborPotokaTerminala {
public:
    // The objects these bytes close, in the order they closed.
    // Each byte is looked at once, whatever the size of the reads.
    QStringList dobavit(QByteArrayView bytes);
    // The unfinished object from its "{"; nothing else is kept.
    QByteArray ostatok() const { return _object; }
    qsizetype buffered() const { return _object.size(); }
    void sbrosit() { *this = RazborPotokaTerminala(); }

private:
    void zakonchit(QByteArrayView object, QStringList& out) const;

    QByteArray _object;  // the bytes of the open object so far
    int _depth = 0;      // 0: between objects
    bool _inString = false;
    bool _escape = false;
};

}  // namespace quenla
