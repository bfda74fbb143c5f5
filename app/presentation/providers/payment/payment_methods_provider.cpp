/*
 * Keeps the list of payment methods on offer in step with the session's institution. Construction
 * starts a first load, and a changed institution id or the retry timer starts another through the
 * same `reload`. A load that throws or returns an empty list publishes the fallback methods
 * instead, so the state never goes back to nothing. Loads can overlap, and a generation counter
 * lets only the newest one publish.
 */
#include "presentation/providers/payment/payment_methods_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"

namespace quenla {
namespace {

// Empty without a session, so losing the session also counts as a change of institution and loads
// again.
std::optional<qint64> institutionOf(const std::optional<SessionContext>& context) {
    return context ? std::optional<qint64>(context->institution.id) : std::nullopt;
}

}  // namespace

PaymentMethodsNotifier::PaymentMethodsNotifier(SessionSource& session, SourceOf source, Logger log)
    : StateNotifier(std::nullopt), _source(std::move(source)), _log(std::move(log)), _retry(appClock().createTimer()) {
    _retry->setSingleShot(true);
    QObject::connect(_retry.get(), &AppTimer::timeout, _retry.get(), [this] {
        guardEntry("PaymentMethodsNotifier.retry",
                   [this] { startDetached(reload(), QStringLiteral("Payment methods: retry")); });
    });
    _institutionId = institutionOf(session.state());
    _sessionSubscription = session.listen([this](const auto&, const std::optional<SessionContext>& next) {
        const std::optional<qint64> id = institutionOf(next);
        // Other changes to the session arrive here too; the same id must not cost another request.
        if (id == _institutionId) return;
        _institutionId = id;
        startDetached(reload(), QStringLiteral("Payment methods: new institution"));
    });
    startDetached(reload(), QStringLiteral("Payment methods: loading"));
}

PaymentMethodsNotifier::~PaymentMethodsNotifier() {
    dispose();
    *_alive = false;
}

QList<PaymentMethod> PaymentMethodsNotifier::methodsOrFallback() const {
    return state() ? *state() : PaymentMethod::fallbacks();
}

void PaymentMethodsNotifier::dispose() {
    _disposed = true;
    _sessionSubscription.cancel();
    if (_retry) _retry->stop();
}

QCoro::Task<void> PaymentMethodsNotifier::reload() {
    if (_disposed) co_return;
    // Whoever asked for this load, a pending retry is dropped, so a success leaves no timer
    // behind.
    _retry->stop();
    // With load 1 still waiting, a second call raises the counter to 2; load 1 then resumes, finds
    // 1 != 2 and leaves without touching the state or the timer.
    const quint64 generation = ++_generation;
    std::weak_ptr<bool> alive = _alive;
    QList<PaymentMethod> methods;
    QString failure;
    try {
        methods = co_await _source().getPaymentMethods();
    } catch (...) {
        failure = failureMessage(std::current_exception());
        if (failure.isEmpty()) failure = describeError(std::current_exception());
    }
    // The object may be gone after the await, so `alive` is tested first and the members are read
    // only when it still locks.
    if (!alive.lock() || _disposed || generation != _generation) co_return;
    if (!failure.isNull()) {
        _log.warning(QStringLiteral("Payment methods not loaded (%1): the fallback methods are shown").arg(failure));
        // The timer fires once, but its reload comes back here on another failure, so attempts go
        // on every 60 s until one succeeds. An empty list starts no timer.
        _retry->start(kRetryMs);
        setState(PaymentMethod::fallbacks());
        co_return;
    }
    if (methods.isEmpty()) {
        _log.warning(QStringLiteral("The back office offers no payment method: offering cash and card"));
        setState(PaymentMethod::fallbacks());
        co_return;
    }
    setState(std::move(methods));
}

const state::Provider<PaymentMethodRemoteDataSource> paymentMethodDataSourceProvider{
    QStringLiteral("paymentMethodDataSourceProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<PaymentMethodRemoteDataSource>(&serviceLocator().get<PaymentMethodRemoteDataSource>(),
                                                              [](PaymentMethodRemoteDataSource*) {});
    }};

const state::Provider<PaymentMethodsNotifier> paymentMethodsProvider{
    QStringLiteral("paymentMethodsProvider"), [](state::ProviderContainer& container) {
        PaymentMethodRemoteDataSource& source = container.read(paymentMethodDataSourceProvider);
        return std::make_shared<PaymentMethodsNotifier>(container.read(sessionSourceProvider),
                                                        [&source]() -> PaymentMethodRemoteDataSource& { return source; });
    }};

}  // namespace quenla
