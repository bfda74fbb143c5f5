/*
 * Decides from a PIN whether its holder may open a shift, on the till first and through the back
 * office only when the till knows no PIN to compare with. The till's verdict comes from the
 * admission list or, when no usable one is kept, from the login records of the register. The
 * default check takes the store, session and back office from the service locator and hands them
 * to the same path.
 */
#include "services/auth/pin_pidtverdzhennya.h"

#include "core/di/service_locator.h"
#include "services/auth/auth_service.h"
#include "services/storage/storage_service.h"

#include <QJsonObject>

namespace quenla {

QString SesiyaDlyaPinuIzHranilishcha::institutionToken() const {
    return _storage.getInstitutionToken().value_or(QString());
}

std::optional<qint64> SesiyaDlyaPinuIzHranilishcha::cashRegisterId() const { return _storage.getCashRegisterId(); }

bool maeParvoVidkrytyZminu(const QJsonValue& staff) {
    const QJsonValue role = staff.toObject().value(QStringLiteral("role"));
    if (!role.isObject()) return false;
    // Only a JSON boolean counts: "open_shift" given as 1 or as the text "true" grants nothing.
    const QJsonValue right = role.toObject().value(QStringLiteral("open_shift"));
    return right.isBool() && right.toBool();
}

namespace {

VerdyktPinu verdykt(OflajnPin& oflajnPin, std::optional<qint64> cashRegisterId, const QString& pin,
                    const QString& institutionToken) {
    // A usable list settles the verdict alone. The login records below are read only when
    // poDopusku returns nothing at all, not when its result lacks a staff record.
    if (const std::optional<DopuskRezultat> dopusk = oflajnPin.poDopusku(pin, institutionToken)) {
        if (!dopusk->sotrudnik) return VerdyktPinu::nevirnyj;
        return maeParvoVidkrytyZminu(*dopusk->sotrudnik) ? VerdyktPinu::dozvoleno : VerdyktPinu::bezPrava;
    }
    if (!cashRegisterId) return VerdyktPinu::nevidomyj;
    // This call has to come before estZapisiKassy: it deletes stale records, so a register left
    // with none yields nevidomyj instead of nevirnyj.
    const std::optional<QJsonObject> answer = oflajnPin.proverit(*cashRegisterId, pin, institutionToken);
    if (!answer)
        return oflajnPin.estZapisiKassy(*cashRegisterId, institutionToken) ? VerdyktPinu::nevirnyj : VerdyktPinu::nevidomyj;
    // The PIN has matched by now, so an answer without a staff map means a missing right, not a
    // wrong PIN.
    const QJsonValue staff = answer->value(QStringLiteral("staff"));
    return staff.isObject() && maeParvoVidkrytyZminu(staff) ? VerdyktPinu::dozvoleno : VerdyktPinu::bezPrava;
}

}  // namespace

QCoro::Task<VerdyktPinu> perevirytyPinNaZminu(std::optional<qint64> cashRegisterId, OflajnPin& oflajnPin,
                                              QString pin, QString institutionToken) {
    const VerdyktPinu result = verdykt(oflajnPin, cashRegisterId, pin, institutionToken);
    // With the limits in OflajnPin, four wrong PINs in a row return nevirnyj; the fifth gets a
    // pause of 30000 ms back and throws.
    if (result == VerdyktPinu::dozvoleno) oflajnPin.otmetitProverku(true);
    if (result == VerdyktPinu::nevirnyj) {
        // The wrong PIN that starts the pause says it instead of its verdict.
        if (const std::optional<qint64> pause = oflajnPin.otmetitProverku(false)) throw OflajnPinZaderzhka(*pause);
    }
    co_return result;
}

QCoro::Task<VerdyktPinu> checkPinForShiftRight(std::optional<qint64> cashRegisterId, OflajnPin& oflajnPin,
                                               AuthService* backOffice, QString pin, QString institutionToken) {
    // The awaited check gets a copy of the PIN, which keeps the original intact for the move into
    // the back office call.
    const VerdyktPinu onTill = co_await perevirytyPinNaZminu(cashRegisterId, oflajnPin, pin, institutionToken);
    if (onTill != VerdyktPinu::nevidomyj || !backOffice) co_return onTill;
    co_return co_await backOffice->checkPinWithBackOffice(std::move(pin));
}

QCoro::Task<VerdyktPinu> perevirkaPinuZaZamovchuvannyam(QString pin) {
    locator::Locator& locator = serviceLocator();
    const SesiyaDlyaPinu& sesiya = locator.get<SesiyaDlyaPinu>();
    AuthService* backOffice = locator.isRegistered<AuthService>() ? &locator.get<AuthService>() : nullptr;
    co_return co_await checkPinForShiftRight(sesiya.cashRegisterId(), locator.get<OflajnPin>(), backOffice,
                                             std::move(pin), sesiya.institutionToken());
}

}  // namespace quenla
