#include "presentation/providers/loyalty_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/network/change_road.h"
#include "core/utils/logger.h"
#include "data/datasources/local/retry_keys.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/datasources/remote/remote_answer.h"

#include <QStringList>

#include <exception>

namespace quenla {

namespace {

const Logger kLoyaltyLog(QStringLiteral("LoyaltyNotifier"));

template <class T>
struct LoyaltyLoad {
    std::optional<T> value;
    std::exception_ptr error;
};

// Waits for a task and keeps its failure, so that both loads run to their end.
template <class T>
QCoro::Task<LoyaltyLoad<T>> loyaltyCatching(QCoro::Task<T> task) {
    LoyaltyLoad<T> load;
    try {
        load.value = co_await std::move(task);
    } catch (...) {
        load.error = std::current_exception();
    }
    co_return load;
}

QString loyaltyOptional(const auto& value) { return value ? value->toString() : QStringLiteral("null"); }

QString loyaltyObject(const std::optional<QJsonObject>& value) {
    return value ? remote::jsonValueText(*value) : QStringLiteral("null");
}

}  // namespace

QString LoyaltyState::toString() const {
    QStringList tiers;
    for (const DiscountTier& tier : discountTiers) tiers << tier.toString();
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("LoyaltyState(isLoading: ") + flag(isLoading) + QStringLiteral(", isLoadingClient: ") +
           flag(isLoadingClient) + QStringLiteral(", error: ") + error.value_or(QStringLiteral("null")) +
           QStringLiteral(", bonusSettings: ") + loyaltyOptional(bonusSettings) + QStringLiteral(", discountTiers: [") +
           tiers.join(QStringLiteral(", ")) + QStringLiteral("], clientLoyaltyInfo: ") + loyaltyObject(clientLoyaltyInfo) +
           QStringLiteral(", clientDiscount: ") + loyaltyObject(clientDiscount) + QStringLiteral(", redeemableInfo: ") +
           loyaltyObject(redeemableInfo) + QStringLiteral(", selectedPointsToRedeem: %1").arg(selectedPointsToRedeem) +
           QStringLiteral(", bonusSystemActive: ") + flag(bonusSystemActive) + u')';
}

LoyaltyNotifier::LoyaltyNotifier(LoyaltyRemoteDataSource& source, TicketBonusReader bonusThere)
    : StateNotifier({}), _source(source), _bonusThere(std::move(bonusThere)) {}

LoyaltyNotifier::~LoyaltyNotifier() { *_alive = false; }

QCoro::Task<void> LoyaltyNotifier::initialize() {
    const std::weak_ptr<bool> alive = _alive;
    LoyaltyState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));
    // Both requests start here; each is awaited to its end.
    auto settingsTask = loyaltyCatching(_source.getBonusSettings());
    auto tiersTask = loyaltyCatching(_source.getDiscountTiers());
    LoyaltyLoad<std::optional<BonusSettings>> settings = co_await std::move(settingsTask);
    if (!alive.lock()) co_return;
    LoyaltyLoad<QList<DiscountTier>> tiers = co_await std::move(tiersTask);
    if (!alive.lock()) co_return;
    LoyaltyState next = state();
    next.isLoading = false;
    if (settings.error || tiers.error) {
        const std::exception_ptr first = settings.error ? settings.error : tiers.error;
        kLoyaltyLog.error(QStringLiteral("Loading the bonus programme failed - ") + describeError(first));
        next.error = failureMessage(first);
    } else {
        next.bonusSettings = *settings.value;
        next.discountTiers = *tiers.value;
        next.bonusSystemActive = next.bonusSettings && next.bonusSettings->isActive;
        next.error.reset();
    }
    setState(std::move(next));
}

QCoro::Task<std::optional<RedeemPointsResponse>> LoyaltyNotifier::redeemedThere(QString ticketUuid) {
    if (!_bonusThere) throw StateError(QStringLiteral("no reader of a ticket's points"));
    const money::Kopecks there = co_await _bonusThere(ticketUuid);
    if (there.value <= 0) co_return std::nullopt;
    RedeemPointsResponse made;
    made.ticketBonusDiscount = there;
    made.ticketUpdated = true;
    co_return made;
}

QCoro::Task<Redemption> LoyaltyNotifier::redeemPoints(qint64 clientId, QString idempotencyKey, qint64 points,
                                                      QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    const RetryKeys unsettled(QStringLiteral("redemption"));
    Redemption outcome;
    std::optional<QString> failure;
    try {
        // An earlier redemption of this ticket that may have been made: read back, never taken again.
        if (!unsettled.keyFor(ticketUuid, {}).isEmpty()) {
            std::optional<RedeemPointsResponse> earlier;
            try {
                earlier = co_await redeemedThere(ticketUuid);
            } catch (...) {
                OutcomeUnknownException unknown(QStringLiteral("an earlier redemption of the ticket cannot be read back: ") +
                                                describeError(std::current_exception()));
                unknown.setFate(RequestFate::noAnswer());
                throw unknown;
            }
            unsettled.settle(ticketUuid);
            if (earlier) {
                kLoyaltyLog.info(QStringLiteral("An earlier redemption of ticket %1 was made").arg(ticketUuid));
                outcome.redeemed = earlier;
                co_return outcome;
            }
        }
        const std::function<QCoro::Task<RedeemPointsResponse>()> send = [this, clientId, idempotencyKey, points, ticketUuid] {
            return _source.redeemPoints(clientId, idempotencyKey, points, ticketUuid);
        };
        Change<RedeemPointsResponse> change{QStringLiteral("Redemption ") + idempotencyKey, send,
                                            [this, ticketUuid] { return redeemedThere(ticketUuid); }};
        outcome.redeemed = co_await sendChange(std::move(change), kLoyaltyLog);
        unsettled.settle(ticketUuid);
        co_return outcome;
    } catch (const OutcomeUnknownException& e) {
        unsettled.keep(ticketUuid, idempotencyKey);
        outcome.unknown = true;
        failure = failureMessage(e);
    } catch (const ValidationException& e) {
        failure = e.message();
    } catch (...) {
        failure = failureMessage(std::current_exception());
    }
    if (!alive.lock()) co_return outcome;
    LoyaltyState next = state();
    next.error = failure;
    setState(std::move(next));
    co_return outcome;
}

const state::Provider<LoyaltyNotifier> loyaltyProvider{
    QStringLiteral("loyaltyProvider"), [](state::ProviderContainer&) {
        // A redemption is read back on its ticket: the points it carries as paid there.
        TicketBonusReader bonusThere;
        if (serviceLocator().isRegistered<TicketRemoteDataSource>())
            bonusThere = [](QString ticketUuid) -> QCoro::Task<money::Kopecks> {
                const TicketModel there = co_await serviceLocator().get<TicketRemoteDataSource>().getTicketById(ticketUuid);
                co_return money::Kopecks::fromAmount(there.bonusDiscount).value_or(money::Kopecks{});
            };
        return std::make_shared<LoyaltyNotifier>(serviceLocator().get<LoyaltyRemoteDataSource>(), std::move(bonusThere));
    }};

const state::Provider<state::DerivedNotifier<std::optional<BonusSettings>>> loyaltySettingsProvider{
    QStringLiteral("loyaltySettingsProvider"), [](state::ProviderContainer& container) {
        LoyaltyNotifier& holder = container.read(loyaltyProvider);
        return std::make_shared<state::DerivedNotifier<std::optional<BonusSettings>>>(
            [&holder] { return holder.state().bonusSettings; }, holder);
    }};

const state::Provider<state::DerivedNotifier<bool>> isBonusSystemActiveProvider{
    QStringLiteral("isBonusSystemActiveProvider"), [](state::ProviderContainer& container) {
        LoyaltyNotifier& holder = container.read(loyaltyProvider);
        return std::make_shared<state::DerivedNotifier<bool>>([&holder] { return holder.state().bonusSystemActive; },
                                                              holder);
    }};

}  // namespace quenla
