// The bookings tab, its cards, the details and the bookings screen on screen, over a booking
// holder whose store answers from memory.
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/bookings/booking_form.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "support/fake_clock.h"
#include "tables/plan_in_memory.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/long_lists.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {
namespace bookings_view {

// Shows the bookings tab, its details sheet, the bookings screen and the booking forms in a real
// window and checks the controllers' state against the items drawn. A test builds a DayRig, which
// puts notifiers over an in-memory store into the app container and loads the QML. The test then
// drives the controller by its methods or by named buttons, and reads back the controller, the
// items and the store. Loads and sheets run asynchronously, so results are polled with a time
// limit. The container, the message handler and this list of warnings are global, so only one rig
// may live at a time.
QStringList gWarnings;
// Debug and info messages are dropped and the rest is kept, so a QML binding warning raised while
// a rig lives ends up failing the test in the rig's destructor.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // The holder logs the failed loads the tests cause.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith(QLatin1String("BookingProvider:"))) gWarnings << message;
}

// The day's bookings from memory; a failing store refuses everything.
class DayStore final : public BookingRepository {
public:
    // Answers whatever `fail` says, as do the search, the load by status, create, update and sync;
    // the flag is read by the dated load, the delete and the status changes.
    QCoro::Task<Result<QList<BookingModel>>> getBookings() override { co_return QList<BookingModel>(day); }
    // The date is ignored, so whichever day is asked for gets the same list; tests that change the
    // day must check the selected date as well as the cards.
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime) override {
        // Counted before the failure check, so a refused load counts too and a test can tell that
        // a load was started at all.
        ++loads;
        if (fail) co_return std::unexpected(ServerFailure(QStringLiteral("down")));
        co_return QList<BookingModel>(day);
    }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString) override { co_return QList<BookingModel>(day); }
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString) override { co_return QList<BookingModel>(day); }
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> updateBooking(QString, BookingChanges) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> confirmBooking(QString id) override { co_return setStatus(id, QStringLiteral("CONFIRMED")); }
    QCoro::Task<Result<BookingModel>> cancelBooking(QString id) override { co_return setStatus(id, QStringLiteral("CANCELLED")); }
    // An id that is not in the list still counts as success, with nothing removed.
    QCoro::Task<Result<void>> deleteBooking(QString id) override {
        if (fail) co_return std::unexpected(ServerFailure(QStringLiteral("down")));
        day.removeIf([&](const BookingModel& b) { return b.id == id; });
        co_return Result<void>{};
    }
    QCoro::Task<Result<void>> syncBookings() override { co_return Result<void>{}; }

    // Changes the booking inside `day` and returns a copy of it, so a test can read the new status
    // straight from the store. An unknown id gives a failure and leaves the list as it was.
    Result<BookingModel> setStatus(const QString& id, const QString& status) {
        if (fail) return std::unexpected(ServerFailure(QStringLiteral("down")));
        for (BookingModel& b : day)
            if (b.id == id) {
                // Written without looking at the status before it; which changes are offered for a
                // booking is left to the screens.
                b.status = status;
                return b;
            }
        return std::unexpected(ServerFailure(QStringLiteral("none")));
    }

    // Open to the tests, which swap the list or set `fail` between two loads to act as a back
    // office that changes or goes down.
    QList<BookingModel> day;
    bool fail = false;
    int loads = 0;
};

// Builds a booking for three guests on 15 December 2026, the day the rig's clock stands on. Name
// and note are read as UTF-8, the other texts as Latin-1. A null table or note leaves that field
// at its default, which differs from passing an empty text.
BookingModel booking(const char* id, const char* name, const char* time, const char* status, const char* tableId = nullptr,
                     const char* note = nullptr) {
    BookingModel b;
    b.id = QString::fromLatin1(id);
    b.customerName = QString::fromUtf8(name);
    b.customerPhone = QStringLiteral("+380501112233");
    b.numberOfGuests = 3;
    // The date carries midnight and the start is kept apart as text in `bookingTime`; a test that
    // needs a time within the date sets it afterwards.
    b.bookingDate = QDateTime(QDate(2026, 12, 15), QTime(0, 0));
    b.bookingTime = QString::fromLatin1(time);
    b.status = QString::fromLatin1(status);
    if (tableId) b.tableId = QString::fromLatin1(tableId);
    if (note) b.note = QString::fromUtf8(note);
    return b;
}

// Six bookings with six different statuses, so a filter on one status leaves one card. They are
// deliberately not in order of start (19:30, 12:00, 13:15 and so on), which lets the order of the
// cards be checked, and b-5 has neither name nor time.
QList<BookingModel> aDay() {
    return {booking("b-1", "Oksana Melnyk", "19:30", "PENDING", "7", "Window seat, a birthday cake at nine"),
            booking("b-2", "Taras", "12:00", "CONFIRMED", "8"),
            booking("b-3", "Iryna", "13:15", "CANCELLED"),
            booking("b-4", "Petro", "18:00", "COMPLETED", "42"),
            booking("b-5", "", "", "NO_SHOW"),
            booking("b-6", "Marta", "21:00", "WAITING")};
}

// Switches the language for a scope and goes back to the fallback in the destructor, so a test
// that stops early at an ASSERT does not leave Arabic on for the next one. Declare it before the
// rig, so that the window is gone before the language changes back.
struct DayLanguage {
    explicit DayLanguage(const char* locale) { EXPECT_TRUE(switchLocale(QString::fromLatin1(locale))); }
    ~DayLanguage() { switchLocale(kFallbackLocale); }
};

// A window of the theme's background with the bookings tab in it, over holders of its own.
struct DayRig {
    // The store is filled and its failure set before any QML exists, because the tab loads its day
    // by itself once it is created. Pass `withTab` as false for tests that open a screen or a form
    // of their own on the bare root.
    explicit DayRig(QList<BookingModel> day = {}, bool dark = false, bool withTab = true, bool failing = false)
        : get(store), confirm(store), cancel(store), remove(store) {
        store.day = std::move(day);
        store.fail = failing;
        // Only the sources these tests reach are filled in; the others keep their defaults.
        BookingNotifier::Sources sources;
        sources.getBookingsByDate = &get;
        sources.confirmBooking = &confirm;
        sources.cancelBooking = &cancel;
        sources.deleteBooking = &remove;
        bookings = std::make_shared<BookingNotifier>(sources);
        // The sources are given by position: the first lists the tables, the fifth reads the
        // floors, and both are built over the same `plan`.
        tables = std::make_shared<TableNotifier>(TableNotifier::Sources{&planTables, nullptr, nullptr, nullptr, &hierarchy, nullptr});
        // The overrides go in before the container is made the app's and before the QML is
        // created, so the controllers find these holders from the start.
        container.overrideWith(bookingProvider, bookings);
        container.overrideWith(tableNotifierProvider, tables);
        container.overrideWith(ticketProvider, std::make_shared<TicketNotifier>(TicketNotifier::Sources{}));
        setAppContainer(&container);
        // Cleared before the handler goes in, so messages left from an earlier rig are not charged
        // to this one.
        gWarnings.clear();
        _previous = qInstallMessageHandler(collectWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(360, 720);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // The root is put together from text, and the last piece brings the closing brace. Without
        // the tab and dark, for example, it is a Rectangle with only a `Component.onCompleted:
        // Theme.setMode(2)`. The mode is set in the light case too, so the look does not hang on a
        // default.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (withTab ? "BookingsTab {}\n" : "") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/bookings_host.qml")));
        // `create()` hands over ownership, which the unique pointer takes. When the QML does not
        // compile the result is null, and the error text is reported before the constructor gives
        // up.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return;
        // This sets only the visual parent; the object still belongs to `root`, which is why the
        // destructor can drop it while the view lives on.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(360, 720));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Takes the window down in order: animations come to rest, the QML goes while the container
    // and its holders still stand, and posted events such as deferred deletes run. Only then are
    // the message handler and the container taken away, so warnings raised during the teardown are
    // counted as well.
    ~DayRig() {
        EXPECT_TRUE(waitStill(view));
        root.reset();
        EXPECT_TRUE(waitPostedEvents());
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gWarnings.isEmpty()) << gWarnings.join(u'\n').toStdString();
    }

    // Looks among the items shown, so the tests read a null result as "not on screen" and use it
    // to check that something is absent.
    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    // Looks under the root first and then under the whole content item, because a bookings screen
    // opened over the host need not be a child of it. After 20 seconds it fails the test and
    // returns null, but does not stop the test, so callers follow it with an ASSERT.
    BookingsTabController* tab() const {
        BookingsTabController* found = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            found = root ? root->findChild<BookingsTabController*>() : nullptr;
            if (!found) found = view.contentItem()->findChild<BookingsTabController*>();
            return found != nullptr;
        }, 20000));
        return found;
    }
    // Emits the button's `clicked` signal instead of sending a mouse event, so a button scrolled
    // out of view or lying under another item still reacts. Returns false when no such item is
    // shown, and otherwise runs the posted events before it returns.
    bool click(const char* name) {
        QQuickItem* button = item(QString::fromLatin1(name));
        if (!button) return false;
        QMetaObject::invokeMethod(button, "clicked");
        return waitPostedEvents();
    }
    // Waits for the load to end, then for its events, then for the animations, since each step can
    // start the next. Call it after the change that starts the load: with no load under way the
    // first wait passes at once.
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bookings->state().isLoading; }, 20000));
        EXPECT_TRUE(waitPostedEvents());
        EXPECT_TRUE(waitStill(view));
    }
    // Checks the window once its sheets have come in and its loaders are done.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(waitStill(view));
        // Faults are reported without stopping, so the screenshot below is saved for a faulty
        // screen too and shows what went wrong.
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    // Time stands at 09:30 on 15 December 2026, the day of the sample bookings, so "today" does
    // not depend on when the tests run. Declared first, it is in place before the holders are
    // built and outlasts them.
    FakeClock clock{QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC)};
    // The order of these members matters: the use cases are constructed from `plan` and `store`,
    // so both must be declared before them.
    PlanInMemory plan;
    GetTablesUseCase planTables{plan};
    GetTableHierarchyUseCase hierarchy{plan};
    DayStore store;
    GetBookingsByDateUseCase get;
    ConfirmBookingUseCase confirm;
    CancelBookingUseCase cancel;
    DeleteBookingUseCase remove;
    std::shared_ptr<BookingNotifier> bookings;
    std::shared_ptr<TableNotifier> tables;
    state::ProviderContainer container;
    // Declared after the container, so the window and its engine are destroyed before the holders
    // the QML reads.
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    // The handler that was in place before this rig, put back by the destructor.
    QtMessageHandler _previous = nullptr;
};

}  // namespace bookings_view
}  // namespace

using namespace bookings_view;

// Runs the same day in light, dark and right-to-left looks. The counts and the sorted first card
// are compared in English only, as their texts are translated; the number of cards must hold in
// each language.
TEST(BookingsView, TheDayWithItsChipsCountsAndCards) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } looks[] = {{"bookings_tab_light", false, "en_US"}, {"bookings_tab_dark", true, "en_US"}, {"bookings_tab_arabic", false, "ar_SA"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        // Comes before the rig, so the QML is created with this language already chosen.
        const DayLanguage language(look.locale);
        DayRig rig(aDay(), look.dark);
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
        EXPECT_EQ(tab->cards().size(), 6);
        if (QString::fromLatin1(look.locale) == QLatin1String("en_US")) {
            EXPECT_EQ(tab->countText(), QStringLiteral("6 bookings"));
            // The list runs by start; the empty start of the no-show comes first.
            EXPECT_EQ(tab->cards().first().toMap().value("id"), QStringLiteral("b-5"));
            // The booking has no name to take a letter from, so its card shows a question mark.
            EXPECT_EQ(tab->cards().first().toMap().value("initial"), QStringLiteral("?"));
        }
        // Filter 1 keeps the pending bookings, here b-1 alone, and filter 0 brings the six back.
        // The single card also checks the singular form of the count.
        tab->setFilter(1);
        rig.settle();
        ASSERT_EQ(tab->cards().size(), 1);
        if (QString::fromLatin1(look.locale) == QLatin1String("en_US")) {
            EXPECT_EQ(tab->countText(), QStringLiteral("1 booking"));
        }
        EXPECT_TRUE(rig.item("bookingCardAccept"));
        tab->setFilter(0);
        rig.settle();
        // Taken after the filter is reset, so the picture shows the full day.
        rig.inspect(QString::fromLatin1(look.shot));
    }
}

// Pairs each status with the exact set of buttons on its card. Other spellings count as well:
// "accepted" behaves as confirmed and "CANCELED" as cancelled. A status the cards have no special
// case for, "WAITING", gets edit and delete, as completed and no-show do.
TEST(BookingsView, EachStatusCardOnItsOwn) {
    const struct {
        const char* shot;
        BookingModel booking;
        QStringList buttons;
    } cases[] = {
        {"bookings_card_pending_light", booking("p", "Oksana", "19:30", "PENDING", "7", "Window seat"),
         {"bookingCardAccept", "bookingCardCancel", "bookingCardEdit", "bookingCardDelete"}},
        {"bookings_card_confirmed_light", booking("c", "Taras", "12:00", "accepted", "8"), {"bookingCardCancel", "bookingCardEdit", "bookingCardDelete"}},
        {"bookings_card_cancelled_light", booking("x", "Iryna", "13:15", "CANCELED"), {"bookingCardDelete"}},
        {"bookings_card_completed_light", booking("d", "Petro", "18:00", "COMPLETED", "42"), {"bookingCardEdit", "bookingCardDelete"}},
        {"bookings_card_no_show_light", booking("n", "", "", "NO_SHOW"), {"bookingCardEdit", "bookingCardDelete"}},
        {"bookings_card_other_light", booking("o", "Marta", "21:00", "WAITING"), {"bookingCardEdit", "bookingCardDelete"}},
    };
    const QStringList all = {"bookingCardAccept", "bookingCardCancel", "bookingCardEdit", "bookingCardDelete"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        DayRig rig({c.booking});
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        // Waits for the card to be drawn and not just for the controller to hold it, because the
        // buttons are looked up among the shown items.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingCard") != nullptr; }, 20000));
        // Goes through the four buttons and not only the expected ones, so a button that should be
        // missing fails the test too.
        for (const QString& name : all) EXPECT_EQ(rig.item(name) != nullptr, c.buttons.contains(name)) << name.toStdString();
        rig.inspect(QString::fromLatin1(c.shot));
    }
}

// Tells three outcomes of a load apart: nothing booked, a failure with bookings to keep, and a
// failure with nothing to show for that day.
TEST(BookingsView, EmptyAndErrorDays) {
    {
        DayRig rig;
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        // `isLoading` is also false before the first load begins, so the count of loads shows that
        // one has really run before the empty view is judged.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store.loads > 0 && !rig.bookings->state().isLoading; }, 20000));
        rig.settle();
        EXPECT_EQ(tab->view(), BookingsTabController::View::Empty);
        EXPECT_TRUE(rig.item("bookingsEmpty"));
        rig.inspect(QStringLiteral("bookings_tab_empty_light"));
    }
    {
        // A failed reload keeps the bookings in view.
        DayRig rig(aDay());
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
        // Set only after the first load has filled the list, so it is the reload that fails.
        rig.store.fail = true;
        tab->refresh();
        rig.settle();
        // The error is recorded in the state, yet the view stays on the list: bookings already
        // loaded for the same day win over the error.
        EXPECT_TRUE(rig.bookings->state().error);
        EXPECT_EQ(tab->view(), BookingsTabController::View::List);
        EXPECT_FALSE(rig.item("bookingsError"));
    }
    {
        // A failed load of another day shows the error under that day, not the day before.
        DayRig rig(aDay());
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
        const QDate shown = tab->selectedDate();
        rig.store.fail = true;
        tab->nextDay();
        rig.settle();
        // The day moves on although its load failed. Keeping the old cards here would show the
        // bookings of the 15th under the 16th.
        EXPECT_EQ(tab->selectedDate(), shown.addDays(1));
        EXPECT_TRUE(rig.item("bookingsError"));
        EXPECT_FALSE(rig.item("bookingCard"));
        EXPECT_TRUE(tab->cards().isEmpty());
    }
    // An empty day that fails shows the error; the retry loads the same day again.
    DayRig rig({}, false, true, true);
    BookingsTabController* tab = rig.tab();
    ASSERT_TRUE(tab);
    // The store fails from the first load on, so there are no cards to fall back on and the view
    // is Error and not Empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::Error; }, 20000));
    EXPECT_TRUE(rig.item("bookingsError"));
    rig.inspect(QStringLiteral("bookings_tab_error_light"));
    const QDate shown = tab->selectedDate();
    // The store recovers and gets bookings before the retry, so the list can only come from a new
    // load.
    rig.store.fail = false;
    rig.store.day = aDay();
    tab->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
    // The store answers alike for any date, so the list alone would not show that the retry stayed
    // on the same day.
    EXPECT_EQ(tab->selectedDate(), shown);
}

// A tap on the day opens the shared date picker on the day shown; the day picked is loaded.
TEST(BookingsView, TheDayCardPicksADayOnTheDatePicker) {
    DayRig rig(aDay());
    BookingsTabController* tab = rig.tab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
    const QDate shown = tab->selectedDate();
    QQuickItem* card = rig.item(QStringLiteral("bookingsDate"));
    ASSERT_TRUE(card);
    // A real mouse press at the centre of the card, unlike the rig's `click`, so this also checks
    // that the card can be hit where it is drawn.
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item(QStringLiteral("datePickerConfirm")) != nullptr; }, 20000));
    const QString next = shown.addDays(1).toString(Qt::ISODate);
    // The cells are named by ISO date: with 15 December shown, the one looked for is
    // `day-2026-12-16`.
    QQuickItem* cell = rig.item(QStringLiteral("day-") + next);
    ASSERT_TRUE(cell);
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint());
    // Lets the tap on the cell take effect before the picker is confirmed; otherwise the day that
    // was already chosen could be taken.
    ASSERT_TRUE(waitPostedEvents());
    ASSERT_TRUE(rig.click("datePickerConfirm"));
    rig.settle();
    EXPECT_EQ(tab->selectedDate(), shown.addDays(1));
    EXPECT_FALSE(rig.item(QStringLiteral("datePickerConfirm")));
}

// Opens the details from a pending card in three looks, then cancels from the sheet and follows
// the change through to the store and back to the list.
TEST(BookingsView, DetailsOfAPendingBookingWithCheckInAndCancel) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } looks[] = {{"bookings_details_light", false, "en_US"}, {"bookings_details_dark", true, "en_US"},
                 {"bookings_details_arabic", false, "ar_SA"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        const DayLanguage language(look.locale);
        DayRig rig(aDay(), look.dark);
        BookingsTabController* tab = rig.tab();
        ASSERT_TRUE(tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
        // With the pending filter on, b-1 is the only card, so looking up "bookingCard" cannot hit
        // another booking.
        tab->setFilter(1);
        rig.settle();
        QQuickItem* card = rig.item("bookingCard");
        ASSERT_TRUE(card);
        QMetaObject::invokeMethod(card, "opened");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingDetailsCheckIn") != nullptr; }, 20000));
        EXPECT_TRUE(rig.item("bookingDetailsCancel"));
        // The table row is there because b-1 has a table id.
        EXPECT_TRUE(rig.item("bookingDetailsTable"));
        rig.inspect(QString::fromLatin1(look.shot));
    }
    // Cancel closes the sheet and cancels at the back office.
    DayRig rig(aDay());
    BookingsTabController* tab = rig.tab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
    tab->setFilter(1);
    rig.settle();
    QMetaObject::invokeMethod(rig.item("bookingCard"), "opened");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingDetailsCancel") != nullptr; }, 20000));
    ASSERT_TRUE(rig.click("bookingDetailsCancel"));
    // The store keeps its own order, in which b-1 is first whatever the cards are sorted by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store.day.first().status == QLatin1String("CANCELLED"); }, 20000));
    rig.settle();
    // The pending filter is still on and no pending booking is left, so the view is Empty although
    // the store still holds six.
    EXPECT_EQ(tab->view(), BookingsTabController::View::Empty);
}

// Reads the details map from the controller without opening the sheet, for the cases where a field
// is missing or has to be derived.
TEST(BookingsView, DetailsRowsFollowTheBooking) {
    BookingModel anna = booking("t", "Anna", "", "CONFIRMED");
    // `bookingTime` is empty here, so the time shown has to come from the date itself: 20:15.
    anna.bookingDate = QDateTime(QDate(2026, 12, 15), QTime(20, 15));
    DayRig rig({anna, booking("u", "Bohdan", "10:00", "pending", "9")});
    BookingsTabController* tab = rig.tab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::List; }, 20000));
    const QVariantMap noTable = tab->details(QStringLiteral("t"));
    EXPECT_EQ(noTable.value("time"), QStringLiteral("20:15"));
    EXPECT_FALSE(noTable.value("hasTable").toBool());
    EXPECT_FALSE(noTable.value("pending").toBool());
    const QVariantMap elsewhere = tab->details(QStringLiteral("u"));
    EXPECT_TRUE(elsewhere.value("pending").toBool());
    // The rig's plan has no table 9, so the floor is a dash and the table's name is made from its
    // id. The lower-case "pending" above still counts as pending.
    EXPECT_EQ(elsewhere.value("floor"), QStringLiteral("-"));
    EXPECT_EQ(elsewhere.value("table"), QStringLiteral("Table 9"));
    // An unknown id gives an empty map, not one with blank fields.
    EXPECT_TRUE(tab->details(QStringLiteral("none")).isEmpty());
}

TEST(BookingsView, DeleteAsksFirst) {
    DayRig rig({booking("x", "Iryna", "13:15", "CANCELLED")});
    BookingsTabController* tab = rig.tab();
    ASSERT_TRUE(tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingCardDelete") != nullptr; }, 20000));
    ASSERT_TRUE(rig.click("bookingCardDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingsDeleteNo") != nullptr; }, 20000));
    ASSERT_TRUE(rig.click("bookingsDeleteNo"));
    // The question has gone, and nothing was deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingsDeleteNo") == nullptr; }, kWaitBoundMs));
    // Gives a delete started by mistake the time to reach the store; checking the size at once
    // could pass too early.
    ASSERT_TRUE(waitStill(rig.view));
    EXPECT_EQ(rig.store.day.size(), 1);
    // The question is asked again from the start, which also shows that a "no" leaves the card
    // usable.
    ASSERT_TRUE(rig.click("bookingCardDelete"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingsDeleteYes") != nullptr; }, 20000));
    ASSERT_TRUE(rig.click("bookingsDeleteYes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.store.day.isEmpty(); }, 20000));
    // The last card goes and the view turns to Empty without the test asking for a reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->view() == BookingsTabController::View::Empty; }, 20000));
}

TEST(BookingsView, TheScreenShowsOfTheDayAndCloses) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } looks[] = {{"bookings_screen_light", false, "en_US"}, {"bookings_screen_dark", true, "en_US"},
                 {"bookings_screen_arabic", false, "ar_SA"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        const DayLanguage language(look.locale);
        // The tab is left out, so the one controller that `tab()` can find is that of the screen.
        DayRig rig(aDay(), look.dark, false);
        bool closed = false;
        // The lambda captures nothing and gets its pointers as arguments. Arguments are copied
        // into the coroutine's frame, while captures would go with the temporary lambda at the end
        // of this statement, before the screen is closed.
        startDetached([](QQuickItem* host, bool* done) -> QCoro::Task<void> {
            co_await showBookingsScreen(host);
            *done = true;
        }(rig.root.get(), &closed), QStringLiteral("test: screen"));
        BookingsTabController* screen = rig.tab();
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->screen());
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->view() == BookingsTabController::View::List; }, 20000));
        if (QString::fromLatin1(look.locale) == QLatin1String("en_US")) {
            screen->setFilter(1);
            rig.settle();
            // The screen counts differently from the tab: the bookings shown over those of the
            // day, one pending out of six.
            EXPECT_EQ(screen->countText(), QStringLiteral("Showing 1/6"));
            screen->setFilter(0);
            rig.settle();
        }
        rig.inspect(QString::fromLatin1(look.shot));
        ASSERT_TRUE(rig.click("bookingsClose"));
        // The flag is set only once `showBookingsScreen` has returned, so this checks that closing
        // ends the awaited call and does not merely hide the screen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 20000));
    }
}

// ---- the booking forms ----

namespace {
namespace bookings_view {

// Gives the element and its properties different ids, 101 and 1 for the first table, so code that
// mixes the two up is noticed. Bookings and tiles go by the element's id.
TableElement planned(qint64 id, const char* type, const char* label, qint64 numbering, TableStatus status = TableStatus::free) {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    e.properties.id = id - 100;
    e.properties.label = QString::fromUtf8(label);
    e.properties.numbering = numbering;
    e.status = status;
    return e;
}

// Two floors; the hall has a booked table (103), an occupied one (104), an unlabelled one and a bar.
QList<FloorHierarchy> aPlan() {
    // The ids are unique across the floors, since tiles are found by names such as
    // `bookingTile_105`. Labels and ids differ too: table 103 is labelled "3".
    FloorHierarchy ground;
    ground.id = 1;
    ground.floor = 1;
    ground.floorName = QStringLiteral("Ground floor");
    ground.rooms = {RoomModel{1, QStringLiteral("Hall"),
                              {planned(101, "square", "1", 1), planned(102, "round", "2", 2), planned(103, "square", "3", 3),
                               planned(104, "round", "4", 4, TableStatus::occupied), planned(105, "square", "Window", 5),
                               planned(106, "square", "", 6), planned(110, "bar", "Bar", 10)}},
                    RoomModel{2, QStringLiteral("VIP hall"), {planned(107, "square", "VIP 1", 7)}}};
    FloorHierarchy terrace;
    terrace.id = 2;
    terrace.floor = 2;
    terrace.floorName = QStringLiteral("Terrace");
    terrace.rooms = {RoomModel{3, QStringLiteral("Terrace"), {planned(111, "round", "T1", 11), planned(112, "round", "T2", 12)}}};
    return {ground, terrace};
}

// `ended` is shared: a test that stops early leaves the sheet to its rig, which outlives the flag.
QCoro::Task<void> showNewForm(QQuickItem* host, QDateTime start, BookingSubmit onSubmit, std::shared_ptr<bool> ended) {
    // The parameters are taken by value because the caller does not wait: they have to live in the
    // coroutine's frame until the form closes. Only `host` is a plain pointer, so the rig must
    // outlive the form.
    co_await appContainer().read(bookingFormProvider).show(host, std::move(start), std::move(onSubmit));
    *ended = true;
}

QCoro::Task<void> showEditForm(QQuickItem* host, BookingModel booking, std::shared_ptr<bool> ended) {
    // The submit handler answers no, so it gives no reason for the edit form to close; the tests
    // end it by its close button.
    co_await appContainer().read(bookingEditProvider).show(host, std::move(booking), [](QVariantMap) -> QCoro::Task<bool> { co_return false; });
    *ended = true;
}

// Waits for the controller and then for its tables, so a caller can pick tables at once. It needs
// a plan: without one `hasPlan()` is what the wait would fail on, so the test without tables looks
// for the controller itself.
BookingFormController* shownForm(DayRig& rig) {
    BookingFormController* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (found = rig.view.contentItem()->findChild<BookingFormController*>()) != nullptr; }, 20000));
    if (found) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !found->tablesLoading() && found->hasPlan(); }, 20000));
    }
    return found;
}

// The form's body scrolled to its end, where the tables are.
void scrollToTables(DayRig& rig) {
    // An ASSERT here leaves only this helper, so after a failure the calling test goes on.
    auto* body = qobject_cast<QQuickItem*>(rig.view.contentItem()->findChild<QObject*>(QStringLiteral("bookingFormBody")));
    ASSERT_TRUE(body);
    // Content of 900 in a body of 600 scrolls to 300. When the content is shorter than the body
    // the difference is negative, and the bound keeps the position at 0.
    body->setProperty("contentY", std::max(0.0, body->property("contentHeight").toReal() - body->height()));
}

// Gives the look of one tile as the controller reports it, drawn or not. An empty text means there
// is no tile with that id, which is how the tests check that the bar is left out.
QString tileLook(const BookingFormController& form, const QString& id) {
    for (const QVariant& tile : form.tiles())
        if (tile.toMap().value("id") == id) return tile.toMap().value("look").toString();
    return {};
}

}  // namespace bookings_view
}  // namespace

// A room of thousands of tables opens the new and the edit form as one of a few does: the tiles
// come in lines as a flow lays them, only the lines in sight are made, and the last table is
// reached by scrolling the tiles within the form.
TEST(BookingsView, ARoomOfThousandsOfTablesMakesOnlyTheTilesInSight) {
    constexpr int kTables = 2000;
    const struct {
        const char* name;
        bool edit;
    } cases[] = {{"the new form", false}, {"the edit form", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DayRig rig({booking("b-1", "Oksana", "19:00", "PENDING", "103")}, false, false);
        QList<FloorHierarchy> plan = aPlan();
        for (int k = 0; k < kTables; ++k) {
            TableElement table;
            // The added ids run from 1000 to 2999, clear of the 101 to 112 of the plan, and keep
            // its distance of 100 between element and properties.
            table.id = 1000 + k;
            table.type = QStringLiteral("square");
            table.properties.id = 900 + k;
            table.properties.label = QStringLiteral("T%1").arg(k);
            table.properties.numbering = 100 + k;
            // Appended to the first room of the first floor, so the last of these is also the last
            // tile of that room.
            plan[0].rooms[0].elements << table;
        }
        // Replaced before the form is opened, because the form loads the plan as it opens.
        rig.plan.plan.floors = plan;
        const auto ended = std::make_shared<bool>(false);
        if (c.edit)
            startDetached(showEditForm(rig.root.get(), rig.store.day.first(), ended), QStringLiteral("test: edit"));
        else
            startDetached(showNewForm(rig.root.get(), QDateTime(QDate(2026, 12, 15), QTime(11, 30)), {}, ended), QStringLiteral("test: form"));
        BookingFormController* form = shownForm(rig);
        ASSERT_TRUE(form);
        // Narrows the new form down to the crowded room; the edit form is checked just as it
        // opens.
        if (!c.edit) {
            form->chooseFloor(0);
            form->chooseRoom(0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingTile_101") != nullptr; }, kWaitBoundMs));
        // The controller holds a tile for each table, the room's own ones on top of the 2000,
        // while the count below is of the items really created.
        EXPECT_GT(form->tiles().size(), kTables);
        EXPECT_LT(test::madeUnder(rig.view.contentItem(), QStringLiteral("bookingTile_")), 200) << "tiles made for one screen";
        QQuickItem* tiles = rig.item("bookingFormTiles");
        ASSERT_TRUE(tiles) << "no list view";
        // The last tile is looked up right after this with no scrolling in between, so this check
        // has to leave the list at its end.
        EXPECT_TRUE(test::makesOnlyRowsInSight(tiles, 60));
        const QString last = QStringLiteral("bookingTile_%1").arg(1000 + kTables - 1);
        ASSERT_TRUE(rig.item(last)) << "the last table is not drawn";
        // It is chosen there, as any other.
        scrollToTables(rig);
        ASSERT_TRUE(waitStill(rig.view));
        // The temporary byte array lives until the end of the full statement, so the pointer stays
        // valid during the call.
        ASSERT_TRUE(rig.click(last.toLatin1().constData()));
        EXPECT_EQ(form->tableId(), QString::number(1000 + kTables - 1));
        rig.inspect(QStringLiteral("bookings_form_%1_tables%2").arg(kTables).arg(c.edit ? "_edit" : ""));
        ASSERT_TRUE(rig.click("bookingFormClose"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
    }
}

TEST(BookingsView, TheNewFormWithAFloorARoomABusyAndAChosenTable) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } looks[] = {{"bookings_form_light", false, "en_US"}, {"bookings_form_dark", true, "en_US"}, {"bookings_form_arabic", false, "ar_SA"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        const DayLanguage language(look.locale);
        // One booking at 19:00 on table 103. It makes that table busy only once the form's own
        // time comes near it.
        DayRig rig({booking("b-1", "Oksana", "19:00", "PENDING", "103")}, look.dark, false);
        rig.plan.plan.floors = aPlan();
        const auto ended = std::make_shared<bool>(false);
        startDetached(showNewForm(rig.root.get(), QDateTime(QDate(2026, 12, 15), QTime(11, 30)), {}, ended), QStringLiteral("test: form"));
        BookingFormController* form = shownForm(rig);
        ASSERT_TRUE(form);
        EXPECT_TRUE(rig.item("bookingFormFilters"));
        form->chooseFloor(0);
        form->chooseRoom(0);
        // The form opens at 11:30; moving it to 19:00 puts it on the same start as the booking of
        // table 103.
        form->pickTime(19, 0);
        form->setName(QStringLiteral("Olena Kovalenko"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingTile_105") != nullptr; }, kWaitBoundMs));
        ASSERT_TRUE(rig.click("bookingTile_105"));
        EXPECT_EQ(form->tableId(), QStringLiteral("105"));
        // Two different reasons for a table being taken: 103 is booked for the chosen time, while
        // 104 is marked occupied in the plan. The bar is an element of the room but not a table,
        // so it has no tile.
        EXPECT_EQ(tileLook(*form, "103"), QStringLiteral("busy"));
        EXPECT_EQ(tileLook(*form, "104"), QStringLiteral("occupied"));
        EXPECT_EQ(tileLook(*form, "110"), QString()) << "no bar";
        scrollToTables(rig);
        rig.inspect(QString::fromLatin1(look.shot));
        // A busy table names who holds it and stays unchosen.
        ASSERT_TRUE(rig.click("bookingTile_103"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingConflictTitle") != nullptr; }, 20000));
        QQuickItem* label = rig.item("bookingConflictTable");
        ASSERT_TRUE(label);
        // The notice names the table by its label, "3", and not by its id, 103.
        EXPECT_EQ(label->property("text").toString(), QStringLiteral("3"));
        // The earlier choice survives the tap on the busy table; it is neither replaced nor
        // cleared.
        EXPECT_EQ(form->tableId(), QStringLiteral("105"));
        ASSERT_TRUE(rig.click("bookingConflictOk"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingConflictTitle") == nullptr; }, 20000));
        ASSERT_TRUE(rig.click("bookingFormClose"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
    }
}

// The form marks its tables only against the bookings of its own day: when those cannot be
// read, it says so above the tables rather than showing them all free.
TEST(BookingsView, AFormWhoseDayDidNotLoadSaysSo) {
    DayRig rig({booking("b-1", "Oksana", "19:00", "PENDING", "103")}, false, false);
    rig.plan.plan.floors = aPlan();
    const auto ended = std::make_shared<bool>(false);
    startDetached(showNewForm(rig.root.get(), QDateTime(QDate(2026, 12, 15), QTime(11, 30)), {}, ended), QStringLiteral("test: form"));
    BookingFormController* form = shownForm(rig);
    ASSERT_TRUE(form);
    form->pickTime(19, 0);
    // Shows that the bookings of the 15th were read and are matched, so the missing message below
    // really means a day that loaded.
    EXPECT_EQ(tileLook(*form, "103"), QStringLiteral("busy"));
    EXPECT_FALSE(rig.item("bookingFormBookingsError"));

    rig.store.fail = true;
    // Another day needs a load of its own, and the store now refuses it.
    form->pickDay(QStringLiteral("2026-12-16"));
    rig.settle();
    scrollToTables(rig);
    (void)QTest::qWaitFor([&] { return rig.item("bookingFormBookingsError") != nullptr; }, kWaitBoundMs);
    // The result of the wait is dropped on purpose, and the lookup after it decides whether the
    // test fails.
    QQuickItem* said = rig.item("bookingFormBookingsError");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->property("text").toString(), translate(QStringLiteral("bookings.errorLoading")));

    // Back on a day that can be read, the message has to go away again and not stay from the
    // failed day.
    rig.store.fail = false;
    form->pickDay(QStringLiteral("2026-12-15"));
    rig.settle();
    (void)QTest::qWaitFor([&] { return rig.item("bookingFormBookingsError") == nullptr; }, kWaitBoundMs);
    EXPECT_FALSE(rig.item("bookingFormBookingsError"));
    ASSERT_TRUE(rig.click("bookingFormClose"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
}

// A form opened on a past day offers today as its first day and opens its picker there.
TEST(BookingsView, TheDatePickerOfAPastDayStartsOnToday) {
    DayRig rig({}, false, false);
    rig.plan.plan.floors = aPlan();
    const auto ended = std::make_shared<bool>(false);
    // The start lies five days before the rig's today, the 15th.
    startDetached(showNewForm(rig.root.get(), QDateTime(QDate(2026, 12, 10), QTime(19, 0)), {}, ended), QStringLiteral("test: form"));
    BookingFormController* form = shownForm(rig);
    ASSERT_TRUE(form);
    ASSERT_TRUE(rig.click("bookingFormDate"));
    auto* picker = rig.view.contentItem()->findChild<QObject*>(QStringLiteral("datePicker"));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("visible").toBool(); }, 20000));
    // The picker opens on the 15th and not on the form's 10th, which lies before its earliest day.
    // The latest day is one year after today.
    EXPECT_EQ(picker->property("day").toString(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(picker->property("earliest").toString(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(picker->property("latest").toString(), QStringLiteral("2027-12-15"));
    // The picker lies over the form, so it is closed first.
    QMetaObject::invokeMethod(picker, "close");
    ASSERT_TRUE(rig.click("bookingFormClose"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
}

TEST(BookingsView, TheNewFormWithoutTables) {
    DayRig rig({}, false, false);
    const auto ended = std::make_shared<bool>(false);
    startDetached(showNewForm(rig.root.get(), QDateTime(QDate(2026, 12, 15), QTime(11, 30)), {}, ended), QStringLiteral("test: form"));
    // `shownForm` would wait for a plan that does not come here, so the controller is looked up
    // directly and the "no tables" text serves as the sign that loading is over.
    BookingFormController* form = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (form = rig.view.contentItem()->findChild<BookingFormController*>()) != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingFormNoTables") != nullptr; }, 20000));
    EXPECT_FALSE(rig.item("bookingFormFilters"));
    EXPECT_FALSE(rig.item("bookingFormTiles"));
    scrollToTables(rig);
    rig.inspect(QStringLiteral("bookings_form_empty_light"));
    ASSERT_TRUE(rig.click("bookingFormClose"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
}

// The form of the bookings tab's opener starts at the start given, hands its values to the
// opener and closes on a yes only.
TEST(BookingsView, TheFormOpenerShowsTheFormAndClosesItOnYesOnly) {
    DayRig rig({}, false, false);
    rig.plan.plan.floors = aPlan();
    // Not the clock's day, so a form that fell back to today would be noticed.
    const QDateTime start(QDate(2026, 12, 16), QTime(18, 45));
    QList<QVariantMap> sent;
    bool answer = false;
    const auto ended = std::make_shared<bool>(false);
    // `answer` is captured by reference and read at each submit, so the loop below can change the
    // reply without opening a new form.
    startDetached(showNewForm(rig.root.get(), start, [&](QVariantMap values) -> QCoro::Task<bool> {
        sent << values;
        co_return answer;
    }, ended), QStringLiteral("test: form"));
    BookingFormController* form = shownForm(rig);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->day(), start);
    EXPECT_EQ(form->subtitle(), QStringLiteral("Wednesday, December 16"));
    form->setName(QStringLiteral("Olena"));
    ASSERT_TRUE(form->phoneField());
    // The national digits only; the form puts the dial code in front, which gives +380671234567 in
    // the values sent.
    form->phoneField()->typed(QStringLiteral("671234567"));
    form->pickTime(20, 15);
    ASSERT_TRUE(rig.click("bookingTile_101"));
    // Picking 20:15 changes `bookingTime` alone, while `bookingDate` keeps the 18:45 the form was
    // opened with. The empty note goes out as null, and the two guests are the form's own default.
    const QString expected = QStringLiteral(
        R"({"bookingDate":"2026-12-16T18:45:00.000","bookingTime":"20:15","customerName":"Olena","customerPhone":"+380671234567","note":null,"numberOfGuests":2,"tableId":"101"})");
    // The no comes first, so the second round submits the same open form again: one set of values
    // has been sent after the first round and two after the second.
    for (const bool yes : {false, true}) {
        answer = yes;
        ASSERT_TRUE(rig.click("bookingFormSubmit"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == (yes ? 2 : 1); }, 20000));
        // Every try of the form names the same booking.
        QVariantMap values = sent.last();
        // `take` also removes the id from the copy, since it cannot be part of the fixed text
        // below. The comparison says something in the second round only; in the first, `last` and
        // `first` are the same entry.
        EXPECT_EQ(values.take(QStringLiteral("bookingId")), sent.first().value(QStringLiteral("bookingId")));
        values.remove(QStringLiteral("triedIds"));
        // A JSON object keeps its keys sorted, so the compact text has a fixed order and can be
        // compared as a whole.
        EXPECT_EQ(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact)), expected);
        // A yes closes the sheet; after a no a close would be under way once the events ran.
        (void)QTest::qWaitFor([&] { return *ended == yes; }, kWaitBoundMs);
        ASSERT_TRUE(waitPostedEvents());
        ASSERT_TRUE(waitStill(rig.view));
        EXPECT_EQ(*ended, yes);
        // The header tells whether the sheet itself is still on screen, beside the flag that tells
        // whether the call has ended.
        EXPECT_EQ(rig.item("bookingFormHeader") != nullptr, !yes);
    }
}

TEST(BookingsView, TheEditFormSplitsTheStoredPhone) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } looks[] = {{"bookings_edit_light", false, "en_US"}, {"bookings_edit_dark", true, "en_US"}, {"bookings_edit_arabic", false, "ar_SA"}};
    for (const auto& look : looks) {
        SCOPED_TRACE(look.shot);
        const DayLanguage language(look.locale);
        DayRig rig({booking("b-1", "Oksana Melnyk", "19:30", "PENDING", "103", "Window seat")}, look.dark, false);
        rig.plan.plan.floors = aPlan();
        // A copy, so the store's booking keeps its international number while the form gets a
        // local one.
        BookingModel edited = rig.store.day.first();
        // Written the local way. The form has to drop the spaces and the leading zero and show
        // +380 and 671234567 in two fields.
        edited.customerPhone = QStringLiteral("067 123 45 67");
        const auto ended = std::make_shared<bool>(false);
        startDetached(showEditForm(rig.root.get(), edited, ended), QStringLiteral("test: edit"));
        BookingFormController* form = shownForm(rig);
        ASSERT_TRUE(form);
        QQuickItem* dial = rig.item("phoneDialCode");
        QQuickItem* number = rig.item("phoneInputField");
        ASSERT_TRUE(dial && number);
        EXPECT_EQ(dial->property("text").toString(), QStringLiteral("+380"));
        EXPECT_EQ(number->property("text").toString(), QStringLiteral("671234567"));
        // The store has table 103 taken at 19:30 by this very booking; a booking must not be in
        // its own way, so the tile is selected and not busy.
        EXPECT_EQ(tileLook(*form, "103"), QStringLiteral("selected")) << "its own table";
        rig.inspect(QString::fromLatin1(look.shot));
        ASSERT_TRUE(rig.click("bookingFormClose"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return *ended; }, 20000));
    }
}
