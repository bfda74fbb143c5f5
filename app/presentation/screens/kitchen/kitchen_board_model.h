#pragma once

#include "data/models/kitchen_board.h"
#include "presentation/screens/kitchen/kitchen_card_view.h"
#include "presentation/widgets/common/row_list_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quenla {

// What the board draws as one card: a card of the board, or one part of a card too long for
// the screen (at most kItemsPerPiece item lines each; the footer on the last part).
struct KitchenPiece {
    static constexpr int kItemsPerPiece = 8;

    QString key;
    // cardView of its items, and "part" ("Part 2 of 3") for a part of a long card.
    QVariantMap card;
    qint64 sentMs = 0;
    bool allCancelled = false;

    bool operator==(const KitchenPiece&) const = default;
};
// Shared between the worker that builds them and the model that shows them; an unchanged one
// keeps its pointer from build to build.
using KitchenPieces = QList<std::shared_ptr<const KitchenPiece>>;

// Everything the board screen shows of one read, built in one go off the screens' thread.
struct KitchenBoardRows {
    KitchenPieces pieces;
    int cards = 0;
    // The recently finished items: id, title, subtitle.
    QList<RowListModel::Row> ready;
    KitchenScreen screen;
};

// The local time of day ("HH:mm") of a time in ms since the epoch.
QString kitchenClockText(qint64 ms);

// The board's pieces of the workshop (all for none) and its finished items; pieces equal to
// one of `previous` are that one. Any thread.
KitchenBoardRows buildKitchenRows(const KitchenBoard& board, std::optional<qint64> workshop, const KitchenTexts& texts,
                                  const KitchenPieces& previous = {});

// The kitchen board as its view scrolls it: one row per line of `columns` pieces. New pieces
// change only the rows whose pieces differ, and the clock changes only the timers, so the
// view draws the lines in sight and keeps its place.
class KitchenBoardModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the kitchen board screen")
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int pieceCount READ pieceCount NOTIFY piecesChanged)
public:
    // key: the row's piece keys; cards: their cardView maps; timers: per piece {timer, urgency}.
    enum Role { KeyRole = Qt::UserRole + 1, CardsRole, TimersRole };
    Q_ENUM(Role)

    explicit KitchenBoardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int columns() const { return _columns; }
    void setColumns(int columns);
    int pieceCount() const { return int(_pieces.size()); }
    const KitchenPieces& pieces() const { return _pieces; }

    void setPieces(KitchenPieces pieces, const KitchenScreen& screen);
    // The server's time the timers count to.
    void setNow(qint64 serverMs);
    // Every piece as drawn now, its timer and urgency added (tests).
    QVariantList cards() const;

signals:
    void columnsChanged();
    void piecesChanged();

private:
    int rowsFor(qsizetype pieces) const;
    QVariantMap timerOf(const KitchenPiece& piece) const;

    KitchenPieces _pieces;
    KitchenScreen _screen;
    int _columns = 1;
    int _rows = 0;
    qint64 _nowMs = 0;
};

}  // namespace quenla
