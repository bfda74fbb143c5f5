/*
 * Keeps the current session in memory and mirrors it to storage. A login and a restore both pass
 * through makeCurrent, which also hands the institution to the currency service; updateShift
 * replaces the shift and leaves the currency alone. Saving writes the single values first and the
 * JSON text last, so a restore can compare the two, and where they disagree it builds a poorer
 * session from the single values.
 */
#include "services/session/session_service.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "services/currency/currency_service.h"
#include "services/storage/storage_service.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <exception>
#include <variant>

namespace quenla {

namespace {

// "12" gives 12; "12a", an empty text or a number beyond 64 bits gives 0.
qint64 decimalOrZero(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

std::optional<SessionContext> SessionService::currentCopy() const {
    // A copy made here: the task's promise may move from what it is given.
    return _currentSession;
}

QString SessionService::localNowIso() {
    const QDateTime local = appClock().now().toLocalTime();
    // Qt writes no offset for a plain local time, so the value is first given a fixed one: 10:15
    // UTC, two hours ahead, ends as 12:15:00.000+02:00.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

Shift SessionService::closedNow(Shift shift) {
    shift.status = QStringLiteral("CLOSED");
    shift.closedAt = localNowIso();
    return shift;
}

void SessionService::makeCurrent(SessionContext context) {
    _currentSession = std::move(context);
    // The institution is read from the stored session, as the argument has been moved from.
    currencyService().updateFromInstitution(_currentSession->institution);
}

QCoro::Task<void> SessionService::initializeSession(SessionCashRegister cashRegister, SessionInstitution institution,
                                                    std::optional<QList<LegalEntity>> legalEntities,
                                                    PinLoginResponse loginResponse) {
    // Only the building of the context can fail the login. The save comes after this block and
    // catches its own errors, so a storage failure is logged and the session stands.
    try {
        SessionContext context;
        context.user = SessionUser::fromStaffUser(loginResponse.user);
        context.cashRegister = std::move(cashRegister);
        context.institution = std::move(institution);
        context.shift = loginResponse.shift;
        // A login that names no shift keeps the register's shift closed last, so that its X and Z
        // stay within reach; one held open here is no longer open at the back office.
        if (!context.shift && _currentSession && _currentSession->cashRegister.id == context.cashRegister.id) {
            // Runs before makeCurrent, which overwrites the old session. If that session holds
            // shift 7 open, a copy of 7 marked closed is kept; if 7 is closed already, it is kept
            // with its own closing time; if there is no shift, the last closed one is passed on.
            const std::optional<Shift>& held = _currentSession->shift;
            context.lastClosedShift = !held ? _currentSession->lastClosedShift
                                            : held->isOpen() ? closedNow(*held) : held;
        }
        context.legalEntities = std::move(legalEntities);
        context.isOnline = true;
        context.lastSyncTime = localNowIso();
        makeCurrent(std::move(context));
    } catch (...) {
        _log.error(QStringLiteral("Error initializing session: ") + describeError(std::current_exception()));
        throw StateError(QStringLiteral("Failed to initialize session"));
    }
    co_await saveSessionToStorage(*_currentSession);
    _log.info(QStringLiteral("Session started for user %1 at cash register %2").arg(_currentSession->user.id).arg(
        _currentSession->cashRegister.id));
}

// An error among the single values ends the save before the JSON text, which then stays as it was.
// An error in the text leaves the new single values in place. Neither reaches the caller.
QCoro::Task<void> SessionService::saveSessionToStorage(SessionContext context) {
    try {
        _storage.saveUserId(QString::number(context.user.id));
        _storage.saveCashRegisterInfo(context.cashRegister.id, context.cashRegister.isFiscal, context.cashRegister.name);
        _storage.saveInstitutionInfo(context.institution.id, context.institution.title, context.institution.timezone);
        if (context.shift) _storage.saveShiftId(context.shift->id);
    } catch (...) {
        _log.error(QStringLiteral("Error saving session to storage: ") + describeError(std::current_exception()));
        co_return;
    }
    try {
        const QByteArray json = QJsonDocument(context.toJson()).toJson(QJsonDocument::Compact);
        _storage.saveSessionContext(QString::fromUtf8(json));
    } catch (...) {
        _log.warning(QStringLiteral("Could not save session JSON: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<std::optional<SessionContext>> SessionService::restoreSession() {
    try {
        if (!_storage.hasStoredSession()) co_return std::nullopt;

        const std::optional<QString> stored = _storage.getSessionContext();
        if (stored && !stored->isEmpty()) {
            // A failure in this inner block does not end the restore: broken JSON, a text that is
            // not an object and an older session all throw to the same handler, and the rebuild
            // below follows.
            try {
                QJsonParseError parseError;
                const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
                if (parseError.error != QJsonParseError::NoError)
                    throw FormatException(QStringLiteral("session JSON: ") + parseError.errorString());
                if (!document.isObject()) throw FormatException(QStringLiteral("session JSON: not an object"));
                SessionContext context = SessionContext::fromJson(document.object());
                // A save that failed after the single values were written leaves an older text,
                // another staff member's or another register's: not this login's session.
                const std::optional<QString> userId = _storage.getUserId();
                // With user "12" and register 3 stored, a text of user 9 or of register 4 is
                // refused. A missing register id equals no number and is refused too.
                if (!userId || decimalOrZero(*userId) != context.user.id ||
                    _storage.getCashRegisterId() != context.cashRegister.id)
                    throw FormatException(QStringLiteral("session JSON: an older session, not this login's"));
                makeCurrent(std::move(context));
                _log.info(QStringLiteral("Session restored"));
                co_return currentCopy();
            } catch (...) {
                _log.warning(QStringLiteral("Failed to parse session JSON, trying reconstruction: ") +
                             describeError(std::current_exception()));
            }
        }

        // The rebuilt session is not written back, so the next restore takes this way again unless
        // a save comes between.
        std::optional<SessionContext> rebuilt = rebuildFromSingleValues();
        if (!rebuilt) co_return std::nullopt;
        makeCurrent(std::move(*rebuilt));
        _log.info(QStringLiteral("Session rebuilt from stored values"));
        co_return currentCopy();
    } catch (...) {
        _log.error(QStringLiteral("Error restoring session: ") + describeError(std::current_exception()));
        co_return std::nullopt;
    }
}

// The user and register ids are the least a session needs; other missing values get defaults. No
// shift is set here, so the result has none open and sales need one from elsewhere.
std::optional<SessionContext> SessionService::rebuildFromSingleValues() const {
    const std::optional<QString> userId = _storage.getUserId();
    const std::optional<qint64> cashRegisterId = _storage.getCashRegisterId();
    if (!userId || !cashRegisterId) return std::nullopt;

    SessionContext context;
    context.user.id = decimalOrZero(*userId);
    context.user.name = QStringLiteral("User");
    // No right: the role was in the session text that could not be read; the PIN login brings
    // the staff member's own.
    context.user.role = StaffRole{};

    context.cashRegister.id = *cashRegisterId;
    context.cashRegister.name = _storage.getCashRegisterName().value_or(QStringLiteral("Cash Register"));
    context.cashRegister.isFiscal = _storage.getCashRegisterIsFiscal();

    if (const auto institutionId = _storage.getInstitutionId()) {
        // The stored id is either a number or a text; a text that is not a number becomes 0.
        if (const auto* number = std::get_if<qint64>(&*institutionId)) context.institution.id = *number;
        else context.institution.id = decimalOrZero(std::get<QString>(*institutionId));
    }
    context.institution.title = _storage.getInstitutionName().value_or(QStringLiteral("Institution"));
    context.institution.timezone = _storage.getInstitutionTimezone();
    // The save keeps only id, title and time zone as single institution values, so these switches
    // are fixed ones and not the institution's own.
    context.institution.isInTheInstitution = true;
    context.institution.isTakeaway = true;
    context.institution.isDelivery = true;
    context.institution.isTables = true;
    context.institution.workWithKitchen = false;
    context.institution.preOrders = false;

    context.isOnline = true;
    context.lastSyncTime = localNowIso();
    return context;
}

QCoro::Task<void> SessionService::updateShift(Shift shift) {
    try {
        if (!_currentSession) {
            _log.warning(QStringLiteral("No session, shift %1 not applied").arg(shift.id));
            co_return;
        }
        _log.info(QStringLiteral("Updating shift to status: ") + shift.effectiveStatus());
        // The change is made on a copy, so the current session is replaced whole, with shift and
        // sync time together.
        SessionContext next = *_currentSession;
        next.shift = std::move(shift);
        next.lastSyncTime = localNowIso();
        // Copied, not moved: the save below still needs next.
        _currentSession = next;
        // Raised after the new session is in place, so a listener that reads currentSession finds
        // the new shift, but before the save, so storage may still hold the old one. A counter
        // gives a new value even when the same shift is set twice.
        _shiftUpdates.set(_shiftUpdates.state() + 1);
        co_await saveSessionToStorage(std::move(next));
    } catch (...) {
        _log.error(QStringLiteral("Error updating shift: ") + describeError(std::current_exception()));
    }
}

state::Subscription SessionService::onShiftUpdated(std::function<void()> listener) {
    // The counter values are dropped; a listener that wants the shift reads it from the session.
    return _shiftUpdates.listen([listener = std::move(listener)](const quint64&, const quint64&) { listener(); });
}

}  // namespace quenla
