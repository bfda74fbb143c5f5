/*
 * Fetches a ticket by uuid and turns the response body into payment lines for a holder keyed by
 * that uuid. The holder's provider takes the client from its own provider, so the client can be
 * replaced separately, and starts each load as a detached coroutine that resolves or fails the
 * completer.
 */
#include "presentation/providers/payment/oplaty_cheka_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/tekst_otkaza.h"
#include "core/network/path_segment.h"
#include "core/utils/detached_task.h"
#include "domain/payment/oplaty.h"

namespace quenla {

// The uuid is taken by value because the coroutine outlives the caller's reference once it
// suspends.
QCoro::Task<void> zavantazhytyOplatyCheka(ApiClient& client, QString ticketUuid, OplatyCheka::Completer done) {
    QList<PaymentLine> lines;
    QString failure;
    try {
        const ApiResponse response = co_await client.get(QStringLiteral("/tickets/") + pathSegment(ticketUuid));
        // Parsing stays inside the try, so a body that makes it throw ends in fail just like a
        // failed request.
        lines = ryadkyOplatyZVidpovidi(response.body);
    } catch (...) {
        failure = tekstOtkaza(std::current_exception());
        if (failure.isEmpty()) failure = describeError(std::current_exception());
    }
    if (failure.isNull()) done.resolve(std::move(lines));
    else done.fail(failure);
}

// The shared pointer has an empty deleter: releasing it must not destroy a client it does not own.
const state::Provider<ApiClient> oplatyChekaClientProvider{
    QStringLiteral("oplatyChekaClientProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<ApiClient>(&serviceLocator().get<ApiClient>(), [](ApiClient*) {});
    }};

const state::Provider<OplatyCheka> oplatyChekaProvider{
    QStringLiteral("oplatyChekaProvider"), [](state::ProviderContainer& container) {
        ApiClient& client = container.read(oplatyChekaClientProvider);
        return std::make_shared<OplatyCheka>([&client](const QString& uuid, OplatyCheka::Completer done) {
            startDetached(zavantazhytyOplatyCheka(client, uuid, std::move(done)), QStringLiteral("Ticket payments: loading"));
        });
    }};

}  // namespace quenla
