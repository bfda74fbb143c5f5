/*
 * Turns the table state into what the tables tab shows, and sends taps, drops, loads and choices
 * back to it. A change of that state runs rebuild(), which fills the element model, emits
 * changed() and lets autoFit() place the room. Getters such as rooms() and listRows() compute at
 * each read, so bindings rely on the signals to read again. Taps and drops go through replaceable
 * handlers into coroutines, which check _alive after each wait before they touch members. For the
 * zoom, _keptScale holds the stored choice, while _zoomedHere holds off automatic placing until a
 * load, a floor or room choice, or fitToScreen() clears it.
 */
#include "presentation/screens/tables/tables_tab_controller.h"

#include "core/constants/storage_keys.h"
#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/start_providers.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tables/table_details.h"
#include "presentation/screens/tables/table_look.h"
#include "presentation/screens/tables/tables_zoom.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace quenla {

namespace {

const Logger kTablesTabLog(QStringLiteral("TablesTab"));

// The floor shown: the selected one, else the current room's, else the first; none without floors.
const FloorHierarchy* shownFloor(const TableState& state) {
    if (state.floorHierarchy.isEmpty()) return nullptr;
    // A selected floor outranks the current room's; the room is asked only when no floor is
    // selected. Ids are compared as text because the selection is kept as text. An id that matches
    // no floor falls through to the first one.
    std::optional<QString> floorId = state.selectedFloorId;
    if (const std::optional<RoomWithFloor> room = state.currentRoom(); room && !floorId) floorId = QString::number(room->floorId);
    if (floorId)
        for (const FloorHierarchy& floor : state.floorHierarchy)
            if (QString::number(floor.id) == *floorId) return &floor;
    // The result points into the state's own list, so it holds only as long as that list is
    // unchanged. Use it at once and don't store it.
    return &state.floorHierarchy.first();
}

// The room shown among the floor's: the current room when it is on this floor, else the first;
// -1 without rooms.
int shownRoom(const TableState& state, const FloorHierarchy* floor) {
    if (!floor || floor->rooms.isEmpty()) return -1;
    // A current room on another floor, or one no longer listed on this floor, ends at index 0
    // rather than -1.
    if (const std::optional<RoomWithFloor> room = state.currentRoom(); room && room->floorId == floor->id)
        for (qsizetype i = 0; i < floor->rooms.size(); ++i)
            if (floor->rooms.at(i).id == room->room.id) return int(i);
    return 0;
}

}  // namespace

TablesTabController::TablesTabController(QObject* parent) : TablesTabController(appContainer(), parent) {}

TablesTabController::TablesTabController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _elements(new TableElementsModel(this)) {
    // Each of these may come back null, which is why the methods below test the pointers before
    // use.
    _tables = readOrNone(container, tableNotifierProvider, kTablesTabLog);
    _tickets = readOrNone(container, ticketProvider, kTablesTabLog);
    _currentTab = readOrNone(container, currentTabProvider, kTablesTabLog);
    _storage = readOrNone(container, storageServiceProvider, kTablesTabLog);
    if (_storage) _keptScale = tables_zoom::keptScale(_storage->readString(storage_keys::kTablesZoom));
    _onTap = [this](const TableElement& element) {
        startDetached(onTableTap(element), QStringLiteral("Tables tab: tap"));
    };
    _onTicketDrop = [this](const TableElement& source, const TableElement& target) {
        startDetached(handleDragMove(source, target), QStringLiteral("Tables tab: move"));
    };
    // The defaults read _host when they are called, not now, so a host set after construction is
    // the one the dialogs open over.
    setDialogs([this](TableElement source, TableElement target) { return askMoveConfirmation(_host, std::move(source), std::move(target)); },
               [this](TableElement element) {
                   startDetached(showOccupiedElsewhere(_host, std::move(element)), QStringLiteral("Tables tab: held elsewhere"));
               });
    if (_tables) _tablesWatch = _tables->listen([this](const TableState&, const TableState&) { rebuild(); });
    // No viewport size is known yet, so this can fill the model but places nothing; the first
    // setViewportSize() does that.
    rebuild();
}

// Running coroutines hold only a weak_ptr to _alive. It expires when the member is destroyed after
// this body, and that is what their expired() checks see.
TablesTabController::~TablesTabController() {
    *_alive = false;
    // Given up here, while the members the listener uses are still whole, instead of during member
    // destruction.
    _tablesWatch = {};
}

// The order matters: canvasSize() and autoFit() both read the model's rows, so the model must be
// updated before changed() makes the view read and before the room is placed.
void TablesTabController::rebuild() {
    guardEntry("TablesTabController.rebuild", [&] {
        _elements->update(_tables ? _tables->state().currentElements() : QList<TableElement>(), _dark);
        emit changed();
        autoFit();
    });
}

// The first match wins: a reload shows Loading even when floors are already there, and an error
// hides a plan loaded earlier.
TablesTabController::View TablesTabController::view() const {
    if (!_tables) return View::Empty;
    const TableState& state = _tables->state();
    if (state.isLoading) return View::Loading;
    if (state.error) return View::Error;
    if (state.floorHierarchy.isEmpty()) return View::Empty;
    return View::Plan;
}

QString TablesTabController::errorText() const {
    return _tables && _tables->state().error ? *_tables->state().error : QString();
}

QVariantList TablesTabController::floors() const {
    QVariantList list;
    if (!_tables) return list;
    for (const FloorHierarchy& floor : _tables->state().floorHierarchy)
        list << QVariantMap{{QStringLiteral("id"), QString::number(floor.id)}, {QStringLiteral("name"), floor.floorName}};
    return list;
}

int TablesTabController::floorIndex() const {
    if (!_tables) return -1;
    const TableState& state = _tables->state();
    const FloorHierarchy* floor = shownFloor(state);
    // shownFloor() returns a pointer into this same list, so the difference is the index: a
    // pointer to the third floor gives 2.
    return floor ? int(floor - state.floorHierarchy.constData()) : -1;
}

QVariantList TablesTabController::rooms() const {
    QVariantList list;
    if (!_tables) return list;
    if (const FloorHierarchy* floor = shownFloor(_tables->state()))
        for (const RoomModel& room : floor->rooms)
            list << QVariantMap{{QStringLiteral("id"), QString::number(room.id)},
                                {QStringLiteral("title"), room.title},
                                {QStringLiteral("vip"), RoomWithFloor{room}.isVip()}};
    return list;
}

int TablesTabController::roomIndex() const {
    if (!_tables) return -1;
    return shownRoom(_tables->state(), shownFloor(_tables->state()));
}

bool TablesTabController::roomVip() const {
    // An index of 0 or more implies that _tables is set, that a floor is shown and that the index
    // lies within its rooms, so the line below needs no checks of its own.
    const int index = roomIndex();
    if (index < 0) return false;
    return RoomWithFloor{shownFloor(_tables->state())->rooms.at(index)}.isVip();
}

int TablesTabController::freeCount() const { return _tables ? _tables->state().freeTablesCount() : 0; }
int TablesTabController::occupiedCount() const { return _tables ? _tables->state().occupiedTablesCount() : 0; }
int TablesTabController::reservedCount() const { return _tables ? _tables->state().reservedTablesCount() : 0; }

QString TablesTabController::percentText() const { return tables_zoom::percentText(_scale); }

// Measured from the model's rows, not from the table state, so the extent fits the elements last
// handed to the view.
QSizeF TablesTabController::canvasSize() const {
    QList<TableElement> elements;
    for (const TableElementsModel::Row& row : _elements->rows()) elements << row.element;
    return tables_zoom::canvasExtent(elements);
}

QSizeF TablesTabController::surfaceSize() const {
    // Until a layout has reported its size, a square of kDefaultViewport stands in for the
    // viewport.
    return tables_zoom::surfaceSize(canvasSize(), _viewportSize.value_or(QSizeF(tables_zoom::kDefaultViewport, tables_zoom::kDefaultViewport)));
}

// Flattens the sections into one list: a section of three tables gives four rows, the first
// carrying count 3. The "kind" entry tells the view which sort of row it has.
QVariantList TablesTabController::listRows() const {
    QVariantList list;
    if (!_tables) return list;
    for (const TableListSection& section : tableListSections(_tables->state().currentElements())) {
        list << QVariantMap{{QStringLiteral("kind"), QStringLiteral("section")},
                            {QStringLiteral("key"), QStringLiteral("section:") + section.key},
                            {QStringLiteral("sectionKey"), section.key},
                            {QStringLiteral("titleKey"), section.titleKey},
                            {QStringLiteral("count"), section.elements.size()}};
        for (const TableElement& e : section.elements) {
            QVariantMap row = tableListRow(e);
            row.insert(QStringLiteral("kind"), QStringLiteral("table"));
            list << row;
        }
    }
    return list;
}

QString TablesTabController::selectedKey() const {
    return _tables && _tables->state().selectedElement ? QString::number(_tables->state().selectedElement->id) : QString();
}

void TablesTabController::setDark(bool dark) {
    guardEntry("TablesTabController.setDark", [&] {
        if (dark == _dark) return;
        _dark = dark;
        // The colours are worked out when the model is updated, so a new theme needs a full
        // rebuild; that also emits changed(), the signal the dark property notifies with.
        rebuild();
    });
}

void TablesTabController::setHost(QQuickItem* host) {
    if (_host == host) return;
    // Held in a QPointer, which turns null when the item is deleted; openDetails() tests it before
    // opening a sheet.
    _host = host;
    emit changed();
}

// Both are replaced together. Without a confirmMove no drag is carried out, and without the other
// a tap on a table held elsewhere does nothing beyond selecting it.
void TablesTabController::setDialogs(std::function<QCoro::Task<bool>(TableElement, TableElement)> confirmMove,
                                     std::function<void(TableElement)> showOccupiedElsewhere) {
    _confirmMove = std::move(confirmMove);
    _showOccupiedElsewhere = std::move(showOccupiedElsewhere);
}

void TablesTabController::toProducts() {
    if (_currentTab) _currentTab->set(1);
}

void TablesTabController::openDetails(const TableElement& element) {
    // Emitted before the host is tested, so the signal comes even when no sheet can open.
    emit detailsOpened(QString::number(element.id));
    if (!_host) return;
    // Captures the tab notifier and not `this`: the sheet runs detached and may call back after
    // this controller is gone.
    const auto toProducts = [tab = _currentTab] {
        if (tab) tab->set(1);
    };
    startDetached(showTableDetailsSheet(_host, element, toProducts, toProducts), QStringLiteral("Tables tab: details"));
}

// The element's own ticket id comes first, then the table state's. An empty id from either counts
// as none, so callers need to test only the optional.
std::optional<QString> TablesTabController::ticketIdOf(const TableElement& element) const {
    if (element.currentTicketId && !element.currentTicketId->isEmpty()) return element.currentTicketId;
    if (!_tables) return std::nullopt;
    // Looked up by properties.id, the table's id; the keys of the model and the signals come from
    // element.id instead.
    const std::optional<QString> found = _tables->getTicketIdByTableId(element.properties.id);
    if (found && found->isEmpty()) return std::nullopt;
    return found;
}

// Takes the element by value because the coroutine's frame must own it: a reference could dangle
// once the first wait suspends. Bars skip both checks for occupied tables and go straight to the
// details, as does an occupied table for which no ticket id is found.
QCoro::Task<void> TablesTabController::onTableTap(TableElement element) {
    const std::weak_ptr<bool> alive = _alive;
    if (_tables) _tables->selectElement(element);
    if (!element.isBar() && occupiedElsewhere(element)) {
        if (_showOccupiedElsewhere) _showOccupiedElsewhere(element);
        co_return;
    }
    if (!element.isBar() && element.status == TableStatus::occupied && _tickets) {
        if (const std::optional<QString> id = ticketIdOf(element)) {
            TicketNotifier* tickets = _tickets;
            co_await tickets->loadTicketById(*id);
            // The controller may have been destroyed during the wait; no member, toProducts()
            // included, may be used before this check.
            if (alive.expired()) co_return;
            const TicketState& state = tickets->state();
            // The outcome is read from the ticket state. The uuid is compared as well, so a
            // different ticket that is current by now isn't opened in place of the one tapped.
            if (!state.error && state.currentTicket && state.currentTicket->uuid == *id) {
                toProducts();
                co_return;
            }
            ToastNotification::error(state.error && !state.error->isEmpty() ? *state.error
                                                                           : translate(QStringLiteral("tables.ticketLoadFailed")));
            co_return;
        }
    }
    openDetails(element);
}

QCoro::Task<void> TablesTabController::handleDragMove(TableElement source, TableElement target) {
    const std::weak_ptr<bool> alive = _alive;
    // Fixed before the question is asked: the ticket moved is the one the source held when it was
    // dropped, whatever changes while the dialog is open.
    const std::optional<QString> id = ticketIdOf(source);
    if (!id) {
        ToastNotification::error(translate(QStringLiteral("tables.noTicketToMove")));
        co_return;
    }
    if (!_confirmMove) co_return;
    const bool yes = co_await _confirmMove(source, target);
    if (alive.expired() || !yes) co_return;
    // The target may have been taken while the question was open: nothing is sent then.
    const std::optional<TableElement> now = _elements->element(QString::number(target.id));
    if (!now || !acceptsDrop(*now, source) || !_tickets || !_tables) {
        ToastNotification::error(translate(QStringLiteral("tables.moveTableFailed")));
        co_return;
    }
    TicketNotifier* tickets = _tickets;
    const bool moved = co_await tickets->changeTable(target.properties.id, *id, target.properties.label);
    // If the tab is gone by now, the marks below are left alone and no notice is shown.
    if (alive.expired()) co_return;
    if (!moved) {
        ToastNotification::error(translate(QStringLiteral("tables.moveTableFailed")));
        co_return;
    }
    // The source loses its mark of this ticket, a bar's too: a second drag finds it gone.
    _tables->freeTableOf(source.properties.id, *id);
    // Marks the target at once, with the ticket number the dragged element carried, so the plan
    // doesn't wait for the ticket reload started below.
    _tables->updateTableTicketInfo(target.properties.id, *id, source.currentTicketNumber, TableStatus::occupied);
    // A move kept on this till for the back office: the ticket holder said so.
    if (!tickets->editKept(*id))
        ToastNotification::success(translate(QStringLiteral("tables.tableMovedSuccess"),
                                             {{QStringLiteral("from"), tableDisplayName(source.properties.label)},
                                              {QStringLiteral("to"), tableDisplayName(target.properties.label)}}));
    // Not awaited: the move is finished for this coroutine, and the list of tickets catches up on
    // its own.
    startDetached(tickets->loadTickets(), QStringLiteral("Tables tab: tickets after a move"));
}

void TablesTabController::start() {
    guardEntry("TablesTabController.start", [&] { startDetached(loadTablesFromApi(false), QStringLiteral("Tables tab: load")); });
}

void TablesTabController::refresh() {
    guardEntry("TablesTabController.refresh", [&] { startDetached(refreshNow(), QStringLiteral("Tables tab: refresh")); });
}

void TablesTabController::retry() {
    guardEntry("TablesTabController.retry", [&] { startDetached(loadTablesFromApi(true), QStringLiteral("Tables tab: retry")); });
}

void TablesTabController::reloadEmpty() {
    guardEntry("TablesTabController.reloadEmpty", [&] { startDetached(loadTablesFromApi(false), QStringLiteral("Tables tab: reload")); });
}

// The tickets are loaded after the plan and the mark is set last, so it goes onto the fresh tables
// and from the current ticket as it stands after both loads.
QCoro::Task<void> TablesTabController::loadTablesFromApi(bool force) {
    const std::weak_ptr<bool> alive = _alive;
    const QPointer<TablesTabController> self(this);
    TableNotifier* tables = _tables;
    TicketNotifier* tickets = _tickets;
    if (tables) co_await tables->loadTableHierarchy(force);
    if (alive.expired()) co_return;
    if (tickets) co_await tickets->loadTickets();
    if (alive.expired() || !self) co_return;
    // Cleared only after both waits, so a zoom made during the load doesn't hold off the placing
    // below. Its scale isn't lost, as setScale() has put it in _keptScale.
    _zoomedHere = false;
    if (tables && tickets) {
        // A ticket without a type counts as dine-in here. A missing table id, one of 0 or less, or
        // a final status marks nothing.
        const std::optional<TicketModel>& ticket = tickets->state().currentTicket;
        // The till's open ticket holds its table even before the server reports it; one retyped
        // away from dine-in keeps its table id but no longer sits there.
        if (ticket && ticket->tableId && *ticket->tableId > 0 && !isFinal(ticket->status) &&
            ticket->type.value_or(TicketType::IN_THE_INSTITUTION) == TicketType::IN_THE_INSTITUTION)
            tables->updateTableTicketInfo(*ticket->tableId, ticket->uuid, ticket->number, TableStatus::occupied);
    }
    // Called directly because a rebuild() run by the load may have met _zoomedHere still set and
    // skipped the placing.
    autoFit();
    emit loadEnded();
}

QCoro::Task<void> TablesTabController::refreshNow() {
    const std::weak_ptr<bool> alive = _alive;
    // A counter, not a flag, so refreshes can overlap: two started make 2, the first to end leaves
    // 1, and `refreshing` stays true until the second ends.
    ++_refreshing;
    emit changed();
    co_await loadTablesFromApi(true);
    if (alive.expired()) co_return;
    --_refreshing;
    emit changed();
    // The table state's error alone decides which notice is shown.
    if (_tables && _tables->state().error) ToastNotification::error(translate(QStringLiteral("tables.errorLoading")));
    else ToastNotification::success(translate(QStringLiteral("common.done")));
}

void TablesTabController::chooseFloor(const QString& floorId) {
    guardEntry("TablesTabController.chooseFloor", [&] {
        if (!_tables || floorId.isEmpty()) return;
        // The floor is selected first, then its first room. A floor without rooms changes only the
        // floor selection.
        _tables->selectFloorById(floorId);
        for (const FloorHierarchy& floor : _tables->state().floorHierarchy)
            if (QString::number(floor.id) == floorId && !floor.rooms.isEmpty())
                _tables->selectRoomById(QString::number(floor.rooms.first().id));
        _zoomedHere = false;
        autoFit();
    });
}

void TablesTabController::chooseRoom(const QString& roomId) {
    guardEntry("TablesTabController.chooseRoom", [&] {
        if (!_tables || roomId.isEmpty()) return;
        _tables->selectRoomById(roomId);
        // The zoom made in the previous room no longer counts as made here, so the new room is
        // placed, at the kept scale if there is one and fitted otherwise.
        _zoomedHere = false;
        autoFit();
    });
}

void TablesTabController::toggleView() {
    guardEntry("TablesTabController.toggleView", [&] {
        // From here on setTabWidth() no longer decides the view, even if no width had been
        // reported yet.
        _viewChosen = true;
        _listView = !_listView;
        emit changed();
    });
}

void TablesTabController::setTabWidth(qreal width) {
    guardEntry("TablesTabController.setTabWidth", [&] {
        // The first positive width decides once: 599 gives the list, 600 the canvas, and later
        // resizes change nothing. A width of 0 or less leaves the choice open for the next layout.
        if (_viewChosen || width <= 0) return;
        _viewChosen = true;
        _listView = width < kListViewBelow;
        emit changed();
    });
}

void TablesTabController::zoomIn() { setScale(tables_zoom::zoomedIn(_scale)); }

void TablesTabController::zoomOut() { setScale(tables_zoom::zoomedOut(_scale)); }

void TablesTabController::setScale(double scale) {
    guardEntry("TablesTabController.setScale", [&] {
        // NaN passes a plain `<= 0` test, so isfinite() is needed to keep it out of the transform
        // and the stored preference.
        if (!std::isfinite(scale) || scale <= 0) return;
        // Works from the transform now shown, so a drag of the canvas is the starting point and
        // not the fitted place. The viewport size may still be unset here.
        _transform = tables_zoom::scaledTo(_transform, scale, _viewportSize);
        _scale = scale;
        _zoomedHere = true;
        _keptScale = scale;
        // Written on every call, and so on each step of a pinch that comes through zoomBy().
        if (_storage) _storage->writeString(storage_keys::kTablesZoom, tables_zoom::keptText(_keptScale));
        emit zoomChanged();
    });
}

void TablesTabController::fitToScreen() {
    guardEntry("TablesTabController.fitToScreen", [&] {
        if (_keptScale && _storage) _storage->writeString(storage_keys::kTablesZoom, tables_zoom::keptText(std::nullopt));
        // Must be cleared before place(), which prefers a kept scale to the fit.
        _keptScale.reset();
        _zoomedHere = false;
        // `true` sends the signals even when scale and transform come out the same, so the view
        // also returns from a drag this controller hasn't seen.
        place(true);
    });
}

void TablesTabController::zoomBy(double factor) {
    guardEntry("TablesTabController.zoomBy", [&] {
        if (!std::isfinite(factor) || factor <= 0) return;
        // Only this path limits the scale before setting it: at scale 2 a factor of 2 asks for 4
        // and gets 3. setScale() itself takes any finite positive value.
        setScale(tables_zoom::gestureScale(_scale * factor));
    });
}

void TablesTabController::setViewportSize(qreal width, qreal height) {
    guardEntry("TablesTabController.setViewportSize", [&] {
        if (width <= 0 || height <= 0) return;
        const QSizeF size(width, height);
        // An unset optional never equals a size, so the first layout always gets through; a repeat
        // of the same size stops here.
        if (_viewportSize == size) return;
        _viewportSize = size;
        autoFit();
    });
}

void TablesTabController::autoFit() {
    // Placed again at each layout until the zoom is changed on screen.
    if (_zoomedHere || _elements->rowCount() == 0 || view() != View::Plan) return;
    place(false);
}

// Doesn't look at _zoomedHere; autoFit() does that for it. When it returns false, the transform
// and scale shown before are still in place.
bool TablesTabController::place(bool always) {
    const QSizeF canvas = canvasSize();
    if (!_viewportSize || canvas.isEmpty()) return false;
    QMatrix4x4 transform;
    double scale = 1;
    if (_keptScale) {
        scale = *_keptScale;
        transform = tables_zoom::placed(*_viewportSize, canvas, scale);
    } else {
        const std::optional<tables_zoom::Fit> fit = tables_zoom::fitted(_viewportSize, canvas);
        if (!fit) return false;
        scale = fit->scale;
        transform = fit->transform;
    }
    // The same place again leaves a drag of the canvas as it is.
    if (!always && transform == _transform && scale == _scale) return true;
    // Both are set before the signal, since `transform`, `scale` and `percentText` are all read
    // again on zoomChanged().
    _transform = transform;
    _scale = scale;
    emit zoomChanged();
    // Sent for a kept zoom as well as for a computed fit.
    emit fitted();
    return true;
}

void TablesTabController::tap(const QString& key) {
    guardEntry("TablesTabController.tap", [&] {
        // The optional holds its own copy, so the element stays valid if selecting it makes the
        // model update. A key no longer in the model is ignored.
        const std::optional<TableElement> element = _elements->element(key);
        if (!element || !_tables) return;
        // Selected before the handler runs, so a handler set through setOnTap() finds the
        // selection already made.
        _tables->selectElement(*element);
        if (_onTap) _onTap(*element);
        emit elementTapped(key);
    });
}

void TablesTabController::drop(const QString& droppedKey, const QString& targetKey) {
    guardEntry("TablesTabController.drop", [&] {
        const std::optional<TableElement> dropped = _elements->element(droppedKey);
        const std::optional<TableElement> target = _elements->element(targetKey);
        // Note the order: acceptsDrop() takes the target first, while the handler and the signal
        // take the dropped element first. handleDragMove() asks again after its question, as this
        // answer may be out of date by then.
        if (!dropped || !target || !acceptsDrop(*target, *dropped)) return;
        if (_onTicketDrop) _onTicketDrop(*dropped, *target);
        emit ticketDropped(droppedKey, targetKey);
    });
}

}  // namespace quenla
