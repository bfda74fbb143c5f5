/*
 * Keeps the current institution's promotion list and republishes it to listeners.
 * InstitutionPromotions follows the session and swaps in a new PromotionsNotifier whenever the
 * institution id changes; that inner holder loads at once and again on each timer tick, and its
 * lists are forwarded outward. Loads run detached, so a result is applied only after testing that
 * the holder still exists and was not disposed.
 */
#include "presentation/providers/promotions_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"

namespace quenla {

const state::Provider<ApiClient> promotionsApiClientProvider{
    QStringLiteral("promotionsApiClientProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<ApiClient>(&serviceLocator().get<ApiClient>(), [](ApiClient*) {});
    }};

PromotionsNotifier::PromotionsNotifier(PromotionsApi& api) : StateNotifier({}), _api(api), _timer(appClock().createTimer()) {
    _timer->setSingleShot(false);
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] {
        guardEntry("AkciiNotifier.tick", [this] { startDetached(load(), QStringLiteral("Promotions: loading")); });
    });
    _timer->start(kPeriodMs);
    startDetached(load(), QStringLiteral("Promotions: loading"));
}

PromotionsNotifier::~PromotionsNotifier() {
    dispose();
    *_alive = false;
}

QCoro::Task<void> PromotionsNotifier::load() {
    std::weak_ptr<bool> alive = _alive;
    std::optional<QList<Promotion>> loaded;
    try {
        loaded = co_await _api.list();
    } catch (...) {
        // The previous list stays; the next tick tries again.
    }
    // `alive` is tested before `_disposed`, because `_disposed` is a member and may be read only
    // while the holder exists. The weak pointer locks to null once the holder and its `_alive` are
    // gone.
    if (!loaded || !alive.lock() || _disposed) co_return;
    setState(std::move(*loaded));
}

void PromotionsNotifier::dispose() {
    if (_timer) _timer->stop();
    _disposed = true;
}

InstitutionPromotions::InstitutionPromotions(SessionSource& session, MakeNotifier make)
    : StateNotifier({}), _make(std::move(make)) {
    const auto idOf = [](const std::optional<SessionContext>& context) {
        return context ? std::optional<qint64>(context->institution.id) : std::nullopt;
    };
    _institutionId = idOf(session.state());
    renew();
    _sessionSubscription = session.listen([this, idOf](const auto&, const std::optional<SessionContext>& next) {
        const std::optional<qint64> id = idOf(next);
        // A session change that keeps the id leaves the loaded list and its timer alone; two
        // states without a session compare equal as well.
        if (id == _institutionId) return;
        _institutionId = id;
        renew();
    });
}

InstitutionPromotions::~InstitutionPromotions() {
    _sessionSubscription.cancel();
    _notifierSubscription.cancel();
}

void InstitutionPromotions::renew() {
    _notifierSubscription.cancel();
    // The old holder is cut off and stopped before the new one is made, so a list of the former
    // institution can't be forwarded after the switch.
    if (_notifier) _notifier->dispose();
    _notifier.reset();
    _notifier = _make();
    _notifierSubscription = _notifier->listen([this](const auto&, const QList<Promotion>& next) { setState(next); });
    // Publishes the new holder's list at once, so the former institution's promotions go without
    // waiting for a first load.
    setState(_notifier->state());
}

const state::Provider<PromotionsApi> promotionsApiProvider{
    QStringLiteral("promotionsApiProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<PromotionsApi>(container.read(promotionsApiClientProvider));
    }};
const state::Provider<state::StateNotifier<QList<Promotion>>> promotionsProvider{
    QStringLiteral("promotionsProvider"),
    [](state::ProviderContainer& container) -> std::shared_ptr<state::StateNotifier<QList<Promotion>>> {
        PromotionsApi& api = container.read(promotionsApiProvider);
        return std::make_shared<InstitutionPromotions>(container.read(sessionSourceProvider),
                                                       [&api] { return std::make_unique<PromotionsNotifier>(api); });
    }};

}  // namespace quenla
