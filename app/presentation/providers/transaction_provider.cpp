/*
 * Loads the cash accounts and categories and submits cash operations, publishing progress and
 * outcome as a TransactionState. Both coroutines follow one pattern: copy the state, raise a flag
 * and publish, await the work, check that the notifier still exists, then publish a fresh copy
 * with the result. A load and a submission may overlap, so each changes only its own flag and
 * results, while the error field is shared by both.
 */
#include "presentation/providers/transaction_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/utils/logger.h"

#include <exception>
#include <optional>

namespace quenla {

namespace {

const Logger kTransactionNotifierLog(QStringLiteral("TransactionNotifier"));

// After catching() has run, exactly one of the two is set: `value` on success, `error` on failure.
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
        // If the exception went on from here, a failed accounts request would end loadData before
        // the categories request had been awaited.
        loaded.error = std::current_exception();
    }
    co_return loaded;
}

}  // namespace

TransactionNotifier::TransactionNotifier(TransactionRemoteDataSource& source) : StateNotifier({}), _source(source) {}

TransactionNotifier::~TransactionNotifier() { *_alive = false; }

QCoro::Task<void> TransactionNotifier::loadData() {
    // The notifier is the owner of this flag, so the weak pointer expires with it. After each
    // await, lock() must be checked before a member is touched, because the notifier may be gone
    // by then.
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
    // Read again, since `loading` was moved away and the state may have changed during the wait,
    // for example by a submission that set isSubmitting.
    TransactionState next = state();
    next.isLoading = false;
    if (accounts.error || categories.error) {
        // When both requests failed, the accounts error is the one logged and shown. One failure
        // is enough to leave both lists as they were, even if the other request brought a new
        // list.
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

QCoro::Task<bool> TransactionNotifier::createTransaction(TransactionCreatePayload payload, QString signature, QString sameAs) {
    const std::weak_ptr<bool> alive = _alive;
    TransactionState submitting = state();
    submitting.isSubmitting = true;
    submitting.error.reset();
    setState(std::move(submitting));
    kTransactionNotifierLog.info(QStringLiteral("Creating transaction of type: ") + wireString(payload.type));
    // An empty `sameAs` means a new operation; otherwise the kept one is sent again under that
    // key. Only one branch is evaluated, so the payload and signature are moved once.
    QCoro::Task<Result<TransactionResponse>> sending =
        sameAs.isEmpty() ? _operations.create(std::move(payload), std::move(signature))
                         : _operations.again(std::move(payload), std::move(sameAs), std::move(signature));
    const Result<TransactionResponse> outcome = co_await std::move(sending);
    // Two things can go wrong: the call itself fails and `outcome` holds a Failure, or an answer
    // came whose `success` is false.
    const bool created = outcome && outcome->success;
    // The caller still learns the real result when the notifier is gone; only the state update is
    // dropped.
    if (!alive.lock()) co_return created;
    TransactionState next = state();
    next.isSubmitting = false;
    if (!outcome) {
        const Failure& failure = outcome.error();
        // The marker stands at the very start so that a reader of the error can tell this case
        // from a plain failure: a message "timeout" becomes "OUTCOME_UNKNOWN: timeout".
        next.error = is<OutcomeUnknownFailure>(failure) ? kOutcomeUnknown + QStringLiteral(": ") + failure.message()
                                                        : failureMessage(failure);
    } else if (!created) {
        // Refused in the answer: its words as they came, which the dialog reads.
        const QString message = outcome->message.value_or(QStringLiteral("Failed to create transaction"));
        kTransactionNotifierLog.warning(QStringLiteral("Transaction creation failed - ") + message);
        next.error = message;
    }
    setState(std::move(next));
    co_return created;
}

// The shared pointer carries a deleter that does nothing, because releasing it must not free an
// object it does not own.
const state::Provider<TransactionRemoteDataSource> transactionDataSourceProvider{
    QStringLiteral("transactionDataSourceProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<TransactionRemoteDataSource>(&serviceLocator().get<TransactionRemoteDataSource>(),
                                                            [](TransactionRemoteDataSource*) {});
    }};

const state::Provider<TransactionNotifier> transactionProvider{
    QStringLiteral("transactionProvider"), [](state::ProviderContainer& container) {
        // The notifier and its repository hold plain references to the data source, so the source
        // must outlive them.
        return std::make_shared<TransactionNotifier>(container.read(transactionDataSourceProvider));
    }};

}  // namespace quenla
