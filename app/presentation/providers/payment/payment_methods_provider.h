#pragma once

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "data/models/payment_method.h"
#include "presentation/providers/session_source_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// The institution's payment methods: nothing until the first load ends, then the back office's
// list, or cash and card when it offers none or the load fails. A failed load is tried once more
// after 60 s; a new institution id loads again at once. Never fails.
class PaymentMethodsNotifier : public state::StateNotifier<std::optional<QList<PaymentMethod>>> {
public:
    static constexpr int kRetryMs = 60 * 1000;
    using SourceOf = std::function<PaymentMethodRemoteDataSource&()>;

    PaymentMethodsNotifier(SessionSource& session, SourceOf source,
                           Logger log = Logger(QStringLiteral("PaymentMethodsProvider")));
    ~PaymentMethodsNotifier() override;

    // The methods to offer now: the loaded ones, or the fallback pair before the first load.
    QList<PaymentMethod> methodsOrFallback() const;
    // Loads again; an earlier load still running is ignored when it ends.
    QCoro::Task<void> reload();
    // Stops the retry; a load that ends afterwards changes nothing.
    void dispose();

private:
    SourceOf _source;
    Logger _log;
    std::unique_ptr<AppTimer> _retry;
    std::optional<qint64> _institutionId;
    state::Subscription _sessionSubscription;
    quint64 _generation = 0;
    bool _disposed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The service locator's payment-method client; tests override it.
extern const state::Provider<PaymentMethodRemoteDataSource> paymentMethodDataSourceProvider;

// For the whole process: the app container keeps it.
extern const state::Provider<PaymentMethodsNotifier> paymentMethodsProvider;

}  // namespace quenla
