/*
 * Prepares the kitchen board's rows and serves them to a scrolling view, signalling the rows that
 * differ. buildKitchenRows turns a board into pieces, splitting long cards and handing back the
 * earlier object where a piece is unchanged. setPieces then compares pointers to find the changed
 * rows, so a piece equal in value but newly allocated would count as changed. Timers are kept out
 * of that comparison and worked out on request from _nowMs, which lets setNow refresh them without
 * a rebuild. _rows follows from _pieces and _columns and has to be updated with either.
 */
#include "presentation/screens/kitchen/kitchen_board_model.h"

#include "core/utils/freed_memory.h"
#include "domain/kitchen/kitchen_rules.h"

#include <i18n/translator.h>

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace quenla {

QString kitchenClockText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
}

namespace {

// The finished item as the sheet of recently ready items lists it.
RowListModel::Row kdsReadyRow(const KitchenItem& item, const KitchenTexts& texts) {
    // The title comes from a card made of this one item, so the sheet uses the same title function
    // as the cards.
    QString subtitle = cardTitle(cardOfItem(item), texts);
    if (item.ready) {
        // A time of 0 counts as none, and the subtitle then stays without it.
        if (const qint64 done = kitchenMs(*item.ready); done != 0) subtitle += QStringLiteral(" · ") + kitchenClockText(done);
    }
    const QString id = QString::number(item.id);
    return RowListModel::Row{id, QVariantMap{{QStringLiteral("id"), item.id},
                                             {QStringLiteral("title"), amountText(item, texts.gram) + u' ' + item.name},
                                             {QStringLiteral("subtitle"), subtitle}}};
}

}  // namespace

KitchenBoardRows buildKitchenRows(const KitchenBoard& board, std::optional<qint64> workshop, const KitchenTexts& texts,
                                  const KitchenPieces& previous) {
    // Looked up by key and not by position, so a piece is still found after cards before it came
    // or went.
    QHash<QString, std::shared_ptr<const KitchenPiece>> earlier;
    for (const auto& piece : previous) earlier.insert(piece->key, piece);
    KitchenBoardRows rows;
    rows.screen = board.screen;
    const QList<KitchenCard> cards = cardsOf(board.items, workshop);
    rows.cards = int(cards.size());
    constexpr qsizetype kItems = KitchenPiece::kItemsPerPiece;
    for (const KitchenCard& card : cards) {
        const QVariantMap whole = cardView(card, texts);
        const QVariantList items = whole.value(QStringLiteral("items")).toList();
        // Rounds up: 17 items at 8 per piece give (17 + 7) / 8 = 3 parts. A card without items
        // would give 0, and the max keeps it as one piece.
        const qsizetype parts = std::max<qsizetype>(1, (items.size() + kItems - 1) / kItems);
        for (qsizetype part = 0; part < parts; ++part) {
            KitchenPiece piece;
            piece.key = card.key + u'#' + QString::number(part);
            piece.sentMs = card.sentMs;
            piece.allCancelled = card.allCancelled;
            piece.card = whole;
            if (parts > 1) {
                // whole stays as it was, because piece.card detaches on its first insert. For 17
                // items the slices start at 0, 8 and 16, and mid gives the last one its single
                // item.
                piece.card.insert(QStringLiteral("items"), items.mid(part * kItems, kItems));
                piece.card.insert(QStringLiteral("part"),
                                  i18n::fillPlaceholders(texts.part, {{QStringLiteral("part"), QString::number(part + 1)},
                                                                      {QStringLiteral("parts"), QString::number(parts)}}));
                // The card's words on its first part, its footer (for all its items) on its last.
                if (part > 0) {
                    piece.card.insert(QStringLiteral("comment"), QString());
                    piece.card.insert(QStringLiteral("cancelledLine"), QString());
                }
                if (part < parts - 1) {
                    piece.card.insert(QStringLiteral("footer"), QString());
                    piece.card.insert(QStringLiteral("footerIds"), QVariantList());
                }
            }
            // A matching key isn't enough: part 0 names both an unsplit card and the first part of
            // a split one, so the contents are compared too. Returning the earlier pointer is what
            // lets setPieces leave its row alone.
            const auto found = earlier.constFind(piece.key);
            if (found != earlier.constEnd() && **found == piece)
                rows.pieces.append(*found);
            else
                rows.pieces.append(std::make_shared<const KitchenPiece>(std::move(piece)));
        }
    }
    for (const KitchenItem& item : board.recentlyReady) rows.ready.append(kdsReadyRow(item, texts));
    return rows;
}

KitchenBoardModel::KitchenBoardModel(QObject* parent) : QAbstractListModel(parent) {}

int KitchenBoardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _rows; }

// Rounds up, so 7 pieces in 3 columns take 3 rows. setColumns keeps _columns at 1 or more, which
// rules out a division by zero.
int KitchenBoardModel::rowsFor(qsizetype pieces) const { return int((pieces + _columns - 1) / _columns); }

QVariantMap KitchenBoardModel::timerOf(const KitchenPiece& piece) const {
    const qint64 seconds = secondsSince(piece.sentMs, _nowMs);
    return {{QStringLiteral("timer"), timerText(seconds)},
            {QStringLiteral("urgency"), int(urgencyAfter(seconds, piece.allCancelled, _screen))}};
}

QVariant KitchenBoardModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const qsizetype from = qsizetype(index.row()) * _columns;
    // The last row may be short: with 7 pieces in 3 columns, row 2 starts at 6 and is cut at 7, so
    // it holds one piece.
    const qsizetype to = std::min(_pieces.size(), from + _columns);
    QVariantList out;
    QStringList keys;
    for (qsizetype i = from; i < to; ++i) {
        const KitchenPiece& piece = *_pieces.at(i);
        switch (role) {
        case KeyRole: keys.append(piece.key); break;
        case CardsRole: out.append(piece.card); break;
        case TimersRole: out.append(timerOf(piece)); break;
        default: return {};
        }
    }
    if (role == KeyRole) return keys.join(u' ');
    return out;
}

QHash<int, QByteArray> KitchenBoardModel::roleNames() const {
    return {{KeyRole, "key"}, {CardsRole, "cards"}, {TimersRole, "timers"}};
}

void KitchenBoardModel::setColumns(int columns) {
    columns = std::clamp(columns, 1, 8);
    if (columns == _columns) return;
    // A new column count regroups the pieces across the rows, so the whole model is reset. The
    // equal case returns before this to spare the view a needless reset.
    beginResetModel();
    _columns = columns;
    _rows = rowsFor(_pieces.size());
    endResetModel();
    emit columnsChanged();
}

// Rows are added or removed at the end of the list, and shifted contents are reported as changed
// rows. Going from 4 rows to 2 removes rows 2 and 3 wherever the finished cards stood, and then
// rows 0 and 1 are compared. A different screen marks the kept rows as changed, because
// urgencyAfter reads it.
void KitchenBoardModel::setPieces(KitchenPieces pieces, const KitchenScreen& screen) {
    const bool rulesChanged = !(screen == _screen);
    _screen = screen;
    // Holding the old pieces until the end keeps them alive through the comparison, so a new piece
    // can't sit at an old one's address and pass for it.
    const KitchenPieces before = std::exchange(_pieces, std::move(pieces));
    const int rows = rowsFor(_pieces.size());
    const int kept = std::min(_rows, rows);
    if (rows < _rows) {
        beginRemoveRows({}, rows, _rows - 1);
        _rows = rows;
        endRemoveRows();
    } else if (rows > _rows) {
        beginInsertRows({}, _rows, rows - 1);
        _rows = rows;
        endInsertRows();
    }
    // Rows whose pieces are the same objects as before are left alone.
    const auto same = [&](int row) {
        for (qsizetype i = qsizetype(row) * _columns; i < qsizetype(row + 1) * _columns; ++i) {
            // A row that gains or loses a piece counts as changed: a last row going from 2 pieces
            // to 3 differs at its third place.
            const bool inBefore = i < before.size();
            const bool inNow = i < _pieces.size();
            if (inBefore != inNow || (inNow && before.at(i) != _pieces.at(i))) return false;
        }
        return true;
    };
    int first = -1;
    // Runs one step past the kept rows so that an open run is closed. With 5 kept rows and changes
    // in 1, 2 and 4, it emits 1 to 2 at row 3 and 4 to 4 at row 5. Inserted rows need no signal
    // here, as beginInsertRows announced them.
    for (int row = 0; row <= kept; ++row) {
        const bool changed = row < kept && (rulesChanged || !same(row));
        if (changed && first < 0) first = row;
        if (!changed && first >= 0) {
            emit dataChanged(index(first), index(row - 1), {KeyRole, CardsRole, TimersRole});
            first = -1;
        }
    }
    if (before.size() != _pieces.size()) emit piecesChanged();
    if (before.size() > _pieces.size()) returnFreedMemory(before.size() - _pieces.size());
}

void KitchenBoardModel::setNow(qint64 serverMs) {
    _nowMs = serverMs;
    // Naming the one role tells the view that the cards are unchanged. Without rows there is no
    // valid index to report, hence the check.
    if (_rows > 0) emit dataChanged(index(0), index(_rows - 1), {TimersRole});
}

QVariantList KitchenBoardModel::cards() const {
    QVariantList out;
    for (const auto& piece : _pieces) {
        QVariantMap card = piece->card;
        // Works on a copy, since the shared piece is const; the timer entries replace those of the
        // same name.
        card.insert(timerOf(*piece));
        out.append(card);
    }
    return out;
}

}  // namespace quenla
