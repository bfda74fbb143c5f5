/*
 * Ties the start of the app to the services in the locator: the saved session, the storage and the
 * ticket completions still owed. Each of these paths first checks that its service is registered
 * and otherwise falls back to no session, empty memory stores or sending nothing. Links go
 * straight to the desktop through Qt. The providers hand these implementations out behind their
 * interfaces.
 */
#include "presentation/providers/start_providers.h"

#include "data/repositories/ticket_repository.h"
#include "services/session/session_service.h"

#include "core/utils/logger.h"

#include <QDesktopServices>

namespace quenla {

QCoro::Task<std::optional<SessionContext>> LocatorSessionRestore::restoreSession() {
    if (!serviceLocator().isRegistered<SessionService>()) {
        Logger(QStringLiteral("SessionRestore")).info(QStringLiteral("no session service: nothing restored"));
        co_return std::nullopt;
    }
    std::optional<SessionContext> restored = co_await serviceLocator().get<SessionService>().restoreSession();
    co_return restored;
}

std::shared_ptr<StorageService> locatorStorageService() {
    // The empty deleter makes this a pointer without ownership: the locator keeps the service, and
    // dropping the last copy does not destroy it.
    if (serviceLocator().isRegistered<StorageService>())
        return std::shared_ptr<StorageService>(&serviceLocator().get<StorageService>(), [](StorageService*) {});
    Logger(QStringLiteral("StorageService")).info(QStringLiteral("not registered; the view reads empty stores"));
    // The order of the members matters: storage is built from the two stores, so they must be
    // constructed before it and destroyed after it.
    struct Stores {
        securestore::MemorySecureStore secure;
        prefs::MemoryPreferencesStore prefs;
        StorageService storage{secure, prefs};
    };
    auto stores = std::make_shared<Stores>();
    // Points at the storage but shares ownership of the whole Stores object, so both stores live
    // as long as the returned pointer or a copy of it. Another call builds new stores and sees
    // nothing written here.
    return std::shared_ptr<StorageService>(stores, &stores->storage);
}

bool DesktopLinkOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void LocatorOwedAtStart::send() {
    if (!serviceLocator().isRegistered<TicketRepository>()) return;
    serviceLocator().get<TicketRepository>().sendOwedCompletions();
}

const state::Provider<StorageService> storageServiceProvider{
    QStringLiteral("storageServiceProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<StorageService> { return locatorStorageService(); }};
const state::Provider<SessionRestore> sessionRestoreProvider{
    QStringLiteral("sessionRestoreProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<SessionRestore> { return std::make_shared<LocatorSessionRestore>(); }};
const state::Provider<LinkOpener> linkOpenerProvider{
    QStringLiteral("linkOpenerProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<LinkOpener> { return std::make_shared<DesktopLinkOpener>(); }};

const state::Provider<OwedAtStart> owedAtStartProvider{
    QStringLiteral("owedAtStartProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<OwedAtStart> { return std::make_shared<LocatorOwedAtStart>(); }};

}  // namespace quenla
