#include "online/qr_rig.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "data/datasources/remote/kurery_api.h"
#include "presentation/providers/kurery_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/screens/online/dostavka_zakaza_controller.h"
#include "presentation/screens/online/qr_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"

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
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 tableId, std::optional<QString> uuid, std::optional<QString> number) override {
        marks.append({tableId, std::move(uuid), std::move(number)});
    }
    void clearTableTicket(qint64) override {}
    std::optional<QString> getTableLabelById(qint64) const override { return std::nullopt; }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QList<Mark> marks;
};

template <class T>
std::shared_ptr<T> borrowed(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

class QrTabRig : public QrRig {
protected:
    void SetUp() override {
        QrRig::SetUp();
        if (HasFatalFailure()) return;
        couriers = std::make_unique<KureryApi>(*client);
        container.overrideWith(qrNotifierProvider, borrowed(*qr));
        container.overrideWith(ticketProvider, borrowed(*store));
        container.overrideWith(tableProvider, std::shared_ptr<TableHolder>(borrowed(tables)));
        container.overrideWith(isShiftOpenProvider, std::shared_ptr<state::StateNotifier<bool>>(shiftOpen));
        container.overrideWith(currentTabProvider, tab);
        container.overrideWith(kureryApiProvider, borrowed(*couriers));
        ToastNotification::dismiss();
    }
    void TearDown() override {
        ToastNotification::dismiss();
        QrRig::TearDown();
    }

    std::unique_ptr<QrTabController> tabFor(const char* source) {
        auto controller = std::make_unique<QrTabController>(container);
        controller->setIstochnik(QString::fromLatin1(source));
        return controller;
    }
    // Runs a flow of the tab to its end.
    template <class Flow>
    void finish(QrTabController& controller, Flow&& flow) {
        ToastNotification::dismiss();  // a shown notice may outrank the next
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
        return -1;
    }

    state::ProviderContainer container;
    MarkedTables tables;
    std::shared_ptr<state::ValueNotifier<bool>> shiftOpen = std::make_shared<state::ValueNotifier<bool>>(true);
    std::shared_ptr<state::ValueNotifier<int>> tab = std::make_shared<state::ValueNotifier<int>>(6);
    std::unique_ptr<KureryApi> couriers;
};

TEST_F(QrTabRig, ChipsCountEachSourceAndTheListPagesBy20) {
    load();
    auto qrTab = tabFor("qr");
    auto siteTab = tabFor("site");
    EXPECT_EQ(countOf(*qrTab, "pending"), 1);
    EXPECT_EQ(countOf(*qrTab, "completed"), 1);
    EXPECT_EQ(countOf(*qrTab, "all"), 2);
    EXPECT_EQ(countOf(*siteTab, "pending"), 2);
    EXPECT_EQ(countOf(*siteTab, "completed"), 0);
    EXPECT_EQ(qrTab->pendingCount(), 1);
    EXPECT_EQ(siteTab->pendingCount(), 2);

    for (int i = 0; i < 44; ++i) addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    const struct {
        int shown;
        int remaining;
    } pages[] = {{20, 25}, {40, 5}, {45, 0}};
    for (const auto& page : pages) {
        EXPECT_EQ(qrTab->orders().size(), page.shown);
        EXPECT_EQ(qrTab->remaining(), page.remaining);
        qrTab->loadMore();
    }
    qrTab->chooseFilter(QStringLiteral("all"));
    EXPECT_EQ(qrTab->orders().size(), 20);
    EXPECT_EQ(siteTab->filter(), QStringLiteral("all"));  // one filter for both tabs
    qrTab->loadMore();
    qrTab->reload();
    EXPECT_EQ(qrTab->orders().size(), 20);

    // Empty views per source and filter.
    siteTab->chooseFilter(QStringLiteral("rejected"));
    EXPECT_EQ(siteTab->view(), QrTabController::View::Empty);
    EXPECT_EQ(siteTab->emptyTitleKey(), QStringLiteral("sajt.empty.rejectedTitle"));
    EXPECT_EQ(siteTab->emptySubtitleKey(), QStringLiteral("sajt.empty.rejectedSubtitle"));
    EXPECT_EQ(qrTab->emptyTitleKey(), QStringLiteral("qr.empty.rejectedTitle"));
    EXPECT_EQ(siteTab->emptyIcon(), QStringLiteral("cancel"));
    siteTab->chooseFilter(QStringLiteral("all"));
    EXPECT_EQ(siteTab->emptyIcon(), QStringLiteral("language"));
    EXPECT_EQ(qrTab->emptyIcon(), QStringLiteral("qr_code_scanner"));
    siteTab->chooseFilter(QStringLiteral("elsewhere"));
    EXPECT_EQ(siteTab->emptyTitleKey(), QStringLiteral("sajt.empty.defaultTitle"));

    EXPECT_FALSE(QrTabController::wide(899));
    EXPECT_TRUE(QrTabController::wide(900));
}

TEST_F(QrTabRig, AFailedLoadShowsTheErrorViewOnlyWithoutOrdersAndThePollRunsWhileTheTabLives) {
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads() == 1 && !qs().isLoading; }, 5000));
    clock.advance(QrTabController::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads() == 2 && !qs().isLoading; }, 5000));
    qrTab.reset();
    clock.advance(3 * QrTabController::kPollMs);
    QTest::qWait(100);
    EXPECT_EQ(loads(), 2);
}

TEST_F(QrTabRig, CardsAndPanelReadTheOrderAsSpecified) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const struct {
        int secondsAgo;
        QString text;
    } times[] = {{30, "Just now"}, {59 * 60, "59 min ago"}, {60 * 60, "1 h ago"}, {30 * 3600, now.addSecs(-30 * 3600).toLocalTime().toString("dd.MM HH:mm")}};
    for (const auto& row : times) EXPECT_EQ(QrTabController::relativeTime(now.addSecs(-row.secondsAgo), now), row.text);

    QrOrder order = QrOrder::fromJson(QJsonObject{
        {"uuid", "u"},
        {"customer_name", "  "},
        {"oplata_status", "oplachen"},
        {"items", QJsonArray{QJsonObject{{"title", "Cappuccino"}, {"price", 65}, {"quantity", 2},
                                         {"modifiers", QJsonArray{modifier(211, "Vanilla", 10), modifier(221, "Oat", 5), modifier(211, "Vanilla", 10)}}}}}});
    QVariantMap map = QrTabController::orderMap(order, now);
    EXPECT_EQ(map["title"].toString(), translate("qr.fields.tableNumber", {{"number", "-"}}));
    EXPECT_FALSE(map["hasTable"].toBool());
    EXPECT_TRUE(map["hasCustomer"].toBool());  // blanks count as a name
    EXPECT_TRUE(map["paid"].toBool());
    const QVariantMap line = map["items"].toList().at(0).toMap();
    EXPECT_EQ(line["modifiers"].toString(), QStringLiteral("2 × Vanilla, Oat"));
    EXPECT_EQ(line["total"].toString(), toCurrency(180));
    EXPECT_EQ(map["summary"].toString(), QStringLiteral("2x Cappuccino"));

    const struct {
        QrOrderStatus status;
        std::optional<qint64> ticketId;
        const char* actions;
        const char* tone;
    } rows[] = {{QrOrderStatus::pending, std::nullopt, "pair", "warning"},
                {QrOrderStatus::accepted, std::nullopt, "accept", "info"},
                {QrOrderStatus::accepted, 5, "viewTicket", "info"},
                {QrOrderStatus::preparing, std::nullopt, "viewTicket", "tertiary"},
                {QrOrderStatus::ready, std::nullopt, "viewTicket", "positive"},
                {QrOrderStatus::completed, std::nullopt, "viewTicket", "positive"},
                {QrOrderStatus::rejected, std::nullopt, "none", "error"},
                {QrOrderStatus::cancelled, std::nullopt, "none", "error"}};
    for (const auto& row : rows) {
        QrOrder o = order.copyWith(row.status);
        o.ticketId = row.ticketId;
        map = QrTabController::orderMap(o, now);
        EXPECT_EQ(map["actions"].toString(), QLatin1String(row.actions)) << toWire(row.status).toStdString();
        EXPECT_EQ(map["statusTone"].toString(), QLatin1String(row.tone));
    }
}

TEST_F(QrTabRig, AcceptingNeedsAShiftMarksTheTableAndOpensTheTicketsTab) {
    load();
    auto siteTab = tabFor("site");
    auto qrTab = tabFor("qr");
    const QString dineIn = qs().dlya(QrIstochnik::qr).pendingOrders.at(0).uuid;

    shiftOpen->set(false);
    clearRequests();
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, false); });
    EXPECT_EQ(toast(), translate("qr.messages.startShiftFirst"));
    EXPECT_TRUE(requests().isEmpty());
    shiftOpen->set(true);

    bool sheetClosed = false;
    QObject::connect(qrTab.get(), &QrTabController::closeSheet, [&] { sheetClosed = true; });
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(dineIn, true); });
    EXPECT_EQ(tab->state(), 2);
    EXPECT_TRUE(sheetClosed);
    ASSERT_EQ(tables.marks.size(), 1);
    EXPECT_EQ(tables.marks[0].tableId, 3);
    EXPECT_EQ(tables.marks[0].uuid, st().currentTicket->uuid);
    EXPECT_EQ(toastType(), ToastType::success);
    EXPECT_EQ(toast(), translate("qr.messages.orderAccepted", {{"number", st().currentTicket->number}, {"count", "2"}}, 2));
    EXPECT_FALSE(qs().selectedOrder);

    // Two lines the catalogue does not know: the orange notice with 2; no table, no mark.
    const QString missing = addOrder({{"source", "site"}, {"order_type", "takeaway"},
                                      {"items", QJsonArray{item(998, "Gone", 10, 1), item(999, "Also gone", 10, 1), item(121, "Croissant", 50, 1)}}});
    load();
    finish(*siteTab, [&](QrTabController& c) { return c.acceptOrder(missing, false); });
    EXPECT_EQ(toastType(), ToastType::warning);
    EXPECT_EQ(toast(), translate("qr.messages.itemsNotAdded", {{"number", st().currentTicket->number}, {"count", "2"}}, 2));
    EXPECT_EQ(tables.marks.size(), 1);

    const QString refused = addOrder({{"items", QJsonArray{item(121, "Croissant", 50, 1)}}});
    load();
    refuse("PATCH", "/accept$", 503);
    finish(*qrTab, [&](QrTabController& c) { return c.acceptOrder(refused, false); });
    EXPECT_EQ(toastType(), ToastType::error);
    EXPECT_EQ(toast(), translate("qr.messages.processFailed"));
    endHooks();
}

TEST_F(QrTabRig, RejectSendsTheReasonAsTypedAndTheLinkedTicketOpens) {
    load();
    auto siteTab = tabFor("site");
    const QList<QrOrder> site = qs().dlya(QrIstochnik::site).pendingOrders;
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(0).uuid, QStringLiteral("   ")); });
    EXPECT_EQ(orderThere(site.at(0).uuid)["reject_reason"].toString(), QStringLiteral("   "));
    EXPECT_EQ(toast(), translate("qr.orderRejected"));
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(1).uuid, QString()); });
    EXPECT_TRUE(orderThere(site.at(1).uuid)["reject_reason"].isNull());
    finish(*siteTab, [&](QrTabController& c) { return c.rejectWith(site.at(1).uuid, QString()); });  // no longer pending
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
    created(QStringLiteral("T-91"));
    ASSERT_FALSE(runVoid(store->loadTickets()));
    const QString linked = addOrder({{"status", "accepted"}, {"ticket_id", serverId}});
    load();
    finish(*qrTab, [&](QrTabController& c) { return c.navigateToLinkedTicket(linked); });
    EXPECT_EQ(st().currentTicket->uuid, mine.uuid);
    EXPECT_EQ(tab->state(), 2);
}

TEST_F(QrTabRig, TheCourierBlockAssignsMovesAndDeliversAtTheBackOffice) {
    const QString uuid = addOrder({{"source", "site"}, {"order_type", "delivery"}});
    DostavkaZakazaController block(container);
    block.take(uuid, QVariant(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.choices().size() == 3; }, 5000));
    EXPECT_EQ(block.chosenIndex(), 0);
    EXPECT_TRUE(block.statusText().isEmpty());
    const auto step = [&](const std::function<void()>& act) {
        QSignalSpy ended(&block, &DostavkaZakazaController::callEnded);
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
    EXPECT_TRUE(block.canDeliver());
    step([&] { block.left(); });
    EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), QStringLiteral("v_puti"));
    EXPECT_FALSE(block.canLeave());
    EXPECT_TRUE(block.canDeliver());

    refuse("PATCH", "^/couriers/order/", 503);
    step([&] { block.delivered(); });
    EXPECT_TRUE(block.failed());
    EXPECT_EQ(block.status(), QStringLiteral("v_puti"));
    endHooks();
    QSignalSpy ended(&block, &DostavkaZakazaController::callEnded);
    block.delivered();
    EXPECT_FALSE(block.failed());  // hidden as the next call starts
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(orderThere(uuid)["dostavka_status"].toString(), QStringLiteral("dostavlen"));
    EXPECT_FALSE(block.pickerEnabled());
    EXPECT_FALSE(block.canDeliver());

    // Another order: a courier the list does not hold shows "no courier", the state kept; an
    // unknown state gets the fallback label.
    const QString other = addOrder({{"source", "site"}, {"order_type", "delivery"}});
    block.take(other, 99, QStringLiteral("naznachen"));
    EXPECT_EQ(block.chosenIndex(), 0);
    EXPECT_EQ(block.statusText(), translate("qr.delivery.state.naznachen"));
    step([&] { block.choose(0); });
    EXPECT_TRUE(orderThere(other)["kurer_id"].isNull());
    EXPECT_TRUE(block.statusText().isEmpty());
    block.take(other, QVariant(), QStringLiteral("lost"));
    EXPECT_EQ(block.statusText(), translate("qr.delivery.state.unknown"));
    EXPECT_TRUE(block.pickerEnabled());
    EXPECT_FALSE(block.canDeliver());
}

}  // namespace
}  // namespace quenla::test
