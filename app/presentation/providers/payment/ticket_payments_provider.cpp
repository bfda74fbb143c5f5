/*
 * Loads a ticket's payment lines for the keyed family, which starts one detached coroutine per
 * requested uuid. The coroutine reports back only through its completer, with either the lines or
 * a failure text, so errors from the request do not escape it.
 */
#include "presentation/providers/payment/ticket_payments_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/failure_text.h"
#include "core/network/path_segment.h"
#include "core/utils/detached_task.h"
#include "domain/payment/payment_lines.h"

namespace quenla {

// The uuid is taken by value because the coroutine outlives the call that passed it by reference;
// `client` is only referenced and must outlive the load.
QCoro::Task<void> loadTicketPayments(ApiClient& client, QString ticketUuid, TicketPayments::Completer done) {
    QList<PaymentLine> lines;
    QString failure;
    try {
        const ApiResponse response = co_await client.get(QStringLiteral("/tickets/") + pathSegment(ticketUuid));
        // Parsing stays inside the try, so an answer that makes it throw fails the load like a
        // network error.
        lines = paymentLinesFromAnswer(response.json());
    } catch (...) {
        failure = failureMessage(std::current_exception());
        if (failure.isEmpty()) failure = describeError(std::current_exception());
    }
    if (failure.isNull()) done.resolve(std::move(lines));
    else done.fail(failure);
}

const state::Provider<ApiClient> ticketPaymentsClientProvider{
    QStringLiteral("ticketPaymentsClientProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<ApiClient>(&serviceLocator().get<ApiClient>(), [](ApiClient*) {});
    }};

const state::Provider<TicketPayments> ticketPaymentsProvider{
    QStringLiteral("ticketPaymentsProvider"), [](state::ProviderContainer& container) {
        ApiClient& client = container.read(ticketPaymentsClientProvider);
        return std::make_shared<TicketPayments>([&client](const QString& uuid, TicketPayments::Completer done) {
            startDetached(loadTicketPayments(client, uuid, std::move(done)), QStringLiteral("Ticket payments: loading"));
        });
    }};

}  // namespace quenla
