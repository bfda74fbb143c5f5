#pragma once

// How one element of the floor plan looks and what it takes: its colour set by state and look,
// its booking badge, the form its pointer handling takes and the text a screen reader gets.

#include "data/models/table_models.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenla {

// One colour set: the top face runs from `light` to `base`, the side from `base` to `dark`;
// `accent` is the border, `text` the label and seat line, `glow` the shadow and drag glow.
struct TablePalette {
    QColor light;
    QColor base;
    QColor dark;
    QColor accent;
    QColor text;
    QColor glow;
    bool operator==(const TablePalette&) const = default;
};

// The first rule that applies: a bar, occupied from another register, reserved, occupied here,
// dirty, free.
TablePalette paletteFor(const TableElement& element, bool dark);

// The white-on badges of a reserved table.
inline const QColor kPendingBadge = QColor(QRgb(0xB55C00));
inline const QColor kConfirmedBadge = QColor(QRgb(0x1976D2));
inline const QColor kTicketChip = QColor(QRgb(0x212121));

// Occupied with no ticket id: another register's.
bool occupiedElsewhere(const TableElement& element);
// A booking counts as pending when its status, upper-cased, is "PENDING" or missing.
bool bookingPending(const TableElement& element);

// How the element answers the pointer, first rule that applies.
enum class ElementForm { lockedElsewhere, dragSource, dropTarget, plain };
ElementForm formOf(const TableElement& element);
// A free element takes an element that carries a ticket of this register.
bool acceptsDrop(const TableElement& target, const TableElement& dropped);

// The translated words of the spoken names, each looked up once: a room asks the same few for
// all its elements. Keep one for one pass over a room.
class SpokenWords {
public:
    const QString& word(const QString& key, std::optional<qint64> count = std::nullopt);

private:
    QHash<QString, QString> _words;
};

// The screen reader's text: name, state and, with seats, the guest count.
QString accessibleTableName(const TableElement& element, SpokenWords* words = nullptr);

// What the element view draws, by key: key, label, x, y, width, height, angle, radius, round,
// bar, status, form, occupied, ticketId, capacity, badge ("" / "pending" / "confirmed"),
// badgeColor, chip, chipColor, onBadge (white, for the badge, chip and lock),
// accessibleName and the colours light, base, dark, accent, text, glow.
QVariantMap elementLook(const TableElement& element, bool dark, SpokenWords* words = nullptr);

// One status section of the list view, in room order.
struct TableListSection {
    QString key;
    QString titleKey;
    QList<TableElement> elements;
};
// Occupied, reserved, free, dirty; a section only when it holds an element (bars included).
QList<TableListSection> tableListSections(const QList<TableElement>& elements);
// What a list row draws: key, label, bar, elsewhere, registerName, tone ("free", "occupied",
// "elsewhere", "reserved", "dirty"), lineKey, lineIcon, lineTone, guests (-1 without), chip.
QVariantMap tableListRow(const TableElement& element);

}  // namespace quenla
