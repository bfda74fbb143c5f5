/*
 * Runs the table holder through its use cases over a repository that answers from memory, and
 * checks the state and the notifications that loads, ticket marks and room choices leave behind.
 * The repository hands out prepared plans in turn and can hold a load behind a latch, while a fake
 * clock sets how old a plan is. The basic fixture builds a holder with no plan; the marks fixture
 * also loads one and counts notifications from then on. Many expectations rest on the ids in the
 * shared sample plan, where element ids and table ids differ on purpose. The later tests reach the
 * holder through the tables tab and the providers, and check labels on their own.
 */
#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/screens/tables/tables_tab_controller.h"
#include "support/fake_clock.h"
#include "support/latch.h"
#include "support/task_result.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Answers the holder's use cases: plans in turn (the last one again), held while `gate` is shut.
class PlannedTables final : public TableRepository {
public:
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        // Counted before any waiting, so a load held at the gate is already in the number.
        ++hierarchyCalls;
        Latch* held = gate;
        // An open latch is not awaited: its signal has already been sent, and a coroutine that
        // began to wait now would not see it.
        if (held && !held->isOpen) co_await qCoro(held, &Latch::opened);
        // Answers are taken off the front until one is left, and that one is repeated. With {plan,
        // refused, plan} the third call and later ones get the plan. The list must not be empty,
        // as first() needs an element.
        Result<TableHierarchyResponse> answer = answers.size() > 1 ? answers.takeFirst() : answers.first();
        co_return answer;
    }
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override {
        Result<QList<TableModel>> answer(rows);
        co_return answer;
    }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }
    // Not a coroutine: the holder can ask for the seats in the middle of a change without waiting.
    QList<OwnTicketSeat> ownTicketSeats() override { return seats; }

    QList<Result<TableHierarchyResponse>> answers;
    QList<TableModel> rows;
    // The till's own tickets on disk.
    QList<OwnTicketSeat> seats;
    // Null means that loads are not held. The latch belongs to the test and has to outlive the
    // load waiting on it.
    Latch* gate = nullptr;
    int hierarchyCalls = 0;
};

// Element id and table id are passed separately, so a plan can make them clash. The status stays
// at its default, which the tests count as free.
TableElement table(qint64 id, qint64 tableId, const char* label, const char* type = "square") {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    e.properties.id = tableId;
    e.properties.label = QString::fromUtf8(label);
    return e;
}

// Hall: element 12 (table 50), element 103 (table 3), element 104 (table 12), element 105
// (table 5, held by register 2), a bar; Terrace: element 111 (table 11, empty label).
TableHierarchyResponse plan() {
    // The one table of the plan that starts out occupied, and it carries the marks of another
    // register.
    TableElement locked = table(105, 5, "5");
    locked.status = TableStatus::occupied;
    locked.currentTicketNumber = QStringLiteral("B-1");
    locked.occupiedByCashRegisterId = 2;
    locked.occupiedByCashRegisterName = QStringLiteral("Bar");
    locked.occupiedByStaffName = QStringLiteral("Maria");
    const RoomModel hall{1, QStringLiteral("Hall"),
                         {table(12, 50, "first"), table(103, 3, "3"), table(104, 12, "twelve"), locked, table(110, 10, "Bar", "bar")}};
    const RoomModel terrace{2, QStringLiteral("VIP terrace"), {table(111, 11, "")}};
    // Built anew by each call, so tests can compare the holder's state with a fresh plan() after
    // marking tables. It names no occupants; the test of open tickets adds its own.
    return TableHierarchyResponse{{FloorHierarchy{1, 1, QStringLiteral("Ground floor"), {hall, terrace}}}, {}, {}};
}

// A flat row of floor 1.
TableModel flatRow(const char* id, const char* name) {
    TableModel row;
    // Flat rows carry their id as text, while elements use numbers: row "77" is what answers for
    // table id 77.
    row.id = QString::fromLatin1(id);
    row.name = QString::fromUtf8(name);
    row.number = row.id;
    row.capacity = 4;
    row.status = QStringLiteral("free");
    row.floorId = QStringLiteral("1");
    return row;
}

Result<TableHierarchyResponse> refused() { return std::unexpected(ServerFailure(QStringLiteral("Server error: down"))); }

// A forced load that notes when it ended; the failure of the load it waited for is in the state.
QCoro::Task<void> forceAndNote(TableNotifier& holder, bool& ended) {
    // A QCoro task starts running when it is called, so the load is under way before the co_await.
    // If it has to wait, control returns to the caller with `ended` still false. Both parameters
    // are references and must outlive the task.
    auto load = holder.loadTableHierarchy(true);
    co_await std::move(load);
    ended = true;
    // Checked right after the wait, which shows that the failure is already published when the
    // forced call ends.
    EXPECT_TRUE(holder.state().error);
}

class TableHolderTest : public ::testing::Test {
protected:
    // Some tests call this again to begin a case with a new holder that has no plan. It resets the
    // answers and the holder only; the call count, the seats and the gate keep their values, so
    // those tests set them by hand.
    void SetUp() override {
        repo.answers = {plan()};
        holder = std::make_unique<TableNotifier>(TableNotifier::Sources{&getTables, &byFloor, &byStatus, &getFloors,
                                                                        &getHierarchy, &sync, &ownSeats});
    }

    // Declared first, so the fake time is in place before the holder is built and lasts until
    // after it is gone.
    FakeClock clock{QDateTime(QDate(2026, 3, 13), QTime(10, 0), Qt::UTC)};
    PlannedTables repo;
    GetTablesUseCase getTables{repo};
    GetTablesByFloorUseCase byFloor{repo};
    GetTablesByStatusUseCase byStatus{repo};
    GetFloorsUseCase getFloors{repo};
    GetTableHierarchyUseCase getHierarchy{repo};
    SyncTablesUseCase sync{repo};
    GetOwnTicketSeatsUseCase ownSeats{repo};
    // The holder gets plain pointers to the use cases above, which in turn refer to the
    // repository. As the last member it is destroyed before them.
    std::unique_ptr<TableNotifier> holder;
};

TEST_F(TableHolderTest, ASecondCallWhileLoadingEndsAtOnce) {
    Latch gate;
    repo.gate = &gate;
    // Runs up to the shut gate before it returns, which is why the next line already finds the
    // holder loading.
    QCoro::Task<void> first = holder->loadTableHierarchy();
    EXPECT_TRUE(holder->state().isLoading);
    // This call ends while the gate is still shut, so it neither waits for the first load nor
    // starts one.
    EXPECT_FALSE(runVoid(holder->loadTableHierarchy()));
    EXPECT_EQ(repo.hierarchyCalls, 1);
    gate.open();
    EXPECT_FALSE(runVoid(std::move(first)));
    EXPECT_FALSE(holder->state().isLoading);
    EXPECT_EQ(holder->state().floorHierarchy, plan().floors);
    EXPECT_EQ(repo.hierarchyCalls, 1);
}

TEST_F(TableHolderTest, ARecentPlanIsKeptFor30Seconds) {
    // The expected number of calls includes the first load, so 1 means that the second call was
    // answered from the state. The limit itself is outside the window: at 29,900 ms the plan is
    // kept, at exactly 30,000 ms it is loaded again.
    const struct {
        const char* name;
        qint64 afterMs;
        bool force;
        int calls;
    } cases[] = {
        {"29.9 s later", 29900, false, 1},
        {"30 s later", 30000, false, 2},
        {"forced at once", 0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The holder of the case before already has a plan and its age, so each case gets a new
        // one. The counter is not part of that reset and is zeroed next.
        SetUp();
        repo.hierarchyCalls = 0;
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
        clock.advance(c.afterMs);
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy(c.force)));
        EXPECT_EQ(repo.hierarchyCalls, c.calls);
    }
}

TEST_F(TableHolderTest, AnEmptyPlanIsAlwaysLoadedAgain) {
    repo.answers = {TableHierarchyResponse{}};
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
    // One second is far inside the 30 seconds for which a plan with floors is kept, so the second
    // call shows that an empty one gets no such time.
    clock.advance(1000);
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
    EXPECT_EQ(repo.hierarchyCalls, 2);
}

TEST_F(TableHolderTest, AForcedCallDuringAFailingLoadEndsWithThatFailure) {
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
    // Replaces the answers after the first load, so the holder has a good plan and the next
    // request fails.
    repo.answers = {refused()};
    clock.advance(1000);
    Latch gate;
    repo.gate = &gate;
    QCoro::Task<void> running = holder->loadTableHierarchy(true);
    bool forcedEnded = false;
    // The forced call finds a load under way and waits for it, so it comes back here unfinished.
    QCoro::Task<void> forced = forceAndNote(*holder, forcedEnded);
    EXPECT_FALSE(forcedEnded);
    gate.open();
    EXPECT_FALSE(runVoid(std::move(running)));
    EXPECT_FALSE(runVoid(std::move(forced)));
    EXPECT_TRUE(forcedEnded);
    // The first load and the failing one. The forced call asked for nothing of its own, although
    // it was forced.
    EXPECT_EQ(repo.hierarchyCalls, 2);
    EXPECT_EQ(holder->state().error, failureMessage(refused().error()));
    // The plan of the earlier load stays.
    EXPECT_EQ(holder->state().floorHierarchy, plan().floors);
}

TEST_F(TableHolderTest, AfterAFailedLoad) {
    // Time runs from the first success at 0 s: the forced load fails at 5 s, a plain call at 10 s
    // keeps the plan, and one at 30 s loads again.
    repo.answers = {plan(), refused(), plan()};
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
    clock.advance(5000);
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy(true)));
    EXPECT_TRUE(holder->state().error);
    EXPECT_EQ(repo.hierarchyCalls, 2);
    {
        SCOPED_TRACE("the success 10 s back still counts");
        clock.advance(5000);
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
        // The failure neither cleared the plan's age nor started it anew: 5 + 5 = 10 seconds since
        // the success is still recent.
        EXPECT_EQ(repo.hierarchyCalls, 2);
    }
    {
        SCOPED_TRACE("30 s after the success");
        // 10 + 20 makes exactly 30 seconds since the success. Counted from the failure it would be
        // 25, and no load would follow.
        clock.advance(20000);
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
        EXPECT_EQ(repo.hierarchyCalls, 3);
        EXPECT_FALSE(holder->state().error);
    }
}

// A room is a floor's: the flat rows leave the floor chosen as it is.
TEST_F(TableHolderTest, FlatRowsKeepTheFloorAndTheRoom) {
    // No plan has been loaded in this test, and the holder still keeps the chosen ids as given.
    holder->selectFloorById(QStringLiteral("1"));
    holder->selectRoomById(QStringLiteral("2"));
    repo.rows = {flatRow("77", "Patio")};
    ASSERT_FALSE(runVoid(holder->loadTables()));
    EXPECT_EQ(holder->state().selectedFloorId, QStringLiteral("1"));
    EXPECT_EQ(holder->state().selectedRoomId, QStringLiteral("2"));
    EXPECT_EQ(holder->state().tables, repo.rows);
}

class TableMarksTest : public TableHolderTest {
protected:
    void SetUp() override {
        TableHolderTest::SetUp();
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
        // Subscribes after the load, so `told` starts at 0 and counts what the test itself sets
        // off.
        changes = holder->onChanged([this] { ++told; });
    }
    TableElement element(qint64 id) const {
        for (const TableElement& e : allTableElements(holder->state().floorHierarchy))
            if (e.id == id) return e;
        // ASSERT_* cannot be used in a function that returns a value, so the failure is added by
        // hand and an empty element returned.
        ADD_FAILURE() << "no element " << id;
        return {};
    }
    int told = 0;
    // Destroyed with this class's members, before the holder in the base class and before `told`,
    // which the callback writes to.
    state::Subscription changes;
};

TEST_F(TableMarksTest, OccupyAndFreeByTableIdOnly) {
    // No status is passed, and a mark with a ticket makes the table occupied. Table id 3 is
    // element 103.
    holder->updateTableTicketInfo(3, QStringLiteral("u-3"), QStringLiteral("T3"));
    EXPECT_EQ(element(103).status, TableStatus::occupied);
    EXPECT_EQ(element(103).currentTicketId, QStringLiteral("u-3"));
    EXPECT_EQ(holder->getTicketIdByTableId(3), QStringLiteral("u-3"));
    EXPECT_EQ(told, 1);
    // The load's own answer keeps the element as it came.
    EXPECT_EQ(holder->state().hierarchy->floors, plan().floors);

    holder->clearTableTicket(3);
    EXPECT_EQ(element(103).status, TableStatus::free);
    EXPECT_FALSE(element(103).currentTicketNumber);
    EXPECT_EQ(told, 2);

    // 111 is an element id, not a table id: nothing is marked.
    holder->updateTableTicketInfo(111, QStringLiteral("u-t"), std::nullopt);
    EXPECT_EQ(element(111).status, TableStatus::free);
    // The count is unchanged too: an id that matches no table publishes nothing.
    EXPECT_EQ(told, 2);

    // Table id 12 is element 104's, although element 12 comes first.
    holder->updateTableTicketInfo(12, std::nullopt, std::nullopt, TableStatus::reserved);
    EXPECT_EQ(element(104).status, TableStatus::reserved);
    EXPECT_EQ(element(12).status, TableStatus::free);
    // A status that is passed wins over the ticket: the table stays reserved although it now has
    // one.
    holder->updateTableTicketInfo(12, QStringLiteral("u-12"), QStringLiteral("12"), TableStatus::reserved);
    EXPECT_EQ(element(104).status, TableStatus::reserved);
    EXPECT_EQ(element(104).currentTicketId, QStringLiteral("u-12"));
}

// A ticket leaving a table frees it only while the table still shows that ticket.
TEST_F(TableMarksTest, FreeingTheTableOfATicketLeavesAnotherTicketsTable) {
    struct Row {
        const char* name;
        std::optional<QString> sitting;  // the ticket on table 3 before
        bool freed;
    };
    const Row rows[] = {
        {"the ticket itself", QStringLiteral("u-a"), true},
        {"another ticket sat down since", QStringLiteral("u-b"), false},
        {"nobody", std::nullopt, false},
    };
    // The rows share one holder. Each begins by marking table 3 anew, which overwrites what the
    // row before left there.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        holder->updateTableTicketInfo(3, row.sitting, row.sitting);
        holder->freeTableOf(3, QStringLiteral("u-a"));
        EXPECT_EQ(holder->getTicketIdByTableId(3), row.freed ? std::nullopt : row.sitting);
        // Only the second row ends occupied: "u-b" sits there while "u-a" leaves. In the third
        // nothing was freed, yet the table is free because no ticket sits there.
        EXPECT_EQ(element(103).status, row.sitting && !row.freed ? TableStatus::occupied : TableStatus::free);
    }
    const TableState before = holder->state();
    holder->freeTableOf(999, QStringLiteral("u-a"));
    EXPECT_EQ(holder->state(), before);
}

TEST_F(TableMarksTest, TheOtherRegistersLockStaysAndAMissingTablePublishesNothing) {
    // Table 5 is held by register 2. The mark adds the ticket and leaves the register and the
    // staff name in place.
    holder->updateTableTicketInfo(5, QStringLiteral("u-5"), QStringLiteral("5"));
    const TableElement locked = element(105);
    EXPECT_EQ(locked.currentTicketId, QStringLiteral("u-5"));
    EXPECT_EQ(locked.occupiedByCashRegisterId, 2);
    EXPECT_EQ(locked.occupiedByStaffName, QStringLiteral("Maria"));
    EXPECT_EQ(told, 1);

    // A copy to compare with: an id the plan lacks must neither notify listeners nor alter the
    // state.
    const TableState before = holder->state();
    holder->updateTableTicketInfo(999, QStringLiteral("u-x"), std::nullopt);
    holder->clearTableTicket(999);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(holder->state(), before);
    EXPECT_FALSE(holder->getTicketIdByTableId(999));
}

TEST_F(TableMarksTest, RoomsAndCounts) {
    const TableState& s = holder->state();
    ASSERT_EQ(s.allRooms().size(), 2);
    EXPECT_FALSE(s.allRooms()[0].isVip());
    EXPECT_TRUE(s.allRooms()[1].isVip());
    EXPECT_EQ(s.currentRoom()->room.id, 1);
    // The Hall has five elements, but the bar is not counted as a table, which leaves 4: tables
    // 50, 3 and 12 are free and table 5 is occupied.
    EXPECT_EQ(s.currentTables().size(), 4);
    EXPECT_EQ(s.freeTablesCount(), 3);
    EXPECT_EQ(s.occupiedTablesCount(), 1);
    holder->selectRoomById(QStringLiteral("2"));
    EXPECT_EQ(holder->state().currentElements().size(), 1);
    holder->selectRoomById(QStringLiteral("9"));
    // A room id that is not in the plan falls back to the first room.
    EXPECT_EQ(holder->state().currentRoom()->room.id, 1);
    EXPECT_FALSE(TableState{}.currentRoom());
    // "VIP" counts anywhere in the title, but the letters have to stand together: "V.I.P." is not
    // a match.
    EXPECT_TRUE((RoomWithFloor{RoomModel{3, QStringLiteral("Hall VIP 2"), {}}}.isVip()));
    EXPECT_FALSE((RoomWithFloor{RoomModel{3, QStringLiteral("V.I.P."), {}}}.isVip()));
}

TEST_F(TableMarksTest, LabelOfATableId) {
    EXPECT_EQ(holder->getTableLabelById(3), QStringLiteral("3"));
    // An element id names no table.
    EXPECT_FALSE(holder->getTableLabelById(103));
    // An empty label is the answer: no fall-back to the rows.
    repo.rows = {flatRow("11", "from rows"),
                 flatRow("77", "Patio")};
    ASSERT_FALSE(runVoid(holder->loadTables()));
    // The plan knows table 11 with an empty label, so the row named "from rows" is not used. An
    // empty text here differs from no value, which is what id 78 gets.
    EXPECT_EQ(holder->getTableLabelById(11), QString());
    EXPECT_EQ(holder->getTableLabelById(77), QStringLiteral("Patio"));
    EXPECT_FALSE(holder->getTableLabelById(78));
}

// A table is free only when no open ticket sits there: of the plan, of the till's ticket store
// or of a local mark. Table 3 (element 103) starts with the row's tickets of the plan.
TEST_F(TableHolderTest, ATableIsFreeOnlyWhenNoOpenTicketSitsThere) {
    // A ticket of this register as the plan reports it, at table 3; the one below adds the marks
    // of register 2.
    const auto own = [](const char* uuid) { return TableOccupant{uuid, QStringLiteral("N-") + uuid, 3}; };
    TableOccupant otherRegister{QStringLiteral("z"), QStringLiteral("N-z"), 3, true, 2, QStringLiteral("Bar")};
    const auto seat = [](const char* uuid, qint64 tableId) { return OwnTicketSeat{uuid, QStringLiteral("N-") + uuid, tableId}; };
    // A seat with table id 0 means that the till's own store has the ticket at no table, which
    // overrules the plan. In the first case the plan has "a" and "b" at table 3, the store moves
    // "b" away, and "a" is shown.
    const struct {
        const char* name;
        QList<TableOccupant> planned;
        QList<OwnTicketSeat> onDisk;
        std::optional<QString> leaving;  // freeTableOf with this ticket; none: clearTableTicket
        std::optional<QString> shown;
        bool taken;
    } cases[] = {
        {"two of the plan, one paid here", {own("a"), own("b")}, {seat("b", 0)}, std::nullopt, QStringLiteral("a"), true},
        {"the other made here after the load", {own("a")}, {seat("a", 0), seat("b", 3)}, std::nullopt, QStringLiteral("b"), true},
        {"the only ticket paid", {own("a")}, {seat("a", 0)}, std::nullopt, std::nullopt, false},
        {"one of two leaves by name", {own("a"), own("b")}, {}, QStringLiteral("b"), QStringLiteral("a"), true},
        {"another register's stays", {own("a"), otherRegister}, {seat("a", 0)}, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableHierarchyResponse loaded = plan();
        loaded.occupants = c.planned;
        // elements[1] of the first room is element 103, that is table 3. The plan arrives with its
        // tickets already seated on it.
        seatOccupants(loaded.floors[0].rooms[0].elements[1], c.planned);
        // Emptied so that seats of the case before cannot affect the load; the case's own seats
        // are put in after it.
        repo.seats = {};
        SetUp();
        // Has to follow SetUp(), which puts the standard plan back into the answers.
        repo.answers = {loaded};
        ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
        ASSERT_EQ(tableWithId(allTableElements(holder->state().floorHierarchy), 3)->status, TableStatus::occupied);
        repo.seats = c.onDisk;
        if (c.leaving) holder->freeTableOf(3, *c.leaving);
        else holder->clearTableTicket(3);
        const TableElement three = *tableWithId(allTableElements(holder->state().floorHierarchy), 3);
        EXPECT_EQ(three.status, c.taken ? TableStatus::occupied : TableStatus::free);
        EXPECT_EQ(three.currentTicketId, c.shown);
        EXPECT_EQ(holder->getTicketIdByTableId(3), c.shown);
    }
}

// Two floors whose room ids repeat: floor 1 has rooms 1 "Hall" and 2 "Terrace", floor 2 has
// rooms 2 "Roof bar" and 1 "Roof".
TEST_F(TableHolderTest, RoomsAreFoundByFloorAndId) {
    const RoomModel hall{1, QStringLiteral("Hall"), {table(201, 21, "21")}};
    const RoomModel terrace{2, QStringLiteral("Terrace"), {table(202, 22, "22")}};
    // Floor 2 lists room 2 before room 1, so a search by position and one by id give different
    // rooms.
    const RoomModel roofBar{2, QStringLiteral("Roof bar"), {table(302, 32, "32")}};
    const RoomModel roof{1, QStringLiteral("Roof"), {table(301, 31, "31")}};
    repo.answers = {TableHierarchyResponse{{FloorHierarchy{1, 1, QStringLiteral("Ground"), {hall, terrace}},
                                            FloorHierarchy{2, 2, QStringLiteral("Upstairs"), {roofBar, roof}}},
                                           {},
                                           {}}};
    ASSERT_FALSE(runVoid(holder->loadTableHierarchy()));
    // A room id counts only within its floor: floor 2 with room "1" is "Roof", not the "Hall" of
    // floor 1. With no floor chosen, floor 1 is searched, so room "2" is "Terrace".
    const struct {
        const char* name;
        std::optional<QString> floor;
        std::optional<QString> room;
        qint64 floorId;
        const char* title;
    } cases[] = {
        {"nothing chosen", std::nullopt, std::nullopt, 1, "Hall"},
        {"room 1 of floor 2", QStringLiteral("2"), QStringLiteral("1"), 2, "Roof"},
        {"room 2 of floor 2", QStringLiteral("2"), QStringLiteral("2"), 2, "Roof bar"},
        {"room 2 of floor 1", QStringLiteral("1"), QStringLiteral("2"), 1, "Terrace"},
        {"floor 2 alone: its first room", QStringLiteral("2"), std::nullopt, 2, "Roof bar"},
        {"a room floor 2 lacks: its first room", QStringLiteral("2"), QStringLiteral("9"), 2, "Roof bar"},
        {"a room without a floor", std::nullopt, QStringLiteral("2"), 1, "Terrace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy of the state with the two choices set directly, so the holder keeps no
        // choice from one case to the next.
        TableState state = holder->state();
        state.selectedFloorId = c.floor;
        state.selectedRoomId = c.room;
        const std::optional<RoomWithFloor> room = state.currentRoom();
        ASSERT_TRUE(room);
        EXPECT_EQ(room->floorId, c.floorId);
        EXPECT_EQ(room->room.title, QString::fromLatin1(c.title));
        EXPECT_EQ(state.currentElements(), room->room.elements);
    }

    // The tab draws the room chosen on the floor chosen, and the flat rows keep it.
    state::ProviderContainer container;
    container.overrideWith(tableNotifierProvider, detail::borrowed(*holder));
    TablesTabController tab(container);
    // The floor is chosen first, as room "1" has a different meaning on each floor.
    tab.chooseFloor(QStringLiteral("2"));
    tab.chooseRoom(QStringLiteral("1"));
    EXPECT_EQ(tab.floorIndex(), 1);
    // The index is the place in the floor's own list: "Roof" has id 1 but stands second on floor
    // 2, so it is 1 counted from 0.
    EXPECT_EQ(tab.roomIndex(), 1);
    ASSERT_EQ(tab.elements()->rows().size(), 1);
    EXPECT_EQ(tab.elements()->rows().first().element.id, 301);
    // The repository has no flat rows here, and even an empty answer leaves the floor and the room
    // as chosen.
    ASSERT_FALSE(runVoid(holder->loadTables()));
    EXPECT_EQ(holder->state().currentRoom()->room.title, QStringLiteral("Roof"));
    EXPECT_EQ(tab.elements()->rows().first().element.id, 301);
}

// Switches the texts to a locale for one scope.
class InLocale {
public:
    explicit InLocale(const QString& locale) { EXPECT_TRUE(switchLocale(locale)); }
    ~InLocale() { switchLocale(kFallbackLocale); }
    // A copy would switch the locale back when it is destroyed, while the first object is still in
    // use.
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
};

TEST(TableLabels, NameAndBadgeOfALabel) {
    // A label that is just a number is trimmed and gets the word for "table" in the current
    // language; others keep their text, trimmed. The badge is the number at the end, as in "Bar
    // 3", or else the first three characters: "Terrace" gives "Ter", and "A12B", whose digits are
    // not at the end, gives "A12".
    const struct {
        const char* locale;
        const char* label;
        const char* name;
        const char* badge;
    } cases[] = {
        {"en_US", "12", "Table 12", "12"},      {"uk_UA", " 7 ", "Стіл 7", "7"},     {"en_US", "Bar 3", "Bar 3", "3"},
        {"en_US", "VIP", "VIP", "VIP"},         {"uk_UA", "Terrace", "Terrace", "Ter"}, {"en_US", "12A", "12A", "12A"},
        {"en_US", "A12B", "A12B", "A12"},       {"uk_UA", "", "", ""},              {"en_US", "Table 12 ", "Table 12", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.label + "\"");
        const InLocale locale(QString::fromUtf8(c.locale));
        EXPECT_EQ(tableDisplayName(QString::fromUtf8(c.label)), QString::fromUtf8(c.name));
        EXPECT_EQ(shortTableLabel(QString::fromUtf8(c.label)), QString::fromUtf8(c.badge));
    }
}

TEST(TableLabels, TableWithIdMatchesTableIdsOnly) {
    const QList<TableElement> all = allTableElements(plan().floors);
    // Five elements in the Hall, the bar included, and one on the terrace.
    EXPECT_EQ(all.size(), 6);
    // Element 12 comes first in the list but is table 50; table id 12 belongs to element 104.
    EXPECT_EQ(tableWithId(all, 12)->id, 104);
    EXPECT_FALSE(tableWithId(all, 111));
    EXPECT_FALSE(tableWithId(all, 103));
    EXPECT_FALSE(tableWithId(all, 7));
}

// The seam every ticket view uses: the one TableNotifier after start-up registered the table
// classes, the empty plan before.
TEST_F(TableHolderTest, TheFloorPlanSeamHandsOutTheHolder) {
    {
        SCOPED_TRACE("without start-up");
        state::ProviderContainer container;
        TableHolder& seam = container.read(tableProvider);
        // Relies on the table use cases not being registered at this point.
        EXPECT_TRUE(dynamic_cast<EmptyFloorPlan*>(&seam));
    }
    locator::Locator& sl = serviceLocator();
    // The locator wants shared pointers, but these objects are members of the fixture. The empty
    // deleter keeps the locator from destroying them.
    const auto unowned = [](auto& object) { return std::shared_ptr<std::remove_reference_t<decltype(object)>>(&object, [](auto*) {}); };
    sl.registerSingleton<GetTablesUseCase>(unowned(getTables));
    sl.registerSingleton<GetTablesByFloorUseCase>(unowned(byFloor));
    sl.registerSingleton<GetTablesByStatusUseCase>(unowned(byStatus));
    sl.registerSingleton<GetFloorsUseCase>(unowned(getFloors));
    sl.registerSingleton<GetTableHierarchyUseCase>(unowned(getHierarchy));
    sl.registerSingleton<SyncTablesUseCase>(unowned(sync));
    {
        SCOPED_TRACE("after start-up");
        // A new container, so that its providers are built after the registrations.
        state::ProviderContainer container;
        TableHolder& seam = container.read(tableProvider);
        TableNotifier& notifier = container.read(tableNotifierProvider);
        // Both providers must lead to one object. With two, a ticket marked through the seam would
        // not reach the screens that read the notifier.
        EXPECT_EQ(dynamic_cast<TableNotifier*>(&seam), &notifier);
        int told = 0;
        const state::Subscription changes = seam.onChanged([&] { ++told; });
        ASSERT_FALSE(runVoid(seam.loadTableHierarchy()));
        const int afterLoad = told;
        EXPECT_EQ(afterLoad, 2);  // loading, then loaded
        seam.updateTableTicketInfo(3, QStringLiteral("u-3"), QStringLiteral("T3"));
        EXPECT_EQ(told, afterLoad + 1);
        EXPECT_EQ(tableWithId(allTableElements(notifier.state().floorHierarchy), 3)->status, TableStatus::occupied);
        EXPECT_EQ(seam.getTableLabelById(3), QStringLiteral("3"));
        seam.clearTableTicket(3);
        EXPECT_EQ(told, afterLoad + 2);
    }
    // The locator is shared by the whole process and now points to objects of this fixture. Left
    // filled, it would hand later tests pointers to destroyed use cases.
    sl.reset();
}

}  // namespace
