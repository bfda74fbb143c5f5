#include "core/utils/outside_text.h"

#include <algorithm>

namespace quenla {

namespace {

// Characters that stand between words: a blank in a name, a line break (or a blank) in a note.
bool breaksLine(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

QString outsideText(const QString& text, Lines lines, qsizetype limit) {
    const auto clean = [](QChar c) { return !isControlOrBidi(c.unicode()); };
    if (text.size() <= limit && std::all_of(text.cbegin(), text.cend(), clean)) return text;
    QString out;
    out.reserve(std::min(text.size(), limit + 1));
    for (qsizetype i = 0; i < text.size() && out.size() <= limit; ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isControlOrBidi(c)) {
            out.append(QChar(c));
        } else if (breaksLine(c)) {
            // "\r\n" is one break.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') continue;
            out.append(lines == Lines::many ? u'\n' : u' ');
        } else if (c == u'\t') {
            out.append(u' ');
        }
    }
    return boundedText(std::move(out), limit);
}

}  // namespace quenla
