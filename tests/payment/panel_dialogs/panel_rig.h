#pragma once

// The ticket panel's menu actions over the real ticket store against the demo back office: a
// recording floor plan, a scripted table sheet, the PIN confirmation answered by the test, and
// the session's role set per case. The dialogs open over `host` when a test gives it a window.

#include "order/ticket_store/ticket_store_rig.h"
#include "support/open_shift.h"

#include "core/localization/localization.h"
#include "domain/tickets/refund_retry.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"

#include <QQuickItem>

namespace quenla::test {

// Demo menu: 111 black tea (40), 112 green tea (45), 131 chocolate truffles by weight (80 per
// 100 g).
inline constexpr qint64 kPanelTea = 111;
inline constexpr qint64 kPanelGreenTea = 112;
inline constexpr qint64 kPanelTruffles = 131;

template <class T>
std::shared_ptr<T> borrowedBy(T* object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), object);
}

// The table sheet as a script: each show takes the next answer (a table id, none for a
// dismissal).
class ScriptedTableSheet final : public TableSelection {
public:
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool skippingAllowed) override {
        asked << skippingAllowed;
        if (!answers.isEmpty()) co_return answers.takeFirst();
        co_return std::nullopt;
    }
    QList<std::optional<qint64>> answers;
    QList<bool> asked;
};

// A floor plan that records its marks and names the tables it was given.
class RecordingTables final : public TableHolder {
public:
    QCoro::Task<void> loadTableHierarchy(bool) override { co_return; }
    void updateTableTicketInfo(qint64 id, std::optional<QString> uuid, std::optional<QString> number) override {
        marks << (uuid ? QStringLiteral("occupied %1 %2 %3").arg(id).arg(*uuid, number.value_or("-"))
                       : QStringLiteral("free %1").arg(id));
    }
    void clearTableTicket(qint64 id) override { marks << QStringLiteral("cleared %1").arg(id); }
    std::optional<QString> getTableLabelById(qint64 id) const override {
        return labels.contains(id) ? std::optional<QString>(labels.value(id)) : std::nullopt;
    }
    state::Subscription onChanged(std::function<void()>) override { return {}; }
    QStringList marks;
    QHash<qint64, QString> labels;
};

// Who is signed in.
enum class Signed { manager, owner, cashier };

class PanelRig : public StoreRig {
protected:
    void SetUp() override {
        StoreRig::SetUp();
        if (HasFatalFailure()) return;
        makePanel();
        backoffice.hook("POST", QStringLiteral("refunds"), QJsonObject{{"reset", true}});
        ToastNotification::dismiss();
    }
    void TearDown() override {
        actions.reset();
        container.reset();
        ToastNotification::dismiss();
        RefundRetry::keepIn(nullptr);
        SplitTicketModalController::keepTriesIn(nullptr);
        StoreRig::TearDown();
    }
    // A start of the till over the same box folder: the store, the panel's actions and the
    // process-wide memories of refunds and splits tried, read again from the boxes.
    void restart() {
        actions.reset();
        container.reset();
        StoreRig::restart();
        makePanel();
    }
    void makePanel() {
        RefundRetry::keepIn(&boxes);
        SplitTicketModalController::keepTriesIn(&boxes);
        container = std::make_unique<state::ProviderContainer>();
        container->overrideWith(ticketProvider, borrowedBy(store.get()));
        container->overrideWith(currentSessionProvider, borrowedBy<SessionPart<SessionContext>>(&session));
        container->overrideWith(tableSelectionProvider, borrowedBy<TableSelection>(&tableSheet));
        container->overrideWith(tableProvider, borrowedBy<TableHolder>(&floor));
        actions = std::make_unique<TicketPanelActions>(*container);
        actions->setHost(&host);
        actions->setPinCheck([this](QString purpose) -> QCoro::Task<bool> {
            pinAsked << purpose;
            co_return pinAnswer;
        });
    }

    void signIn(Signed who) {
        SessionContext s = sessionOf(who == Signed::manager);
        s.user.role.isOwner = who == Signed::owner;
        session.set(test::selling(s));
    }
    static QString toast() {
        return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString();
    }
    // A paid ticket, current, with the lines given as (product, units), weight lines in grams;
    // `points` of the demo client Iryna Melnyk (10 a unit of money) redeemed on it before it was
    // closed pay that part of it (its bonusDiscount).
    TicketModel paidTicket(const QString& number, QList<std::pair<qint64, qint64>> lines, qint64 points = 0,
                           const QString& payType = QStringLiteral("cash")) {
        created(number);
        for (const auto& [product, units] : lines) {
            if (product == kPanelTruffles) {
                TicketNotifier::LineOptions weight;
                weight.isWeightGoods = true;
                weight.amountType = QStringLiteral("weight");
                add(product, units, 80, weight);
            } else {
                add(product, units, product == kPanelGreenTea ? 45 : 40);
            }
        }
        if (points > 0) {
            const QJsonObject redeem{{"clientId", 501}, {"points", points}, {"ticketUuid", st().currentTicket->uuid},
                                     {"idempotencyKey", QStringLiteral("redeem-") + number}};
            EXPECT_FALSE(run(client->post(QStringLiteral("/loyalty/redeem"), redeem)).error);
            // As the payment step records it once the points are spent.
            store->rememberPointsPayment(st().currentTicket->uuid, double(points) / 10.0);
        }
        closeThere(st().currentTicket->uuid, 0, payType);
        EXPECT_FALSE(runVoid(store->refreshCurrentTicket()));
        return *st().currentTicket;
    }
    // The refund requests the back office received, oldest first.
    QJsonArray attempts() { return backoffice.hook("GET", QStringLiteral("refunds"))["attempts"].toArray(); }
    // The next `times` refunds fail 503: made there with their answer lost, or not made.
    void failNextRefunds(int times, bool madeFirst) {
        backoffice.hook("POST", QStringLiteral("refunds"), QJsonObject{{"fail", times}, {"keep", madeFirst}});
    }
    static QString lineUuid(const TicketModel& ticket, int index) {
        QList<TicketProductModel> all;
        for (const TicketGuestModel& g : ticket.guests) all << g.products;
        return index < all.size() ? all.at(index).uuid : QString();
    }

    // Made again at a restart: a container's overrides are fixed once read.
    std::unique_ptr<state::ProviderContainer> container;
    ScriptedTableSheet tableSheet;
    RecordingTables floor;
    QQuickItem host;
    std::unique_ptr<TicketPanelActions> actions;
    QStringList pinAsked;
    bool pinAnswer = false;
};

}  // namespace quenla::test
