#pragma once

#include "core/utils/outside_text.h"

#include <QString>

namespace quenla {

// An order's lines as its card's one summary ("2x Latte, 1x Croissant"): the card draws two lines
// of it, so no more than that is made, however many lines the order has; what is left out ends
// in an ellipsis.
class OrderSummary {
public:
    static constexpr qsizetype kChars = 300;

    // False once the summary holds all it shows: the caller stops adding.
    bool add(const QString& line) {
        if (_text.size() > kChars) return false;
        if (!_text.isEmpty()) _text += QStringLiteral(", ");
        _text += line;
        return true;
    }
    QString text() const { return boundedText(_text, kChars); }

private:
    QString _text;
};

}  // namespace quenla
