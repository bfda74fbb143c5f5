#pragma once

#include "core/network/api_client.h"
#include "core/utils/clock.h"
#include "data/datasources/remote/promotions_api.h"
#include "data/models/promotion.h"
#include "presentation/providers/session_source_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The promotions in memory: empty at first, loaded at once and then every 300 s. A failed
// load changes nothing, so prices follow the last list that loaded.
class PromotionsNotifier : public state::StateNotifier<QList<Promotion>> {
public:
    static constexpr int kPeriodMs = 300 * 1000;

    explicit PromotionsNotifier(PromotionsApi& api);
    ~PromotionsNotifier() override;

    // Replaces the list with the back office's; never fails.
    QCoro::Task<void> load();
    // Stops the timer; a load that ends afterwards changes nothing.
    void dispose();

private:
    PromotionsApi& _api;
    std::unique_ptr<AppTimer> _timer;
    bool _disposed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The promotions of the current institution: one PromotionsNotifier per institution id (none
// without a session), replaced whenever the id changes, so that the old institution's
// promotions stop at once and the new list starts empty.
class InstitutionPromotions : public state::StateNotifier<QList<Promotion>> {
public:
    using MakeNotifier = std::function<std::unique_ptr<PromotionsNotifier>()>;

    InstitutionPromotions(SessionSource& session, MakeNotifier make);
    ~InstitutionPromotions() override;

private:
    // A new holder for the institution now current.
    void renew();

    MakeNotifier _make;
    std::optional<qint64> _institutionId;
    std::unique_ptr<PromotionsNotifier> _notifier;
    state::Subscription _notifierSubscription;
    state::Subscription _sessionSubscription;
};

// The service locator's REST client.
extern const state::Provider<ApiClient> promotionsApiClientProvider;

extern const state::Provider<PromotionsApi> promotionsApiProvider;

extern const state::Provider<state::StateNotifier<QList<Promotion>>> promotionsProvider;

}  // namespace quenla
