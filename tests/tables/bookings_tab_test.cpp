// The bookings tab and screen over the real holders and the demo back office: the card and
// details actions with their notices, the delete question, check-in onto the booked element's
// table, and the screen's one load of an empty plan.
#include "tables/table_holders_rig.h"
#include "support/open_shift.h"

#include "core/localization/localization.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace quenla;
using namespace quenla::test;

namespace {

// The fixture's clock: 13 March 2026, 12:00 in Kyiv (10:00 UTC).
QString localAt(int days, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, 13).addDays(days), QTime(hour, minute)).toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject serverBooking(const char* uuid, const QString& at, const char* status, const QJsonValue& element,
                          const char* name) {
    QJsonObject b{{"uuid", uuid}, {"bookTime", at}, {"name", name}, {"phone", "+380501112233"}, {"guests", 2},
                  {"status", status}, {"duration", 90}};
    if (!element.isNull()) b.insert(QStringLiteral("tableId"), element);
    return b;
}

// Yesterday, three of today's and tomorrow.
QJsonArray aFewDays() {
    return QJsonArray{serverBooking("b-yesterday", localAt(-1, 19), "CONFIRMED", 104, "Maria"),
                      serverBooking("b-accepted", localAt(0, 19), "ACCEPTED", 105, "Taras"),
                      serverBooking("b-pending", localAt(0, 14), "PENDING", 103, "Oksana"),
                      serverBooking("b-cancelled", localAt(0, 13), "CANCELLED", 106, "Iryna"),
                      serverBooking("b-tomorrow", localAt(1, 19), "PENDING", 107, "Petro")};
}

class BookingsDay : public TablesTab {
protected:
    void SetUp() override {
        TablesTab::SetUp();
        SessionContext signedIn;
        signedIn.user.name = QStringLiteral("Olena");
        signedIn.user.role.manageTicket = true;
        session.set(test::selling(signedIn));
    }
    void TearDown() override {
        day.reset();
        ToastNotification::dismiss();
        TablesTab::TearDown();
    }

    BookingsTabController& open(bool screen = false) {
        day = std::make_unique<BookingsTabController>(container);
        day->setScreen(screen);
        day->start();
        settle();
        return *day;
    }
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bookings->state().isLoading && !tables->state().isLoading; }, 20000));
        EXPECT_TRUE(waitBackgroundWork());
    }
    // The notice an action started from the view ends with.
    QString noticeWhenShown() {
        EXPECT_TRUE(QTest::qWaitFor([] { return ToastNotification::instance().shown(); }, 20000));
        settle();
        return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString();
    }
    QStringList listed() {
        QStringList ids;
        for (const QVariant& card : day->cards()) ids << card.toMap().value(QStringLiteral("id")).toString();
        return ids;
    }
    // The status the back office holds for a booking of the shown day; "" when it has none.
    QString heldStatus(const QString& id) {
        runVoid(bookings->loadBookingsByDate(day->day()));
        const std::optional<BookingModel> found = bookingWithId(bookings->state().bookings, id);
        return found ? found->status : QString();
    }
    QJsonArray received() { return backoffice->hook("GET", "requests").value("requests").toArray(); }
    QJsonObject bodyOf(const QString& methodAndPath) {
        for (const QJsonValue& r : received())
            if (r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString() == methodAndPath)
                return r.toObject().value("body").toObject();
        ADD_FAILURE() << "not received: " << methodAndPath.toStdString();
        return {};
    }

    std::unique_ptr<BookingsTabController> day;
};

TEST_F(BookingsDay, CardAndDetailsActionsReachTheBackOfficeAndSayHowTheyEnded) {
    using Action = void (BookingsTabController::*)(const QString&);
    const struct {
        const char* name;
        bool screen;
        Action action;
        const char* id;
        const char* refused;  // method and path of a refused route
        const char* sent;
        const char* notice;
        const char* held;  // "" when deleted
    } cases[] = {
        {"accept", false, &BookingsTabController::accept, "b-pending", nullptr, "PATCH /bookings/b-pending/accept",
         "bookings.acceptSuccess", "ACCEPTED"},
        {"accept refused", false, &BookingsTabController::accept, "b-pending", "PATCH ^/bookings/.*/accept$",
         "PATCH /bookings/b-pending/accept", "bookings.acceptError", "PENDING"},
        {"cancel an accepted one", false, &BookingsTabController::cancel, "b-accepted", nullptr,
         "PATCH /bookings/b-accepted/cancel", "bookings.cancelSuccess", "CANCELLED"},
        {"cancel refused", false, &BookingsTabController::cancel, "b-accepted", "PATCH ^/bookings/.*/cancel$",
         "PATCH /bookings/b-accepted/cancel", "bookings.cancelError", "ACCEPTED"},
        {"cancel on the screen's card", true, &BookingsTabController::cancel, "b-pending", nullptr,
         "PATCH /bookings/b-pending/cancel", "bookings.cancelSuccess", "CANCELLED"},
        {"cancel from the tab's details", false, &BookingsTabController::cancelFromDetails, "b-pending", nullptr,
         "PATCH /bookings/b-pending/cancel", "bookings.cancelSuccess", "CANCELLED"},
        {"cancel from the screen's details", true, &BookingsTabController::cancelFromDetails, "b-pending", nullptr,
         "PATCH /bookings/b-pending/cancel", "bookings.bookingCancelled", "CANCELLED"},
        {"delete", false, &BookingsTabController::remove, "b-cancelled", nullptr, "DELETE /bookings/b-cancelled",
         "bookings.deleteSuccess", ""},
        {"delete refused", false, &BookingsTabController::remove, "b-cancelled", "DELETE ^/bookings/",
         "DELETE /bookings/b-cancelled", "bookings.deleteError", "CANCELLED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(aFewDays());
        BookingsTabController& tab = open(c.screen);
        // The day alone, by start.
        ASSERT_EQ(listed(), (QStringList{"b-cancelled", "b-pending", "b-accepted"}));
        if (c.refused) {
            const QString rule = QString::fromLatin1(c.refused);
            refuse(rule.section(u' ', 0, 0).toLatin1().constData(), rule.section(u' ', 1).toLatin1().constData(), 500,
                   QJsonObject{{"message", "refused"}});
        }
        hook("requests/clear");
        (tab.*c.action)(QString::fromLatin1(c.id));
        EXPECT_EQ(noticeWhenShown(), translate(QString::fromLatin1(c.notice)));
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
        bodyOf(QString::fromLatin1(c.sent));
        EXPECT_EQ(heldStatus(QString::fromLatin1(c.id)), QString::fromLatin1(c.held));
        // The list follows what the back office holds.
        EXPECT_EQ(listed().contains(QString::fromLatin1(c.id)), QByteArray(c.held) != "");
        ToastNotification::dismiss();
    }
}

// An action whose answer was lost after the back office made it reads back a state any till could
// have set: it may have been done, here or at another till. It is said so, never as failed, and the
// list shows what the back office holds.
TEST_F(BookingsDay, AnActionThatMayHaveBeenMadeIsNotToldAsFailed) {
    using Action = void (BookingsTabController::*)(const QString&);
    const struct {
        const char* name;
        Action action;
        const char* id;
        const char* method;
        const char* path;
        const char* held;  // "" when deleted
    } cases[] = {
        {"accept", &BookingsTabController::accept, "b-pending", "PATCH", "^/bookings/.*/accept$", "ACCEPTED"},
        {"cancel", &BookingsTabController::cancel, "b-accepted", "PATCH", "^/bookings/.*/cancel$", "CANCELLED"},
        {"delete", &BookingsTabController::remove, "b-cancelled", "DELETE", "^/bookings/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(aFewDays());
        BookingsTabController& tab = open(false);
        ASSERT_EQ(listed(), (QStringList{"b-cancelled", "b-pending", "b-accepted"}));
        backoffice->hook("POST", QStringLiteral("lose"), QJsonObject{{"method", c.method}, {"path", c.path}, {"when", "error"}});
        (tab.*c.action)(QString::fromLatin1(c.id));
        const QString notice = noticeWhenShown();
        backoffice->hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
        EXPECT_EQ(notice, translate(QStringLiteral("errors.outcomeUnknown")));
        // What the till holds now, read again by nobody but itself.
        const auto shownStatus = [&]() -> QString {
            const std::optional<BookingModel> found = bookingWithId(bookings->state().bookings, QString::fromLatin1(c.id));
            return found ? found->status : QString();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownStatus() == QLatin1String(c.held); }, test::kWaitBoundMs))
            << "the list shows " << shownStatus().toStdString();
        ToastNotification::dismiss();
    }
}

TEST_F(BookingsDay, DeleteAsksFirstAndSendsNothingUntilTheYes) {
    putBookings(aFewDays());
    BookingsTabController& tab = open();
    QSignalSpy asked(&tab, &BookingsTabController::deleteAsked);
    hook("requests/clear");
    tab.askDelete(QStringLiteral("b-pending"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value(0).toString(), QStringLiteral("b-pending"));
    EXPECT_EQ(asked.first().value(1).toString(), QStringLiteral("Oksana"));
    // Another day's booking is not on the list: nothing to ask.
    tab.askDelete(QStringLiteral("b-tomorrow"));
    EXPECT_EQ(asked.size(), 1);
    settle();
    EXPECT_TRUE(received().isEmpty());
    EXPECT_EQ(heldStatus(QStringLiteral("b-pending")), QStringLiteral("PENDING"));
}

// The demo plan (element 103 is table 3), a plan whose ids cross (element 5 is table 7), and a
// booking without a table.
TEST_F(BookingsDay, CheckInPutsTheTicketOnTheBookedElementsTable) {
    const auto floor = oneRoomPlan;
    const auto table = squareTable;
    // One booking each: a booking once seated is checked in no more.
    const struct {
        const char* name;
        QJsonValue floors;
        QJsonValue elementId;
        std::optional<qint64> tableId;
        const char* uuid;
    } cases[] = {
        {"apart", QJsonValue(), 103, 3, "b-guest"},
        {"crossed", floor(QJsonArray{table(5, 7, "Window"), table(7, 5, "Door")}), 5, 7, "b-crossed"},
        {"no table", QJsonValue(), QJsonValue(), std::nullopt, "b-no-table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.uuid);
        hook("tables", QJsonObject{{"floors", c.floors}});
        putBookings(QJsonArray{serverBooking(c.uuid, localAt(0, 12, 30), "PENDING", c.elementId, "Oksana")});
        runVoid(tables->loadTableHierarchy(true));
        BookingsTabController& tab = open();
        ASSERT_EQ(listed(), QStringList{id});
        EXPECT_EQ(tab.details(id).value("pending"), true);
        hook("requests/clear");

        tab.checkIn(id);
        EXPECT_EQ(noticeWhenShown(), translate(QStringLiteral("bookings.checkInSuccess"), {{QStringLiteral("name"), "Oksana"}}));
        // Accepted first, then the ticket on the element's table.
        QStringList sent;
        for (const QJsonValue& r : received()) sent << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        const QString accept = QStringLiteral("PATCH /bookings/") + id + QStringLiteral("/accept");
        ASSERT_TRUE(sent.contains(accept));
        ASSERT_TRUE(sent.contains("POST /tickets"));
        EXPECT_LT(sent.indexOf(accept), sent.indexOf("POST /tickets"));
        const QJsonObject ticketSent = bodyOf(QStringLiteral("POST /tickets"));
        EXPECT_EQ(ticketSent.value("type").toString(), QStringLiteral("in_the_institution"));
        // No table goes out as 0.
        EXPECT_EQ(ticketSent.value("tableId").toInteger(-1), c.tableId.value_or(0));
        ASSERT_TRUE(tickets->state().currentTicket);
        const TicketModel made = *tickets->state().currentTicket;
        putUuids << made.uuid;
        EXPECT_EQ(made.tableId, c.tableId);
        EXPECT_EQ(made.uuid, ticketSent.value("uuid").toString());
        if (c.tableId) {
            const TableElement seated = byTable(*c.tableId);
            EXPECT_EQ(seated.id, c.elementId.toInteger());
            EXPECT_EQ(seated.status, TableStatus::occupied);
            EXPECT_EQ(seated.currentTicketId, made.uuid);
        }
        EXPECT_EQ(heldStatus(id), QStringLiteral("ACCEPTED"));
        ToastNotification::dismiss();
    }
}

// The plan holder has not loaded the plan (no tab has shown it yet, or its load failed): the
// check-in loads it and seats the guests at the booked element's table; a plan that cannot be
// loaded refuses the check-in with a notice. An element id never stands for a table id.
TEST_F(BookingsDay, CheckInWithoutThePlanLoadsItOrRefuses) {
    const auto floor = oneRoomPlan;
    const auto table = squareTable;
    const struct {
        const char* name;
        bool planRefused;
        const char* uuid;
    } cases[] = {
        // In this order: a plan that does not load leaves the holder without one.
        {"the plan does not load", true, "b-plan-refused"},
        {"the plan loads", false, "b-plan-loads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString::fromLatin1(c.uuid);
        // Element 5 is table 7, and element 7 is table 5.
        hook("tables", QJsonObject{{"floors", floor(QJsonArray{table(5, 7, "Window"), table(7, 5, "Door")})}});
        putBookings(QJsonArray{serverBooking(c.uuid, localAt(0, 12, 30), "PENDING", 5, "Oksana")});
        BookingsTabController& tab = open();
        ASSERT_EQ(listed(), QStringList{id});
        ASSERT_TRUE(tables->state().floorHierarchy.isEmpty());
        hook("requests/clear");
        if (c.planRefused) refuse("POST", "^/tables/table-hierarchy-search$", 500, QJsonObject{{"message", "refused"}});

        tab.checkIn(id);
        EXPECT_EQ(noticeWhenShown(), c.planRefused ? translate(QStringLiteral("bookings.checkInNoTable"))
                                                   : translate(QStringLiteral("bookings.checkInSuccess"), {{QStringLiteral("name"), "Oksana"}}));
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
        QStringList sent;
        for (const QJsonValue& r : received()) sent << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        EXPECT_EQ(sent.contains(QStringLiteral("PATCH /bookings/") + id + QStringLiteral("/accept")), !c.planRefused) << sent.join(", ").toStdString();
        EXPECT_EQ(sent.contains("POST /tickets"), !c.planRefused);
        if (c.planRefused) {
            EXPECT_FALSE(tickets->state().currentTicket);
            EXPECT_EQ(heldStatus(id), QStringLiteral("PENDING"));
        } else {
            ASSERT_TRUE(tickets->state().currentTicket);
            putUuids << tickets->state().currentTicket->uuid;
            EXPECT_EQ(tickets->state().currentTicket->tableId, 7);
            EXPECT_EQ(bodyOf(QStringLiteral("POST /tickets")).value("tableId").toInteger(-1), 7);
            EXPECT_EQ(byTable(7).currentTicketId, tickets->state().currentTicket->uuid);
        }
        ToastNotification::dismiss();
    }
}

TEST_F(BookingsDay, ACheckInThatFailsMidwayLeavesWhatStands) {
    const struct {
        const char* name;
        const char* method;
        const char* path;
        int status;
        bool ticketAsked;
        const char* notice;
        const char* held;
    } cases[] = {
        {"confirm refused", "PATCH", "^/bookings/.*/accept$", 500, false, "bookings.confirmFailed", "PENDING"},
        {"ticket refused", "POST", "^/tickets$", 422, true, "bookings.checkInError", "ACCEPTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(QJsonArray{serverBooking("b-guest", localAt(0, 12, 30), "PENDING", 103, "Oksana")});
        runVoid(tables->loadTableHierarchy(true));
        BookingsTabController& tab = open();
        ASSERT_EQ(listed(), QStringList{"b-guest"});
        hook("requests/clear");
        refuse(c.method, c.path, c.status, QJsonObject{{"message", "refused"}});
        tab.checkIn(QStringLiteral("b-guest"));
        EXPECT_EQ(noticeWhenShown(), translate(QString::fromLatin1(c.notice)));
        hook("refuse", QJsonObject{{"routes", QJsonArray()}});
        QStringList sent;
        for (const QJsonValue& r : received()) sent << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        EXPECT_TRUE(sent.contains("PATCH /bookings/b-guest/accept"));
        EXPECT_EQ(sent.contains("POST /tickets"), c.ticketAsked);
        EXPECT_FALSE(tickets->state().currentTicket);
        EXPECT_NE(byTable(3).status, TableStatus::occupied);
        EXPECT_FALSE(byTable(3).currentTicketId);
        EXPECT_EQ(heldStatus(QStringLiteral("b-guest")), QString::fromLatin1(c.held));
        ToastNotification::dismiss();
    }
}

// A change of a booking refreshes the marks of the plan it touches: no table stays reserved by a
// booking that was cancelled, deleted or moved away, and a new booking reserves its table.
TEST_F(BookingsDay, BookingChangesRefreshTheMarksOfThePlan) {
    BookingChanges toFour;
    toFour.tableId = QStringLiteral("104");
    const NewBooking another{QDateTime(QDate(2026, 3, 13), QTime(0, 0), Qt::LocalTime), QStringLiteral("12:45"), QStringLiteral("Petro"),
                             QStringLiteral("+380671234567"), std::nullopt, 2, QStringLiteral("104")};
    const struct {
        const char* name;
        std::function<QCoro::Task<bool>()> change;
        TableStatus three;
        TableStatus four;
    } cases[] = {
        {"cancelled", [&] { return bookings->cancelBooking(QStringLiteral("b-soon")); }, TableStatus::free, TableStatus::free},
        {"deleted", [&] { return bookings->deleteBooking(QStringLiteral("b-soon")); }, TableStatus::free, TableStatus::free},
        {"moved to table 4", [&] { return bookings->updateBooking(QStringLiteral("b-soon"), toFour, false); }, TableStatus::free,
         TableStatus::reserved},
        {"a new one on table 4", [&] { return bookings->createBooking(another); }, TableStatus::reserved, TableStatus::reserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(QJsonArray{serverBooking("b-soon", localAt(0, 12, 30), "PENDING", 103, "Oksana")});
        runVoid(tables->loadTableHierarchy(true));
        ASSERT_EQ(byTable(3).status, TableStatus::reserved);
        ASSERT_EQ(byTable(4).status, TableStatus::free);
        const Got<bool> changed = run(c.change());
        ASSERT_TRUE(changed.value && *changed.value);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !tables->state().isLoading && byTable(3).status == c.three && byTable(4).status == c.four; }, 20000));
        EXPECT_EQ(byTable(3).status, c.three);
        EXPECT_EQ(byTable(4).status, c.four);
        settle();
    }
}

// Check-in reads the booking again: one cancelled, marked a no-show or deleted since the list was
// read is refused and nothing is sent; one accepted since seats its guests without a second accept.
TEST_F(BookingsDay, CheckInRefusesABookingNoLongerWaiting) {
    const struct {
        const char* name;
        const char* status;  // at the back office when checked in; "" for deleted
        bool seats;
    } cases[] = {
        {"cancelled since", "CANCELLED", false},
        {"a no-show since", "NO_SHOW", false},
        {"completed since", "COMPLETED", false},
        {"deleted since", "", false},
        {"accepted since", "ACCEPTED", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(QJsonArray{serverBooking("b-guest", localAt(0, 12, 30), "PENDING", 103, "Oksana")});
        runVoid(tables->loadTableHierarchy(true));
        BookingsTabController& tab = open();
        ASSERT_EQ(listed(), QStringList{"b-guest"});
        // Another till changes the booking; this tab still lists it as pending.
        putBookings(*c.status ? QJsonArray{serverBooking("b-guest", localAt(0, 12, 30), c.status, 103, "Oksana")} : QJsonArray{});
        hook("requests/clear");
        tab.checkIn(QStringLiteral("b-guest"));
        EXPECT_EQ(noticeWhenShown(), c.seats ? translate(QStringLiteral("bookings.checkInSuccess"), {{QStringLiteral("name"), "Oksana"}})
                                             : translate(QStringLiteral("bookings.checkInClosed")));
        QStringList sent;
        for (const QJsonValue& r : received()) sent << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        EXPECT_FALSE(sent.contains("PATCH /bookings/b-guest/accept")) << sent.join(", ").toStdString();
        EXPECT_EQ(sent.contains("POST /tickets"), c.seats);
        EXPECT_EQ(heldStatus(QStringLiteral("b-guest")), QString::fromLatin1(c.status));
        if (tickets->state().currentTicket) {
            putUuids << tickets->state().currentTicket->uuid;
            EXPECT_TRUE(c.seats);
        }
        ToastNotification::dismiss();
    }
}

// Check-in asks the back office whether the booked table was taken meanwhile at another
// register: taken, nothing is accepted or opened and the waiter is told; still free, the guests
// are seated.
TEST_F(BookingsDay, CheckInAtATableTakenMeanwhileOpensNothing) {
    const struct {
        const char* name;
        bool takenElsewhere;
    } cases[] = {
        {"taken at register 7", true},
        {"still free", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putBookings(QJsonArray{serverBooking("b-guest", localAt(0, 12, 30), "PENDING", 103, "Oksana")});
        runVoid(tables->loadTableHierarchy(true));
        BookingsTabController& tab = open();
        ASSERT_EQ(listed(), QStringList{"b-guest"});
        ASSERT_NE(byTable(3).status, TableStatus::occupied);
        if (c.takenElsewhere)
            addTickets(QJsonArray{QJsonObject{{"uuid", "elsewhere-3"}, {"number", "B-9"}, {"status", "OPEN"}, {"tableId", 3},
                                              {"cashRegisterId", 7}}});
        hook("requests/clear");
        tab.checkIn(QStringLiteral("b-guest"));
        EXPECT_EQ(noticeWhenShown(), c.takenElsewhere
                                         ? translate(QStringLiteral("tables.justTaken"), {{QStringLiteral("table"), tableDisplayName(byTable(3).properties.label)}})
                                         : translate(QStringLiteral("bookings.checkInSuccess"), {{QStringLiteral("name"), "Oksana"}}));
        QStringList sent;
        for (const QJsonValue& r : received()) sent << r.toObject().value("method").toString() + u' ' + r.toObject().value("path").toString();
        // Asked once before anything is sent; a seated table is loaded again after.
        ASSERT_FALSE(sent.filter(QStringLiteral("table-hierarchy-search")).isEmpty()) << sent.join(", ").toStdString();
        EXPECT_TRUE(sent.first().contains(QStringLiteral("table-hierarchy-search"))) << sent.join(", ").toStdString();
        EXPECT_EQ(sent.contains("PATCH /bookings/b-guest/accept"), !c.takenElsewhere) << sent.join(", ").toStdString();
        EXPECT_EQ(sent.contains("POST /tickets"), !c.takenElsewhere);
        if (c.takenElsewhere) {
            EXPECT_FALSE(tickets->state().currentTicket);
            EXPECT_EQ(byTable(3).occupiedByCashRegisterId, 7);
            EXPECT_EQ(heldStatus(QStringLiteral("b-guest")), QStringLiteral("PENDING"));
        }
        if (tickets->state().currentTicket) putUuids << tickets->state().currentTicket->uuid;
        // The other register's ticket is closed again.
        hook("tables", QJsonObject{{"tickets", QJsonArray{QJsonObject{{"uuid", "elsewhere-3"}, {"status", "COMPLETED"}, {"tableId", QJsonValue()}}}}});
        ToastNotification::dismiss();
    }
}

// The holders finish what was started; a tab that has gone says and marks nothing.
TEST_F(BookingsDay, ACheckInWhoseTabHasGoneStillMakesTheTicketButSaysAndMarksNothing) {
    putBookings(QJsonArray{serverBooking("b-guest", localAt(0, 12, 30), "PENDING", 103, "Oksana")});
    runVoid(tables->loadTableHierarchy(true));
    open().checkIn(QStringLiteral("b-guest"));
    day.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tickets->state().currentTicket.has_value(); }, 20000));
    putUuids << tickets->state().currentTicket->uuid;
    EXPECT_EQ(tickets->state().currentTicket->tableId, 3);
    settle();
    EXPECT_FALSE(ToastNotification::instance().shown());
    EXPECT_FALSE(byTable(3).currentTicketId);
}

// Each case over a plan holder of its own, empty at first.
TEST_F(BookingsDay, TheScreenLoadsAnEmptyPlanOnceAndNotWhileALoadRuns) {
    const struct {
        const char* name;
        bool screen;
        // Before the screen opens: 0 nothing, 1 the plan loaded, 2 the plan loading, 3 the rows loading.
        int before;
        // Plan requests in all, the one made before included.
        int planRequests;
    } cases[] = {
        {"the tab", false, 0, 0},
        {"the screen, plan never loaded", true, 0, 1},
        {"the screen, plan loaded", true, 1, 1},
        {"the screen while the plan loads", true, 2, 1},
        // The rows come from the plan's own request.
        {"the screen while the rows load", true, 3, 1},
    };
    putBookings(aFewDays());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TableNotifier plan(TableNotifier::Sources{getTables.get(), nullptr, nullptr, nullptr, getHierarchy.get(), nullptr});
        state::ProviderContainer own;
        own.overrideWith(tableNotifierProvider, detail::borrowed(plan));
        own.overrideWith(bookingProvider, detail::borrowed(*bookings));
        own.overrideWith(ticketProvider, detail::borrowed(*tickets));
        hook("requests/clear");
        std::optional<QCoro::Task<void>> running;
        if (c.before == 1) runVoid(plan.loadTableHierarchy(true));
        if (c.before == 2) running.emplace(plan.loadTableHierarchy(true));
        if (c.before == 3) running.emplace(plan.loadTables());
        {
            BookingsTabController screen(own);
            screen.setScreen(c.screen);
            screen.start();
            if (running) runVoid(std::move(*running));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !plan.state().isLoading && !bookings->state().isLoading; }, 20000));
            EXPECT_TRUE(waitBackgroundWork());
            EXPECT_FALSE(plan.state().isLoading);  // nothing more asked for meanwhile
        }
        int asked = 0;
        for (const QJsonValue& r : received())
            if (r.toObject().value("path").toString() == QLatin1String("/tables/table-hierarchy-search")) ++asked;
        EXPECT_EQ(asked, c.planRequests);
    }
}

}  // namespace
