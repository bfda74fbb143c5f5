// The tables tab's loads against the demo back office: the plan, then the tickets, then the
// open ticket's table; the refresh and its notice. A table's details sheet over the same
// holders: check-in of a booked guest and the move of a ticket.
#include "tables/table_holders_rig.h"
#include "support/open_shift.h"

#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "presentation/screens/tables/booking_details_sheet.h"
#include "presentation/widgets/tables/table_selection_sheet.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTest>

using namespace quenla;
using namespace quenla::test;

namespace {

// Tickets of this register and of register 7, a booking of table 3 (element 103) within the
// hour, and the till's own open ticket on table 7 that the server does not know yet.
TEST_F(TablesTab, TheFirstOpenLoadsThePlanThenTheTicketsAndMarksTheOpenTicketsTable) {
    const struct {
        const char* name;
        TicketStatus status;
        bool marks;
        std::optional<TicketType> type = std::nullopt;
    } cases[] = {
        {"open", TicketStatus::OPEN, true},
        {"draft", TicketStatus::DRAFT, true},
        {"paid", TicketStatus::PAID, false},
        {"completed", TicketStatus::COMPLETED, false},
        {"cancelled", TicketStatus::CANCELED, false},
        {"open dine-in", TicketStatus::OPEN, true, TicketType::IN_THE_INSTITUTION},
        // Retyped away from dine-in: it keeps the table id but no longer sits there.
        {"open, to go", TicketStatus::OPEN, false, TicketType::TAKEAWAY},
        {"open, delivery", TicketStatus::OPEN, false, TicketType::DELIVERY},
    };
    addTickets(QJsonArray{
        QJsonObject{{"uuid", "own-1"}, {"number", "T1702000111111"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}},
        QJsonObject{{"uuid", "bar-1"}, {"number", "B-1"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 7}}});
    putBookings(QJsonArray{QJsonObject{{"uuid", "booking-1"}, {"bookTime", clock.now().addSecs(1800).toUTC().toString(Qt::ISODateWithMs)},
                                       {"tableId", 103}, {"name", "Oksana"}, {"phone", "+380501112233"}, {"guests", 2},
                                       {"status", "CONFIRMED"}}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook("requests/clear");
        controller.reset();
        openTicket(c.status, 7, c.type);
        QSignalSpy ended(&tab(), &TablesTabController::loadEnded);
        runVoid(tab().loadTablesFromApi(true));
        ASSERT_EQ(ended.size(), 1);

        EXPECT_EQ(paths(), (QStringList{"POST /tables/table-hierarchy-search", "POST /bookings/search", "GET /cashRegisters",
                                        "GET /tickets"}));
        EXPECT_EQ(tab().view(), TablesTabController::View::Plan);
        const TableElement seven = byTable(7);
        EXPECT_EQ(seven.status, c.marks ? TableStatus::occupied : TableStatus::free);
        EXPECT_EQ(seven.currentTicketId, c.marks ? std::optional<QString>("open-at-the-till") : std::nullopt);
        // The hall: 1 and 7 (when marked) taken here, 2 at register 7, 3 booked, the rest free.
        EXPECT_EQ(tab().occupiedCount(), c.marks ? 3 : 2);
        EXPECT_EQ(tab().reservedCount(), 1);
        EXPECT_EQ(tab().freeCount(), c.marks ? 4 : 5);
        EXPECT_EQ(byTable(2).occupiedByCashRegisterId, 7);
    }
}

TEST_F(TablesTab, ARefreshDuringAFailingLoadReportsThatFailure) {
    refuse("POST", "^/tables/table-hierarchy-search$", 500);
    // The refresh joins the load the opening started, and reports how that one ended.
    tab().start();
    runVoid(tab().refreshNow());
    EXPECT_EQ(paths().filter(QStringLiteral("table-hierarchy-search")).size(), 1);
    EXPECT_EQ(tab().view(), TablesTabController::View::Error);
    EXPECT_FALSE(tab().errorText().isEmpty());
    EXPECT_TRUE(ToastNotification::instance().shown());
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("tables.errorLoading")));
    EXPECT_FALSE(tab().refreshing());

    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    ToastNotification::dismiss();
    runVoid(tab().refreshNow());
    EXPECT_EQ(tab().view(), TablesTabController::View::Plan);
    EXPECT_EQ(ToastNotification::instance().message(), translate(QStringLiteral("common.done")));
    ToastNotification::dismiss();
}

// ---- the details sheet of a table ----

// A sheet as the view runs it: a close it asks for closes it.
class DetailsSheet : public TablesTab {
protected:
    void SetUp() override {
        TablesTab::SetUp();
        SessionContext signedIn;
        signedIn.user.name = QStringLiteral("Olena");
        signedIn.user.role.manageTicket = true;
        session.set(test::selling(signedIn));
    }
    void TearDown() override {
        sheet.reset();
        ToastNotification::dismiss();
        TablesTab::TearDown();
    }
    TableDetailsSheetController& open(const TableElement& element) {
        sheet = std::make_unique<TableDetailsSheetController>(container);
        QObject::connect(sheet.get(), &ChoiceSheetController::closeRequested, sheet.get(), &ChoiceSheetController::sheetClosed);
        sheet->setup(element, [this] { ++created; }, [this] { ++opened; });
        sheet->setDialogs(
            [this](TableElement, QList<TableElement> targets) -> QCoro::Task<std::optional<TableElement>> {
                offered = targets;
                co_return moveTo;
            },
            [](QList<TicketModel>) -> QCoro::Task<std::optional<TicketModel>> { co_return std::nullopt; },
            [](TableElement) {});
        return *sheet;
    }
    void loadPlan() {
        // A load a previous step set off would be joined and bring the plan from before.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tables->state().isLoading; }, 20000));
        runVoid(tables->loadTableHierarchy(true));
        runVoid(tickets->loadTickets());
    }
    // A booking of element `elementId` starting in 30 minutes.
    void bookIn30(qint64 elementId, const char* uuid = "booking-1", const char* status = "PENDING") {
        putBookings(QJsonArray{bookingIn30(elementId, uuid, status)});
    }
    QJsonObject bookingIn30(qint64 elementId, const char* uuid, const char* status) const {
        return QJsonObject{{"uuid", uuid},
                           {"bookTime", clock.now().addSecs(1800).toUTC().toString(Qt::ISODateWithMs)},
                           {"tableId", elementId}, {"name", "Oksana"}, {"phone", "+380501112233"},
                           {"guests", 2}, {"status", status}};
    }
    // A ticket is paid: closed at the back office and in the till's own store.
    void closeTicket(const QString& uuid) {
        hook("tables", QJsonObject{{"tickets", QJsonArray{QJsonObject{{"uuid", uuid}, {"status", "COMPLETED"}, {"tableId", QJsonValue()}}}}});
        if (std::optional<TicketModel> own = ticketLocal.getTicketById(uuid)) {
            own->status = TicketStatus::COMPLETED;
            ticketLocal.saveTicket(*own);
        }
    }
    QString notice() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }
    // The hand-over of a closed sheet runs in a later turn, the holders' reloads after it.
    void settle() { ASSERT_TRUE(waitBackgroundWork()); }

    std::unique_ptr<TableDetailsSheetController> sheet;
    int created = 0;
    int opened = 0;
    std::optional<TableElement> moveTo;
    QList<TableElement> offered;
};

// The demo plan (element 103 is table 3), and a plan whose ids cross: element 5 is table 7 and
// element 7 is table 5.
TEST_F(DetailsSheet, CheckInPutsTheTicketOnTheBookedElementsTable) {
    const auto floor = oneRoomPlan;
    const auto table = squareTable;
    // One booking each: a booking once seated is checked in no more.
    const struct {
        const char* name;
        QJsonValue floors;
        qint64 elementId;
        qint64 tableId;
        const char* uuid;
    } cases[] = {
        {"apart", QJsonValue(), 103, 3, "booking-1"},
        {"crossed", floor(QJsonArray{table(5, 7, "Window"), table(7, 5, "Door")}), 5, 7, "booking-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook("tables", QJsonObject{{"floors", c.floors}});
        bookIn30(c.elementId, c.uuid);
        loadPlan();
        hook("requests/clear");
        created = 0;
        TableElement booked = tableWithId(allTableElements(tables->state().floorHierarchy), c.tableId).value_or(TableElement());
        ASSERT_EQ(booked.id, c.elementId);
        ASSERT_EQ(booked.status, TableStatus::reserved);
        ASSERT_EQ(booked.bookingId, QString::fromLatin1(c.uuid));

        runVoid(open(booked).checkInGuest());
        settle();
        // The confirmation comes first; the holders' own reloads may come between.
        const QStringList sent = paths();
        const QString accept = QStringLiteral("PATCH /bookings/") + c.uuid + QStringLiteral("/accept");
        EXPECT_TRUE(sent.contains(accept));
        EXPECT_LT(sent.indexOf(accept), sent.indexOf("POST /tickets"));
        ASSERT_TRUE(tickets->state().currentTicket);
        const TicketModel made = *tickets->state().currentTicket;
        EXPECT_EQ(made.tableId, c.tableId);
        const TableElement after = tableWithId(allTableElements(tables->state().floorHierarchy), c.tableId).value_or(TableElement());
        EXPECT_EQ(after.id, c.elementId);
        EXPECT_EQ(after.status, TableStatus::occupied);
        EXPECT_EQ(after.currentTicketId, made.uuid);
        EXPECT_EQ(created, 1);
        EXPECT_TRUE(sheet->isClosed());
        EXPECT_EQ(notice(), translate(QStringLiteral("tables.guestCheckedIn"), {{QStringLiteral("table"), tableDisplayName(booked.properties.label)}}));
        putUuids << made.uuid;
        ToastNotification::dismiss();
    }
}

TEST_F(DetailsSheet, ACheckInThatFailsMidwayLeavesWhatStands) {
    const struct {
        const char* name;
        const char* method;
        const char* path;
        int status;
        bool accepted;
        bool ticketAsked;
        const char* notice;
    } cases[] = {
        {"confirm refused", "PATCH", "^/bookings/.*/accept$", 500, false, false, "bookings.confirmFailed"},
        {"ticket refused", "POST", "^/tickets$", 422, true, true, "tables.errorCheckingIn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bookIn30(103);
        loadPlan();
        hook("requests/clear");
        created = 0;
        refuse(c.method, c.path, c.status, QJsonObject{{"message", "refused"}});
        runVoid(open(byTable(3)).checkInGuest());
        settle();
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
        const QStringList sent = paths();
        EXPECT_EQ(sent.contains("PATCH /bookings/booking-1/accept"), true);
        EXPECT_EQ(sent.contains("POST /tickets"), c.ticketAsked);
        EXPECT_EQ(notice(), translate(QString::fromLatin1(c.notice)));
        EXPECT_EQ(byTable(3).status, TableStatus::reserved);
        EXPECT_FALSE(byTable(3).currentTicketId);
        EXPECT_EQ(created, 0);
        EXPECT_FALSE(sheet->isClosed());
        EXPECT_FALSE(sheet->busy());
        // The back office kept the confirmation only when it was given.
        runVoid(bookings->loadBookingsByDate(clock.now()));
        ASSERT_EQ(bookings->state().bookings.size(), 1);
        EXPECT_EQ(bookings->state().bookings.first().status, c.accepted ? "ACCEPTED" : "PENDING");
        ToastNotification::dismiss();
    }
}

// The mark on the plan may be older than the booking: check-in reads the booking again, refuses
// one that no longer waits for its guests and sends nothing for it, and does not accept again
// one that was accepted meanwhile.
TEST_F(DetailsSheet, ACheckInReadsTheBookingAgainAndRefusesOneNoLongerWaiting) {
    const struct {
        const char* name;
        const char* uuid;
        const char* status;  // at the back office when checked in; "" for deleted
        bool accepts;
        bool seats;
        qint64 table;
    } cases[] = {
        {"cancelled since", "b-cancelled", "CANCELLED", false, false, 3},
        {"a no-show since", "b-no-show", "NO_SHOW", false, false, 3},
        {"deleted since", "b-deleted", "", false, false, 3},
        {"accepted since", "b-accepted", "ACCEPTED", false, true, 4},
        {"still pending", "b-pending", "PENDING", true, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bookIn30(100 + c.table, c.uuid);
        loadPlan();
        const TableElement booked = byTable(c.table);
        ASSERT_EQ(booked.status, TableStatus::reserved);
        putBookings(*c.status ? QJsonArray{bookingIn30(100 + c.table, c.uuid, c.status)} : QJsonArray{});
        hook("requests/clear");
        ToastNotification::dismiss();
        created = 0;
        runVoid(open(booked).checkInGuest());
        settle();
        const QStringList sent = paths();
        EXPECT_EQ(sent.contains(QStringLiteral("PATCH /bookings/") + c.uuid + QStringLiteral("/accept")), c.accepts);
        EXPECT_EQ(sent.contains("POST /tickets"), c.seats);
        EXPECT_EQ(created, c.seats ? 1 : 0);
        EXPECT_EQ(notice(), c.seats ? translate(QStringLiteral("tables.guestCheckedIn"), {{QStringLiteral("table"), tableDisplayName(booked.properties.label)}})
                                    : translate(QStringLiteral("bookings.checkInClosed")));
        // The refused booking stays as the back office holds it.
        runVoid(bookings->loadBookingsByDate(clock.now()));
        const std::optional<BookingModel> held = bookingWithId(bookings->state().bookings, QString::fromLatin1(c.uuid));
        EXPECT_EQ(held ? held->status : QString(), *c.status && c.accepts ? QStringLiteral("ACCEPTED") : QString::fromLatin1(c.status));
        if (tickets->state().currentTicket) {
            putUuids << tickets->state().currentTicket->uuid;
            closeTicket(tickets->state().currentTicket->uuid);
        }
    }
}

// Seated and paid: the booking's guests have been and gone, so its table is free again and the
// booking offers no second check-in.
TEST_F(DetailsSheet, ASeatedBookingNoLongerHoldsItsTableOnceItsTicketIsClosed) {
    bookIn30(103, "b-seated", "ACCEPTED");
    loadPlan();
    ASSERT_EQ(byTable(3).status, TableStatus::reserved);
    runVoid(open(byTable(3)).checkInGuest());
    settle();
    ASSERT_TRUE(tickets->state().currentTicket);
    const QString ticket = tickets->state().currentTicket->uuid;
    putUuids << ticket;
    EXPECT_EQ(byTable(3).status, TableStatus::occupied);

    closeTicket(ticket);
    runVoid(tables->loadTableHierarchy(true));
    EXPECT_EQ(byTable(3).status, TableStatus::free);
    EXPECT_FALSE(byTable(3).bookingId);
    {
        SCOPED_TRACE("after a restart: the seating is read from the box folder");
        BookingLocalDataSourceImpl reopenedLocal{boxes};
        BookingRepositoryImpl reopened(*bookingRemote, reopenedLocal, network);
        TableRemoteDataSourceImpl restarted(*client, [this] { return storage.getCashRegisterId(); },
                                            [&reopened] { return reopened.seatedBookingIds(); });
        const Got<TableHierarchyResponse> plan = run(restarted.getTableHierarchy());
        ASSERT_TRUE(plan.value);
        EXPECT_EQ(elementOf(*plan.value, 103).status, TableStatus::free);
        EXPECT_FALSE(elementOf(*plan.value, 103).bookingId);
    }

    // The bookings tab still lists it as accepted; its check-in is refused.
    ToastNotification::dismiss();
    hook("requests/clear");
    BookingsTabController tab(container);
    tab.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bookings->state().isLoading && !tab.cards().isEmpty(); }, 20000));
    tab.checkIn(QStringLiteral("b-seated"));
    ASSERT_TRUE(QTest::qWaitFor([] { return ToastNotification::instance().shown(); }, 20000));
    EXPECT_EQ(notice(), translate(QStringLiteral("bookings.checkInClosed")));
    settle();
    EXPECT_FALSE(paths().contains("POST /tickets"));
}

TEST_F(DetailsSheet, ACheckInDismissedMidwayStillMakesTheTicketButSaysAndMarksNothing) {
    bookIn30(103);
    loadPlan();
    hook("requests/clear");
    TableDetailsSheetController& details = open(byTable(3));
    QCoro::Task<void> checking = details.checkInGuest();
    details.sheetClosed();
    runVoid(std::move(checking));
    settle();
    EXPECT_TRUE(paths().contains("POST /tickets"));
    ASSERT_TRUE(tickets->state().currentTicket);
    putUuids << tickets->state().currentTicket->uuid;
    EXPECT_EQ(tickets->state().currentTicket->tableId, 3);
    EXPECT_EQ(byTable(3).status, TableStatus::reserved);
    EXPECT_EQ(notice(), QString());
    EXPECT_EQ(created, 0);
}

// A role that may not open tickets is told so at the tap, and nothing is sent: neither the
// ticket nor the booking's confirmation.
TEST_F(DetailsSheet, ARoleThatMayNotOpenTicketsIsToldSoAtTheTap) {
    SessionContext trainee = *session.state();
    trainee.user.role.manageTicket = false;
    session.set(trainee);
    bookIn30(103);
    loadPlan();
    const struct {
        const char* name;
        qint64 tableId;
        QCoro::Task<void> (TableDetailsSheetController::*tap)();
    } cases[] = {
        {"create ticket at a free table", 1, &TableDetailsSheetController::createTicketForTable},
        {"check in at a booked table", 3, &TableDetailsSheetController::checkInGuest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hook("requests/clear");
        ToastNotification::dismiss();
        created = 0;
        TableDetailsSheetController& details = open(byTable(c.tableId));
        runVoid((details.*c.tap)());
        settle();
        EXPECT_EQ(notice(), translate(QStringLiteral("permissions.noManageTicket")));
        EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
        EXPECT_EQ(paths(), QStringList{});
        EXPECT_FALSE(tickets->state().currentTicket);
        EXPECT_EQ(created, 0);
        EXPECT_FALSE(details.isClosed());
        EXPECT_FALSE(details.busy());
    }
}

TEST_F(DetailsSheet, AMoveFreesTheSourceAndTakesTheTargetOnlyWhenTheBackOfficeAgrees) {
    addTickets(QJsonArray{
        QJsonObject{{"uuid", "own-1"}, {"number", "T1702000111111"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}},
        QJsonObject{{"uuid", "other-2"}, {"number", "B-2"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 7}}});
    bookIn30(105);
    loadPlan();
    const TableElement source = byTable(1);
    ASSERT_EQ(source.currentTicketId, "own-1");

    // Refused: a notice, the marks as they were.
    moveTo = byTable(4);
    refuse("PATCH", "^/tickets/own-1/table$", 409, QJsonObject{{"message", "refused"}});
    runVoid(open(source).moveTicket());
    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    QList<qint64> candidates;
    for (const TableElement& e : offered) candidates << e.properties.id;
    // Hall tables 1 to 8: 1 and 2 taken, 5 booked.
    EXPECT_EQ(candidates, (QList<qint64>{3, 4, 6, 7, 8}));
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.moveTableFailed")));
    EXPECT_EQ(byTable(1).currentTicketId, "own-1");
    EXPECT_EQ(byTable(4).status, TableStatus::free);
    EXPECT_FALSE(sheet->isClosed());
    ToastNotification::dismiss();

    // The dialog dismissed: nothing is sent.
    moveTo.reset();
    hook("requests/clear");
    runVoid(open(source).moveTicket());
    EXPECT_FALSE(paths().contains("PATCH /tickets/own-1/table"));
    EXPECT_EQ(notice(), QString());

    // Accepted: the source free, the target taken by the same ticket, which carries its label.
    runVoid(tickets->loadTicketById(QStringLiteral("own-1")));
    moveTo = byTable(4);
    runVoid(open(source).moveTicket());
    ASSERT_TRUE(tickets->state().currentTicket);
    EXPECT_EQ(tickets->state().currentTicket->tableId, 4);
    EXPECT_EQ(tickets->state().currentTicket->tableLabel, "4");
    settle();
    EXPECT_TRUE(paths().contains("PATCH /tickets/own-1/table"));
    EXPECT_EQ(byTable(1).status, TableStatus::free);
    EXPECT_FALSE(byTable(1).currentTicketId);
    EXPECT_EQ(byTable(4).status, TableStatus::occupied);
    EXPECT_EQ(byTable(4).currentTicketId, "own-1");
    EXPECT_EQ(byTable(4).currentTicketNumber, "T1702000111111");
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.tableMovedSuccess"),
                                  {{QStringLiteral("from"), tableDisplayName("1")}, {QStringLiteral("to"), tableDisplayName("4")}}));
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_EQ(created + opened, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tickets->state().isLoading; }, 20000));
    // The next load agrees.
    loadPlan();
    EXPECT_EQ(byTable(4).currentTicketId, "own-1");
    EXPECT_EQ(byTable(1).status, TableStatus::free);

    // Answered with an error and not made there: moved here, kept for the back office and said
    // so; the plan loaded again shows it where this till put it.
    refuse("PATCH", "^/tickets/own-1/table$", 503, QJsonObject{{"message", "busy"}});
    moveTo = byTable(6);
    ToastNotification::dismiss();
    runVoid(open(byTable(4)).moveTicket());
    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    EXPECT_EQ(notice(), translate(QStringLiteral("ticketPanel.changeKept")));
    EXPECT_EQ(byTable(4).status, TableStatus::free);
    EXPECT_EQ(byTable(6).currentTicketId, "own-1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tickets->state().isLoading; }, 20000));
    loadPlan();
    EXPECT_EQ(byTable(6).currentTicketId, "own-1");
    EXPECT_EQ(byTable(4).status, TableStatus::free);
}

TEST_F(DetailsSheet, AMoveWithoutATicketOrAFreeTableAsksNothing) {
    loadPlan();
    // No ticket on a table the holder knows as occupied.
    TableElement empty = byTable(1);
    empty.status = TableStatus::occupied;
    runVoid(open(empty).moveTicket());
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.noTicketToMove")));
    ToastNotification::dismiss();
    // Every other hall table taken.
    for (qint64 id = 2; id <= 8; ++id) tables->updateTableTicketInfo(id, QStringLiteral("x-%1").arg(id), QString(), TableStatus::occupied);
    tables->updateTableTicketInfo(1, QStringLiteral("own"), QString(), TableStatus::occupied);
    offered = {TableElement()};
    moveTo = byTable(2);
    hook("requests/clear");
    runVoid(open(byTable(1)).moveTicket());
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.noAvailableTables")));
    EXPECT_EQ(offered.size(), 1);  // the dialog was not asked
    EXPECT_TRUE(paths().isEmpty());
}

TEST_F(DetailsSheet, TheBookingSheetShowsTheBookingWithTheElementsWholeIdElseTheElementsCopy) {
    putBookings(QJsonArray{QJsonObject{{"uuid", "123"},
                                       {"bookTime", clock.now().addSecs(1800).toUTC().toString(Qt::ISODateWithMs)},
                                       {"tableId", 103}, {"name", "Oksana"}, {"phone", "+380501112233"},
                                       {"guests", 3}, {"status", "PENDING"}, {"comment", "By the window"}}});
    loadPlan();
    TableElement element = byTable(3);
    element.bookingCustomerName = QStringLiteral("Copy name");
    element.bookingCustomerPhone = QString();
    element.bookingGuests = 0;
    const struct {
        const char* id;
        const char* name;
        int guests;
        const char* note;
    } cases[] = {
        {"123", "Oksana", 3, "By the window"},
        {"12", "Copy name", 0, ""},
        {"1234", "Copy name", 0, ""},
        {"", "Copy name", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        hook("requests/clear");
        BookingDetailsSheetController sheetOfBooking(container);
        QSignalSpy loaded(&sheetOfBooking, &BookingDetailsSheetController::loaded);
        sheetOfBooking.setup(element, QString::fromLatin1(c.id));
        ASSERT_TRUE(loaded.wait(5000));
        EXPECT_EQ(sheetOfBooking.customerName(), c.name);
        EXPECT_EQ(sheetOfBooking.guests(), c.guests);
        EXPECT_EQ(sheetOfBooking.note(), c.note);
        // No id, no look-up.
        EXPECT_EQ(paths().contains("POST /bookings/search"), QByteArray(c.id) != "");
        EXPECT_EQ(sheetOfBooking.location().value("room"), "Hall");
        EXPECT_EQ(sheetOfBooking.location().value("floor"), "Ground floor");
    }
}

// Offline, the till's own tickets stay on the plan: one opened here on table 3 and one paid
// here on table 4 show so when the plan is read again, and after a restart.
TEST_F(DetailsSheet, OfflineTheTillsOwnTicketsStayOnThePlan) {
    addTickets(QJsonArray{QJsonObject{{"uuid", "own-4"}, {"number", "T1702000144444"}, {"status", "OPEN"}, {"tableId", 4},
                                      {"cashRegisterId", 5}}});
    loadPlan();
    ASSERT_EQ(byTable(4).currentTicketId, "own-4");
    connectivity->set(false);

    runVoid(open(byTable(3)).createTicketForTable());
    ASSERT_TRUE(tickets->state().currentTicket);
    const QString made = tickets->state().currentTicket->uuid;
    const Got<Result<TicketModel>> paid = run(ticketRepo->completeTicket(
        QStringLiteral("own-4"), QStringLiteral("in_the_institution"), QStringLiteral("cash"), false, std::nullopt, 0, std::nullopt, false, false));
    ASSERT_TRUE(paid.value && paid.value->has_value());
    // As the payment does.
    tables->clearTableTicket(4);

    const auto expectOwnMarks = [&made](const TableNotifier& holder) {
        const QList<TableElement> all = allTableElements(holder.state().floorHierarchy);
        ASSERT_TRUE(tableWithId(all, 3) && tableWithId(all, 4));
        EXPECT_EQ(tableWithId(all, 3)->status, TableStatus::occupied);
        EXPECT_EQ(tableWithId(all, 3)->currentTicketId, made);
        EXPECT_EQ(tableWithId(all, 4)->status, TableStatus::free);
        EXPECT_FALSE(tableWithId(all, 4)->currentTicketId);
    };
    {
        SCOPED_TRACE("marked here");
        expectOwnMarks(*tables);
    }
    {
        SCOPED_TRACE("the plan read again");
        clock.advance(31000);
        runVoid(tables->loadTableHierarchy());
        expectOwnMarks(*tables);
    }
    {
        SCOPED_TRACE("after a restart");
        sheet.reset();
        controller.reset();
        boxes.store().closeAll();
        BoxStoreService again{{folder.filePath(QStringLiteral("support")), folder.filePath(QStringLiteral("documents"))}};
        again.init();
        again.openBoxes();
        TableLocalDataSourceImpl localAgain(again);
        TicketLocalDataSource ticketsAgain(again);
        TableRepositoryImpl repoAgain(*source, localAgain, network,
                                      OwnTicketStore{&ticketsAgain, [this] { return storage.getCashRegisterId(); }});
        GetTableHierarchyUseCase hierarchyAgain(repoAgain);
        GetOwnTicketSeatsUseCase seatsAgain(repoAgain);
        TableNotifier holderAgain(TableNotifier::Sources{nullptr, nullptr, nullptr, nullptr, &hierarchyAgain, nullptr,
                                                         &seatsAgain});
        runVoid(holderAgain.loadTableHierarchy());
        expectOwnMarks(holderAgain);
        again.store().closeAll();
        boxes.openBoxes();
    }
    putUuids << made;
}

// Online, the back office's answer decides for the tickets it has had: a ticket of this till
// paid at another till leaves its table free after a check of who sits there, and after a
// mark, though the till's copy on disk still has it open there.
TEST_F(DetailsSheet, OnlineOnlyUnsentTicketsAreLaidOverTheBackOfficesAnswer) {
    const struct {
        const char* name;
        const char* uuid;
        qint64 tableId;
        std::function<void(qint64 tableId)> step;
    } cases[] = {
        {"who sits there", "paid-elsewhere-4", 4,
         [this](qint64 tableId) { EXPECT_EQ(run(tables->tableTaken(tableId)).value, false); }},
        {"a mark after the plan was read again", "paid-elsewhere-6", 6,
         [this](qint64 tableId) {
             runVoid(tables->loadTableHierarchy(true));
             ASSERT_EQ(byTable(tableId).status, TableStatus::free);
             tables->clearTableTicket(tableId);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString uuid = QString::fromLatin1(c.uuid);
        addTickets(QJsonArray{QJsonObject{{"uuid", uuid}, {"number", "T1702000155555"}, {"status", "OPEN"}, {"tableId", c.tableId},
                                          {"cashRegisterId", 5}}});
        loadPlan();
        ASSERT_EQ(byTable(c.tableId).currentTicketId, uuid);
        ASSERT_TRUE(ticketLocal.getTicketById(uuid));
        // Paid at another till: the back office has it closed, this till's copy is as it was.
        hook("tables", QJsonObject{{"tickets", QJsonArray{QJsonObject{{"uuid", uuid}, {"status", "COMPLETED"}, {"tableId", QJsonValue()}}}}});
        c.step(c.tableId);
        EXPECT_EQ(byTable(c.tableId).status, TableStatus::free);
        EXPECT_FALSE(byTable(c.tableId).currentTicketId);
    }
}

// Split tickets share a table: paying one leaves the table to the other, whether the plan
// listed both or the other was made after the plan was read.
TEST_F(DetailsSheet, PayingOneOfTwoTicketsAtATableLeavesItTaken) {
    const struct {
        const char* name;
        bool bothListed;
        qint64 tableId;
    } cases[] = {
        {"both in the plan", true, 6},
        {"the other made after the plan was read", false, 7},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        const QString paidUuid = QStringLiteral("split-a-%1").arg(n);
        QString otherUuid = QStringLiteral("split-b-%1").arg(n);
        QJsonArray atTable{QJsonObject{{"uuid", paidUuid}, {"number", "T1702000161111"}, {"status", "OPEN"}, {"tableId", c.tableId},
                                     {"cashRegisterId", 5}}};
        if (c.bothListed)
            atTable.append(QJsonObject{{"uuid", otherUuid}, {"number", "T1702000162222"}, {"status", "OPEN"}, {"tableId", c.tableId},
                                     {"cashRegisterId", 5}});
        addTickets(atTable);
        loadPlan();
        if (!c.bothListed) {
            const Got<std::optional<TicketModel>> other =
                run(tickets->createSimpleTicket(QStringLiteral("T1702000162222"), QStringLiteral("in_the_institution"), c.tableId));
            ASSERT_TRUE(other.value && *other.value);
            otherUuid = (*other.value)->uuid;
            putUuids << otherUuid;
        }
        ASSERT_EQ(byTable(c.tableId).status, TableStatus::occupied);

        const Got<Result<TicketModel>> paid = run(ticketRepo->completeTicket(
            paidUuid, QStringLiteral("in_the_institution"), QStringLiteral("cash"), false, std::nullopt, 0, std::nullopt, false, false));
        ASSERT_TRUE(paid.value && paid.value->has_value()) << (paid.value ? failureText(paid.value->error()).toStdString() : "threw");
        // As the payment does.
        tables->clearTableTicket(c.tableId);
        EXPECT_EQ(byTable(c.tableId).status, TableStatus::occupied);
        EXPECT_EQ(byTable(c.tableId).currentTicketId, otherUuid);

        // The other paid too: the table is free.
        ASSERT_TRUE(run(ticketRepo->completeTicket(otherUuid, QStringLiteral("in_the_institution"), QStringLiteral("cash"), false,
                                                   std::nullopt, 0, std::nullopt, false, false))
                        .value->has_value());
        tables->clearTableTicket(c.tableId);
        EXPECT_EQ(byTable(c.tableId).status, TableStatus::free);
    }
}

// A ticket is made at a table only after the back office, asked once, says that nobody took
// it meanwhile: from the table's details and from the table-selection sheet.
TEST_F(DetailsSheet, ATicketIsMadeOnlyAtATableNobodyTookMeanwhile) {
    loadPlan();
    const struct {
        const char* name;
        qint64 tableId;
        bool takenElsewhere;
        bool fromTheSheet;
    } cases[] = {
        {"details, taken at register 7", 3, true, false},
        {"details, still free", 4, false, false},
        {"selection sheet, taken at register 7", 6, true, true},
        {"selection sheet, still free", 7, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TableElement stale = byTable(c.tableId);
        ASSERT_EQ(stale.status, TableStatus::free);
        if (c.takenElsewhere)
            addTickets(QJsonArray{QJsonObject{{"uuid", QStringLiteral("elsewhere-%1").arg(c.tableId)}, {"number", "B-9"},
                                              {"status", "OPEN"}, {"tableId", c.tableId}, {"cashRegisterId", 7}}});
        hook("requests/clear");
        ToastNotification::dismiss();
        created = 0;
        std::optional<qint64> chosen;
        TableSelectionSheetController choice;
        QObject::connect(&choice, &ChoiceSheetController::closeRequested, &choice, &ChoiceSheetController::sheetClosed);
        if (c.fromTheSheet) {
            choice.setup(tables.get(), false);
            runVoid(choice.choose(c.tableId));
            chosen = choice.chosen();
        } else {
            runVoid(open(stale).createTicketForTable());
            settle();
        }
        const QStringList sent = paths();
        EXPECT_EQ(sent.filter(QStringLiteral("table-hierarchy-search")).size(), 1) << sent.join(u',').toStdString();
        if (c.takenElsewhere) {
            EXPECT_FALSE(sent.contains("POST /tickets"));
            EXPECT_EQ(notice(), translate(QStringLiteral("tables.justTaken"), {{QStringLiteral("table"), tableDisplayName(stale.properties.label)}}));
            EXPECT_EQ(notice(), QStringLiteral("Table %1 was just taken").arg(c.tableId));
            EXPECT_EQ(byTable(c.tableId).status, TableStatus::occupied);
            EXPECT_EQ(byTable(c.tableId).occupiedByCashRegisterId, 7);
            if (c.fromTheSheet) {
                EXPECT_FALSE(chosen);
                EXPECT_FALSE(choice.isClosed());
            } else {
                EXPECT_EQ(created, 0);
                EXPECT_FALSE(sheet->isClosed());
                EXPECT_FALSE(sheet->busy());
                EXPECT_FALSE(sheet->canCreate());
                // The sheet now shows the other register's hold, with nothing to open or move.
                EXPECT_FALSE(sheet->canViewTicket());
                EXPECT_FALSE(sheet->canMove());
                EXPECT_TRUE(sheet->table().value(QStringLiteral("elsewhere")).toBool());
            }
        } else if (c.fromTheSheet) {
            EXPECT_EQ(chosen, c.tableId);
        } else {
            EXPECT_TRUE(sent.contains("POST /tickets"));
            EXPECT_EQ(created, 1);
            ASSERT_TRUE(tickets->state().currentTicket);
            putUuids << tickets->state().currentTicket->uuid;
            EXPECT_EQ(byTable(c.tableId).currentTicketId, tickets->state().currentTicket->uuid);
        }
    }
}

// ---- taps and drops on the plan ----

// The tab over the holders, its question answered by `answer`; the other register's dialog counted.
class PlanActions : public DetailsSheet {
protected:
    TablesTabController& wiredTab() {
        TablesTabController& t = tab();
        t.setDialogs(
            [this](TableElement, TableElement) -> QCoro::Task<bool> {
                ++asked;
                co_return answer;
            },
            [this](TableElement e) { elsewhereShown << e.properties.label; });
        return t;
    }
    int asked = 0;
    bool answer = true;
    QStringList elsewhereShown;
};

TEST_F(PlanActions, ATapActsByWhatHoldsTheTable) {
    addTickets(QJsonArray{
        QJsonObject{{"uuid", "own-1"}, {"number", "T1702000111111"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}},
        QJsonObject{{"uuid", "other-2"}, {"number", "B-2"}, {"status", "OPEN"}, {"tableId", 2}, {"cashRegisterId", 7}}});
    bookIn30(105);
    loadPlan();
    state::ValueNotifier<int>& currentTab = container.read(currentTabProvider);
    TableElement noId = byTable(6);
    noId.status = TableStatus::occupied;
    TableElement lost = byTable(7);
    lost.status = TableStatus::occupied;
    lost.currentTicketId = QStringLiteral("no-such-ticket");
    const struct {
        const char* name;
        TableElement element;
        bool products;
        bool details;
        bool elsewhere;
        bool failed;
    } cases[] = {
        {"own ticket", byTable(1), true, false, false, false},
        {"other register", byTable(2), false, false, true, false},
        {"free", byTable(3), false, true, false, false},
        {"reserved", byTable(5), false, true, false, false},
        {"occupied without a ticket id", noId, false, true, false, false},
        {"bar", byTable(10), false, true, false, false},
        {"a ticket that cannot be loaded", lost, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        currentTab.set(3);
        elsewhereShown.clear();
        ToastNotification::dismiss();
        QSignalSpy details(&wiredTab(), &TablesTabController::detailsOpened);
        runVoid(wiredTab().onTableTap(c.element));
        EXPECT_EQ(tables->state().selectedElement->id, c.element.id);
        EXPECT_EQ(currentTab.state(), c.products ? 1 : 3);
        EXPECT_EQ(details.size(), c.details ? 1 : 0);
        EXPECT_EQ(elsewhereShown.size(), c.elsewhere ? 1 : 0);
        if (c.products) {
            EXPECT_EQ(tickets->state().currentTicket->uuid, "own-1");
        }
        EXPECT_EQ(ToastNotification::instance().shown(), c.failed);
    }
}

TEST_F(PlanActions, ADropMovesTheTicketOnlyAfterAYesAndTheBackOfficesAgreement) {
    addTickets(QJsonArray{
        QJsonObject{{"uuid", "own-1"}, {"number", "T1702000111111"}, {"status", "OPEN"}, {"tableId", 1}, {"cashRegisterId", 5}},
        QJsonObject{{"uuid", "bar-1"}, {"number", "T1702000122222"}, {"status", "OPEN"}, {"tableId", 10}, {"cashRegisterId", 5}}});
    loadPlan();
    runVoid(tickets->loadTicketById(QStringLiteral("own-1")));
    wiredTab();

    // No: nothing is sent.
    answer = false;
    hook("requests/clear");
    runVoid(tab().handleDragMove(byTable(1), byTable(4)));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(paths().isEmpty());
    EXPECT_EQ(byTable(1).currentTicketId, "own-1");

    // Refused by the back office: a notice, the marks kept.
    answer = true;
    refuse("PATCH", "^/tickets/own-1/table$", 409, QJsonObject{{"message", "refused"}});
    runVoid(tab().handleDragMove(byTable(1), byTable(4)));
    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.moveTableFailed")));
    EXPECT_EQ(byTable(1).currentTicketId, "own-1");
    EXPECT_EQ(byTable(4).status, TableStatus::free);
    ToastNotification::dismiss();

    // The target taken while the question was open: refused before anything is sent.
    hook("requests/clear");
    const TableElement target = byTable(4);
    tables->updateTableTicketInfo(4, QStringLiteral("someone"), QString(), TableStatus::occupied);
    runVoid(tab().handleDragMove(byTable(1), target));
    EXPECT_FALSE(paths().contains("PATCH /tickets/own-1/table"));
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.moveTableFailed")));
    tables->updateTableTicketInfo(4, std::nullopt, std::nullopt, TableStatus::free);
    ToastNotification::dismiss();

    // Yes and accepted: the source free, the target taken, the ticket with the target's label.
    runVoid(tab().handleDragMove(byTable(1), byTable(4)));
    EXPECT_TRUE(paths().contains("PATCH /tickets/own-1/table"));
    ASSERT_TRUE(tickets->state().currentTicket);
    EXPECT_EQ(tickets->state().currentTicket->tableLabel, "4");
    EXPECT_EQ(byTable(1).status, TableStatus::free);
    EXPECT_EQ(byTable(4).currentTicketId, "own-1");
    EXPECT_EQ(byTable(4).currentTicketNumber, "T1702000111111");
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.tableMovedSuccess"),
                                  {{QStringLiteral("from"), tableDisplayName("1")}, {QStringLiteral("to"), tableDisplayName("4")}}));
    ToastNotification::dismiss();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tickets->state().isLoading; }, 20000));

    // From a bar: the bar's mark of that ticket goes with it, so a second drag of the bar finds
    // no ticket and sends nothing.
    runVoid(tab().handleDragMove(byTable(10), byTable(3)));
    EXPECT_EQ(byTable(10).status, TableStatus::free);
    EXPECT_FALSE(byTable(10).currentTicketId);
    EXPECT_EQ(byTable(3).currentTicketId, "bar-1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tickets->state().isLoading; }, 20000));
    ToastNotification::dismiss();
    hook("requests/clear");
    runVoid(tab().handleDragMove(byTable(10), byTable(7)));
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.noTicketToMove")));
    EXPECT_FALSE(paths().contains("PATCH /tickets/bar-1/table"));
    EXPECT_EQ(byTable(3).currentTicketId, "bar-1");
    EXPECT_EQ(byTable(7).status, TableStatus::free);
    ToastNotification::dismiss();

    // No ticket on the source.
    TableElement empty = byTable(5);
    empty.status = TableStatus::occupied;
    runVoid(tab().handleDragMove(empty, byTable(6)));
    EXPECT_EQ(notice(), translate(QStringLiteral("tables.noTicketToMove")));
}

}  // namespace
