#pragma once

#include "data/models/payment_method.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/common/keyed_list_model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quenla {

// Which tickets of the store's list the tickets tab keeps, in tab order.
enum class TicketFilter { all, active, completed, refunded };

// "TicketFilter.all".
QString toString(TicketFilter filter);
bool keeps(TicketFilter filter, const TicketModel& ticket);
// Whether the ticket is of the shift that opened at `shiftStart`: not closed, or closed at or
// after it (a ticket closed before it belongs to an earlier shift). Every ticket is, when the
// start is not known.
bool ofShift(const TicketModel& ticket, const std::optional<QDateTime>& shiftStart);

// The rows of the tickets tab: the first `shown` kept tickets as cards, then one load-more row
// while more are kept. An update changes, inserts and removes only the rows that differ.
class TicketCardsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the tickets tab")
public:
    enum Kind { CardRow = 0, MoreRow = 1 };
    Q_ENUM(Kind)
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RowRole };
    Q_ENUM(Role)

    // What a card is built from besides the ticket.
    struct Inputs {
        QList<PaymentMethod> methods;
        // The floor plan's label of a table; none when it has no such table.
        std::function<std::optional<QString>(qint64)> tableLabel;
        QString currentUuid;
        // Whether the ticket was made from an order paid online (this till's mark).
        std::function<bool(const TicketModel&)> paidOnline;
        // When the shift shown opened; the tickets of earlier shifts are left out.
        std::optional<QDateTime> shiftStart;
        // Whether money this till took for the ticket stands though another till closed it.
        std::function<bool(const TicketModel&)> takenTwice;
    };

    // A card: uuid, number, canceled, selected, statusKey, statusTone, typeKey, typeIcon,
    // tableText, payText, payIcon, payPositive, amountText, subtotalText, reasonKey, timeText,
    // items, refunded, takenTwice. The load-more row: count (tickets still hidden).
    struct Row {
        Kind kind = CardRow;
        QString key;
        QVariantMap data;
        bool operator==(const Row&) const = default;
    };

    explicit TicketCardsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(QList<Row> next);
    const QList<Row>& rows() const { return _rows; }

    static QVariantMap card(const TicketModel& ticket, const Inputs& inputs);
    // The kept tickets in the store's order: their count, and the rows for `shown` of them.
    static QList<Row> build(const QList<TicketModel>& tickets, TicketFilter filter, int shown, const Inputs& inputs,
                            qsizetype* keptCount = nullptr);

private:
    QList<Row> _rows;
};

}  // namespace quenla
