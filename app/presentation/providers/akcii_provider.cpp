/*
 * Keeps the promotions list of the session's institution fresh for its listeners. An AkciiNotifier
 * loads the list when created and again at each timer tick. InstitutionPromotions owns one such
 * notifier at a time, publishes its lists as its own state and replaces it when the institution
 * changes. The providers tie these to the API client and the session.
 */
#include "presentation/providers/akcii_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"

namespace quenla {

const state::Provider<ApiClient> akciiApiClientProvider{
    QStringLiteral("akciiApiClientProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<ApiClient>(&serviceLocator().get<ApiClient>(), [](ApiClient*) {});
    }};

AkciiNotifier::AkciiNotifier(AkciiApi& api) : StateNotifier({}), _api(api), _timer(appClock().createTimer()) {
    _timer->setSingleShot(false);
    // With the timer as context, the connection ends when the timer is destroyed.
    QObject::connect(_timer.get(), &AppTimer::timeout, _timer.get(), [this] {
        guardEntry("AkciiNotifier.tick", [this] { startDetached(zagruzit(), QStringLiteral("Promotions: loading")); });
    });
    _timer->start(kPeriodMs);
    // The timer first fires a whole period after its start, so the first load is started by hand.
    startDetached(zagruzit(), QStringLiteral("Promotions: loading"));
}

AkciiNotifier::~AkciiNotifier() {
    dispose();
    *_alive = false;
}

QCoro::Task<void> AkciiNotifier::zagruzit() {
    // Taken before the await: afterwards the notifier may be gone, and this tells without touching
    // a member.
    std::weak_ptr<bool> alive = _alive;
    std::optional<QList<Akciya>> loaded;
    try {
        loaded = co_await _api.spisok();
    } catch (...) {
        // The previous list stays; the next tick tries again.
    }
    // The order counts: _disposed is a member and may be read only once alive has shown that the
    // notifier exists. A failed load leaves loaded empty and ends here too.
    if (!loaded || !alive.lock() || _disposed) co_return;
    setState(std::move(*loaded));
}

// Stops the ticking and makes a load still under way drop its result. A second call changes
// nothing more, as when renew disposes a notifier and its destructor does so again.
void AkciiNotifier::dispose() {
    if (_timer) _timer->stop();
    _disposed = true;
}

InstitutionPromotions::InstitutionPromotions(SessionSource& session, MakeNotifier make)
    : StateNotifier({}), _make(std::move(make)) {
    // No session gives no id, so losing the session counts as a change of institution.
    const auto idOf = [](const std::optional<SessionContext>& context) {
        return context ? std::optional<qint64>(context->institution.id) : std::nullopt;
    };
    _institutionId = idOf(session.state());
    renew();
    _sessionSubscription = session.listen([this, idOf](const auto&, const std::optional<SessionContext>& next) {
        const std::optional<qint64> id = idOf(next);
        // A session change within one institution keeps the notifier: 5 to 5 does nothing, while 5
        // to 6 or to none renews.
        if (id == _institutionId) return;
        _institutionId = id;
        renew();
    });
}

// Both callbacks capture this, so they are cancelled before the members go.
InstitutionPromotions::~InstitutionPromotions() {
    _sessionSubscription.cancel();
    _notifierSubscription.cancel();
}

void InstitutionPromotions::renew() {
    // The old notifier is silenced before the new one is made, so a late list of the former
    // institution cannot arrive here.
    _notifierSubscription.cancel();
    if (_notifier) _notifier->dispose();
    _notifier.reset();
    _notifier = _make();
    _notifierSubscription = _notifier->listen([this](const auto&, const QList<Akciya>& next) { setState(next); });
    // Takes over the new notifier's state at once, so the former institution's list does not stay
    // up during the load.
    setState(_notifier->state());
}

const state::Provider<AkciiApi> akciiApiProvider{
    QStringLiteral("akciiApiProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<AkciiApi>(container.read(akciiApiClientProvider));
    }};
const state::Provider<state::StateNotifier<QList<Akciya>>> akciiProvider{
    QStringLiteral("akciiProvider"),
    [](state::ProviderContainer& container) -> std::shared_ptr<state::StateNotifier<QList<Akciya>>> {
        AkciiApi& api = container.read(akciiApiProvider);
        // The lambda runs again at each renewal, and the notifiers it makes share one API object.
        return std::make_shared<InstitutionPromotions>(container.read(sessionSourceProvider),
                                                       [&api] { return std::make_unique<AkciiNotifier>(api); });
    }};

}  // namespace quenla
