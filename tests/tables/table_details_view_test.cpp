// A table's details sheet, its move and ticket-choice dialogs and the booking sheet on screen,
// over holders that answer from memory: the buttons each state shows, the progress in their
// place, the rows of the booking sheet, and the booking forms' day and time pickers.
#include "core/localization/localization.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/table_notifier.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/screens/tables/booking_details_sheet.h"
#include "presentation/screens/tables/table_details.h"
#include "core/utils/detached_task.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenla;
using namespace quenla::test;

namespace {
namespace details_view {

// Qt's message handler is a plain function pointer with no context argument, so the list has to be
// a global. SheetRig clears it when built and checks it when torn down, which means two rigs must
// not be alive at the same time.
QStringList gDetailsWarnings;
// Keeps whatever ranks above debug and info, and passes nothing on to the handler that was there
// before. While a rig lives, a warning therefore shows up only in the failure text of its
// destructor.
void collectDetailsWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) gDetailsWarnings << message;
}

// The ticket holder with a list of its own.
class ListedTickets final : public TicketNotifier {
public:
    ListedTickets() : TicketNotifier(Sources{}) {}
    // Starts from the present state and replaces the ticket list alone, so the other fields
    // survive, then publishes the whole through setState().
    void put(QList<TicketModel> tickets) {
        TicketState next = state();
        next.tickets = std::move(tickets);
        setState(std::move(next));
    }
};

// The table id is derived from the element id: element 103 is table 3, and the bar, element 110,
// is table 10. Pass ids above 100, or the table id comes out as zero or negative.
TableElement at(qint64 id, const char* type, const char* label, TableStatus status) {
    TableElement e;
    e.id = id;
    e.type = QString::fromLatin1(type);
    e.properties.id = id - 100;
    e.properties.label = QString::fromUtf8(label);
    e.properties.width = 100;
    e.properties.height = 100;
    e.status = status;
    return e;
}

// Table id 10 is the one at(110, ...) yields, so these tickets sit at the bar. Line ids are built
// from the ticket's: "b-1" with two lines holds "b-1-0" and "b-1-1", one piece each at the same
// price.
TicketModel barTicket(const char* uuid, const char* number, int lines, double price) {
    TicketModel t;
    t.uuid = QString::fromLatin1(uuid);
    t.number = QString::fromLatin1(number);
    t.tableId = 10;
    t.status = TicketStatus::OPEN;
    TicketGuestModel guest{QStringLiteral("g-1"), {}};
    for (int i = 0; i < lines; ++i) {
        TicketProductModel line;
        line.uuid = QStringLiteral("%1-%2").arg(t.uuid).arg(i);
        line.title = QStringLiteral("Espresso");
        line.price = price;
        line.quantity = 1;
        guest.products << line;
    }
    t.guests << guest;
    return t;
}

// The booking sheet test reads the customer's name and the four guests back from here, and expects
// rows for the phone and the duration. A change to these values has to be made there too.
TableElement booked() {
    TableElement e = at(105, "round", "5", TableStatus::reserved);
    e.bookingId = QStringLiteral("booking-1");
    e.bookingTime = QStringLiteral("2027-03-05T18:30:00Z");
    e.bookingCustomerName = QStringLiteral("Oksana Melnyk");
    e.bookingCustomerPhone = QStringLiteral("+380501112233");
    e.bookingGuests = 4;
    e.bookingDuration = 90;
    e.bookingStatus = QStringLiteral("PENDING");
    return e;
}

// A window of the theme's background over holders of its own; the sheets open over it.
struct SheetRig {
    // The order matters: the overrides and the app container are in place before QML is created,
    // because what it builds may read them, and the message handler goes in before the engine is
    // first used, so that warnings from loading count as well.
    explicit SheetRig(bool dark = false) {
        tables = std::make_shared<TableNotifier>(TableNotifier::Sources{});
        container.overrideWith(tableNotifierProvider, tables);
        // The ticket holder is a member of the rig, so the container gets it borrowed and must not
        // own it.
        container.overrideWith(ticketProvider, detail::borrowed(static_cast<TicketNotifier&>(tickets)));
        setAppContainer(&container);
        gDetailsWarnings.clear();
        _previous = qInstallMessageHandler(collectDetailsWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        view.resize(360, 640);
        mirrorLikeTheRootView(view);
        QQmlComponent component(view.engine());
        // Both branches carry the closing brace of the Rectangle. Anything added to the host has
        // to go in before them.
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2) }\n" : "Component.onCompleted: Theme.setMode(1) }\n"),
                          QUrl(QStringLiteral("qrc:/details_host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        // A constructor cannot use ASSERT_*, which returns from a void function, so the failure is
        // recorded with EXPECT and the rest is skipped by hand. The root is then null, and the
        // window is not shown.
        if (!root) return;
        // This sets the visual parent only; the unique_ptr goes on owning the item.
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(360, 640));
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The root goes while the handler and the app container are still in place, and posted events
    // get their turn after it, so warnings raised by closing QML are counted too. Only then is the
    // old handler put back and the list checked.
    ~SheetRig() {
        EXPECT_TRUE(waitStill(view));
        root.reset();
        EXPECT_TRUE(waitPostedEvents());
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(gDetailsWarnings.isEmpty()) << gDetailsWarnings.join(u'\n').toStdString();
    }

    // Gives null when no shown item has the name, which the tests read as "not on screen".
    QQuickItem* item(const QString& name) const { return findShown(view.contentItem(), name); }
    template <class C>
    C* controller() const {
        C* found = nullptr;
        // The sheets and dialogs open from detached tasks, so their controller is looked for by
        // type until it appears, for at most 20 seconds. After that the failure is recorded and
        // null returned; callers assert on the result before they use it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return (found = view.contentItem()->findChild<C*>()) != nullptr; }, 20000));
        return found;
    }
    // The sheet's task is started and not awaited, so the test can go on with the controller while
    // the sheet is up.
    TableDetailsSheetController* details(const TableElement& element) {
        startDetached(showTableDetailsSheet(root.get(), element, {}, {}), QStringLiteral("test: details"));
        return controller<TableDetailsSheetController>();
    }
    // A QML item made over the sheet's host; what it hands on goes into its `picked` list.
    QObject* place(const QByteArray& qml) {
        // The snippet is wrapped in an Item that fills its parent and has the `picked` list. A
        // handler inside the snippet reaches that list as `parent.picked`, and the returned object
        // is this wrapper, not the picker.
        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nimport Quenla\nItem { anchors.fill: parent\nproperty var picked: []\n" + qml + "\n}\n",
                          QUrl(QStringLiteral("qrc:/placed.qml")));
        auto* item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item) {
            // Two parents for two purposes: the QObject parent owns the item and deletes it with
            // the root, the item parent makes it part of the scene. With the second alone it would
            // be drawn but owned by nobody.
            item->setParent(root.get());
            item->setParentItem(root.get());
        }
        return item;
    }
    void tap(const QString& name) {
        QQuickItem* found = item(name);
        // A failed ASSERT leaves tap() only, not the test that called it; the test runs on with
        // the failure recorded.
        ASSERT_TRUE(found) << name.toStdString();
        // The click goes to the middle of the item, mapped from its own coordinates to those of
        // the window.
        QTest::mouseClick(&view, Qt::LeftButton, {}, found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint());
        // What the tap set off has run, and what it opened or closed has come to rest.
        EXPECT_TRUE(waitPostedEvents());
        EXPECT_TRUE(waitStill(view));
    }
    // Waits for the picture to settle first, since a sheet halfway through its animation could
    // look cut or overlapping. The screenshot is saved even when faults were found, under the same
    // name that the failure text carries.
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(waitStill(view));
        const QStringList faults = screenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        saveScreenshot(view, name);
    }

    // Members are destroyed from the last to the first: the root, then the view, then the
    // container, and the two holders after it. Keep the holders above the container, which refers
    // to them.
    std::shared_ptr<TableNotifier> tables;
    ListedTickets tickets;
    state::ProviderContainer container;
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

// Declare it before the SheetRig of the same scope. Locals go in reverse order, so the sheet is
// torn down in its own language and the fallback returns after that.
struct Language {
    explicit Language(const char* locale) { EXPECT_TRUE(switchLocale(QString::fromLatin1(locale))); }
    ~Language() { switchLocale(kFallbackLocale); }
};

TEST(TableDetailsView, ShowsTheButtonsOfEachState) {
    TableElement own = at(103, "square", "3", TableStatus::occupied);
    own.currentTicketId = QStringLiteral("t-3");
    own.currentTicketNumber = QStringLiteral("T1702000123456");
    // The register id is what marks this table as held elsewhere; the test below picks its
    // expectations by whether that field is set.
    TableElement elsewhere = at(104, "square", "4", TableStatus::occupied);
    elsewhere.currentTicketNumber = QStringLiteral("B-9");
    elsewhere.occupiedByCashRegisterId = 7;
    elsewhere.occupiedByCashRegisterName = QStringLiteral("Terrace till");
    elsewhere.occupiedByStaffName = QStringLiteral("Olena");
    // Each case checks the whole of this list, so a button missing here would go unnoticed where
    // it should not show. Add new buttons both here and to the cases that show them.
    const QStringList all = {"tableDetailsCreate", "tableDetailsViewTicket", "tableDetailsMove", "tableDetailsCheckIn",
                             "tableDetailsViewBooking"};
    // The bar differs from an occupied square table: it still offers a new ticket and offers no
    // move. A dirty table and one held by another register show none of the listed buttons.
    const struct {
        const char* shot;
        TableElement element;
        bool dark;
        const char* locale;
        QStringList buttons;
    } cases[] = {
        {"tables_details_free_light", at(101, "square", "1", TableStatus::free), false, "en_US", QStringList{"tableDetailsCreate"}},
        {"tables_details_occupied_light", own, false, "en_US", QStringList{"tableDetailsViewTicket", "tableDetailsMove"}},
        {"tables_details_reserved_light", booked(), false, "en_US", QStringList{"tableDetailsCheckIn", "tableDetailsViewBooking"}},
        {"tables_details_bar_light", at(110, "bar", "Bar", TableStatus::occupied), false, "en_US",
         QStringList{"tableDetailsCreate", "tableDetailsViewTicket"}},
        {"tables_details_elsewhere_light", elsewhere, false, "en_US", QStringList()},
        {"tables_details_dirty_light", at(107, "square", "Window 7", TableStatus::dirty), false, "en_US", QStringList()},
        {"tables_details_dark", own, true, "en_US", QStringList{"tableDetailsViewTicket", "tableDetailsMove"}},
        {"tables_details_arabic", booked(), false, "ar_SA", QStringList{"tableDetailsCheckIn", "tableDetailsViewBooking"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        const Language language(c.locale);
        SheetRig rig(c.dark);
        // Both tickets are at table 10, so they belong to the bar's case; for the other elements
        // they are tickets of some other table.
        rig.tickets.put({barTicket("b-1", "T1702000100001", 2, 45), barTicket("b-2", "T1702000100002", 1, 60)});
        TableDetailsSheetController* sheet = rig.details(c.element);
        ASSERT_TRUE(sheet);
        // The controller can be found before the content is on screen, hence a second wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("tableDetailsContent") != nullptr; }, 20000));
        // Compares in both directions: a listed button must be shown and an unlisted one must not.
        for (const QString& name : all) EXPECT_EQ(rig.item(name) != nullptr, c.buttons.contains(name)) << name.toStdString();
        EXPECT_FALSE(rig.item("tableDetailsBusy"));
        QQuickItem* content = rig.item("tableDetailsContent");
        // The faults are compared as joined text, so that a failure prints them instead of a bare
        // count.
        EXPECT_EQ((overlapFaults(*content) + cutFaults(*content)).join(u'\n').toStdString(), "");
        // Another register's table says who holds it, and that it is changed there.
        const bool heldElsewhere = c.element.occupiedByCashRegisterId.has_value();
        QQuickItem* status = rig.item("tableDetailsStatus");
        ASSERT_TRUE(status);
        if (heldElsewhere) {
            EXPECT_EQ(status->property("text").toString(), QStringLiteral("Occupied at another till"));
            ASSERT_TRUE(rig.item("tableDetailsHeldBy"));
            EXPECT_EQ(rig.item("tableDetailsHeldBy")->property("text").toString(), QStringLiteral("Terrace till"));
            ASSERT_TRUE(rig.item("tableDetailsHeldStaff"));
            EXPECT_EQ(rig.item("tableDetailsHeldStaff")->property("text").toString(), QStringLiteral("Olena"));
            EXPECT_TRUE(rig.item("tableDetailsElsewhereHint"));
        } else {
            EXPECT_FALSE(rig.item("tableDetailsHeldBy"));
            EXPECT_FALSE(rig.item("tableDetailsElsewhereHint"));
        }
        rig.inspect(QString::fromLatin1(c.shot));
    }
}

TEST(TableDetailsView, ProgressTakesThePlaceOfTheButtons) {
    SheetRig rig;
    TableDetailsSheetController* sheet = rig.details(at(101, "square", "1", TableStatus::free));
    ASSERT_TRUE(sheet);
    // The busy state is set on the controller directly; no action has to be started and held for
    // it.
    sheet->setBusy(true);
    (void)QTest::qWaitFor([&] { return rig.item("tableDetailsBusy") != nullptr; }, kWaitBoundMs);
    // The result of the wait is dropped, so this check is the one that reports progress that did
    // not appear in time.
    EXPECT_TRUE(rig.item("tableDetailsBusy"));
    EXPECT_FALSE(rig.item("tableDetailsCreate"));
    rig.inspect(QStringLiteral("tables_details_busy_light"));
    sheet->setBusy(false);
}

TEST(TableDetailsView, TheMoveAndTicketDialogsListTheirChoices) {
    {
        // The enclosing block ends this rig before the next one is built, since both use the one
        // app container and the one list of warnings.
        SheetRig rig;
        std::optional<TableElement> chosen;
        // An empty `chosen` could mean either a cancelled dialog or one still open; `done` tells
        // the two apart.
        bool done = false;
        const TableElement source = at(103, "square", "3", TableStatus::occupied);
        const QList<TableElement> free = {at(101, "square", "1", TableStatus::free), at(102, "round", "2", TableStatus::free),
                                          at(108, "square", "Window", TableStatus::free)};
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. It is therefore a named local that is still there when the dialog answers;
        // calling a temporary here would leave the resumed code with dangling references.
        const auto ask = [&]() -> QCoro::Task<void> {
            chosen = co_await askMoveTarget(rig.root.get(), source, free);
            done = true;
        };
        startDetached(ask(), QStringLiteral("test: move"));
        ASSERT_TRUE(rig.controller<TableMoveDialogController>());
        rig.inspect(QStringLiteral("tables_move_dialog_light"));
        // The choices are numbered from 0, so "moveTarget_1" is the second, element 102. The
        // answer is checked by its element id, not by table id 2.
        QQuickItem* second = rig.item("moveTarget_1");
        ASSERT_TRUE(second);
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->id, 102);
    }
    {
        SheetRig rig;
        std::optional<TicketModel> chosen;
        bool done = false;
        // Items as the ticket card counts them: a piece line its quantity, a weighed line one.
        TicketModel three = barTicket("b-3", "T1702000100003", 2, 20);
        three.guests[0].products[0].quantity = 3;
        three.guests[0].products[1].quantity = 250;
        three.guests[0].products[1].isWeightGoods = true;
        const QList<TicketModel> open = {barTicket("b-1", "T1702000100001", 2, 45), barTicket("b-2", "T1702000100002", 1, 60), three};
        const auto ask = [&]() -> QCoro::Task<void> {
            chosen = co_await askTicketChoice(rig.root.get(), open);
            done = true;
        };
        startDetached(ask(), QStringLiteral("test: ticket choice"));
        TicketChoiceDialogController* dialog = rig.controller<TicketChoiceDialogController>();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(dialog->tickets().size(), 3);
        // The ticket number is shown shortened: "T1702000100001" becomes "#00001", its last five
        // digits.
        EXPECT_EQ(dialog->tickets().first().toMap().value("number"), "#00001");
        const QString items = translate(QStringLiteral("ticketPanel.items"));
        EXPECT_EQ(dialog->tickets().at(0).toMap().value("items").toString(), QStringLiteral("2 ") + items);
        // Three pieces and one weighed line make 4. Adding up the raw quantities would give 3 +
        // 250 = 253.
        EXPECT_EQ(dialog->tickets().at(2).toMap().value("items").toString(), QStringLiteral("4 ") + items);
        rig.inspect(QStringLiteral("tables_ticket_choice_light"));
        QQuickItem* cancel = rig.item("ticketChoiceCancel");
        ASSERT_TRUE(cancel);
        QTest::mouseClick(&rig.view, Qt::LeftButton, {}, cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2)).toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
        // Cancel ends the task too, with an empty choice.
        EXPECT_FALSE(chosen);
    }
}

TEST(TableDetailsView, TheBookingSheetShowsTheElementsCopyWhereNoBookingMatches) {
    const struct {
        const char* shot;
        bool dark;
        const char* locale;
    } cases[] = {
        {"tables_booking_sheet_light", false, "en_US"},
        {"tables_booking_sheet_dark", true, "en_US"},
        {"tables_booking_sheet_arabic", false, "ar_SA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        const Language language(c.locale);
        SheetRig rig(c.dark);
        startDetached(showBookingDetailsSheet(rig.root.get(), booked(), QStringLiteral("booking-1")), QStringLiteral("test: booking"));
        BookingDetailsSheetController* sheet = rig.controller<BookingDetailsSheetController>();
        ASSERT_TRUE(sheet);
        // The values and rows are read after loading has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->loading(); }, 20000));
        EXPECT_EQ(sheet->customerName(), "Oksana Melnyk");
        EXPECT_EQ(sheet->guests(), 4);
        EXPECT_TRUE(rig.item("bookingRowPhone"));
        EXPECT_FALSE(rig.item("bookingRowNote"));
        EXPECT_TRUE(rig.item("bookingRowDuration"));
        EXPECT_TRUE(rig.item("bookingRowTable"));
        // The element is in no plan: no floor or room.
        EXPECT_FALSE(rig.item("bookingRowFloor"));
        EXPECT_FALSE(rig.item("bookingRowRoom"));
        rig.inspect(QString::fromLatin1(c.shot));
    }
}

// ---- the booking forms' pickers ----

bool opened(QObject* popup) {
    // `opened` of a Qt Quick popup turns true once its enter transition is over, later than
    // `visible`, so taps after this land on a popup that has stopped moving.
    return QTest::qWaitFor([popup] { return popup->property("opened").toBool(); }, 20000);
}

TEST(BookingPickersView, DatePickerTakesOnlyAllowedDays) {
    for (const auto& look : {std::pair{"bookings_date_picker_light", "en_US"}, std::pair{"bookings_date_picker_arabic", "ar_SA"}}) {
        SCOPED_TRACE(look.first);
        const Language language(look.second);
        SheetRig rig;
        // The handler assigns a new list made with concat, so `picked` records how often the
        // signal came and in what order, not just the last day.
        QObject* host = rig.place("DatePicker { objectName: \"datePicker\"; earliest: \"2025-03-14\"; latest: \"2026-03-14\"\n"
                                  "  onPicked: day => parent.picked = parent.picked.concat([day]) }");
        ASSERT_TRUE(host);
        QObject* picker = host->findChild<QObject*>(QStringLiteral("datePicker"));
        ASSERT_TRUE(picker);
        // Functions declared in QML without types take QVariant parameters. With a plain QString
        // argument the method would not be matched and the picker would stay closed.
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, QStringLiteral("2025-03-20")));
        ASSERT_TRUE(opened(picker));
        rig.inspect(QString::fromLatin1(look.first));
        // A day before the first allowed one does not take the tap.
        rig.tap(QStringLiteral("day-2025-03-13"));
        EXPECT_EQ(picker->property("day").toString(), QStringLiteral("2025-03-20"));
        rig.tap(QStringLiteral("day-2025-03-15"));
        EXPECT_EQ(picker->property("day").toString(), QStringLiteral("2025-03-15"));
        rig.tap(QStringLiteral("datePickerConfirm"));
        // Exactly one entry: tapping the 15th changed the picker's day without handing it on, and
        // confirming did so once.
        EXPECT_EQ(host->property("picked").toList(), QVariantList{QStringLiteral("2025-03-15")});
        EXPECT_FALSE(picker->property("visible").toBool());
    }
}

TEST(BookingPickersView, TimePickerHandsOnTheChosenTimeAndCancelNothing) {
    for (const auto& look : {std::pair{"bookings_time_picker_light", false}, std::pair{"bookings_time_picker_dark", true}}) {
        SCOPED_TRACE(look.first);
        SheetRig rig(look.second);
        // Hour and minute are packed into one number, minutes since midnight, so 18:45 would be
        // recorded as 1125.
        QObject* host = rig.place("TimePicker { objectName: \"timePicker\"\n"
                                  "  onPicked: (h, m) => parent.picked = parent.picked.concat([h * 60 + m]) }");
        ASSERT_TRUE(host);
        QObject* picker = host->findChild<QObject*>(QStringLiteral("timePicker"));
        ASSERT_TRUE(picker);
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, 18), Q_ARG(QVariant, 45));
        ASSERT_TRUE(opened(picker));
        rig.inspect(QString::fromLatin1(look.first));
        EXPECT_EQ(picker->property("hour").toInt(), 18);
        EXPECT_EQ(picker->property("minute").toInt(), 45);
        // Puts the minutes near the start of the wheel, so that six notches back from 5 have to
        // pass 0.
        picker->findChild<QObject*>(QStringLiteral("timePickerMinutes"))->setProperty("currentIndex", 5);
        // A tap on a shown number picks it; a wheel notch steps by one, round the end.
        rig.tap(QStringLiteral("timePickerHours-19"));
        EXPECT_EQ(picker->property("hour").toInt(), 19);
        // One notch is 120 units of wheel angle. The sign is turned, so positive notches roll down
        // and raise the number, negative ones lower it.
        const auto wheel = [&](const char* name, int notches) {
            auto* wheelOf = qobject_cast<QQuickItem*>(picker->findChild<QObject*>(QLatin1String(name)));
            ASSERT_TRUE(wheelOf);
            const QPointF at = wheelOf->mapToScene(QPointF(wheelOf->width() / 2, wheelOf->height() / 2));
            QWheelEvent event(at, rig.view.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            // sendEvent() delivers before it returns, so the new value can be read on the next
            // line. The position is in window coordinates because the view itself receives the
            // event.
            QCoreApplication::sendEvent(&rig.view, &event);
        };
        wheel("timePickerMinutes", -6);
        // 5 - 6 = -1, which wraps to 59.
        EXPECT_EQ(picker->property("minute").toInt(), 59);
        wheel("timePickerHours", 1);
        EXPECT_EQ(picker->property("hour").toInt(), 20);
        rig.tap(QStringLiteral("timePickerConfirm"));
        // The hour went from 19 to 20 by one notch, so the time handed on is 20:59, that is 1259
        // minutes.
        EXPECT_EQ(host->property("picked").toList(), QVariantList{20 * 60 + 59});
        // Opened again and cancelled: nothing more.
        QMetaObject::invokeMethod(picker, "openAt", Q_ARG(QVariant, 9), Q_ARG(QVariant, 0));
        ASSERT_TRUE(opened(picker));
        QMetaObject::invokeMethod(picker, "close");
        ASSERT_TRUE(waitClosed(picker));
        // `picked` still holds the one entry from the confirmed round, so closing without
        // confirming added nothing.
        EXPECT_EQ(host->property("picked").toList().size(), 1);
    }
}

}  // namespace details_view
}  // namespace
