#pragma once

#include "data/models/ticket_model.h"
#include "presentation/widgets/common/keyed_list_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quenla {

class RunnerDeltaCalculator;

// Whether the catalogue product of a line has modifier groups; none: no line has.
using HasModifierGroups = std::function<bool(qint64 productId)>;

// The rows of the order step's line list: per guest a header row, then the guest's lines, in the
// ticket's order. An update changes, inserts and removes only the rows that differ, so the view
// keeps its place and its delegates.
class OrderLinesModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the order step")
public:
    enum Kind { GuestRow = 0, LineRow = 1 };
    Q_ENUM(Kind)
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RowRole };
    Q_ENUM(Role)

    // A header row: guestUuid, number (from 1), subtotalText, current, canDelete, first.
    // A line row: uuid, guestUuid, title, amountText, kitchen ("none", "full", "partial"),
    // kitchenUnits, quantity, isWeight, modifiers (maps: uuid, title, quantity, text, priceText),
    // comment, totalText, canMove, hasGroups (the product has modifier groups).
    struct Row {
        Kind kind = GuestRow;
        QString key;
        QVariantMap data;
        // What a line row was made from, so an unchanged line keeps its row.
        std::optional<TicketProductModel> source;
        std::optional<qint64> inKitchen;
        bool operator==(const Row&) const = default;
    };

    explicit OrderLinesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `runners` may be null: no kitchen state is shown.
    void update(const std::optional<TicketModel>& ticket, const std::optional<TicketGuestModel>& currentGuest,
                const RunnerDeltaCalculator* runners, const HasModifierGroups& hasGroups = {});
    const QList<Row>& rows() const { return _rows; }

    // `previous`: rows of an earlier build, reused for lines that did not change.
    static QList<Row> build(const std::optional<TicketModel>& ticket, const std::optional<TicketGuestModel>& currentGuest,
                            const RunnerDeltaCalculator* runners, const QList<Row>& previous = {},
                            const HasModifierGroups& hasGroups = {});

private:
    QList<Row> _rows;
};

}  // namespace quenla
