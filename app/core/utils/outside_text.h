#pragma once

#include <QString>

namespace quenla {

// Words that come from outside the till (the back office's names, messages and notes, a
// terminal's error text, a guest's note, a device's name) are kept to this many characters where
// they come in, before any state, screen, receipt or log line holds them.
inline constexpr qsizetype kOutsideTextChars = 1000;

// The longest key kept as it came (an access token): a key cut would be another one, so a longer
// one is refused instead.
inline constexpr qsizetype kOutsideKeyChars = 16 * 1024;

// A key the till takes as it came: printable ASCII, nothing else, up to kOutsideKeyChars (an
// empty text is one too; whoever needs a key checks that it has one).
inline bool isOutsideKey(const QString& key) {
    if (key.size() > kOutsideKeyChars) return false;
    for (const QChar c : key)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F) return false;
    return true;
}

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

// Whether a text keeps its line breaks: a note or a message does, a name does not.
enum class Lines { one, many };

// C0 and C1 control characters and DEL, the line and paragraph separators, and the bidi
// formatting characters: the explicit ones (embeddings, overrides and isolates, U+202A..U+202E
// and U+2066..U+2069), which reorder what follows them on a screen or a printout ("0.01 x1"
// drawn as "1x 10.00"), and the direction marks (LRM U+200E, RLM U+200F, ALM U+061C), which a
// printer's code page lacks and prints as "?".
constexpr bool isControlOrBidi(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Text from outside as the till keeps it: the characters above dropped (a line break, a tab or
// a line separator becomes a blank; in a text of many lines a line break stays one, "\n"), then
// cut to `limit` as boundedText does. Reads no more of a long text than it keeps.
QString outsideText(const QString& text, Lines lines = Lines::one, qsizetype limit = kOutsideTextChars);

// The same characters dropped, nothing cut: what a printout or a screen draws of a text it holds.
inline QString plainText(const QString& text, Lines lines = Lines::one) { return outsideText(text, lines, text.size()); }

}  // namespace quenla
