/*
 * Turns a PIN into a verdict on whether its holder may open a shift. The till's own store is asked
 * first and its verdict is reported to the wrong-PIN count; only an unknown verdict moves on to
 * the back office, whose answer passes through the same count. The checks are coroutines, so a
 * pause thrown inside one surfaces where its task is awaited.
 */
#include "services/auth/pin_confirmation.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "data/models/auth_model.h"
#include "services/auth/auth_service.h"
#include "services/storage/storage_service.h"

#include <QJsonObject>

namespace quenla {

QString StoredPinSession::institutionToken() const {
    return _storage.getInstitutionToken().value_or(QString());
}

std::optional<qint64> StoredPinSession::cashRegisterId() const { return _storage.getCashRegisterId(); }

bool mayOpenShift(const QJsonValue& staff) {
    // toObject() gives an empty object for any other kind of value, so a staff value that is not a
    // map ends at the check below like a missing role.
    const QJsonValue role = staff.toObject().value(QStringLiteral("role"));
    if (!role.isObject()) return false;
    try {
        return StaffRole::fromJson(role.toObject()).openShift;
    } catch (const FormatException&) {
        return false;  // a role that cannot be read grants nothing
    }
}

namespace {

PinVerdict verdict(OfflinePin& offlinePin, std::optional<qint64> cashRegisterId, const QString& pin,
                   const QString& institutionToken) {
    // An empty outer optional means no usable list, and the login records are tried next. A list
    // without a match is final: the PIN is wrong even if a login record would accept it.
    if (const std::optional<AdmissionResult> admission = offlinePin.byAdmission(pin, institutionToken)) {
        if (!admission->staff) return PinVerdict::wrong;
        return mayOpenShift(*admission->staff) ? PinVerdict::allowed : PinVerdict::noRight;
    }
    // Login records are looked up by register, so without an id the PIN is unknown rather than
    // wrong and does not count towards the pause.
    if (!cashRegisterId) return PinVerdict::unknown;
    const std::optional<QJsonObject> answer = offlinePin.checkPin(*cashRegisterId, pin, institutionToken);
    if (!answer)
        return offlinePin.hasRegisterRecords(*cashRegisterId, institutionToken) ? PinVerdict::wrong : PinVerdict::unknown;
    const QJsonValue staff = answer->value(QStringLiteral("staff"));
    return staff.isObject() && mayOpenShift(staff) ? PinVerdict::allowed : PinVerdict::noRight;
}

// The verdict told to the wrong-PIN count: a wrong PIN counts, an allowed one resets it. The
// wrong PIN that starts the pause says it instead of its verdict.
PinVerdict counted(OfflinePin& offlinePin, PinVerdict result) {
    // noRight and unknown pass through without touching the count.
    if (result == PinVerdict::allowed) offlinePin.recordVerdict(true);
    if (result == PinVerdict::wrong) {
        if (const std::optional<qint64> pause = offlinePin.recordVerdict(false)) throw OfflinePinPause(*pause);
    }
    return result;
}

}  // namespace

QCoro::Task<PinVerdict> checkPinOnTill(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                       QString pin, QString institutionToken) {
    co_return counted(offlinePin, verdict(offlinePin, cashRegisterId, pin, institutionToken));
}

QCoro::Task<PinVerdict> checkPinForShiftRight(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                              AuthService* backOffice, QString pin, QString institutionToken) {
    // The PIN is copied here, not moved, because the back office may still need it below.
    const PinVerdict onTill = co_await checkPinOnTill(cashRegisterId, offlinePin, pin, institutionToken);
    // Only unknown goes further, and the count ignores unknown, so one attempt is never counted
    // twice.
    if (onTill != PinVerdict::unknown || !backOffice) co_return onTill;
    // The back office's word counts towards the same pause as the till's own.
    const PinVerdict remote = co_await backOffice->checkPinWithBackOffice(std::move(pin));
    co_return counted(offlinePin, remote);
}

QCoro::Task<PinVerdict> defaultPinCheck(QString pin) {
    locator::Locator& locator = serviceLocator();
    const PinSession& session = locator.get<PinSession>();
    // Without a registered AuthService the pointer stays null and the till's verdict is the final
    // one.
    AuthService* backOffice = locator.isRegistered<AuthService>() ? &locator.get<AuthService>() : nullptr;
    co_return co_await checkPinForShiftRight(session.cashRegisterId(), locator.get<OfflinePin>(), backOffice,
                                             std::move(pin), session.institutionToken());
}

}  // namespace quenla
