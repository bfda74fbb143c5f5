/*
 * Drives the delivery tab's controller through a DeliveryNotifier that reads a canned repository,
 * with a fake clock for the poll. A test changes the repository's lists or reply, lets the
 * notifier load or the controller act, then reads the result from the controller, the notifier's
 * state, the repository's records or the shared toast. The container ties the two together, so the
 * notifier must be put in place of deliveryProvider before a controller is built. The tables for
 * times, statuses and order maps need no loaded orders.
 */
#include "online/canned_delivery.h"

#include "core/localization/localization.h"
#include "presentation/providers/delivery_notifier.h"
#include "presentation/screens/online/delivery_tab_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "support/fake_clock.h"
#include "support/task_result.h"

#include <i18n/date_skeleton.h>

#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {
namespace {

class DeliveryTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        repository.pending = {cannedDeliveryOrder("p1", "GLOVO", DeliveryOrderStatus::PENDING, 3),
                              cannedDeliveryOrder("p2", "UKLON", DeliveryOrderStatus::RECEIVED, 1)};
        repository.active = {cannedDeliveryOrder("a1", "BOLT_FOOD", DeliveryOrderStatus::PREPARING, 12)};
        repository.history = {cannedDeliveryOrder("h1", "VIZE", DeliveryOrderStatus::DELIVERED, 90)};
        repository.stats = {2, 1, 1, 0};
        DeliveryNotifier::Parts parts;
        parts.repository = &repository;
        holder = std::make_shared<DeliveryNotifier>(std::move(parts));
        container.overrideWith(deliveryProvider, holder);
        // The toast is one shared instance, so a notice left by an earlier test would be read as
        // this test's own.
        ToastNotification::dismiss();
    }
    void TearDown() override { ToastNotification::dismiss(); }

    // A failed ASSERT in a helper leaves only the helper, so the test itself goes on with whatever
    // was loaded before.
    void load() { ASSERT_FALSE(runVoid(holder->loadOrders())); }
    void finish(DeliveryTabController& tab, DeliveryTabController::Act act, const QString& id, int reason = 0,
                const QString& comment = {}) {
        // Cleared first, so that what toast() returns afterwards can only come from this action.
        ToastNotification::dismiss();
        ASSERT_FALSE(runVoid(tab.act(act, id, reason, comment)));
    }
    static QString toast() { return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString(); }
    static QVariantMap chip(const DeliveryTabController& tab, const char* value) {
        for (const QVariant& c : tab.chips())
            if (c.toMap().value("value").toString() == QLatin1String(value)) return c.toMap();
        // An unknown chip gives an empty map, whose count reads as 0. The tests expect 2, 1 and
        // -1, so a missing chip fails them.
        return {};
    }

    // Members are destroyed in reverse order: the container first, then the holder, and the
    // repository after it, which the holder reaches through a plain pointer.
    FakeClock clock;
    CannedDelivery repository;
    std::shared_ptr<DeliveryNotifier> holder;
    state::ProviderContainer container;
};

TEST_F(DeliveryTabTest, ChipsBadgesAndViewsFollowTheHolder) {
    DeliveryTabController tab(container);
    EXPECT_EQ(tab.view(), DeliveryTabController::View::Content);  // nothing loaded yet, nothing loading
    load();
    EXPECT_EQ(chip(tab, "pending")["count"].toInt(), 2);
    EXPECT_EQ(chip(tab, "active")["count"].toInt(), 1);
    EXPECT_EQ(chip(tab, "history")["count"].toInt(), -1);  // never a number
    EXPECT_EQ(tab.preparing(), 1);
    EXPECT_EQ(tab.ready(), 0);
    EXPECT_EQ(tab.orders().size(), 2);
    EXPECT_EQ(tab.emptyTitleKey(), QStringLiteral("delivery.noPendingOrders"));

    // History: loaded by each choice, never by the poll.
    tab.chooseFilter(QStringLiteral("history"));
    // Choosing only starts the load. The state is awaited, not the repository's counter, because
    // the rows checked below come from the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !holder->state().historyOrders.isEmpty(); }, 20000));
    EXPECT_EQ(repository.historyLoads, 1);
    EXPECT_EQ(tab.emptyTitleKey(), QStringLiteral("delivery.noHistoryOrders"));
    EXPECT_EQ(tab.orders().size(), 1);
    tab.chooseFilter(QStringLiteral("active"));
    // Leaving history and coming back is a new choice, so the load count goes from 1 to 2 although
    // the rows are already there.
    tab.chooseFilter(QStringLiteral("history"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return repository.historyLoads == 2; }, 20000));

    // The poll runs while the tab lives.
    tab.start();
    // load() above was the first load. start() brings the second while the clock stands still, and
    // one full kPollMs brings the third.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repository.loads == 2; }, 20000));
    clock.advance(DeliveryTabController::kPollMs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return repository.loads == 3; }, 20000));
    EXPECT_EQ(repository.historyLoads, 2);

    // A failed load shows the error view only while both lists are empty.
    repository.pending.clear();
    repository.active.clear();
    load();
    EXPECT_EQ(tab.view(), DeliveryTabController::View::Content);
    holder.reset();
}

TEST_F(DeliveryTabTest, TimesStatusesAndActionBarsByTable) {
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const auto dayAndTime = [](const QDateTime& t) {
        const QString locale = translator().locale();
        return i18n::formatSkeleton(t, "MMMd", locale) + u' ' + i18n::formatSkeleton(t, "Hm", locale);
    };
    for (const char* locale : {"en_US", "uk_UA"}) {
        switchLocale(QString::fromLatin1(locale));
        // Built inside the loop because translate() answers in the current locale. 30 seconds in
        // the future still read as just now, 59 minutes stay minutes, 90 minutes are cut down to 1
        // hour, and at exactly 24 hours the text turns into day and time, here 30 April, 12:00.
        const struct {
            int secondsAgo;
            QString text;
        } rows[] = {{-30, translate("qr.time.justNow")},
                    {59 * 60, translate("qr.time.minutesAgo", {{"minutes", "59"}}, 59)},
                    {90 * 60, translate("qr.time.hoursAgo", {{"hours", "1"}}, 1)},
                    {24 * 3600, dayAndTime(now.addSecs(-24 * 3600))}};
        for (const auto& row : rows)
            EXPECT_EQ(DeliveryTabController::relativeTime(now.addSecs(-row.secondsAgo), now), row.text) << locale << row.secondsAgo;
    }
    // The locale is shared, so it goes back to the fallback for later tests. The literal text then
    // checks what the table can't, since both sides of the table come from the same translations.
    switchLocale(kFallbackLocale);
    EXPECT_EQ(DeliveryTabController::relativeTime(now.addSecs(-59 * 60), now), QStringLiteral("59 min ago"));

    // RECEIVED and PENDING are answered the same way, ACCEPTED leads to prepare and PREPARING to
    // ready. From PICKED_UP on there is no action, and only the tone tells a delivered order from
    // a failed one.
    const struct {
        DeliveryOrderStatus status;
        const char* actions;
        const char* tone;
    } rows[] = {{DeliveryOrderStatus::RECEIVED, "answer", "warning"},  {DeliveryOrderStatus::PENDING, "answer", "warning"},
                {DeliveryOrderStatus::ACCEPTED, "prepare", "info"},    {DeliveryOrderStatus::PREPARING, "ready", "tertiary"},
                {DeliveryOrderStatus::READY, "waiting", "positive"},   {DeliveryOrderStatus::PICKED_UP, "none", "info"},
                {DeliveryOrderStatus::DELIVERED, "none", "positive"},  {DeliveryOrderStatus::COMPLETED, "none", "positive"},
                {DeliveryOrderStatus::CANCELLED, "none", "error"},     {DeliveryOrderStatus::REJECTED, "none", "error"},
                {DeliveryOrderStatus::FAILED, "none", "error"}};
    for (const auto& row : rows) {
        EXPECT_EQ(DeliveryTabController::actionsOf(row.status), QLatin1String(row.actions)) << toWire(row.status).toStdString();
        EXPECT_EQ(DeliveryTabController::statusTone(row.status), QLatin1String(row.tone));
    }

    const QVariantMap map = DeliveryTabController::orderMap(cannedDeliveryOrder("x", "glovo", DeliveryOrderStatus::READY, 5, now), now);
    EXPECT_EQ(map["platform"].toString(), QStringLiteral("Vize"));  // lower case is no platform name
    // The gap before the currency sign is a no-break space, U+00A0; an ordinary space would not
    // compare equal.
    EXPECT_EQ(map["total"].toString(), QStringLiteral("245.50\u00A0₴"));
    EXPECT_EQ(map["summary"].toString(), QStringLiteral("2x Cappuccino, 1x Croissant"));
    const QVariantMap line = map["products"].toList().at(0).toMap();
    EXPECT_EQ(line["quantity"].toString(), QStringLiteral("2x"));
    EXPECT_EQ(line["modifiers"].toString(), QStringLiteral("Oat milk"));
    EXPECT_EQ(line["total"].toString(), QStringLiteral("160.00\u00A0₴"));
    EXPECT_EQ(map["courierName"].toString(), QStringLiteral("Bohdan"));
    EXPECT_FALSE(map["pickup"].toString().isEmpty());
}

TEST_F(DeliveryTabTest, ActionsTellTheirOutcomeWithTheFixedKeysAndTheReasonsAsChosen) {
    load();
    DeliveryTabController tab(container);
    using Act = DeliveryTabController::Act;
    const struct {
        Act act;
        const char* wire;
        const char* success;
        const char* failure;
    } rows[] = {{Act::accept, "accept", "delivery.orderAccepted", "delivery.acceptFailed"},
                {Act::prepare, "prepare", "delivery.preparationStarted", "delivery.prepareFailed"},
                {Act::ready, "ready", "delivery.orderReady", "delivery.readyFailed"},
                {Act::reject, "reject", "delivery.orderRejected", "delivery.rejectFailed"},
                {Act::cancel, "cancel", "delivery.orderCancelled", "delivery.cancelFailed"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.wire);
        repository.reply = {true, {}, {}, {}, {}};
        finish(tab, row.act, QStringLiteral("p1"), DeliveryTabController::defaultRejectReason());
        EXPECT_EQ(repository.actions.last(), QString::fromLatin1(row.wire) + QStringLiteral(" p1"));
        EXPECT_EQ(toast(), translate(QString::fromLatin1(row.success)));
        // The back office's own message stays in the state; the notice keeps its fixed key.
        repository.reply = {false, {}, {}, {}, QStringLiteral("Platform says no")};
        // finish() also asserts that the act ends without an error, so a refusal shows up as a
        // notice and in the state, not as a thrown failure.
        finish(tab, row.act, QStringLiteral("p2"));
        EXPECT_EQ(toast(), translate(QString::fromLatin1(row.failure)));
        EXPECT_EQ(holder->state().error, QStringLiteral("Platform says no"));
    }
    repository.reply = {true, {}, {}, {}, {}};
    finish(tab, Act::reject, QStringLiteral("p1"), DeliveryTabController::defaultRejectReason());
    EXPECT_EQ(repository.lastReason, OrderCancellationReason::OUT_OF_STOCK);
    EXPECT_FALSE(repository.lastComment);  // an empty comment is left out
    finish(tab, Act::cancel, QStringLiteral("a1"), DeliveryTabController::defaultCancelReason(), QStringLiteral("  "));
    EXPECT_EQ(repository.lastReason, OrderCancellationReason::CANNOT_FULFILL);
    EXPECT_EQ(repository.lastComment, QStringLiteral("  "));  // blanks as typed
    // The reason travels as a plain int: 4 has to arrive as CUSTOMER_REQUEST, so renumbering the
    // reasons breaks here.
    finish(tab, Act::cancel, QStringLiteral("a1"), 4, QStringLiteral("Called to cancel"));
    EXPECT_EQ(repository.lastReason, OrderCancellationReason::CUSTOMER_REQUEST);
    EXPECT_EQ(tab.reasons().size(), 6);
}

TEST_F(DeliveryTabTest, TheSheetFollowsItsOrderBetweenTheLists) {
    load();
    DeliveryTabController tab(container);
    // A snapshot of p1 at the moment of the tap. Later loads don't change it, which is why it can
    // serve as the fallback.
    const QVariantMap tapped = tab.orders().at(0).toMap();
    const QString id = tapped["id"].toString();
    EXPECT_EQ(tab.currentOf(id, tapped)["status"].toString(), QStringLiteral("PENDING"));
    // Moved to the active list by a push: the sheet shows the fresh version.
    DeliveryOrder moved = holder->state().pendingOrders.at(0);
    // Going through JSON changes the status alone and keeps the id, by which currentOf() finds the
    // order again.
    QJsonObject json = moved.toJson().toJsonValue().toObject();
    json["status"] = "ACCEPTED";
    repository.pending.removeFirst();
    // Pending now holds p2, active holds p1 and a1. Prepending matters below, where removeFirst()
    // must take out p1 and not a1.
    repository.active.prepend(DeliveryOrder::fromJson(json));
    load();
    EXPECT_EQ(tab.currentOf(id, tapped)["status"].toString(), QStringLiteral("ACCEPTED"));
    EXPECT_EQ(tab.currentOf(id, tapped)["actions"].toString(), QStringLiteral("prepare"));
    // Gone from both lists: the sheet keeps the order as it was tapped.
    repository.active.removeFirst();
    load();
    // The fallback is the tapped map, not the last version seen: the status goes back from
    // ACCEPTED to PENDING.
    EXPECT_EQ(tab.currentOf(id, tapped)["status"].toString(), QStringLiteral("PENDING"));
}

}  // namespace
}  // namespace quenla::test
