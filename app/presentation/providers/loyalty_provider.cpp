#include "presentation/providers/loyalty_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/network/change_road.h"
#include "core/utils/logger.h"
#include "data/datasources/local/retry_keys.h"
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

LoyaltyNotifier::LoyaltyNotifier(LoyaltyRemoteDataSource& source) : StateNotifier({}), _source(source) {}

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

QCoro::Task<Redemption> LoyaltyNotifier::redeemPoints(qint64 clientId, QString idempotencyKey, qint64 points,
                                                      QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    // A redemption of the ticket that may have been made is kept by its request (key, client,
    // points): the retry sends that one again under its key, which the back office answers as
    // the first, and never takes points under a new key meanwhile.
    const RetryKeys unsettled(QStringLiteral("redemption"));
    Redemption outcome;
    std::optional<QString> failure;
    try {
        const QStringList earlier = unsettled.keyFor(ticketUuid, {}).split(u'|');
        if (earlier.size() == 3) {
            idempotencyKey = earlier.at(0);
            clientId = earlier.at(1).toLongLong();
            points = earlier.at(2).toLongLong();
            kLoyaltyLog.info(QStringLiteral("An earlier redemption of ticket %1 goes again under its key").arg(ticketUuid));
        }
        const std::function<QCoro::Task<RedeemPointsResponse>()> send = [this, clientId, idempotencyKey, points, ticketUuid] {
            return _source.redeemPoints(clientId, idempotencyKey, points, ticketUuid);
        };
        outcome.redeemed = co_await sendChange(repeatedChange(QStringLiteral("Redemption ") + idempotencyKey, send), kLoyaltyLog);
        unsettled.settle(ticketUuid);
        co_return outcome;
    } catch (const OutcomeUnknownException& e) {
        unsettled.keep(ticketUuid, QStringList{idempotencyKey, QString::number(clientId), QString::number(points)}.join(u'|'));
        outcome.unknown = true;
        failure = failureMessage(e);
    } catch (const ValidationException& e) {
        unsettled.settle(ticketUuid);
        failure = e.message();
    } catch (...) {
        if (failedRequestOf(std::current_exception()) != FailedRequest::mayHaveBeenMade) unsettled.settle(ticketUuid);
        failure = failureMessage(std::current_exception());
    }
    if (!alive.lock()) co_return outcome;
    LoyaltyState next = state();
    next.error = failure;
    setState(std::move(next));
    co_return outcome;
}

const state::Provider<LoyaltyNotifier> loyaltyProvider{
    QStringLiteral("loyaltyProvider"),
    [](state::ProviderContainer&) { return std::make_shared<LoyaltyNotifier>(serviceLocator().get<LoyaltyRemoteDataSource>()); }};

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
