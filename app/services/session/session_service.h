#pragma once

#include "core/utils/logger.h"
#include "data/models/auth_model.h"
#include "data/models/session_context.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quenla {

class StorageService;

// Builds, keeps and saves the current session context. The one copy in memory is
// `currentSession`; the stored copy is the JSON text plus the single values it was built from.
class SessionService {
public:
    explicit SessionService(StorageService& storage) : _storage(storage) {}
    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

    // Builds the context of a PIN login, makes it current and saves it. A login that names no
    // shift keeps the shift the session held on the same register as its last closed shift.
    // Throws an exception "Failed to initialize session" on any failure.
    QCoro::Task<void> initializeSession(SessionCashRegister cashRegister, SessionInstitution institution,
                                        std::optional<QList<LegalEntity>> legalEntities, PinLoginResponse loginResponse);
    // The saved session, read from its JSON text or rebuilt from the single stored values;
    // nothing without a stored login. A text that cannot be read, or that holds an older session
    // (another staff member or register than the single values), is rebuilt with no rights:
    // the PIN login gives them. Never throws.
    QCoro::Task<std::optional<SessionContext>> restoreSession();
    // Replaces the shift of the current session and saves it; nothing without a session. Never throws.
    QCoro::Task<void> updateShift(Shift shift);
    // Tells of each shift the current session took through updateShift, whoever asked for it.
    [[nodiscard]] state::Subscription onShiftUpdated(std::function<void()> listener);

    const std::optional<SessionContext>& currentSession() const { return _currentSession; }

    // Local date and time with its UTC offset, as the till writes its own times.
    static QString localNowIso();
    // The shift as the session keeps it once it is known to be closed: the same id and start,
    // closed now.
    static Shift closedNow(Shift shift);

private:
    QCoro::Task<void> saveSessionToStorage(SessionContext context);
    std::optional<SessionContext> rebuildFromSingleValues() const;
    void makeCurrent(SessionContext context);
    std::optional<SessionContext> currentCopy() const;

    StorageService& _storage;
    Logger _log{QStringLiteral("SessionService")};
    std::optional<SessionContext> _currentSession;
    state::ValueNotifier<quint64> _shiftUpdates{0};
};

}  // namespace quenla
