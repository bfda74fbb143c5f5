/*
 * Loads the courier list when the first watcher arrives, shares it with later ones and clears it
 * when the last one leaves. A round number, raised at both moments, tells which load may still
 * publish; a null client gives the failed state at once.
 */
#include "presentation/providers/couriers_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kCouriersLog(QStringLiteral("KureryKassy"));
}  // namespace

state::Subscription CourierList::watch() {
    if (++_watchers == 1) {
        const quint64 round = ++_round;
        if (!_api) {
            setState(CourierListState{{}, false, true});  // no client: only "no courier"
        } else {
            // Published before the load starts, so the loading state cannot overwrite a result
            // that comes at once.
            setState(CourierListState{{}, true, false});
            startDetached(load(round), QStringLiteral("KureryKassy: courier list"));
        }
    }
    std::weak_ptr<bool> alive = _alive;
    return state::Subscription([this, alive] {
        // A running load also holds _alive, so the pointer can outlive the list; the flag it
        // points to decides.
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living) return;
        if (--_watchers == 0) {
            ++_round;  // a load still running is dropped
            setState(CourierListState{});
        }
    });
}

QCoro::Task<void> CourierList::load(quint64 round) {
    std::shared_ptr<bool> alive = _alive;
    CourierListState next;
    try {
        auto call = _api->list();
        next.couriers = co_await std::move(call);
    } catch (...) {
        kCouriersLog.warning(QStringLiteral("Courier list not loaded: ") + describeError(std::current_exception()));
        next.failed = true;
    }
    // Example: a load starts in round 1, the last watcher leaves (2), a new one comes (3); 1 is
    // not 3, so the old answer is dropped.
    if (!*alive || round != _round) co_return;
    setState(std::move(next));
}

const state::Provider<CouriersApi> couriersApiProvider{
    QStringLiteral("couriersApiProvider"),
    [](state::ProviderContainer&) { return std::make_shared<CouriersApi>(serviceLocator().get<ApiClient>()); }};

const state::Provider<CourierList> courierListProvider{
    QStringLiteral("courierListProvider"), [](state::ProviderContainer& container) {
        CouriersApi* api = nullptr;
        try {
            api = &container.read(couriersApiProvider);
        } catch (...) {
            kCouriersLog.info(QStringLiteral("No courier client: ") + describeError(std::current_exception()));
        }
        return std::make_shared<CourierList>(api);
    }};

}  // namespace quenla
