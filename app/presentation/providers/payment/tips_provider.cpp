/*
 * Loads the tip total of a ticket by its numeric id, on request of the keyed family, through a
 * detached coroutine that ends by resolving or failing its completer.
 */
#include "presentation/providers/payment/tips_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/utils/detached_task.h"

namespace quenla {

const state::Provider<TipsApi> tipsApiProvider{
    QStringLiteral("tipsApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<TipsApi>(serviceLocator().get<ApiClient>());
    }};

// `api` is held by reference across the await, so it has to outlive the load.
QCoro::Task<void> loadTips(TipsApi& api, qint64 ticketId, TicketTips::Completer done) {
    money::Kopecks total;
    QString failure;
    try {
        total = co_await api.ticketTotal(ticketId);
    } catch (...) {
        failure = failureMessage(std::current_exception());
        if (failure.isEmpty()) failure = describeError(std::current_exception());
    }
    // A null `failure` means nothing was thrown; a total of zero is therefore a normal result and
    // not mistaken for an error.
    if (failure.isNull()) done.resolve(total);
    else done.fail(failure);
}

const state::Provider<TicketTips> ticketTipsProvider{
    QStringLiteral("ticketTipsProvider"), [](state::ProviderContainer& container) {
        TipsApi& api = container.read(tipsApiProvider);
        return std::make_shared<TicketTips>([&api](const qint64& ticketId, TicketTips::Completer done) {
            startDetached(loadTips(api, ticketId, std::move(done)), QStringLiteral("Ticket tips: loading"));
        });
    }};

}  // namespace quenla
