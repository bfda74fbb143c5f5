#pragma once

#include "core/di/service_locator.h"
#include "data/models/session_context.h"
#include "services/storage/storage_service.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>

namespace quenla {

// What the start decision needs of the session holder: the saved session made current.
class SessionRestore {
public:
    virtual ~SessionRestore() = default;
    // The saved session context, now the current one, or none when nothing can be restored.
    virtual QCoro::Task<std::optional<SessionContext>> restoreSession() = 0;
};

// The restore of the service locator's SessionService; without start-up there is no saved session.
class LocatorSessionRestore final : public SessionRestore {
public:
    QCoro::Task<std::optional<SessionContext>> restoreSession() override;
};

// Sends the completions kept owed for money taken here at start-up, before the lock screen is
// passed and before any catalogue work.
class OwedAtStart {
public:
    virtual ~OwedAtStart() = default;
    virtual void send() = 0;
};

// The service locator's ticket repository sends them; without start-up there is none.
class LocatorOwedAtStart final : public OwedAtStart {
public:
    void send() override;
};

// Opens a link in the browser of the platform.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // False when the platform could not open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

class DesktopLinkOpener final : public LinkOpener {
public:
    bool openUrl(const QUrl& url) override;
};

// The service locator's StorageService; a view loaded without start-up gets empty stores of its own.
std::shared_ptr<StorageService> locatorStorageService();

extern const state::Provider<StorageService> storageServiceProvider;

extern const state::Provider<SessionRestore> sessionRestoreProvider;

extern const state::Provider<LinkOpener> linkOpenerProvider;

extern const state::Provider<OwedAtStart> owedAtStartProvider;

}  // namespace quenla
