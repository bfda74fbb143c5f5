#pragma once

// The sheet in which the cashier picks the table of a new dine-in ticket: the free tables and
// every bar of one floor, and, when the caller allows it, a way on without a table. It is the
// till's TableSelection: every caller reaches it through tableSelectionProvider.

#include "data/models/table_models.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/widgets/common/row_list_model.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "state/state_notifier.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quenla {

class TableNotifier;
struct TableState;

// What a floor offers: every bar whatever its status, and the free square and round tables,
// each in room order and element order.
struct OfferedElements {
    QList<TableElement> bars;
    QList<TableElement> tables;
};
OfferedElements offeredElements(const FloorHierarchy& floor);

// The floor the sheet shows: the one whose id is `floorId`, else the plan's first; none without floors.
std::optional<FloorHierarchy> shownFloor(const QList<FloorHierarchy>& floors, const QString& floorId);

// Columns of the table grid for the width it has: 2 below 250, 3 below 400, 4 below 600, else 5.
int tableGridColumns(double width);

class TableSelectionSheetController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool allowSkip READ allowSkip NOTIFY planChanged)
    // One map per floor of the plan: id (text), name.
    Q_PROPERTY(QVariantList floors READ floors NOTIFY planChanged)
    Q_PROPERTY(QString floorId READ floorId NOTIFY planChanged)
    Q_PROPERTY(bool showFloorChips READ showFloorChips NOTIFY planChanged)
    // One map per offered bar: id (the table id), label, round, guests (-1: none).
    Q_PROPERTY(QVariantList bars READ bars NOTIFY planChanged)
    // The offered tables as lines of `columns` cards, each line a row {cards: maps as the bars'}.
    Q_PROPERTY(RowListModel* tableLines READ tableLines CONSTANT)
    Q_PROPERTY(int tableCount READ tableCount NOTIFY planChanged)
    // The cards a line holds; the sheet sets it from its width.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    // The bars section: the floor has bars and the plan is neither loading nor failed.
    Q_PROPERTY(bool showBars READ showBars NOTIFY planChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY planChanged)
    // The holder's text of a failed load; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY planChanged)
    // A picked table is being checked with the back office; the cards wait.
    Q_PROPERTY(bool checking READ checking NOTIFY planChanged)
public:
    explicit TableSelectionSheetController(QObject* parent = nullptr);

    // Reads and watches the plan of `holder` (none: an empty plan).
    void setup(TableNotifier* holder, bool allowSkip);
    // Asks the holder for the plan (a recent one is kept).
    void start();

    bool allowSkip() const { return _allowSkip; }
    QVariantList floors() const;
    QString floorId() const;
    bool showFloorChips() const;
    QVariantList bars() const;
    RowListModel* tableLines() { return &_tableLines; }
    int tableCount() const;
    int columns() const { return _columns; }
    void setColumns(int columns);
    bool showBars() const;
    bool loading() const;
    QString errorText() const;
    bool checking() const { return _checking; }

    // The table id after a pick, 0 after a skip, none otherwise.
    std::optional<qint64> chosen() const { return confirmed() ? _chosen : std::nullopt; }

    Q_INVOKABLE void selectFloor(const QString& floorId);
    // A table or bar card: the sheet closes with that table id, once the back office has said
    // that nobody sits at the table meanwhile; a table just taken is said so and the sheet stays.
    Q_INVOKABLE void pick(qint64 tableId);
    QCoro::Task<void> choose(qint64 tableId);
    // On without a table, when the caller allows it.
    Q_INVOKABLE void skip();
    Q_INVOKABLE void retry();
    Q_INVOKABLE static int columnsFor(double width) { return tableGridColumns(width); }

signals:
    void planChanged();
    void columnsChanged();

private:
    const TableState* plan() const;
    OfferedElements offered() const;
    // The lines of the tables offered now, in `_tableLines`.
    void layLines();

    TableNotifier* _holder = nullptr;
    state::Subscription _watch;
    bool _allowSkip = false;
    // Empty until the sheet has shown a floor.
    QString _floorId;
    std::optional<qint64> _chosen;
    bool _checking = false;
    int _columns = 3;
    RowListModel _tableLines;
};

// The sheet over the window of `host`; the plan from tableNotifierProvider of appContainer().
class TableSelectionSheet final : public TableSelection {
public:
    [[nodiscard]] QCoro::Task<std::optional<qint64>> show(QQuickItem* host, bool skippingAllowed) override;
};

}  // namespace quenla
