#pragma once

#include <QString>

namespace quenla {

// Words that come from outside the till (the back office's messages, a terminal's error text, a
// guest's note, a device's name) are kept to this many characters where they come in, before
// any state, screen or log line holds them.
inline constexpr qsizetype kOutsideTextChars = 1000;

// `text` cut to at most `limit` characters, the last of them an ellipsis when it was longer. A
// character made of two UTF-16 halves is never split.
inline QString boundedText(QString text, qsizetype limit = kOutsideTextChars) {
    if (text.size() <= limit) return text;
    if (limit < 1) return {};
    qsizetype kept = limit - 1;
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) --kept;
    text.truncate(kept);
    text.append(QChar(0x2026));
    return text;
}

}  // namespace quenla
