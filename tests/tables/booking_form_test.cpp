// The booking forms through their controller over the real plan and booking holders against the
// demo back office: tiles marked by the day's bookings, the values handed on, the checks before
// a submit; and the bookings tab's new and edit roads, which reload the tab's day on close.
#include "tables/table_holders_rig.h"

#include "core/utils/detached_task.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/screens/bookings/booking_form.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "presentation/screens/home/home_tabs.h"
#include "support/waits.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace quenla;
using namespace quenla::test;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {
namespace booking_form {

// The forms without their sheets: the opener keeps the controller for the test, which ends the
// showing by closing it as the sheet would.
struct Headless {
    std::unique_ptr<BookingFormController> form;
    int shown = 0;
    int closed = 0;

    QCoro::Task<void> showing(BookingFormController* controller) {
        ++shown;
        co_await qCoro(controller, &ChoiceSheetController::closeRequested);
        controller->sheetClosed();
        ++closed;
    }
};

class HeadlessNew final : public BookingFormOpener {
public:
    HeadlessNew(Headless& forms, state::ProviderContainer& container) : _forms(forms), _container(container) {}
    QCoro::Task<void> show(QQuickItem* host, QDateTime start, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) override {
        _forms.form = std::make_unique<BookingFormController>(_container);
        _forms.form->setupNew(host, std::move(start), std::move(onSubmit));
        return _forms.showing(_forms.form.get());
    }

private:
    Headless& _forms;
    state::ProviderContainer& _container;
};

class HeadlessEdit final : public BookingEditOpener {
public:
    HeadlessEdit(Headless& forms, state::ProviderContainer& container) : _forms(forms), _container(container) {}
    QCoro::Task<void> show(QQuickItem* host, BookingModel booking, std::function<QCoro::Task<bool>(QVariantMap)> onSubmit) override {
        _forms.form = std::make_unique<BookingFormController>(_container);
        _forms.form->setupEdit(host, std::move(booking), std::move(onSubmit));
        return _forms.showing(_forms.form.get());
    }

private:
    Headless& _forms;
    state::ProviderContainer& _container;
};

QString json(const QVariantMap& values) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact));
}

// The holders of the tables tab's cases; the forms' openers keep the forms for the test.
class BookingForms : public TablesTab {
protected:
    void SetUp() override {
        TablesTab::SetUp();
        container.overrideWith(bookingFormProvider, std::static_pointer_cast<BookingFormOpener>(std::make_shared<HeadlessNew>(forms, container)));
        container.overrideWith(bookingEditProvider, std::static_pointer_cast<BookingEditOpener>(std::make_shared<HeadlessEdit>(forms, container)));
    }
    void TearDown() override {
        forms.form.reset();
        restarts.clear();
        TablesTab::TearDown();
    }

    // The booking holders of a till started again over the same box folder, behind a container
    // of their own; the plan and ticket holders are the ones before. Each start's holders stay
    // until the test ends, the latest being the till's.
    struct Restarted {
        std::unique_ptr<BookingRemoteDataSourceImpl> remote;
        std::unique_ptr<BookingRepositoryImpl> repo;
        std::unique_ptr<GetBookingsByDateUseCase> byDate;
        std::unique_ptr<CreateBookingUseCase> create;
        std::unique_ptr<UpdateBookingUseCase> update;
        std::unique_ptr<ConfirmBookingUseCase> confirm;
        std::unique_ptr<CancelBookingUseCase> cancel;
        std::unique_ptr<DeleteBookingUseCase> remove;
        std::unique_ptr<CheckInBookingUseCase> checkIn;
        std::unique_ptr<BookingNotifier> bookings;
        state::ProviderContainer container;
    };
    Restarted& restart() {
        forms.form.reset();
        restarts.push_back(std::make_unique<Restarted>());
        Restarted& r = *restarts.back();
        r.remote = std::make_unique<BookingRemoteDataSourceImpl>(*client, prefs, [this] { return storage.getCashRegisterId(); }, &boxes);
        r.repo = std::make_unique<BookingRepositoryImpl>(*r.remote, bookingLocal, network);
        r.byDate = std::make_unique<GetBookingsByDateUseCase>(*r.repo);
        r.create = std::make_unique<CreateBookingUseCase>(*r.repo);
        r.update = std::make_unique<UpdateBookingUseCase>(*r.repo);
        r.confirm = std::make_unique<ConfirmBookingUseCase>(*r.repo);
        r.cancel = std::make_unique<CancelBookingUseCase>(*r.repo);
        r.remove = std::make_unique<DeleteBookingUseCase>(*r.repo);
        r.checkIn = std::make_unique<CheckInBookingUseCase>(*r.repo);
        r.bookings = std::make_unique<BookingNotifier>(BookingNotifier::Sources{nullptr, r.byDate.get(), r.create.get(), r.update.get(),
                                                                                r.cancel.get(), r.confirm.get(), r.remove.get(), tables.get(),
                                                                                r.checkIn.get()});
        r.container.overrideWith(tableNotifierProvider, detail::borrowed(*tables));
        r.container.overrideWith(ticketProvider, detail::borrowed(*tickets));
        r.container.overrideWith(bookingProvider, detail::borrowed(*r.bookings));
        r.container.overrideWith(bookingFormProvider, std::static_pointer_cast<BookingFormOpener>(std::make_shared<HeadlessNew>(forms, r.container)));
        r.container.overrideWith(bookingEditProvider, std::static_pointer_cast<BookingEditOpener>(std::make_shared<HeadlessEdit>(forms, r.container)));
        return r;
    }

    QDate today() const { return clock.now().toLocalTime().date(); }
    // A booking of the back office on an element, at a local time of `day`.
    static QJsonObject stored(const char* uuid, qint64 elementId, QDate day, QTime at, const char* status = "PENDING",
                              const char* phone = "+380501112233", qint64 minutes = 60) {
        return QJsonObject{{"uuid", uuid},
                           {"bookTime", QDateTime(day, at, Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs)},
                           {"tableId", elementId},
                           {"name", "Oksana"},
                           {"phone", phone},
                           {"guests", 3},
                           {"duration", minutes},
                           {"status", status}};
    }
    // The back office's bookings of a day, read through its booking search.
    QList<BookingModel> storedOn(QDate day) {
        const Got<QList<BookingModel>> got = run(bookingRemote->getBookings(QDateTime(day, QTime(0, 0), Qt::LocalTime),
                                                                            QDateTime(day, QTime(23, 59, 59), Qt::LocalTime)));
        EXPECT_TRUE(got.value);
        return got.value.value_or(QList<BookingModel>());
    }
    // The form's loads have ended.
    void settle(BookingFormController& form) {
        runVoid(form.open());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.tablesLoading() && tables->state().floorHierarchy.size() == 2; }, 20000));
        // What the loads' ends posted has run (the opener's own task waits for the form to close).
        ASSERT_TRUE(waitPostedEvents());
    }
    static QStringList tileIds(const BookingFormController& form) {
        QStringList out;
        for (const QVariant& tile : form.tiles()) out << tile.toMap().value("id").toString();
        return out;
    }
    static QString look(const BookingFormController& form, const char* id) {
        for (const QVariant& tile : form.tiles())
            if (tile.toMap().value("id") == QLatin1String(id)) return tile.toMap().value("look").toString();
        return QStringLiteral("none");
    }

    Headless forms;
    std::vector<std::unique_ptr<Restarted>> restarts;
};

// Element 103 holds a booking at 19:00; a cancelled one on 105 and one on the bar never block.
TEST_F(BookingForms, TilesFollowFloorRoomDayAndTime) {
    putBookings(QJsonArray{stored("held", 103, today(), QTime(19, 0)), stored("gone", 105, today(), QTime(19, 0), "cancelled"),
                           stored("bar", 110, today(), QTime(19, 0)), stored("tomorrow", 104, today().addDays(1), QTime(19, 0))});
    BookingFormController form(container);
    form.setupNew(nullptr, clock.now().toLocalTime(), {});
    settle(form);
    EXPECT_EQ(form.guests(), 2);
    EXPECT_TRUE(form.hasPlan());
    EXPECT_EQ(form.floors().size(), 2);

    const struct {
        const char* name;
        int floor;  // index; -1 none
        int room;
        QStringList tiles;
        int rooms;
    } places[] = {
        {"the whole plan, bars out", -1, -1, {"101", "102", "103", "104", "105", "106", "107", "108", "109", "111", "112", "113", "114"}, 0},
        {"the ground floor", 0, -1, {"101", "102", "103", "104", "105", "106", "107", "108", "109"}, 2},
        {"its VIP hall", 0, 1, {"109"}, 2},
        {"the terrace", 1, -1, {"111", "112", "113", "114"}, 1},
        {"the terrace's room", 1, 0, {"111", "112", "113", "114"}, 1},
    };
    for (const auto& p : places) {
        if (p.floor >= 0) form.chooseFloor(p.floor);
        if (p.room >= 0) form.chooseRoom(p.room);
        EXPECT_EQ(tileIds(form), p.tiles) << p.name;
        EXPECT_EQ(form.rooms().size(), p.rooms) << p.name;
        EXPECT_EQ(form.floorIndex(), p.floor) << p.name;
        EXPECT_EQ(form.roomIndex(), p.room) << p.name;
    }
    EXPECT_EQ(form.rooms().first().toMap().value("count"), 4);

    form.chooseFloor(0);
    const struct {
        QTime at;
        const char* look103;
    } times[] = {{QTime(18, 0), "free"}, {QTime(18, 1), "busy"}, {QTime(19, 59), "busy"}, {QTime(20, 0), "free"}};
    for (const auto& t : times) {
        form.pickTime(t.at.hour(), t.at.minute());
        EXPECT_EQ(look(form, "103"), QLatin1String(t.look103)) << t.at.toString().toStdString();
        EXPECT_EQ(look(form, "105"), QStringLiteral("free"));
    }

    // A busy tile names its booking and changes nothing; a free one is chosen, also twice.
    form.pickTime(19, 0);
    QSignalSpy conflicts(&form, &BookingFormController::conflictFound);
    form.tapTile("103");
    EXPECT_EQ(conflicts.size(), 1);
    EXPECT_EQ(conflicts.first().first().toString(), QStringLiteral("held"));
    EXPECT_TRUE(form.tableId().isEmpty());
    form.tapTile("104");
    form.tapTile("104");
    EXPECT_EQ(form.tableId(), QStringLiteral("104"));
    EXPECT_EQ(look(form, "104"), QStringLiteral("selected"));

    // What clears the chosen table.
    const struct {
        const char* name;
        std::function<void()> change;
    } clears[] = {
        {"a time", [&] { form.pickTime(20, 30); }},
        {"a day", [&] { form.pickDay(today().addDays(1).toString("yyyy-MM-dd")); }},
        {"a floor", [&] { form.chooseFloor(0); }},
        {"a room", [&] { form.chooseRoom(0); }},
    };
    for (const auto& c : clears) {
        form.tapTile("101");
        ASSERT_EQ(form.tableId(), QStringLiteral("101")) << c.name;
        c.change();
        EXPECT_TRUE(form.tableId().isEmpty()) << c.name;
    }
    // The picked day is loaded: tomorrow's booking holds 104 at 19:00.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.tablesLoading(); }, 20000));
    form.chooseFloor(0);
    form.pickTime(19, 0);
    EXPECT_EQ(look(form, "104"), QStringLiteral("busy"));
    EXPECT_EQ(look(form, "103"), QStringLiteral("free"));
    EXPECT_EQ(form.day(), QDateTime(today().addDays(1), QTime(0, 0), Qt::LocalTime));
}

// Each booking blocks its table for its own length, and the day's edges are no walls: a booking
// of last evening still running, or one just after midnight, holds its table too.
TEST_F(BookingForms, TilesSeeEachBookingsOwnLengthAndTheNeighbouringDays) {
    putBookings(QJsonArray{stored("long", 103, today(), QTime(19, 0), "PENDING", "+380501112233", 120),
                           stored("late", 104, today().addDays(-1), QTime(23, 30), "ACCEPTED", "+380501112233", 90),
                           stored("early", 105, today().addDays(1), QTime(0, 15))});
    BookingFormController form(container);
    form.setupNew(nullptr, clock.now().toLocalTime(), {});
    settle(form);
    form.chooseFloor(0);
    const struct {
        const char* name;
        QTime at;
        const char* id;
        const char* look;
    } cases[] = {
        {"two hours from 19:00, at 20:30", QTime(20, 30), "103", "busy"},
        {"two hours from 19:00, at 21:00", QTime(21, 0), "103", "free"},
        {"last evening's, still on at 00:30", QTime(0, 30), "104", "busy"},
        {"last evening's, over at 01:00", QTime(1, 0), "104", "free"},
        {"tomorrow's 00:15, from 23:30", QTime(23, 30), "105", "busy"},
        {"tomorrow's 00:15, from 23:15", QTime(23, 15), "105", "free"},
    };
    for (const auto& c : cases) {
        form.pickTime(c.at.hour(), c.at.minute());
        EXPECT_EQ(look(form, c.id), QLatin1String(c.look)) << c.name;
    }
}

// The answer to a new booking is lost on the way: the connection closed before or after the back
// office handled it, an error answer after it did, the answer held past the time-out, and either
// loss with the bookings unreadable afterwards. The till reads the booking back by its id before it
// says anything: made is said as made and the form closes; not made, it goes once more under the
// same id and is said as made when that is answered; a booking the read-back cannot tell is said
// as "may have been made", and the next try looks for it before it sends anything, also when the
// till started again in between and the booking is entered anew in a new form. The bookings tab, the bookings screen and the dashboard open the form.
TEST_F(BookingForms, ANewBookingWhoseAnswerIsLostIsReadBackByItsId) {
    enum class Opener { tab, screen, dashboard };
    enum class Loss { before, after, error, timeout, afterUnreadable, beforeUnreadable };
    enum class Change { none, time, table };
    const struct Row {
        const char* name;
        Opener opener;
        Loss loss;
        Change change;  // before the second try
        int said;        // the first try: 0 made, 1 failed, 2 may have
        bool madeFirst;
        bool restart = false;  // the till starts again before the second try, entered in a new form
    } rows[] = {
        {"tab, closed before handling", Opener::tab, Loss::before, Change::none, 0, true},
        {"tab, closed before handling, another time", Opener::tab, Loss::before, Change::time, 0, true},
        {"tab, closed before handling, another table", Opener::tab, Loss::before, Change::table, 0, true},
        {"tab, closed after handling", Opener::tab, Loss::after, Change::none, 0, true},
        {"tab, an error answer after handling", Opener::tab, Loss::error, Change::none, 0, true},
        {"tab, the answer past the time-out", Opener::tab, Loss::timeout, Change::none, 0, true},
        {"tab, closed after handling, unreadable", Opener::tab, Loss::afterUnreadable, Change::none, 2, true},
        {"tab, closed after handling, unreadable, another time", Opener::tab, Loss::afterUnreadable, Change::time, 2, true},
        {"tab, closed before handling, unreadable", Opener::tab, Loss::beforeUnreadable, Change::none, 2, false},
        {"screen, closed after handling", Opener::screen, Loss::after, Change::none, 0, true},
        {"screen, closed before handling", Opener::screen, Loss::before, Change::none, 0, true},
        {"dashboard, closed after handling", Opener::dashboard, Loss::after, Change::none, 0, true},
        {"dashboard, closed before handling", Opener::dashboard, Loss::before, Change::none, 0, true},
        {"dashboard, closed after handling, unreadable", Opener::dashboard, Loss::afterUnreadable, Change::none, 2, true},
        // After a restart the form shows the table taken at that time when the booking was made:
        // the cashier takes another one.
        {"tab, closed after handling, unreadable, a restart, another table", Opener::tab, Loss::afterUnreadable, Change::table, 2, true, true},
        {"tab, closed before handling, unreadable, a restart, another table", Opener::tab, Loss::beforeUnreadable, Change::table, 2, false, true},
        {"dashboard, closed after handling, unreadable, a restart, another table", Opener::dashboard, Loss::afterUnreadable, Change::table, 2, true, true},
    };
    // The ids of the new bookings sent, as the back office received them.
    const auto sentIds = [&] {
        QStringList ids;
        for (const QJsonValue& r : backoffice->hook("GET", "requests").value("requests").toArray())
            if (r.toObject().value("method") == "POST" && r.toObject().value("path") == "/bookings")
                ids << r.toObject().value("body").toObject().value("uuid").toString();
        return ids;
    };
    const auto made = [&](const QStringList& ids) {
        QList<BookingModel> found;
        for (const BookingModel& booking : storedOn(today()))
            if (ids.contains(booking.id)) found << booking;
        return found;
    };
    const auto lose = [&](const char* method, const char* path, const char* when, int count) {
        hook("lose", QJsonObject{{"method", method}, {"path", path}, {"when", when}, {"count", count}});
    };
    QQuickItem dashboardHost;
    int hour = 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An hour of its own, on two tables by turns: a moved time stays clear of the next row.
        ++hour;
        const QString element = hour % 2 == 0 ? QStringLiteral("104") : QStringLiteral("106");
        hook("lose", QJsonObject{{"clear", true}});
        // The form opened from the row's place over `holders`, filled in as the cashier does.
        std::unique_ptr<BookingsTabController> tab;
        std::unique_ptr<DashboardController> dashboard;
        std::unique_ptr<PhoneInputWidgetState> phone;
        const auto fill = [&](state::ProviderContainer& holders, BookingNotifier& held, const QString& tile) {
            forms.closed = 0;
            forms.form.reset();
            tab = std::make_unique<BookingsTabController>(holders);
            dashboard = std::make_unique<DashboardController>(holders);
            if (row.opener == Opener::dashboard) {
                dashboard->setHost(&dashboardHost);
                dashboard->newBooking();
            } else {
                tab->setScreen(row.opener == Opener::screen);
                tab->start();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !held.state().isLoading; }, 20000));
                tab->newBooking();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return forms.form != nullptr; }, 20000));
            BookingFormController& form = *forms.form;
            phone = std::make_unique<PhoneInputWidgetState>();
            form.setPhoneField(phone.get());
            settle(form);
            form.setName(QStringLiteral("Olena"));
            phone->typed(QStringLiteral("671234567"));
            form.pickDay(today().toString("yyyy-MM-dd"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form.tablesLoading(); }, 20000));
            form.pickTime(hour, 0);
            form.tapTile(tile);
            ASSERT_EQ(form.tableId(), tile);
        };
        // The till as it runs now: as started by the test, or started again by an earlier row.
        fill(restarts.empty() ? container : restarts.back()->container, restarts.empty() ? *bookings : *restarts.back()->bookings, element);
        if (HasFatalFailure()) return;
        BookingFormController* form = forms.form.get();
        hook("requests/clear");
        ToastNotification::dismiss();
        const QString madeText = translate(row.opener == Opener::screen ? "bookings.bookingCreated" : "bookings.createSuccess");
        const QString notices[] = {madeText, translate("bookings.createError"), translate("bookings.createOutcomeUnknown")};

        switch (row.loss) {
        case Loss::before: lose("POST", "^/bookings$", "before", 1); break;
        case Loss::after: lose("POST", "^/bookings$", "after", 1); break;
        case Loss::error: lose("POST", "^/bookings$", "error", 1); break;
        case Loss::timeout:
            hook("slow", QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "POST"}, {"path", "^/bookings$"}, {"ms", 60000}}}}});
            break;
        case Loss::afterUnreadable:
            lose("POST", "^/bookings$", "after", 1);
            lose("POST", "^/bookings/search$", "before", 3);
            break;
        case Loss::beforeUnreadable:
            lose("POST", "^/bookings$", "before", 1);
            lose("POST", "^/bookings/search$", "before", 3);
            break;
        }
        QCoro::Task<void> first = form->submitForm();
        if (row.loss == Loss::timeout) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sentIds().isEmpty(); }, 20000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.timerDueIn(30000); }, kWaitBoundMs));
            clock.advance(30000);
        }
        runVoid(std::move(first));
        hook("slow", QJsonObject{{"routes", QJsonArray()}});
        hook("lose", QJsonObject{{"clear", true}});
        const QStringList firstIds = sentIds();
        // Closed before handling: read back as not made, sent once more under the same id.
        ASSERT_EQ(firstIds.size(), row.loss == Loss::before ? 2 : 1);
        EXPECT_EQ(ToastNotification::instance().message(), notices[row.said]);
        EXPECT_EQ(made(firstIds).size(), row.madeFirst ? 1 : 0);
        if (row.said == 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return forms.closed == 1; }, 20000));
            continue;
        }
        EXPECT_EQ(forms.closed, 0);
        ToastNotification::dismiss();

        if (row.restart) {
            // The sheet goes with the process; after the start the booking is entered anew.
            emit form->closeRequested();
            ASSERT_TRUE(QTest::qWaitFor([&] { return forms.closed == 1; }, 20000));
            ASSERT_TRUE(waitBackgroundWork());
            Restarted& again = restart();
            fill(again.container, *again.bookings, row.change == Change::table ? QStringLiteral("105") : element);
            if (HasFatalFailure()) return;
            form = forms.form.get();
        } else if (row.change == Change::time) {
            form->pickTime(hour, 20);
            form->tapTile(element);
        } else if (row.change == Change::table) {
            form->tapTile("105");
        }
        runVoid(form->submitForm());
        ASSERT_TRUE(QTest::qWaitFor([&] { return forms.closed == 1; }, 20000));
        const QStringList ids = sentIds();
        // A booking found made at an earlier try is not sent again; it is said as made then, as made
        // with that try's values when this form's own differ or are another form's.
        const bool foundEarlier = row.said == 2 && row.madeFirst;
        EXPECT_EQ(ToastNotification::instance().message(),
                  foundEarlier && (row.change != Change::none || row.restart) ? translate("bookings.madeEarlier") : madeText);
        ToastNotification::dismiss();
        ASSERT_EQ(ids.size(), foundEarlier ? 1 : 2);
        if (!foundEarlier) {
            EXPECT_EQ(ids.first() == ids.last(), row.change == Change::none && !row.restart);
        }
        const QList<BookingModel> kept = made(ids);
        ASSERT_EQ(kept.size(), 1) << "one booking, made once";
        const bool changedSent = !foundEarlier && row.change != Change::none;
        EXPECT_EQ(kept.first().bookingTime, QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(changedSent && row.change == Change::time ? "20" : "00"));
        EXPECT_EQ(kept.first().tableId.value_or(QString()), changedSent && row.change == Change::table ? QStringLiteral("105") : element);
    }
}

TEST_F(BookingForms, PartySizeStaysWithinOneAndTwenty) {
    BookingModel large;
    large.id = QStringLiteral("large");
    large.numberOfGuests = 25;
    large.bookingDate = clock.now().toLocalTime();
    large.bookingTime = QStringLiteral("19:00");
    const struct {
        const char* name;
        bool edit;
        int fewer;
        int more;
        int expected;
    } cases[] = {
        {"a fresh form", false, 0, 0, 2},
        {"down to one", false, 5, 0, 1},
        {"up to twenty", false, 0, 30, 20},
        {"25 stored opens as 25", true, 0, 0, 25},
        {"25 stored: more does nothing", true, 0, 3, 25},
        {"25 stored: fewer lowers it", true, 1, 0, 24},
    };
    for (const auto& c : cases) {
        BookingFormController form(container);
        if (c.edit) form.setupEdit(nullptr, large, {});
        else form.setupNew(nullptr, clock.now(), {});
        for (int i = 0; i < c.fewer; ++i) form.fewer();
        for (int i = 0; i < c.more; ++i) form.more();
        EXPECT_EQ(form.guests(), c.expected) << c.name;
    }
}

// The checks before the values go, and the map that goes.
TEST_F(BookingForms, TheNewFormHandsItsValuesOnAndClosesOnYesOnly) {
    BookingFormController form(container);
    PhoneInputWidgetState phone;
    form.setPhoneField(&phone);
    QList<QVariantMap> sent;
    bool answer = false;
    form.setupNew(nullptr, clock.now().toLocalTime(), [&](QVariantMap values) -> QCoro::Task<bool> {
        sent << values;
        co_return answer;
    });
    settle(form);
    QSignalSpy closing(&form, &ChoiceSheetController::closeRequested);

    // A blank name is refused under its field, before the table; no toast.
    form.setName(QStringLiteral("   "));
    runVoid(form.submitForm());
    EXPECT_EQ(form.nameError(), translate("bookings.nameRequired"));
    EXPECT_FALSE(phone.errorText().isEmpty());
    EXPECT_FALSE(ToastNotification::instance().shown());
    // No table: the toast, nothing sent.
    form.setName(QStringLiteral("  Olena Kovalenko "));
    phone.typed(QStringLiteral("67 123 45 67"));
    runVoid(form.submitForm());
    EXPECT_TRUE(form.nameError().isEmpty());
    EXPECT_TRUE(ToastNotification::instance().shown());
    EXPECT_EQ(ToastNotification::instance().message(), translate("bookings.tableRequired"));
    EXPECT_TRUE(sent.isEmpty());

    form.pickTime(9, 5);
    form.tapTile("104");
    const QDateTime start = clock.now().toLocalTime();
    const QString expected = json({{"customerName", "Olena Kovalenko"},
                                   {"customerPhone", "+380671234567"},
                                   {"numberOfGuests", 2},
                                   {"bookingDate", start},
                                   {"bookingTime", "09:05"},
                                   {"tableId", "104"},
                                   {"note", QVariant::fromValue(nullptr)}});
    for (const bool yes : {false, true}) {
        answer = yes;
        runVoid(form.submitForm());
        ASSERT_FALSE(sent.isEmpty());
        QVariantMap values = sent.last();
        values.remove(QStringLiteral("bookingId"));
        values.remove(QStringLiteral("triedIds"));
        EXPECT_EQ(json(values), expected);
        EXPECT_FALSE(form.submitting());
        EXPECT_EQ(closing.size(), yes ? 1 : 0);
    }
    ASSERT_EQ(sent.size(), 2);
    // One booking, one id: the second try goes under the id of the first; another form has its own.
    const QString id = sent.first().value(QStringLiteral("bookingId")).toString();
    EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
    EXPECT_EQ(sent.last().value(QStringLiteral("bookingId")).toString(), id);
    // The ids tried before go with a try, so that one whose outcome is not known is looked for.
    EXPECT_EQ(sent.first().value(QStringLiteral("triedIds")).toStringList(), QStringList());
    EXPECT_EQ(sent.last().value(QStringLiteral("triedIds")).toStringList(), QStringList{id});
    BookingFormController another(container);
    another.setupNew(nullptr, clock.now().toLocalTime(), {});
    const QString anotherId = another.formValues().value(QStringLiteral("bookingId")).toString();
    EXPECT_FALSE(anotherId.isEmpty());
    EXPECT_NE(anotherId, id);
    // A picked day goes as its midnight.
    form.sheetClosed();
    runVoid(form.submitForm());
    EXPECT_EQ(sent.size(), 2) << "nothing after the sheet has closed";
}

// A stored phone split into country and number, the stored time read, the day's change told.
TEST_F(BookingForms, TheEditFormStartsFromTheBookingAndTellsADayChange) {
    const struct {
        const char* stored;
        const char* dial;
        const char* national;
        const char* sent;
    } phones[] = {
        {"0671234567", "+380", "671234567", "+380671234567"},
        {"(067) 123-45-67", "+380", "671234567", "+380671234567"},
        {"+380671234567", "+380", "671234567", "+380671234567"},
        {"+1 234 567 8900", "+1", "2345678900", "+12345678900"},
        {"", "+380", "", ""},
        {"12", "+380", "12", "+38012"},
    };
    for (const auto& p : phones) {
        BookingModel booking;
        booking.id = QStringLiteral("b-1");
        booking.customerName = QStringLiteral("Oksana ");
        booking.customerPhone = QString::fromLatin1(p.stored);
        booking.bookingDate = QDateTime(today(), QTime(0, 0), Qt::LocalTime);
        booking.bookingTime = QStringLiteral("19:30");
        booking.tableId = QStringLiteral("103");
        BookingFormController form(container);
        PhoneInputWidgetState phone;
        form.setPhoneField(&phone);
        form.setupEdit(nullptr, booking, {});
        EXPECT_EQ(phone.dialCode(), QLatin1String(p.dial)) << p.stored;
        EXPECT_EQ(phone.text(), QLatin1String(p.national)) << p.stored;
        EXPECT_EQ(form.formValues().value("customerPhone").toString(), QLatin1String(p.sent)) << p.stored;
    }

    const struct {
        const char* stored;
        QTime expected;
    } times[] = {{"19:30", QTime(19, 30)}, {"9:5", QTime(9, 5)}, {"xx:30", QTime(12, 30)}, {"25:00", QTime(12, 0)},
                 {"", QTime(clock.now().toLocalTime().time().hour(), clock.now().toLocalTime().time().minute())}};
    for (const auto& t : times) {
        BookingModel booking;
        booking.id = QStringLiteral("b-1");
        booking.bookingTime = QString::fromLatin1(t.stored);
        booking.bookingDate = clock.now().toLocalTime();
        BookingFormController form(container);
        form.setupEdit(nullptr, booking, {});
        EXPECT_EQ(form.time(), t.expected) << t.stored;
    }

    // A past day's booking keeps its day: saved with "dateChanged" false; another day sends true.
    BookingModel past;
    past.id = QStringLiteral("past");
    past.customerName = QStringLiteral(" Taras ");
    past.customerPhone = QStringLiteral("0501112233");
    past.numberOfGuests = 4;
    past.bookingDate = QDateTime(today().addDays(-3), QTime(0, 0), Qt::LocalTime);
    past.bookingTime = QStringLiteral("18:00");
    past.tableId = QStringLiteral("101");
    past.note = QStringLiteral(" by the window ");
    BookingFormController form(container);
    PhoneInputWidgetState phone;
    form.setPhoneField(&phone);
    form.setupEdit(nullptr, past, {});
    EXPECT_EQ(json(form.formValues()), json({{"customerName", " Taras "},
                                             {"customerPhone", "+380501112233"},
                                             {"bookingDate", past.bookingDate},
                                             {"dateChanged", false},
                                             {"bookingTime", "18:00"},
                                             {"numberOfGuests", 4},
                                             {"tableId", "101"},
                                             {"note", " by the window "}}));
    EXPECT_EQ(form.pickerDay(), today().toString("yyyy-MM-dd")) << "the picker opens on today";
    form.pickDay(today().addDays(2).toString("yyyy-MM-dd"));
    EXPECT_TRUE(form.formValues().value("dateChanged").toBool());
    EXPECT_EQ(form.formValues().value("bookingDate").toDateTime(), QDateTime(today().addDays(2), QTime(0, 0), Qt::LocalTime));
    // Tapping the chosen tile clears it in the edit form.
    form.tapTile("102");
    form.tapTile("102");
    EXPECT_TRUE(form.tableId().isEmpty());
}

// The edited booking's own table shows as chosen; another booking overlapping it stops the save.
TEST_F(BookingForms, TheEditFormChecksItsTableAgainWhenSaving) {
    putBookings(QJsonArray{stored("own", 103, today(), QTime(19, 0)), stored("later", 103, today(), QTime(20, 30))});
    BookingModel own;
    own.id = QStringLiteral("own");
    own.customerName = QStringLiteral("Oksana");
    own.customerPhone = QStringLiteral("+380501112233");
    own.numberOfGuests = 3;
    own.bookingDate = QDateTime(today(), QTime(0, 0), Qt::LocalTime);
    own.bookingTime = QStringLiteral("19:00");
    own.tableId = QStringLiteral("103");
    BookingFormController form(container);
    PhoneInputWidgetState phone;
    form.setPhoneField(&phone);
    int sent = 0;
    form.setupEdit(nullptr, own, [&](QVariantMap) -> QCoro::Task<bool> {
        ++sent;
        co_return false;
    });
    settle(form);
    EXPECT_EQ(look(form, "103"), QStringLiteral("selected"));
    runVoid(form.submitForm());
    EXPECT_EQ(sent, 1);

    // At 20:00 its table meets the later booking and is not chosen; back at 19:00 it is. Then a
    // walk-in lands on the table while the form is open: the save finds it in the day's reload.
    form.pickTime(20, 0);
    form.tapTile("103");
    EXPECT_TRUE(form.tableId().isEmpty()) << "a busy tile is not chosen";
    form.pickTime(19, 0);
    form.tapTile("103");
    ASSERT_EQ(form.tableId(), QStringLiteral("103"));
    putBookings(QJsonArray{stored("own", 103, today(), QTime(19, 0)), stored("later", 103, today(), QTime(20, 30)),
                           stored("walk-in", 103, today(), QTime(19, 30))});
    runVoid(bookings->loadBookingsByDate(form.day()));
    QSignalSpy conflicts(&form, &BookingFormController::conflictFound);
    runVoid(form.submitForm());
    EXPECT_EQ(conflicts.size(), 1);
    EXPECT_EQ(conflicts.first().first().toString(), QStringLiteral("walk-in"));
    EXPECT_EQ(sent, 1) << "nothing sent";
    EXPECT_FALSE(form.submitting());
}

// The bookings tab's new form: the booking reaches the back office; after the sheet has closed
// the tab loads its own day again, which the form had replaced.
TEST_F(BookingForms, ANewBookingFromTheTabReachesTheBackOfficeAndTheTabReloadsItsDay) {
    BookingsTabController tab(container);
    tab.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bookings->state().isLoading; }, 20000));
    tab.newBooking();
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms.form != nullptr; }, 20000));
    BookingFormController& form = *forms.form;
    PhoneInputWidgetState phone;
    form.setPhoneField(&phone);
    settle(form);
    form.pickDay(today().addDays(1).toString("yyyy-MM-dd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.tablesLoading(); }, 20000));
    EXPECT_EQ(bookings->state().dateFilter->date(), today().addDays(1));
    form.setName(QStringLiteral("Olena"));
    phone.typed(QStringLiteral("671234567"));
    form.pickTime(19, 30);
    form.tapTile("111");
    runVoid(form.submitForm());
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms.closed == 1; }, 20000));
    const QList<BookingModel> made = storedOn(today().addDays(1));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made.first().tableId, QStringLiteral("111"));
    EXPECT_EQ(made.first().customerName, QStringLiteral("Olena"));
    EXPECT_EQ(made.first().customerPhone, QStringLiteral("+380671234567"));
    EXPECT_EQ(made.first().bookingTime, QStringLiteral("19:30"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bookings->state().dateFilter->date() == today() && !bookings->state().isLoading; }, 20000));
    EXPECT_EQ(ToastNotification::instance().message(), translate("bookings.createSuccess"));
}

// The tab's edit: the change reaches the back office and the tab's day is loaded again after
// the sheet has closed; a refused save keeps the sheet open.
TEST_F(BookingForms, AnEditFromTheTabReachesTheBackOfficeAndTheTabReloadsItsDay) {
    putBookings(QJsonArray{stored("b-1", 103, today(), QTime(19, 0)), stored("b-2", 104, today().addDays(1), QTime(19, 0))});
    BookingsTabController tab(container);
    tab.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bookings->state().isLoading && tab.cards().size() == 1; }, 20000));
    tab.edit(QStringLiteral("b-1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms.form != nullptr; }, 20000));
    BookingFormController& form = *forms.form;
    PhoneInputWidgetState phone;
    form.setPhoneField(&phone);
    settle(form);
    EXPECT_EQ(phone.text(), QStringLiteral("501112233"));
    form.pickDay(today().addDays(1).toString("yyyy-MM-dd"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.tablesLoading(); }, 20000));
    EXPECT_EQ(look(form, "104"), QStringLiteral("busy"));
    form.tapTile("105");
    form.setName(QStringLiteral("Oksana Melnyk"));

    // A refused save: the back office holds the table; the sheet stays open.
    refuse("PUT", "^/bookings/[^/]+$", 409, QJsonObject{{"message", "Table is already booked"}});
    runVoid(form.submitForm());
    EXPECT_EQ(forms.closed, 0);
    EXPECT_EQ(ToastNotification::instance().message(), translate("bookings.updateError"));
    hook("refuse", QJsonObject{{"routes", QJsonArray()}});
    ToastNotification::dismiss();

    runVoid(form.submitForm());
    ASSERT_TRUE(QTest::qWaitFor([&] { return forms.closed == 1; }, 20000));
    const QList<BookingModel> moved = storedOn(today().addDays(1));
    ASSERT_EQ(moved.size(), 2);
    const std::optional<BookingModel> b1 = bookingWithId(moved, QStringLiteral("b-1"));
    ASSERT_TRUE(b1);
    EXPECT_EQ(b1->tableId, QStringLiteral("105"));
    EXPECT_EQ(b1->customerName, QStringLiteral("Oksana Melnyk"));
    EXPECT_EQ(b1->bookingTime, QStringLiteral("19:00"));
    // The tab's own day, without the booking that moved away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bookings->state().dateFilter->date() == today() && !bookings->state().isLoading; }, 20000));
    EXPECT_TRUE(tab.cards().isEmpty());
    EXPECT_EQ(ToastNotification::instance().message(), translate("bookings.updateSuccess"));
}

}  // namespace booking_form
}  // namespace
