/*
 * Tests the QR and site order tabs, the courier block and the items-added dialog by running their
 * controllers against the demo back office. QrTabRig puts the rig's holders into a provider
 * container from which the controllers read; results are checked in the holders' state, the notice
 * shown and the back office's own record. ItemsFlowRig adds a home screen whose dialog is answered
 * by the test through a timer. Flows that return a task are run to their end by finish, others are
 * awaited by signal or polling. Containers merely borrow the holders, so controllers and
 * containers must go before the holders they use.
 */
#include "online/qr_rig.h"

#include "core/di/service_locator.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/ticket_utils.h"
#include "data/datasources/remote/couriers_api.h"
#include "presentation/providers/couriers_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "presentation/screens/online/order_delivery_controller.h"
#include "presentation/screens/online/qr_items_added.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "support/notice_log.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {
namespace {

// The floor plan's marks, as the tab makes them.
class MarkedTables final : public TableHolder {
public:
    struct Mark {
        qint64 tableId;
        std::optional<QString> uuid;
        std::optional<QString> number;
    };
    // Apart from the marks, this table holder does nothing and answers empty, so what a test finds
    // in `marks` was put there by the flow under test.
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 tableId, std::optional<QString> uuid, std::optional<QString> number) override {
        marks.append({tableId, std::move(uuid), std::move(number)});
    }
    void clearTableTicket(qint64) override {}
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QList<Mark> marks;
};

// The container wants shared pointers, but the rig owns these objects. The empty deleter leaves
// ownership there, so the pointer must not be used once the rig has destroyed the object.
template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

// A tab's controller is made over this container, and several controllers share its holders. The
// current tab starts at 6, and the flows that open a ticket set it to 2, the tickets tab.
class QrTabRig : public QrRig {
protected:
    void SetUp() override {
        QrRig::SetUp();
        if (HasFatalFailure()) return;
        couriers = std::make_unique<CouriersApi>(*client);
        // The container is filled after the base SetUp, since borrowing dereferences the holder
        // and the store made there.
        provide(container);
        // The notice is one object for the whole process, so one left by an earlier test would
        // otherwise be read as this test's.
        ToastNotification::dismiss();
    }
    // The rig's holders in a container; the QR holder as it is now.
    void provide(state::ProviderContainer& into) {
        into.overrideWith(qrNotifierProvider, borrowed(*qr));
        into.overrideWith(ticketProvider, borrowed(*store));
        into.overrideWith(tableProvider, std::shared_ptr<TableHolder>(borrowed(tables)));
        // The shift and the tab index are truly shared, not borrowed, so a container made later in
        // a test sees the same values as the first.
        into.overrideWith(isShiftOpenProvider, std::shared_ptr<state::StateNotifier<bool>>(shiftOpen));
        into.overrideWith(currentTabProvider, tab);
        into.overrideWith(couriersApiProvider, borrowed(*couriers));
    }
    void TearDown() override {
        ToastNotification::dismiss();
        QrRig::TearDown();
    }

    std::unique_ptr<QrTabController> tabFor(const char* source) {
        auto controller = std::make_unique<QrTabController>(container);
        controller->setSource(QString::fromLatin1(source));
        return controller;
    }
    // Runs a flow of the tab to its end.
    template <class Flow>
    void finish(QrTabController& controller, Flow&& flow) {
        ToastNotification::dismiss();  // a shown notice may outrank the next
        // A QCoro task starts running when its function is called. The flow is passed in as a
        // function so that the dismissal above comes before its first step.
        auto task = flow(controller);
        ASSERT_FALSE(runVoid(std::move(task)));
    }
    static QString toast() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }
    static std::optional<ToastType> toastType() { return ToastNotification::instance().type(); }
    static QStringList uuidsOf(const QVariantList& orders) {
        QStringList out;
        for (const QVariant& order : orders) out << order.toMap().value("uuid").toString();
        return out;
    }
    static int countOf(const QrTabController& controller, const char* chip) {
        for (const QVariant& c : controller.chips())
            if (c.toMap().value("value").toString() == QLatin1String(chip)) return c.toMap().value("count").toInt();
        // A chip that is not there gives -1, so it cannot pass for a chip that counts 0.
        return -1;
    }

    state::ProviderContainer container;
    MarkedTables tables;
    std::shared_ptr<state::ValueNotifier<bool>> shiftOpen = std::make_shared<state::ValueNotifier<bool>>(true);
    std::shared_ptr<state::ValueNotifier<int>> tab = std::make_shared<state::ValueNotifier<int>>(6);
    std::unique_ptr<CouriersApi> couriers;
};

TEST_F(QrTabRig, ChipsCountEachSourceAndTheListPagesBy20) {
    load();
    auto qrTab = tabFor("qr");
    auto siteTab = tabFor("site");
    // The demo back office starts with four orders: one pending and one completed by QR, and two
    // pending from the site. The two controllers read the same holder and split it by source.
    EXPECT_EQ(countOf(*qrTab, "pending"), 1);
    EXPECT_EQ(countOf(*qrTab, "completed"), 1);
    EXPECT_EQ(countOf(*qrTab, "all"), 2);
    EXPECT_EQ(countOf(*siteTab, "pending"), 2);
    EXPECT_EQ(countOf(*siteTab, "completed"), 0);
    EXPECT_EQ(qrTab->pendingCount(), 1);
    EXPECT_EQ(siteTab->pendingCount(), 2);

    // Orders added without a source or status count as pending QR orders. With the one already
    // there they make 45, so the pages show 20, then 40, then 45, leaving 25, 5 and 0.
    for (int i = 0; i < 44; ++i) addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    const struct {
        int shown;
        int remaining;
    } pages[] = {{20, 25}, {40, 5}, {45, 0}};
    for (const auto& page : pages) {
        EXPECT_EQ(qrTab->orders().size(), page.shown);
        EXPECT_EQ(qrTab->remaining(), page.remaining);
        // Called after the checks, so the third call runs with nothing left to show.
        qrTab->loadMore();
    }
    qrTab->chooseFilter(QStringLiteral("all"));
    // Changing the filter goes back to the first page, although 45 orders were open a moment ago.
    EXPECT_EQ(qrTab->orders().size(), 20);
    EXPECT_EQ(siteTab->filter(), QStringLiteral("all"));  // one filter for both tabs
    qrTab->loadMore();
    qrTab->reload();
    // The list had grown to 40 by loadMore. It is checked right after reload without a wait, so
    // the page is reset at once and not when the new orders arrive.
    EXPECT_EQ(qrTab->orders().size(), 20);

    // Empty views per source and filter.
    siteTab->chooseFilter(QStringLiteral("rejected"));
    EXPECT_EQ(siteTab->view(), QrTabController::View::Empty);
    EXPECT_EQ(siteTab->emptyTitleKey(), QStringLiteral("sajt.empty.rejectedTitle"));
    EXPECT_EQ(siteTab->emptySubtitleKey(), QStringLiteral("sajt.empty.rejectedSubtitle"));
    // The filter was chosen on the site tab, and the QR tab follows it with texts of its own.
    EXPECT_EQ(qrTab->emptyTitleKey(), QStringLiteral("qr.empty.rejectedTitle"));
    EXPECT_EQ(siteTab->emptyIcon(), QStringLiteral("cancel"));
    siteTab->chooseFilter(QStringLiteral("all"));
    EXPECT_EQ(siteTab->emptyIcon(), QStringLiteral("language"));
    EXPECT_EQ(qrTab->emptyIcon(), QStringLiteral("qr_code_scanner"));
    // An unknown filter value is accepted and falls back to the default texts.
    siteTab->chooseFilter(QStringLiteral("elsewhere"));
    EXPECT_EQ(siteTab->emptyTitleKey(), QStringLiteral("sajt.empty.defaultTitle"));

    // The wide layout starts at 900 itself.
    EXPECT_FALSE(QrTabController::wide(899));
    EXPECT_TRUE(QrTabController::wide(900));
}

TEST_F(QrTabRig, AFailedLoadShowsTheErrorViewOnlyWithoutOrdersAndThePollRunsWhileTheTabLives) {
    // The very first load is refused, so the holder has no orders to fall back on and the error
    // takes the whole view.
    refuse("GET", "^/pos/qr-orders$", 503);
    auto qrTab = tabFor("qr");
    load();
    EXPECT_EQ(qrTab->view(), QrTabController::View::Error);
    EXPECT_EQ(qrTab->errorText(), translate("qr.loadFailed"));
    endHooks();
    load();
    EXPECT_EQ(qrTab->view(), QrTabController::View::List);
    refuse("GET", "^/pos/qr-orders$", 503);
    load();
    EXPECT_EQ(qrTab->view(), QrTabController::View::List);  // the list stays
    endHooks();

    const auto loads = [&] { return int(requests(false).count("GET /pos/qr-orders")); };
    clearRequests();
    qrTab->start();
    // Waiting for isLoading to end as well keeps the next tick of the clock from meeting a load
    // that is still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads() == 1 && !qs().isLoading; }, 20000));
    // The poll runs on the test's clock, so one interval of advance gives one more read, without
    // real waiting.
    clock.advance(QrTabController::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads() == 2 && !qs().isLoading; }, 20000));
    // Destroying the controller has to stop its poll: three further intervals must leave the count
    // at 2.
    qrTab.reset();
    clock.advance(3 * QrTabController::kPollMs);
    // A poll would have started its load inside the advance.
    EXPECT_FALSE(qs().isLoading);
    EXPECT_EQ(loads(), 2);
}

TEST_F(QrTabRig, CardsAndPanelReadTheOrderAsSpecified) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const struct {
        int secondsAgo;
        QString text;
    } times[] = {{30, "Just now"}, {59 * 60, "59 min ago"}, {60 * 60, "1 h ago"}, {30 * 3600, "Apr 30 09:00"}};
    // Minutes are used up to 59 and hours from 60 minutes on; 30 hours is shown as a date. Thirty
    // hours before noon UTC is 06:00 on the previous day, and the expected 09:00 means the text is
    // in local time, three hours ahead of UTC.
    for (const auto& row : times) EXPECT_EQ(QrTabController::relativeTime(now.addSecs(-row.secondsAgo), now), row.text);

    QrOrder order = QrOrder::fromJson(QJsonObject{
        {"uuid", "u"},
        {"customer_name", "  "},
        {"oplata_status", "oplachen"},
        {"items", QJsonArray{QJsonObject{{"title", "Cappuccino"}, {"price", 65}, {"quantity", 2},
                                         {"modifiers", QJsonArray{modifier(211, "Vanilla", 10), modifier(221, "Oat", 5), modifier(211, "Vanilla", 10)}}}}}});
    QVariantMap map = QrTabController::orderMap(order, now);
    // The order has neither a table, a kind nor a usable name, so the title falls back to a table
    // with a dash for its number.
    EXPECT_EQ(map["title"].toString(), translate("qr.fields.tableNumber", {{"number", "-"}}));
    EXPECT_FALSE(map["hasTable"].toBool());
    // An order that has no table by its kind is named by its guest, else its type: never "Table -".
    const struct {
        const char* type;
        const char* name;
        QString title;
    } untabled[] = {{"delivery", "Oksana", QStringLiteral("Oksana")},
                    {"delivery", "  ", translate("ticketPanel.typeDelivery")},
                    {"takeaway", "", translate("ticketPanel.typeTakeaway")}};
    for (const auto& row : untabled) {
        SCOPED_TRACE(row.type);
        const QrOrder other = QrOrder::fromJson(QJsonObject{{"uuid", "v"}, {"order_type", row.type}, {"customer_name", row.name}});
        EXPECT_EQ(QrTabController::orderMap(other, now)["title"].toString(), row.title);
    }
    EXPECT_TRUE(map["hasCustomer"].toBool());  // blanks count as a name
    EXPECT_TRUE(map["paid"].toBool());
    const QVariantMap line = map["items"].toList().at(0).toMap();
    // Equal modifiers are grouped: Vanilla, given twice with Oat in between, becomes "2 ×
    // Vanilla", and the first appearance decides the order.
    EXPECT_EQ(line["modifiers"].toString(), QStringLiteral("2 × Vanilla, Oat"));
    // Modifiers are part of the price of one piece: 65 + 10 + 5 + 10 is 90, and two pieces make
    // 180.
    EXPECT_EQ(line["total"].toString(), toCurrency(180));
    EXPECT_EQ(map["summary"].toString(), QStringLiteral("2x Cappuccino"));

    // An accepted order without its ticket is this till's to take in only by its own accept: one
    // answered here, one that may have been (the cashier's word), or another till's (nothing here).
    const struct {
        QrOrderStatus status;
        std::optional<qint64> ticketId;
        // The mark matters for accepted orders without a ticket. An accept that is still marked as
        // sending is shown like one that may have been made here, as in both cases the till cannot
        // tell.
        std::optional<QrAcceptance> acceptance;
        const char* actions;
        const char* tone;
        const char* notice;
    } rows[] = {{QrOrderStatus::pending, std::nullopt, std::nullopt, "pair", "warning", ""},
                {QrOrderStatus::accepted, std::nullopt, QrAcceptance::here, "accept", "info", ""},
                {QrOrderStatus::accepted, std::nullopt, QrAcceptance::maybeHere, "takeInHere", "info", "qr.messages.maybeAcceptedHere"},
                {QrOrderStatus::accepted, std::nullopt, QrAcceptance::sending, "takeInHere", "info", "qr.messages.maybeAcceptedHere"},
                {QrOrderStatus::accepted, std::nullopt, std::nullopt, "none", "info", "qr.messages.takenElsewhere"},
                {QrOrderStatus::accepted, 5, std::nullopt, "viewTicket", "info", ""},
                {QrOrderStatus::preparing, std::nullopt, std::nullopt, "viewTicket", "tertiary", ""},
                {QrOrderStatus::ready, std::nullopt, std::nullopt, "viewTicket", "positive", ""},
                {QrOrderStatus::completed, std::nullopt, std::nullopt, "viewTicket", "positive", ""},
                {QrOrderStatus::rejected, std::nullopt, std::nullopt, "none", "error", ""},
                {QrOrderStatus::cancelled, std::nullopt, std::nullopt, "none", "error", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(toWire(row.status).toStdString() + (row.acceptance ? " with a mark" : ""));
        // Every row starts from the same order and changes its status, ticket id and mark. From
        // preparing on, the ticket is offered even when no id is known; a rejected or cancelled
        // order offers nothing.
        QrOrder o = order.copyWith(row.status);
        o.ticketId = row.ticketId;
        // The `false` means that this till holds no unlinked ticket for the order; the check after
        // the loop passes `true`.
        map = QrTabController::orderMap(o, now, false, row.acceptance);
        EXPECT_EQ(map["actions"].toString(), QLatin1String(row.actions));
        EXPECT_EQ(map["statusTone"].toString(), QLatin1String(row.tone));
        // Rows without a notice carry an empty string and expect an empty text, so no lookup is
        // made for them.
        EXPECT_EQ(map["notice"].toString(), *row.notice ? translate(QString::fromLatin1(row.notice)) : QString());
    }
    // Taken into a ticket of this till that is not linked yet: that ticket opens, no second accept.
    map = QrTabController::orderMap(order.copyWith(QrOrderStatus::accepted), now, true);
    EXPECT_EQ(map["actions"].toString(), QStringLiteral("viewTicket"));
}

TEST_F(QrTabRig, AcceptingNeedsAShiftMarksTheTableAndOpensTheTicketsTab) {
    load();
    auto siteTab = tabFor("site");
    auto qrTab = tabFor("qr");
    const QString dineIn = qs().forSource(QrSource::qr).pendingOrders.at(0).uuid;

    // The store's guard: no shift in the session, nothing is accepted.
    SessionContext noShift = *session.state();
    noShift.shift.reset();
    session.set(noShift);
    clearRequests();
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, false); });
    EXPECT_EQ(toast(), translate("sale.noShift"));
    // The guard must act before the first request: an order accepted at the back office with no
    // ticket to follow would be stuck there.
    EXPECT_TRUE(requests().isEmpty());
    session.set(sessionOf(true));

    bool sheetClosed = false;
    QObject::connect(qrTab.get(), &QrTabController::closeSheet, [&] { sheetClosed = true; });
    // The second argument is `true` here, and the flow then emits closeSheet.
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, true); });
    EXPECT_EQ(tab->state(), 2);
    EXPECT_TRUE(sheetClosed);
    ASSERT_EQ(tables.marks.size(), 1);
    EXPECT_EQ(tables.marks[0].tableId, 6);
    // The table is marked with the ticket that has just become current, so the floor plan and the
    // tickets tab point at the same one.
    EXPECT_EQ(tables.marks[0].uuid, st().currentTicket->uuid);
    EXPECT_EQ(toastType(), ToastType::success);
    EXPECT_EQ(toast(), translate("qr.messages.orderAccepted", {{"number", TicketUtils::shortNumber(st().currentTicket->number)}, {"count", "2"}}, 2));
    EXPECT_FALSE(qs().selectedOrder);

    // Two lines the catalogue does not know: the orange notice with 2; no table, no mark.
    const QString missing = addOrder({{"source", "site"}, {"order_type", "takeaway"},
                                      {"items", QJsonArray{item(998, "Gone", 10, 1), item(999, "Also gone", 10, 1), item(121, "Croissant", 50, 1)}}});
    load();
    finish(*siteTab, [&](QrTabController& c) { return c.acceptOrder(missing, false); });
    // The order is still accepted and gets its ticket, whose number is in the notice. Products 998
    // and 999 make the count 2, and the warning takes the place of the success notice.
    EXPECT_EQ(toastType(), ToastType::warning);
    EXPECT_EQ(toast(), translate("qr.messages.itemsNotAdded", {{"number", TicketUtils::shortNumber(st().currentTicket->number)}, {"count", "2"}}, 2));
    EXPECT_EQ(tables.marks.size(), 1);

    const QString refused = addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    refuse("PATCH", "/accept$", 503);
    // The flow handles the refusal itself: finish would fail on an error that escaped from it, and
    // the user sees the error notice instead.
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(refused, false); });
    EXPECT_EQ(toastType(), ToastType::error);
    EXPECT_EQ(toast(), translate("qr.messages.processFailed"));
    endHooks();
}

// An order for a table with an open ticket asks first: added to that ticket, or a second one.
TEST_F(QrTabRig, AnOrderForATableWithATicketAsksWhichTicketTakesIt) {
    const auto made = run(store->createSimpleTicket(QStringLiteral("T-6"), QStringLiteral("in_the_institution"), 6,
                                                    QStringLiteral("Table 6")));
    // Two things are checked before the double dereference below: that the call gave a result, and
    // that this result holds a ticket.
    ASSERT_TRUE(made.value && *made.value);
    const TicketModel open = **made.value;
    const qint64 openId = *there(open.uuid).ticketId;
    load();
    auto qrTab = tabFor("qr");
    const QString dineIn = qs().forSource(QrSource::qr).pendingOrders.at(0).uuid;
    ASSERT_EQ(inState(dineIn)->tableId, 6);
    QSignalSpy asked(qrTab.get(), &QrTabController::tableTicketQuestion);

    clearRequests();
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, true); });
    // The question carries what the answer needs: the order, the open ticket's uuid, number and
    // table name, and the flag that was given to acceptOrder, so the answer can pass it on.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), dineIn);
    EXPECT_EQ(asked.at(0).at(1).toString(), open.uuid);
    EXPECT_EQ(asked.at(0).at(2).toString(), QStringLiteral("T-6"));
    EXPECT_EQ(asked.at(0).at(3).toString(), QStringLiteral("Table 6"));
    EXPECT_TRUE(asked.at(0).at(4).toBool());
    // Asking is all that has happened: no request went out, the order is still pending and the tab
    // has not changed. Dismissing the question therefore needs no undoing.
    EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
    EXPECT_EQ(orderThere(dineIn)["status"].toString(), QStringLiteral("pending"));
    EXPECT_EQ(tab->state(), 6);

    // Added to the open ticket: linked to it, the table keeps it, the tickets tab opens.
    const int creations = repo->creations;
    bool sheetClosed = false;
    QObject::connect(qrTab.get(), &QrTabController::closeSheet, [&] { sheetClosed = true; });
    // The answer is a second acceptOrder call that names the choice and the ticket to join.
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, true, QrTabController::TableTicket::join, open.uuid); });
    // The creation count shows that the lines went into the open ticket and not into one made
    // along the way.
    EXPECT_EQ(repo->creations, creations);
    EXPECT_EQ(orderThere(dineIn)["ticket_id"].toInteger(), openId);
    EXPECT_EQ(st().currentTicket->uuid, open.uuid);
    ASSERT_EQ(tables.marks.size(), 1);
    EXPECT_EQ(tables.marks[0].uuid, open.uuid);
    EXPECT_TRUE(sheetClosed);
    EXPECT_EQ(toastType(), ToastType::success);
    EXPECT_EQ(tab->state(), 2);

    // A second ticket: asked again, then made at the table and linked to the order.
    const QString next = addOrder({{"table_id", 6}, {"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    // The first ticket is still open at table 6, so the earlier answer is not remembered and the
    // new order asks again.
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(next, false); });
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(orderThere(next)["status"].toString(), QStringLiteral("pending"));
    // With `second` no ticket uuid is needed. The flow goes through without another question, and
    // the creation count rises by one.
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(next, false, QrTabController::TableTicket::second); });
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(repo->creations, creations + 1);
    EXPECT_NE(st().currentTicket->uuid, open.uuid);
    EXPECT_EQ(orderThere(next)["ticket_id"].toInteger(), *there(st().currentTicket->uuid).ticketId);
    ASSERT_EQ(tables.marks.size(), 2);
    // The table's latest mark is the new ticket, although the first one is still open.
    EXPECT_EQ(tables.marks[1].uuid, st().currentTicket->uuid);
}

// Both tills' accepts of one order lost their answers, so both offer "Take it in here"; both
// cashiers press it at once and both links reach the back office before either is answered. The
// order ends in one ticket: the till whose ticket the order does not name says so, sends nothing
// of the order into its own ticket, cancels that ticket (empty, made by it) and opens the order's
// ticket; no empty ticket is left open.
TEST_F(QrTabRig, TwoTillsTakingAnOrderInAtOnceLeaveOneTicketAndNoStrayOne) {
    OtherTill other(backoffice.baseUrl(), *catalogue, *promotions);
    // Providers are looked up per container, so the second till needs its own to keep its holder,
    // store, tables and tab apart from this one. The shift and the courier calls can be shared.
    state::ProviderContainer otherContainer;
    MarkedTables otherTables;
    auto otherTab = std::make_shared<state::ValueNotifier<int>>(6);
    otherContainer.overrideWith(qrNotifierProvider, borrowed(*other.qr));
    otherContainer.overrideWith(ticketProvider, borrowed(*other.store));
    otherContainer.overrideWith(tableProvider, std::shared_ptr<TableHolder>(borrowed(otherTables)));
    otherContainer.overrideWith(isShiftOpenProvider, std::shared_ptr<state::StateNotifier<bool>>(shiftOpen));
    otherContainer.overrideWith(currentTabProvider, otherTab);
    otherContainer.overrideWith(couriersApiProvider, borrowed(*couriers));
    auto here = tabFor("qr");
    auto away = std::make_unique<QrTabController>(otherContainer);
    away->setSource(QStringLiteral("qr"));
    // Accepted orders drop out of the pending list, and actionsOf reads what is listed, so both
    // tabs show all orders.
    here->chooseFilter(QStringLiteral("all"));
    away->chooseFilter(QStringLiteral("all"));
    const auto actionsOf = [](QrTabController& tab, const QString& uuid) {
        for (const QVariant& o : tab.orders())
            if (o.toMap().value("uuid").toString() == uuid) return o.toMap().value("actions").toString().toStdString();
        return std::string("<not listed>");
    };
    // Each call hands over the whole set of slowed routes: a new set ends the holds of the one
    // before, and an empty set ends them all.
    const auto slow = [&](const QJsonArray& routes) { backoffice.hook("POST", QStringLiteral("slow"), {{"routes", routes}}); };
    const auto count = [&](const QString& what) { return requests().count(what); };

    const QString uuid = addOrder({{"items", QJsonArray{item(111, "Black tea", 40, 1), item(121, "Croissant", 50, 2)}}});
    load();
    // Both tills must know the order as pending before either accepts it, or the second one would
    // not try.
    ASSERT_FALSE(runVoid(other.qr->loadOrders()));
    // Both accepts are made (the second finds it accepted) and answered 503: each reads the order
    // back accepted, by its own accept or the other till's.
    backoffice.hook("POST", QStringLiteral("lose"),
                    {{"method", "PATCH"}, {"path", "^/pos/qr-orders/[^/]+/accept$"}, {"when", "error"}, {"count", 2}});
    finish(*here, [&](QrTabController& c) { return c.acceptOrder(uuid, false); });
    finish(*away, [&](QrTabController& c) { return c.acceptOrder(uuid, false); });
    // What is left of the rule is cleared, so that the requests which follow are answered
    // normally.
    backoffice.hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
    load();
    ASSERT_FALSE(runVoid(other.qr->loadOrders()));
    ASSERT_EQ(actionsOf(*here, uuid), "takeInHere");
    ASSERT_EQ(actionsOf(*away, uuid), "takeInHere");

    NoticeLog notices;
    // takeInHere returns before its work is done, so the ends of the two flows are counted by
    // signal.
    int ended = 0;
    QObject::connect(here.get(), &QrTabController::flowEnded, [&] { ++ended; });
    QObject::connect(away.get(), &QrTabController::flowEnded, [&] { ++ended; });
    clearRequests();
    // The two tickets are made at once, and so go both links: each answer waits until both were handled.
    slow({QJsonObject{{"method", "POST"}, {"path", "^/tickets$"}, {"hold", true}}});
    here->takeInHere(uuid, false);
    away->takeInHere(uuid, false);
    // A held request is recorded when it arrives. Two of them here mean that both tills are past
    // their checks and neither has its answer yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(QStringLiteral("POST /tickets")) == 2; }, 20000)) << requests().join(", ").toStdString();
    const QString link = QStringLiteral("PATCH /pos/qr-orders/%1/status").arg(uuid);
    // Replacing the set lets the ticket answers go and holds the link answers in their place, so
    // the second link is sent before the first till has heard of its own.
    slow({QJsonObject{{"method", "PATCH"}, {"path", "^/pos/qr-orders/[^/]+/status$"}, {"hold", true}}});
    // A till that already sees the other's link links nothing and ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(link) == 2 || ended > 0; }, 20000)) << requests().join(", ").toStdString();
    slow({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 20000));

    // The tickets the two tills made, and the one the order names.
    QStringList made;
    // The raw record is read because the bodies are needed: `count` sees just the method and path,
    // while the ticket's uuid is in the body.
    for (const QJsonValue& r : backoffice.hook("GET", QStringLiteral("requests"))["requests"].toArray())
        if (r["method"].toString() == u"POST" && r["path"].toString() == u"/tickets") made << r["body"]["uuid"].toString();
    ASSERT_EQ(made.size(), 2);
    const qint64 linkedId = orderThere(uuid)["ticket_id"].toInteger();
    QString kept;
    QString cancelled;
    // The conditional picks which variable is assigned: the ticket whose server id the order names
    // goes to `kept`, the other to `cancelled`. If both matched or neither did, one of them would
    // stay empty and fail an assertion below.
    for (const QString& ticket : std::as_const(made)) (there(ticket).ticketId == linkedId ? kept : cancelled) = ticket;
    ASSERT_FALSE(kept.isEmpty()) << "the order names neither ticket";
    ASSERT_FALSE(cancelled.isEmpty()) << "both tickets are the order's";
    // One tea and two croissants, as in the order. A till that sent its lines twice would show 2
    // and 4.
    EXPECT_EQ(piecesThere(kept), (QMap<qint64, qint64>{{111, 1}, {121, 2}})) << "the order's lines once, in its one ticket";
    const TicketModel stray = there(cancelled);
    EXPECT_TRUE(piecesThere(cancelled).isEmpty()) << "the order's lines in a second ticket";
    EXPECT_EQ(stray.status, TicketStatus::CANCELED) << "the ticket made for nothing is left open";

    // Both tills show the order's ticket, open at each; the one that made the other says so.
    ASSERT_TRUE(st().currentTicket);
    ASSERT_TRUE(other.store->state().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, kept);
    EXPECT_EQ(other.store->state().currentTicket->uuid, kept);
    EXPECT_EQ(tab->state(), 2);
    EXPECT_EQ(otherTab->state(), 2);
    const QString number = TicketUtils::shortNumber(there(kept).number);
    // The log covers both tills, so a count of 1 means that the till which lost the race spoke and
    // the other did not.
    EXPECT_EQ(notices.seen.count(QStringLiteral("warning: ") + translate("qr.messages.linkedElsewhere", {{"number", number}})), 1)
        << notices.seen.join(u'\n').toStdString();
    EXPECT_TRUE(std::ranges::none_of(notices.seen, [](const QString& n) { return n.startsWith(QStringLiteral("error: ")); }))
        << notices.seen.join(u'\n').toStdString();
    EXPECT_EQ(count(QStringLiteral("POST /tickets/%1/runners").arg(cancelled)), 0);
    // Checked once from what the flow left in the state and again after a fresh load, so that the
    // back office's answer does not bring the accept button back.
    EXPECT_EQ(actionsOf(*here, uuid), "viewTicket");
    load();
    ASSERT_FALSE(runVoid(other.qr->loadOrders()));
    EXPECT_EQ(actionsOf(*here, uuid), "viewTicket");
    EXPECT_EQ(actionsOf(*away, uuid), "viewTicket");
    // A leftover ticket or acceptance mark would make a later load try to link the order once
    // more, or offer it again.
    EXPECT_TRUE(qs().unlinkedTickets.isEmpty());
    EXPECT_TRUE(other.qr->state().unlinkedTickets.isEmpty());
    EXPECT_TRUE(qs().acceptances.isEmpty());
    EXPECT_TRUE(other.qr->state().acceptances.isEmpty());
}

TEST_F(QrTabRig, RejectSendsTheReasonAsTypedAndTheLinkedTicketOpens) {
    load();
    auto siteTab = tabFor("site");
    const QList<QrOrder> site = qs().forSource(QrSource::site).pendingOrders;
    // Blanks are a reason and are sent untrimmed; the empty string further down is stored as no
    // reason at all.
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(0).uuid, QStringLiteral("   ")); });
    EXPECT_EQ(orderThere(site.at(0).uuid)["reject_reason"].toString(), QStringLiteral("   "));
    EXPECT_EQ(toast(), translate("qr.orderRejected"));
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(1).uuid, QString()); });
    EXPECT_TRUE(orderThere(site.at(1).uuid)["reject_reason"].isNull());
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(1).uuid, QString()); });  // no longer pending
    // A second reject fails with its own notice instead of changing the order again.
    EXPECT_EQ(toast(), translate("qr.rejectFailed"));

    // A ticket id that matches no loaded ticket: the notice, and the tickets tab anyway.
    auto qrTab = tabFor("qr");
    const QString stranger = addOrder({{"status", "accepted"}, {"ticket_id", 987654}});
    load();
    finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(stranger); });
    EXPECT_EQ(toast(), translate("qr.linkedTicketNotFound"));
    EXPECT_EQ(tab->state(), 2);

    // A linked ticket of this till becomes the current one.
    tab->set(6);
    const TicketModel mine = created(QStringLiteral("T-90"));
    const qint64 serverId = *there(mine.uuid).ticketId;
    // A later ticket takes the place of the current one, so opening T-90 has to be a real change.
    created(QStringLiteral("T-91"));
    ASSERT_FALSE(runVoid(store->loadTickets()));
    const QString linked = addOrder({{"status", "accepted"}, {"ticket_id", serverId}});
    load();
    finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(linked); });
    EXPECT_EQ(st().currentTicket->uuid, mine.uuid);
    EXPECT_EQ(tab->state(), 2);
}

// After a start the ticket list is not loaded yet: the first "Open the ticket" reads it and opens
// the order's ticket.
TEST_F(QrTabRig, TheLinkedTicketOpensOnTheFirstTapBeforeTheListIsLoaded) {
    // Made through the remote source, past the store, so the back office knows the ticket and this
    // till's list does not; the assertion before the tap makes sure of it.
    const auto made = run(remote->createTicket(std::nullopt, QStringLiteral("T-95"), QStringLiteral("in_the_institution")));
    ASSERT_TRUE(made.value && made.value->ticketId);
    const QString uuid = addOrder({{"status", "accepted"}, {"ticket_id", *made.value->ticketId}});
    load();
    ASSERT_TRUE(std::ranges::none_of(st().tickets, [&](const TicketModel& t) { return t.uuid == made.value->uuid; }));
    auto qrTab = tabFor("qr");
    tab->set(6);
    finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(uuid); });
    ASSERT_TRUE(st().currentTicket);
    EXPECT_EQ(st().currentTicket->uuid, made.value->uuid);
    EXPECT_NE(toast(), translate("qr.linkedTicketNotFound"));
    EXPECT_EQ(tab->state(), 2);
}

// An order taken into a ticket the till made offline keeps that ticket, also over a restart,
// and is linked to it once the replay has brought it to the back office.
TEST_F(QrTabRig, AnOrderTakenIntoATicketMadeOfflineIsLinkedOnceTheTicketReachesTheBackOffice) {
    // restart() and makeHolder() replace the holder, and a container keeps pointing at the one it
    // was given. A new container is therefore made each time the holder changes.
    const auto containerNow = [this] {  // over the QR holder as it is now
        auto made = std::make_unique<state::ProviderContainer>();
        provide(*made);
        return made;
    };
    const auto tabIn = [](state::ProviderContainer& providers) {
        auto controller = std::make_unique<QrTabController>(providers);
        controller->setSource(QStringLiteral("qr"));
        return controller;
    };
    const struct {
        const char* name;
        qint64 table;
        bool holderDuringReplay;  // the QR holder is there when the replay delivers the ticket
        bool lookupUnderWay;      // a load's look for the ticket is answered after the delivery
    } rows[] = {{"told by the replay", 4, true, false},
                {"told by the replay while a load looks for the ticket", 5, true, true},
                {"found at the next load", 6, false, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto providers = containerNow();
        auto qrTab = tabIn(*providers);
        const QString uuid = addOrder({{"table_id", row.table}, {"items", QJsonArray{item(111, "Black tea", 40, 2)}}});
        load();
        // Tickets cannot reach the back office: the order's ticket is made on this till.
        connectivity->set(false);
        finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(uuid, false); });
        ASSERT_TRUE(st().currentTicket);
        const TicketModel made = *st().currentTicket;
        ASSERT_TRUE(made.uuid.startsWith(QStringLiteral("offline-"))) << made.uuid.toStdString();
        EXPECT_EQ(orderThere(uuid)["status"].toString(), QStringLiteral("accepted"));
        EXPECT_TRUE(orderThere(uuid)["ticket_id"].isNull());

        // Not offered again: another accept opens the ticket made here and makes none.
        EXPECT_EQ(qrTab->orderMapOf(uuid)["actions"].toString(), QStringLiteral("viewTicket"));
        // Another ticket becomes current first, so the repeated accept has to switch back to the
        // order's own ticket to pass.
        created(QStringLiteral("T-other"));
        const int creations = repo->creations;
        clearRequests();
        finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(uuid, false); });
        EXPECT_EQ(repo->creations, creations);
        EXPECT_EQ(st().currentTicket->uuid, made.uuid);
        EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
        created(QStringLiteral("T-other-2"));
        tab->set(6);
        finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(uuid); });
        EXPECT_EQ(st().currentTicket->uuid, made.uuid);
        EXPECT_EQ(tab->state(), 2);

        // After a restart the till still knows the order's ticket.
        qrTab.reset();
        providers.reset();
        restart();
        Latch lookup;
        // Detaches the latch when the row ends, also when a failed assertion leaves early. Being
        // declared after `lookup`, it is destroyed before it, so the reader is not left with a
        // pointer to a latch that is gone.
        struct Release {
            HeldTicketReads& reads;
            ~Release() { reads.held = nullptr; }
        } release{*ticketReads};
        // Set before the load, so the look for the ticket is caught. The read asks first and then
        // waits, and at this moment the back office does not have the ticket.
        if (row.lookupUnderWay) ticketReads->held = &lookup;
        load();
        providers = containerNow();
        qrTab = tabIn(*providers);
        EXPECT_EQ(qrTab->orderMapOf(uuid)["actions"].toString(), QStringLiteral("viewTicket"));

        // The replay brings the ticket to the back office; the order is linked to it once.
        if (!row.holderDuringReplay) {
            qrTab.reset();
            providers.reset();
            // With the holder gone nothing listens for the delivery, and its notes about the order
            // exist in the boxes alone.
            qr.reset();
        }
        connectivity->set(true);
        if (row.lookupUnderWay) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ticketReads->waiting > 0; }, 20000));  // answered "not there"
        }
        // Cleared before the replay, so that the link count further down covers the delivery, the
        // late answer and the loads together.
        clearRequests();
        const auto replayed = run(repo->syncPendingTickets());
        ASSERT_TRUE(replayed.value && replayed.value->has_value());
        // The back office knows the ticket under a uuid derived from the offline one, so it is
        // looked up there under the new name.
        const QString synced = TicketRepositoryImpl::_serverUuidForOfflineTicket(made.uuid);
        const qint64 serverId = there(synced).ticketId.value_or(0);
        ASSERT_GT(serverId, 0);
        if (row.lookupUnderWay) {
            EXPECT_TRUE(orderThere(uuid)["ticket_id"].isNull());
            // The old "not there" answer arrives now, after the delivery. It must not make the
            // holder forget that the ticket has come, so the link is still expected.
            lookup.open();
        }
        if (!row.holderDuringReplay) {
            EXPECT_TRUE(orderThere(uuid)["ticket_id"].isNull());
            qr = makeHolder();
            providers = containerNow();
            qrTab = tabIn(*providers);
            load();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return orderThere(uuid)["ticket_id"].toInteger() == serverId; }, 20000))
            << orderThere(uuid)["ticket_id"].toInteger();
        load();
        const QString link = QStringLiteral("PATCH /pos/qr-orders/%1/status").arg(uuid);
        // The delivery and the loads can each cause a link. Exactly one request shows that they do
        // not both send it.
        EXPECT_EQ(requests().count(link), 1) << requests().join(", ").toStdString();
        ASSERT_TRUE(inState(uuid));
        EXPECT_EQ(inState(uuid)->ticketId, serverId);
        EXPECT_EQ(qrTab->orderMapOf(uuid)["actions"].toString(), QStringLiteral("viewTicket"));
        ASSERT_FALSE(runVoid(store->loadTickets()));
        finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(uuid); });
        // The offline uuid has been replaced: the order opens the ticket under its new name.
        EXPECT_EQ(st().currentTicket->uuid, synced);

        // Linked: nothing is left to link after another restart.
        qrTab.reset();
        providers.reset();
        restart();
        clearRequests();
        load();
        // The link is settled in the saved boxes too, so a new start sends nothing for this order.
        EXPECT_FALSE(requests().contains(link));
    }
}

TEST_F(QrTabRig, TheCourierBlockAssignsMovesAndDeliversAtTheBackOffice) {
    const QString uuid = addOrder({{"source", "site"}, {"order_type", "delivery"}, {"status", "accepted"}});
    OrderDeliveryController block(container);
    block.take(uuid, QVariant(), QString(), QStringLiteral("accepted"));
    // Three choices: no courier at index 0, then two couriers. The list comes from the back
    // office, hence the wait before a choice is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.choices().size() == 3; }, 20000));
    EXPECT_EQ(block.chosenIndex(), 0);
    EXPECT_TRUE(block.statusText().isEmpty());
    const auto step = [&](const std::function<void()>& act) {
        // The spy is set up before the call so that its end cannot be missed. The block turns busy
        // inside the call itself, which locks the picker before the request is answered.
        QSignalSpy ended(&block, &OrderDeliveryController::callEnded);
        act();
        EXPECT_TRUE(block.busy());
        EXPECT_FALSE(block.pickerEnabled());
        ASSERT_TRUE(ended.wait(5000));
    };
    step([&] { block.choose(1); });  // courier 7
    EXPECT_EQ(orderThere(uuid)["kurer_id"].toInt(), 7);
    EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), QStringLiteral("naznachen"));
    EXPECT_EQ(block.statusText(), translate("qr.delivery.state.naznachen"));
    EXPECT_TRUE(block.canLeave());
    EXPECT_FALSE(block.canDeliver());  // not before the courier left
    step([&] { block.left(); });
    EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), QStringLiteral("v_puti"));
    EXPECT_FALSE(block.canLeave());
    EXPECT_TRUE(block.canDeliver());

    // A refused step raises the failed flag and leaves the state as it was, so the same step can
    // be tried again.
    refuse("PATCH", "^/couriers/order/", 503);
    step([&] { block.delivered(); });
    EXPECT_TRUE(block.failed());
    EXPECT_EQ(block.status(), QStringLiteral("v_puti"));
    endHooks();
    QSignalSpy ended(&block, &OrderDeliveryController::callEnded);
    // Called directly and not through `step`, because the flag has to be read between the start of
    // the call and its end.
    block.delivered();
    EXPECT_FALSE(block.failed());  // hidden as the next call starts
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), QStringLiteral("dostavlen"));
    EXPECT_FALSE(block.pickerEnabled());
    EXPECT_FALSE(block.canDeliver());

    // Another order: a courier the list does not hold shows "no courier", the state kept; an
    // unknown state gets the fallback label.
    const QString other = addOrder({{"source", "site"}, {"order_type", "delivery"}, {"status", "accepted"}});
    // The same block is given another order, so nothing of the delivered one may remain in it.
    block.take(other, 99, QStringLiteral("naznachen"), QStringLiteral("accepted"));
    EXPECT_EQ(block.chosenIndex(), 0);
    EXPECT_EQ(block.statusText(), translate("qr.delivery.state.naznachen"));
    // Index 0 is already shown, but the order still has courier 99. The choice must be sent all
    // the same and clears both the courier and the state.
    step([&] { block.choose(0); });
    EXPECT_TRUE(orderThere(other)["kurer_id"].isNull());
    EXPECT_TRUE(block.statusText().isEmpty());
    // An unknown state does not lock the order: a courier can still be picked, but delivery is not
    // offered.
    block.take(other, QVariant(), QStringLiteral("lost"), QStringLiteral("accepted"));
    EXPECT_EQ(block.statusText(), translate("qr.delivery.state.unknown"));
    EXPECT_TRUE(block.pickerEnabled());
    EXPECT_FALSE(block.canDeliver());
}

// Each courier step is offered and taken only from the state it follows, and only on an order
// the till has taken; any other call sends nothing.
TEST_F(QrTabRig, ACourierStepIsOfferedAndTakenOnlyFromTheStateItFollows) {
    enum class Step { pick, left, delivered };
    // Leaving needs an assigned courier, delivery one on the way, and both need an accepted,
    // preparing, ready or completed order. A pick is allowed on a pending order too, but not once
    // the courier has left or the order is rejected or cancelled.
    const struct Row {
        const char* name;
        const char* order;
        const char* delivery;  // empty: none
        Step step;
        const char* after;  // the state at the back office after the call; empty: nothing sent
    } rows[] = {
        {"pending order, assigned: left", "pending", "naznachen", Step::left, ""},
        {"pending order, assigned: delivered", "pending", "naznachen", Step::delivered, ""},
        {"pending order, on the way: delivered", "pending", "v_puti", Step::delivered, ""},
        {"accepted, no courier: left", "accepted", "", Step::left, ""},
        {"accepted, no courier: delivered", "accepted", "", Step::delivered, ""},
        {"accepted, assigned: left", "accepted", "naznachen", Step::left, "v_puti"},
        {"accepted, assigned: delivered", "accepted", "naznachen", Step::delivered, ""},
        {"accepted, on the way: left", "accepted", "v_puti", Step::left, ""},
        {"accepted, on the way: delivered", "accepted", "v_puti", Step::delivered, "dostavlen"},
        {"accepted, delivered: left", "accepted", "dostavlen", Step::left, ""},
        {"accepted, delivered: delivered", "accepted", "dostavlen", Step::delivered, ""},
        {"preparing, assigned: left", "preparing", "naznachen", Step::left, "v_puti"},
        {"ready, on the way: delivered", "ready", "v_puti", Step::delivered, "dostavlen"},
        {"completed, assigned: left", "completed", "naznachen", Step::left, "v_puti"},
        {"rejected, assigned: left", "rejected", "naznachen", Step::left, ""},
        {"cancelled, on the way: delivered", "cancelled", "v_puti", Step::delivered, ""},
        // A courier is chosen before the order leaves; a pick would set a courier on the way back.
        {"pending order, no courier: pick", "pending", "", Step::pick, "naznachen"},
        {"accepted, assigned: pick", "accepted", "naznachen", Step::pick, "naznachen"},
        {"accepted, on the way: pick", "accepted", "v_puti", Step::pick, ""},
        {"accepted, delivered: pick", "accepted", "dostavlen", Step::pick, ""},
        {"rejected, no courier: pick", "rejected", "", Step::pick, ""},
        {"cancelled, assigned: pick", "cancelled", "naznachen", Step::pick, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString delivery = QString::fromLatin1(row.delivery);
        // The back office and the block are given the same courier and state, so a refusal comes
        // from the rule under test and not from a difference between them.
        const QString uuid = addOrder({{"source", "site"}, {"order_type", "delivery"}, {"status", row.order},
                                       {"kurer_id", delivery.isEmpty() ? QJsonValue() : QJsonValue(7)},
                                       {"dostavka_status", delivery.isEmpty() ? QJsonValue() : QJsonValue(delivery)}});
        OrderDeliveryController block(container);
        block.take(uuid, delivery.isEmpty() ? QVariant() : QVariant(7), delivery, QString::fromLatin1(row.order));
        // One field drives both expectations: a step that leads to a state must be offered and
        // sent, and one with an empty `after` must be neither.
        const bool awaited = *row.after != '\0';
        if (row.step == Step::pick) {
            // A pick needs the courier list, which is loaded; the other steps work without it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return block.choices().size() == 3; }, 20000));
        }
        const bool offered = row.step == Step::pick ? block.pickerEnabled()
                             : row.step == Step::left ? block.canLeave()
                                                      : block.canDeliver();
        EXPECT_EQ(offered, awaited);
        clearRequests();
        QSignalSpy ended(&block, &OrderDeliveryController::callEnded);
        switch (row.step) {
        // Index 1 is courier 7, the one assigned already, so index 2 makes the pick a change.
        case Step::pick: block.choose(2); break;
        case Step::left: block.left(); break;
        case Step::delivered: block.delivered(); break;
        }
        if (awaited) {
            ASSERT_TRUE(ended.wait(5000));
            EXPECT_FALSE(block.failed());
            EXPECT_EQ(block.status(), QString::fromLatin1(row.after));
        } else {
            // No wait is needed here, because a step that is taken turns the block busy inside the
            // call.
            EXPECT_FALSE(block.busy());
            EXPECT_TRUE(requests().isEmpty()) << requests().join(", ").toStdString();
            EXPECT_EQ(block.status(), delivery);
        }
        // The block's view and the back office's record are compared separately; a block that
        // merely changed its own text would fail here.
        EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), awaited ? QString::fromLatin1(row.after) : delivery);
    }
}

TEST(QrItemsAdded, TheDialogReadsLooseItemMapsSumsAndTimes) {
    PendingItemsAddition addition;
    addition.uuid = QStringLiteral("o1");
    // The amounts come out as (10 + 2 + 3) × 2 = 30, where the text "3" counts as a number, then
    // 5, then 12.50 for a line whose missing quantity counts as 1, and 0 for a price that cannot
    // be read. Together that is 47.50.
    addition.addedItems = QJsonArray{
        QJsonObject{{"title", "Cake"}, {"price", 10}, {"quantity", 2},
                    {"modifiers", QJsonArray{QJsonObject{{"name", "Cream"}, {"price", 2}}, QJsonObject{{"price", "3"}}}}},
        QJsonObject{{"title", "Tea"}, {"price", 5}, {"quantity", 1}},
        QJsonObject{{"price", "12.50"}},                                                  // no title, no quantity
        QJsonObject{{"title", "Odd"}, {"price", "abc"}, {"quantity", 3}, {"modifiers", QJsonArray{QJsonObject{{"name", "x"}}}}},
    };
    addition.previousTotalPrice = 40;
    addition.newTotalPrice = 87.5;
    const QDateTime created = QDateTime::currentDateTime();
    addition.orderCreatedAt = created;
    addition.orderType = QStringLiteral("takeaway");
    const QrItemsAddedView view(addition, created.addSecs(59 * 60));
    ASSERT_EQ(view.addedCount(), 4);
    const auto row = [&](int i) { return view.addedRows().at(i).toMap(); };
    EXPECT_EQ(row(0).value("amount").toString(), toCurrency(30));
    // The modifier without a name keeps its place as an empty entry, which leaves the separator at
    // the end.
    EXPECT_EQ(row(0).value("modifiers").toString(), QStringLiteral("Cream, "));
    EXPECT_EQ(row(1).value("amount").toString(), toCurrency(5));
    EXPECT_EQ(row(2).value("title").toString(), translate("qr.itemsAdded.unnamedItem"));
    EXPECT_EQ(row(2).value("quantity").toLongLong(), 1);
    EXPECT_EQ(row(2).value("amount").toString(), toCurrency(12.5));
    EXPECT_EQ(row(3).value("amount").toString(), toCurrency(0));
    EXPECT_EQ(view.addedSum(), "+" + toCurrency(47.5));
    EXPECT_EQ(view.previousTotal(), toCurrency(40));
    // The new total is shown as it was sent; here it agrees with 40 + 47.50.
    EXPECT_EQ(view.newTotal(), toCurrency(87.5));
    EXPECT_EQ(view.previousCount(), 0);
    EXPECT_EQ(view.orderTypeIcon(), QStringLiteral("shopping_bag"));
    // The relative part in brackets is left unchecked at this point, as the table of times below
    // covers it.
    EXPECT_TRUE(view.timeText().startsWith(created.toString(QStringLiteral("HH:mm")) + QStringLiteral(" (")));

    // The two lines of the example alone: +35.00.
    addition.addedItems = QJsonArray{addition.addedItems.at(0), addition.addedItems.at(1)};
    EXPECT_EQ(QrItemsAddedView(addition, created).addedSum(), "+" + toCurrency(35));

    const struct {
        qint64 minutes;
        QString text;
    } times[] = {{0, translate("qr.time.justNow")},
                 {59, translate("qr.time.minutesAgo", {{"minutes", "59"}}, 59)},
                 {60, translate("qr.time.hoursAgo", {{"hours", "1"}}, 1)},
                 {30 * 60, translate("qr.time.hoursAgo", {{"hours", "30"}}, 30)}};
    // Unlike the cards, the dialog keeps counting in hours: 30 hours stays "30 hours" and does not
    // turn into a date.
    for (const auto& t : times)
        EXPECT_EQ(QrItemsAddedView::timeSinceOrder(created, created.addSecs(t.minutes * 60)), t.text) << t.minutes;

    EXPECT_TRUE(QrItemsAddedView::phoneForm(599));
    EXPECT_FALSE(QrItemsAddedView::phoneForm(600));
    const struct {
        int count;
        qreal added;
        qreal previous;
    } heights[] = {{0, 40, 24}, {1, 40, 24}, {3, 120, 72}, {10, 140, 80}};
    // Rows are 40 and 24 high. No rows still take the height of one, three give 120 and 72, and
    // ten would need 400 and 240 but stop at 140 and 80.
    for (const auto& h : heights) {
        EXPECT_EQ(QrItemsAddedView::addedListHeight(h.count), h.added) << h.count;
        EXPECT_EQ(QrItemsAddedView::previousListHeight(h.count), h.previous) << h.count;
    }
    EXPECT_EQ(toString(QrItemsDialogResult::dismissed), QStringLiteral("QrItemsDialogResult.dismissed"));
}

// The home screen's flow around the items-added dialog, the dialog answered by the test.
class ItemsFlowRig : public QrTabRig {
protected:
    void SetUp() override {
        QrTabRig::SetUp();
        if (HasFatalFailure()) return;
        // This home screen is not started, so the watch below passes the holder's changes on to it
        // by hand.
        home = makeHome();
        gate.setSingleShot(true);
        watch = qr->listen([this](const QrState& previous, const QrState& next) { home->itemsAdditionChanged(previous, next); });
    }
    void TearDown() override {
        // The watch calls into `home`, so it ends first; the home screen goes before the container
        // and holder it uses.
        watch = {};
        home.reset();
        // The locator is global and was given a borrowed pointer to this rig's repository, which
        // would dangle in the next test.
        if (registered) serviceLocator().reset();
        QrTabRig::TearDown();
    }
    std::unique_ptr<HomeScreenController> makeHome() {
        auto made = std::make_unique<HomeScreenController>(container);
        made->setHost(&host);
        made->setItemsDialog([this](QQuickItem*, PendingItemsAddition addition, QObject* openWhile) -> QCoro::Task<QrItemsDialogResult> {
            shown.append(addition);
            // The home screen takes the dialog away: it closes unanswered.
            auto takenAway = std::make_shared<bool>(false);
            if (openWhile)
                QObject::connect(openWhile, &QObject::destroyed, &gate, [this, takenAway] {
                    *takenAway = true;
                    ++closedByHome;
                    gate.start(0);
                });
            co_await qCoro(&gate, &QTimer::timeout);
            // Being taken away counts before anything the test has set, so a dialog closed by the
            // home screen reports no answer of its own.
            if (*takenAway) co_return QrItemsDialogResult::dismissed;
            if (throwNext) throw std::runtime_error("dialog broke");
            co_return answer;
        });
        return made;
    }
    // A home screen that appears, as after an unlock, with its own listeners and only `steps`.
    void appear(QList<HomeScreenController::StartStep> steps = {}) {
        // A started home screen listens to the holder itself; with the watch still in place it
        // would hear of each change twice.
        watch = {};
        home = makeHome();
        // Registered once per test, since a test may let several home screens appear.
        if (!registered) serviceLocator().registerSingleton<QrRepository>(borrowed(*qrRepo));
        registered = true;
        home->setStartSteps(std::move(steps));
        home->start();
    }
    // Answers the open dialog and waits until the flow has ended.
    void answerWith(QrItemsDialogResult result) {
        ASSERT_TRUE(home->itemsDialogShowing());
        ToastNotification::dismiss();
        answer = result;
        const qsizetype opened = shown.size();
        gate.start(0);
        // The next addition can open its dialog as soon as this one closes, so the showing flag
        // may not be seen to drop. A longer `shown` list counts as the end too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !home->itemsDialogShowing() || shown.size() > opened; }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !qs().isActionLoading; }, 20000));
    }

    QQuickItem host;
    QTimer gate;
    QrItemsDialogResult answer = QrItemsDialogResult::dismissed;
    bool throwNext = false;
    QList<PendingItemsAddition> shown;
    int closedByHome = 0;
    std::unique_ptr<HomeScreenController> home;
    state::Subscription watch;
    bool registered = false;
};

TEST_F(ItemsFlowRig, OneDialogAtATimeAcceptWithViewRejectAndLaterKeptOnTheOrder) {
    // The orders are linked before the additions come, because items can go just into a ticket
    // that the order names.
    const auto [uuid, serverId] = linkedOrder();
    const auto [later, laterId] = linkedOrder();
    ASSERT_GT(serverId, 0);
    join();
    pushItems(uuid, {item(121, "Croissant", 50, 1), item(111, "Black tea", 40, 2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing(); }, 20000));
    pushItems(uuid, {item(121, "Croissant", 50, 3)});
    pushItems(later, {item(111, "Black tea", 40, 1)});
    ASSERT_EQ(shown.size(), 1);  // the later ones wait

    // Accepted: the lines are in the linked ticket at the back office; the notice offers "View".
    const auto pieces = [&] {
        qint64 count = 0;
        for (const TicketProductModel& line : there(st().currentTicket->uuid).guests.at(0).products) count += qint64(line.quantity);
        return count;
    };
    answerWith(QrItemsDialogResult::accepted);
    // Counted at the back office, so the lines have been sent and do not merely show in this
    // till's list.
    EXPECT_EQ(pieces(), 1 + 3);  // the accepted order's tea, then a croissant and two teas
    // The notice stays with its action while the next dialog opens.
    EXPECT_EQ(ToastNotification::instance().message(), translate("qr.itemsAdded.addedToTicket", {{"count", "2"}}, 2));
    EXPECT_EQ(ToastNotification::instance().actionLabel(), translate("qr.itemsAdded.view"));
    ASSERT_EQ(shown.size(), 2);
    // The quantity of 3 tells this addition from the first croissant, so the waiting ones are
    // shown in the order they came.
    EXPECT_EQ(shown.at(1).addedItems.at(0)["quantity"].toInteger(), 3);

    // Rejected: the back office no longer has the item.
    const int itemsThere = int(orderThere(uuid)["items"].toArray().size());
    answerWith(QrItemsDialogResult::rejected);
    // One item fewer: a refused addition is taken out of the order at the back office, not just
    // hidden on this till.
    EXPECT_EQ(orderThere(uuid)["items"].toArray().size(), itemsThere - 1);
    EXPECT_EQ(ToastNotification::instance().message(), translate("qr.itemsAdded.rejected"));

    // Later: kept with its order, also in the box, and the order's panel shows it.
    ASSERT_EQ(shown.size(), 3);
    answerWith(QrItemsDialogResult::dismissed);
    EXPECT_FALSE(home->itemsDialogShowing());
    EXPECT_FALSE(qs().pendingItemsAddition);
    ASSERT_EQ(qs().deferredFor(later).size(), 1);
    // The box is checked as well as the state, since it is what brings the addition back after a
    // restart.
    EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 1);
    auto panel = tabFor("qr");
    const QVariantList deferred = panel->orderMapOf(later).value("deferred").toList();
    ASSERT_EQ(deferred.size(), 1);
    EXPECT_EQ(deferred.at(0).toMap().value("sum").toString(), "+" + toCurrency(40));

    // Accepted from the panel: into the ticket, with the notice that opens the tickets tab.
    panel->acceptDeferred(later, deferred.at(0).toMap().value("key").toString());
    // acceptDeferred starts its work and returns, so the end is seen by the addition leaving the
    // list and the action flag dropping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qs().deferredAdditions.isEmpty() && !qs().isActionLoading; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ToastNotification::instance().shown(); }, 20000));
    EXPECT_EQ(ToastNotification::instance().message(), translate("qr.itemsAdded.addedToTicket", {{"count", "1"}}, 1));
    EXPECT_EQ(ToastNotification::instance().actionLabel(), translate("qr.itemsAdded.view"));
    EXPECT_EQ(boxes.getBox(kDeferredBox)->size(), 0);
    // Moved away from the tickets tab, so that the notice's action has something to change.
    tab->set(0);
    ToastNotification::instance().act();
    EXPECT_EQ(tab->state(), 2);
    EXPECT_FALSE(ToastNotification::instance().shown());

    // A flow that breaks leaves no dialog flag and keeps the addition with its order.
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing(); }, 20000));
    // The dialog fails before it can return `accepted`, so the items must not be added; the answer
    // passed below is not reached.
    throwNext = true;
    answerWith(QrItemsDialogResult::accepted);
    EXPECT_FALSE(home->itemsDialogShowing());
    EXPECT_FALSE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().deferredFor(uuid).size(), 1);
}

// An order without a linked ticket: the notice says where the items are, without "View"; an
// accepted one keeps the addition with the order until its ticket is linked.
TEST_F(ItemsFlowRig, AnOrderWithoutALinkedTicketGetsTheNoticeWithoutView) {
    const struct Row {
        const char* name;
        const char* status;
        QString notice;
        bool kept;
    } rows[] = {
        {"waiting: the items are part of the order", "pending", translate("qr.itemsAdded.withOrder"), true},
        {"accepted, no ticket yet", "accepted", translate("qr.itemsAdded.notLinked"), true},
    };
    join();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString uuid = addOrder({{"status", row.status}, {"table_id", 4}, {"items", QJsonArray{item(111, "Black tea", 40, 1)}}});
        load();
        pushItems(uuid, {item(121, "Croissant", 50, 1)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing(); }, 20000));
        answerWith(QrItemsDialogResult::accepted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ToastNotification::instance().shown(); }, 20000));
        EXPECT_EQ(ToastNotification::instance().message(), row.notice);
        // There is no ticket to open yet, so an action would lead nowhere.
        EXPECT_TRUE(ToastNotification::instance().actionLabel().isEmpty());
        EXPECT_FALSE(qs().pendingItemsAddition);
        // Each row has an order of its own, and deferredFor looks at that one, so what the first
        // row left behind does not count in the second.
        EXPECT_EQ(qs().deferredFor(uuid).size(), row.kept ? 1 : 0);
    }
}

// Two tills answer the same addition: the second is told the items were added at another till,
// and adds nothing.
TEST_F(ItemsFlowRig, TheSecondTillToAddIsToldTheItemsAreInATicketAlready) {
    const QString uuid = linkedOrder().first;
    const QString ticket = st().currentTicket->uuid;
    QrWebSocketService otherChannel(WebSocketService::Settings{backoffice.baseUrl(), 200});
    // This holder stands for the second till: it has its own channel and box names but uses the
    // same repository and back office. The channel is declared first because the holder points at
    // it.
    std::unique_ptr<QrNotifier> other = makeHolder(&otherChannel, QStringLiteral("other_till_additions"));
    join();
    joinWith(*other);
    ASSERT_FALSE(runVoid(other->loadOrders()));
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    // Both tills must be offering the addition before either answers, otherwise the race would not
    // take place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing() && other->state().pendingItemsAddition; }, 20000));
    const qint64 before = piecesThere(ticket).value(121);
    // The other till has no home screen here, so its answer is given to its holder directly.
    EXPECT_EQ(run(other->acceptAddedItems(*other->state().pendingItemsAddition, *store)).value, AdditionOutcome::added);
    EXPECT_EQ(piecesThere(ticket).value(121), before + 1);

    answerWith(QrItemsDialogResult::accepted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ToastNotification::instance().shown(); }, 20000));
    EXPECT_EQ(ToastNotification::instance().message(), translate("qr.itemsAdded.addedElsewhere"));
    // Still one croissant more than before: this till was told of the other's answer and sent no
    // lines.
    EXPECT_EQ(piecesThere(ticket).value(121), before + 1);
    EXPECT_FALSE(qs().pendingItemsAddition);
    EXPECT_TRUE(qs().deferredAdditions.isEmpty());
    other.reset();
}

// Another till answers the addition this one shows: the dialog closes by itself, saying so, and
// the addition behind it is offered next, not put off in its place.
TEST_F(ItemsFlowRig, AnAdditionAnsweredAtAnotherTillClosesHereSayingSo) {
    const QString uuid = linkedOrder().first;
    const QString second = linkedOrder().first;
    QrWebSocketService otherChannel(WebSocketService::Settings{backoffice.baseUrl(), 200});
    std::unique_ptr<QrNotifier> other = makeHolder(&otherChannel, QStringLiteral("other_till_additions"));
    join();
    joinWith(*other);
    ASSERT_FALSE(runVoid(other->loadOrders()));
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing() && other->state().pendingItemsAddition; }, 20000));
    pushItems(second, {item(111, "Black tea", 40, 1)});
    // The second addition waits behind the open dialog, so that the test can see what becomes of
    // it when the first is closed.
    ASSERT_EQ(shown.size(), 1);
    ToastNotification::dismiss();

    // From here on this local hides the rig's there() helper, so the back office's tickets cannot
    // be read by that name in this test.
    const PendingItemsAddition there = *other->state().pendingItemsAddition;
    ASSERT_EQ(there.uuid, uuid);
    EXPECT_TRUE(*run(other->rejectAddedItems(there)).value);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 20000)) << "the dialog stayed open";
    // The gate was opened by the home screen and not by answerWith, which this test has not called
    // yet.
    EXPECT_EQ(closedByHome, 1);
    EXPECT_EQ(shown.at(1).uuid, second);
    EXPECT_EQ(ToastNotification::instance().message(), translate("qr.itemsAdded.answeredElsewhere"));
    // Nothing of the first is kept here; the second waits for its answer, not put off.
    EXPECT_TRUE(qs().deferredAdditions.isEmpty());
    // The dismissal that closed the first dialog must not be charged to the addition that has
    // moved up behind it.
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_EQ(qs().pendingItemsAddition->uuid, second);
    answerWith(QrItemsDialogResult::dismissed);
    ASSERT_EQ(qs().deferredAdditions.size(), 1);
    EXPECT_EQ(qs().deferredAdditions.at(0).uuid, second);
    other.reset();
}

// Additions that came while no home screen was shown (the till locked) are offered, one after
// the other, as soon as a home screen appears.
TEST_F(ItemsFlowRig, AdditionsThatCameWhileLockedAreOfferedWhenTheHomeScreenAppears) {
    const QString uuid = linkedOrder().first;
    join();
    // Dropped before the home screen, which its callback would otherwise reach after it is gone.
    watch = {};
    home.reset();
    pushItems(uuid, {item(121, "Croissant", 50, 1)});
    pushItems(uuid, {item(111, "Black tea", 40, 1)});
    // The holder takes additions without any home screen: one is pending and the other waits
    // behind it.
    ASSERT_TRUE(qs().pendingItemsAddition);
    EXPECT_TRUE(shown.isEmpty());

    appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home->itemsDialogShowing(); }, 20000));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).addedItems.at(0)["title"].toString(), QStringLiteral("Croissant"));
    answerWith(QrItemsDialogResult::dismissed);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(1).addedItems.at(0)["title"].toString(), QStringLiteral("Black tea"));

    // Locked with the dialog open: the next home screen offers it again.
    home.reset();
    appear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3; }, 20000));
    // The same addition is offered again, not a new one.
    EXPECT_EQ(shown.at(2).addedItems, shown.at(1).addedItems);
    answerWith(QrItemsDialogResult::dismissed);
    EXPECT_FALSE(qs().pendingItemsAddition);
    // Both were put off in the end, and one order can keep several additions.
    EXPECT_EQ(qs().deferredFor(uuid).size(), 2);
}

// The home screen loads the shift's orders itself, so an addition finds its order's link
// without the QR tab ever being opened.
TEST_F(ItemsFlowRig, TheHomeScreenLoadsTheOrdersWithoutTheQrTab) {
    QList<HomeScreenController::StartStep> steps;
    for (const HomeScreenController::StartStep& step : HomeScreenController::defaultStartSteps())
        if (step.name == QLatin1String("QR orders")) steps << step;
    // The step is picked out by its name, so this guards against a rename that would leave the
    // test starting nothing.
    ASSERT_EQ(steps.size(), 1);
    ASSERT_TRUE(qs().allOrders.isEmpty());
    appear(steps);
    // Four is what the demo back office starts with, from both sources, so the step reads the
    // site's orders as well as the QR ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qs().allOrders.size() == 4 && !qs().isLoading; }, 20000));
}

}  // namespace
}  // namespace quenla::test
