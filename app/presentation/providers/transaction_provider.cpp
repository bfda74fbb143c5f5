#include "presentation/providers/transaction_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/errors/failure_text.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/datasources/local/retry_keys.h"

#include <exception>
#include <optional>

namespace quenla {

namespace {

const Logger kTransactionNotifierLog(QStringLiteral("TransactionNotifier"));

template <class T>
struct Loaded {
    std::optional<T> value;
    std::exception_ptr error;
};

// Waits for a task and keeps its failure, so that both loads run to their end.
template <class T>
QCoro::Task<Loaded<T>> catching(QCoro::Task<T> task) {
    Loaded<T> loaded;
    try {
        loaded.value = co_await std::move(task);
    } catch (...) {
        loaded.error = std::current_exception();
    }
    co_return loaded;
}

}  // namespace

TransactionNotifier::TransactionNotifier(TransactionRemoteDataSource& source) : StateNotifier({}), _source(source) {}

TransactionNotifier::~TransactionNotifier() { *_alive = false; }

QCoro::Task<void> TransactionNotifier::loadData() {
    const std::weak_ptr<bool> alive = _alive;
    TransactionState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(std::move(loading));
    // Both requests start here; each is awaited to its end.
    auto accountsTask = catching(_source.getAccounts());
    auto categoriesTask = catching(_source.getCategories());
    Loaded<QList<CashAccount>> accounts = co_await std::move(accountsTask);
    if (!alive.lock()) co_return;
    Loaded<QList<AccountCategory>> categories = co_await std::move(categoriesTask);
    if (!alive.lock()) co_return;
    TransactionState next = state();
    next.isLoading = false;
    if (accounts.error || categories.error) {
        const std::exception_ptr first = accounts.error ? accounts.error : categories.error;
        kTransactionNotifierLog.error(QStringLiteral("Error loading data - ") + describeError(first));
        next.error = failureMessage(first);
    } else {
        next.accounts = *accounts.value;
        next.categories = *categories.value;
        next.error.reset();
        kTransactionNotifierLog.info(QStringLiteral("Loaded %1 accounts and %2 categories")
                      .arg(next.accounts.size())
                      .arg(next.categories.size()));
    }
    setState(std::move(next));
}

std::optional<UnsettledOperation> TransactionNotifier::unsettledLike(const QString& signature) const {
    if (signature.isEmpty()) return std::nullopt;
    // "<key>\t<when, ISO with offset>"; an entry kept before the time was noted has none.
    const QString kept = RetryKeys(QStringLiteral("cash_operation")).keyFor(signature, {});
    if (kept.isEmpty()) return std::nullopt;
    const QString key = kept.section(u'\t', 0, 0);
    const QDateTime since = QDateTime::fromString(kept.section(u'\t', 1, 1), Qt::ISODateWithMs);
    return UnsettledOperation{key, since.isValid() ? std::optional<QDateTime>(since) : std::nullopt};
}

QCoro::Task<bool> TransactionNotifier::createTransaction(TransactionCreatePayload payload, QString signature) {
    const std::weak_ptr<bool> alive = _alive;
    const RetryKeys keys(QStringLiteral("cash_operation"));
    const QString key = payload.idempotencyKey;
    const QDateTime local = appClock().now().toLocalTime();
    const QString sentAt = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
    TransactionState submitting = state();
    submitting.isSubmitting = true;
    submitting.error.reset();
    setState(std::move(submitting));
    kTransactionNotifierLog.info(QStringLiteral("Creating transaction of type: ") + wireString(payload.type));
    std::optional<TransactionResponse> answer;
    std::exception_ptr failure;
    try {
        answer = co_await _source.createTransaction(std::move(payload));
    } catch (...) {
        failure = std::current_exception();
    }
    const bool unsettled = failure && failedRequestOf(failure) == FailedRequest::mayHaveBeenMade;
    if (!signature.isEmpty()) {
        // Only the operation kept under the signature settles it: one like it that may have been
        // recorded stays asked about while another goes under a key of its own.
        const QString kept = keys.keyFor(signature, {}).section(u'\t', 0, 0);
        if (kept.isEmpty() && unsettled) keys.keep(signature, key + u'\t' + sentAt);
        else if (kept == key && !unsettled) keys.settle(signature);
    }
    if (!alive.lock()) co_return answer && answer->success;
    TransactionState next = state();
    next.isSubmitting = false;
    if (failure) {
        kTransactionNotifierLog.error(QStringLiteral("Error creating transaction - ") + describeError(failure));
        next.error = unsettled ? kOutcomeUnknown + QStringLiteral(": ") + describeError(failure) : failureMessage(failure);
        setState(std::move(next));
        co_return false;
    }
    if (answer->success) {
        setState(std::move(next));
        co_return true;
    }
    const QString message = answer->message.value_or(QStringLiteral("Failed to create transaction"));
    kTransactionNotifierLog.warning(QStringLiteral("Transaction creation failed - ") + message);
    next.error = message;
    setState(std::move(next));
    co_return false;
}

const state::Provider<TransactionRemoteDataSource> transactionDataSourceProvider{
    QStringLiteral("transactionDataSourceProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<TransactionRemoteDataSource>(&serviceLocator().get<TransactionRemoteDataSource>(),
                                                            [](TransactionRemoteDataSource*) {});
    }};

const state::Provider<TransactionNotifier> transactionProvider{
    QStringLiteral("transactionProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<TransactionNotifier>(container.read(transactionDataSourceProvider));
    }};

}  // namespace quenla
