/*
 * Loads the bonus programme and redeems points, publishing results and failures through one state.
 * Loading sends two requests side by side and stores their answers together or not at all.
 * Redeeming goes through the repository, reports its outcome to the caller and puts only a failure
 * into the state. Both check after each wait that the notifier still exists. Two derived providers
 * at the end expose single fields of that state.
 */
#include "presentation/providers/loyalty_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/remote_answer.h"

#include <QStringList>

#include <exception>

namespace quenla {

namespace {

const Logger kLoyaltyLog(QStringLiteral("LoyaltyNotifier"));

// One of the two is set once the load has ended: the value on success, the error on failure.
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

// Takes an optional of any type that has toString, and writes null for an empty one.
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
    // The notifier holds the lasting reference to this flag, so lock() fails once it is destroyed.
    // Holding a weak pointer here matters: a shared one would keep the flag alive and the check
    // would always pass.
    const std::weak_ptr<bool> alive = _alive;
    LoyaltyState loading = state();
    loading.isLoading = true;
    // The old error goes away as loading starts, while settings and tiers loaded before stay
    // visible.
    loading.error.reset();
    setState(std::move(loading));
    // Both requests start here; each is awaited to its end.
    auto settingsTask = loyaltyCatching(_source.getBonusSettings());
    auto tiersTask = loyaltyCatching(_source.getDiscountTiers());
    // A failed settings request does not throw here, so the tiers are still awaited and their task
    // is not abandoned.
    LoyaltyLoad<std::optional<BonusSettings>> settings = co_await std::move(settingsTask);
    if (!alive.lock()) co_return;
    LoyaltyLoad<QList<DiscountTier>> tiers = co_await std::move(tiersTask);
    if (!alive.lock()) co_return;
    // Read again after the waits, not reused from the copy above, so changes made meanwhile, such
    // as a redemption's error, are not undone by the old values.
    LoyaltyState next = state();
    next.isLoading = false;
    // One failure is enough to keep both old values: if the tiers arrive but the settings fail,
    // the new tiers are not stored either.
    if (settings.error || tiers.error) {
        // When both fail, the settings' error is the one logged and shown.
        const std::exception_ptr first = settings.error ? settings.error : tiers.error;
        kLoyaltyLog.error(QStringLiteral("Loading the bonus programme failed - ") + describeError(first));
        next.error = failureMessage(first);
    } else {
        // The outer optional is filled because there was no error; the inner one may be empty,
        // which means there is no programme.
        next.bonusSettings = *settings.value;
        next.discountTiers = *tiers.value;
        // Without settings the system counts as inactive.
        next.bonusSystemActive = next.bonusSettings && next.bonusSettings->isActive;
        next.error.reset();
    }
    setState(std::move(next));
}

QCoro::Task<Redemption> LoyaltyNotifier::redeemPoints(qint64 clientId, QString idempotencyKey, qint64 points,
                                                      QString ticketUuid) {
    const std::weak_ptr<bool> alive = _alive;
    const Result<RedeemPointsResponse> redeemed =
        co_await _redemptions.redeem(clientId, std::move(idempotencyKey), points, std::move(ticketUuid));
    Redemption outcome;
    std::optional<QString> failure;
    if (redeemed) {
        outcome.redeemed = *redeemed;
    } else {
        // Separates an outcome that could not be learned from a plain refusal, so the caller does
        // not take the first for points left untouched.
        outcome.unknown = is<OutcomeUnknownFailure>(redeemed.error());
        // A refusal of the request itself says why in the back office's words.
        failure = is<ValidationFailure>(redeemed.error()) ? redeemed.error().message() : failureMessage(redeemed.error());
    }
    // The caller gets the true outcome even when the notifier went away during the wait; only the
    // state update is skipped.
    if (!alive.lock()) co_return outcome;
    // A success leaves the state as it was, including an error from an earlier call.
    if (!redeemed) {
        LoyaltyState next = state();
        next.error = failure;
        setState(std::move(next));
    }
    co_return outcome;
}

const state::Provider<LoyaltyNotifier> loyaltyProvider{
    QStringLiteral("loyaltyProvider"),
    [](state::ProviderContainer&) { return std::make_shared<LoyaltyNotifier>(serviceLocator().get<LoyaltyRemoteDataSource>()); }};

const state::Provider<state::DerivedNotifier<std::optional<BonusSettings>>> loyaltySettingsProvider{
    QStringLiteral("loyaltySettingsProvider"), [](state::ProviderContainer& container) {
        // The derived holder reads through this reference whenever it computes its value, so the
        // loyalty notifier must outlive it.
        LoyaltyNotifier& holder = container.read(loyaltyProvider);
        return std::make_shared<state::DerivedNotifier<std::optional<BonusSettings>>>(
            [&holder] { return holder.state().bonusSettings; }, holder);
    }};

const state::Provider<state::DerivedNotifier<bool>> isBonusSystemActiveProvider{
    QStringLiteral("isBonusSystemActiveProvider"), [](state::ProviderContainer& container) {
        // Uses the same notifier as the settings provider, so both fields come from the same load.
        LoyaltyNotifier& holder = container.read(loyaltyProvider);
        return std::make_shared<state::DerivedNotifier<bool>>([&holder] { return holder.state().bonusSystemActive; },
                                                              holder);
    }};

}  // namespace quenla
