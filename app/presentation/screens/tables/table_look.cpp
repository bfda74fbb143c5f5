/*
 * Turns a table element into the plain values that the floor plan and the table list show. For the
 * plan, elementLook gathers the palette, the form, the spoken name and the booking badge into one
 * map; for the list, tableListSections groups elements by status and tableListRow describes a
 * single one. Both sides read a booking through bookingPending, so a reservation is pending in
 * both or in neither. Nothing is kept between calls except the translated words in a SpokenWords
 * that the caller passes in.
 */
#include "presentation/screens/tables/table_look.h"

#include "core/localization/localization.h"
#include "core/utils/ticket_utils.h"
#include "presentation/providers/table_provider.h"

#include <map>

namespace quenla {

namespace {

// The values are passed to TablePalette by position, so their order has to match its fields; the
// accent fills two of them. The colours are written without alpha, which is fine because QColor
// built from a QRgb ignores it and is opaque.
TablePalette set(QRgb accent, QRgb light, QRgb base, QRgb dark, QRgb text) {
    return TablePalette{QColor(light), QColor(base), QColor(dark), QColor(accent), QColor(text), QColor(accent)};
}

QString name(ElementForm form) {
    switch (form) {
    case ElementForm::lockedElsewhere: return QStringLiteral("locked");
    case ElementForm::dragSource: return QStringLiteral("source");
    case ElementForm::dropTarget: return QStringLiteral("target");
    case ElementForm::plain: return QStringLiteral("plain");
    }
    return {};
}

}  // namespace

// Text colours are shaded where the set's own text came under 4.5:1 on its face: red light
// text 991B1B -> 921A1A, orange light text 803200 -> 712C00, orange dark face 9C3F00 -> 883700.
TablePalette paletteFor(const TableElement& element, bool dark) {
    // The order of the tests decides the colours. A bar keeps its own set whatever its status, and
    // a table occupied elsewhere has to be caught before the switch, where it would get the
    // colours of an ordinary occupied one.
    if (element.isBar())
        return dark ? set(0x9333EA, 0x6B21A8, 0x581C87, 0x4C1D95, 0xE9D5FF) : set(0x9333EA, 0xE9D5FF, 0xD8B4FE, 0xC4B5FD, 0x581C87);
    if (occupiedElsewhere(element))
        return dark ? set(0xEF4444, 0x7F1D1D, 0x991B1B, 0xB91C1C, 0xFECACA) : set(0xEF4444, 0xFECACA, 0xFCA5A5, 0xF87171, 0x921A1A);
    switch (element.status) {
    case TableStatus::reserved:
        return dark ? set(0x3B82F6, 0x1E40AF, 0x1E3A8A, 0x172554, 0xDBEAFE) : set(0x3B82F6, 0xDBEAFE, 0xBFDBFE, 0x93C5FD, 0x1E40AF);
    case TableStatus::occupied:
        return dark ? set(0xFF6B00, 0x883700, 0x803200, 0x5A2100, 0xFFB391) : set(0xFF6B00, 0xFFB391, 0xFF925E, 0xFF7931, 0x712C00);
    case TableStatus::dirty:
        return dark ? set(0x6B7280, 0x374151, 0x1F2937, 0x111827, 0xE5E7EB) : set(0x6B7280, 0xE5E7EB, 0xD1D5DB, 0x9CA3AF, 0x374151);
    case TableStatus::free: break;
    }
    return dark ? set(0x22C55E, 0x166534, 0x14532D, 0x052E16, 0xDCFCE7) : set(0x22C55E, 0xDCFCE7, 0xBBF7D0, 0x86EFAC, 0x166534);
}

// Any register id on an occupied element counts as another register's; it is not compared with
// this register's own. An id left on a free, reserved or dirty element has no effect.
bool occupiedElsewhere(const TableElement& element) {
    return element.status == TableStatus::occupied && element.occupiedByCashRegisterId.has_value();
}

// A missing or empty status counts as pending, as does "pending" in any letter case. Any other
// text counts as confirmed for the badge and the list line.
bool bookingPending(const TableElement& element) {
    return !element.bookingStatus || element.bookingStatus->isEmpty() ||
           element.bookingStatus->toUpper() == QLatin1String("PENDING");
}

// The lock is tested first: an occupied element with both a ticket and a register id is locked and
// cannot be a drag source. Occupied without a ticket is plain, since there is nothing to carry,
// and so are reserved and dirty.
ElementForm formOf(const TableElement& element) {
    if (occupiedElsewhere(element)) return ElementForm::lockedElsewhere;
    if (element.status == TableStatus::occupied && element.currentTicketId) return ElementForm::dragSource;
    if (element.status == TableStatus::free) return ElementForm::dropTarget;
    return ElementForm::plain;
}

bool acceptsDrop(const TableElement& target, const TableElement& dropped) {
    // An element is never accepted by itself, as the target has to be free and the dropped one
    // occupied.
    return formOf(target) == ElementForm::dropTarget && dropped.status == TableStatus::occupied &&
           dropped.currentTicketId.has_value();
}

// Each count has an entry of its own, such as "common.guestsCount#4", because the wording may
// change with the number. Entries stay in the language they were first translated in, so a cache
// should serve one batch, as in TableElementsModel::update. The reference points into the cache;
// copy the text if it is to be kept.
const QString& SpokenWords::word(const QString& key, std::optional<qint64> count) {
    const QString at = count ? key + u'#' + QString::number(*count) : key;
    auto found = _words.constFind(at);
    if (found == _words.cend()) {
        QHash<QString, QString> params;
        if (count) params.insert(QStringLiteral("count"), QString::number(*count));
        found = _words.insert(at, translate(key, params, count));
    }
    return *found;
}

QString accessibleTableName(const TableElement& element, SpokenWords* words) {
    SpokenWords own;
    // Without a cache from the caller, a local one serves this single name.
    SpokenWords& spoken = words ? *words : own;
    QString state;
    if (occupiedElsewhere(element)) {
        state = spoken.word(QStringLiteral("tables.occupiedByOther.title"));
    } else {
        switch (element.status) {
        case TableStatus::free: state = spoken.word(QStringLiteral("tables.free")); break;
        case TableStatus::occupied: state = spoken.word(QStringLiteral("tables.occupied")); break;
        case TableStatus::reserved: state = spoken.word(QStringLiteral("tables.reserved")); break;
        case TableStatus::dirty: state = spoken.word(QStringLiteral("tables.dirty")); break;
        }
    }
    QString spokenName = element.isBar() ? spoken.word(QStringLiteral("tables.bar")) : tableDisplayName(element.properties.label);
    spokenName += QStringLiteral(", ") + state;
    // Seats are spoken only when there are some: a free table for four gives its name, the word
    // for free and the guest count for 4, while a capacity of 0 ends after the state.
    if (const qint64 seats = element.capacity(); seats > 0)
        spokenName += QStringLiteral(", ") + spoken.word(QStringLiteral("common.guestsCount"), seats);
    return spokenName;
}

QVariantMap elementLook(const TableElement& element, bool dark, SpokenWords* words) {
    const TablePalette palette = paletteFor(element, dark);
    const TableElementProperties& p = element.properties;
    QString badge;
    // Only a reserved element has a badge; for the others the text stays empty, though badgeColor
    // below still gets the confirmed colour.
    if (element.status == TableStatus::reserved)
        badge = bookingPending(element) ? QStringLiteral("pending") : QStringLiteral("confirmed");
    // Keys in their sorted order, each put after the one before: no search while the map is made.
    std::map<QString, QVariant> look;
    // A new key belongs at its alphabetical place below. Out of order the map would still be right
    // but the hint would be wasted; a key put twice keeps its first value.
    const auto put = [&look](QString key, QVariant value) { look.emplace_hint(look.end(), std::move(key), std::move(value)); };
    put(QStringLiteral("accent"), palette.accent);
    put(QStringLiteral("accessibleName"), accessibleTableName(element, words));
    put(QStringLiteral("angle"), p.angle);
    put(QStringLiteral("badge"), badge);
    put(QStringLiteral("badgeColor"), badge == QLatin1String("pending") ? kPendingBadge : kConfirmedBadge);
    put(QStringLiteral("bar"), element.isBar());
    put(QStringLiteral("base"), palette.base);
    put(QStringLiteral("capacity"), element.isBar() ? 0 : element.capacity());
    put(QStringLiteral("chip"), element.currentTicketNumber ? TicketUtils::shownNumber(*element.currentTicketNumber) : QString());
    put(QStringLiteral("chipColor"), kTicketChip);
    put(QStringLiteral("dark"), palette.dark);
    put(QStringLiteral("form"), name(formOf(element)));
    put(QStringLiteral("glow"), palette.glow);
    put(QStringLiteral("height"), p.height);
    put(QStringLiteral("key"), QString::number(element.id));
    put(QStringLiteral("label"), p.label);
    put(QStringLiteral("light"), palette.light);
    put(QStringLiteral("occupied"), element.status == TableStatus::occupied);
    put(QStringLiteral("onBadge"), QColor(Qt::white));
    put(QStringLiteral("radius"), p.radius);
    put(QStringLiteral("round"), element.isRound());
    put(QStringLiteral("status"), TableStatusX::wire(element.status));
    put(QStringLiteral("text"), palette.text);
    put(QStringLiteral("ticketId"), element.currentTicketId.value_or(QString()));
    put(QStringLiteral("width"), p.width);
    put(QStringLiteral("x"), p.x);
    put(QStringLiteral("y"), p.y);
    return QVariantMap(std::move(look));
}

// The sections are filled by index, so the order of this list and the numbers in the switch must
// change together. Within a section the elements keep the order they came in.
QList<TableListSection> tableListSections(const QList<TableElement>& elements) {
    QList<TableListSection> sections = {
        {QStringLiteral("occupied"), QStringLiteral("tables.occupiedMany"), {}},
        {QStringLiteral("reserved"), QStringLiteral("tables.reservedMany"), {}},
        {QStringLiteral("free"), QStringLiteral("tables.freeMany"), {}},
        {QStringLiteral("dirty"), QStringLiteral("tables.dirtyMany"), {}},
    };
    for (const TableElement& e : elements) {
        switch (e.status) {
        case TableStatus::occupied: sections[0].elements << e; break;
        case TableStatus::reserved: sections[1].elements << e; break;
        case TableStatus::free: sections[2].elements << e; break;
        case TableStatus::dirty: sections[3].elements << e; break;
        }
    }
    // Empty sections go last, once filling is done, because removing one earlier would shift the
    // indexes. Three free tables and one occupied leave two sections: occupied, then free.
    sections.removeIf([](const TableListSection& s) { return s.elements.isEmpty(); });
    return sections;
}

// The tone describes the row and lineTone its status line, and they can differ: a table occupied
// elsewhere has the tone "elsewhere" with an "occupied" line, and a pending reservation has the
// tone "reserved" with a line in the "occupied" tone.
QVariantMap tableListRow(const TableElement& element) {
    // The same condition as occupiedElsewhere; the two must stay alike for the list and the plan
    // to agree.
    const bool elsewhere = element.status == TableStatus::occupied && element.occupiedByCashRegisterId.has_value();
    QString tone;
    QString lineKey;
    QString lineIcon;
    QString lineTone;
    switch (element.status) {
    case TableStatus::free: tone = lineTone = QStringLiteral("free"); lineKey = QStringLiteral("tables.free"); lineIcon = QStringLiteral("check"); break;
    case TableStatus::occupied:
        tone = elsewhere ? QStringLiteral("elsewhere") : QStringLiteral("occupied");
        lineTone = QStringLiteral("occupied");
        lineKey = QStringLiteral("tables.occupied");
        lineIcon = QStringLiteral("people");
        break;
    case TableStatus::reserved:
        tone = QStringLiteral("reserved");
        if (bookingPending(element)) {
            lineKey = QStringLiteral("tables.reservedPending");
            lineIcon = QStringLiteral("schedule");
            lineTone = QStringLiteral("occupied");
        } else {
            lineKey = QStringLiteral("tables.reservedConfirmed");
            lineIcon = QStringLiteral("check");
            lineTone = QStringLiteral("reserved");
        }
        break;
    case TableStatus::dirty: tone = lineTone = QStringLiteral("dirty"); lineKey = QStringLiteral("tables.dirty"); lineIcon = QStringLiteral("cleaning_services"); break;
    }
    // For guests, -1 means that no number is known, which keeps it apart from a real 0. A missing
    // register name or ticket number becomes an empty text.
    return {
        {QStringLiteral("key"), QString::number(element.id)},
        {QStringLiteral("label"), element.properties.label},
        {QStringLiteral("bar"), element.isBar()},
        {QStringLiteral("elsewhere"), elsewhere},
        {QStringLiteral("registerName"), element.occupiedByCashRegisterName.value_or(QString())},
        {QStringLiteral("tone"), tone},
        {QStringLiteral("lineKey"), lineKey},
        {QStringLiteral("lineIcon"), lineIcon},
        {QStringLiteral("lineTone"), lineTone},
        {QStringLiteral("guests"), element.properties.numberOfGuests ? qint64(*element.properties.numberOfGuests) : qint64(-1)},
        {QStringLiteral("chip"), element.currentTicketNumber ? TicketUtils::shownNumber(*element.currentTicketNumber) : QString()},
    };
}

}  // namespace quenla
