/*
 * Turns a flat list of chips into wrapped lines for a list view. The setters only store a value
 * and emit a signal; the constructor's connections do the work, so a change of chips, roles, font,
 * padding or fixed chip width measures again and then lays out, while a change of line width or
 * spacing only lays out from the stored widths. The stored widths and keys run parallel to the
 * chips, and the finished lines are published only when they differ.
 */
#include "presentation/widgets/common/chip_lines.h"

#include "core/errors/entry_guard.h"

#include <QFontMetricsF>
#include <QVariantMap>

#include <cmath>

namespace quenla {

ChipLines::ChipLines(QObject* parent) : QObject(parent) {
    connect(this, &ChipLines::chipsChanged, this, [this] { guardEntry("ChipLines.measure", [this] { measure(); }); });
    connect(this, &ChipLines::roomChanged, this, [this] { guardEntry("ChipLines.layOut", [this] { layOut(); }); });
}

// Fills greedily from left to right. With widths 40, 50, 30, a width of 100 and spacing 10, the
// first two use 40 + 10 + 50 = 100 and still fit, the third starts a new line, and the result is
// {0, 2}. No widths give no lines.
QList<qsizetype> ChipLines::breaks(const QList<qreal>& widths, qreal width, qreal spacing) {
    QList<qsizetype> starts;
    qreal used = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        // A chip wider than the line counts as exactly one full line, so it stands alone rather
        // than overflowing.
        const qreal chip = std::min(widths.at(i), width);
        if (starts.isEmpty() || used + spacing + chip > width) {
            starts.append(i);
            used = chip;
        } else {
            used += spacing + chip;
        }
    }
    return starts;
}

void ChipLines::measure() {
    const QFontMetricsF metrics(_font);
    _widths.clear();
    _keys.clear();
    _widths.reserve(_chips.size());
    _keys.reserve(_chips.size());
    for (const QVariant& chip : _chips) {
        const QVariantMap map = chip.toMap();
        const QString text = _textRole.isEmpty() ? chip.toString() : map.value(_textRole).toString();
        const QVariant key = _keyRole.isEmpty() ? QVariant() : map.value(_keyRole);
        // A map without the key field yields an invalid variant, which falls back to the text.
        _keys.append(key.isValid() ? key.toString() : text);
        // A text item is as wide as its text rounded up to the pixel.
        _widths.append(_chipWidth > 0 ? _chipWidth : std::ceil(metrics.horizontalAdvance(text)) + _padding);
    }
    layOut();
}

void ChipLines::layOut() {
    QVariantList lines;
    // Until the view has given a positive width there is nothing to break against, so the lines
    // stay empty.
    if (_width > 0) {
        const QList<qsizetype> starts = breaks(_widths, _width, _spacing);
        lines.reserve(starts.size());
        for (qsizetype n = 0; n < starts.size(); ++n) {
            const qsizetype from = starts.at(n);
            // The last line has no following start and runs to the end of the chips.
            const qsizetype to = n + 1 < starts.size() ? starts.at(n + 1) : _chips.size();
            lines.append(QVariantMap{{QStringLiteral("key"), QStringList(_keys.mid(from, to - from)).join(u'\n')},
                                     {QStringLiteral("chips"), _chips.mid(from, to - from)}});
        }
    }
    // Resizing often leaves the breaks as they were; stopping here spares the view a needless
    // model update.
    if (lines == _lines) return;
    _lines = std::move(lines);
    emit linesChanged();
}

void ChipLines::setChips(const QVariantList& chips) {
    if (chips == _chips) return;
    _chips = chips;
    emit chipsChanged();
}

void ChipLines::setTextRole(const QString& role) {
    if (role == _textRole) return;
    _textRole = role;
    emit chipsChanged();
}

void ChipLines::setKeyRole(const QString& role) {
    if (role == _keyRole) return;
    _keyRole = role;
    emit chipsChanged();
}

void ChipLines::setFont(const QFont& font) {
    if (font == _font) return;
    _font = font;
    emit chipsChanged();
}

void ChipLines::setPadding(qreal padding) {
    if (padding == _padding) return;
    _padding = padding;
    emit chipsChanged();
}

void ChipLines::setChipWidth(qreal width) {
    if (width == _chipWidth) return;
    _chipWidth = width;
    emit chipsChanged();
}

void ChipLines::setWidth(qreal width) {
    if (width == _width) return;
    _width = width;
    emit roomChanged();
}

void ChipLines::setSpacing(qreal spacing) {
    if (spacing == _spacing) return;
    _spacing = spacing;
    emit roomChanged();
}

}  // namespace quenla
