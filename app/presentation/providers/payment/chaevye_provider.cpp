/*
 * Loads the tips total of a ticket and reports it through a completer. Reading the ticket-keyed
 * holder's provider first obtains the API client; each load then runs as a detached coroutine that
 * ends in either resolve or fail.
 */
#include "presentation/providers/payment/chaevye_provider.h"

#include "core/di/service_locator.h"
#include "core/errors/tekst_otkaza.h"
#include "core/utils/detached_task.h"

namespace quenla {

const state::Provider<ChaevyeApi> chaevyeApiProvider{
    QStringLiteral("chaevyeApiProvider"), [](state::ProviderContainer&) {
        // The locator owns the client for the whole process.
        return std::make_shared<ChaevyeApi>(serviceLocator().get<ApiClient>());
    }};

QCoro::Task<void> zagruzitChaevye(ChaevyeApi& api, qint64 ticketId, ChaevyeCheka::Completer done) {
    money::Kopecks itog;
    QString failure;
    try {
        // An exception must not leave this detached task unanswered: it becomes failure text, with
        // describeError filling in when tekstOtkaza gives none.
        itog = co_await api.itogCheka(ticketId);
    } catch (...) {
        failure = tekstOtkaza(std::current_exception());
        if (failure.isEmpty()) failure = describeError(std::current_exception());
    }
    // A default QString is null, so null here means no exception was caught.
    if (failure.isNull()) done.resolve(itog);
    else done.fail(failure);
}

const state::Provider<ChaevyeCheka> chaevyeChekaProvider{
    QStringLiteral("chaevyeChekaProvider"), [](state::ProviderContainer& container) {
        ChaevyeApi& api = container.read(chaevyeApiProvider);
        return std::make_shared<ChaevyeCheka>([&api](const qint64& ticketId, ChaevyeCheka::Completer done) {
            startDetached(zagruzitChaevye(api, ticketId, std::move(done)), QStringLiteral("Ticket tips: loading"));
        });
    }};

}  // namespace quenla
