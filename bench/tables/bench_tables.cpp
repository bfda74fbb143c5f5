// The floor plan: a hierarchy answer of 1000 elements with 500 open tickets and 300 bookings,
// read and marked as a load does after its requests, against the same answer parsed by
// QJsonDocument; one local mark published by the holder, against one copy of the plan with one
// element replaced; the plan rebuilt offline from 1000 cached rows, against the same rows read
// from the open box; the tables tab's first frame with a room of 200 elements, against 200 plain
// rectangles in a minimal window; one local mark on that room until it is drawn, against one of
// the 200 rectangles recoloured; a pan step of its canvas and a drag step of a carried ticket to
// the next frame, against the rectangles moved as one layer and one rectangle moved; the first
// frame, the pan step and the drag step again with the plan's 1000 elements in one room, against
// 1000 rectangles (all offscreen, software renderer); a day of 300 bookings filtered
// and sorted into the bookings tab's list over the 1000-element plan, against the same 300
// records copied into a list; the booking form's tiles of the 200-element room marked again for a
// new time against a day of 500 bookings, against one pass over those bookings. Each row is a
// pair in `kRows`; later figures add theirs there.
#include "core/network/network_info_service.h"
#include "data/repositories/booking_repository.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "core/utils/logger.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/table_local_data_source.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/repositories/table_repository.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/screens/bookings/booking_form.h"
#include "support/collector.h"
#include "support/rows.h"
#include "support/program_end.h"
#include "support/window.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <iostream>

namespace {

using namespace quenla;
using Clock = std::chrono::steady_clock;

// A fixed time, so the bookings and their marks come out the same on whatever day the program
// runs.
const QDateTime kNow(QDate(2026, 3, 13), QTime(10, 0), Qt::UTC);

// 4 floors of 5 rooms of 50 elements; every other table holds a ticket (half of them another
// register's), 300 bookings around now on element ids.
QByteArray hierarchyAnswer() {
    QJsonArray floors;
    // Runs through the whole plan, 1 to 1000 (4 x 5 x 50). An element carries two ids: 10000 + id
    // as its own and the bare id in its properties. The tickets below refer to the bare one, the
    // bookings to the larger one.
    qint64 id = 0;
    for (int f = 1; f <= 4; ++f) {
        QJsonArray rooms;
        for (int r = 1; r <= 5; ++r) {
            QJsonArray elements;
            for (int e = 0; e < 50; ++e) {
                ++id;
                // In each room of 50, elements 0, 10, 20, 30 and 40 are bars; of the others the
                // odd ones are round and the even ones square.
                elements.append(QJsonObject{
                    {"id", 10000 + id},
                    {"type", e % 10 == 0 ? "bar" : e % 2 ? "round" : "square"},
                    {"properties", QJsonObject{{"id", id}, {"x", e * 12.5}, {"y", r * 40}, {"angle", 0}, {"width", 100},
                                               {"height", 80}, {"label", QString::number(id)}, {"radius", 5},
                                               {"numbering", id}, {"numberOfGuests", 4}}}});
            }
            rooms.append(QJsonObject{{"id", f * 10 + r}, {"title", QStringLiteral("Room %1").arg(r)}, {"elements", elements}});
        }
        floors.append(QJsonObject{{"id", f}, {"floor", f}, {"floorName", QStringLiteral("Floor %1").arg(f)}, {"rooms", rooms}});
    }
    QJsonArray tickets;
    for (int t = 0; t < 500; ++t) {
        // Ticket t goes to table 1 + 2t, so the 500 tickets take the odd tables 1 to 999. Even t
        // belongs to register 7 and odd t to register 5, the one planReadAndMarked() passes as its
        // own.
        tickets.append(QJsonObject{{"uuid", QStringLiteral("ticket-%1").arg(t)}, {"number", QStringLiteral("T%1").arg(t)},
                                   {"status", "OPEN"}, {"tableId", 1 + 2 * t}, {"cashRegisterId", t % 2 ? 5 : 7},
                                   {"staff", QJsonObject{{"id", t % 9}, {"name", "Maria"}}}});
    }
    QJsonArray bookings;
    for (int b = 0; b < 300; ++b) {
        // Start times run from 60 minutes before kNow to 179 after it: b = 0 is 09:00 and b = 239
        // is 12:59, then they repeat. The elements are 10002, 10005 and so on up to 10899, all
        // inside the plan. Each seventh booking from the first is cancelled, 43 of the 300.
        bookings.append(QJsonObject{{"uuid", QStringLiteral("booking-%1").arg(b)},
                                    {"bookTime", kNow.addSecs((b % 240 - 60) * 60).toString(Qt::ISODateWithMs)},
                                    {"tableId", 10000 + 2 + 3 * b}, {"status", b % 7 ? "PENDING" : "CANCELLED"},
                                    {"name", "Guest"}, {"phone", "+380501112233"}, {"guests", 2}, {"duration", 90}});
    }
    return QJsonDocument(QJsonObject{{"floors", floors}, {"tickets", tickets}, {"bookings", bookings}}).toJson(QJsonDocument::Compact);
}

// Built on the first call and kept, so every benchmark that asks reads the same bytes.
const QByteArray& answer() {
    static const QByteArray bytes = hierarchyAnswer();
    return bytes;
}

void planReadAndMarked(benchmark::State& state) {
    const Logger log(QStringLiteral("TableRemoteDataSource"));
    for (auto _ : state) {
        // The benchmarks here are registered with manual time: the figure is what is handed to
        // SetIterationTime(), and work outside the two clock readings does not count.
        const auto start = Clock::now();
        const QJsonObject parsed = QJsonDocument::fromJson(answer()).object();
        // Filled anew in each pass because markHierarchy() is given the inputs by move. Picking
        // the tickets and bookings out of the JSON is part of the measured work.
        TableRemoteDataSourceImpl::MarkInputs inputs;
        inputs.floors = TableHierarchyResponse::readFloors(parsed);
        for (const QJsonValue& t : parsed.value(QLatin1String("tickets")).toArray()) inputs.tickets << t.toObject();
        for (const QJsonValue& b : parsed.value(QLatin1String("bookings")).toArray()) inputs.bookings << b.toObject();
        // Matches the registers in hierarchyAnswer(): tickets of 5 are this register's own, those
        // of 7 another's.
        inputs.ownCashRegisterId = 5;
        inputs.cashRegisterNames = {{5, QStringLiteral("Main hall")}, {7, QStringLiteral("Bar")}};
        inputs.now = kNow;
        const TableHierarchyResponse plan = TableRemoteDataSourceImpl::markHierarchy(std::move(inputs), log);
        // Uses the result so that the optimizer cannot drop the work.
        benchmark::DoNotOptimize(plan.floors.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// The floor: the same bytes through the JSON parser with no model built from them.
void planParsedOnly(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = Clock::now();
        const QJsonDocument parsed = QJsonDocument::fromJson(answer());
        benchmark::DoNotOptimize(parsed.object().size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// ---- local marks and the offline rebuild ----

// The holder's plan: the answer above, read and marked once.
TableHierarchyResponse markedPlan() {
    const QJsonObject parsed = QJsonDocument::fromJson(answer()).object();
    TableRemoteDataSourceImpl::MarkInputs inputs;
    inputs.floors = TableHierarchyResponse::readFloors(parsed);
    inputs.now = kNow;
    return TableRemoteDataSourceImpl::markHierarchy(std::move(inputs), Logger(QStringLiteral("TableRemoteDataSource")));
}

// Answers the holder's one load with the plan.
class PlanOnly final : public TableRepository {
public:
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        Result<TableHierarchyResponse> plan(markedPlan());
        co_return plan;
    }
    // The remaining calls satisfy the interface with empty successes.
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }
};

void markPublished(benchmark::State& state) {
    PlanOnly repo;
    GetTablesUseCase tables(repo);
    GetTableHierarchyUseCase hierarchy(repo);
    // The sources are given by position and four of them are null, so a holder method that needs
    // one of those must not be called here.
    TableNotifier holder(TableNotifier::Sources{&tables, nullptr, nullptr, nullptr, &hierarchy, nullptr});
    // Waits for the load to end; without the plan the updates below would have no table to mark.
    QCoro::waitFor(holder.loadTableHierarchy());
    int told = 0;
    // Keeps one listener subscribed during the loop, so each change is published to somebody. Its
    // count is used after the loop to keep it from being optimized away.
    const state::Subscription changes = holder.onChanged([&told] { ++told; });
    // Flips after each pass, so an update always differs from the state the pass before left.
    bool occupy = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Table 999 sits in the last room of the last floor.
        holder.updateTableTicketInfo(999, occupy ? std::optional<QString>(QStringLiteral("ticket-x")) : std::nullopt,
                                     std::nullopt);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        occupy = !occupy;
    }
    benchmark::DoNotOptimize(told);
}

// The floor for markPublished(): the least work that yields a changed plan while the old one stays
// intact.
void markCopied(benchmark::State& state) {
    const QList<FloorHierarchy> plan = markedPlan().floors;
    bool occupy = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        // QList shares its data until it is written to, so this line copies no elements. The
        // non-const last() calls on the next line detach the lists on the way to the element,
        // while the other rooms' elements stay shared with `plan`.
        QList<FloorHierarchy> copy = plan;
        TableElement& element = copy.last().rooms.last().elements.last();
        element.status = occupy ? TableStatus::occupied : TableStatus::free;
        benchmark::DoNotOptimize(copy.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        occupy = !occupy;
    }
}

// Reports no connection, which makes the network service below see the till as offline.
class Unplugged final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::None}; }
};

// Answers with empty results. Should the repository ask it after all, the plan would have no
// tables and rebuiltOffline() would report an error in place of a figure.
class NoRemote final : public TableRemoteDataSource {
public:
    QCoro::Task<TableHierarchyResponse> getTableHierarchy() override { co_return TableHierarchyResponse(); }
    QCoro::Task<QList<FloorModel>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<QList<TableModel>> getTables(std::optional<QString>, std::optional<QString>) override {
        co_return QList<TableModel>();
    }
};

// A box folder holding the cache of the 1000-element plan.
struct CachedPlan {
    CachedPlan() {
        // The boxes are set up and opened before anything is saved through `local`.
        boxes.init();
        boxes.openBoxes();
        network.init();
        const TableHierarchyResponse plan = markedPlan();
        QList<FloorModel> floors;
        for (const FloorHierarchy& floor : plan.floors)
            floors.append(FloorModel{QString::number(floor.id), floor.floorName, std::nullopt, floor.floor, true, {}});
        local.saveFloors(floors);
        local.saveTables(TableRepositoryImpl::cacheRows(plan));
    }
    // Runs before the members are destroyed, so the boxes are closed when the temporary folder is
    // removed.
    ~CachedPlan() { boxes.store().closeAll(); }
    // The order of the members matters: the boxes take their paths from the folder, the local
    // source uses the boxes, and the repository refers to the remote source, the local source and
    // the network service. Destruction goes the other way and removes the folder last.
    QTemporaryDir folder;
    BoxStoreService boxes{{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))}};
    TableLocalDataSourceImpl local{boxes};
    NetworkInfoService network{std::make_unique<Unplugged>()};
    NoRemote remote;
    TableRepositoryImpl repo{remote, local, network};
};

void rebuiltOffline(benchmark::State& state) {
    // Filled once outside the loop, so saving the rows is not in the figure.
    CachedPlan cached;
    for (auto _ : state) {
        const auto start = Clock::now();
        const Result<TableHierarchyResponse> plan = QCoro::waitFor(cached.repo.getTableHierarchy());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // Tested after the time is taken. An empty plan counts as a failure, as a rebuild of
        // nothing would be quick and mean nothing.
        if (!plan || plan->tableCount() == 0) state.SkipWithError("no plan");
    }
}

// The floor for rebuiltOffline(): the open box is asked for its values, and no floors or rooms are
// put together from them.
void rowsReadFromBox(benchmark::State& state) {
    CachedPlan cached;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto rows = cached.boxes.getBox(QStringLiteral("tables"))->values();
        benchmark::DoNotOptimize(rows.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

// ---- end local marks and the offline rebuild ----

// ---- the tables tab on screen ----

constexpr int kRoomElements = 200;
// The whole plan's elements in one room.
constexpr int kLargeRoomElements = 1000;

// One room of `count` elements, 20 to a row: free, reserved, another register's and the odd bar.
class RoomOnly final : public TableRepository {
public:
    explicit RoomOnly(int count = kRoomElements) : _count(count) {}
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        QList<TableElement> elements;
        // Places the elements 120 apart with sides of 100, which leaves gaps of 20. Element i has
        // the id 1000 + i and the table id 1 + i: i = 100 is element 1100, table 101, at x 0 and y
        // 600. The mark and drag benchmarks rely on this pair of numbers.
        for (int i = 0; i < _count; ++i) {
            TableElement e;
            e.id = 1000 + i;
            e.type = i % 10 == 9 ? QStringLiteral("bar") : i % 2 ? QStringLiteral("round") : QStringLiteral("square");
            e.properties.id = 1 + i;
            e.properties.label = QString::number(1 + i);
            e.properties.x = (i % 20) * 120;
            e.properties.y = (i / 20) * 120;
            e.properties.width = 100;
            e.properties.height = 100;
            // The occupied test comes second and wins where both hold: i = 38 leaves 3 when
            // divided by 7 and 5 when divided by 11, so it ends up occupied.
            if (i % 7 == 3) e.status = TableStatus::reserved;
            if (i % 11 == 5) {
                e.status = TableStatus::occupied;
                e.occupiedByCashRegisterId = 7;
                e.currentTicketNumber = QStringLiteral("B-%1").arg(i);
            }
            elements << e;
        }
        TableHierarchyResponse plan;
        // One floor with one room, so position 0 picks either of them in tilesMarked().
        plan.floors = {FloorHierarchy{1, 1, QStringLiteral("Floor"), {RoomModel{1, QStringLiteral("Hall"), elements}}}};
        Result<TableHierarchyResponse> answer(plan);
        co_return answer;
    }
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }

private:
    int _count;
};

using bench::nextFrame;
using bench::Window;

// The room loaded into the holder behind the tab.
struct LoadedRoom {
    // Loads the plan first, then puts the holder into the container, and makes the container the
    // application's last, so the QML finds a loaded holder from its first binding on. A Window
    // must be created after this object and be gone before it, as the locals of the benchmarks
    // are.
    explicit LoadedRoom(int count = kRoomElements) : repo(count) {
        holder = std::make_shared<TableNotifier>(TableNotifier::Sources{&tables, nullptr, nullptr, nullptr, &hierarchy, nullptr});
        QCoro::waitFor(holder->loadTableHierarchy());
        container.overrideWith(tableNotifierProvider, holder);
        setAppContainer(&container);
    }
    // Clears the application's pointer before the container it points to is destroyed.
    ~LoadedRoom() { setAppContainer(nullptr); }
    // The use cases refer to the repository and the holder is given their addresses, so they are
    // declared in this order and outlive this struct's hold on the holder.
    RoomOnly repo;
    GetTablesUseCase tables{repo};
    GetTableHierarchyUseCase hierarchy{repo};
    std::shared_ptr<TableNotifier> holder;
    state::ProviderContainer container;
};

const QByteArray kTabQml = "import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n"
                           "TablesTab { anchors.fill: parent } }\n";
// `count` plain rectangles, 20 to a row; in a layer that moves as the canvas's room does when
// `layered`.
QByteArray rectanglesQml(int count, bool layered) {
    // Each rectangle is named after its index, "r0", "r1" and so on, so a benchmark can pick one
    // out. The index starts at 0, so "r101" is the 102nd.
    const QByteArray rectangles = "Repeater { model: " + QByteArray::number(count) +
                                  "; Rectangle { objectName: \"r\" + index; x: (index % 20) * 60; y: Math.floor(index / 20) * 60;"
                                  " width: 50; height: 50; radius: 8; color: \"lightgreen\"; border.color: \"green\"; border.width: 2 } }";
    // With the layer, the rectangles are children of "layer" and no longer of the root.
    // rectangleRecoloured() looks at direct children alone and so needs the flat form; named()
    // searches to any depth.
    return "import QtQuick\nRectangle { color: \"white\"\n" +
           (layered ? "Item { objectName: \"layer\"\n" + rectangles + " }" : rectangles) + " }\n";
}
const QByteArray kRectanglesQml = rectanglesQml(kRoomElements, false);

// The room is loaded once, outside the timing. Each pass builds a new Window, so the figure holds
// the engine, the compiling of the QML, the creation of the items and the first frame. The window
// is destroyed after the time is set and its end is not counted.
void tabFirstFrameOf(benchmark::State& state, int count) {
    LoadedRoom room(count);
    for (auto _ : state) {
        const auto start = Clock::now();
        Window window(kTabQml);
        if (!window.root || !nextFrame(window.view)) state.SkipWithError("the tab was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void tabFirstFrame(benchmark::State& state) { tabFirstFrameOf(state, kRoomElements); }
void largeTabFirstFrame(benchmark::State& state) { tabFirstFrameOf(state, kLargeRoomElements); }

void rectanglesFirstFrameOf(benchmark::State& state, int count) {
    // The text is put together once, ahead of the loop, so that the passes time the window and not
    // the building of a string.
    const QByteArray qml = rectanglesQml(count, false);
    for (auto _ : state) {
        const auto start = Clock::now();
        Window window(qml);
        if (!window.root || !nextFrame(window.view)) state.SkipWithError("the rectangles were not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void rectanglesFirstFrame(benchmark::State& state) { rectanglesFirstFrameOf(state, kRoomElements); }
void largeRectanglesFirstFrame(benchmark::State& state) { rectanglesFirstFrameOf(state, kLargeRoomElements); }

void markRedrawn(benchmark::State& state) {
    LoadedRoom room;
    Window window(kTabQml);
    // Gets the first frame out of the way, so that the loop times a redraw and not the start.
    // SkipWithError() records the failure and does not return; called before the loop, it makes
    // the loop run no passes.
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the tab was not drawn");
    bool occupy = true;
    for (auto _ : state) {
        // The time covers the holder's update, the tab's reaction to it and the frame that
        // follows.
        const auto start = Clock::now();
        // Table 101 sits in the middle of the room.
        room.holder->updateTableTicketInfo(101, occupy ? std::optional<QString>(QStringLiteral("ticket-x")) : std::nullopt,
                                           occupy ? std::optional<QString>(QStringLiteral("T1702000100001")) : std::nullopt);
        if (!nextFrame(window.view)) state.SkipWithError("the mark was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        occupy = !occupy;
    }
}

// The floor for markRedrawn(): one property of one item changes in a window of as many plain
// rectangles.
void rectangleRecoloured(benchmark::State& state) {
    Window window(kRectanglesQml);
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the rectangles were not drawn");
    QObject* target = nullptr;
    for (QQuickItem* child : window.root->childItems())
        if (child->objectName() == QLatin1String("r101")) target = child;
    // The function goes on after this call, so the pointer is tested again before it is used.
    if (!target) state.SkipWithError("no rectangle 101");
    bool orange = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Two colours in turn, so each pass has a real change to draw.
        if (target) target->setProperty("color", orange ? QColor(QRgb(0xFF925E)) : QColor(QRgb(0x90EE90)));
        if (!nextFrame(window.view)) state.SkipWithError("the colour was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        orange = !orange;
    }
}


// Searches depth first and gives the first match, or null. It follows the visual children, not the
// QObject ones, and so finds items that a Repeater made. A null start gives null, so a root that
// failed to load can be passed in.
QQuickItem* named(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

// sendEvent() delivers at once, so the window has handled the event when this returns. `buttons`
// is what is held after the event: the left one for the press and the moves, none for the release.
// `at` is in window coordinates.
void sendMouse(QQuickView& view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, view.mapToGlobal(at.toPoint()), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

// A drag of the canvas by 10 pixels, there and back, to the next frame.
void panStepOf(benchmark::State& state, int count) {
    LoadedRoom room(count);
    Window window(kTabQml);
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the tab was not drawn");
    QQuickItem* canvas = named(window.root.get(), QStringLiteral("tablesCanvas"));
    if (!canvas) state.SkipWithError("no canvas");
    // Turns round after each pass: contentX goes 10 up, then 10 back, so it changes every time and
    // never drifts away from its start.
    double step = 10;
    for (auto _ : state) {
        const auto start = Clock::now();
        // The pan is made by writing the canvas's property, with no pointer events, so the
        // handling of a gesture is not in the figure.
        if (canvas) canvas->setProperty("contentX", canvas->property("contentX").toDouble() + step);
        if (!nextFrame(window.view)) state.SkipWithError("the pan was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        step = -step;
    }
}

void panStep(benchmark::State& state) { panStepOf(state, kRoomElements); }
void largePanStep(benchmark::State& state) { panStepOf(state, kLargeRoomElements); }

// The same rectangles in a layer that moves as the canvas's room does.
void layerMovedOf(benchmark::State& state, int count) {
    Window window(rectanglesQml(count, true));
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the rectangles were not drawn");
    QQuickItem* layer = named(window.root.get(), QStringLiteral("layer"));
    if (!layer) state.SkipWithError("no layer");
    double step = 10;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Subtracts the step because a content position raised by 10 shows the content 10 further
        // left; the layer thus moves the same way as the room in panStepOf().
        if (layer) layer->setX(layer->x() - step);
        if (!nextFrame(window.view)) state.SkipWithError("the move was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        step = -step;
    }
}

void layerMoved(benchmark::State& state) { layerMovedOf(state, kRoomElements); }
void largeLayerMoved(benchmark::State& state) { layerMovedOf(state, kLargeRoomElements); }

// One pointer move of a carried ticket, from the event to the next frame.
void dragStepOf(benchmark::State& state, int count) {
    LoadedRoom room(count);
    // By RoomOnly's rules table 101 is free, so it is given a ticket to carry before the window is
    // made.
    room.holder->updateTableTicketInfo(101, QStringLiteral("ticket-x"), QStringLiteral("T1702000100001"));
    Window window(kTabQml);
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the tab was not drawn");
    // Table 101 is the element at i = 100, whose own id is 1100.
    QQuickItem* element = named(window.root.get(), QStringLiteral("tableElement_1100"));
    // Returns here, unlike the other benchmarks, because the press below takes its position from
    // the element. The empty loop makes no passes once the error is set.
    if (!element) {
        state.SkipWithError("no element of table 101");
        for (auto _ : state) {}
        return;
    }
    // A point 10 in from the element's corner, turned into the scene coordinates that sendMouse()
    // takes.
    const QPointF start = element->mapToScene(QPointF(10, 10));
    sendMouse(window.view, QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Keeps the button down for 300 ms with the event loop running, so that timers started by the
    // press can fire before the first move.
    QEventLoop hold;
    QTimer::singleShot(300, &hold, &QEventLoop::quit);
    hold.exec();
    QPointF at = start;
    double step = 10;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // The pointer swings between its start and 10 pixels to the right, so each event brings a
        // new position.
        at += QPointF(step, 0);
        sendMouse(window.view, QEvent::MouseMove, at, Qt::LeftButton);
        if (!nextFrame(window.view)) state.SkipWithError("the drag was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        step = -step;
    }
    // Ends the gesture where the last move left the pointer, outside the timing and while the
    // window still exists.
    sendMouse(window.view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void dragStep(benchmark::State& state) { dragStepOf(state, kRoomElements); }
void largeDragStep(benchmark::State& state) { dragStepOf(state, kLargeRoomElements); }

void rectangleMovedOf(benchmark::State& state, int count) {
    // Takes the layered form, as layerMovedOf() does, but leaves the layer where it is and moves
    // one rectangle inside it.
    Window window(rectanglesQml(count, true));
    if (!window.root || !nextFrame(window.view)) state.SkipWithError("the rectangles were not drawn");
    QQuickItem* one = named(window.root.get(), QStringLiteral("r101"));
    if (!one) state.SkipWithError("no rectangle 101");
    double step = 10;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (one) one->setX(one->x() + step);
        if (!nextFrame(window.view)) state.SkipWithError("the move was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        step = -step;
    }
}

void rectangleMoved(benchmark::State& state) { rectangleMovedOf(state, kRoomElements); }
void largeRectangleMoved(benchmark::State& state) { rectangleMovedOf(state, kLargeRoomElements); }

// ---- end the tables tab on screen ----

// ---- the bookings tab's list ----

constexpr int kDayBookings = 300;

// 300 bookings of one day on the plan's elements, in no order: every status, some without a
// start text or a table, one with a status of its own.
QList<BookingModel> aDayOfBookings() {
    // Eight statuses dealt out by b % 8. The last two are a lower-case spelling of the first and a
    // word that none of the others use, so the list also meets texts outside the usual set.
    static const char* const statuses[] = {"PENDING", "ACCEPTED", "CONFIRMED", "CANCELLED", "COMPLETED", "NO_SHOW", "pending", "WAITING"};
    QList<BookingModel> day;
    for (int b = 0; b < kDayBookings; ++b) {
        BookingModel booking;
        booking.id = QStringLiteral("booking-%1").arg(b);
        booking.customerName = QStringLiteral("Guest %1").arg(b);
        booking.customerPhone = QStringLiteral("+380501112233");
        booking.numberOfGuests = 1 + b % 8;
        // Spreads the starts over 14 hours from 09:00 without order: b = 1 is 09:37, and b = 23
        // gives 851 % 840 = 11, so 09:11. As 37 and 840 share no factor, the 300 starts all differ
        // and the sort has no ties by time.
        const int minutes = (b * 37) % (14 * 60);
        booking.bookingDate = QDateTime(QDate(2026, 3, 13), QTime(9 + minutes / 60, minutes % 60));
        // Each tenth booking from the first has no start text; its time is then found in
        // bookingDate alone.
        if (b % 10) booking.bookingTime = booking.bookingDate.toString(QStringLiteral("HH:mm"));
        booking.status = QString::fromLatin1(statuses[b % 8]);
        // Each thirteenth booking from the first has no table. The others get ids from 10001 to
        // 11000, which are the element ids of the plan in hierarchyAnswer().
        if (b % 13) booking.tableId = QString::number(10001 + (b * 7) % 1000);
        if (b % 3 == 0) booking.note = QStringLiteral("By the window");
        day << booking;
    }
    return day;
}

// Answers every day with the bookings `day` makes.
class FixedDay final : public BookingRepository {
public:
    explicit FixedDay(QList<BookingModel> (*day)()) : _day(day) {}
    QCoro::Task<Result<QList<BookingModel>>> getBookings() override { co_return _day(); }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime) override { co_return _day(); }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString) override { co_return QList<BookingModel>(); }
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString) override { co_return QList<BookingModel>(); }
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> updateBooking(QString, BookingChanges) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> confirmBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> cancelBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<void>> deleteBooking(QString) override { co_return Result<void>{}; }
    QCoro::Task<Result<void>> syncBookings() override { co_return Result<void>{}; }

private:
    QList<BookingModel> (*_day)();
};

void dayListed(benchmark::State& state) {
    PlanOnly planRepo;
    GetTablesUseCase tables(planRepo);
    GetTableHierarchyUseCase hierarchy(planRepo);
    auto plan = std::make_shared<TableNotifier>(TableNotifier::Sources{&tables, nullptr, nullptr, nullptr, &hierarchy, nullptr});
    QCoro::waitFor(plan->loadTableHierarchy());
    FixedDay dayRepo(aDayOfBookings);
    GetBookingsByDateUseCase byDate(dayRepo);
    BookingNotifier::Sources sources;
    // The one source that is set; the notifier's other ones keep their defaults, so actions that
    // need them are out of bounds here.
    sources.getBookingsByDate = &byDate;
    auto bookings = std::make_shared<BookingNotifier>(sources);
    // Loads the day before the controller is made, so the controller begins with a filled
    // notifier.
    QCoro::waitFor(bookings->loadBookingsByDate(QDateTime(QDate(2026, 3, 13), QTime(12, 0))));
    state::ProviderContainer container;
    container.overrideWith(tableNotifierProvider, plan);
    container.overrideWith(bookingProvider, bookings);
    // A ticket notifier without sources takes the place of the real one in the container.
    container.overrideWith(ticketProvider, std::make_shared<TicketNotifier>(TicketNotifier::Sources{}));
    BookingsTabController tab(container);
    // Makes sure the full 300 are there, since a shorter day would give a better figure than it
    // should.
    if (bookings->state().bookings.size() != kDayBookings) state.SkipWithError("the day was not loaded");
    // The chips in turn: the list is built again each time.
    int chip = 0;
    for (auto _ : state) {
        // The chip's reload of the day ends before the list is asked for.
        tab.setFilter(chip);
        // Lets the work queued by setFilter() run here, ahead of the clock; the next line makes a
        // load that is still going on an error.
        QCoreApplication::processEvents();
        if (bookings->state().isLoading) state.SkipWithError("the day is still loading");
        const auto start = Clock::now();
        // The timed part is what a view asks for after a change of filter: the cards and the text
        // with their count.
        const QVariantList cards = tab.cards();
        const QString count = tab.countText();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The generated day must therefore have at least one booking for each of the four chips.
        if (cards.isEmpty()) state.SkipWithError("an empty list");
        benchmark::DoNotOptimize(cards.size() + count.size());
        chip = (chip + 1) % 4;
    }
}

// The floor for dayListed(): the same number of records appended to a new list, with no filter,
// sort or lookup of tables.
void dayCopied(benchmark::State& state) {
    const QList<BookingModel> day = aDayOfBookings();
    for (auto _ : state) {
        const auto start = Clock::now();
        QList<BookingModel> list;
        // One allocation up front, so the floor is not raised by the list growing. The strings
        // inside the records are shared by the copies, not duplicated.
        list.reserve(day.size());
        for (const BookingModel& booking : day) list.append(booking);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(list.size());
    }
}

// ---- end the bookings tab's list ----

// ---- the booking form's tiles ----

constexpr int kFormBookings = 500;

// 500 bookings of one day on the tables of the 200-element room, through the day, of every status.
QList<BookingModel> aDayOnTheRoom() {
    static const char* const statuses[] = {"PENDING", "CONFIRMED", "CANCELLED", "COMPLETED", "NO_SHOW", "accepted"};
    QList<BookingModel> day;
    for (int b = 0; b < kFormBookings; ++b) {
        BookingModel booking;
        booking.id = QStringLiteral("form-%1").arg(b);
        booking.customerName = QStringLiteral("Guest %1").arg(b);
        // Midnight, so the start is carried by bookingTime alone, unlike in aDayOfBookings().
        booking.bookingDate = QDateTime(QDate(2026, 3, 13), QTime(0, 0));
        // Minutes of the day from 09:00 to 21:59. For b = 1 this is 540 + 23 = 563, written as
        // "9:23": the minutes are padded to two digits, the hour is not.
        const int minutes = 9 * 60 + (b * 23) % (13 * 60);
        booking.bookingTime = QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QChar(u'0'));
        // Lengths of 60, 90 and 120 minutes in turn, so bookings also reach beyond the hour they
        // start in.
        booking.duration = 60 + (b % 3) * 30;
        booking.status = QString::fromLatin1(statuses[b % 6]);
        // These are RoomOnly's element ids, 1000 to 1199. As 7 and 200 share no factor, each run
        // of 200 bookings visits every table once, so 500 bookings put two or three on each.
        booking.tableId = QString::number(1000 + (b * 7) % kRoomElements);
        day << booking;
    }
    return day;
}

// A change of time in the form marks the room's tiles again against the day.
void tilesMarked(benchmark::State& state) {
    RoomOnly roomRepo;
    GetTablesUseCase tables(roomRepo);
    GetTableHierarchyUseCase hierarchy(roomRepo);
    auto plan = std::make_shared<TableNotifier>(TableNotifier::Sources{&tables, nullptr, nullptr, nullptr, &hierarchy, nullptr});
    QCoro::waitFor(plan->loadTableHierarchy());
    FixedDay dayRepo(aDayOnTheRoom);
    GetBookingsByDateUseCase byDate(dayRepo);
    BookingNotifier::Sources sources;
    sources.getBookingsByDate = &byDate;
    auto bookings = std::make_shared<BookingNotifier>(sources);
    // The day is loaded ahead of the form, so the bookings are at hand when the form is set up.
    QCoro::waitFor(bookings->loadBookingsByDate(QDateTime(QDate(2026, 3, 13), QTime(12, 0))));
    state::ProviderContainer container;
    container.overrideWith(tableNotifierProvider, plan);
    container.overrideWith(bookingProvider, bookings);
    BookingFormController form(container);
    form.setupNew(nullptr, QDateTime(QDate(2026, 3, 13), QTime(12, 0)), {});
    // Floor and room are chosen by position, in this order, from the plan loaded above; RoomOnly
    // has one of each.
    form.chooseFloor(0);
    form.chooseRoom(0);
    if (bookings->state().bookings.size() != kFormBookings) state.SkipWithError("the day was not loaded");
    int step = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Walks through 12:00, 13:15, 14:30, 15:45, 16:00 and so on, with hours from 12 to 19, so
        // the time picked always differs from the one before.
        form.pickTime(12 + step % 8, (step * 15) % 60);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The limit is 180 of the 200 elements; RoomOnly makes 20 of them bars. The check reads
        // the tiles after the time is taken.
        if (form.tiles().size() < kRoomElements * 9 / 10) state.SkipWithError("tiles missing");
        ++step;
    }
}

// The floor for tilesMarked(): a single table compared with each booking of the day, with no times
// or statuses looked at.
void bookingsPassedOnce(benchmark::State& state) {
    const QList<BookingModel> day = aDayOnTheRoom();
    // The table of bookings 1, 201 and 401 in aDayOnTheRoom(), so the pass finds three matches.
    const QString table = QStringLiteral("1007");
    for (auto _ : state) {
        const auto start = Clock::now();
        int onTable = 0;
        for (const BookingModel& booking : day)
            if (booking.tableId && *booking.tableId == table) ++onTable;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(onTable);
    }
}

// ---- end the booking form's tiles ----

using Function = void (*)(benchmark::State&);

// One printed row and the two benchmarks behind it. `till` and `floor` are names for the library
// and also the keys under which Collector keeps the times, so no name may be used twice in the
// table. `unit` is just the printed text: it has to agree with `timeUnit`, which decides the scale
// of the numbers.
struct Row {
    const char* figure;
    const char* till;
    Function tillFunction;
    const char* floor;
    Function floorFunction;
    const char* unit;
    benchmark::TimeUnit timeUnit;
};

// The order here is the order of running and of printing. A new figure needs its line here and
// nothing in main(), which goes through the table twice: once to register and once to print.
const Row kRows[] = {
    {"floor plan read and marked (1000 elements, 500 tickets, 300 bookings)", "plan_read_marked", planReadAndMarked,
     "plan_parsed_only", planParsedOnly, "ms", benchmark::kMillisecond},
    {"one local mark on a 1000-element plan published", "mark_published", markPublished, "mark_copied", markCopied, "us",
     benchmark::kMicrosecond},
    {"plan rebuilt offline from 1000 cached rows", "plan_rebuilt_offline", rebuiltOffline, "rows_read_from_box",
     rowsReadFromBox, "ms", benchmark::kMillisecond},
    {"room of 200 elements, first frame of the tab", "tab_first_frame", tabFirstFrame, "rectangles_first_frame",
     rectanglesFirstFrame, "ms", benchmark::kMillisecond},
    {"one local mark redrawn on a 200-element room", "mark_redrawn", markRedrawn, "rectangle_recoloured",
     rectangleRecoloured, "ms", benchmark::kMillisecond},
    {"pan step on a room of 200 elements", "pan_step", panStep, "layer_moved", layerMoved, "ms", benchmark::kMillisecond},
    {"drag step of one element over a room of 200", "drag_step", dragStep, "rectangle_moved", rectangleMoved, "ms",
     benchmark::kMillisecond},
    {"room of 1000 elements, first frame of the tab", "tab_first_frame_1000", largeTabFirstFrame,
     "rectangles_first_frame_1000", largeRectanglesFirstFrame, "ms", benchmark::kMillisecond},
    {"pan step on a room of 1000 elements", "pan_step_1000", largePanStep, "layer_moved_1000", largeLayerMoved, "ms",
     benchmark::kMillisecond},
    {"drag step of one element over a room of 1000", "drag_step_1000", largeDragStep, "rectangle_moved_1000",
     largeRectangleMoved, "ms", benchmark::kMillisecond},
    {"a day of 300 bookings filtered and sorted into the list", "bookings_day_listed", dayListed, "bookings_day_copied",
     dayCopied, "ms", benchmark::kMillisecond},
    {"tiles of a 200-table room marked against a day of 500 bookings", "form_tiles_marked", tilesMarked,
     "bookings_passed_once", bookingsPassedOnce, "ms", benchmark::kMillisecond},
};

}  // namespace

int main(int argc, char* argv[]) {
    // Drawn offscreen by the software renderer, as the start-up figures are.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set only where the caller has not chosen otherwise, and before the application object
    // exists, because Qt picks its platform plugin while constructing it.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    quenla::loadTranslations();
    // A fixed language, so the texts laid out on screen do not depend on the machine's settings.
    quenla::switchLocale(quenla::kFallbackLocale);
    // Log lines go nowhere: the figure is the work, not the console.
    Logger::setSink([](Logger::Level, const QString&) {});
    // Takes "--quick" out of the arguments before the library sees them; its own options still get
    // through.
    const bool quick = quenla::bench::initializeBenchmarks(argc, argv);
    for (const Row& row : kRows) {
        // Registers the two of a pair next to each other, so they run close in time and under
        // similar load.
        for (const auto& [name, function] : {std::pair{row.till, row.tillFunction}, std::pair{row.floor, row.floorFunction}}) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, function);
            registered->Unit(row.timeUnit)->UseManualTime();
            // A quick run makes one pass and reports that pass. A full one repeats each benchmark
            // five times and reports the aggregates alone. Collector handles both: it keeps the
            // median, or the single run where there is no median.
            if (quick) registered->Iterations(1);
            else registered->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    quenla::bench::Collector collector;
    // The library's own report goes to stderr, so stdout carries the table rows.
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    // One benchmark that reported an error fails the program before the first row is printed.
    if (collector.failed) return 1;
    for (const Row& row : kRows) {
        // Found by the bare name, as Collector stores times under the function name without the
        // suffixes the library adds for iterations or manual time.
        const auto till = collector.times.find(row.till);
        const auto floor = collector.times.find(row.floor);
        // A time can be missing when a filter on the command line left a benchmark out; the rows
        // before it have been printed by then.
        if (till == collector.times.end() || floor == collector.times.end()) return 1;
        // The times are already in the unit set at registration, so they are printed as they are.
        quenla::bench::printRow(row.figure, till->second, floor->second, row.unit);
    }
    // Adds the row for peak memory and turns the result into 1 if the benchmarks left tasks
    // running.
    return quenla::bench::endProgram("bench_tables", 0);
}
