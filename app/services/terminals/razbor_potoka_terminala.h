#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace quenla {

// What one pass of the bank stream reader found.
struct RazborPotoka {
    QByteArray ostatok;  // unfinished object from its "{"; nothing else is kept
    QStringList teksty;  // whole objects (valid UTF-8 and JSON), in the order they closed
};

// Splits a bank terminal's byte stream into whole JSON objects. Works on byte values: braces
// nest (inside strings they do not count, backslash escapes honoured), square brackets do not;
// bytes outside objects (NUL, line ends, a stray "}") are dropped, as is a closed object that
// is not valid UTF-8 or JSON.
RazborPotoka razobratPotokTerminala(QByteArrayView bytes);

}  // namespace quenla
