/*
 * Turns an open ticket into a flat list of rows for a QML view and applies it with as little
 * change as possible. update() passes the rows now held to build(), which walks the guests and
 * emits a header, then that guest's lines. A line whose inputs are unchanged gets its earlier row
 * back instead of a new one. Texts and prices are formatted during the build, so data() only hands
 * out finished values. Whatever a line row shows beyond its source line must also be compared in
 * build(), or the row would go stale.
 */
#include "presentation/widgets/ticket_panel/order_lines_model.h"

#include "domain/tickets/runner_delta_calculator.h"
#include "services/currency/currency_service.h"

#include <algorithm>

namespace quenla {

namespace {

QVariantList modifierRows(const TicketProductModel& line) {
    QVariantList out;
    for (const TicketModifierModel& m : line.modifiers) {
        QString text = QStringLiteral("+ ") + m.title;
        // A single modifier shows no count: quantity 1 gives "+ Cheese", quantity 2 gives "+
        // Cheese ×2".
        if (m.quantity >= 2) text += QStringLiteral(" \u00D7") + QString::number(m.quantity);
        // Priced for the modifier's own quantity, not multiplied by the line's: price 1.50 with
        // quantity 2 gives a plus and the currency text of 3.00. A price of zero or less leaves
        // the text empty.
        const QString price = m.price > 0 ? QStringLiteral("+") + toCurrency(m.price * double(m.quantity)) : QString();
        out << QVariantMap{{QStringLiteral("uuid"), m.uuid},
                           {QStringLiteral("title"), m.title},
                           {QStringLiteral("quantity"), m.quantity},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("priceText"), price}};
    }
    return out;
}

QVariantMap lineData(const TicketModel& ticket, const TicketGuestModel& guest, const TicketProductModel& line,
                     std::optional<qint64> inKitchen, bool hasGroups) {
    // A weight line's price is that of 100 units: written so, it never reads as a piece price.
    const QString amount = line.isWeightGoods
                               ? line.weightString() + QStringLiteral(" x ") + pricePer100Text(line.price, line.amountType)
                               : QString::number(line.quantity) + QStringLiteral(" x ") + toCurrency(line.price);
    QString kitchen = QStringLiteral("none");
    // With a quantity of 3, 2 units in the kitchen give "partial" and 3 give "full"; 4, more than
    // the line now has, is "full" too. Unknown, zero and negative counts stay "none".
    if (inKitchen && *inKitchen > 0) kitchen = *inKitchen < line.quantity ? QStringLiteral("partial") : QStringLiteral("full");
    // kitchenUnits is the raw count and may exceed quantity; an unknown count reads as 0 here. A
    // comment of blanks only becomes empty, while any other is passed on untrimmed.
    return {
        {QStringLiteral("uuid"), line.uuid},
        {QStringLiteral("guestUuid"), guest.uuid},
        {QStringLiteral("title"), line.title},
        {QStringLiteral("amountText"), amount},
        {QStringLiteral("kitchen"), kitchen},
        {QStringLiteral("kitchenUnits"), inKitchen.value_or(0)},
        {QStringLiteral("quantity"), line.quantity},
        {QStringLiteral("isWeight"), line.isWeightGoods},
        {QStringLiteral("modifiers"), modifierRows(line)},
        {QStringLiteral("comment"), line.comment.value_or(QString()).trimmed().isEmpty() ? QString() : *line.comment},
        {QStringLiteral("totalText"), toCurrency(line.lineTotal())},
        {QStringLiteral("canMove"), ticket.guests.size() > 1},
        {QStringLiteral("hasGroups"), hasGroups},
    };
}

}  // namespace

OrderLinesModel::OrderLinesModel(QObject* parent) : KeyedListModel(parent) {}

// The list is flat, so a valid parent, being a row itself, has no children.
int OrderLinesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant OrderLinesModel::data(const QModelIndex& index, int role) const {
    // at() needs an index in range, so an invalid, outdated or nested index ends here with an
    // empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = _rows.at(index.row());
    switch (role) {
    case KindRole: return int(row.kind);
    case KeyRole: return row.key;
    case RowRole: return row.data;
    default: return {};
    }
}

QHash<int, QByteArray> OrderLinesModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "key"}, {RowRole, "row"}};
}

QList<OrderLinesModel::Row> OrderLinesModel::build(const std::optional<TicketModel>& ticket,
                                                   const std::optional<TicketGuestModel>& currentGuest,
                                                   const RunnerDeltaCalculator* runners, const QList<Row>& previous,
                                                   const HasModifierGroups& hasGroups) {
    QList<Row> rows;
    if (!ticket) return rows;
    // Holds pointers into `previous`, which must stay unmodified until this function returns.
    // Header rows are left out because they are rebuilt each time.
    QHash<QString, const Row*> earlier;
    for (const Row& row : previous)
        if (row.kind == LineRow) earlier.insert(row.key, &row);
    const bool severalGuests = ticket->guests.size() > 1;
    for (qsizetype g = 0; g < ticket->guests.size(); ++g) {
        const TicketGuestModel& guest = ticket->guests.at(g);
        // The "g:" and "l:" prefixes keep guest and line keys apart even for equal uuids.
        // canDelete needs both an empty guest and a second one, so the last guest cannot be
        // offered for deletion.
        rows << Row{GuestRow, QStringLiteral("g:") + guest.uuid,
                    QVariantMap{{QStringLiteral("guestUuid"), guest.uuid},
                                {QStringLiteral("number"), int(g + 1)},
                                {QStringLiteral("subtotalText"), toCurrency(guest.subtotal())},
                                {QStringLiteral("current"), currentGuest && currentGuest->uuid == guest.uuid},
                                {QStringLiteral("canDelete"), severalGuests && guest.products.isEmpty()},
                                {QStringLiteral("first"), g == 0}},
                    std::nullopt, std::nullopt};
        for (const TicketProductModel& line : guest.products) {
            const QString key = QStringLiteral("l:") + line.uuid;
            const std::optional<qint64> inKitchen = runners ? runners->inKitchen(*ticket, line) : std::nullopt;
            const bool groups = hasGroups && hasGroups(line.productId);
            const Row* before = earlier.value(key);
            // An equal source line is not enough for reuse. A line moved to another guest keeps
            // its key but needs a new guestUuid, and adding a second guest turns canMove on for
            // the lines of the first. The kitchen count and the modifier groups come from outside
            // the line, so they are compared as well.
            if (before && before->source == line && before->inKitchen == inKitchen &&
                before->data.value(QStringLiteral("guestUuid")) == guest.uuid &&
                before->data.value(QStringLiteral("canMove")).toBool() == severalGuests &&
                before->data.value(QStringLiteral("hasGroups")).toBool() == groups) {
                rows << *before;
                continue;
            }
            rows << Row{LineRow, key, lineData(*ticket, guest, line, inKitchen, groups), line, inKitchen};
        }
    }
    return rows;
}

void OrderLinesModel::update(const std::optional<TicketModel>& ticket, const std::optional<TicketGuestModel>& currentGuest,
                             const RunnerDeltaCalculator* runners, const HasModifierGroups& hasGroups) {
    // The new list is complete before _rows is touched, because build() reads _rows as its earlier
    // rows. Reused rows are copies, so nothing in `next` points back into it.
    QList<Row> next = build(ticket, currentGuest, runners, _rows, hasGroups);
    replaceRows(_rows, next, RowRole);
}

}  // namespace quenla
