/*
 * Drives the choice of a table for a ticket, from the floor plan to the id handed back to the
 * caller. The getters work out their answers from the holder's current state at each call, so
 * planChanged is the one signal that refreshes them, and it also lays the table lines anew. A pick
 * of a table waits for a check with the holder before it confirms the sheet, while a bar is
 * confirmed at once. The coroutine at the end connects the result before it starts loading, then
 * waits for the sheet.
 */
#include "presentation/widgets/tables/table_selection_sheet.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace quenla {

namespace {

// The sheet reads plain maps, so a missing number of guests becomes -1 and stays distinct from a
// real count.
QVariantMap cardOf(const TableElement& element) {
    return {{QStringLiteral("id"), element.properties.id},
            {QStringLiteral("label"), element.properties.label},
            {QStringLiteral("round"), element.isRound()},
            {QStringLiteral("guests"), element.properties.numberOfGuests ? int(*element.properties.numberOfGuests) : -1}};
}

QVariantList cardsOf(const QList<TableElement>& elements) {
    QVariantList cards;
    for (const TableElement& element : elements) cards << cardOf(element);
    return cards;
}

}  // namespace

OfferedElements offeredElements(const FloorHierarchy& floor) {
    OfferedElements offered;
    for (const TableElement& element : floor.allElements()) {
        switch (element.elementType()) {
            case TableElementType::bar: offered.bars << element; break;
            case TableElementType::square:
            case TableElementType::round:
                // Only tables are filtered by status; a bar is offered even when it is in use.
                if (element.status == TableStatus::free) offered.tables << element;
                break;
            case TableElementType::unknown: break;
        }
    }
    return offered;
}

std::optional<FloorHierarchy> shownFloor(const QList<FloorHierarchy>& floors, const QString& floorId) {
    if (floors.isEmpty()) return std::nullopt;
    for (const FloorHierarchy& floor : floors)
        if (QString::number(floor.id) == floorId) return floor;
    // A floor id that is no longer in the plan also ends up here, so the sheet keeps showing
    // something after a reload.
    return floors.first();
}

// The limits are exclusive: a width of 249 gives 2 columns, 250 gives 3 and 600 gives 5.
int tableGridColumns(double width) {
    if (width < 250) return 2;
    if (width < 400) return 3;
    if (width < 600) return 4;
    return 5;
}

TableSelectionSheetController::TableSelectionSheetController(QObject* parent) : ChoiceSheetController(parent) {
    // The model object behind tableLines stays the same, so its rows have to be replaced at each
    // change of the plan. Connected in the constructor, this runs ahead of direct connections made
    // later, which then find the lines up to date.
    connect(this, &TableSelectionSheetController::planChanged, this, &TableSelectionSheetController::layLines);
}

void TableSelectionSheetController::setColumns(int columns) {
    guardEntry("TableSelectionSheet.setColumns", [&] {
        // layLines divides by the column count and advances by it, so a zero would divide by zero
        // and a negative count would break the loop.
        columns = std::max(1, columns);
        if (columns == _columns) return;
        _columns = columns;
        layLines();
        emit columnsChanged();
    });
}

void TableSelectionSheetController::layLines() {
    guardEntry("TableSelectionSheet.layLines", [&] {
        const QList<TableElement> tables = offered().tables;
        QList<RowListModel::Row> lines;
        // Rounds up to whole lines: 7 tables in 3 columns give (7 + 2) / 3 = 3 lines, and the last
        // one holds a single card because mid() stops at the end of the list.
        lines.reserve((tables.size() + _columns - 1) / _columns);
        for (qsizetype first = 0; first < tables.size(); first += _columns) {
            QVariantMap line{{QStringLiteral("cards"), cardsOf(tables.mid(first, _columns))}};
            lines << RowListModel::Row{QString::number(lines.size()), std::move(line)};
        }
        _tableLines.setRows(std::move(lines));
    });
}

void TableSelectionSheetController::setup(TableNotifier* holder, bool allowSkip) {
    _holder = holder;
    _allowSkip = allowSkip;
    // The earlier subscription is dropped first, so a second setup without a holder does not go on
    // listening to the old one.
    _watch = {};
    if (_holder) {
        _watch = _holder->listen([this](const TableState&, const TableState&) {
            if (!isClosed()) emit planChanged();
        });
    }
    // The holder may already have a plan and then report no change, so the first lines are laid
    // from here.
    emit planChanged();
}

void TableSelectionSheetController::start() {
    if (_holder) startDetached(_holder->loadTableHierarchy(), QStringLiteral("floor plan for the table choice"));
}

const TableState* TableSelectionSheetController::plan() const { return _holder ? &_holder->state() : nullptr; }

OfferedElements TableSelectionSheetController::offered() const {
    const TableState* state = plan();
    if (!state) return {};
    const std::optional<FloorHierarchy> floor = shownFloor(state->floorHierarchy, _floorId);
    return floor ? offeredElements(*floor) : OfferedElements{};
}

QVariantList TableSelectionSheetController::floors() const {
    QVariantList list;
    if (const TableState* state = plan()) {
        for (const FloorHierarchy& floor : state->floorHierarchy)
            list << QVariantMap{{QStringLiteral("id"), QString::number(floor.id)}, {QStringLiteral("name"), floor.floorName}};
    }
    return list;
}

// Gives the floor really shown, not the stored choice, so the first floor is reported even before
// anyone has selected one.
QString TableSelectionSheetController::floorId() const {
    const TableState* state = plan();
    const std::optional<FloorHierarchy> floor = state ? shownFloor(state->floorHierarchy, _floorId) : std::nullopt;
    return floor ? QString::number(floor->id) : QString();
}

bool TableSelectionSheetController::showFloorChips() const {
    const TableState* state = plan();
    return state && state->floorHierarchy.size() >= 2;
}

int TableSelectionSheetController::tableCount() const { return int(offered().tables.size()); }

QVariantList TableSelectionSheetController::bars() const { return cardsOf(offered().bars); }

bool TableSelectionSheetController::showBars() const { return !loading() && errorText().isEmpty() && !offered().bars.isEmpty(); }

bool TableSelectionSheetController::loading() const {
    const TableState* state = plan();
    return state && state->isLoading;
}

QString TableSelectionSheetController::errorText() const {
    const TableState* state = plan();
    return state && state->error ? *state->error : QString();
}

void TableSelectionSheetController::selectFloor(const QString& floorId) {
    // Compared with the stored choice, not with the floor shown: selecting the first floor while
    // it is only the fallback still stores it, and it then stays selected if the order of the
    // floors changes.
    if (isClosed() || floorId == _floorId) return;
    _floorId = floorId;
    emit planChanged();
}

void TableSelectionSheetController::pick(qint64 tableId) {
    guardEntry("TableSelectionSheetController.pick",
               [&] { startDetached(choose(tableId), QStringLiteral("table choice: pick")); });
}

QCoro::Task<void> TableSelectionSheetController::choose(qint64 tableId) {
    // While one check is running, further picks are ignored, so two answers cannot compete for the
    // same sheet.
    if (confirmed() || isClosed() || _checking) co_return;
    const TableState* state = plan();
    const std::optional<TableElement> element = state ? tableWithId(allTableElements(state->floorHierarchy), tableId) : std::nullopt;
    // An id that is not in the plan is checked like a table; only a known bar, or a missing
    // holder, skips the question.
    if (_holder && !(element && element->isBar())) {
        // The controller may be destroyed during the wait, so no member may be touched afterwards
        // until this pointer has been tested.
        const QPointer<TableSelectionSheetController> self(this);
        TableNotifier* holder = _holder;
        _checking = true;
        emit planChanged();
        const bool taken = co_await holder->tableTaken(tableId);
        if (!self) co_return;
        _checking = false;
        emit planChanged();
        // skip() does not look at _checking, so the sheet may have been confirmed without a table,
        // or closed, while the answer was on its way.
        if (confirmed() || isClosed()) co_return;
        if (taken) {
            const QString label = element ? element->properties.label : QString::number(tableId);
            ToastNotification::error(translate(QStringLiteral("tables.justTaken"), {{QStringLiteral("table"), tableDisplayName(label)}}));
            co_return;
        }
    }
    // Stored before confirming, because chosen() hands out the id as soon as the sheet counts as
    // confirmed.
    _chosen = tableId;
    confirmWith([] {});
}

void TableSelectionSheetController::skip() {
    if (!_allowSkip || confirmed() || isClosed()) return;
    // Zero means going on without a table, whereas a sheet closed without a decision leaves
    // chosen() empty.
    _chosen = 0;
    confirmWith([] {});
}

void TableSelectionSheetController::retry() {
    guardEntry("TableSelectionSheetController.retry", [&] { start(); });
}

QCoro::Task<std::optional<qint64>> TableSelectionSheet::show(QQuickItem* host, bool skippingAllowed) {
    // Shared with the handler of the ended signal, so the result can still be read once the
    // controller is gone. It stays empty unless that handler stores a choice.
    auto chosen = std::make_shared<std::optional<qint64>>();
    state::ProviderContainer& container = appContainer();
    TableNotifier* holder = &container.read(tableNotifierProvider);
    const std::function<void(ChoiceSheetController&)> prepare = [&](ChoiceSheetController& c) {
        auto* controller = qobject_cast<TableSelectionSheetController*>(&c);
        if (!controller) return;
        controller->setup(holder, skippingAllowed);
        QObject::connect(controller, &ChoiceSheetController::ended, controller,
                         [controller, chosen] { *chosen = controller->chosen(); });
        controller->start();
    };
    // Named: a temporary inside the awaited call is destroyed twice by g++ 12.
    auto sheet = showChoiceSheet(host, QStringLiteral("TableSelectionSheet.qml"), prepare);
    co_await std::move(sheet);
    co_return *chosen;
}

}  // namespace quenla
