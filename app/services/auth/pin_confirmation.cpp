#include "services/auth/pin_confirmation.h"

#include "core/di/service_locator.h"
#include "services/auth/auth_service.h"
#include "services/storage/storage_service.h"

#include <QJsonObject>

namespace quenla {

QString StoredPinSession::institutionToken() const {
    return _storage.getInstitutionToken().value_or(QString());
}

std::optional<qint64> StoredPinSession::cashRegisterId() const { return _storage.getCashRegisterId(); }

bool mayOpenShift(const QJsonValue& staff) {
    const QJsonValue role = staff.toObject().value(QStringLiteral("role"));
    if (!role.isObject()) return false;
    const QJsonValue right = role.toObject().value(QStringLiteral("open_shift"));
    return right.isBool() && right.toBool();
}

namespace {

PinVerdict verdict(OfflinePin& offlinePin, std::optional<qint64> cashRegisterId, const QString& pin,
                   const QString& institutionToken) {
    if (const std::optional<AdmissionResult> admission = offlinePin.byAdmission(pin, institutionToken)) {
        if (!admission->staff) return PinVerdict::wrong;
        return mayOpenShift(*admission->staff) ? PinVerdict::allowed : PinVerdict::noRight;
    }
    if (!cashRegisterId) return PinVerdict::unknown;
    const std::optional<QJsonObject> answer = offlinePin.checkPin(*cashRegisterId, pin, institutionToken);
    if (!answer)
        return offlinePin.hasRegisterRecords(*cashRegisterId, institutionToken) ? PinVerdict::wrong : PinVerdict::unknown;
    const QJsonValue staff = answer->value(QStringLiteral("staff"));
    return staff.isObject() && mayOpenShift(staff) ? PinVerdict::allowed : PinVerdict::noRight;
}

}  // namespace

QCoro::Task<PinVerdict> checkPinOnTill(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                       QString pin, QString institutionToken) {
    const PinVerdict result = verdict(offlinePin, cashRegisterId, pin, institutionToken);
    if (result == PinVerdict::allowed) offlinePin.recordVerdict(true);
    if (result == PinVerdict::wrong) {
        // The wrong PIN that starts the pause says it instead of its verdict.
        if (const std::optional<qint64> pause = offlinePin.recordVerdict(false)) throw OfflinePinPause(*pause);
    }
    co_return result;
}

QCoro::Task<PinVerdict> checkPinForShiftRight(std::optional<qint64> cashRegisterId, OfflinePin& offlinePin,
                                              AuthService* backOffice, QString pin, QString institutionToken) {
    const PinVerdict onTill = co_await checkPinOnTill(cashRegisterId, offlinePin, pin, institutionToken);
    if (onTill != PinVerdict::unknown || !backOffice) co_return onTill;
    co_return co_await backOffice->checkPinWithBackOffice(std::move(pin));
}

QCoro::Task<PinVerdict> defaultPinCheck(QString pin) {
    locator::Locator& locator = serviceLocator();
    const PinSession& session = locator.get<PinSession>();
    AuthService* backOffice = locator.isRegistered<AuthService>() ? &locator.get<AuthService>() : nullptr;
    co_return co_await checkPinForShiftRight(session.cashRegisterId(), locator.get<OfflinePin>(), backOffice,
                                             std::move(pin), session.institutionToken());
}

}  // namespace quenla
