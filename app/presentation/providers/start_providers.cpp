#include "presentation/providers/start_providers.h"

#include "core/utils/logger.h"

#include <QDesktopServices>

namespace quenla {

QCoro::Task<std::optional<SessionContext>> NoSessionRestore::restoreSession() {
    Logger(QStringLiteral("SessionRestore")).info(QStringLiteral("no session holder yet: nothing restored"));
    co_return std::nullopt;
}

std::shared_ptr<StorageService> locatorStorageService() {
    if (serviceLocator().isRegistered<StorageService>())
        return std::shared_ptr<StorageService>(&serviceLocator().get<StorageService>(), [](StorageService*) {});
    Logger(QStringLiteral("StorageService")).info(QStringLiteral("not registered; the view reads empty stores"));
    struct Stores {
        securestore::MemorySecureStore secure;
        prefs::MemoryPreferencesStore prefs;
        StorageService storage{secure, prefs};
    };
    auto stores = std::make_shared<Stores>();
    return std::shared_ptr<StorageService>(stores, &stores->storage);
}

bool DesktopLinkOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace quenla
