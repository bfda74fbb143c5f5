// The home screen over a real session: its layouts by window width, the bottom bar and the tab
// strip, the start-up steps and the listeners that lock the till.
#include "dialog_rig.h"
#include "support/peer_text.h"
#include "support/log_capture.h"
#include "support/backoffice_process.h"
#include "support/notice_log.h"
#include "session/shifts/shift_test_support.h"
#include "data/models/record_bounds.h"
#include "data/datasources/remote/qr_remote_datasource.h"
#include "services/websocket/order_push_channel.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/waits.h"
#include "support/long_lists.h"

#include "core/di/service_locator.h"
#include "core/network/session_cut_off.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/delivery_notifier.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/fiscal_status_providers.h"
#include "presentation/providers/kitchen_ready_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "services/terminals/pos_terminal_service.h"
#include "presentation/providers/online_order_counts.h"
#include "presentation/providers/qr_notifier.h"
#include "data/repositories/qr_repository.h"
#include "presentation/screens/online/qr_items_added.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "presentation/screens/online/delivery_tab_controller.h"
#include "presentation/screens/online/order_summary.h"
#include "presentation/providers/delivery_notifier.h"
#include "online/canned_delivery.h"
#include "support/api_settings.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_notifier.h"
#include "domain/tickets/ticket_counts.h"
#include "domain/usecases/tables/table_use_cases.h"
#include "services/currency/currency_service.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/fake_clock.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/banners/home_banners.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "presentation/screens/home/home_tabs.h"
#include "presentation/providers/booking_notifier.h"
#include "presentation/providers/booking_openers.h"
#include "presentation/screens/bookings/bookings_tab_controller.h"
#include "domain/usecases/bookings/booking_use_cases.h"
#include "data/repositories/booking_repository.h"
#include "presentation/providers/offline_sync_provider.h"
#include "presentation/widgets/products/product_add_ui.h"
#include "core/utils/date_time_utils.h"
#include "presentation/providers/transaction_provider.h"
#include "presentation/screens/transactions/transactions_modal_controller.h"
#include "core/config/app_version.h"
#include "core/config/config.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/locale_provider.h"
#include "presentation/providers/page_openers.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/settings/help_support_screen_controller.h"
#include "presentation/screens/settings/language_screen_controller.h"
#include "presentation/screens/settings/settings_screen_controller.h"
#include "prefs/preferences_store.h"

#include <QQmlExpression>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QCoroSignal>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace quenla {
namespace {

using test::DialogRig;
using test::kWaitBoundMs;
using test::waitFrame;
using test::waitStill;

// The login state of a staff member who typed a PIN.
class KnownStaff final : public AuthNotifier {
public:
    // The state is set in the constructor, so the rig's first read already finds a logged-in user
    // and no login request is needed. The id matches the 2 that switchRegister gives to
    // loginAnswer. The home title shows the first word of the name.
    KnownStaff(AuthService& service, const QString& name) : AuthNotifier(service) {
        UserModel user;
        user.id = QStringLiteral("2");
        user.name = name;
        setState(AuthState{false, true, user});
    }
};

// A ticket store that shows the ticket it is given as the open one.
class ShownTicket final : public TicketNotifier {
public:
    // Made on empty Sources, so there is nothing behind it to load from or send to; the tests use
    // its state alone.
    ShownTicket() : TicketNotifier(Sources{}) {}
    // Copies the present state, changes the open ticket and sets the whole state again, so
    // listeners are told as with a real change. An empty optional stands for no ticket open.
    void open(std::optional<TicketModel> ticket) {
        TicketState next = state();
        next.currentTicket = std::move(ticket);
        setState(std::move(next));
    }
};

// Makes a ticket with one guest and the given number of lines, each 40.00 and one piece. The guest
// is there even for zero lines, which withQuantities relies on when it fills guests[0]. The last
// five digits of the number, 23456, are what the kitchen notices show.
TicketModel ticketWith(TicketStatus status, int lines, std::optional<qint64> table = std::nullopt) {
    TicketModel ticket;
    ticket.uuid = QStringLiteral("t-1");
    ticket.number = QStringLiteral("T1702000123456");
    ticket.status = status;
    ticket.tableId = table;
    TicketGuestModel guest{QStringLiteral("g-1"), {}};
    for (int i = 0; i < lines; ++i) {
        TicketProductModel line;
        line.price = 40;
        line.quantity = 1;
        guest.products << line;
    }
    ticket.guests << guest;
    return ticket;
}

// An open ticket of 40.00 lines of these quantities; the last `weighed` ones in grams.
TicketModel withQuantities(const QList<qint64>& quantities, int weighed = 0) {
    // Starts from a ticket without lines and adds one line for each quantity. Lines from index
    // size - weighed on are weighed: for {3, 250} with weighed = 1 the line of 3 is pieces and the
    // line of 250 is grams.
    TicketModel ticket = ticketWith(TicketStatus::OPEN, 0);
    for (qsizetype i = 0; i < quantities.size(); ++i) {
        TicketProductModel line;
        line.price = 40;
        line.quantity = quantities[i];
        line.isWeightGoods = i >= quantities.size() - weighed;
        ticket.guests[0].products << line;
    }
    return ticket;
}

// Works on its own copy, so the caller's ticket is untouched. The table stays on the ticket, which
// is what the floor plan test needs: a takeaway ticket that still names table 12.
TicketModel retyped(TicketModel ticket, TicketType type) {
    ticket.type = type;
    return ticket;
}

// The rig with the home screen shown at "/home" after a login on register 1.
struct HomeRig : DialogRig {
    // The tickets pointer is borrowed: a test that passes one declares it before the rig, so that
    // it outlives it. Without one the rig uses its own.
    explicit HomeRig(QSize size = {1280, 720}, bool dark = false, TicketNotifier* tickets = nullptr,
                     QString name = QStringLiteral("Olena Kovalenko"))
        : DialogRig(size, dark, tickets, [name](AuthService& service) -> std::shared_ptr<AuthNotifier> {
              return std::make_shared<KnownStaff>(service, name);
          }) {
        // The providers are replaced before the login and before any screen is made, so whatever
        // reads them later, the screen's listeners included, gets these holders.
        container.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(auth.prefs));
        container.overrideWith(sessionCutOffProvider, std::make_shared<SessionCutOff>());
        // The session with open shift 55 is put first and the route moved to home after it, so the
        // tests start from the home path with a register and a shift in place.
        login(false, std::nullopt, test::shiftOf(55));
        container.read(routerProvider).go(paths::home);
    }
    // Makes the screen on the given tab. The tab is set before the component is created, so that
    // tab's view is the first one built. An ASSERT in here leaves this function alone, which is
    // why callers follow it with ASSERT_FALSE(HasFatalFailure()). Called again after home.reset(),
    // it plays the unlock: a new screen over the same session.
    void show(int tab = 1) {
        container.read(currentTabProvider).set(tab);
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/HomeScreen.qml")));
        // A component that fails to load, or whose root is no item, leaves home empty; the error
        // text of the component then says why.
        home.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(home) << component.errorString().toStdString();
        home->setParentItem(root.get());
        home->setSize(view.size());
        // The layout is made once the width is known; a frame lays it out.
        ASSERT_TRUE(waitFrame(view));
    }
    // Hides the template of the same name in DialogRig. A test that wants a dialog's controller
    // therefore writes rig.DialogRig::controller<...>().
    HomeScreenController* controller() const { return home ? home->findChild<HomeScreenController*>() : nullptr; }
    // The session moved to register `id`, as a login on another register does.
    void switchRegister(qint64 id) {
        // Runs the session change to its end before it returns, with the same user and shift 55,
        // so that the register is the one thing that moves. Id 1 is the register of the rig's own
        // login, so it means no move.
        test::runVoid(holder().initializeSession(test::kassa(id), test::institution(), std::nullopt,
                                           test::loginAnswer(2, "acc-1", test::shiftOf(55))));
    }
    QString path() { return container.read(routerProvider).path(); }
    // The phone layout's drawer of the ticket panel.
    QObject* drawer() const { return home ? home->findChild<QObject*>(QStringLiteral("homeDrawer")) : nullptr; }
    // Declared in the derived part, so the screen is destroyed before the view, the engine and the
    // container it uses. Tests also reset it by hand to play a locked till, which has no home
    // screen.
    std::unique_ptr<QQuickItem> home;
};

// A view test run once in each look, in the look's language: the looks share out among the
// program's shards.
class InEachLook : public ::testing::TestWithParam<test::Look> {
protected:
    // The locale is shared by the whole program, so it is set before the rig of the test exists.
    // TearDown puts the fallback back even when the test stopped at an ASSERT, or the tests after
    // it would compare texts in the wrong language.
    void SetUp() override { switchLocale(GetParam().locale); }
    void TearDown() override { switchLocale(kFallbackLocale); }
};
using test::lookName;
using HomeScreenLooksInEachLook = InEachLook;
using HomeBannerLooksInEachLook = InEachLook;
using QrTabLooksInEachLook = InEachLook;
using DeliveryTabLooksInEachLook = InEachLook;

// A floor plan that writes down what it is asked.
class RecordingFloorPlan final : public TableHolder {
public:
    // Ends without suspending, so the call is written down and done by the time selectTab returns.
    // A test can then read an unchanged list as "nothing asked".
    QCoro::Task<void> loadTableHierarchy(bool force) override {
        calls << (force ? QStringLiteral("load forced") : QStringLiteral("load"));
        co_return;
    }
    void updateTableTicketInfo(qint64 tableId, std::optional<QString> ticketUuid, std::optional<QString> number) override {
        // A missing ticket or number becomes "-". For table 12 and the canned ticket the entry
        // reads "mark 12 t-1 T1702000123456".
        calls << QStringLiteral("mark %1 %2 %3").arg(tableId).arg(ticketUuid.value_or("-"), number.value_or("-"));
    }
    void clearTableTicket(qint64 tableId) override { calls << QStringLiteral("clear %1").arg(tableId); }
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    // Hands out an empty subscription: nobody is told of changes, so the calls written down come
    // from the screen's controller and not from an echo of the plan.
    state::Subscription onChanged(std::function<void()>) override { return state::Subscription(); }
    QStringList calls;
};

// ---- layout ----

TEST(HomeScreen, TheWindowWidthChoosesThePhoneOrTheSplitLayout) {
    // The widths sit on both sides of each bound: 599 is the last phone width and 600 the first
    // split one, with a panel of 320 up to 1199 and 380 from 1200. The drawer takes 85 percent of
    // the window: 360 gives 306 and 599 gives 509.15.
    const struct Row {
        int width;
        bool phone;
        qreal panel;  // beside the content, or the drawer's width
    } rows[] = {{360, true, 306}, {599, true, 509.15}, {600, false, 320}, {1199, false, 320}, {1200, false, 380}, {1280, false, 380}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        HomeRig rig({row.width, 720});
        rig.show();
        ASSERT_FALSE(HasFatalFailure());
        // Each part belongs to one layout, so the checks look both for the part that must be there
        // and for the one that must not.
        EXPECT_EQ(rig.item("homeBottomBar") != nullptr, row.phone);
        EXPECT_EQ(rig.item("homeTabs") != nullptr, !row.phone);
        EXPECT_EQ(rig.item("homeCart") != nullptr, row.phone);
        if (row.phone) {
            EXPECT_FALSE(rig.item("homePanel"));
            QQuickItem* cart = rig.item("homeCart");
            ASSERT_TRUE(cart);
            // The clickable part is the first child of the named item. Emitting its signal
            // directly needs no pointer position and so does not depend on where the button lies.
            QMetaObject::invokeMethod(cart->childItems().first(), "clicked");
            QQuickItem* panel = nullptr;
            ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = rig.item("homeDrawerPanel")) != nullptr; }, kWaitBoundMs));
            // The width is read after the drawer has opened fully. It is compared with a
            // tolerance, as 599 * 0.85 is no whole number of pixels, while the split panel's width
            // is compared exactly.
            ASSERT_TRUE(test::waitOpened(rig.drawer()));
            EXPECT_NEAR(panel->width(), row.panel, 0.01);
        } else {
            QQuickItem* panel = rig.item("homePanel");
            ASSERT_TRUE(panel);
            EXPECT_EQ(panel->width(), row.panel);
            // The panel is on the leading side.
            EXPECT_LT(panel->mapToScene({0, 0}).x(), rig.item("homeTabView")->mapToScene({0, 0}).x());
        }
        // The title: the first name alone on a phone, in "home.serviceLabel" beside the panel.
        const QString first = QStringLiteral("Olena");
        EXPECT_EQ(rig.item("homeTitle")->property("text").toString(),
                  row.phone ? first : translate("home.serviceLabel", {{"name", first}}));
    }
}

// The screen starts with no width; the layout it keeps is the only one made, so the products
// tab (and its catalogue load) is made once.
TEST(HomeScreen, TheFirstLayoutIsMadeOnceTheWidthIsKnown) {
    for (const int width : {360, 1280}) {
        SCOPED_TRACE(width);
        HomeRig rig({width, 720});
        // The log is captured before the screen is made. A layout built for the unknown width and
        // thrown away would have made a second products tab and left a third line.
        test::LogCapture log;
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        // One from the scanner's handling, one from the tab.
        EXPECT_EQ(log.lines().filter(QStringLiteral("ProductsTab: No catalogue")).size(), 2) << log.lines().join(u'\n').toStdString();
    }
}

// A name of any length is cut short and pushes no action out of a phone's window.
TEST(HomeScreen, ALongNameIsCutAndEveryActionStaysInTheWindow) {
    // The narrowest phone width used here and the narrowest window of the split layout, where the
    // actions have the least room beside the name.
    for (const int width : {360, 600}) {
        SCOPED_TRACE(width);
        // The first word alone is 80 letters long, so the title overflows even on the phone, where
        // the first name stands without any wording around it.
        HomeRig rig({width, 720}, false, nullptr, QString(80, QChar(u'Ж')) + QStringLiteral(" Коваленко"));
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(rig.item("homeTitle")->property("truncated").toBool());
        for (const char* action : {"homeCart", "homeRefresh", "homeLock", "homeSync", "homeMenu"}) {
            QQuickItem* button = rig.item(action);
            if (!button) continue;  // the cart is the phone's only
            const QRectF rect = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
            // The whole button has to lie in the window, so an action that is pushed out by a few
            // pixels fails as well as one that is gone.
            EXPECT_TRUE(QRectF(0, 0, width, 720).contains(rect)) << action;
        }
    }
}

// On a phone and a desk, left to right and mirrored: the name keeps clear of the logo, and the
// products tab's search field and reorder button keep clear of the window's edges.
TEST(HomeScreen, TheBarAndTheSearchRowKeepClearOfTheirNeighbours) {
    const struct Row {
        int width;
        const char* locale;
    } rows[] = {{360, "en_US"}, {1280, "en_US"}, {360, "ar_SA"}, {1280, "ar_SA"}};
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const Row& row : rows) {
        const bool rightToLeft = QLatin1String(row.locale) == QLatin1String("ar_SA");
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(row.width).arg(QString::fromLatin1(row.locale)).toStdString());
        // Set before the rig, so the screen is built in this language from its first frame. The
        // locale outlives the rig, hence the reset after the loop.
        switchLocale(QString::fromLatin1(row.locale));
        HomeRig rig({row.width, 720});
        // The rig's view does not mirror by itself. This gives it the behaviour of the program's
        // root view before the screen is created, so the Arabic rows are laid out right to left.
        test::mirrorLikeTheRootView(rig.view);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        QQuickItem* logo = rig.item("homeLogo");
        QQuickItem* title = rig.item("homeTitle");
        ASSERT_TRUE(logo && title);
        const QRectF l = sceneRect(logo);
        const QRectF t = sceneRect(title);
        // The gap is measured on the sides that face each other: the title's left against the
        // logo's right, or, mirrored, the logo's left against the title's right. An overlap comes
        // out negative and fails too.
        EXPECT_GE(rightToLeft ? l.left() - t.right() : t.left() - l.right(), 6.0) << "gap between the logo and the name";
        QQuickItem* search = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (search = rig.item("productsSearch")) != nullptr; }, kWaitBoundMs));
        QQuickItem* reorder = rig.item("productsReorder");
        ASSERT_TRUE(reorder);
        ASSERT_TRUE(waitStill(rig.view));
        // The window drawn in by 4 px at the left and right: for 360 the parts must lie between x
        // = 4 and x = 356. Top and bottom keep their full range.
        const QRectF inner = QRectF(0, 0, row.width, 720).adjusted(4, 0, -4, 0);
        EXPECT_TRUE(inner.contains(sceneRect(search))) << "search field";
        EXPECT_TRUE(inner.contains(sceneRect(reorder))) << "reorder button";
    }
    switchLocale(kFallbackLocale);
}

// The bottom bar lights the slot of the current tab, the more slot for the tabs it has none
// for; the strip selects the button of the current tab, none for the more tab; refresh shows
// on the products tab only.
TEST(HomeScreen, TheBarsFollowTheCurrentTab) {
    // Indexed by tab: tabs 1, 2, 3 and 6 own slots 0 to 3, and the other five share slot 4. The
    // function is static, so the table is checked without a screen.
    const int slotOf[] = {4, 0, 1, 2, 4, 4, 3, 4, 4};
    for (int tab = 0; tab < HomeScreenController::kTabCount; ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_EQ(HomeScreenController::barSlotOf(tab), slotOf[tab]);
    }
    HomeRig phone({360, 720});
    // Tab 4 has no slot of its own, so the phone has to light the more slot and leave the other
    // four dark.
    phone.show(4);
    ASSERT_FALSE(HasFatalFailure());
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(phone.item(QStringLiteral("homeSlot_%1").arg(slot))->property("selected").toBool(), slot == 4);

    HomeRig desk({1280, 720});
    desk.show(1);
    ASSERT_FALSE(HasFatalFailure());
    for (int tab = 0; tab < HomeScreenController::kTabCount; ++tab) {
        SCOPED_TRACE(tab);
        // Switches through the controller rather than by clicks, so tab 7 can be chosen too,
        // although the strip has no button for it.
        desk.controller()->selectTab(tab);
        // The tab's view (or the pending one) is made, and the strip follows.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // The strip's button is missing for tab 7 and counts as settled then. For the other
            // tabs both the new view and the selected button have to be there before the checks
            // below read them.
            QQuickItem* view = desk.item("homeTabView");
            QQuickItem* strip = desk.item(QStringLiteral("homeTab_%1").arg(tab));
            return view && view->property("item").value<QQuickItem*>() && (!strip || strip->property("selected").toBool());
        }, kWaitBoundMs));
        EXPECT_EQ(desk.item("homeRefresh") != nullptr, tab == 1);
        // Every button is read for every tab, so an old selection that stays lit fails. Tab 7 is
        // left out because it has no button; while it is current none of the others may be
        // selected.
        for (const int button : {0, 1, 2, 3, 4, 5, 6, 8})
            EXPECT_EQ(desk.item(QStringLiteral("homeTab_%1").arg(button))->property("selected").toBool(), button == tab);
        // Only the current tab is made: its own view, else the pending one.
        QQuickItem* view = desk.item("homeTabView");
        ASSERT_TRUE(view);
        // The screen must agree with the controller: the pending view is drawn exactly when the
        // controller says the tab has no view of its own.
        EXPECT_EQ(desk.item("homeTabPending") != nullptr, desk.controller()->tabPending());
        EXPECT_FALSE(desk.controller()->tabPending() && (tab <= 4 || tab == 7)) << "these tabs have their views";
        EXPECT_EQ(desk.item("bookingsTab") != nullptr, tab == 4);
        // Tabs 6 and 8 share one view, the one for online orders. The lines around it make sure
        // that a tab's view is gone when another tab is current.
        EXPECT_EQ(desk.item("qrTab") != nullptr, tab == 6 || tab == 8);
        EXPECT_EQ(desk.item("ticketsTab") != nullptr, tab == 2);
        EXPECT_EQ(desk.item("tablesTab") != nullptr, tab == 3);
        EXPECT_EQ(desk.item("dashboardTab") != nullptr, tab == 0);
        EXPECT_EQ(desk.item("moreTab") != nullptr, tab == 7);
    }
    desk.controller()->selectTab(1);
}

// A finished ticket counts nothing: no badge, no summary strip; nor does a ticket without lines.
// An open one counts as its ticket card does: a piece line its quantity, a weighed line one.
TEST(HomeScreen, TheStripAndTheBadgesShowOnlyAnOpenTicketsLines) {
    // Declared before the rig that borrows it, so it is still alive while the screen is torn down.
    ShownTicket tickets;
    HomeRig rig({360, 720}, false, &tickets);
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    // The rows run on one screen in this order, so the step from a shown count to none is tested
    // as well as the counts themselves. For {3, 250} with one weighed line the count is 3 + 1 = 4,
    // while {2} counts 2.
    const struct Row {
        const char* name;
        std::optional<TicketModel> ticket;
        int shown;  // 0: nothing shown
    } rows[] = {
        {"open with two lines", ticketWith(TicketStatus::OPEN, 2), 2},
        {"one line of two", withQuantities({2}), 2},
        {"a line of three and a weighed one", withQuantities({3, 250}, 1), 4},
        {"paid", ticketWith(TicketStatus::PAID, 2), 0},
        {"completed", ticketWith(TicketStatus::COMPLETED, 2), 0},
        {"cancelled", ticketWith(TicketStatus::CANCELED, 2), 0},
        {"no lines", ticketWith(TicketStatus::OPEN, 0), 0},
        {"none", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tickets.open(row.ticket);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // A missing badge counts as 0 here, so one condition covers both the rows that show a
            // number and those that show nothing.
            QQuickItem* badge = rig.item("homeSlotBadge_1");
            return (rig.item("homeSummary") != nullptr) == (row.shown > 0) && (badge ? badge->property("count").toInt() : 0) == row.shown;
        }, kWaitBoundMs));
        // Repeats what was waited for, part by part, so a failure names the strip or the badge
        // instead of a bare timeout. The cart's badge is checked here for the first time.
        EXPECT_EQ(rig.item("homeSummary") != nullptr, row.shown > 0);
        EXPECT_EQ(rig.item("homeCartBadge") != nullptr, row.shown > 0);
        EXPECT_EQ(rig.item("homeSlotBadge_1") != nullptr, row.shown > 0);
        if (row.shown) {
            EXPECT_EQ(rig.item("homeSlotBadge_1")->property("count").toInt(), row.shown);
            EXPECT_EQ(rig.item("homeSummaryItems")->property("text").toString(),
                      translate("tickets.itemsCount", {{"count", QString::number(row.shown)}}));
            // Compared with the function the ticket cards count by, so that the two places cannot
            // drift apart unnoticed.
            EXPECT_EQ(itemCount(*row.ticket), row.shown) << "as the ticket card counts";
        }
    }
}

TEST(HomeScreen, LinesOfAFinishedTicketAreNotCounted) {
    TicketModel ticket;
    TicketProductModel one;
    one.quantity = 1;
    TicketProductModel two;
    two.quantity = 2;
    // Two guests with lines of 1 + 2 and 1 pieces: 4 in all, so the sum has to run over all guests
    // and not just the first.
    ticket.guests = {TicketGuestModel{QStringLiteral("g1"), {one, two}}, TicketGuestModel{QStringLiteral("g2"), {one}}};
    // The draft counts like the open ticket. The three finished states give 0 although the lines
    // are still on the ticket.
    const struct Row {
        TicketStatus status;
        int lines;
    } rows[] = {{TicketStatus::OPEN, 4},      {TicketStatus::DRAFT, 4}, {TicketStatus::COMPLETED, 0},
                {TicketStatus::PAID, 0},      {TicketStatus::CANCELED, 0}};
    for (const Row& row : rows) {
        ticket.status = row.status;
        EXPECT_EQ(HomeScreenController::itemCountOf(ticket), row.lines) << int(row.status);
    }
    // Back to open, so that a 0 now comes from the missing guests and not from the status.
    ticket.status = TicketStatus::OPEN;
    ticket.guests.clear();
    EXPECT_EQ(HomeScreenController::itemCountOf(ticket), 0);
    EXPECT_EQ(HomeScreenController::itemCountOf(std::nullopt), 0);
}

// ---- start-up ----

TEST(HomeScreen, TheStartUpStepsStartInOrderAndNoneWaitsForAnother) {
    HomeRig rig;
    QStringList started;
    // Wraps the real step list: names and order are the program's, while the work is replaced by
    // writing the name down. A step added or moved in defaultStartSteps shows up in the comparison
    // below without running any of the real work.
    const auto recorded = [&] {
        QList<HomeScreenController::StartStep> steps;
        for (const HomeScreenController::StartStep& step : HomeScreenController::defaultStartSteps()) {
            // The name is copied into the closure because the list it comes from is a temporary
            // that is gone when the steps run.
            steps.append({step.name, [&started, name = step.name](HomeScreenController&) {
                              started << name;
                              // A step that never ends holds up none after it.
                              if (name == QLatin1String("quick sync")) {
                                  // Static, so the timer outlives the coroutine suspended on it.
                                  // Since it is not started, its timeout does not come and the
                                  // wait stays open to the end of the program.
                                  static QTimer never;  // never started
                                  // Started detached, so the step itself returns while its work
                                  // hangs. If start-up awaited the work of each step, the list
                                  // would stop at the second name.
                                  startDetached([]() -> QCoro::Task<void> { co_await qCoro(&never, &QTimer::timeout); }(),
                                                QStringLiteral("a step that never ends"));
                              }
                          }});
        }
        return steps;
    };
    const QStringList order = {"connectivity listener", "quick sync",          "saved terminals",
                               "activity",              "floor plan",          "order channels",
                               "QR orders",             "pending fiscal shifts", "after shift opened",
                               "receipt templates"};
    // A second controller in the same program has to run all the steps again: "once" is counted
    // for one screen and not for the whole run.
    for (int entry = 0; entry < 2; ++entry) {
        SCOPED_TRACE(entry);
        started.clear();
        HomeScreenController home(rig.container);
        // The host item gives the controller its window, whose swapped frames start the steps.
        home.setHost(rig.root.get());
        home.setStartSteps(recorded());
        home.start();
        // The second call must add nothing. If it registered again, each name would come twice in
        // the list.
        home.start();
        EXPECT_TRUE(started.isEmpty()) << "before the first frame";
        // Frames swapped in a burst, before the first of them is handled, start them once.
        for (int frame = 0; frame < 3; ++frame) emit rig.view.frameSwapped();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == order.size(); }, kWaitBoundMs));
        // Later frames start nothing again.
        for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(waitFrame(rig.view));
        EXPECT_EQ(started, order);
    }
}

TEST(HomeScreen, AFailedTemplateRefreshIsAWarningAndWithoutASessionNothingIsAsked) {
    QList<HomeScreenController::StartStep> templatesOnly;
    for (const auto& step : HomeScreenController::defaultStartSteps())
        if (step.name == QLatin1String("receipt templates")) templatesOnly << step;
    // Guards against a renamed step: with an empty list the runs below would have nothing to start
    // and would just time out.
    ASSERT_EQ(templatesOnly.size(), 1);
    // The step runs to its end at once when nothing is asked; then what it logged is all.
    bool ran = false;
    // The wrapper calls the real step and then raises the flag. The step list is rebuilt around
    // the original function, which is copied into the closure first, as the list is being
    // overwritten.
    templatesOnly = {{templatesOnly.first().name, [&ran, step = templatesOnly.first().run](HomeScreenController& home) {
                          step(home);
                          ran = true;
                      }}};
    // Makes a controller of its own, with no screen and no host; the steps start in that case as
    // well. The ASSERT leaves this lambda alone, so the checks after the call still run.
    const auto run = [&](state::ProviderContainer& container) {
        ran = false;
        HomeScreenController home(container);
        home.setStartSteps(templatesOnly);
        home.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kWaitBoundMs));
    };
    // The locator of this rig holds no template client: the warning, and nothing else stops.
    {
        // Takes the rig with a session, so the step does try to ask and meets the missing client.
        // The line in the log is awaited, as the failure may be reported after the step itself has
        // returned.
        HomeRig rig;
        test::LogCapture log;
        run(rig.container);
        EXPECT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("HomeScreen: receipt templates not updated: ")); }, kWaitBoundMs))
            << log.lines().join(u'\n').toStdString();
    }
    // Without a session nothing is asked and nothing is logged.
    {
        DialogRig rig;
        test::LogCapture log;
        run(rig.container);
        EXPECT_FALSE(log.contains(QStringLiteral("шаблони"))) << log.lines().join(u'\n').toStdString();
    }
}

// ---- listeners ----

TEST(HomeScreen, ALockRequestOrALostAccessLocksAndAClearedLossDoesNot) {
    struct Row {
        const char* name;
        std::function<void(HomeRig&)> act;
        bool locks;
    };
    // The till knows its register, as after an unlock on it.
    const auto known = [](HomeRig& rig) { rig.container.read(autoLockProvider).checkCashRegisterSwitch(1); };
    const QList<Row> rows = {
        {"the auto-lock asks",
         [&](HomeRig& rig) {
             known(rig);
             // Register 9 differs from the known 1, so the holder asks for a lock without any
             // change of the session. The next two rows reach the same check through the session.
             rig.container.read(autoLockProvider).checkCashRegisterSwitch(9);
         },
         true},
        {"the session moved to another register",
         [&](HomeRig& rig) {
             known(rig);
             rig.switchRegister(2);
         },
         true},
        {"the session stays on its register",
         [&](HomeRig& rig) {
             known(rig);
             rig.switchRegister(1);
         },
         false},
        {"access lost",
         [](HomeRig& rig) { rig.container.read(sessionCutOffProvider).cutOff(AccessLoss::blocked); }, true},
        {"a loss cleared", [](HomeRig& rig) { rig.container.read(sessionCutOffProvider).take(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HomeRig rig;
        rig.show();
        ASSERT_FALSE(HasFatalFailure());
        // Makes sure the screen did not lock by itself on opening; otherwise the rows that expect
        // a lock would pass for the wrong reason.
        ASSERT_EQ(rig.path(), paths::home);
        row.act(rig);
        // The lock follows within the change, so a row that stays is read as it stands.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.path() == (row.locks ? paths::lock : paths::home); }, kWaitBoundMs));
        EXPECT_EQ(rig.path(), row.locks ? paths::lock : paths::home);
    }
}

// The badges read the order counts: the more slot adds delivery and site orders, in red.
// The counts on the bottom bar and the tab strip, at the top-end corner of their icons so the
// icons stay in sight, clear of the labels; in light and Arabic.
TEST(HomeScreen, TheBadgesShowTheOrderCountsAndHideAtZero) {
    // A holder with a fixed number, cast to the base type that the count providers are declared
    // with. It replaces the real counts, so no order lists are needed.
    const auto counting = [](int n) {
        return std::static_pointer_cast<state::StateNotifier<int>>(std::make_shared<state::ValueNotifier<int>>(n));
    };
    const struct Row {
        int width;
        const char* look;
        const char* locale;
    } rows[] = {{360, "light", "en_US"}, {1280, "light", "en_US"}, {360, "arabic", "ar_SA"}, {1280, "arabic", "ar_SA"}};
    for (const Row& row : rows) {
        const int width = row.width;
        const bool rightToLeft = QLatin1String(row.locale) == QLatin1String("ar_SA");
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(width).arg(row.look).toStdString());
        switchLocale(QString::fromLatin1(row.locale));
        HomeRig rig({width, 720});
        test::mirrorLikeTheRootView(rig.view);
        // Three different numbers, so each badge shows which count it reads. The more slot has to
        // add delivery and site orders: 2 + 1 = 3, while the QR slot shows 4.
        rig.container.overrideWith(qrPendingCountProvider, counting(4));
        rig.container.overrideWith(sitePendingCountProvider, counting(1));
        rig.container.overrideWith(deliveryPendingCountProvider, counting(2));
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        const auto badge = [&](const QString& name) { return rig.item(name); };
        // The phone has slots and the desk has tab buttons, with other names and other sums: on
        // the desk delivery, QR and site orders each have a button and a badge of their own.
        if (width == 360) {
            EXPECT_FALSE(badge("homeSlotBadge_0"));
            EXPECT_FALSE(badge("homeSlotBadge_1")) << "no open ticket";
            ASSERT_TRUE(badge("homeSlotBadge_3"));
            EXPECT_EQ(badge("homeSlotBadge_3")->property("count").toInt(), 4);
            ASSERT_TRUE(badge("homeSlotBadge_4"));
            EXPECT_EQ(badge("homeSlotBadge_4")->property("count").toInt(), 3);
            // The more slot and the delivery button are red; the QR slot has to differ, so a
            // change that paints all badges alike fails.
            EXPECT_EQ(badge("homeSlotBadge_4")->property("color").value<QColor>(), QColor("#C62828"));
            EXPECT_NE(badge("homeSlotBadge_3")->property("color").value<QColor>(), QColor("#C62828"));
        } else {
            EXPECT_EQ(badge("homeTabBadge_5")->property("count").toInt(), 2);
            EXPECT_EQ(badge("homeTabBadge_5")->property("color").value<QColor>(), QColor("#C62828"));
            EXPECT_EQ(badge("homeTabBadge_6")->property("count").toInt(), 4);
            EXPECT_EQ(badge("homeTabBadge_8")->property("count").toInt(), 1);
            EXPECT_FALSE(badge("homeTabBadge_1"));
        }
        const auto sceneRect = [](QQuickItem* part) { return part->mapRectToScene(QRectF(0, 0, part->width(), part->height())); };
        // Templates for item names: the %1 is filled with Badge, Icon or Label, so "homeSlot%1_3"
        // gives "homeSlotBadge_3" and "homeSlotIcon_3" for one slot.
        const QStringList placed = width == 360 ? QStringList{"homeSlot%1_3", "homeSlot%1_4"}
                                                : QStringList{"homeTab%1_5", "homeTab%1_6", "homeTab%1_8"};
        for (const QString& name : placed) {
            SCOPED_TRACE(name.arg("").toStdString());
            QQuickItem* count = badge(name.arg("Badge"));
            QQuickItem* icon = badge(name.arg("Icon"));
            ASSERT_TRUE(count && icon);
            const QRectF b = sceneRect(count);
            const QRectF i = sceneRect(icon);
            const QRectF over = b.intersected(i);
            // The overlap of count and icon must be more than nothing and at most a quarter of the
            // icon. A 24 by 24 icon has an area of 576, so at most 144 of it may be covered.
            EXPECT_LE(over.width() * over.height(), i.width() * i.height() / 4) << "the icon stays in sight";
            EXPECT_GT(over.width() * over.height(), 0) << "the count belongs to its icon";
            // The centre of the badge lies at or above the icon's top edge, and the next check
            // puts it past the icon's end side: the right one, or the left one in a mirrored
            // layout.
            EXPECT_LE(b.center().y(), i.top());
            EXPECT_TRUE(rightToLeft ? b.center().x() < i.left() : b.center().x() > i.right()) << "at the top-end corner";
            // The label may be missing, in which case there is nothing for the count to cover.
            if (QQuickItem* label = badge(name.arg("Label"))) {
                EXPECT_FALSE(b.intersects(sceneRect(label)));
            }
        }
        // The panel is made beside the first frame: its slot settles once it has come.
        const QStringList faults = test::settledScreenFaults(*rig.view.contentItem()->window());
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        rig.shot(QStringLiteral("home_badges_%1_%2").arg(row.look).arg(width));
    }
    switchLocale(kFallbackLocale);
}

TEST(HomeScreen, NewQrAndSiteOrdersGiveOneToastPerSourceTheSiteOneLast) {
    // Sets just the uuid and the source, the two fields that tell the orders of these rows apart.
    const auto order = [](const char* uuid, QrSource source) {
        QrOrder o;
        o.uuid = QString::fromLatin1(uuid);
        o.source = source;
        return o;
    };
    // Fills both lists alike, as a state in which every order is still waiting.
    const auto pending = [](QList<QrOrder> orders) {
        QrState state;
        state.pendingOrders = orders;
        state.allOrders = orders;
        return state;
    };
    const QrOrder q1 = order("q1", QrSource::qr), q2 = order("q2", QrSource::qr), q3 = order("q3", QrSource::qr);
    const QrOrder s1 = order("s1", QrSource::site), s2 = order("s2", QrSource::site);
    using Toasts = QList<std::pair<QString, QString>>;
    // The toasts follow the growth of each source's count and not the uuids: replacing q1 by q2
    // leaves one QR order and gives no toast. From {q1} to {q1, q2, s1} both sources grow by one,
    // which gives two toasts with the QR one first.
    const struct {
        const char* name;
        QrState previous;
        QrState next;
        Toasts toasts;
    } rows[] = {
        {"one of each", pending({q1}), pending({q1, q2, s1}),
         {{"New QR order", "qr_code"}, {"New order from the website", "language"}}},
        {"two QR", pending({}), pending({q1, q2}), {{"2 new QR orders", "qr_code"}}},
        {"three site", pending({q1}), pending({q1, s1, s2, order("s3", QrSource::site)}),
         {{"3 new orders from the website", "language"}}},
        {"one removed and one added", pending({q1, s1}), pending({q2, s1}), {}},
        {"fewer", pending({q1, q2, q3}), pending({q1}), {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HomeScreenController::newQrOrderToasts(&row.previous, row.next), row.toasts) << row.name;
    // Without a previous state there is no growth to tell: the orders found at the first look give
    // no toast.
    EXPECT_TRUE(HomeScreenController::newQrOrderToasts(nullptr, pending({q1, s1})).isEmpty());
}

TEST(HomeScreen, NewDeliveryOrdersGiveOneToastCountingTheGrowth) {
    // Just the ids and the waiting list are filled, the parts of the state these rows vary.
    const auto pending = [](std::initializer_list<const char*> ids) {
        DeliveryState state;
        for (const char* id : ids) {
            DeliveryOrder order;
            order.id = QString::fromLatin1(id);
            state.pendingOrders.append(order);
        }
        return state;
    };
    // As with the QR orders, the size of the list decides: {"a"} to {"b"} stays at one and is
    // silent, while an empty list to two orders gives a single toast that names 2.
    const struct {
        const char* name;
        DeliveryState previous;
        DeliveryState next;
        std::optional<QString> toast;
    } rows[] = {
        {"one", pending({"a"}), pending({"b", "a"}), QStringLiteral("New delivery order")},
        {"two in one change", pending({}), pending({"a", "b"}), QStringLiteral("2 new delivery orders")},
        {"one removed and one added", pending({"a"}), pending({"b"}), std::nullopt},
        {"fewer", pending({"a", "b"}), pending({"a"}), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HomeScreenController::newDeliveryOrderToast(&row.previous, row.next), row.toast) << row.name;
    // The first state seen has nothing to be compared with, so no toast, even with two orders
    // waiting.
    EXPECT_FALSE(HomeScreenController::newDeliveryOrderToast(nullptr, pending({"a", "b"})));
    EXPECT_EQ(translate("home.newDeliveryOrders", {{"count", "2"}}, 2), QStringLiteral("2 new delivery orders"));
}

// Orders that came while their push channel was down reach the badges and a notice when it is
// back, whichever tab is shown.
TEST(HomeScreen, EachReturnOfAnOrderChannelShowsWhatCameMeanwhile) {
    const QString token = QStringLiteral("home-orders-token");
    const QString institution = QStringLiteral("demo-kavarnia-2024");
    test::BackofficeProcess backoffice;
    // The hooks let the test add orders and drop connections from outside; the token has to be
    // named at the start for the server to accept it.
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    // These objects form a chain, each holding the one before: token and cut-off, client, data
    // sources, repositories. The order of declaration keeps every one of them alive longer than
    // its users.
    test::LoggedIn tokens{token, 1};
    SessionCutOff sessionCutOff;
    ApiClient client(test::settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, sessionCutOff);
    QrRemoteDatasource qrSource(client);
    QrRepository qrOrders(qrSource);
    DeliveryRemoteDatasource deliverySource(client);
    DeliveryRepository deliveryOrders(deliverySource);
    // The 200 is the delay before a reconnection, short so that the three drops below are over
    // quickly.
    QrWebSocketService qrChannel(WebSocketService::Settings{backoffice.baseUrl(), 200});
    DeliveryWebSocketService deliveryChannel(WebSocketService::Settings{backoffice.baseUrl(), 200});
    // What start-up registers for the online orders.
    serviceLocator().registerSingleton<QrRepository>(std::shared_ptr<QrRepository>(&qrOrders, [](QrRepository*) {}));
    serviceLocator().registerSingleton<DeliveryRepository>(
        std::shared_ptr<DeliveryRepository>(&deliveryOrders, [](DeliveryRepository*) {}));
    // Clears the locator on every way out, a failed ASSERT included. It is declared after the
    // repositories and so runs before they are gone, leaving no dangling entry for the next test.
    struct LocatorReset {
        ~LocatorReset() { serviceLocator().reset(); }
    } locatorReset;

    HomeRig rig;
    // The notifier gets the real repository and the real channel, so a reconnection ends in a real
    // request for the waiting orders.
    QrNotifier::Parts qrParts;
    qrParts.repository = &qrOrders;
    qrParts.channel = &qrChannel;
    const auto qr = std::make_shared<QrNotifier>(std::move(qrParts));
    // Replaced before the screen is shown: the badges and the toast listeners attach to the
    // provider while the screen is being made.
    rig.container.overrideWith(qrNotifierProvider, qr);
    DeliveryNotifier::Parts deliveryParts;
    deliveryParts.repository = &deliveryOrders;
    deliveryParts.channel = &deliveryChannel;
    const auto delivery = std::make_shared<DeliveryNotifier>(std::move(deliveryParts));
    rig.container.overrideWith(deliveryProvider, delivery);
    test::NoticeLog notices;
    rig.show(1);  // the products tab: no order tab is made
    ASSERT_FALSE(HasFatalFailure());
    // Reads the number drawn on a button of the tab strip; no badge means 0, so the growth by one
    // can be checked from any starting point.
    const auto badge = [&](int tab) {
        QQuickItem* shown = rig.item(QStringLiteral("homeTabBadge_%1").arg(tab));
        return shown ? shown->property("count").toInt() : 0;
    };
    const auto seen = [&](const QString& text) { return notices.seen.contains(QStringLiteral("warning: ") + text); };

    // The first connect: the waiting orders of each source.
    qr->connectWebSocket(token, institution);
    qr->setupWebSocketListeners();
    delivery->connectWebSocket(token, institution);
    // What the demo back office has waiting from its start: one QR order, two site orders and two
    // delivery orders. All of it arrives with the first connect, through a load and not through a
    // push.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge(6) == 1 && badge(8) == 2 && badge(5) == 2; }, kWaitBoundMs))
        << badge(6) << " " << badge(8) << " " << badge(5);
    // Two site orders give one notice with the count, in the plural form; the single QR order uses
    // the text without a number.
    EXPECT_TRUE(seen(translate("home.newQrOrder"))) << notices.seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen(translate("home.newSiteOrders", {{"count", "2"}}, 2)));
    EXPECT_TRUE(seen(translate("home.newDeliveryOrders", {{"count", "2"}}, 2)));

    // Each placed while its channel is down, so that no push reaches the till.
    const QJsonArray croissant{QJsonObject{{"product_id", 121}, {"title", "Croissant"}, {"price", 50}, {"quantity", 1}}};
    // Each row names the namespace whose connection is dropped, the hook that takes the new order,
    // the badge that must grow and the notice that must follow. QR and site orders share the "/qr"
    // namespace and differ by their source.
    const struct {
        const char* name;
        const char* nsp;
        const char* hook;
        QJsonObject order;
        int tab;
        QString notice;
    } rows[] = {
        {"a QR order", "/qr", "qr", {{"items", croissant}}, 6, translate("home.newQrOrder")},
        {"a site order", "/qr", "qr", {{"source", "site"}, {"items", croissant}}, 8, translate("home.newSiteOrder")},
        {"a delivery order", "/delivery", "delivery", {{"platformType", "GLOVO"}}, 5, translate("home.newDeliveryOrder")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, since the notice for one new QR order has been seen once already
        // at the first connect.
        notices.clear();
        const int before = badge(row.tab);
        // The order goes in through the hook and the connection is dropped right after. The badge
        // has to grow once the channel is back, with no call from the test in between.
        backoffice.hook("POST", QString::fromLatin1(row.hook), {{"add", row.order}});
        backoffice.hook("POST", QStringLiteral("drop"), {{"nsp", row.nsp}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return badge(row.tab) == before + 1; }, kWaitBoundMs)) << badge(row.tab);
        EXPECT_TRUE(seen(row.notice)) << notices.seen.join(u'\n').toStdString();
        // The products tab is still the current one: the refresh must not depend on the orders tab
        // being open, nor switch to it.
        EXPECT_EQ(rig.container.read(currentTabProvider).state(), 1);
    }
}

TEST(HomeScreen, KitchenReadyNoticesShowForTheOwnWaiterLongerAndAsAWarning) {
    HomeRig rig;
    // The time a toast stays is measured on this clock, so the ten seconds below pass without
    // waiting.
    test::FakeClock clock;
    rig.container.overrideWith(webSocketServiceProvider, detail::borrowed(rig.socket));
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    // Read from the session instead of written as a number, so that own + 1 is certain to be
    // somebody else.
    const qint64 own = rig.container.read(currentSessionProvider).state()->user.id;
    KitchenReadyItem soup;
    soup.name = QStringLiteral("Борщ");
    soup.quantity = 2;
    // The own waiter's notice is a warning for 10 seconds; another waiter's, or one without a
    // waiter, is plain information for 6. An event without dishes gives no toast, whoever the
    // waiter is.
    const struct Row {
        const char* name;
        std::optional<qint64> waiter;
        QList<KitchenReadyItem> items;
        std::optional<ToastType> kind;
        int lastsMs;
    } rows[] = {
        {"the own waiter", own, {soup}, ToastType::warning, 10000},
        {"another waiter", own + 1, {soup}, ToastType::info, 6000},
        {"no waiter", std::nullopt, {soup}, ToastType::info, 6000},
        {"no items", own, {}, std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Takes away the toast of the row before, or the row without dishes would read it as its
        // own.
        ToastNotification::dismiss();
        KitchenReadyEvent event;
        event.ticketUuid = QStringLiteral("t-1");
        event.ticketNumber = QStringLiteral("T1702000123456");
        event.waiterId = row.waiter;
        event.items = row.items;
        test::LogCapture log;
        emit rig.socket.kitchenReady(event);
        const auto& toast = ToastNotification::instance();
        // An empty kind means that no toast is up, so the same comparison covers the row that must
        // stay silent.
        ASSERT_EQ(toast.type(), row.kind);
        if (!row.kind) {
            EXPECT_TRUE(log.contains(QStringLiteral("kitchenReady without items ignored (ticket t-1)")));
            continue;
        }
        // The ticket is named by the last five digits of its number, T1702000123456 giving 23456.
        // The quantity 2 is written as a whole number behind the dish.
        EXPECT_EQ(toast.message(), translate("home.kitchenReadyTicket", {{"number", "23456"}, {"items", "Борщ ×2"}}));
        EXPECT_EQ(toast.icon(), QStringLiteral("room_service"));
        // One millisecond before its end the toast must still be there, and with the last one it
        // must be gone: this pins the length exactly.
        clock.advance(row.lastsMs - 1);
        EXPECT_TRUE(toast.shown());
        clock.advance(1);
        EXPECT_FALSE(toast.shown());
    }
}

// Dishes the kitchen finished while the till was locked (no home screen to listen) are told on
// the next unlock, together, once; the own waiter's make it a warning.
TEST(HomeScreen, KitchenReadyNoticesThatCameWhileLockedShowOnTheNextUnlock) {
    HomeRig rig;
    test::FakeClock clock;
    rig.container.overrideWith(webSocketServiceProvider, detail::borrowed(rig.socket));
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    const qint64 own = rig.container.read(currentSessionProvider).state()->user.id;
    // One finished dish of quantity 1 for a ticket, with or without a waiter.
    const auto ready = [](const char* number, std::optional<qint64> waiter, const char* dish) {
        KitchenReadyEvent event;
        event.ticketNumber = QString::fromLatin1(number);
        event.waiterId = waiter;
        event.items = {KitchenReadyItem{QString::fromUtf8(dish), 1.0, false}};
        return event;
    };
    // Dropping the screen stands for the lock: its listeners go with it, while the socket and the
    // provider live on and still receive the events.
    rig.home.reset();  // locked
    ToastNotification::dismiss();
    // The other waiter's event comes first, so the warning kind below cannot come from simply
    // taking the first event's.
    emit rig.socket.kitchenReady(ready("T1702000111111", own + 1, "Борщ"));
    emit rig.socket.kitchenReady(ready("T1702000122222", own, "Чай"));
    const auto& toast = ToastNotification::instance();
    EXPECT_FALSE(toast.shown());

    rig.show(1);  // unlocked
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(toast.shown());
    // Both events in one toast, a line for each, in the order of their arrival. The numbers are
    // again the last five digits of the tickets.
    EXPECT_EQ(toast.message(), translate("home.kitchenReadyTicket", {{"number", "11111"}, {"items", "Борщ ×1"}}) + u'\n' +
                                   translate("home.kitchenReadyTicket", {{"number", "22222"}, {"items", "Чай ×1"}}));
    // A single dish of the own waiter among them is enough for the warning and its ten seconds.
    EXPECT_EQ(toast.type(), ToastType::warning);
    clock.advance(10000);
    EXPECT_FALSE(toast.shown());

    // Told once: the next unlock has nothing to tell.
    rig.home.reset();
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(toast.shown());
}

// Coming to the tables tab loads the floor plan, then marks the open ticket's table; staying on
// it does nothing; the bookings tab loads it. The start-up's load is not forced.
TEST(HomeScreen, TheTablesAndBookingsTabsLoadTheFloorPlan) {
    // Declared before the rig, which borrows it for the whole test.
    ShownTicket tickets;
    HomeRig rig({1280, 720}, false, &tickets);
    auto plan = std::make_shared<RecordingFloorPlan>();
    rig.container.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(plan));
    // A controller of its own without the QML screen: the calls written down then come from this
    // controller alone and not from a tables tab that loads the plan for itself.
    HomeScreenController home(rig.container);
    home.setHost(rig.root.get());
    home.start();
    // Compared as a whole list: start-up asks once, without force, and marks nothing, as no ticket
    // is open yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return plan->calls == QStringList{"load"}; }, kWaitBoundMs)) << plan->calls.join(", ").toStdString();
    plan->calls.clear();
    const QString mark = QStringLiteral("mark 12 t-1 T1702000123456");
    // Each row starts from the tab the row before ended on. So a second row with tab 3 means
    // staying there, and the rows with tab 1 just leave it, to make the next 3 an arrival. The
    // ticket is marked while it is open or a draft; a paid one, table 0 and a takeaway ticket give
    // the load alone.
    const struct Row {
        int tab;
        std::optional<TicketModel> ticket;
        QStringList calls;
    } rows[] = {
        {3, std::nullopt, {"load"}},
        {3, ticketWith(TicketStatus::OPEN, 1, 12), {}},
        {1, ticketWith(TicketStatus::OPEN, 1, 12), {}},
        {3, ticketWith(TicketStatus::OPEN, 1, 12), {"load", mark}},
        {4, ticketWith(TicketStatus::DRAFT, 0, 12), {"load"}},
        {4, std::nullopt, {}},
        {3, ticketWith(TicketStatus::DRAFT, 0, 12), {"load", mark}},
        {1, std::nullopt, {}},
        {3, ticketWith(TicketStatus::PAID, 1, 12), {"load"}},
        {1, std::nullopt, {}},
        {3, ticketWith(TicketStatus::OPEN, 1, 0), {"load"}},
        {1, std::nullopt, {}},
        // Retyped to go: it keeps table 12 but no longer sits there.
        {3, retyped(ticketWith(TicketStatus::OPEN, 1, 12), TicketType::TAKEAWAY), {"load"}},
        {1, std::nullopt, {}},
        {3, retyped(ticketWith(TicketStatus::OPEN, 1, 12), TicketType::IN_THE_INSTITUTION), {"load", mark}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tab);
        tickets.open(row.ticket);
        // Cleared after the ticket was put, so the comparison sees what the tab change asks and
        // nothing the ticket's own change may have caused.
        plan->calls.clear();
        home.selectTab(row.tab);
        // The plan answers at once, so a switch that loads nothing has ended with the call.
        EXPECT_TRUE(QTest::qWaitFor([&] { return plan->calls == row.calls; }, kWaitBoundMs));
        EXPECT_EQ(plan->calls, row.calls);
    }
}

// The floor plan from memory, counting the loads that reach it.
class CountedPlan final : public TableRepository {
public:
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        // Counted before the answer is built, so each request that gets past the notifier's reuse
        // of a recent plan adds one.
        ++loads;
        TableElement table;
        table.id = 101;
        table.type = QStringLiteral("square");
        table.properties = {1, 40, 40, 0, 100, 100, QStringLiteral("1"), 8, 1, 4};
        // The second table is a copy of the first with another id, place, label and a reserved
        // status; its id 102 is the row that the test waits for.
        TableElement booked = table;
        booked.id = 102;
        booked.properties.id = 2;
        booked.properties.x = 180;
        booked.properties.label = QStringLiteral("2");
        booked.status = TableStatus::reserved;
        TableHierarchyResponse plan;
        plan.floors = {FloorHierarchy{1, 1, QStringLiteral("Ground floor"), {RoomModel{1, QStringLiteral("Hall"), {table, booked}}}}};
        co_return plan;
    }
    // The other questions of the repository get empty answers. The screen under test draws
    // everything from the hierarchy above.
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }
    int loads = 0;
};

// Tab 3 is the tables tab: choosing it shows the plan (as the list, at a phone's width); within
// 30 s a return loads nothing again.
TEST(HomeScreen, TheTablesTabShowsThePlanAndReusesARecentLoad) {
    HomeRig rig({360, 720});
    // Repository, use cases and notifier are built on each other by reference, in this order. The
    // unused sources are null, since the tab asks for tables and their hierarchy alone.
    CountedPlan repo;
    GetTablesUseCase getTables(repo);
    GetTableHierarchyUseCase getHierarchy(repo);
    auto holder = std::make_shared<TableNotifier>(
        TableNotifier::Sources{&getTables, nullptr, nullptr, nullptr, &getHierarchy, nullptr});
    // One holder under both providers: the tab's own notifier and the narrower view that the home
    // screen uses must share a state, or the recent load of one would be unknown to the other.
    rig.container.overrideWith(tableNotifierProvider, holder);
    rig.container.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(holder));
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    rig.controller()->selectTab(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("tablesRow_102") != nullptr; }, kWaitBoundMs));
    EXPECT_FALSE(rig.controller()->tabPending());
    EXPECT_FALSE(rig.item("homeEntries"));
    // At least one load, and not exactly one, because start-up and the arrival on the tab both ask
    // for the plan. What matters is that the number stays the same on the return.
    const int loads = repo.loads;
    EXPECT_GE(loads, 1);
    rig.shot(QStringLiteral("tables_home_light"));

    rig.controller()->selectTab(1);
    // The tab has to be gone before the return, so that the second visit makes a new view and asks
    // again. Without this wait the reuse would not be tested.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("tablesTab") == nullptr; }, kWaitBoundMs));
    EXPECT_FALSE(rig.item("tablesTab"));
    rig.controller()->selectTab(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("tablesRow_102") != nullptr; }, kWaitBoundMs));
    // The rows are drawn from what the tab read; a frame later no load has followed.
    ASSERT_TRUE(waitFrame(rig.view));
    EXPECT_EQ(repo.loads, loads);
}

// A hall of eight tables in two rows of four, 160 apart, as the demo back office lays it out.
class HallOfEight final : public TableRepository {
public:
    QCoro::Task<Result<TableHierarchyResponse>> getTableHierarchy() override {
        // Room of a known shape: odd tables are squares of side 100 and even ones are round with
        // side 90. The test below computes the drawn scale from these sizes.
        RoomModel hall{1, QStringLiteral("Hall"), {}};
        for (int n = 1; n <= 8; ++n) {
            TableElement table;
            table.id = 100 + n;
            table.type = n % 2 == 0 ? QStringLiteral("round") : QStringLiteral("square");
            const double side = n % 2 == 0 ? 90 : 100;
            // Column from the remainder and row from the whole division: table 6 gives (6 - 1) % 4
            // = 1 and (6 - 1) / 4 = 1, so x = 40 + 160 = 200 and y = 40 + 180 = 220.
            table.properties = {n, 40.0 + (n - 1) % 4 * 160, 40.0 + (n - 1) / 4 * 180, 0, side, side, QString::number(n),
                                n % 2 == 0 ? 45.0 : 8.0, n, 4};
            hall.elements << table;
        }
        TableHierarchyResponse plan;
        plan.floors = {FloorHierarchy{1, 1, QStringLiteral("Ground floor"), {hall}}};
        co_return plan;
    }
    QCoro::Task<Result<QList<FloorModel>>> getFloors() override { co_return QList<FloorModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTables() override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByFloor(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<QList<TableModel>>> getTablesByStatus(QString) override { co_return QList<TableModel>(); }
    QCoro::Task<Result<void>> syncTables() override { co_return Result<void>(); }
};

// The drawn height of an element's label letters: the pixel size it is painted at through every
// scale above the element.
double drawnPixelSize(QQuickItem* element) {
    // The scene rectangle holds every zoom between the element and the window. A label of 14 on an
    // element 100 tall that is drawn 80 tall comes to 14 * 80 / 100 = 11.2. The lower bound of 1
    // keeps an element without height from dividing by zero.
    const QRectF drawn = element->mapRectToScene(QRectF(0, 0, element->width(), element->height()));
    return element->property("labelSize").toDouble() * drawn.height() / std::max(1.0, element->height());
}

// The tab opens on the room fitted and centred with labels of a readable size on a desk, and on
// the list of tables on a phone.
TEST(HomeScreen, TheTablesTabOpensFittedAndReadableOnADeskAndAsAListOnAPhone) {
    // The same hall at two sizes: the desk has to open on the canvas and the phone on the list.
    const struct {
        const char* name;
        QSize size;
        bool list;
    } cases[] = {
        {"tables_open_desk_1280", {1280, 800}, false},
        {"tables_open_phone_360", {360, 740}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRig rig(c.size);
        HallOfEight repo;
        GetTablesUseCase getTables(repo);
        GetTableHierarchyUseCase getHierarchy(repo);
        auto holder = std::make_shared<TableNotifier>(
            TableNotifier::Sources{&getTables, nullptr, nullptr, nullptr, &getHierarchy, nullptr});
        rig.container.overrideWith(tableNotifierProvider, holder);
        rig.container.overrideWith(tableProvider, std::static_pointer_cast<TableHolder>(holder));
        // Opened on the tables tab directly, so that the first view of the plan is judged and not
        // one that was zoomed or chosen before.
        rig.show(3);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("tablesCountNumber") != nullptr; }, kWaitBoundMs));
        // The list, or the canvas with all eight tables, laid out.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Table 108 is the last one of the hall, so its presence on the canvas means the plan
            // has arrived. The phone has no canvas and waits for the list.
            return c.list ? rig.item("tablesList") != nullptr : rig.item("tablesCanvas") && rig.item("tableElement_108");
        }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(rig.view));
        EXPECT_EQ(rig.item("tablesList") != nullptr, c.list);
        EXPECT_EQ(rig.item("tablesCanvas") != nullptr, !c.list);
        rig.shot(QString::fromLatin1(c.name));
        // Fit, centring and percent belong to the canvas; the list has nothing of the kind to
        // measure.
        if (c.list) continue;
        QQuickItem* canvas = rig.item("tablesCanvas");
        ASSERT_TRUE(canvas);
        const QRectF shown = canvas->mapRectToScene(QRectF(0, 0, canvas->width(), canvas->height()));
        // Grows to the rectangle around all eight tables as they are drawn; an empty rectangle
        // joined with another one gives that other one.
        QRectF room;
        for (int n = 1; n <= 8; ++n) {
            QQuickItem* e = rig.item(QStringLiteral("tableElement_%1").arg(100 + n));
            ASSERT_TRUE(e) << n;
            const QVariantMap look = e->property("look").toMap();
            // Takes the width and height of the element's look and maps them to the window, as the
            // item itself may be larger than the table it draws.
            room |= e->mapRectToScene(QRectF(0, 0, look.value("width").toDouble(), look.value("height").toDouble()));
            EXPECT_FALSE(e->property("labelText").toString().isEmpty()) << n;
            EXPECT_GE(drawnPixelSize(e), 11.0) << n;
        }
        // The room whole and about the middle of the canvas, not in a corner.
        EXPECT_TRUE(shown.contains(room)) << room.x() << "," << room.y() << " " << room.width() << "x" << room.height();
        // The centres may differ by a twentieth of the canvas: on a canvas 900 wide that is 45 px.
        // A room left in a corner misses this by far.
        EXPECT_NEAR(room.center().x(), shown.center().x(), shown.width() * 0.05);
        EXPECT_NEAR(room.center().y(), shown.center().y(), shown.height() * 0.05);
        // The percent shown is the scale drawn.
        QQuickItem* percent = rig.item("tablesPercent");
        ASSERT_TRUE(percent);
        // From table 1's left edge to round table 4's right one: 3 * 160 + 90 at full size.
        const double drawnScale = room.width() / (3 * 160 + 90);
        EXPECT_EQ(percent->property("text").toString(), QString::number(std::lround(drawnScale * 100)) + u'%');
    }
}

// Accounts and categories without a back office.
class OneAccount final : public TransactionRemoteDataSource {
public:
    // One account is what the dialog needs to show its form; the categories stay empty. Nothing
    // here talks to a server, so the form appears as soon as the answers are taken.
    QCoro::Task<QList<CashAccount>> getAccounts() override { co_return QList<CashAccount>{CashAccount{1, "Safe", 10, "UAH"}}; }
    QCoro::Task<QList<AccountCategory>> getCategories() override { co_return QList<AccountCategory>{}; }
    QCoro::Task<TransactionResponse> createTransaction(TransactionCreatePayload) override { co_return TransactionResponse{}; }
};

// The seams' defaults: the panel slot holds the ticket panel; the more tab's cash operations open
// their dialog; the bookings entry opens the bookings screen.
TEST(HomeScreen, TheSeamsShowTheirDefaults) {
    HomeRig rig({1280, 720});
    rig.container.overrideWith(transactionDataSourceProvider,
                               std::static_pointer_cast<TransactionRemoteDataSource>(std::make_shared<OneAccount>()));
    rig.show(7);
    ASSERT_FALSE(HasFatalFailure());
    // Compared by the end of the address, so the place of the module in the resources may change.
    EXPECT_TRUE(rig.controller()->panelSource().endsWith(QStringLiteral("/TicketPanel.qml")));
    EXPECT_TRUE(rig.item("homePanel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("ticketPanel") != nullptr; }, kWaitBoundMs));
    EXPECT_FALSE(rig.controller()->tabPending());
    // Found on the more tab, whose entries open real dialogs here: no opener is replaced, so the
    // defaults themselves are tested.
    QQuickItem* bookings = rig.item("moreBookings");
    ASSERT_TRUE(bookings);
    QMetaObject::invokeMethod(bookings, "clicked");
    BookingsScreenController* screen = nullptr;
    // The base class is named because HomeRig has a controller() of its own that returns the home
    // screen's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (screen = rig.DialogRig::controller<BookingsScreenController>()) != nullptr; }, kWaitBoundMs));
    // An entry without a screen behind it would answer with this notice; another toast does not
    // matter here.
    EXPECT_NE(DialogRig::toast(), translate("common.notReady"));
    screen->close();
    // The first screen has to be gone before the second dialog is asked for, and the view at rest,
    // or the click would go to a tab that is still covered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.DialogRig::controller<BookingsScreenController>() == nullptr; }, kWaitBoundMs));
    ASSERT_TRUE(waitStill(rig.view));
    QQuickItem* cash = rig.item("moreCashOperations");
    ASSERT_TRUE(cash);
    QMetaObject::invokeMethod(cash, "clicked");
    TransactionsModalController* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = rig.DialogRig::controller<TransactionsModalController>()) != nullptr; }, kWaitBoundMs));
    // The dialog loads accounts and categories first; the form is the state after both have
    // arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->view() == TransactionsModalController::View::Form; }, kWaitBoundMs));
    EXPECT_EQ(dialog->accountItems().size(), 1);
    EXPECT_NE(DialogRig::toast(), translate("common.notReady"));
    dialog->cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.DialogRig::controller<TransactionsModalController>() == nullptr; }, kWaitBoundMs));
    EXPECT_TRUE(waitStill(rig.view));
    // QR and site orders are two tabs on the same QML file, which tells them apart by the tab it
    // is opened for.
    EXPECT_EQ(HomeScreenController::tabFile(6), HomeScreenController::tabFile(8));
    // The spaces around the number are cut before it is put into the text.
    EXPECT_EQ(tableDisplayName(QStringLiteral(" 7 ")), translate("tables.table", {{"number", "7"}}));
}

// The phone layout (also with the panel's drawer open), the split layout at a tablet and a desk,
// and the pending tab with its entries, in light, dark and Arabic: readable and inside the window.
TEST_P(HomeScreenLooksInEachLook, EveryLayoutIsReadableAndInsideTheWindow) {
    // Waits for the screen to settle, collects its faults and saves a picture. The faults are
    // joined into the message, so one run tells all of them and not just the first.
    const auto inspect = [](HomeRig& rig, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        rig.shot(name);
    };
    const test::Look& look = GetParam();
    // Two phone widths, the narrowest split window and a desk. 600 is the bound itself and so
    // belongs to the split layout.
    for (const int width : {360, 400, 600, 1280}) {
        const bool phone = width < 600;
        const QString name = QStringLiteral("home_%1_%2_%3").arg(phone ? "phone" : "split", look.name).arg(width);
        HomeRig rig({width, 720}, look.dark);
        // Called before the screen is made, so that the Arabic look is built mirrored.
        test::mirrorLikeTheRootView(rig.view);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        inspect(rig, name);
        // An empty catalogue says so in the middle of the products area, whichever the direction.
        QQuickItem* empty = rig.item("productsEmpty");
        ASSERT_TRUE(empty);
        const QQuickItem* area = empty->parentItem();
        // Middle against middle in scene coordinates, with 2 px to spare; this holds for both
        // directions, as a text stuck to either side is off by much more.
        EXPECT_NEAR(empty->mapToScene({empty->width() / 2, 0}).x(), area->mapToScene({area->width() / 2, 0}).x(), 2)
            << name.toStdString();
        if (phone) {
            QQuickItem* cart = rig.item("homeCart");
            ASSERT_TRUE(cart);
            QMetaObject::invokeMethod(cart->childItems().first(), "clicked");
            // The drawer is inspected open, as its panel exists on a phone only after the cart was
            // tapped.
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("homeDrawerPanel") != nullptr; }, kWaitBoundMs));
            inspect(rig, name + QStringLiteral("_drawer"));
            QTest::keyClick(&rig.view, Qt::Key_Escape);
            ASSERT_TRUE(rig.drawer());
            // The drawer must have closed fully before the tab changes, or the next pictures would
            // show the rest of it over the tab.
            ASSERT_TRUE(test::waitClosed(rig.drawer()));
        }
        rig.controller()->selectTab(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("dashboardTab") != nullptr; }, kWaitBoundMs));
        inspect(rig, QStringLiteral("dashboard_%1_%2").arg(width).arg(look.name));
        rig.controller()->selectTab(7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("moreTab") != nullptr; }, kWaitBoundMs));
        inspect(rig, QStringLiteral("more_%1_%2").arg(width).arg(look.name));
    }
}
INSTANTIATE_TEST_SUITE_P(Looks, HomeScreenLooksInEachLook, ::testing::ValuesIn(test::kLooks), lookName);

// A day of bookings in every state, answered from memory.
class DayOfBookings final : public BookingRepository {
public:
    // A booking with the fields that vary; phone, guests, table and date are the same for all. The
    // date is the day that the test's clock is set to, so the tab opened for today finds it.
    static BookingModel booking(const char* id, const char* name, const char* time, const char* status) {
        BookingModel b;
        b.id = QString::fromLatin1(id);
        b.customerName = QString::fromLatin1(name);
        b.customerPhone = QStringLiteral("+380501112233");
        b.numberOfGuests = 4;
        b.bookingDate = QDateTime(QDate(2026, 12, 15), QTime(0, 0));
        b.bookingTime = QString::fromLatin1(time);
        b.status = QString::fromLatin1(status);
        b.tableId = QStringLiteral("103");
        return b;
    }
    // Every query gives the same three bookings whatever it asks for, so the date or the filter
    // the tab starts with does not matter.
    QCoro::Task<Result<QList<BookingModel>>> getBookings() override { co_return day(); }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime) override { co_return day(); }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString) override { co_return day(); }
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString) override { co_return day(); }
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> updateBooking(QString, BookingChanges) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> confirmBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> cancelBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<void>> deleteBooking(QString) override { co_return Result<void>{}; }
    QCoro::Task<Result<void>> syncBookings() override { co_return Result<void>{}; }

private:
    static QList<BookingModel> day() {
        // The times are out of order and each state occurs once, which gives the pictures one card
        // of each kind.
        return {booking("b-1", "Oksana Melnyk", "19:30", "PENDING"), booking("b-2", "Taras Bondar", "12:00", "ACCEPTED"),
                booking("b-3", "Iryna Shevchuk", "13:15", "CANCELLED")};
    }
};

// Tab 4 shows the day's bookings; the more tab's entries, its bookings entry among them, stay
// inside the window at a phone's width and at a desk's.
TEST(HomeScreenLooks, TheBookingsTabAndTheMoreTabsBookingsEntry) {
    // Stops the time on the day of the bookings. It is declared outside the loop and so outlives
    // both rigs that read it.
    const test::FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC));
    for (const int width : {360, 1280}) {
        SCOPED_TRACE(width);
        const QString suffix = width == 360 ? QString() : QStringLiteral("_%1").arg(width);
        HomeRig rig({width, 720});
        DayOfBookings store;
        GetBookingsByDateUseCase byDate(store);
        BookingNotifier::Sources sources;
        // Only the question by date has a use case behind it: it is the one the tab needs to fill
        // its list.
        sources.getBookingsByDate = &byDate;
        rig.container.overrideWith(bookingProvider, std::make_shared<BookingNotifier>(sources));
        rig.show(4);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("bookingCard") != nullptr; }, kWaitBoundMs));
        EXPECT_FALSE(rig.item("homeTabPending"));
        QStringList faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        rig.shot(QStringLiteral("bookings_home_light") + suffix);

        rig.controller()->selectTab(7);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("moreBookings") != nullptr; }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(rig.view));
        QQuickItem* entry = rig.item("moreBookings");
        // Scrolled to the entry, for the picture.
        for (QQuickItem* up = entry->parentItem(); up; up = up->parentItem())
            if (up->inherits("QQuickFlickable")) {
                // Looks upward for the nearest scrolling ancestor and moves it so that the entry
                // stands 120 px below its top.
                auto* content = up->property("contentItem").value<QQuickItem*>();
                const qreal top = entry->mapToItem(content, QPointF(0, 0)).y() - 120;
                const qreal most = std::max(0.0, up->property("contentHeight").toReal() - up->height());
                // Kept within what can be scrolled. With content of 1000 in a view of 600 the
                // offset may be 400 at most, so an entry at 700, wishing for 580, gets 400.
                // Content shorter than the view gives 0.
                up->setProperty("contentY", std::clamp(top, 0.0, most));
                ASSERT_TRUE(waitStill(rig.view));
                break;
            }
        const QRectF at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
        // The window's height is left out on purpose of the check: the entry was scrolled into
        // view, so just its sides can run out.
        EXPECT_GE(at.left(), 0);
        EXPECT_LE(at.right(), width);
        faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        rig.shot(QStringLiteral("bookings_home_more_light") + suffix);
    }
}

TEST(HomeScreenLooks, TheItemsAddedDialogOnDeskAndPhone) {
    PendingItemsAddition addition;
    addition.uuid = QStringLiteral("o-7");
    addition.ticketId = 12;
    for (int i = 1; i <= 10; ++i)
        addition.addedItems.append(QJsonObject{{"id", i}, {"title", QStringLiteral("Honey cake %1").arg(i)}, {"price", "85.00"}, {"quantity", 1},
                                               {"modifiers", QJsonArray{QJsonObject{{"name", "Whipped cream"}, {"price", 15}}}}});
    for (const char* title : {"Flat white", "Croissant with almond cream"}) {
        QrOrderItem line;
        line.title = QString::fromUtf8(title);
        line.price = 70;
        line.quantity = 2;
        addition.previousItems << line;
    }
    // The sums fit the lines: two earlier lines of 2 * 70 give 280, and ten added ones of 85 with
    // a 15 modifier give 1000 more, so 1280.
    addition.previousTotalPrice = 280;
    addition.newTotalPrice = 1280;
    // Twenty-five minutes ago, so the dialog has an age to show.
    addition.orderCreatedAt = QDateTime::currentDateTime().addSecs(-25 * 60);
    addition.tableLabel = QStringLiteral("T-4");
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            const QString name = QStringLiteral("items_added_%1_%2").arg(width < 600 ? "phone" : "desk", look.name);
            SCOPED_TRACE(name.toStdString());
            HomeRig rig({width, 720}, look.dark);
            test::mirrorLikeTheRootView(rig.view);
            rig.show(1);
            ASSERT_FALSE(HasFatalFailure());
            std::optional<QrItemsDialogResult> result;
            // The lambda is kept in a local because the coroutine uses its captures until the
            // dialog has been answered; a temporary closure would be gone by then.
            const auto open = [&]() -> QCoro::Task<void> { result = co_await showQrItemsAddedDialog(rig.home.get(), addition); };
            // Holding the task keeps the dialog's coroutine going while the test turns the event
            // loop. The result is set when the dialog ends, which is what the last wait looks for.
            QCoro::Task<void> flow = open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("itemsLater") != nullptr; }, kWaitBoundMs));
            const QStringList faults = test::settledScreenFaults(rig.view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            rig.shot(name);
            ASSERT_TRUE(rig.item("addedList"));
            // Ten items do not stretch the dialog: the list keeps its height of 140 and scrolls.
            EXPECT_EQ(rig.item("addedList")->height(), 140);
            // Closes through "later", which answers nothing: the result must be the same as for a
            // dialog that was dismissed.
            QMetaObject::invokeMethod(rig.item("itemsLater"), "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitBoundMs));
            EXPECT_EQ(*result, QrItemsDialogResult::dismissed);
        }
    }
    switchLocale(kFallbackLocale);
}

// A list taller than its frame says how many of its lines are below it, in both lists of the
// dialog; scrolled to its end it says nothing more. The heading's count is the whole list's.
TEST(HomeScreenLooks, TheItemsAddedDialogSaysHowManyLinesAreBelowItsLists) {
    // Each list shows three lines at once, so the hint counts the rest: 10 added give 7 more, 4
    // earlier ones give 1 more and 3 give no hint.
    struct Row {
        const char* name;
        int added;
        int previous;
        QString addedMore;     // empty: no hint drawn
        QString previousMore;
    };
    // The count goes in twice: as the text to insert and as the number that chooses the plural
    // form.
    const auto more = [](int count) {
        return translate("qr.itemsAdded.moreBelow", {{"count", QString::number(count)}}, count);
    };
    const Row rows[] = {
        {"four lines already in the order", 1, 4, QString(), more(1)},
        {"ten added items", 10, 2, more(7), QString()},
        {"three of each: all in view", 3, 3, QString(), QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PendingItemsAddition addition;
        addition.uuid = QStringLiteral("o-9");
        addition.ticketId = 12;
        for (int i = 1; i <= row.added; ++i)
            addition.addedItems.append(QJsonObject{{"id", i}, {"title", QStringLiteral("Honey cake %1").arg(i)}, {"price", 85}, {"quantity", 1}});
        for (int i = 1; i <= row.previous; ++i) {
            QrOrderItem line;
            line.title = QStringLiteral("Flat white %1").arg(i);
            line.price = 70;
            line.quantity = 1;
            addition.previousItems << line;
        }
        addition.orderCreatedAt = QDateTime::currentDateTime();
        for (const int width : {360, 1280}) {
            SCOPED_TRACE(width);
            HomeRig rig({width, 720});
            rig.show(1);
            ASSERT_FALSE(HasFatalFailure());
            std::optional<QrItemsDialogResult> result;
            const auto open = [&]() -> QCoro::Task<void> { result = co_await showQrItemsAddedDialog(rig.home.get(), addition); };
            QCoro::Task<void> flow = open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("itemsLater") != nullptr; }, kWaitBoundMs));
            ASSERT_TRUE(waitStill(rig.view));
            // A hint that is not drawn reads as empty text, the same as a row that expects none.
            const auto drawn = [&](const char* name) {
                QQuickItem* hint = rig.item(QString::fromLatin1(name));
                return hint ? hint->property("text").toString() : QString();
            };
            rig.shot(QStringLiteral("items_added_more_%1_%2").arg(row.added).arg(width));
            EXPECT_EQ(drawn("addedMore").toStdString(), row.addedMore.toStdString());
            EXPECT_EQ(drawn("previousMore").toStdString(), row.previousMore.toStdString());
            if (row.previous > 0) {
                // The heading counts all the earlier lines, those below the edge too, so it must
                // not shrink to what is in view.
                EXPECT_EQ(drawn("previousCount").toStdString(),
                          translate("qr.itemsAdded.previousItems", {{"count", QString::number(row.previous)}}, row.previous).toStdString());
            }
            // Scrolled to the end, nothing is left below.
            for (const char* list : {"addedList", "previousList"}) {
                QQuickItem* view = rig.item(QString::fromLatin1(list));
                if (!view) continue;
                // Goes to the end by the list's own function. A list that is not shown is skipped,
                // and its hint counts as empty.
                QMetaObject::invokeMethod(view, "positionViewAtEnd");
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return drawn("addedMore").isEmpty() && drawn("previousMore").isEmpty(); }, kWaitBoundMs));
            EXPECT_TRUE(drawn("addedMore").isEmpty());
            EXPECT_TRUE(drawn("previousMore").isEmpty());
            // The dialog is answered before the rig goes, so its coroutine ends while the screen
            // and the result still exist.
            QMetaObject::invokeMethod(rig.item("itemsLater"), "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitBoundMs));
        }
    }
}

// The dialog goes unanswered with what keeps it: the home screen (the till locks, so the next
// home screen can offer the addition again), or the home screen's hold on it (the addition was
// answered at another till).
TEST(HomeScreen, TheItemsAddedDialogGoesWithTheHomeScreenOrItsHold) {
    PendingItemsAddition addition;
    addition.uuid = QStringLiteral("o-8");
    addition.ticketId = 12;
    addition.addedItems.append(QJsonObject{{"id", 1}, {"title", "Honey cake"}, {"price", 85}, {"quantity", 1}});
    addition.orderCreatedAt = QDateTime::currentDateTime();
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "the till locks" : "answered at another till");
        HomeRig rig;
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        // Stands for the home screen's grip on the offered addition. The dialog watches it and has
        // to go when it is destroyed.
        auto* hold = new QObject;
        std::optional<QrItemsDialogResult> result;
        // Passes the hold as a third argument, which the other dialog tests leave out.
        const auto open = [&]() -> QCoro::Task<void> { result = co_await showQrItemsAddedDialog(rig.home.get(), addition, hold); };
        QCoro::Task<void> flow = open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("itemsLater") != nullptr; }, kWaitBoundMs));
        if (lock)
            rig.home.reset();
        else
            hold->deleteLater();
        // Both ways have to end the coroutine. Were it left suspended, the caller would wait
        // without end and could not offer the addition again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitBoundMs));
        EXPECT_EQ(*result, QrItemsDialogResult::dismissed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("itemsLater") == nullptr; }, kWaitBoundMs));
        // In the locking case nobody else deletes the object; in the other case deleteLater has
        // done it already.
        if (lock) delete hold;
    }
}

// ---- banners and the sync status sheet

PendingSyncState syncOf(bool online, bool syncing, int pending, std::optional<QDateTime> last = std::nullopt) {
    // The struct takes syncing first and online second, while this helper takes them the other way
    // round, in the order the rows read. A brace list written directly has to mind that.
    return PendingSyncState{syncing, online, pending, last, {}, {}};
}

// Shared by the update rows. The titles are compared with its version, 0.2.0.
const AvailableUpdate kOffer{QStringLiteral("0.2.0"), 2, QString(64, u'a')};

TEST(HomeBanners, TheOfflineBannerSaysOfflineSendingOrWaitingInItsColour) {
    using View = OfflineBannerController::View;
    HomeRig rig;
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    const QHash<QString, QString> three{{"count", "3"}};
    const QHash<QString, QString> two{{"count", "2"}};
    // Three changes wait and two of them are sales that cannot go: the banner then counts the two
    // and turns red, as they need the cashier and the third does not.
    PendingSyncState cannotGo = syncOf(true, false, 3);
    cannotGo.cannotGo = {SaleThatCannotGoView{"u-1", "H-1", "Product is not on sale", true, {}, {}},
                         SaleThatCannotGoView{"u-2", "H-2", "Not accepted", false, {}, {}}};
    // The rows show the order of precedence. Being offline comes before everything, sales that
    // cannot go before plain waiting ones, and a running sync shows only if something waits: with
    // nothing waiting there is no banner.
    const struct Row {
        const char* name;
        PendingSyncState sync;
        View view;
        QString text;
        QColor color;
        QString icon;
    } rows[] = {
        {"offline", syncOf(false, false, 0), View::Offline, translate("sync.banner.offline"), QColor(0xB3, 0x47, 0x00), "cloud_off"},
        {"offline with 3 waiting", syncOf(false, false, 3), View::Offline, translate("sync.banner.offlinePending", three, 3),
         QColor(0xB3, 0x47, 0x00), "cloud_off"},
        {"sending 3", syncOf(true, true, 3), View::Syncing, translate("sync.banner.syncing", three, 3), QColor(0x19, 0x76, 0xD2), "sync"},
        {"3 waiting", syncOf(true, false, 3), View::Pending, translate("sync.banner.pending", three, 3), QColor(0x8F, 0x5B, 0x00),
         "pending_actions"},
        {"online with nothing", syncOf(true, false, 0), View::None, {}, {}, {}},
        {"online, a sync running, nothing waiting", syncOf(true, true, 0), View::None, {}, {}, {}},
        {"3 waiting, 2 of them sales that cannot go", cannotGo, View::CannotGo, translate("sync.banner.cannotGo", two, 2),
         QColor(0xC6, 0x28, 0x28), "report"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows change the state of one live screen, so the banner has to follow each change
        // and not just its first state.
        rig.sync->put(row.sync);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* text = rig.item("offlineBannerText");
            // With no view expected the wait is for the banner to go; otherwise it is for the text
            // of this row, since the banner of the row before may still be up.
            return row.view == View::None ? rig.item("offlineBanner") == nullptr : text && text->property("text").toString() == row.text;
        }, kWaitBoundMs));
        EXPECT_EQ(OfflineBannerController::viewOf(row.sync), row.view);
        QQuickItem* banner = rig.item("offlineBanner");
        if (row.view == View::None) {
            EXPECT_FALSE(banner) << "takes no space";
            continue;
        }
        ASSERT_TRUE(banner);
        // The controller lives below the banner item, so the colour and the icon are read from the
        // instance that the banner draws with.
        const auto* controller = banner->findChild<OfflineBannerController*>();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->color(), row.color);
        EXPECT_EQ(controller->iconName(), row.icon);
        EXPECT_EQ(rig.item("offlineBannerText")->property("text").toString(), row.text);
        // The spinning ring only while sending.
        EXPECT_EQ(rig.item("offlineBannerSpinner") != nullptr, row.view == View::Syncing);
    }
}

TEST(HomeBanners, TheUpdateSubtitleFollowsTheInstallAndTheTillsReadiness) {
    // In the braces stand the offer, whether an install runs, its progress, the error and whether
    // the file is downloaded. An install that runs shows its progress and has no button. An error
    // keeps its own text even when the till is not ready, and the button follows the readiness.
    // The progress is rounded: 0.456 becomes 46.
    const struct Row {
        const char* name;
        UpdateState update;
        bool ready;
        BannerText subtitle;
        bool button;
    } rows[] = {
        {"installing, no progress yet", {kOffer, true, {}, {}}, true, {"update.applying", {}, {}}, false},
        {"downloading", {kOffer, true, 0.456, {}}, true, {"update.downloading", {{"percent", "46"}}, {}}, false},
        {"downloading, not ready", {kOffer, true, 0.0, {}}, false, {"update.downloading", {{"percent", "0"}}, {}}, false},
        {"failed", {kOffer, false, {}, QStringLiteral("update.badFile")}, true, {"update.badFile", {}, {}}, true},
        {"failed, not ready", {kOffer, false, {}, QStringLiteral("update.noWriteAccess")}, false, {"update.noWriteAccess", {}, {}}, false},
        {"offered, ready", {kOffer, false, {}, {}}, true, {"update.hint", {}, {}}, true},
        {"offered, not ready", {kOffer, false, {}, {}}, false, {"update.waitSync", {}, {}}, false},
        {"downloaded, ready", {kOffer, false, {}, {}, true}, true, {"update.downloaded", {}, {}}, true},
        {"downloaded, not ready", {kOffer, false, {}, {}, true}, false, {"update.waitSync", {}, {}}, false},
        {"downloaded, the restart failed", {kOffer, false, {}, QStringLiteral("update.failed"), true}, true, {"update.failed", {}, {}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateBannerController::subtitleOf(row.update, row.ready), row.subtitle);
        EXPECT_EQ(UpdateBannerController::buttonEnabledOf(row.update, row.ready), row.button);
    }
    // Ready: online, nothing waiting for replay and no payment running.
    const struct Ready {
        const char* name;
        PendingSyncState sync;
        bool paymentRunning;
        bool ready;
    } readiness[] = {
        {"online, nothing waiting", syncOf(true, false, 0), false, true},
        {"a sync running with nothing waiting", syncOf(true, true, 0), false, true},
        {"offline", syncOf(false, false, 0), false, false},
        {"3 waiting", syncOf(true, false, 3), false, false},
        {"a payment running", syncOf(true, false, 0), true, false},
        {"offline with a payment running", syncOf(false, false, 0), true, false},
    };
    for (const Ready& row : readiness) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateBannerController::readyToInstall(row.sync, row.paymentRunning), row.ready);
    }
}

// A terminal holder with no terminal behind it: a test puts the state it shows.
struct IdleTerminalParts {
    // Answers as a till without saved terminals, and forgets whatever it is told to save.
    class Store final : public PosTerminalLocalDataSource {
    public:
        QCoro::Task<QList<PosTerminalDevice>> getSavedTerminals() override { co_return QList<PosTerminalDevice>{}; }
        QCoro::Task<void> saveTerminal(PosTerminalDevice) override { co_return; }
        QCoro::Task<void> removeTerminal(QString) override { co_return; }
        QCoro::Task<void> clearAllTerminals() override { co_return; }
    };
    // Kept in a struct of its own so that they can be a base class, which is made before the
    // notifier that needs them.
    PosTerminalService service;
    Store store;
};

class ShownTerminal final : private IdleTerminalParts, public PosTerminalNotifier {
public:
    // The private base comes first in the list, so service and store are built before the notifier
    // receives them and are destroyed after it.
    ShownTerminal() : PosTerminalNotifier(service, store) {}
    // Sets the whole state, as a card charge in progress would, without any device.
    void put(PosTerminalState next) { setState(std::move(next)); }
};

TEST(HomeBanners, TheUpdateBannerOffersTheInstallOnceTheTillIsReady) {
    HomeRig rig;
    auto terminal = std::make_shared<ShownTerminal>();
    // Replaced before the screen is made, since the update banner watches this holder to learn of
    // a card charge.
    rig.container.overrideWith(posTerminalProvider, std::static_pointer_cast<PosTerminalNotifier>(terminal));
    // Whether the till installs by itself is a matter of the holder and not of the offer. Without
    // it there would be no button.
    rig.update->setCanInstall(true);
    rig.sync->put(syncOf(false, false, 0));
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(rig.item("obnovlenieBanner")) << "nothing offered";
    rig.update->put({kOffer, false, {}, {}});
    // Gives empty text while there is no subtitle, so the waits below do not have to care whether
    // the banner is there.
    const auto subtitle = [&] {
        QQuickItem* text = rig.item("obnovlenieSubtitle");
        return text ? text->property("text").toString() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("obnovlenieBanner") && rig.item("obnovlenieButton"); }, kWaitBoundMs));
    ASSERT_TRUE(rig.item("obnovlenieBanner"));
    EXPECT_EQ(rig.item("obnovlenieTitle")->property("text").toString(), translate("update.available", {{"version", "0.2.0"}}));
    EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(), translate("update.waitSync"));
    QQuickItem* button = rig.item("obnovlenieButton");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    // Calls the controller directly, past the disabled button: the refusal has to sit in the
    // controller too, and the count of installs stays 0.
    QMetaObject::invokeMethod(rig.item("obnovlenieBanner")->findChild<UpdateBannerController*>(), "install");
    EXPECT_EQ(*rig.update->installs, 0);

    // Online with nothing waiting: the hint, and the button installs.
    rig.sync->put(syncOf(true, false, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == translate("update.hint") && button->isEnabled(); }, kWaitBoundMs));
    EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(), translate("update.hint"));
    EXPECT_TRUE(button->isEnabled());

    // A payment under way: the till waits for its end.
    PaymentMemo::Run payment = rig.container.read(paymentMemoProvider).beginRun(QStringLiteral("t-1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == translate("update.waitSync") && !button->isEnabled(); }, kWaitBoundMs));
    EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(), translate("update.waitSync"));
    EXPECT_FALSE(button->isEnabled());
    // Refused before anything starts: the call has ended when it returns.
    QMetaObject::invokeMethod(rig.item("obnovlenieBanner")->findChild<UpdateBannerController*>(), "install");
    EXPECT_EQ(*rig.update->installs, 0);
    payment.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, kWaitBoundMs));
    EXPECT_TRUE(button->isEnabled());

    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_TRUE(QTest::qWaitFor([&] { return *rig.update->installs == 1; }, kWaitBoundMs));

    // The holder is told of the progress by hand: the stub counts the install but downloads
    // nothing.
    rig.update->put({kOffer, true, 0.456, {}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == translate("update.downloading", {{"percent", "46"}}); }, kWaitBoundMs));
    EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(), translate("update.downloading", {{"percent", "46"}}));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(*rig.update->restarts, 0) << "a finished download restarts nothing";

    // Downloaded: the cashier is asked, and the till restarts only at a safe point.
    PosTerminalState charging;
    charging.isProcessing = true;
    // One reason against the restart in each row, and a last row with none. The card charge is
    // known from the terminal holder and the ticket's payment from the payment memo, two sources
    // that the banner has to watch separately.
    const struct Row {
        const char* name;
        PendingSyncState sync;
        bool ticketPayment;
        bool cardCharge;
        bool restarts;
    } rows[] = {
        {"offline", syncOf(false, false, 0), false, false, false},
        {"2 changes waiting", syncOf(true, false, 2), false, false, false},
        {"a ticket's payment running", syncOf(true, false, 0), true, false, false},
        {"a card charge running", syncOf(true, false, 0), false, true, false},
        {"a safe point", syncOf(true, false, 0), false, false, true},
    };
    // The last field says that the file is there: from now on the same button restarts the till
    // instead of downloading.
    rig.update->put({kOffer, false, {}, {}, true});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *rig.update->restarts = 0;
        rig.sync->put(row.sync);
        // Held for this pass of the loop, so a payment of one row is over before the next one
        // starts.
        PaymentMemo::Run run = row.ticketPayment ? rig.container.read(paymentMemoProvider).beginRun(QStringLiteral("t-2")) : nullptr;
        terminal->put(row.cardCharge ? charging : PosTerminalState{});
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return subtitle() == translate(row.restarts ? "update.downloaded" : "update.waitSync") && button->isEnabled() == row.restarts;
        }, kWaitBoundMs));
        EXPECT_EQ(button->property("text").toString(), translate("update.restartButton"));
        EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(),
                  translate(row.restarts ? "update.downloaded" : "update.waitSync"));
        EXPECT_EQ(button->isEnabled(), row.restarts);
        // Asks the controller in each row, whatever the state of the button, so the four unsafe
        // rows prove the refusal itself.
        QMetaObject::invokeMethod(rig.item("obnovlenieBanner")->findChild<UpdateBannerController*>(), "install");
        EXPECT_EQ(*rig.update->restarts, row.restarts ? 1 : 0);
        // A restart must not fetch the file again, so the one install from above stays the only
        // one.
        EXPECT_EQ(*rig.update->installs, 1) << "downloaded once";
    }
}

// The install replaces the program: it is asked of a user with the right to open a shift, and
// anyone else brings the PIN of one first, for the download and for the restart alike.
TEST(HomeBanners, TheInstallIsAskedOfAUserWithTheRightOrAPin) {
    // The PIN is asked when the user lacks the right, and its answer decides. With the right it is
    // not asked, so what the check would answer does not matter.
    const struct Row {
        const char* name;
        bool right;
        bool pinAllows;
        bool asked;
        bool installs;
    } rows[] = {
        {"a user with the right", true, false, false, true},
        {"a waiter with an allowed PIN", false, true, true, true},
        {"a waiter whose PIN is refused", false, false, true, false},
    };
    for (const Row& row : rows) {
        for (const bool downloaded : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (downloaded ? ", the restart" : ", the download"));
            HomeRig rig;
            // Logs in again over the rig's own login, with the right as the one difference between
            // the rows.
            rig.login(false, std::nullopt, test::shiftOf(55), row.right);
            rig.update->setCanInstall(true);
            rig.sync->put(syncOf(true, false, 0));
            rig.show(1);
            ASSERT_FALSE(HasFatalFailure());
            rig.update->put({kOffer, false, {}, {}, downloaded});
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("obnovlenieButton") != nullptr; }, kWaitBoundMs));
            auto* controller = rig.item("obnovlenieBanner")->findChild<UpdateBannerController*>();
            ASSERT_TRUE(controller);
            QStringList asked;
            // Replaces the PIN dialog: it notes the purpose it was asked for and answers at once
            // from the row.
            controller->setPinCheck([&asked, allows = row.pinAllows](QString purpose) -> QCoro::Task<bool> {
                asked << purpose;
                co_return allows;
            });
            QMetaObject::invokeMethod(rig.item("obnovlenieButton"), "clicked");
            const int expected = row.installs ? 1 : 0;
            // For the refused row this holds at once and the counts are read as they stand; the
            // check answers without suspending, so its refusal has arrived with the click.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !row.installs || *(downloaded ? rig.update->restarts : rig.update->installs) == 1; }, 20000));
            EXPECT_EQ(*rig.update->installs, downloaded ? 0 : expected);
            EXPECT_EQ(*rig.update->restarts, downloaded ? expected : 0);
            // Compared as a list, so a PIN that is asked twice fails as well as one that is not
            // asked.
            EXPECT_EQ(asked, row.asked ? QStringList{translate("pinPidtverdzhennya.dlyaOnovlennya")} : QStringList{});
        }
    }
    // Without a stub: a waiter's tap opens the PIN confirmation over the home screen; cancelled,
    // nothing is installed.
    HomeRig rig;
    rig.login(false, std::nullopt, test::shiftOf(55), false);
    rig.update->setCanInstall(true);
    rig.sync->put(syncOf(true, false, 0));
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    rig.update->put({kOffer, false, {}, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("obnovlenieButton") != nullptr; }, kWaitBoundMs));
    QMetaObject::invokeMethod(rig.item("obnovlenieButton"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("pinConfirmationCancel") != nullptr; }, 20000));
    QMetaObject::invokeMethod(rig.item("pinConfirmationCancel"), "clicked");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("pinConfirmationDialog") == nullptr; }, 20000));
    EXPECT_EQ(*rig.update->installs, 0);
}

// The version comes from the update server's manifest: the banner's title and its tool tip draw
// it as it is, whatever markup it holds, and the home screen's engine fetches nothing.
TEST(HomeBanners, TheOfferedVersionIsDrawnAsText) {
    // Supplies texts that hold markup and watches whether drawing them makes an engine load
    // anything.
    test::MarkupPeer peer;
    for (const test::PeerMarkup& markup : peer.markups()) {
        SCOPED_TRACE(markup.name);
        HomeRig rig({360, 720});
        // Set on the engine before the screen is made, so that loads during its creation are seen
        // too.
        peer.guard(*rig.view.engine());
        rig.update->setCanInstall(true);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        rig.update->put({AvailableUpdate{markup.text + QStringLiteral(" build of the spring"), 2, QString(64, u'a')}, false, {}, {}});
        QQuickItem* banner = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = rig.item("obnovlenieBanner")) != nullptr; }, 20000));
        // The faults are joined and compared with an empty text, so a failure prints what was
        // wrong instead of a bare false.
        EXPECT_EQ(test::markupFaults(*banner, markup.text).join(u'\n').toStdString(), "");
        // Whole on a phone: the title wraps rather than be cut.
        EXPECT_FALSE(banner->property("cut").toBool());
        // Looks at the whole page after the banner was drawn: a version taken as rich text would
        // have asked for the images it names.
        EXPECT_EQ(peer.loadsBeforeSentinel(*rig.root).join(u'\n').toStdString(), "");
    }
    // Cut short on a desk, the title shows whole in its tool tip.
    for (const test::PeerMarkup& markup : peer.markups()) {
        SCOPED_TRACE(markup.name);
        // 640 is in the split layout, where the title keeps to one line. The long version does not
        // fit there, so the banner is cut and its tool tip comes into use.
        HomeRig rig({640, 720});
        peer.guard(*rig.view.engine());
        rig.update->setCanInstall(true);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        rig.update->put({AvailableUpdate{markup.text + QStringLiteral(" build of the spring, with every change of the winter"), 2,
                                         QString(64, u'a')}, false, {}, {}});
        QQuickItem* banner = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (banner = rig.item("obnovlenieBanner")) != nullptr; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return banner->property("cut").toBool(); }, kWaitBoundMs));
        QQuickItem* tip = nullptr;
        int step = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The pointer moves over the banner until the hover shows the tip.
                QTest::mouseMove(&rig.view, banner->mapToScene(QPointF(banner->width() / 3 + (++step % 2), banner->height() / 2)).toPoint());
                // The tool tip is shared by the engine and attached to the banner, not a child
                // found by name. The expression is evaluated in the banner's own context to reach
                // the item it draws its text with.
                QQmlExpression shared(qmlContext(banner), banner, QStringLiteral("ToolTip.toolTip.contentItem"));
                tip = qvariant_cast<QQuickItem*>(shared.evaluate());
                // Waits for the tip to show this text, as the shared tip may still hold another
                // one.
                return tip && tip->isVisible() && tip->property("text").toString().contains(markup.text);
            }, 20000));
        EXPECT_EQ(test::markupFaults(*tip, markup.text).join(u'\n').toStdString(), "");
        EXPECT_EQ(peer.loadsBeforeSentinel(*rig.root).join(u'\n').toStdString(), "");
    }
}

// Where the till only checks: the version and one line, no button.
TEST(HomeBanners, ElsewhereTheUpdateBannerOnlySaysThatANewerVersionExists) {
    HomeRig rig;
    rig.update->setCanInstall(false);
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    rig.update->put({kOffer, false, {}, {}});
    // The subtitle belongs to the banner, so the banner and its title can be read as soon as it is
    // there. The state offered is the same as in the tests with a button; setCanInstall(false)
    // alone makes the difference.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("obnovlenieSubtitle") != nullptr; }, kWaitBoundMs));
    ASSERT_TRUE(rig.item("obnovlenieBanner"));
    EXPECT_EQ(rig.item("obnovlenieTitle")->property("text").toString(), translate("update.available", {{"version", "0.2.0"}}));
    EXPECT_EQ(rig.item("obnovlenieSubtitle")->property("text").toString(), translate("update.availableElsewhere"));
    EXPECT_FALSE(rig.item("obnovlenieButton"));
}

TEST(HomeBanners, TheSheetShowsThreeCardsOrFourWithTheLastSync) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // Flattens a card to its label, value, count, tone and icon, so a whole list of cards can be
    // compared at once. Cards without a number give "-1" as their count.
    const auto cardOf = [](const QVariant& card) {
        const QVariantMap map = card.toMap();
        return QStringList{map.value("label").toString(), map.value("value").toString(), map.value("count").toString(),
                           map.value("tone").toString(), map.value("icon").toString()};
    };
    // The fourth card exists when a last sync is known. In the second row that is 300 seconds ago,
    // so it reads 5 minutes.
    const struct Row {
        const char* name;
        PendingSyncState sync;
        QList<QStringList> cards;
    } rows[] = {
        {"online and idle, never synced",
         syncOf(true, false, 0),
         {{"sync.panel.network", "sync.panel.online", "-1", "positive", "cloud_done"},
          {"sync.panel.status", "sync.panel.idle", "-1", "muted", "check_circle"},
          {"sync.panel.pending", "sync.panel.operations", "0", "muted", "pending_actions"}}},
        {"offline, syncing, 3 waiting, synced 5 minutes ago",
         syncOf(false, true, 3, now.addSecs(-300).toLocalTime()),
         {{"sync.panel.network", "sync.panel.offline", "-1", "warning", "cloud_off"},
          {"sync.panel.status", "sync.panel.syncing", "-1", "info", "sync"},
          {"sync.panel.pending", "sync.panel.operations", "3", "warning", "pending_actions"},
          {"sync.panel.lastSync", "sync.minutesAgo", "5", "muted", "history"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QList<QStringList> cards;
        for (const QVariant& card : SyncStatusController::cardsOf(row.sync, now)) cards << cardOf(card);
        EXPECT_EQ(cards, row.cards);
    }
}

TEST(HomeBanners, TheTimeSinceTheLastSync) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // Each step is cut down to whole units: 59 min 59 s is still 59 minutes, 23 h 59 min still 23
    // hours, and 50 hours are 2 days. Less than a minute, and a time in the future as after a
    // corrected clock, count as just now.
    const struct Row {
        const char* name;
        qint64 secondsAgo;
        BannerText text;
    } rows[] = {
        {"30 s", 30, {"sync.justNow", {}, {}}},
        {"in the future", -300, {"sync.justNow", {}, {}}},
        {"1 min", 60, {"sync.minutesAgo", {{"count", "1"}}, 1}},
        {"59 min 59 s", 59 * 60 + 59, {"sync.minutesAgo", {{"count", "59"}}, 59}},
        {"60 min", 3600, {"sync.hoursAgo", {{"count", "1"}}, 1}},
        {"23 h 59 min", 23 * 3600 + 59 * 60, {"sync.hoursAgo", {{"count", "23"}}, 23}},
        {"24 h", 24 * 3600, {"sync.daysAgo", {{"count", "1"}}, 1}},
        {"50 h", 50 * 3600, {"sync.daysAgo", {{"count", "2"}}, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The last sync is kept in local time; the clock gives UTC.
        EXPECT_EQ(SyncStatusController::elapsed(now.addSecs(-row.secondsAgo).toLocalTime(), now), row.text);
    }
}

TEST(HomeBanners, AFailedSendNowShowsItsNoticeOnlyWhileTheSheetIsOpen) {
    HomeRig rig;
    // The sheet's controller works without the sheet: whether it is open is told to it by
    // setShown, which decides if a failure is worth a notice.
    SyncStatusController sheet(rig.container);
    // The call is allowed when the till is online, something waits and no sync runs. The sheet
    // being closed does not stop it; it just keeps the failure quiet.
    const struct Row {
        const char* name;
        PendingSyncState sync;
        bool shown;
        bool result;
        bool runs;
        QString toast;
    } rows[] = {
        {"failed while open", syncOf(true, false, 2), true, false, true, translate("sync.panel.syncNowFailed")},
        {"failed while closed", syncOf(true, false, 2), false, false, true, {}},
        {"sent", syncOf(true, false, 2), true, true, true, {}},
        {"offline", syncOf(false, false, 2), true, false, false, {}},
        {"a sync running", syncOf(true, true, 2), true, false, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToastNotification::dismiss();
        rig.sync->put(row.sync);
        rig.sync->syncResult = row.result;
        sheet.setShown(row.shown);
        EXPECT_EQ(sheet.canSyncNow(), row.runs);
        // Made before the call, since the sync may end within it.
        QSignalSpy ended(&sheet, &SyncStatusController::syncEnded);
        sheet.syncNow();
        if (row.runs) {
            // Both ways are right: the end may have come during the call, in which case wait()
            // would look for a second one and time out.
            ASSERT_TRUE(ended.count() == 1 || ended.wait(kWaitBoundMs));
            EXPECT_EQ(ended.first().first().toBool(), row.result);
        } else {
            // Refused before anything starts: the call has ended when it returns.
            EXPECT_EQ(ended.count(), 0);
        }
        EXPECT_EQ(DialogRig::toast(), row.toast);
    }
}

TEST(HomeBanners, TheAppBarAndTheOfflineBannerOpenTheSheet) {
    for (const char* opener : {"homeSync", "offlineBanner"}) {
        SCOPED_TRACE(opener);
        HomeRig rig;
        // Offline with a known last sync: this shows the banner that opens the sheet and gives the
        // sheet its fourth card.
        rig.sync->put(syncOf(false, false, 0, QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC)));
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(rig.item(opener));
        QMetaObject::invokeMethod(rig.item(opener), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("syncNowButton") != nullptr; }, kWaitBoundMs));
        // Four cards, and "send now" off while offline; it follows the state while open.
        EXPECT_TRUE(rig.item("syncCardValue_3"));
        // The button is there but off, and the next state turns it on while the sheet stays open.
        EXPECT_FALSE(rig.item("syncNowButton")->isEnabled());
        rig.sync->put(syncOf(true, false, 0));
        // The new state has no last sync, so the fourth card, index 3, has to go while the button
        // comes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("syncNowButton")->isEnabled() && !rig.item("syncCardValue_3"); }, kWaitBoundMs));
        EXPECT_TRUE(rig.item("syncNowButton")->isEnabled());
        EXPECT_FALSE(rig.item("syncCardValue_3"));
        EXPECT_EQ(rig.item("syncCardValue_0")->property("text").toString(), translate("sync.panel.online"));
        // A sale that cannot go is listed with its lines, the back office's words, what the
        // cashier can do and what may be chosen.
        EXPECT_FALSE(rig.item("syncCannotGo"));
        PendingSyncState held = syncOf(true, false, 1);
        // In the braces: the sale's id, its other key, the reason, whether lines were refused, its
        // lines, and since when it waits. The refused lines are what makes "send without them" a
        // choice.
        held.cannotGo = {SaleThatCannotGoView{"u-1", "H-1", "Product is not on sale", true, {"2 × Tea", "1 × Cake"}, {}}};
        rig.sync->put(held);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGoReason") != nullptr; }, kWaitBoundMs));
        EXPECT_EQ(rig.item("cannotGoReason")->property("text").toString(), "Product is not on sale");
        EXPECT_EQ(rig.item("cannotGoLines")->property("text").toString(), "2 × Tea, 1 × Cake");
        EXPECT_EQ(rig.item("cannotGoTodo")->property("text").toString(), translate("sync.cannotGo.todoLines"));
        EXPECT_TRUE(rig.item("cannotGoSendWithout"));
        EXPECT_TRUE(rig.item("cannotGoSetAside"));
        // A sale the back office has not taken for long: since when, and what the cashier can do.
        held.cannotGo = {SaleThatCannotGoView{"u-2", "H-2", {}, false, {"1 × Soup"}, "2026-01-05T09:40:00.000Z"}};
        rig.sync->put(held);
        // The card carries the sale's id in its name, so waiting for u-2 makes sure that the first
        // sale's card is not read again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGo_u-2") != nullptr; }, kWaitBoundMs));
        EXPECT_EQ(rig.item("cannotGoLines")->property("text").toString(), "1 × Soup");
        // A part that was not made and one that is made but hidden both count as not shown.
        const auto hidden = [&](const char* name) {
            QQuickItem* item = rig.item(name);
            return !item || !item->isVisible();
        };
        EXPECT_TRUE(hidden("cannotGoReason")) << "no words to show";
        EXPECT_TRUE(hidden("cannotGoSendWithout")) << "no refused lines to leave out";
        EXPECT_EQ(rig.item("cannotGoTodo")->property("text").toString(),
                  translate("sync.cannotGo.todoUnsent", {{"since", "05.01 11:40"}}));
        // The time is given in UTC and shown in local time: 09:40 becomes 11:40, so the expected
        // text holds for a zone two hours ahead.
        QMetaObject::invokeMethod(rig.item("syncStatusClose"), "clicked");
        EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("syncNowButton") == nullptr; }, kWaitBoundMs));
    }
}

// Many sales that cannot go, on a desk and on a phone: the sheet stays within the window, its
// list of sales scrolls within it to the last sale and "send now" stays in sight below it.
TEST(HomeBanners, ManySalesThatCannotGoScrollInTheSheetAndSendNowStaysInSight) {
    for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        HomeRig rig(size);
        // Fourteen sales are more than either window has room for, which forces the list to
        // scroll. Even ones have refused lines and a reason, odd ones just a time, so both heights
        // of card occur.
        PendingSyncState held = syncOf(true, false, 14);
        // Sales with lines refused, and sales not taken for long.
        for (int k = 1; k <= 14; ++k)
            held.cannotGo << (k % 2 == 0 ? SaleThatCannotGoView{QStringLiteral("u-%1").arg(k), QStringLiteral("H-%1").arg(k),
                                                           QStringLiteral("Product is not on sale"), true,
                                                           {"2 × Espresso", "1 × Croissant with almond cream"}, {}}
                                    : SaleThatCannotGoView{QStringLiteral("u-%1").arg(k), QStringLiteral("H-%1").arg(k), {}, false,
                                                           {"1 × Soup of the day", "3 × Bread"}, "2026-01-05T09:40:00.000Z"});
        rig.sync->put(held);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        QMetaObject::invokeMethod(rig.item("homeSync"), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGo_u-1") != nullptr; }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(rig.view));
        const auto inScene = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QQuickItem* send = rig.item("syncNowButton");
        ASSERT_TRUE(send);
        // Remembered before anything scrolls, to compare the button's place with it at the end.
        const QRectF sendAt = inScene(send);
        EXPECT_GE(sendAt.top(), 0);
        EXPECT_LE(sendAt.bottom(), size.height()) << "\"send now\" out of sight";
        QQuickItem* scroll = rig.item("syncSheetScroll");
        ASSERT_TRUE(scroll) << "the sheet does not scroll";
        QQuickItem* sales = rig.item("cannotGoList");
        ASSERT_TRUE(sales);
        // Checks that the test tests something: if all the sales fitted, reaching the last one
        // would prove nothing.
        EXPECT_GT(sales->property("contentHeight").toReal(), sales->height()) << "the sales do not scroll";
        test::saveScreenshot(rig.view, QStringLiteral("sync_sheet_many_cannot_go_%1_top").arg(size.width()));
        // The sheet to its end, then its list of sales to theirs: the sales made on the way
        // there tell the list its true length, so it is moved on until it stays.
        QMetaObject::invokeMethod(scroll, "scrollTo", Q_ARG(QVariant, QVariant(1e9)));
        // The part of the list that can be seen: the list itself cut by the scrolling sheet around
        // it, as either can hide a card.
        const auto shown = [&] { return inScene(scroll).intersected(inScene(sales)); };
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Asked again on each turn, because every jump makes new cards and so corrects the
            // list's length. A single jump would stop short of the true end.
            QMetaObject::invokeMethod(sales, "positionViewAtEnd");
            QQuickItem* last = rig.item("cannotGo_u-14");
            // A frame between the jumps lets the new cards be laid out before their place is read.
            // Half a pixel is left for rounding.
            return last && waitFrame(rig.view) && inScene(last).bottom() <= shown().bottom() + 0.5;
        }, kWaitBoundMs)) << "the last sale is not reached";
        ASSERT_TRUE(waitStill(rig.view));
        test::saveScreenshot(rig.view, QStringLiteral("sync_sheet_many_cannot_go_%1_end").arg(size.width()));
        ASSERT_TRUE(rig.item("cannotGo_u-14"));
        const QRectF lastAt = inScene(rig.item("cannotGo_u-14"));
        EXPECT_GE(lastAt.top(), shown().top() - 0.5);
        EXPECT_LE(lastAt.bottom(), shown().bottom() + 0.5) << "the last sale is not reached";
        // Its choices keep within its card, whatever the width of their words.
        for (const char* part : {"cannotGoSendWithout", "cannotGoSetAside"}) {
            // Looked up below the last card, since each card has buttons of the same names.
            QQuickItem* choice = test::findShown(rig.item("cannotGo_u-14"), QString::fromLatin1(part));
            ASSERT_TRUE(choice) << part;
            EXPECT_GE(inScene(choice).left(), lastAt.left()) << part << " runs out of its card";
            EXPECT_LE(inScene(choice).right(), lastAt.right()) << part << " runs out of its card";
        }
        // The list must end above the button and not run on behind it, and the button must still
        // be where it was at the start.
        EXPECT_LE(inScene(scroll).bottom(), sendAt.top() + 0.5);
        EXPECT_EQ(inScene(rig.item("syncNowButton")), sendAt) << "\"send now\" moved with the list";
    }
}

// A reason typed for a sale stays with it while its card is scrolled out of sight and made again
// (the second sale's: the list keeps its current card, the first, whatever it shows).
TEST(HomeBanners, AReasonTypedForASaleThatCannotGoOutlivesItsCard) {
    HomeRig rig({1280, 720});
    PendingSyncState held = syncOf(true, false, 40);
    // Forty sales, so that jumping to the end takes the second card far enough away for the list
    // to drop it.
    for (int k = 1; k <= 40; ++k)
        held.cannotGo << SaleThatCannotGoView{QStringLiteral("u-%1").arg(k), QStringLiteral("H-%1").arg(k), QStringLiteral("Refused"), false, {}, {}};
    rig.sync->put(held);
    rig.show(1);
    ASSERT_FALSE(HasFatalFailure());
    QMetaObject::invokeMethod(rig.item("homeSync"), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGo_u-2") != nullptr; }, kWaitBoundMs));
    QQuickItem* why = test::namedAt(rig.item("cannotGo_u-2"), QStringLiteral("cannotGoWhy"));
    ASSERT_TRUE(why);
    why->forceActiveFocus();
    // Typed key by key into the focused field, so the text goes the way of a real entry and is not
    // just set as a property.
    for (const char key : std::string_view("Lost")) QTest::keyClick(&rig.view, key);
    ASSERT_EQ(why->property("text").toString(), QStringLiteral("Lost"));
    QQuickItem* sales = rig.item("cannotGoList");
    ASSERT_TRUE(sales);
    QMetaObject::invokeMethod(sales, "positionViewAtEnd");
    // Without this wait the test could pass on the old card, which would of course still hold its
    // text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGo_u-2") == nullptr; }, kWaitBoundMs));
    QMetaObject::invokeMethod(sales, "positionViewAtBeginning");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("cannotGo_u-2") != nullptr; }, kWaitBoundMs));
    // Found anew: the earlier pointer belongs to the card that the list has destroyed.
    why = test::namedAt(rig.item("cannotGo_u-2"), QStringLiteral("cannotGoWhy"));
    ASSERT_TRUE(why);
    EXPECT_EQ(why->property("text").toString(), QStringLiteral("Lost"));
    QQuickItem* setAside = test::namedAt(rig.item("cannotGo_u-2"), QStringLiteral("cannotGoSetAside"));
    ASSERT_TRUE(setAside);
    // The button being on shows that the restored reason counts for the sale and is not mere text
    // in the field.
    EXPECT_TRUE(setAside->isEnabled());
}

// The closed sheet's cards are made anew whenever the sync state moves, as the till goes off the
// line or sends; the old ones are deleted, then the window is resized across the phone width. The
// screen switches its layout and the sheet, opened afterwards, shows the cards of the new state,
// one under the other across its width.
TEST(HomeBanners, TheClosedSheetsCardsChangingBeforeAResizeAcrossThePhoneWidth) {
    const QDateTime lastSync(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC);
    // Three ways over the 600 px bound. The number of cards follows from the later state: four
    // when it knows a last sync and three when it does not.
    const struct Row {
        const char* name;
        int from;
        int to;
        PendingSyncState before;
        PendingSyncState after;
        int cards;
    } rows[] = {
        {"off the line, desk to phone", 1280, 360, syncOf(true, false, 0, lastSync), syncOf(false, false, 1), 3},
        {"back on the line, phone to desk", 360, 1280, syncOf(false, false, 1), syncOf(true, false, 0, lastSync), 4},
        {"a send starts, desk to phone", 1280, 360, syncOf(false, false, 1, lastSync), syncOf(false, true, 1, lastSync), 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HomeRig rig({row.from, 720});
        rig.sync->put(row.before);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());

        // The sheet is closed at this moment, yet its cards are rebuilt, which is what the resize
        // then has to cope with.
        rig.sync->put(row.after);
        // The removed delegates are deleted as the event loop turns: before the resize.
        QCoreApplication::processEvents();
        // Deferred deletes can stay queued through processEvents when no event loop is running, so
        // they are sent by hand. Otherwise the old cards would outlive the resize and the case
        // would not arise.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Window, page and screen are sized one by one, as nothing in the rig ties the items to
        // the window's size.
        rig.view.resize(row.to, 720);
        rig.root->setSize(QSizeF(row.to, 720));
        rig.home->setSize(QSizeF(row.to, 720));
        EXPECT_TRUE(QTest::qWaitFor([&] { return (rig.item("homeBottomBar") != nullptr) == (row.to < 600); }, kWaitBoundMs));
        EXPECT_EQ(rig.item("homeBottomBar") != nullptr, row.to < 600);

        QMetaObject::invokeMethod(rig.item("homeSync"), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("syncCard_0") != nullptr; }, kWaitBoundMs));
        ASSERT_TRUE(waitStill(rig.view));
        // Starts above the first card, so that a card at 0 passes.
        qreal below = -1;
        for (int i = 0; i < 5; ++i) {
            QQuickItem* card = rig.item(QStringLiteral("syncCard_%1").arg(i));
            // Reads one index past the largest number of cards, so a card too many is noticed as
            // well as one missing.
            ASSERT_EQ(card != nullptr, i < row.cards) << i;
            if (!card) continue;
            EXPECT_GT(card->y(), below) << i;
            // The next card has to start past this card's bottom less one pixel, which leaves room
            // for rounding but not for cards side by side.
            below = card->y() + card->height() - 1;
            EXPECT_NEAR(card->width(), card->parentItem()->width(), 0.5) << i;
        }
    }
}

// Each banner state and the sheet with three and four cards, in light, dark and Arabic, on a
// phone and a desk: readable and inside the window.
TEST_P(HomeBannerLooksInEachLook, EveryBannerStateAndTheSheetAreReadable) {
    // "offered" and "waitSync" have the same update state; the difference comes from the sync
    // state put in the loop, where the latter has two changes waiting.
    const struct UpdateRow {
        const char* name;
        UpdateState update;
        bool installs;
    } updates[] = {
        {"offered", {kOffer, false, {}, {}}, true},
        {"waitSync", {kOffer, false, {}, {}}, true},
        {"applying", {kOffer, true, {}, {}}, true},
        {"downloading", {kOffer, true, 0.456, {}}, true},
        {"failed", {kOffer, false, {}, QStringLiteral("update.noWriteAccess")}, true},
        {"downloaded", {kOffer, false, {}, {}, true}, true},
        {"elsewhere", {kOffer, false, {}, {}}, false},
    };
    const struct SyncRow {
        const char* name;
        PendingSyncState sync;
    } syncs[] = {
        {"offline", syncOf(false, false, 0)},
        {"syncing", syncOf(true, true, 3)},
        {"pending", syncOf(true, false, 3)},
    };
    const auto inspect = [](HomeRig& rig, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        rig.shot(name);
    };
    const test::Look& look = GetParam();
    for (const int width : {360, 1280}) {
        const QString suffix = QStringLiteral("%1_%2").arg(look.name).arg(width);
        HomeRig rig({width, 720}, look.dark);
        test::mirrorLikeTheRootView(rig.view);
        rig.show(1);
        ASSERT_FALSE(HasFatalFailure());
        for (const UpdateRow& row : updates) {
            rig.update->setCanInstall(row.installs);
            rig.sync->put(QLatin1String(row.name) == QLatin1String("waitSync") ? syncOf(true, false, 2) : syncOf(true, false, 0));
            // Emptied and waited for between the rows, so each banner is made anew and does not
            // inherit an unfolded or running state from the one before.
            rig.update->put(UpdateState{});
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("obnovlenieBanner") == nullptr; }, kWaitBoundMs));
            rig.update->put(row.update);
            inspect(rig, QStringLiteral("update_banner_%1_%2").arg(row.name, suffix));
        }
        rig.update->put(UpdateState{});
        for (const SyncRow& row : syncs) {
            rig.sync->put(row.sync);
            inspect(rig, QStringLiteral("offline_banner_%1_%2").arg(row.name, suffix));
        }
        for (const int cards : {3, 4}) {
            // Two hours ago for the fourth card and no time for three. The two waiting changes
            // keep the button in its usable state for both pictures.
            rig.sync->put(syncOf(true, false, 2, cards == 4 ? std::optional(QDateTime::currentDateTime().addSecs(-7200)) : std::nullopt));
            QMetaObject::invokeMethod(rig.item("homeSync"), "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("syncNowButton") != nullptr; }, kWaitBoundMs));
            inspect(rig, QStringLiteral("sync_sheet_%1_%2").arg(cards).arg(suffix));
            // Closed and gone before the next sheet is asked for, or the wait for its button would
            // find the old one.
            QMetaObject::invokeMethod(rig.item("syncStatusClose"), "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("syncNowButton") == nullptr; }, kWaitBoundMs));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Looks, HomeBannerLooksInEachLook, ::testing::ValuesIn(test::kLooks), lookName);


// Every matter at once, as a till that is behind on everything shows them: an update, edits
// waiting, receipts not fiscalised and the register working offline. The fiscal matters show
// through the badge only; on a desk the two banners take one line per text, and a cut text is
// whole in the tooltip and after a tap; on a phone the update's texts wrap, nothing cut. On a
// phone and a desk, in light, dark and Arabic.
TEST(HomeBannerLooks, EveryMatterAtOnceLeavesTheContentItsRoom) {
    // The height is the budget for everything above the content: with the install button a phone
    // may use 200 of its 720 px and a desk 108.
    const struct Row {
        const char* name;
        int width;
        bool installs;
        // The banner column at most this tall: two banners, their gap and margins.
        double highest;
    } rows[] = {
        {"phone", 360, false, 180},
        {"phone with the install button", 360, true, 200},
        {"desk", 1280, false, 100},
        {"desk with the install button", 1280, true, 108},
    };
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const Row& row : rows) {
            const QString name = QStringLiteral("banners_all_%1_%2%3").arg(look.name).arg(row.width).arg(row.installs ? "_install" : "");
            SCOPED_TRACE(name.toStdString());
            HomeRig rig({row.width, 720}, look.dark);
            test::mirrorLikeTheRootView(rig.view);
            rig.update->setCanInstall(row.installs);
            rig.sync->put(syncOf(true, false, 1));
            rig.show(1);
            ASSERT_FALSE(HasFatalFailure());
            // The fiscal matters are put straight into their providers. Each had a banner name of
            // its own in the list checked below, and none of those may show.
            rig.container.read(nonFiscalCountProvider).set(1);
            rig.container.read(fiscalOfflineStateProvider).set({true, true, 125});
            rig.update->put({kOffer, false, {}, {}});
            // Waits for all three at once: the badge with its count, the update and the offline
            // banner, so that the column is not measured half full.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                return rig.item("prroZnachokCount") && rig.item("obnovlenieBanner") && rig.item("offlineBanner");
            }, kWaitBoundMs));
            // The banners slide in: their column is measured once nothing moves.
            ASSERT_TRUE(waitStill(rig.view));
            for (const char* hidden : {"nefiskalniBanner", "prroOflajnBanner", "pendingFiscalBanner"})
                EXPECT_FALSE(rig.item(hidden)) << hidden << " belongs to the badge's list";
            ASSERT_TRUE(rig.item("prroZnachokCount")) << "the badge counts them";
            QQuickItem* banners = rig.item("homeBanners");
            QQuickItem* update = rig.item("obnovlenieBanner");
            ASSERT_TRUE(banners && update && rig.item("offlineBanner"));
            EXPECT_LE(banners->height(), row.highest);
            const bool phone = row.width < 600;
            for (const char* text : {"obnovlenieTitle", "obnovlenieSubtitle", "offlineBannerText"}) {
                // Two different promises: on a phone the update's title and subtitle may take
                // several lines but lose nothing, while the other texts stay on one line and may
                // be cut.
                if (phone && QLatin1String(text) != QLatin1String("offlineBannerText")) {
                    EXPECT_FALSE(rig.item(text)->property("truncated").toBool()) << text << " is cut on a phone";
                } else {
                    EXPECT_EQ(rig.item(text)->property("lineCount").toInt(), 1) << text;
                }
            }
            // The badge keeps its own dark red on the dark bar, as its colours are fixed.
            const QStringList faults = test::screenFaults(rig.view).filter(QRegularExpression(QStringLiteral("^(?!contrast .*prroZnachokButton)")));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            rig.shot(name);

            const QString title = rig.item("obnovlenieTitle")->property("text").toString();
            const QString subtitle = rig.item("obnovlenieSubtitle")->property("text").toString();
            // Folding matters where a text was cut. In a language whose texts fit there is nothing
            // to unfold, and on a phone they wrap.
            if (phone || !update->property("cut").toBool()) continue;
            EXPECT_EQ(update->property("fullText").toString(), title + u'\n' + subtitle);
            const double folded = update->height();
            const QPoint middle = update->mapToScene(QPointF(update->width() / 2, update->height() / 2)).toPoint();
            // A real click at the banner's middle, so that nothing lying over the banner may
            // swallow it.
            QTest::mouseClick(&rig.view, Qt::LeftButton, {}, middle);
            ASSERT_TRUE(QTest::qWaitFor([&] { return update->height() > folded; }, kWaitBoundMs)) << "unfolds on a tap";
            EXPECT_FALSE(rig.item("obnovlenieSubtitle")->property("truncated").toBool());
            rig.shot(name + QStringLiteral("_unfolded"));
            // Taken near the top edge, 4 px in, as the middle of the unfolded banner is somewhere
            // else. The height must come back exactly.
            QTest::mouseClick(&rig.view, Qt::LeftButton, {}, update->mapToScene(QPointF(update->width() / 2, 4)).toPoint());
            EXPECT_TRUE(QTest::qWaitFor([&] { return update->height() == folded; }, kWaitBoundMs)) << "folds on a second tap";
        }
    }
    switchLocale(kFallbackLocale);
}

// ---- settings, language and help pages ----

// Links handed to the computer's programs, answered as told.
class RecordingLinks final : public LinkOpener {
public:
    // The address is written down before the outcome, so a failed try can be checked too. The
    // three outcomes are a throw, a refusal by false, and success.
    bool openUrl(const QUrl& url) override {
        opened << url;
        if (fails) throw std::runtime_error("the launcher broke");
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
    bool fails = false;
};

// Counts what it was asked to open.
class RecordingPages final : public SettingsScreenOpener, public LanguageScreenOpener, public HelpSupportScreenOpener {
public:
    // One function serves all three opener interfaces, as they ask for the same signature. A test
    // therefore makes one object per page to tell them apart.
    void show(QQuickItem*) override { ++shown; }
    int shown = 0;
};

// The three pages over a window of their own, on a real preferences file in a temporary folder
// and the real theme, locale and auto-lock holders made on it.
struct PagesRig {
    using Before = std::function<void(prefs::PreferencesStore&)>;
    // Follows the start of the program: the file first, then the holders that read it. The before
    // function runs between the two, so what it writes is found as if a previous run had saved it.
    explicit PagesRig(QSize size = {1280, 720}, bool dark = false, const Before& before = {}) {
        prefs = std::make_unique<prefs::IniPreferencesStore>(path());
        if (before) before(*prefs);
        theme = std::make_shared<ThemeModeNotifier>(*prefs);
        // Through the holder's own setter, so the dark look is also stored in the file and not
        // just applied.
        if (dark) theme->setThemeMode(ThemeMode::dark);
        locale = std::make_shared<LocaleNotifier>(*prefs, readSavedLocale(*prefs));
        autoLock = std::make_shared<AutoLockSettingsNotifier>(*prefs);
        container.overrideWith(themeModeProvider, theme);
        container.overrideWith(localeProvider, locale);
        container.overrideWith(autoLockSettingsProvider, autoLock);
        container.overrideWith(linkOpenerProvider, std::static_pointer_cast<LinkOpener>(links));
        // The pages reach their providers through this global, so one rig at a time can exist.
        setAppContainer(&container);
        test::gDialogWarnings.clear();
        // From here on every message of Qt goes to the collector, and the destructor demands that
        // it stayed empty. The handler in place before is kept to be put back.
        _previous = qInstallMessageHandler(test::collectDialogWarnings);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view.engine());
        test::mirrorLikeTheRootView(view);
        view.resize(size);
        QQmlComponent component(view.engine());
        // A plain page in the theme's background colour, which the theme test reads from a pixel
        // of the window.
        component.setData("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n", QUrl(QStringLiteral("qrc:/pages.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view.contentItem());
        root->setSize(size);
        view.show();
        // Keyboard, hover and grabbed pictures need a window that is really shown.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        ToastNotification::dismiss();
    }
    ~PagesRig() {
        // Running animations end before the page is taken down, so they do not touch items that
        // are half gone.
        EXPECT_TRUE(waitStill(view));
        // Destroyed while the collector still listens: warnings from the teardown count as faults
        // too.
        root.reset();
        qInstallMessageHandler(_previous);
        setAppContainer(nullptr);
        EXPECT_TRUE(test::gDialogWarnings.isEmpty()) << test::gDialogWarnings.join(u'\n').toStdString();
    }
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    // What a restarted till reads from the file.
    std::optional<QString> storedString(const QString& key) const { return prefs::IniPreferencesStore(path()).getString(key); }
    // Opens the file afresh on each call. A value that was changed in memory but not written would
    // go unnoticed if the rig's own store were asked.
    std::optional<qint64> storedInt(const QString& key) const { return prefs::IniPreferencesStore(path()).getInt(key); }
    std::optional<bool> storedBool(const QString& key) const { return prefs::IniPreferencesStore(path()).getBool(key); }

    // Opens a page through its opener and waits for its controller.
    template <class C, class Opener>
    C* open(const std::shared_ptr<Opener>& opener) {
        // Gives the page back, or null when it did not come; callers assert that. It also waits
        // for the opening animation, so items can be clicked and measured right away.
        opener->show(root.get());
        C* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = controller<C>()) != nullptr; }, kWaitBoundMs));
        EXPECT_TRUE(waitStill(view));
        return page;
    }
    template <class C>
    C* controller() {
        // A page that was closed can stay in the tree for a while. Skipping finished ones makes
        // sure that the page just opened is returned.
        for (C* c : view.contentItem()->findChildren<C*>())
            if (!c->isFinished()) return c;
        return nullptr;
    }
    QQuickItem* item(const QString& name) const { return test::findShown(view.contentItem(), name); }
    bool click(const QString& name) {
        QQuickItem* target = item(name);
        // False when the item is not shown, so an ASSERT on the result names the missing item at
        // the place of the click.
        if (!target) return false;
        // A page's taps end within the call: what they change is read at once.
        QMetaObject::invokeMethod(target, "clicked");
        return true;
    }
    QString text(const QString& name) const {
        QQuickItem* target = item(name);
        // A text that no real label has, so a missing item does not pass for an empty one.
        return target ? target->property("text").toString() : QStringLiteral("<none>");
    }
    bool selected(const QString& name) const {
        QQuickItem* target = item(name);
        return target && target->property("selected").toBool();
    }
    // Takes one pixel 4 px from the bottom right corner, where the page has no content of its own.
    QColor pageBackground() { return view.grabWindow().pixelColor(view.width() - 4, view.height() - 4); }
    void shot(const QString& name) {
        EXPECT_TRUE(waitStill(view));
        test::saveScreenshot(view, name);
    }

    // First among the members, so the folder with the file is removed after the store and the
    // holders on it are gone.
    QTemporaryDir dir;
    std::unique_ptr<prefs::IniPreferencesStore> prefs;
    state::ProviderContainer container;
    std::shared_ptr<ThemeModeNotifier> theme;
    std::shared_ptr<LocaleNotifier> locale;
    std::shared_ptr<AutoLockSettingsNotifier> autoLock;
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    QQuickView view;
    std::unique_ptr<QQuickItem> root;

private:
    QtMessageHandler _previous = nullptr;
};

// Empty when no toast is up: a toast that has ended keeps its message, and reading that would look
// like a new notice.
QString shownToast() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }

// The chosen theme is applied at once and kept for the next start; the badge follows the
// choice, also the system's; a tap on the chosen one writes and tells again.
TEST(SettingsScreen, EachThemeChoiceIsStoredAndApplied) {
    PagesRig rig;
    auto* page = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
    ASSERT_TRUE(page);
    // Each choice gives the stored form, the icon of the badge and the number of its button. The
    // last row comes back to dark, which leaves button 2 chosen for the part after the loop.
    const struct Row {
        const char* name;
        int mode;
        const char* stored;
        const char* badge;
    } rows[] = {{"dark", 2, "ThemeMode.dark", "dark_mode"},
                {"light", 1, "ThemeMode.light", "light_mode"},
                {"system", 0, "ThemeMode.system", "brightness_auto"},
                {"dark once more", 2, "ThemeMode.dark", "dark_mode"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(QStringLiteral("settingsTheme_%1").arg(row.mode)));
        EXPECT_EQ(rig.storedString(kThemeModeKey), row.stored);
        EXPECT_EQ(page->themeMode(), row.mode);
        // All three buttons are read, so two selected at once fail as well.
        for (const int mode : {0, 1, 2}) EXPECT_EQ(rig.selected(QStringLiteral("settingsTheme_%1").arg(mode)), mode == row.mode);
        EXPECT_EQ(rig.item("settingsThemeBadge")->property("iconName").toString(), row.badge);
        EXPECT_EQ(shownToast(), translate("settings.themeChanged"));
        EXPECT_EQ(ToastNotification::instance().icon(), row.badge);
        // The system's choice depends on the computer that runs the test, so its colour is not
        // compared.
        if (row.mode != 0) {
            const QColor background = row.mode == 2 ? QColor("#121212") : QColor("#F5F5F5");
            // The colour is read from the drawn window, so the wait covers the frames until the
            // new theme is on screen.
            EXPECT_TRUE(QTest::qWaitFor([&] { return rig.pageBackground() == background; }, kWaitBoundMs));
            EXPECT_EQ(rig.pageBackground(), background);
        }
    }
    // Removing the stored value makes a second write visible: tapping the theme that is already
    // chosen must bring the key back.
    rig.prefs->remove(kThemeModeKey);
    ToastNotification::dismiss();
    ASSERT_TRUE(rig.click(QStringLiteral("settingsTheme_2")));
    EXPECT_EQ(rig.storedString(kThemeModeKey), "ThemeMode.dark");
    EXPECT_EQ(shownToast(), translate("settings.themeChanged"));
}

// Each chip keeps its seconds and alone is selected; the box names it. A stored time that is none
// of the seven selects no chip and the box names one minute.
TEST(SettingsScreen, TheSevenChipsStoreTheirSecondsAndAnUnknownTimeSelectsNone) {
    // 45 seconds has no chip. It is written before the holders are made, as a value from a
    // hand-edited or older file would be found.
    PagesRig rig({1280, 720}, false, [](prefs::PreferencesStore& store) { store.setInt(kAutoLockTimeoutKey, 45); });
    auto* page = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
    ASSERT_TRUE(page);
    const QList<int> seconds = {30, 60, 120, 300, 600, 900, 1800};
    // Collects every chip that is lit, so the comparison covers both that the right one is on and
    // that no other is.
    const auto chips = [&] {
        QList<int> on;
        for (const int s : seconds)
            if (rig.selected(QStringLiteral("settingsTimeout_%1").arg(s))) on << s;
        return on;
    };
    const auto info = [](int s) {
        // Below a minute the text speaks of seconds, from 60 on of minutes: 30 stays 30 and 300
        // becomes 5. The number also chooses the plural form.
        return s < 60 ? translate("settings.autoLockInfoSeconds", {}, s) : translate("settings.autoLockInfoMinutes", {}, s / 60);
    };
    const auto changed = [](int s) {
        return s < 60 ? translate("settings.autoLockChangedSeconds", {}, s) : translate("settings.autoLockChangedMinutes", {}, s / 60);
    };
    EXPECT_EQ(chips(), QList<int>{});
    // With no chip to name, the box falls back to one minute, while the stored 45 is left as it
    // is.
    EXPECT_EQ(rig.text("settingsAutoLockInfoText"), info(60));
    const char* labels[] = {"settings.autoLock30Seconds", "settings.autoLock1Minute",   "settings.autoLock2Minutes",
                            "settings.autoLock5Minutes",  "settings.autoLock10Minutes", "settings.autoLock15Minutes",
                            "settings.autoLock30Minutes"};
    for (int i = 0; i < seconds.size(); ++i) {
        SCOPED_TRACE(seconds[i]);
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(QStringLiteral("settingsTimeout_%1").arg(seconds[i])));
        EXPECT_EQ(rig.storedInt(kAutoLockTimeoutKey), seconds[i]);
        EXPECT_EQ(chips(), QList<int>{seconds[i]});
        EXPECT_EQ(rig.text("settingsTimeout_" + QString::number(seconds[i])), translate(labels[i]));
        EXPECT_EQ(rig.text("settingsAutoLockInfoText"), info(seconds[i]));
        EXPECT_EQ(shownToast(), changed(seconds[i]));
    }
    // The chosen chip again: written again, told again.
    rig.prefs->setInt(kAutoLockTimeoutKey, 45);
    ToastNotification::dismiss();
    ASSERT_TRUE(rig.click(QStringLiteral("settingsTimeout_1800")));
    EXPECT_EQ(rig.storedInt(kAutoLockTimeoutKey), 1800);
    EXPECT_FALSE(shownToast().isEmpty());
}

// The box and the notice name the time in the case their sentence gives it, in every language:
// "after" a minute and "in" a minute read differently in Ukrainian, Russian and Arabic.
TEST(SettingsScreen, TheTimeIsNamedInTheCaseItsSentenceAsks) {
    // The sentences are written out instead of taken from translate(), which would repeat a wrong
    // form on both sides. Counts of 1, 2 and 5 or more take different forms in Ukrainian and
    // Russian, and Arabic has a form for two.
    const struct Row {
        const char* locale;
        int seconds;
        QString info;
        QString notice;
    } rows[] = {
        {"uk_UA", 60, QStringLiteral("Після 1 хвилини без дотику каса блокується і просить PIN."), QStringLiteral("Тепер каса блокується через 1 хвилину")},
        {"uk_UA", 120, QStringLiteral("Після 2 хвилин без дотику каса блокується і просить PIN."), QStringLiteral("Тепер каса блокується через 2 хвилини")},
        {"uk_UA", 300, QStringLiteral("Після 5 хвилин без дотику каса блокується і просить PIN."), QStringLiteral("Тепер каса блокується через 5 хвилин")},
        {"uk_UA", 30, QStringLiteral("Після 30 секунд без дотику каса блокується і просить PIN."), QStringLiteral("Тепер каса блокується через 30 секунд")},
        {"ru_RU", 60, QStringLiteral("После 1 минуты без касания касса блокируется и просит PIN."), QStringLiteral("Теперь касса блокируется через 1 минуту")},
        {"ru_RU", 120, QStringLiteral("После 2 минут без касания касса блокируется и просит PIN."), QStringLiteral("Теперь касса блокируется через 2 минуты")},
        {"ar_SA", 120, QStringLiteral("بعد دقيقتين دون لمس تُقفل نقطة البيع وتطلب الرقم السري."), QStringLiteral("ستُقفل نقطة البيع الآن بعد دقيقتين")},
        {"en_US", 60, QStringLiteral("After 1 minute without a touch the till locks and asks for a PIN."), QStringLiteral("The till now locks after 1 minute")},
        {"en_US", 900, QStringLiteral("After 15 minutes without a touch the till locks and asks for a PIN."), QStringLiteral("The till now locks after 15 minutes")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.locale) + " " + std::to_string(row.seconds));
        // Asserted, because a language that cannot be loaded would leave the texts of the one
        // before and give a confusing failure further down.
        ASSERT_TRUE(switchLocale(QString::fromLatin1(row.locale)));
        PagesRig rig;
        auto* page = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
        ASSERT_TRUE(page);
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(QStringLiteral("settingsTimeout_%1").arg(row.seconds)));
        EXPECT_EQ(rig.text("settingsAutoLockInfoText"), row.info);
        EXPECT_EQ(shownToast(), row.notice);
    }
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

// Switched off, the chips and the box go and the time stays; on again, it is still selected.
TEST(SettingsScreen, SwitchingTheLockOffHidesTheChipsAndKeepsTheTime) {
    PagesRig rig;
    auto* page = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
    ASSERT_TRUE(page);
    // Chooses a time other than the default, so that keeping it can be told from falling back to
    // one minute.
    ASSERT_TRUE(rig.click("settingsTimeout_300"));
    QQuickItem* toggle = rig.item("settingsAutoLockSwitch");
    ASSERT_TRUE(toggle);
    QMetaObject::invokeMethod(toggle, "toggle");
    // Flipping the switch from code does not give the signal that a touch gives, so it is sent by
    // hand after the flip.
    QMetaObject::invokeMethod(toggle, "toggled");
    // Both the file and the page have to follow: the setting is off and the row of chips is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.storedBool(kAutoLockEnabledKey) == false && !rig.item("settingsTimeoutChips"); }, kWaitBoundMs));
    EXPECT_EQ(rig.storedBool(kAutoLockEnabledKey), false);
    // The time is still in the file while the lock is off; this is what the second half of the
    // test gets back.
    EXPECT_EQ(rig.storedInt(kAutoLockTimeoutKey), 300);
    EXPECT_EQ(shownToast(), translate("settings.autoLockDisabled"));
    EXPECT_FALSE(rig.item("settingsTimeoutChips"));
    EXPECT_FALSE(rig.item("settingsAutoLockInfo"));
    // The badge turns grey while the lock is off.
    EXPECT_EQ(rig.item("settingsAutoLockBadge")->property("tone").value<QColor>(), QColor("#5F5F5F"));
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.storedBool(kAutoLockEnabledKey) == true && rig.selected("settingsTimeout_300"); }, kWaitBoundMs));
    EXPECT_EQ(rig.storedBool(kAutoLockEnabledKey), true);
    EXPECT_EQ(shownToast(), translate("settings.autoLockEnabled"));
    EXPECT_TRUE(rig.selected("settingsTimeout_300"));
    EXPECT_TRUE(toggle->property("checked").toBool());
}

// The reset: light, the lock on with one minute, the language as it was; no, or a tap away,
// changes nothing and tells nothing.
TEST(SettingsScreen, ResetGivesLightAndOneMinuteAndLeavesTheLanguage) {
    // Each row begins away from the defaults in another setting. The last one refuses, so dark,
    // off and 300 must all survive.
    const struct Row {
        const char* name;
        ThemeMode theme;
        bool enabled;
        int seconds;
        bool confirm;
    } rows[] = {{"from dark", ThemeMode::dark, true, 60, true},
                {"from system, lock off", ThemeMode::system, false, 60, true},
                {"from five minutes", ThemeMode::light, true, 300, true},
                {"cancelled", ThemeMode::dark, false, 300, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written before the holders are made, the language among them: the reset must leave ru_RU
        // alone even though it sits in the same file.
        PagesRig rig({1280, 720}, false, [&](prefs::PreferencesStore& store) {
            store.setString(kThemeModeKey, themeModeStoredForm(row.theme));
            store.setBool(kAutoLockEnabledKey, row.enabled);
            store.setInt(kAutoLockTimeoutKey, row.seconds);
            store.setString(kLocaleKey, QStringLiteral("ru_RU"));
        });
        auto* page = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
        ASSERT_TRUE(page);
        ASSERT_TRUE(rig.click("settingsReset"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("settingsResetYes") != nullptr; }, kWaitBoundMs));
        // Dismissed between asking and answering, so a toast found afterwards belongs to the
        // answer.
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(row.confirm ? "settingsResetYes" : "settingsResetCancel"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->resetAsked() && !rig.item("settingsResetYes"); }, kWaitBoundMs));
        EXPECT_FALSE(page->resetAsked());
        EXPECT_FALSE(rig.item("settingsResetYes"));
        const bool reset = row.confirm;
        EXPECT_EQ(rig.storedString(kThemeModeKey), themeModeStoredForm(reset ? ThemeMode::light : row.theme));
        // The reset turns the lock on whatever it was; refused, the row's own value stays.
        EXPECT_EQ(rig.storedBool(kAutoLockEnabledKey), reset || row.enabled);
        EXPECT_EQ(rig.storedInt(kAutoLockTimeoutKey), reset ? 60 : row.seconds);
        EXPECT_EQ(rig.storedString(kLocaleKey), "ru_RU");
        EXPECT_EQ(shownToast(), reset ? translate("settings.settingsReset") : QString());
        if (reset) {
            EXPECT_TRUE(rig.selected("settingsTimeout_60"));
        }
    }
}

TEST(SettingsScreen, TheAboutCardShowsTheVersionAndBuildReadAtStart) {
    PagesRig rig;
    ASSERT_TRUE(rig.open<SettingsScreenController>(makeSettingsScreenOpener()));
    EXPECT_EQ(rig.text("settingsVersion"), AppVersion::version());
    EXPECT_EQ(rig.text("settingsBuildNumber"), AppVersion::buildNumber());
    // Two empty texts would be equal as well, so the version is also checked to be there.
    EXPECT_FALSE(AppVersion::version().isEmpty());
}

// The settings' language card opens the language page; its name follows the chosen language.
TEST(SettingsScreen, TheLanguageCardOpensTheLanguagePage) {
    PagesRig rig;
    auto pages = std::make_shared<RecordingPages>();
    // Replaces the opener that the card asks for, so the tap is counted and no second page covers
    // the settings.
    rig.container.overrideWith(languageScreenProvider, std::static_pointer_cast<LanguageScreenOpener>(pages));
    ASSERT_TRUE(rig.open<SettingsScreenController>(makeSettingsScreenOpener()));
    EXPECT_EQ(rig.text("settingsLanguageName"), "English");
    ASSERT_TRUE(rig.click("settingsLanguageCard"));
    EXPECT_EQ(pages->shown, 1);
    // Changes the language through the holder, as the language page would, while the settings page
    // stays open underneath.
    rig.locale->setLocale({"uk", "UA"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.text("settingsLanguageName") == "Українська"; }, kWaitBoundMs));
    EXPECT_EQ(rig.text("settingsLanguageName"), "Українська");
}

TEST(LanguageScreen, TheRowOfTheLanguageIsSelectedWhateverTheCountry) {
    // Just the language part before the underscore counts: "en_GB" selects the English row
    // although the country differs, and a bare "uk" selects uk_UA.
    const struct Row {
        const char* current;
        const char* row;
        bool selected;
    } rows[] = {{"uk", "uk_UA", true}, {"uk_UA", "uk_UA", true}, {"en_GB", "en_US", true},
                {"ru_RU", "uk_UA", false}, {"ar_SA", "en_US", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.current) + " " + row.row);
        EXPECT_EQ(LanguageScreenController::isSelected(row.current, row.row), row.selected);
    }
}

// A switch retranslates at once, keeps uk_UA and tells in Ukrainian; the current language does
// nothing at all. The page stays with the new row selected.
TEST(LanguageScreen, ASwitchStoresTheLocaleAndTellsInTheNewLanguage) {
    PagesRig rig;
    auto* page = rig.open<LanguageScreenController>(makeLanguageScreenOpener());
    ASSERT_TRUE(page);
    EXPECT_TRUE(rig.item("languageRow_0")->property("selected").toBool());
    // The first row is the language in use. Nothing may be written: the key stays absent, which is
    // different from being written with the same value.
    ASSERT_TRUE(rig.click("languageRow_0"));
    EXPECT_EQ(rig.storedString(kLocaleKey), std::nullopt);
    EXPECT_EQ(shownToast(), QString());

    ASSERT_TRUE(rig.click("languageRow_3"));
    // Translator, file and holder are three places, and all of them have to agree after one tap.
    EXPECT_EQ(translator().locale(), "uk_UA");
    EXPECT_EQ(rig.storedString(kLocaleKey), "uk_UA");
    EXPECT_EQ(rig.locale->state(), (AppLocale{"uk", "UA"}));
    // Written out in Ukrainian, as the notice has to come after the switch: told before it, it
    // would still be in English.
    EXPECT_EQ(shownToast(), QStringLiteral("Мову змінено"));
    EXPECT_TRUE(rig.item("languageRow_3")->property("selected").toBool());
    EXPECT_FALSE(rig.item("languageRow_0")->property("selected").toBool());
    // Choosing a language does not close the page.
    EXPECT_FALSE(page->isFinished());
    // The translator is shared by the program, so the language goes back for the tests that
    // follow.
    switchLocale(kFallbackLocale);
}

// Arabic mirrors the page; the rows keep their order and each its own name.
TEST(LanguageScreen, ArabicMirrorsThePageAndKeepsTheRowOrder) {
    PagesRig rig;
    ASSERT_TRUE(rig.open<LanguageScreenController>(makeLanguageScreenOpener()));
    ASSERT_TRUE(rig.click("languageRow_1"));
    // Mirrored as it is switched; a frame lays the rows out again.
    ASSERT_TRUE(waitStill(rig.view));
    // Every language is named in itself, so this list holds whatever language is chosen, in the
    // order of the rows.
    const QStringList names = {"English", "العربية", "Русский", "Українська"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        QQuickItem* row = rig.item(QStringLiteral("languageRow_%1").arg(i));
        ASSERT_TRUE(row);
        // Searched below its own row, as the four rows use the same names for their parts.
        QQuickItem* name = test::findShown(row, "languageName");
        QQuickItem* flag = test::findShown(row, "languageFlag");
        EXPECT_EQ(name->property("text").toString(), names[i]);
        // The flag at the right, the name to its left.
        EXPECT_GT(flag->mapToScene({0, 0}).x(), name->mapToScene({0, 0}).x());
        if (i > 0) {
            // Mirroring turns left and right around but must not touch the order from top to
            // bottom.
            EXPECT_GT(row->mapToScene({0, 0}).y(), rig.item(QStringLiteral("languageRow_%1").arg(i - 1))->mapToScene({0, 0}).y());
        }
    }
    EXPECT_EQ(shownToast(), translate("settings.languageChanged"));
    switchLocale(kFallbackLocale);
}

// A switch on the language page changes the home screen's texts without a restart.
TEST(LanguageScreen, TheHomeScreenIsRetranslatedAtOnce) {
    HomeRig rig({1280, 720});
    // Made on the rig's own preferences with no saved language, so the write below can be read
    // back from them.
    rig.container.overrideWith(localeProvider, std::make_shared<LocaleNotifier>(rig.auth.prefs, std::nullopt));
    rig.show(7);
    ASSERT_FALSE(HasFatalFailure());
    const QString name = QStringLiteral("Olena");
    const QString english = translate("home.serviceLabel", {{"name", name}});
    EXPECT_EQ(rig.item("homeTitle")->property("text").toString(), english);
    // Works without its page: bound to the container and an item, the controller does all that a
    // tap on a row would.
    LanguageScreenController language;
    language.bind(rig.container, rig.root.get());
    language.select(QStringLiteral("uk_UA"));
    // Watches a text of the more tab, which is the open one; the title is compared afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return rig.item("moreSettingsTitle")->property("text").toString() == QStringLiteral("Налаштування застосунку");
    }, kWaitBoundMs));
    EXPECT_EQ(rig.auth.prefs.getString(kLocaleKey), "uk_UA");
    EXPECT_EQ(rig.item("homeTitle")->property("text").toString(), translate("home.serviceLabel", {{"name", name}}));
    // Guards against a translation that equals the English one, with which the comparison above
    // would pass without any change.
    EXPECT_NE(rig.item("homeTitle")->property("text").toString(), english);
    EXPECT_EQ(rig.item("moreSettingsTitle")->property("text").toString(), QStringLiteral("Налаштування застосунку"));
    // Switches back through the same path, which checks the way back and leaves English for the
    // next test.
    language.select(QStringLiteral("en_US"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("moreSettingsTitle")->property("text").toString() == QStringLiteral("App settings"); },
                                kWaitBoundMs));
    EXPECT_EQ(rig.item("moreSettingsTitle")->property("text").toString(), QStringLiteral("App settings"));
}

TEST(HelpSupportScreen, TheSubjectIsOneEncodedQueryValue) {
    // Letters, digits and - _ . ! ~ * ' ( ) stay as they are; all else becomes the bytes of its
    // UTF-8 form in hex. A space is %20 and not a plus sign, so a real plus must be written as
    // %2B.
    const struct Row {
        QString text;
        QByteArray encoded;
    } rows[] = {
        {"Question about the till", "Question%20about%20the%20till"},
        {"Питання & відповідь", "%D0%9F%D0%B8%D1%82%D0%B0%D0%BD%D0%BD%D1%8F%20%26%20%D0%B2%D1%96%D0%B4%D0%BF%D0%BE%D0%B2%D1%96%D0%B4%D1%8C"},
        {"a-b_c.d!e~f*g'h(i)j", "a-b_c.d!e~f*g'h(i)j"},
        {"x=1?y#z+", "x%3D1%3Fy%23z%2B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(HelpSupportScreenController::encodeUriComponent(row.text), row.encoded);
        const QUrl link = HelpSupportScreenController::mailLink(QStringLiteral("help@quenla.example"), row.text);
        EXPECT_EQ(link.toEncoded(), "mailto:help@quenla.example?subject=" + row.encoded);
        // Decoded again, the query must hold a single entry with the text as it was. An ampersand
        // left as it is would have split the subject in two.
        const QUrlQuery query(link);
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded), (QList<std::pair<QString, QString>>{{"subject", row.text}}));
    }
}

// Only a call, a mail and the configured site's https pages are launched.
TEST(HelpSupportScreen, OnlyCallsMailsAndTheSitesPagesAreLaunched) {
    // Taken from the configuration, so the rows hold for whatever site is set. Its own page is
    // launched when that site is on https.
    const QString site = QString::fromUtf8(config::kSiteUrl);
    const struct Row {
        QString link;
        bool launched;
    } rows[] = {{"tel:+380000000000", true},
                {"mailto:support@quenla.example", true},
                {site + "/uk/knowledge-base", site.startsWith("https://")},
                {"http://" + QUrl(site).host() + "/uk/knowledge-base", false},
                {"https://elsewhere.example/uk/knowledge-base", false},
                {"file:///etc/passwd", false},
                {"javascript:alert(1)", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link.toStdString());
        // Pure decision by address, so nothing is opened. The same host over http and another host
        // over https are both refused.
        EXPECT_EQ(HelpSupportScreenController::launchable(QUrl(row.link)), row.launched);
    }
}

// Each card hands its link to the computer; the knowledge base follows the language; the mail
// carries the translated subject.
TEST(HelpSupportScreen, EachCardOpensItsLinkInTheLanguageOfTheTexts) {
    for (const QString& locale : kSupportedLocales) {
        SCOPED_TRACE(locale.toStdString());
        switchLocale(locale);
        PagesRig rig;
        ASSERT_TRUE(rig.open<HelpSupportScreenController>(makeHelpSupportScreenOpener()));
        // The first two letters of the locale choose the language of the site: uk_UA leads to
        // /uk/knowledge-base.
        const QString knowledge = QString::fromUtf8(config::kSiteUrl) + u'/' + locale.left(2) + QStringLiteral("/knowledge-base");
        // On the page the address stands between the marks for left-to-right text, so that an
        // Arabic line does not turn its parts around. The address that is opened further down has
        // no such marks.
        EXPECT_EQ(rig.text("helpWebsiteCopyValue"), QStringLiteral("\u202A") + knowledge + QStringLiteral("\u202C"));
        for (const char* card : {"helpPhone", "helpEmail", "helpWebsite"}) ASSERT_TRUE(rig.click(card));
        ASSERT_EQ(rig.links->opened.size(), 3);
        // Compared in encoded form, as this is what the computer's programs receive.
        EXPECT_EQ(rig.links->opened[0].toEncoded(), QByteArray("tel:") + config::kSupportPhone);
        EXPECT_EQ(rig.links->opened[1].toEncoded(),
                  QByteArray("mailto:") + config::kSupportEmail + "?subject=" +
                      HelpSupportScreenController::encodeUriComponent(translate("help.emailSubject")));
        EXPECT_EQ(rig.links->opened[2].toString(), knowledge);
        // A link that was taken gives no notice.
        EXPECT_EQ(shownToast(), QString());
    }
    switchLocale(kFallbackLocale);
}

// No program for a link: the card's own notice, and copying still works, whole.
TEST(HelpSupportScreen, NoProgramGivesTheCardsNoticeAndCopyingStillWorks) {
    PagesRig rig({360, 640});
    auto* page = rig.open<HelpSupportScreenController>(makeHelpSupportScreenOpener());
    ASSERT_TRUE(page);
    const struct Row {
        const char* card;
        bool throws;
        const char* notice;
    } rows[] = {{"helpPhone", false, "help.cannotOpenPhone"},
                {"helpEmail", false, "help.cannotOpenEmail"},
                {"helpWebsite", true, "help.cannotOpenUrl"}};
    // Every launch is answered with "no program for it". The website's row makes the launcher
    // throw instead, and the page has to treat both alike.
    rig.links->answer = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.card);
        rig.links->fails = row.throws;
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(row.card));
        EXPECT_EQ(shownToast(), translate(row.notice));
        EXPECT_EQ(ToastNotification::instance().type(), ToastType::error);
    }
    // Contacts of 300 and 305 characters: far too long for a phone's line, so the shown text has
    // to be cut.
    const QString longPhone = QStringLiteral("+380") + QString(296, u'7');
    const QString longMail = QString(290, u'm') + QStringLiteral("@quenla.example");
    page->setContacts(longPhone, longMail);
    // Laid out with the long contacts, for the cut and the bounds read below.
    ASSERT_TRUE(waitStill(rig.view));
    const struct Copy {
        const char* button;
        QString whole;
        const char* notice;
    } copies[] = {{"helpPhoneCopy", longPhone, "help.phoneCopied"},
                  {"helpEmailCopy", longMail, "help.emailCopied"},
                  {"helpWebsiteCopy", page->knowledgeBase(), "help.urlCopied"}};
    for (const Copy& copy : copies) {
        SCOPED_TRACE(copy.button);
        ToastNotification::dismiss();
        ASSERT_TRUE(rig.click(copy.button));
        // The clipboard must get the whole value even though the card shows a cut one.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), copy.whole);
        EXPECT_EQ(shownToast(), translate(copy.notice));
    }
    // Makes sure the long values really were cut, without which the clipboard check would prove
    // little.
    EXPECT_TRUE(rig.item("helpPhoneCopyValue")->property("truncated").toBool());
    EXPECT_TRUE(rig.item("helpEmailCopyValue")->property("truncated").toBool());
    EXPECT_TRUE(test::boundsFaults(rig.view).isEmpty()) << test::boundsFaults(rig.view).join(u'\n').toStdString();
}

// Every question is closed when the page opens; each opens and closes on its own.
TEST(HelpSupportScreen, QuestionsStartClosedAndToggleEachOnItsOwn) {
    PagesRig rig;
    ASSERT_TRUE(rig.open<HelpSupportScreenController>(makeHelpSupportScreenOpener()));
    const auto open = [&] {
        // Reads all three questions, so that a tap that opens or closes a neighbour is noticed.
        QList<bool> flags;
        for (int i = 0; i < 3; ++i) flags << rig.item(QStringLiteral("helpFaq_%1").arg(i))->property("expanded").toBool();
        return flags;
    };
    EXPECT_EQ(open(), (QList<bool>{false, false, false}));
    ASSERT_TRUE(rig.click("helpFaq_1"));
    EXPECT_EQ(open(), (QList<bool>{false, true, false}));
    ASSERT_TRUE(rig.click("helpFaq_2"));
    EXPECT_EQ(open(), (QList<bool>{false, true, true}));
    ASSERT_TRUE(rig.click("helpFaq_1"));
    EXPECT_EQ(open(), (QList<bool>{false, false, true}));
    // The answer fades in: drawn once its fade has begun.
    QQuickItem* answer = nullptr;
    // Looked for below its question, as all the answers have the same name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (answer = test::findShown(rig.item("helpFaq_2"), "faqAnswer")) != nullptr; }, kWaitBoundMs));
    EXPECT_EQ(answer->property("text").toString(),
              translate("help.faq3Answer", {{"more", translate("common.moreOptions")}, {"refund", translate("ticketPanel.refundTicket")}}));
    EXPECT_EQ(rig.text("helpVersion"), translate("app.version", {{"version", AppVersion::version()}}));
}

// A page whose file is missing or does not compile is logged, not a crash.
TEST(SettingsScreen, APageThatDoesNotLoadIsLoggedNotACrash) {
    PagesRig rig;
    test::LogCapture log;
    // Two results lie inside each other: the outer one says that the call has ended, and the empty
    // inner one that there was no answer. A page that does not load must end the call, or its
    // caller would wait without end.
    auto shown = test::run(showShiftDialog(rig.root.get(), QStringLiteral("NoSuchPage.qml"), {}));
    ASSERT_TRUE(shown.value);
    EXPECT_EQ(*shown.value, std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("NoSuchPage.qml failed"))) << log.lines().join(u'\n').toStdString();
    // The failed load leaves warnings, as it should here; without clearing them the rig's
    // destructor would count them as faults.
    test::gDialogWarnings.clear();
}

// The more tab's entries open the three pages.
TEST(HomeScreen, TheSettingsLanguageAndHelpEntriesOpenTheirPages) {
    HomeRig rig({1280, 720});
    // Three separate objects of one class, so that each entry can be shown to open its own page
    // and no other.
    auto settings = std::make_shared<RecordingPages>();
    auto language = std::make_shared<RecordingPages>();
    auto help = std::make_shared<RecordingPages>();
    rig.container.overrideWith(settingsScreenProvider, std::static_pointer_cast<SettingsScreenOpener>(settings));
    rig.container.overrideWith(languageScreenProvider, std::static_pointer_cast<LanguageScreenOpener>(language));
    rig.container.overrideWith(helpSupportScreenProvider, std::static_pointer_cast<HelpSupportScreenOpener>(help));
    rig.show(7);
    ASSERT_FALSE(HasFatalFailure());
    const struct Row {
        const char* entry;
        RecordingPages* page;
    } rows[] = {{"moreSettings", settings.get()}, {"moreLanguage", language.get()}, {"moreHelp", help.get()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        QQuickItem* entry = rig.item(row.entry);
        ASSERT_TRUE(entry);
        QMetaObject::invokeMethod(entry, "clicked");
        // Each count must reach 1 and stay there; an entry wired to the wrong page would leave its
        // own at 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return row.page->shown == 1; }, kWaitBoundMs));
        EXPECT_EQ(row.page->shown, 1);
    }
}

// The pages in light, dark and Arabic, on a phone and a desk: readable and inside the window.
TEST(SettingsScreenLooks, ThePagesAreReadableAndInsideTheWindow) {
    // Saves the picture in either case, so a failed look can be seen as well as read.
    const auto inspect = [](PagesRig& rig, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        test::saveScreenshot(rig.view, name);
    };
    for (const test::Look& look : test::kLooks) {
        for (const int width : {360, 1280}) {
            switchLocale(look.locale);
            const QString suffix = QStringLiteral("%1_%2").arg(look.name).arg(width);
            PagesRig rig({width, 720}, look.dark);
            auto* settings = rig.open<SettingsScreenController>(makeSettingsScreenOpener());
            ASSERT_TRUE(settings);
            inspect(rig, "settings_lockon_" + suffix);
            settings->setAutoLockEnabled(false);
            // Switching the lock off gives a notice, which would lie over the part of the page to
            // be looked at.
            ToastNotification::dismiss();
            inspect(rig, "settings_lockoff_" + suffix);
            settings->askReset();
            inspect(rig, "settings_reset_" + suffix);
            // The question is answered with no and the page closed before the next one is opened,
            // so that the picture holds one page at a time.
            settings->answerReset(false);
            settings->close();
            auto* language = rig.open<LanguageScreenController>(makeLanguageScreenOpener());
            ASSERT_TRUE(language);
            inspect(rig, "language_" + suffix);
            language->close();
            // The last page stays open; the rig takes it down with the loop's pass.
            ASSERT_TRUE(rig.open<HelpSupportScreenController>(makeHelpSupportScreenOpener()));
            ASSERT_TRUE(rig.click("helpFaq_0"));
            // Read once the answer has faded in whole.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                // A half-faded answer has less contrast than the finished one and would be
                // reported as a fault.
                QQuickItem* answer = test::findShown(rig.item("helpFaq_0"), "faqAnswer");
                return answer && answer->opacity() == 1;
            }, kWaitBoundMs));
            inspect(rig, "help_" + suffix);
        }
    }
    switchLocale(kFallbackLocale);
}

// ---- the QR and site orders tabs

// A QR repository that answers the same orders to every load.
class CannedQrOrders final : public QrRepository {
public:
    // The base class wants a data source, so it gets one on an address of this computer. The
    // member is made after the base, so at that moment the reference can just be kept. getOrders
    // is answered here and asks no server.
    CannedQrOrders() : QrRepository(_source) {}
    QCoro::Task<QList<QrOrder>> getOrders(std::optional<QString>) override {
        QList<QrOrder> copy = orders;  // g++ 12 moves a member named in co_return
        co_return copy;
    }
    // Open to the tests, which put the list in before the first load.
    QList<QrOrder> orders;

private:
    ApiClient _client{test::settingsFor(QUrl(QStringLiteral("http://127.0.0.1:9")))};
    QrRemoteDatasource _source{_client};
};

// One order of each kind, used by their place in the list: 0 waiting with a table, 1 accepted with
// a ticket, 2 rejected, 3 a site takeaway, 4 a site delivery with a courier. Tests take them by
// index, so a new order belongs at the end. The totals fit the lines: qr-1 is 2 * (65 + 2 * 10) +
// 50 = 220.
QList<QrOrder> cannedQrOrders() {
    // One moment for all the orders, so none of them looks late in the pictures.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const auto item = [](const char* title, double price, int quantity, QJsonArray modifiers = {}) {
        return QJsonObject{{"title", title}, {"price", price}, {"quantity", quantity}, {"modifiers", modifiers}};
    };
    const QJsonObject syrup{{"modifier_id", 211}, {"name", "Vanilla syrup"}, {"price", 10}};
    const QJsonArray json{
        QJsonObject{{"uuid", "qr-1"}, {"total_price", 220}, {"table_id", 3}, {"table_label", "Table 3"}, {"created_at", now},
                    {"customer_note", QString(400, u'n') + QStringLiteral(" no sugar")},
                    {"items", QJsonArray{item("Cappuccino", 65, 2, {syrup, syrup}), item("Croissant", 50, 1)}}},
        QJsonObject{{"uuid", "qr-2"}, {"total_price", 90}, {"status", "accepted"}, {"table_id", 5}, {"ticket_id", 901}, {"created_at", now},
                    {"items", QJsonArray{item("Espresso", 45, 2)}}},
        QJsonObject{{"uuid", "qr-3"}, {"total_price", 70}, {"status", "rejected"}, {"created_at", now}, {"items", QJsonArray{item("Latte", 70, 1)}}},
        QJsonObject{{"uuid", "site-1"}, {"total_price", 70}, {"source", "site"}, {"order_type", "takeaway"}, {"customer_name", "<b>Oksana</b>"},
                    {"customer_phone", "+380501234567"}, {"created_at", now}, {"items", QJsonArray{item("Latte", 70, 1)}}},
        QJsonObject{{"uuid", "site-2"}, {"total_price", 180}, {"source", "site"}, {"order_type", "delivery"}, {"customer_name", "Andrii"},
                    {"customer_address", "Khreshchatyk 1, Kyiv"}, {"oplata_status", "oplachen"}, {"kurer_id", 7},
                    {"dostavka_status", "naznachen"}, {"created_at", now},
                    {"items", QJsonArray{item("Black tea", 40, 2), item("Croissant", 50, 2)}}},
    };
    QList<QrOrder> orders;
    // Goes through the same reading as the server's answers, so the defaults for missing fields,
    // such as source and status, are the real ones.
    for (const QJsonValue& order : json) orders.append(QrOrder::fromJson(order.toObject()));
    return orders;
}

// Settles, checks the screen and saves its picture.
void inspectOrderView(HomeRig& home, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    // Waits until the view is at rest before it looks, so callers can go straight from a change to
    // this check.
    const QStringList faults = test::settledScreenFaults(home.view);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
    home.shot(name);
}

struct QrTabRig {
    QrTabRig(QSize size, bool dark) : home(size, dark) {
        // The orders are in place before the notifier is made and the provider replaced, so the
        // first load of the tab finds them.
        repository.orders = cannedQrOrders();
        QrNotifier::Parts parts;
        // Without a channel: the tab lives on loads alone here and no push can change the list
        // during a picture.
        parts.repository = &repository;
        holder = std::make_shared<QrNotifier>(std::move(parts));
        home.container.overrideWith(qrNotifierProvider, holder);
        test::mirrorLikeTheRootView(home.view);

    }
    QrTabController* tab() const {
        // Null as long as the tab's view is not made, which lets showTab use it as part of its
        // wait.
        QQuickItem* item = home.item("qrTab");
        return item ? qobject_cast<QrTabController*>(item->property("controller").value<QObject*>()) : nullptr;
    }
    void showTab(int index) {
        // The first call makes the screen on the tab; later ones switch the tab of the screen that
        // is there, as QR and site orders are looked at in one run.
        if (!home.home) home.show(index);
        else home.controller()->selectTab(index);
        // Waits for the orders as well as the view, since selecting an order that has not been
        // loaded would find nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab() && !holder->state().allOrders.isEmpty(); }, kWaitBoundMs));
    }
    void inspect(const QString& name) { inspectOrderView(home, name); }

    HomeRig home;
    CannedQrOrders repository;
    std::shared_ptr<QrNotifier> holder;
};

// Both tabs on the window's two layouts, each panel by status, the courier block and the reject
// dialog, in light, dark and Arabic: readable and inside the window.
TEST_P(QrTabLooksInEachLook, TheTabsPanelsAndDialogsAreReadable) {
    const test::Look& look = GetParam();
    {
        QrTabRig rig({1280, 720}, look.dark);
        rig.showTab(6);
        ASSERT_FALSE(HasFatalFailure());
        // 1280 has room for the list and the order side by side; the narrow half of the test opens
        // the order as a sheet over the list.
        EXPECT_TRUE(rig.home.item("qrWide"));
        // The accepted and the rejected order have to be in the list to be chosen, and not just
        // the waiting one.
        rig.tab()->chooseFilter(QStringLiteral("all"));
        for (const char* uuid : {"qr-1", "qr-2", "qr-3"}) {
            rig.tab()->select(QString::fromLatin1(uuid));
            // Read back from the chosen order, so each picture is named after the state it shows.
            const QString status = rig.tab()->selected().value("status").toString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("qrSidePanel") != nullptr; }, kWaitBoundMs));
            rig.inspect(QStringLiteral("qr_panel_%1_%2").arg(status, look.name));
        }
        rig.inspect(QStringLiteral("qr_tab_wide_%1").arg(look.name));
        rig.showTab(8);
        ASSERT_FALSE(HasFatalFailure());
        // The site order with a courier on it, which is what brings up the courier block.
        rig.tab()->select(QStringLiteral("site-2"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("dostavkaZakaza") != nullptr; }, kWaitBoundMs));
        rig.inspect(QStringLiteral("qr_courier_%1").arg(look.name));
        // Calls the QML function of the tab by name, with each argument wrapped in a QVariant, as
        // functions written in QML take them.
        QMetaObject::invokeMethod(rig.home.item("qrTab"), "askReject", Q_ARG(QVariant, QStringLiteral("site-1")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("qrRejectReason") != nullptr; }, kWaitBoundMs));
        rig.inspect(QStringLiteral("qr_reject_%1").arg(look.name));
    }
    {
        QrTabRig rig({360, 720}, look.dark);
        rig.showTab(6);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(rig.home.item("qrNarrow"));
        rig.inspect(QStringLiteral("qr_tab_narrow_%1").arg(look.name));
        QMetaObject::invokeMethod(rig.home.item("qrTab"), "openOrder", Q_ARG(QVariant, QStringLiteral("qr-1")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("qrPanelActions") != nullptr; }, kWaitBoundMs));
        rig.inspect(QStringLiteral("qr_sheet_%1").arg(look.name));
        // Plays the case that the order's table has a ticket already: the dialog names both and
        // offers to open a second one.
        QMetaObject::invokeMethod(rig.home.item("qrTab"), "askTableTicket", Q_ARG(QVariant, QStringLiteral("qr-1")),
                                  Q_ARG(QVariant, QStringLiteral("t-3")), Q_ARG(QVariant, QStringLiteral("T1702000123456")),
                                  Q_ARG(QVariant, QStringLiteral("Table 3")), Q_ARG(QVariant, true));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("qrTableTicketSecond") != nullptr; }, kWaitBoundMs));
        EXPECT_EQ(rig.home.item("qrTableTicketText")->property("text").toString(),
                  translate("qr.tableTicket.message", {{"table", "Table 3"}, {"number", "T1702000123456"}}));
        rig.inspect(QStringLiteral("qr_table_ticket_%1").arg(look.name));
    }
}
INSTANTIATE_TEST_SUITE_P(Looks, QrTabLooksInEachLook, ::testing::ValuesIn(test::kLooks), lookName);

// The order panel of the QR and site tabs on the rig's page; none when it does not load.
std::unique_ptr<QQuickItem> qrPanel(HomeRig& rig) {
    // Made straight from its file, without the tab around it, so a test can choose its width and
    // its order freely.
    QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/QrOrderDetailPanel.qml")));
    std::unique_ptr<QQuickItem> panel(qobject_cast<QQuickItem*>(component.create()));
    if (!panel) {
        // A failure that does not stop the test, which is possible in a function that returns a
        // value. The caller asserts on the empty panel.
        ADD_FAILURE() << component.errorString().toStdString();
        return panel;
    }
    // The page shows the panel but does not own it: the pointer returned does, and has to be gone
    // before the rig.
    panel->setParentItem(rig.root.get());
    return panel;
}

// The card's summary names every line of the order, those a guest added later too; two drawn
// lines at most, cut at the end.
TEST(QrTabLooks, TheCardSummaryNamesEveryLineTheLaterOnesToo) {
    HomeRig rig({1280, 720});
    QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/QrOrderCard.qml")));
    std::unique_ptr<QQuickItem> card(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(card) << component.errorString().toStdString();
    card->setParentItem(rig.root.get());
    card->setWidth(400);
    const QrOrder order = QrOrder::fromJson(QJsonObject{
        {"uuid", "qr-9"}, {"table_label", "Table 6"}, {"status", "accepted"}, {"ticket_id", 901},
        {"items", QJsonArray{QJsonObject{{"id", 1}, {"title", "Cappuccino"}, {"price", 65}, {"quantity", 2}},
                             QJsonObject{{"id", 2}, {"title", "Croissant"}, {"price", 50}, {"quantity", 1}},
                             QJsonObject{{"id", 3}, {"title", "Cinnamon roll"}, {"price", 55}, {"quantity", 1}}}}});
    // The card draws from the map that the tab's controller makes and not from the order itself,
    // so the summary is tested where it is put together.
    card->setProperty("order", QrTabController::orderMap(order, QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* shown = rig.find(card.get(), "qrCardSummary");
        return shown && !shown->property("text").toString().isEmpty();
    }, kWaitBoundMs));
    QQuickItem* summary = rig.find(card.get(), "qrCardSummary");
    ASSERT_TRUE(summary);
    // Quantity and title of all three lines in their order, with nothing left out for the guest's
    // later additions.
    EXPECT_EQ(summary->property("text").toString().toStdString(), "2x Cappuccino, 1x Croissant, 1x Cinnamon roll");
    // The limit is on the drawn lines; the text itself is whole, as the check before shows.
    EXPECT_EQ(summary->property("maximumLineCount").toInt(), 2);
    rig.shot(QStringLiteral("qr_card_summary"));
}

// The lines of an online order's panel drawn now, by their titles.
QStringList orderLinesShown(QQuickItem* from) {
    QStringList titles;
    // Walks down all the children and collects the texts that start with "Dish ". It needs a
    // std::function because the walk calls itself. Lines that the list has not made do not exist
    // as items and so are not counted.
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->inherits("QQuickText") && item->property("text").toString().startsWith(QStringLiteral("Dish "))) titles << item->property("text").toString();
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(from);
    return titles;
}

// A guest order of as many lines as are read opens in the QR panel and in the delivery panel as
// one of three does: only the lines in sight are made, the last is reached by scrolling, the total stands
// below it; the card's summary is two lines' worth of text, not hundreds of lines'.
TEST(QrTabLooks, AnOrderOfHundredsOfLinesMakesOnlyTheLinesInSight) {
    // As many lines as the reading of an order lets through, so this is the longest order the
    // panels can get.
    constexpr int kLines = int(bounds::kOrderLines);
    HomeRig rig({1280, 720});
    QJsonArray items;
    QJsonArray products;
    for (int i = 0; i < kLines; ++i) {
        items.append(QJsonObject{{"id", i + 1}, {"title", QStringLiteral("Dish %1").arg(i)}, {"price", 45}, {"quantity", 1}});
        products.append(QJsonObject{{"name", QStringLiteral("Dish %1").arg(i)}, {"quantity", 1}, {"unitPrice", 45}, {"totalPrice", 45}});
    }
    const QrOrder qr = QrOrder::fromJson(QJsonObject{{"uuid", "qr-big"}, {"table_label", "Table 6"}, {"items", items}});
    const QVariantMap qrMap = QrTabController::orderMap(qr, QDateTime::currentDateTimeUtc());
    // The summary is cut at a fixed number of characters and ends in an ellipsis, so the card does
    // not have to lay out the whole text just to show two lines.
    EXPECT_LE(qrMap["summary"].toString().size(), OrderSummary::kChars);
    EXPECT_TRUE(qrMap["summary"].toString().endsWith(QChar(0x2026)));
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The same lines in the delivery platform's form, with other field names, and a total of 45
    // for each of them.
    const DeliveryOrder delivery =
        DeliveryOrder::fromJson(QJsonObject{{"id", "dlv-big"}, {"orderCode", "B1"}, {"status", "PENDING"}, {"platformType", "GLOVO"},
                                            {"orderTime", time}, {"createdAt", time}, {"total", 45.0 * kLines}, {"products", products}});
    const struct Panel {
        const char* name;
        const char* file;
        QVariantMap order;
        const char* scroll;
    } panels[] = {
        {"the QR panel", "QrOrderDetailPanel.qml", qrMap, "qrPanelScroll"},
        {"the delivery panel", "DeliveryOrderDetailPanel.qml", DeliveryTabController::orderMap(delivery, QDateTime::currentDateTimeUtc()),
         "deliveryPanelScroll"},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + QLatin1String(p.file)));
        std::unique_ptr<QQuickItem> panel(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(panel) << component.errorString().toStdString();
        panel->setParentItem(rig.root.get());
        panel->setSize(QSizeF(600, 700));
        panel->setProperty("order", p.order);
        // The first dish is in sight from the start, so its title says that the list has been
        // filled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return orderLinesShown(panel.get()).contains(QStringLiteral("Dish 0")); }, kWaitBoundMs));
        // More than a screen of lines, as the list prepares some beyond its edge, but far from all
        // of them.
        EXPECT_LT(orderLinesShown(panel.get()).size(), 100);
        rig.shot(QStringLiteral("online_order_long_") + QString::fromLatin1(p.file).chopped(4));
        QQuickItem* scroll = rig.find(panel.get(), p.scroll);
        ASSERT_TRUE(scroll);
        QMetaObject::invokeMethod(scroll, "positionViewAtEnd");
        // The last title must appear, and the number of lines alive must still be small: those
        // scrolled past have to be let go again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return orderLinesShown(panel.get()).contains(QStringLiteral("Dish %1").arg(kLines - 1)); }, kWaitBoundMs));
        EXPECT_LT(orderLinesShown(panel.get()).size(), 100);
        rig.shot(QStringLiteral("online_order_long_end_") + QString::fromLatin1(p.file).chopped(4));
    }
}

// The long lists inside a page of the home screen's sheets and panels (the sync sheet's sales
// that cannot go, the QR panel's additions put off) open with thousands of rows as with a few:
// only the rows in sight are made and the last is reached by scrolling, on a desk and a phone.
TEST(HomeLongLists, OnlyTheRowsInSightAreMade) {
    // Far more rows than any window shows, so a list that makes all of them stands out clearly
    // from the limit of 40.
    constexpr int kRows = 2000;
    struct Case {
        const char* name;
        // Opens the list on the rig; the item that holds its view.
        std::function<QQuickItem*(HomeRig&, std::unique_ptr<QQuickItem>&)> open;
        const char* view;
        // The names the rows start with.
        const char* prefix;
    };
    const QList<Case> cases = {
        {"the sync sheet's sales that cannot go",
         [](HomeRig& rig, std::unique_ptr<QQuickItem>&) -> QQuickItem* {
             PendingSyncState held = syncOf(true, false, kRows);
             for (int k = 0; k < kRows; ++k)
                 held.cannotGo << SaleThatCannotGoView{QStringLiteral("u-%1").arg(k), QStringLiteral("H-%1").arg(k),
                                                       QStringLiteral("Product is not on sale"), true, {"2 × Espresso"}, {}};
             rig.sync->put(held);
             rig.show(1);
             // A failure inside show() does not stop this function, so it is looked for and turned
             // into the empty result that the test reports.
             if (::testing::Test::HasFatalFailure()) return nullptr;
             QMetaObject::invokeMethod(rig.item("homeSync"), "clicked");
             if (!QTest::qWaitFor([&] { return rig.item("cannotGo_u-0") != nullptr; }, kWaitBoundMs)) return nullptr;
             // The rows are searched from the window's content on, as the open sheet is not part
             // of the home screen's own subtree.
             return rig.view.contentItem();
         },
         "cannotGoList", "cannotGo_"},
        {"the QR panel's additions put off",
         [](HomeRig& rig, std::unique_ptr<QQuickItem>& panel) -> QQuickItem* {
             const QrOrder qr = QrOrder::fromJson(QJsonObject{
                 {"uuid", "qr-added"}, {"table_label", "Table 6"}, {"status", "accepted"}, {"ticket_id", 901},
                 {"items", QJsonArray{QJsonObject{{"id", 1}, {"title", "Cappuccino"}, {"price", 65}, {"quantity", 1}}}}});
             // The additions put off are added to the finished map by hand, in the form the panel
             // reads, so the order itself needs just one line.
             QVariantMap order = QrTabController::orderMap(qr, QDateTime::currentDateTimeUtc());
             QVariantList deferred;
             for (int k = 0; k < kRows; ++k)
                 deferred << QVariantMap{{"key", QStringLiteral("a-%1").arg(k)}, {"summary", QStringLiteral("1x Croissant %1").arg(k)}, {"sum", "50"}};
             order.insert(QStringLiteral("deferred"), deferred);
             // Handed to the caller through the parameter, which keeps the panel alive after this
             // function has returned.
             panel = qrPanel(rig);
             if (!panel) return nullptr;
             panel->setSize(rig.view.size());
             panel->setProperty("order", order);
             if (!QTest::qWaitFor([&] { return rig.find(panel.get(), "qrDeferred_a-0") != nullptr; }, kWaitBoundMs)) return nullptr;
             return panel.get();
         },
         "qrPanelDeferredList", "qrDeferred_"},
    };
    for (const Case& c : cases) {
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromLatin1(c.name)).arg(size.width()).toStdString());
            HomeRig rig(size);
            std::unique_ptr<QQuickItem> panel;
            QQuickItem* holder = c.open(rig, panel);
            ASSERT_TRUE(holder) << "the list does not open";
            // Counts the items made under the holder by the start of their names, the hidden ones
            // beside the visible rows.
            EXPECT_LT(test::madeUnder(holder, QString::fromLatin1(c.prefix)), 40) << "rows made for one screen";
            QQuickItem* view = rig.find(holder, QString::fromLatin1(c.view));
            ASSERT_TRUE(view) << "no list view";
            // Goes on to scroll the list and holds it to the same limit, so the end must be
            // reachable without all the rows being made.
            EXPECT_TRUE(test::makesOnlyRowsInSight(view, 40));
            rig.shot(QStringLiteral("long_list_%1_%2").arg(QString::fromLatin1(c.view)).arg(size.width()));
            panel.reset();
        }
    }
}

// The accept button takes two shares beside reject from 420 px of row, one below; a busy panel
// disables both, never the view-ticket button.
TEST(QrTabLooks, ThePanelSharesItsRowByWidthAndBusyDisablesTheAnswers) {
    HomeRig rig({1280, 720});
    std::unique_ptr<QQuickItem> panel = qrPanel(rig);
    ASSERT_TRUE(panel);
    panel->setHeight(700);
    const QList<QrOrder> orders = cannedQrOrders();
    panel->setProperty("order", QrTabController::orderMap(orders.at(0), QDateTime::currentDateTimeUtc()));
    // One pixel on either side of the bound: at 419 both buttons are equally wide and at 420
    // accept is twice as wide as reject.
    for (const int row : {419, 420}) {
        panel->setWidth(row + 24);  // the bar's margins
        ASSERT_TRUE(waitStill(rig.view));  // the row laid out at the width
        // Looked up again for each width, as the row may be made anew when its shape changes.
        QQuickItem* reject = rig.find(panel.get(), "qrPanelReject");
        QQuickItem* accept = rig.find(panel.get(), "qrPanelAccept");
        ASSERT_TRUE(reject && accept);
        const double ratio = accept->width() / reject->width();
        EXPECT_NEAR(ratio, row >= 420 ? 2.0 : 1.0, 0.1) << row;
    }
    // Set while the order still waits for an answer, so both answers must go off. The flag stays
    // on for the order put next.
    panel->setProperty("busy", true);
    EXPECT_FALSE(rig.find(panel.get(), "qrPanelAccept")->isEnabled());
    EXPECT_FALSE(rig.find(panel.get(), "qrPanelReject")->isEnabled());
    // The accepted order with a ticket: looking at the ticket changes nothing, so its button works
    // even while the panel is busy.
    panel->setProperty("order", QrTabController::orderMap(orders.at(1), QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.find(panel.get(), "qrPanelViewTicket") != nullptr; }, kWaitBoundMs));
    ASSERT_TRUE(rig.find(panel.get(), "qrPanelViewTicket"));
    EXPECT_TRUE(rig.find(panel.get(), "qrPanelViewTicket")->isEnabled());
    // A rejected order has nothing left to do, so the row of buttons is gone altogether and not
    // just switched off.
    panel->setProperty("order", QrTabController::orderMap(orders.at(2), QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.find(panel.get(), "qrPanelActions") == nullptr; }, kWaitBoundMs));
    EXPECT_FALSE(rig.find(panel.get(), "qrPanelActions"));
}

// An accepted order with no ticket: another till's (a notice, no button) or maybe this till's (the
// notice and "Take it in here"), whole at 1280 and at 360 px.
TEST(QrTabLooks, AnOrderTakenInElsewhereOrMaybeHereSaysSoAtEveryWidth) {
    // Accepted but without a ticket id: the combination that needs an explanation, as this till
    // has nothing to show for it.
    const QrOrder order = QrOrder::fromJson(QJsonObject{
        {"uuid", "qr-12"}, {"table_label", "Table 2"}, {"status", "accepted"},
        {"items", QJsonArray{QJsonObject{{"id", 1}, {"title", "Cappuccino"}, {"price", 65}, {"quantity", 1}}}}});
    // The mark is what this till remembers of its own try to accept. Without a mark the order
    // counts as another till's; with maybeHere the cashier is offered to take it in.
    const struct {
        const char* name;
        std::optional<QrAcceptance> mark;
        bool button;
    } rows[] = {{"elsewhere", std::nullopt, false}, {"maybe_here", QrAcceptance::maybeHere, true}};
    for (const int width : {1280, 360}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(width));
            HomeRig rig({width, 720});
            std::unique_ptr<QQuickItem> panel = qrPanel(rig);
            ASSERT_TRUE(panel);
            // The panel is at most 440 wide, its share beside the list, and on the phone as wide
            // as the window.
            panel->setWidth(std::min(width, 440));
            panel->setHeight(700);
            panel->setProperty("order", QrTabController::orderMap(order, QDateTime::currentDateTimeUtc(), false, row.mark));
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.find(panel.get(), "qrPanelNotice") != nullptr; }, kWaitBoundMs));
            QQuickItem* notice = rig.find(panel.get(), "qrPanelNotice");
            ASSERT_TRUE(notice);
            // The right end of the notice in the panel's own coordinates, so that a text wider
            // than the panel fails.
            EXPECT_LE(notice->mapToItem(panel.get(), QPointF(notice->width(), 0)).x(), panel->width()) << "cut at the side";
            EXPECT_EQ(rig.find(panel.get(), "qrPanelTakeInHere") != nullptr, row.button);
            // The order is accepted already, so the usual answer button must not come back beside
            // the notice.
            EXPECT_FALSE(rig.find(panel.get(), "qrPanelAccept"));
            rig.shot(QStringLiteral("qr_panel_%1_%2").arg(QLatin1String(row.name)).arg(width));
        }
    }
}

// The header names the order's table, by label or by number; a dine-in order without one gets
// "-", and a takeaway or delivery order without one is named by its guest (as plain text). The
// table section is drawn only for an order with a table, whatever its type.
TEST(QrTabLooks, TheHeaderNamesTheTableOrADashAndOnlyATableGetsItsSection) {
    HomeRig rig({1280, 720});
    std::unique_ptr<QQuickItem> panel = qrPanel(rig);
    ASSERT_TRUE(panel);
    panel->setSize({600, 700});
    // The canned orders and one more: a takeaway order that names a table, which shows that the
    // type does not decide about the section.
    QList<QrOrder> orders = cannedQrOrders();
    orders.append(QrOrder::fromJson(QJsonObject{{"uuid", "site-3"}, {"source", "site"}, {"order_type", "takeaway"},
                                                {"table_label", "Terrace"}, {"items", QJsonArray{}}}));
    // The text for a missing table is the usual one with a dash where the number would stand.
    const QString noTable = translate("qr.fields.tableNumber", {{"number", "-"}});
    const struct {
        const char* uuid;
        QString title;
        bool section;
    } rows[] = {
        {"qr-1", QStringLiteral("Table 3"), true},                              // dine-in, labelled
        {"qr-2", translate("qr.fields.tableNumber", {{"number", "5"}}), true},  // dine-in, number only
        {"qr-3", noTable, false},                                               // dine-in, no table
        {"site-1", QStringLiteral("<b>Oksana</b>"), false},                     // takeaway, its guest
        {"site-2", QStringLiteral("Andrii"), false},                            // delivery, its guest
        {"site-3", QStringLiteral("Terrace"), true},                            // takeaway, labelled
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uuid);
        // Found by uuid and not by place, so the rows can be read without counting the list.
        const auto order = std::find_if(orders.cbegin(), orders.cend(), [&](const QrOrder& o) { return o.uuid == QLatin1String(row.uuid); });
        ASSERT_NE(order, orders.cend());
        panel->setProperty("order", QrTabController::orderMap(*order, QDateTime::currentDateTimeUtc()));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* shown = rig.find(panel.get(), "qrPanelTitle");
            // Title and section are awaited together, as the panel is used for all the rows and
            // the section of the row before may still be there.
            return shown && shown->property("text").toString() == row.title && (rig.find(panel.get(), "qrPanelTable") != nullptr) == row.section;
        }, kWaitBoundMs));
        QQuickItem* title = rig.find(panel.get(), "qrPanelTitle");
        ASSERT_TRUE(title);
        // The guest's name with its tags must come out as it was written, which a title drawn as
        // rich text would not keep in its look.
        EXPECT_EQ(title->property("text").toString().toStdString(), row.title.toStdString());
        EXPECT_EQ(rig.find(panel.get(), "qrPanelTable") != nullptr, row.section);
    }
}

// The courier block draws each step only in the state that awaits it, on an order already taken.
TEST(QrTabLooks, TheCourierBlockDrawsOnlyTheAwaitedStep) {
    HomeRig rig({1280, 720});
    std::unique_ptr<QQuickItem> panel = qrPanel(rig);
    ASSERT_TRUE(panel);
    panel->setSize({600, 700});
    // One delivery order serves all the rows; its two states are overwritten in the map, so
    // combinations the server would hardly send can be tested too.
    const QVariantMap delivery = QrTabController::orderMap(cannedQrOrders().at(4), QDateTime::currentDateTimeUtc());
    // The first step waits while the courier is assigned and the second while the order is under
    // way. Neither is drawn for a pending, rejected or cancelled order, nor when the delivery has
    // no state or is done.
    const struct {
        const char* status;
        const char* delivery;
        bool left;
        bool delivered;
    } rows[] = {
        {"pending", "naznachen", false, false}, {"pending", "v_puti", false, false},
        {"accepted", "", false, false},         {"accepted", "naznachen", true, false},
        {"accepted", "v_puti", false, true},    {"accepted", "dostavlen", false, false},
        {"ready", "naznachen", true, false},    {"completed", "v_puti", false, true},
        {"rejected", "naznachen", false, false}, {"cancelled", "v_puti", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.status) + " / " + row.delivery);
        QVariantMap order = delivery;
        order.insert("status", QString::fromLatin1(row.status));
        order.insert("deliveryStatus", QString::fromLatin1(row.delivery));
        panel->setProperty("order", order);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Without a delivery state there is no status line to wait for, so that part counts as
            // fulfilled.
            return (rig.find(panel.get(), "dostavkaStatus") || !*row.delivery) &&
                   (rig.find(panel.get(), "dostavkaLeft") != nullptr) == row.left &&
                   (rig.find(panel.get(), "dostavkaDelivered") != nullptr) == row.delivered;
        }, kWaitBoundMs));
        ASSERT_TRUE(rig.find(panel.get(), "dostavkaStatus") || !*row.delivery);
        EXPECT_EQ(rig.find(panel.get(), "dostavkaLeft") != nullptr, row.left);
        EXPECT_EQ(rig.find(panel.get(), "dostavkaDelivered") != nullptr, row.delivered);
    }
}

}  // namespace
}  // namespace quenla

namespace quenla {
namespace {

// ---- dashboard and more tab

TEST(Dashboard, GreetingPercentAndColumnsByTheirBounds) {
    // Both sides of each change of greeting: 11:59 is still morning and 12:00 afternoon, 16:59
    // still afternoon and 17:00 evening. The first hour of the day counts as morning.
    const struct {
        QTime time;
        const char* key;
    } greetings[] = {{{0, 30}, "dashboard.goodMorning"},   {{11, 59}, "dashboard.goodMorning"},
                     {{12, 0}, "dashboard.goodAfternoon"}, {{16, 59}, "dashboard.goodAfternoon"},
                     {{17, 0}, "dashboard.goodEvening"}};
    for (const auto& row : greetings) EXPECT_EQ(DashboardController::greetingKeyAt(row.time), row.key) << row.time.toString().toStdString();
    // Cut toward zero and not rounded, so 100 shows up with the real end alone: 0.999 gives 99.
    // Values below 0 and a progress that is no number give 0.
    const struct {
        double progress;
        int percent;
    } percents[] = {{0.459, 45}, {0, 0}, {0.999, 99}, {1, 100}, {-0.2, 0}, {std::nan(""), 0}};
    for (const auto& row : percents) EXPECT_EQ(HomeTabModel::percentOf(row.progress), row.percent) << row.progress;
    // A width of 500 still has three columns and 501 is the first with four.
    EXPECT_EQ(DashboardController::columnsFor(500), 3);
    EXPECT_EQ(DashboardController::columnsFor(501), 4);
}

// The form in which the back office sends times: UTC with a Z at the end. It counts back from the
// clock passed in, so the age of a shift is exact.
QString agoUtc(const QDateTime& now, int hours) { return now.addSecs(-hours * 3600).toUTC().toString(Qt::ISODate); }

// The card on both tabs: open or not, the start, and red from 24 hours on the more tab only.
TEST(Dashboard, TheShiftCardFollowsTheShiftAndItsLength) {
    // Stopped at the present moment: the lengths of the shifts are computed from the same clock
    // that the card reads, and cannot slip by a second during the test.
    test::FakeClock clock(QDateTime::currentDateTimeUtc());
    HomeRig rig({1280, 720});
    rig.show(7);
    ASSERT_FALSE(HasFatalFailure());
    // Has no status but a closing time an hour ago, and has to count as closed because of it.
    Shift closedAt = test::shiftOf(56, std::nullopt, agoUtc(clock.now(), 2));
    closedAt.closedAt = agoUtc(clock.now(), 1);
    // The line "vidkrytaZ" marks the rows whose text is worked out further down from the start and
    // the clock; an empty line means that none is drawn. Without a start that can be read, the
    // card names the shift's id instead and is not red.
    const struct Row {
        const char* name;
        Shift shift;
        bool open;
        bool red;
        QString line;  // the more tab's second line
    } rows[] = {
        {"23 h", test::shiftOf(55, QStringLiteral("OPEN"), agoUtc(clock.now(), 23)), true, false, "vidkrytaZ"},
        {"25 h", test::shiftOf(55, QStringLiteral("OPEN"), agoUtc(clock.now(), 25)), true, true, "vidkrytaZ"},
        {"no start", test::shiftOf(55), true, false, translate("shift.shiftId", {{"id", "55"}})},
        {"unreadable start", test::shiftOf(55, QStringLiteral("OPEN"), QStringLiteral("yesterday")), true, false,
         translate("shift.shiftId", {{"id", "55"}})},
        {"no status, closed", closedAt, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A login over the open screen swaps the shift in the session; the card has to follow
        // without being made again by the test.
        rig.login(false, std::nullopt, row.shift);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Looked up on every turn, since the tab may be rebuilt by the login and an older
            // pointer would then be stale.
            auto* shown = rig.home->findChild<MoreTabController*>();
            return shown && shown->shiftOpen() == row.open && shown->overDay() == row.red &&
                   rig.item(row.open ? "moreCloseShift" : "moreOpenShift") && (rig.item("shiftCardLine") != nullptr) == !row.line.isEmpty();
        }, kWaitBoundMs));
        auto* more = rig.home->findChild<MoreTabController*>();
        ASSERT_TRUE(more);
        EXPECT_EQ(more->shiftOpen(), row.open);
        EXPECT_EQ(more->overDay(), row.red);
        EXPECT_EQ(rig.item("shiftCardOverDay") != nullptr, row.red);
        EXPECT_EQ(rig.item(row.open ? "moreCloseShift" : "moreOpenShift") != nullptr, true);
        QQuickItem* line = rig.item("shiftCardLine");
        EXPECT_EQ(line != nullptr, !row.line.isEmpty());
        if (row.line == "vidkrytaZ") {
            // The expected text uses the program's own conversion to local time, so the test does
            // not depend on the zone it runs in.
            const auto start = DateTimeUtils::parseUtcToLocal(*row.shift.startTime);
            EXPECT_EQ(line->property("text").toString(),
                      translate("shift.vidkrytaZ", {{"kogda", DateTimeUtils::formatUtcToLocalMoment(*row.shift.startTime)},
                                                    {"skilky", shiftDuration(*start, clock.now())}}));
        } else if (line) {
            EXPECT_EQ(line->property("text").toString(), row.line);
        }
    }
    // The dashboard's card: the id, the start ("-" when unreadable) and the register; no red.
    rig.login(false, std::nullopt, test::shiftOf(55, QStringLiteral("OPEN"), agoUtc(clock.now(), 25)));
    rig.controller()->selectTab(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("dashboardTab") != nullptr; }, kWaitBoundMs));
    EXPECT_EQ(rig.item("shiftCardLine")->property("text").toString(), translate("shift.shiftId", {{"id", "55"}}));
    EXPECT_FALSE(rig.item("shiftCardOverDay"));
    EXPECT_TRUE(rig.item("shiftCardClose"));
    EXPECT_FALSE(rig.item("shiftCardRegister")->property("text").toString().isEmpty());
    // A start that cannot be read leaves its row with a dash, while a shift without any start, put
    // last, has no such row.
    rig.login(false, std::nullopt, test::shiftOf(55, QStringLiteral("OPEN"), QStringLiteral("yesterday")));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* started = rig.item("shiftCardStartedAt");
        return started && started->property("text").toString() == QStringLiteral("-");
    }, kWaitBoundMs));
    EXPECT_EQ(rig.item("shiftCardStartedAt")->property("text").toString(), QStringLiteral("-"));
    rig.login(false, std::nullopt, test::shiftOf(55));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("shiftCardStart") == nullptr; }, kWaitBoundMs));
    EXPECT_FALSE(rig.item("shiftCardStart"));
}

// Below 600 px the tabs the phone bar lacks are listed first, with their waiting counts.
TEST(MoreTab, ThePhoneOnlyEntriesAndTheirBadges) {
    // The two sides of the phone bound; at 600 the tab strip has these tabs, so the more tab drops
    // them.
    for (const int width : {599, 600}) {
        SCOPED_TRACE(width);
        HomeRig rig({width, 720});
        // Kept as a pointer, so the number can be changed while the tab is shown.
        auto delivery = std::make_shared<state::ValueNotifier<int>>(3);
        rig.container.overrideWith(deliveryPendingCountProvider, std::static_pointer_cast<state::StateNotifier<int>>(delivery));
        rig.show(7);
        ASSERT_FALSE(HasFatalFailure());
        for (const char* entry : {"moreDashboard", "moreDelivery", "moreSite"}) EXPECT_EQ(rig.item(entry) != nullptr, width < 600) << entry;
        if (width < 600) {
            // The entries for the missing tabs stand above the others, which is checked with the
            // last of them and the bookings entry.
            EXPECT_LT(rig.item("moreSite")->mapToScene({0, 0}).y(), rig.item("moreBookings")->mapToScene({0, 0}).y());
            EXPECT_TRUE(rig.item("moreDeliveryBadge"));
            EXPECT_FALSE(rig.item("moreSiteBadge")) << "no badge at 0";
            delivery->set(0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return rig.item("moreDeliveryBadge") == nullptr; }, kWaitBoundMs));
            EXPECT_FALSE(rig.item("moreDeliveryBadge"));
            // The entry switches the tab of the home screen itself rather than opening a page.
            QMetaObject::invokeMethod(rig.item("moreDelivery"), "clicked");
            EXPECT_EQ(rig.container.read(currentTabProvider).state(), 5);
        }
    }
}

// On a phone every entry of the more tab reads whole in each language: a long title takes a
// second line ("Налаштування застосунку").
TEST(MoreTab, EveryEntryReadsWholeOnAPhone) {
    for (const QString& locale : kSupportedLocales) {
        SCOPED_TRACE(locale.toStdString());
        ASSERT_TRUE(switchLocale(locale));
        {
            // Made in a block of its own, so each screen is gone before the next language is set.
            HomeRig rig({360, 640});
            rig.show(7);
            ASSERT_FALSE(HasFatalFailure());
            QQuickItem* tab = rig.item("moreTab");
            ASSERT_TRUE(tab);
            ASSERT_TRUE(waitStill(rig.view));
            // Looks for texts that are cut and for nothing else: a title on two lines is allowed,
            // a shortened one is not.
            const QStringList cut = test::cutFaults(*tab);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
            test::saveScreenshot(rig.view, QStringLiteral("more_tab_phone_") + locale);
        }
    }
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

class RecordingCash final : public TransactionsModalOpener {
public:
    // Counts the requests and opens nothing, so the tab stays free for the next click.
    void show(QQuickItem*) override { ++shown; }
    int shown = 0;
};
class RecordingBookings final : public BookingsScreenOpener {
public:
    void show(QQuickItem*) override { ++shown; }
    int shown = 0;
};
class RecordingForm final : public BookingFormOpener {
public:
    // Keeps the submit function that the form would call, and returns at once. The test can then
    // submit when it likes, even after the tab that opened the form has gone.
    QCoro::Task<void> show(QQuickItem*, QDateTime start, std::function<QCoro::Task<bool>(QVariantMap)> submit) override {
        starts << start;
        onSubmit = std::move(submit);
        co_return;
    }
    QList<QDateTime> starts;
    std::function<QCoro::Task<bool>(QVariantMap)> onSubmit;
};
// The back office's side of bookings: creations are written down and answered from `answer`.
class RecordingBookingStore final : public BookingRepository {
public:
    QCoro::Task<Result<QList<BookingModel>>> getBookings() override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByDate(QDateTime) override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<QList<BookingModel>>> getBookingsByStatus(QString) override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<QList<BookingModel>>> searchBookings(QString) override { co_return QList<BookingModel>{}; }
    QCoro::Task<Result<BookingModel>> createBooking(NewBooking booking) override {
        // Written down before the answer is chosen, so a refused booking counts as asked for too.
        made << booking;
        if (!answer) co_return std::unexpected(ServerFailure(QStringLiteral("refused")));
        co_return BookingModel{};
    }
    QCoro::Task<Result<BookingModel>> updateBooking(QString, BookingChanges) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> confirmBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<BookingModel>> cancelBooking(QString) override { co_return BookingModel{}; }
    QCoro::Task<Result<void>> deleteBooking(QString) override { co_return Result<void>{}; }
    QCoro::Task<Result<void>> syncBookings() override { co_return Result<void>{}; }
    QList<NewBooking> made;
    bool answer = true;
};

// The quick actions and the more tab's entries open what they name; the booking form starts now
// and its submit creates the booking, telling the outcome.
TEST(HomeTabs, TheActionsCallTheirOpenersAndTheBookingSubmitCreates) {
    test::FakeClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC));
    HomeRig rig({1280, 900});
    auto cash = std::make_shared<RecordingCash>();
    auto bookings = std::make_shared<RecordingBookings>();
    auto form = std::make_shared<RecordingForm>();
    RecordingBookingStore store;
    CreateBookingUseCase create(store);
    BookingNotifier::Sources sources;
    // The notifier gets the use case for creating alone; the other questions are not asked in this
    // test.
    sources.createBooking = &create;
    rig.container.overrideWith(transactionsModalProvider, std::static_pointer_cast<TransactionsModalOpener>(cash));
    rig.container.overrideWith(bookingsScreenProvider, std::static_pointer_cast<BookingsScreenOpener>(bookings));
    rig.container.overrideWith(bookingFormProvider, std::static_pointer_cast<BookingFormOpener>(form));
    rig.container.overrideWith(bookingProvider, std::make_shared<BookingNotifier>(sources));
    rig.show(0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(rig.item("homeTabPending"));
    // Returns false when the item is not shown, so the ASSERT names the action that is missing.
    const auto click = [&](const char* name) {
        QQuickItem* item = rig.item(name);
        if (!item) return false;
        QMetaObject::invokeMethod(item, "clicked");
        return true;
    };
    ASSERT_TRUE(click("quickCashOperations"));
    ASSERT_TRUE(click("quickReports"));
    ASSERT_TRUE(click("quickNewBooking"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cash->shown == 1 && rig.reports->shown == 1 && form->starts.size() == 1; }, kWaitBoundMs));
    EXPECT_EQ(cash->shown, 1);
    EXPECT_EQ(rig.reports->shown, 1);
    ASSERT_EQ(form->starts.size(), 1);
    // The clock stands in UTC and the form starts in local time, the same moment written for the
    // cashier.
    EXPECT_EQ(form->starts.first(), clock.now().toLocalTime());

    // The values as the form hands them over. The note is just blanks and has to arrive as no
    // note.
    const QVariantMap values{{"customerName", "Olena"}, {"customerPhone", "+380501234567"}, {"numberOfGuests", 4},
                             {"bookingDate", QDate(2026, 12, 16)}, {"bookingTime", "19:30"}, {"tableId", "12"}, {"note", "  "}};
    // The same booking twice, taken and then refused: the result of the submit and the notice have
    // to follow the store's answer.
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        store.answer = answer;
        ToastNotification::dismiss();
        const auto submitted = test::run(form->onSubmit(values));
        ASSERT_TRUE(submitted.value);
        EXPECT_EQ(*submitted.value, answer);
        EXPECT_EQ(DialogRig::toast(), translate(answer ? "bookings.createSuccess" : "bookings.createError"));
    }
    // Two entries, as the refused one reached the store as well.
    ASSERT_EQ(store.made.size(), 2);
    const NewBooking& made = store.made.first();
    EXPECT_EQ(made.customerName, "Olena");
    EXPECT_EQ(made.customerPhone, "+380501234567");
    EXPECT_EQ(made.numberOfGuests, 4);
    EXPECT_EQ(made.bookingDate.date(), QDate(2026, 12, 16));
    EXPECT_EQ(made.bookingTime, "19:30");
    EXPECT_EQ(made.tableId, "12");
    EXPECT_EQ(made.note, std::nullopt);
    // Without a table the form's map has no "tableId": empty text, which the holder refuses.
    QVariantMap noTable = values;
    noTable.remove("tableId");
    // The missing key becomes empty text, and not the number or text of the booking before.
    EXPECT_EQ(bookingFromForm(noTable).tableId, QString());
    ToastNotification::dismiss();
    EXPECT_EQ(test::run(form->onSubmit(noTable)).value, std::optional<bool>(false));
    // Still two: the booking without a table was refused before it got to the store, with the same
    // notice as a refusal by the server.
    EXPECT_EQ(store.made.size(), 2);
    EXPECT_EQ(DialogRig::toast(), translate("bookings.createError"));

    rig.controller()->selectTab(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("moreTab") != nullptr; }, kWaitBoundMs));
    // A result after the dashboard left is told to nobody; the booking is still made.
    ToastNotification::dismiss();
    // The function taken from the form outlives the dashboard that gave it. It has to do its work
    // without reaching for the tab that is gone, and no notice may appear.
    test::run(form->onSubmit(values));
    EXPECT_EQ(DialogRig::toast(), QString());
    ASSERT_TRUE(click("moreCashOperations"));
    ASSERT_TRUE(click("moreBookings"));
    ASSERT_TRUE(click("moreReports"));
    // Cash and reports are at 2, as each was opened from the dashboard before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cash->shown == 2 && bookings->shown == 1 && rig.reports->shown == 2; }, kWaitBoundMs));
    EXPECT_EQ(cash->shown, 2);
    EXPECT_EQ(bookings->shown, 1);
    EXPECT_EQ(rig.reports->shown, 2);
    EXPECT_FALSE(rig.item("homeTabPending"));
}

// The new-ticket rule before any ticket: no shift, no type switched on, the sheet of three rows in
// order (closed outside: nothing).
TEST(Dashboard, NewTicketAsksForAShiftAndATypeFirst) {
    for (const test::Look& look : test::kLooks) {
        SCOPED_TRACE(look.name);
        switchLocale(look.locale);
        HomeRig rig({1280, 720}, look.dark);
        test::mirrorLikeTheRootView(rig.view);
        // The institution decides which ticket types are offered. It is a holder of its own here,
        // so it can be changed while the dashboard is open.
        auto institution = std::make_shared<state::ValueNotifier<std::optional<SessionInstitution>>>(std::nullopt);
        rig.container.overrideWith(currentInstitutionProvider, std::static_pointer_cast<SessionPart<SessionInstitution>>(institution));
        rig.show(0);
        ASSERT_FALSE(HasFatalFailure());
        auto* dash = rig.home->findChild<DashboardController*>();
        ASSERT_TRUE(dash);
        // Counts the ends of the flow, 1, 2 and 3 in turn, so each step can be read when its own
        // run is over.
        QSignalSpy ended(dash, &DashboardController::newTicketEnded);

        // The shift is asked for first: with no shift the flow ends before it looks at the types.
        rig.login(false, std::nullopt, std::nullopt);
        ToastNotification::dismiss();
        dash->newTicket();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, kWaitBoundMs));
        EXPECT_EQ(DialogRig::toast(), translate("sale.noShift"));

        rig.login(false, std::nullopt, test::shiftOf(55));
        // All three types are switched off, so there is nothing to choose from and the flow ends
        // with another notice.
        SessionInstitution none;
        none.isInTheInstitution = false;
        none.isTakeaway = false;
        none.isDelivery = false;
        institution->set(none);
        ToastNotification::dismiss();
        dash->newTicket();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, kWaitBoundMs));
        EXPECT_EQ(DialogRig::toast(), translate("tickets.noTypesEnabled"));

        // Without an institution nothing is known to be off, so all three types are offered.
        institution->set(std::nullopt);
        ToastNotification::dismiss();
        dash->newTicket();
        TicketTypeDialogController* sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = rig.view.contentItem()->findChild<TicketTypeDialogController*>()) != nullptr; }, kWaitBoundMs));
        EXPECT_EQ(sheet->titleKey(), "tickets.selectTicketType");
        QStringList titles;
        for (const QVariant& option : sheet->options()) titles << option.toMap().value("title").toString();
        // The order of the rows is part of the check, as the cashier knows them by their place.
        EXPECT_EQ(titles, (QStringList{"ticketPanel.typeDineIn", "ticketPanel.typeTakeaway", "ticketPanel.typeDelivery"}));
        const QStringList faults = test::settledScreenFaults(rig.view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        rig.shot(QStringLiteral("ticket_type_sheet_%1").arg(look.name));
        // Leaving the sheet by Escape is a choice of nothing: the flow ends, no notice comes and
        // the tab stays where it is.
        QTest::keyClick(&rig.view, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 3; }, kWaitBoundMs));
        EXPECT_EQ(DialogRig::toast(), QString());
        EXPECT_EQ(rig.container.read(currentTabProvider).state(), 0);
    }
    switchLocale(kFallbackLocale);
}

// The statistics and the sync card follow the sync holder; a pull refreshes the session and then
// the count, and the dashboard asks for the count once when it is made.
TEST(Dashboard, TheStatisticsFollowTheSyncAndAPullRefreshes) {
    // The name is empty here, so the greeting has to fall back to "User".
    HomeRig rig({1280, 900}, false, nullptr, QString());
    rig.show(0);
    ASSERT_FALSE(HasFatalFailure());
    // At least one: start-up may ask for the count as well as the dashboard.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.sync->refreshes >= 1; }, kWaitBoundMs));
    EXPECT_EQ(rig.item("dashboardName")->property("text").toString(), QStringLiteral("User"));
    const struct Row {
        const char* name;
        PendingSyncState sync;
        QString connection;
        bool dot;
        QString title;
        QString subtitle;
    } rows[] = {
        {"online, nothing waiting", syncOf(true, false, 0), translate("home.online"), false, translate("dashboard.connectedToServer"),
         translate("dashboard.allDataSynced")},
        {"online, 1 waiting", syncOf(true, true, 1), translate("home.online"), true, translate("dashboard.connectedToServer"),
         QStringLiteral("1 ticket still waits to be sent")},
        {"online, 3 waiting", syncOf(true, true, 3), translate("home.online"), true, translate("dashboard.connectedToServer"),
         translate("dashboard.syncNotFinished", {{"pending", "3"}}, 3)},
        {"offline, 3 waiting", syncOf(false, false, 3), translate("home.offline"), true, translate("dashboard.workingOffline"),
         translate("dashboard.dataWillSyncWhenOnline")},
    };
    // The rows change the holder under an open tab, so each value on it has to follow by itself.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        rig.sync->put(row.sync);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // The pending dot follows the number that waits and the spinner follows the running
            // sync. The two are independent: the last row has a dot and no spinner.
            return rig.item("dashboardSyncSubtitle")->property("text").toString() == row.subtitle &&
                   (rig.item("dashboardPendingDot") != nullptr) == row.dot && (rig.item("dashboardSyncSpinner") != nullptr) == row.sync.isSyncing;
        }, kWaitBoundMs));
        EXPECT_EQ(rig.item("dashboardConnectionValue")->property("text").toString(), row.connection);
        EXPECT_EQ(rig.item("dashboardPendingValue")->property("text").toString(), QString::number(row.sync.pendingCount));
        EXPECT_EQ(rig.item("dashboardPendingDot") != nullptr, row.dot);
        EXPECT_EQ(rig.item("dashboardSyncTitle")->property("text").toString(), row.title);
        EXPECT_EQ(rig.item("dashboardSyncSubtitle")->property("text").toString(), row.subtitle);
        EXPECT_EQ(rig.item("dashboardSyncSpinner") != nullptr, row.sync.isSyncing);
    }
    auto* dash = rig.home->findChild<DashboardController*>();
    ASSERT_TRUE(dash);
    // Made before the refresh, whose end is told by this signal whether it went well or not.
    QSignalSpy ended(dash, &DashboardController::refreshEnded);
    const int before = rig.sync->refreshes;
    // The count cannot be refreshed, yet the pull has to end, drop its spinner and say nothing:
    // the number is still asked for exactly once.
    rig.sync->failRefresh = true;  // reported to nobody
    dash->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kWaitBoundMs));
    EXPECT_EQ(rig.sync->refreshes, before + 1);
    EXPECT_FALSE(dash->refreshing());
    EXPECT_EQ(DialogRig::toast(), QString());
}

class ShownPreparation final : public OfflineSyncNotifier {
public:
    // Made on empty sources, so no data can be loaded; the tests put the progress they want to
    // see.
    ShownPreparation() : OfflineSyncNotifier(OfflineSyncSources{}) {}
    void put(OfflineSyncState next) { setState(std::move(next)); }
};

// A running preparation at the given share of its work, with all the single parts left at their
// defaults.
OfflineSyncState preparing(double progress) {
    OfflineSyncState state;
    state.isSyncing = true;
    state.overallProgress = progress;
    return state;
}

// The offline preparation on both tabs: the percent cut toward zero, a spinner without a value
// at 0, and a completed preparation that can be started again.
TEST(HomeTabs, TheOfflinePreparationShowsItsProgress) {
    HomeRig rig({1280, 900});
    auto preparation = std::make_shared<ShownPreparation>();
    rig.container.overrideWith(offlineSyncProvider, std::static_pointer_cast<OfflineSyncNotifier>(preparation));
    rig.show(0);
    ASSERT_FALSE(HasFatalFailure());
    // 0.459 is cut to 45 percent and not rounded to 46. At 0 the label still reads 0% beside the
    // turning ring.
    const struct {
        double progress;
        const char* label;
    } rows[] = {{0.459, "45%"}, {0, "0%"}};
    for (const auto& row : rows) {
        preparation->put(preparing(row.progress));
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* shown = rig.item("quickOffline");
            return shown && shown->property("text").toString() == QLatin1String(row.label) && rig.item("quickOfflineSpinner");
        }, kWaitBoundMs));
        QQuickItem* action = rig.item("quickOffline");
        ASSERT_TRUE(action);
        EXPECT_EQ(action->property("text").toString(), row.label);
        // A preparation that runs cannot be started a second time.
        EXPECT_FALSE(action->isEnabled());
        EXPECT_TRUE(rig.item("quickOfflineSpinner"));
    }
    rig.controller()->selectTab(7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("moreTab") != nullptr; }, kWaitBoundMs));
    // One step before the end: the text must say 99 and not 100 while work is left.
    preparation->put(preparing(0.999));
    const auto subtitle = [&] {
        QQuickItem* shown = rig.item("moreOfflineSubtitle");
        return shown ? shown->property("text").toString() : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == translate("sync.syncing", {{"progress", "99"}}); }, kWaitBoundMs));
    EXPECT_EQ(rig.item("moreOfflineSubtitle")->property("text").toString(), translate("sync.syncing", {{"progress", "99"}}));
    OfflineSyncState done;
    // Goes over the six parts by pointers to their fields and sets each to success: a preparation
    // counts as complete when all of them are.
    for (auto field : {&OfflineSyncState::productsStatus, &OfflineSyncState::categoriesStatus, &OfflineSyncState::ticketsStatus,
                       &OfflineSyncState::tablesStatus, &OfflineSyncState::bookingsStatus, &OfflineSyncState::imagesStatus})
        done.*field = SyncStatus::success;
    preparation->put(done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return subtitle() == translate("sync.lastSyncComplete"); }, kWaitBoundMs));
    EXPECT_EQ(rig.item("moreOfflineSubtitle")->property("text").toString(), translate("sync.lastSyncComplete"));
    // Complete is no end state: the entry can be used to prepare again.
    EXPECT_TRUE(rig.item("moreOffline")->isEnabled());
}

// The more tab's logout question over the home screen, in each look, at a desk's and a phone's
// width: with the shift it leaves open named, and without.
TEST(MoreTabLooks, TheLogoutQuestionIsReadable) {
    for (const test::Look& look : test::kLooks) {
        for (const QSize size : {QSize(1280, 720), QSize(360, 640)}) {
            for (const bool shiftOpen : {true, false}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QLatin1String(look.name)).arg(size.width()).arg(shiftOpen).toStdString());
                switchLocale(look.locale);
                HomeRig rig(size, look.dark);
                test::mirrorLikeTheRootView(rig.view);
                rig.show(7);
                ASSERT_FALSE(HasFatalFailure());
                QQmlComponent component(rig.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/LockQuestionDialog.qml")));
                // Given at creation, since the dialog reads its kind and its parent while it is
                // being made. It is built from its own file, so no logout flow has to run for the
                // picture.
                QVariantMap properties{{"kind", "menuLogout"}, {"parent", QVariant::fromValue(rig.view.contentItem())}};
                // Register and number are passed when a shift would be left open; without them the
                // dialog must not show the note.
                if (shiftOpen) {
                    properties.insert("shiftRegister", "Main hall");
                    properties.insert("shiftNumber", "42");
                }
                std::unique_ptr<QObject> dialog(component.createWithInitialProperties(properties));
                ASSERT_TRUE(dialog) << component.errorString().toStdString();
                QMetaObject::invokeMethod(dialog.get(), "open");
                ASSERT_TRUE(test::waitOpened(dialog.get()));
                QQuickItem* note = test::findShown(rig.view.contentItem(), QStringLiteral("logoutShiftOpen"));
                // Both ways are checked, so a note that always stands there fails as well as a
                // missing one.
                EXPECT_EQ(note != nullptr, shiftOpen);
                if (note) {
                    QQuickItem* title = test::findShown(note, QStringLiteral("noticeTitle"));
                    ASSERT_TRUE(title);
                    EXPECT_EQ(title->property("text").toString(),
                              translate("lock.logoutShiftOpenTitle", {{"register", "Main hall"}, {"number", "42"}}));
                }
                const QStringList faults = test::settledScreenFaults(rig.view);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
                rig.shot(QStringLiteral("logout_question_%1%2%3")
                             .arg(look.name, size.width() < 600 ? QStringLiteral("_360") : QString(),
                                  shiftOpen ? QStringLiteral("_shift_open") : QString()));
                // Closed and waited for while the window still exists, so its closing animation
                // does not run into the end of the rig.
                QMetaObject::invokeMethod(dialog.get(), "close");
                EXPECT_TRUE(test::waitClosed(dialog.get()));
            }
        }
    }
    switchLocale(kFallbackLocale);
}

class AnsweredPrompts final : public LockPrompts {
public:
    // Writes the question down and answers from the field, ending at once, so the logout flow runs
    // through without a dialog.
    QCoro::Task<bool> ask(QQuickItem*, Question question, std::optional<ShiftLeftOpen>) override {
        questions << question;
        co_return yes;
    }
    // The purpose is kept because the PIN dialog has to say what it is asked for.
    QCoro::Task<bool> confirmPin(QQuickItem*, QString purpose) override {
        purposes << purpose;
        co_return pin;
    }
    QCoro::Task<bool> closeFiscalShift(QQuickItem*, FiscalShiftCloseController&) override { co_return false; }
    // Both answers are no at first, so a test has to allow each step on purpose.
    bool pin = false;
    bool yes = false;
    QStringList purposes;
    QList<Question> questions;
};

// Logout asks the PIN, then the question; either refusal changes nothing.
TEST(MoreTab, LogoutAsksThePinThenTheQuestion) {
    HomeRig rig({1280, 720});
    auto prompts = std::make_shared<AnsweredPrompts>();
    rig.container.overrideWith(lockPromptsProvider, std::static_pointer_cast<LockPrompts>(prompts));
    rig.show(7);
    ASSERT_FALSE(HasFatalFailure());
    auto* more = rig.home->findChild<MoreTabController*>();
    QSignalSpy ended(more, &MoreTabController::logoutEnded);
    // In the first row the question would be answered with yes, but the refused PIN must keep it
    // from being asked at all. In the second the PIN is right and the question is refused.
    const struct {
        bool pin;
        bool yes;
        QList<LockPrompts::Question> asked;
    } rows[] = {{false, true, {}}, {true, false, {LockPrompts::Question::menuLogout}}};
    for (const auto& row : rows) {
        prompts->pin = row.pin;
        prompts->yes = row.yes;
        prompts->questions.clear();
        QMetaObject::invokeMethod(rig.item("moreLogout"), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, kWaitBoundMs));
        // Emptied for the next row, whose wait looks for a first entry.
        ended.clear();
        EXPECT_EQ(prompts->purposes.last(), translate("pinPidtverdzhennya.dlyaVyhodu"));
        EXPECT_EQ(prompts->questions, row.asked);
        EXPECT_EQ(rig.path(), paths::home);
        // The path alone could stay while a request went out, so the requests to the server are
        // looked at too.
        EXPECT_TRUE(rig.requestsTo("/auth/logout").isEmpty());
    }
}

// ---- the delivery tab

struct DeliveryTabRig {
    DeliveryTabRig(QSize size, bool dark) : home(size, dark) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Two waiting orders, three active ones in their three states and one in the history: each
        // list of the tab has something to draw, and each state that the detail panel knows can be
        // opened by its id.
        repository.pending = {test::cannedDeliveryOrder("p1", "GLOVO", DeliveryOrderStatus::PENDING, 3, now),
                              test::cannedDeliveryOrder("p2", "UKLON", DeliveryOrderStatus::RECEIVED, 1, now)};
        repository.active = {test::cannedDeliveryOrder("a1", "BOLT_FOOD", DeliveryOrderStatus::ACCEPTED, 12, now),
                             test::cannedDeliveryOrder("a2", "VIZE", DeliveryOrderStatus::PREPARING, 20, now),
                             test::cannedDeliveryOrder("a3", "GLOVO", DeliveryOrderStatus::READY, 30, now)};
        repository.history = {test::cannedDeliveryOrder("h1", "UKLON", DeliveryOrderStatus::DELIVERED, 1600, now)};
        repository.stats = {2, 3, 1, 1};
        DeliveryNotifier::Parts parts;
        // No channel is given, so the lists change through loads alone and a picture cannot be
        // disturbed by a push.
        parts.repository = &repository;
        holder = std::make_shared<DeliveryNotifier>(std::move(parts));
        home.container.overrideWith(deliveryProvider, holder);
        test::mirrorLikeTheRootView(home.view);
    }
    DeliveryTabController* tab() const {
        // Null until the tab's view exists; showTab waits on this together with the first orders.
        QQuickItem* item = home.item("deliveryTab");
        return item ? qobject_cast<DeliveryTabController*>(item->property("controller").value<QObject*>()) : nullptr;
    }
    void showTab() {
        // Tab 5 is the delivery tab.
        home.show(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab() && !holder->state().pendingOrders.isEmpty(); }, kWaitBoundMs));
    }
    void inspect(const QString& name) { inspectOrderView(home, name); }

    HomeRig home;
    test::CannedDelivery repository;
    std::shared_ptr<DeliveryNotifier> holder;
};

// The tab on both layouts, the detail of each status and the reason dialog, in light, dark and
// Arabic: readable and inside the window.
TEST_P(DeliveryTabLooksInEachLook, TheTabTheDetailsAndTheReasonDialogAreReadable) {
    const test::Look& look = GetParam();
    {
        DeliveryTabRig rig({1280, 720}, look.dark);
        rig.showTab();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(rig.home.item("deliveryWide"));
        // One order for each state that has its own buttons in the detail panel, from waiting to
        // ready.
        for (const char* id : {"p1", "a1", "a2", "a3"}) {
            rig.tab()->select(QString::fromLatin1(id));
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliverySidePanel") != nullptr; }, kWaitBoundMs));
            const QString status = rig.tab()->selected().value("status").toString().toLower();
            rig.inspect(QStringLiteral("delivery_detail_%1_%2").arg(status, look.name));
        }
        rig.inspect(QStringLiteral("delivery_tab_wide_%1").arg(look.name));
        // Opens the dialog for a cancellation by the tab's own function, with the order it is for.
        QMetaObject::invokeMethod(rig.home.item("deliveryTab"), "askReason", Q_ARG(QVariant, QStringLiteral("cancel")),
                                  Q_ARG(QVariant, QStringLiteral("a1")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliveryReason") != nullptr; }, kWaitBoundMs));
        // The dialog starts on the controller's default reason, so the cashier finds a choice made
        // already.
        EXPECT_EQ(rig.home.item("deliveryReason")->property("currentIndex").toInt(), DeliveryTabController::defaultCancelReason());
        rig.inspect(QStringLiteral("delivery_reason_%1").arg(look.name));
    }
    {
        DeliveryTabRig rig({360, 720}, look.dark);
        rig.showTab();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(rig.home.item("deliveryNarrow"));
        rig.inspect(QStringLiteral("delivery_tab_narrow_%1").arg(look.name));
    }
}
INSTANTIATE_TEST_SUITE_P(Looks, DeliveryTabLooksInEachLook, ::testing::ValuesIn(test::kLooks), lookName);

// Beside the list the detail stays on its order after an action and shows what the back office
// lists after it: the next status and its buttons.
TEST(DeliveryTabLooks, TheSidePanelStaysOnItsOrderAndShowsItsNextStatus) {
    // Each row is one press on the right button: the action it sends, the state it leads to and
    // the button that takes its place.
    const struct Row {
        const char* id;
        DeliveryOrderStatus next;
        const char* wire;
        const char* status;
        const char* button;
    } rows[] = {
        {"p1", DeliveryOrderStatus::ACCEPTED, "accept", "delivery.status.accepted", "delivery.startPreparing"},
        {"a1", DeliveryOrderStatus::PREPARING, "prepare", "delivery.status.preparing", "delivery.markReady"},
    };
    DeliveryTabRig rig({1280, 720}, false);
    rig.showTab();
    ASSERT_FALSE(HasFatalFailure());
    // A reference to the rig's repository: changing its lists changes what the next load answers.
    test::CannedDelivery& repo = rig.repository;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wire);
        const QString id = QString::fromLatin1(row.id);
        rig.tab()->select(id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliverySidePanel") != nullptr; }, kWaitBoundMs));
        // What the back office lists once the action is done.
        const auto moved = [&](QList<DeliveryOrder>& from) {
            for (qsizetype i = 0; i < from.size(); ++i) {
                if (from[i].id != id) continue;
                QJsonObject json = from.takeAt(i).toJson().toJsonValue().toObject();
                json["status"] = toWire(row.next);
                repo.active.prepend(DeliveryOrder::fromJson(json));
                // Leaves at once after the change, as the list has lost an entry and the index no
                // longer fits. False means that the order was not in this list.
                return true;
            }
            return false;
        };
        // The second list is tried when the first has no such order: p1 waits, a1 is active
        // already.
        ASSERT_TRUE(moved(repo.pending) || moved(repo.active));
        QMetaObject::invokeMethod(rig.home.item("deliveryPanelRight"), "clicked");
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* status = rig.home.item("deliveryPanelStatus");
            return status && status->property("text").toString() == translate(QString::fromLatin1(row.status));
        }, kWaitBoundMs));
        // The repository writes each action as its name and the order's id, so the first row gives
        // "accept p1".
        EXPECT_EQ(repo.actions.last(), QString::fromLatin1(row.wire) + u' ' + id);
        EXPECT_TRUE(rig.home.item("deliverySidePanel")) << "still open";
        EXPECT_EQ(rig.tab()->selected().value("id").toString(), id);
        // The buttons are off while the action runs; the next one may be read when it is back on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliveryPanelRight") && rig.home.item("deliveryPanelRight")->isEnabled(); }, kWaitBoundMs));
        EXPECT_EQ(rig.home.item("deliveryPanelRight")->property("text").toString(), translate(QString::fromLatin1(row.button)));
        rig.inspect(QStringLiteral("delivery_after_%1").arg(QString::fromLatin1(row.wire)));
    }
}

// In the sheet any action closes it at once; the sheet follows its order to the active list.
TEST(DeliveryTabLooks, TheSheetClosesOnAnActionAndFollowsItsOrder) {
    DeliveryTabRig rig({360, 720}, false);
    rig.showTab();
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* tabItem = rig.home.item("deliveryTab");
    // Taken from the tab's own list, in the form that a tap on the card hands over.
    const QVariantMap tapped = rig.tab()->orders().at(0).toMap();
    // The sheet gets the whole map beside the id, so it has something to show from the start.
    QMetaObject::invokeMethod(tabItem, "openOrder", Q_ARG(QVariant, tapped["id"]), Q_ARG(QVariant, tapped));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliveryPanelRight") != nullptr; }, kWaitBoundMs));
    EXPECT_EQ(rig.home.item("deliveryPanelStatus")->property("text").toString(), translate("delivery.status.pending"));
    // Moved to the active list by the back office: the sheet shows it so after the next load.
    test::CannedDelivery& repo = rig.repository;
    // Changes the state of the first waiting order and moves it to the active list, as if another
    // till had accepted it.
    QJsonObject json = repo.pending.first().toJson().toJsonValue().toObject();
    json["status"] = "ACCEPTED";
    repo.pending.removeFirst();
    repo.active.prepend(DeliveryOrder::fromJson(json));
    // Loads as the tab would after a push. The call gives back an error if there was one, so false
    // is the good outcome.
    ASSERT_FALSE(test::runVoid(rig.holder->loadOrders()));
    // The sheet has to find its order by id in the other list; if it looked among the waiting ones
    // alone, it would lose it here.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* status = rig.home.item("deliveryPanelStatus");
        return status && status->property("text").toString() == translate("delivery.status.accepted");
    }, kWaitBoundMs));
    QMetaObject::invokeMethod(rig.home.item("deliveryPanelRight"), "clicked");
    // The sheet goes with the tap and does not wait for the answer; the action is looked for after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.home.item("deliveryPanelRight") == nullptr; }, kWaitBoundMs));  // closed at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repo.actions.isEmpty(); }, kWaitBoundMs));
    // "prepare" and not "accept": the button followed the order's new state, so the action fits
    // what the sheet showed last.
    EXPECT_EQ(repo.actions.last(), QStringLiteral("prepare ") + tapped["id"].toString());
}

}  // namespace
}  // namespace quenla
