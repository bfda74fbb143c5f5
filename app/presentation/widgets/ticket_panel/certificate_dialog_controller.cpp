#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/localization/localization.h"
#include "core/network/send_once.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>

#include <stdexcept>

namespace quenla {

namespace {
const QString kError = QStringLiteral("certificate.error");
const QString kUnknown = QStringLiteral("certificate.outcomeUnknown");
const Logger kCertificateDialogLog(QStringLiteral("CertificateDialog"));

// Why the certificate found cannot pay `amount`; empty when it can.
QString refusalKey(const std::optional<GiftCertificate>& certificate, money::Kopecks amount) {
    if (!certificate) return QStringLiteral("certificate.notFound");
    if (!certificate->isValid()) return QStringLiteral("certificate.state.") + certificate->state;
    if (!coversAmount(certificate, amount)) return QStringLiteral("certificate.notEnough");
    return {};
}
}  // namespace

CertificateDialogController::CertificateDialogController(QObject* parent) : ShiftDialogController(parent) {}

void CertificateDialogController::setup(QString ticketUuid, money::Kopecks amount, CertificateApi* api) {
    _ticketUuid = std::move(ticketUuid);
    _amount = amount;
    _api = api;
    emit changed();
}

QString CertificateDialogController::amountText() const { return toCurrency(_amount.amount()); }

QString CertificateDialogController::balanceText() const {
    return _certificate ? toCurrency(_certificate->balance) : QString();
}

bool CertificateDialogController::mainEnabled() const {
    if (_busy) return false;
    return canRedeem() || !certificateCode(_code).isEmpty();
}

QString CertificateDialogController::messageText() const {
    if (_messageKey.isEmpty()) return {};
    const QHash<QString, QString> status{{QStringLiteral("status"), QString::number(_answered.value_or(0))}};
    if (_answered && _messageKey == kError) return translate(QStringLiteral("certificate.answeredError"), status);
    if (_answered && _messageKey == kUnknown) return translate(QStringLiteral("certificate.answeredUnknown"), status);
    return translate(_messageKey);
}

void CertificateDialogController::codeEdited(const QString& text) {
    guardEntry("OknoSertifikata.kodEdited", [&] {
        _code = text;
        _certificate.reset();
        _messageKey.clear();
        _answered.reset();
        emit changed();
    });
}

void CertificateDialogController::check() {
    guardEntry("OknoSertifikata.check", [&] { startDetached(checkCertificate(), QStringLiteral("check a gift certificate")); });
}

void CertificateDialogController::main() {
    guardEntry("OknoSertifikata.main", [&] {
        if (canRedeem()) startDetached(redeem(), QStringLiteral("hold on a gift certificate"));
        else startDetached(checkCertificate(), QStringLiteral("check a gift certificate"));
    });
}

void CertificateDialogController::cancel() {
    guardEntry("OknoSertifikata.cancel", [&] {
        if (!_busy) finish(false);
    });
}

QCoro::Task<void> CertificateDialogController::checkCertificate() {
    const QString code = certificateCode(_code);
    if (code.isEmpty() || _busy || !_api) co_return;
    QPointer<CertificateDialogController> self(this);
    _busy = true;
    _certificate.reset();
    _messageKey.clear();
    _answered.reset();
    emit changed();
    std::optional<GiftCertificate> found;
    bool failed = false;
    std::optional<int> answered;
    try {
        found = co_await _api->find(code);
    } catch (...) {
        failed = true;
        answered = answeredStatusOf(std::current_exception());
    }
    if (!self || !_shown) co_return;
    // An answer for a code edited meanwhile is not this code's.
    if (certificateCode(_code) != code) {
        _busy = false;
        emit changed();
        emit attemptEnded();
        co_return;
    }
    if (failed) {
        _messageKey = kError;
        _answered = answered;
    } else {
        _certificate = found;
        _messageKey = refusalKey(found, _amount);
    }
    _busy = false;
    emit changed();
    emit attemptEnded();
}

QCoro::Task<void> CertificateDialogController::redeem() {
    if (_busy || !canRedeem() || !_api) co_return;
    QPointer<CertificateDialogController> self(this);
    _busy = true;
    _messageKey.clear();
    _answered.reset();
    emit changed();
    CertificateApi* api = _api;
    const QString code = _certificate->code;
    const QString ticketUuid = _ticketUuid;
    const money::Kopecks amount = _amount;

    // The balance right before the hold goes out: a hold whose answer is lost is read back
    // against it, never against an older check.
    std::optional<GiftCertificate> fresh;
    bool unread = false;
    std::optional<int> answered;
    try {
        QCoro::Task<std::optional<GiftCertificate>> reading = api->find(code);
        fresh = co_await std::move(reading);
    } catch (...) {
        unread = true;
        answered = answeredStatusOf(std::current_exception());
        kCertificateDialogLog.info(QStringLiteral("No hold: the certificate could not be read before it - ") + describeError(std::current_exception()));
    }
    if (!self || !_shown) co_return;
    const std::optional<money::Kopecks> before =
        fresh && fresh->hasBalance ? money::Kopecks::fromAmount(fresh->balance) : std::nullopt;
    const QString refused = unread ? kError : refusalKey(fresh, amount);
    if (!refused.isEmpty() || !before) {
        _busy = false;
        if (!unread) _certificate = fresh;
        // A certificate that would pay but gives no balance to read a lost hold back against.
        _messageKey = refused.isEmpty() ? kError : refused;
        if (unread) _answered = answered;
        emit changed();
        emit attemptEnded();
        co_return;
    }

    auto holding = sendOnce([api, ticketUuid, code, amount] { return api->hold(ticketUuid, code, amount); },
                            [api, code, before = *before, amount]() -> QCoro::Task<bool> {
                                QCoro::Task<std::optional<GiftCertificate>> reading = api->find(code);
                                const std::optional<GiftCertificate> now = co_await std::move(reading);
                                switch (lostHoldReadBack(before, now, amount)) {
                                case LostHold::held: co_return true;
                                case LostHold::notHeld: co_return false;
                                case LostHold::unknown: break;
                                }
                                throw std::runtime_error(
                                    now && now->hasBalance
                                        ? QStringLiteral("the balance moved from %1 to %2, not by the amount held")
                                              .arg(toCurrency(before.amount()), toCurrency(now->balance))
                                              .toStdString()
                                        : std::string("the certificate's answer gives no balance"));
                            },
                            kCertificateDialogLog, QStringLiteral("A certificate hold"), HeldThere::aMomentAgo);
    const SendOutcome held = co_await std::move(holding);
    if (!self || !_shown) co_return;
    _busy = false;
    _answered = held.answeredStatus;
    if (held == SentOnce::notDone) _messageKey = kError;
    if (held == SentOnce::unknown) {
        _holdUnknown = true;
        _messageKey = kUnknown;
    }
    emit changed();
    if (held == SentOnce::done) finish(true);
    emit attemptEnded();
}

QCoro::Task<CertificateHoldOutcome> payWithCertificate(QQuickItem* host, QString ticketUuid, money::Kopecks amount) {
    CertificateApi* api = &appContainer().read(certificateApiProvider);
    const auto unknown = std::make_shared<bool>(false);
    const std::function<void(ShiftDialogController&)> prepare = [ticketUuid, amount, api, unknown](ShiftDialogController& c) {
        auto* dialog = qobject_cast<CertificateDialogController*>(&c);
        if (!dialog) return;
        dialog->setup(ticketUuid, amount, api);
        QObject::connect(dialog, &CertificateDialogController::changed, dialog,
                         [dialog, unknown] { *unknown = *unknown || dialog->holdUnknown(); });
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("CertificateDialog.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    if (answer == true) co_return CertificateHoldOutcome::held;
    co_return *unknown ? CertificateHoldOutcome::unknown : CertificateHoldOutcome::notHeld;
}

}  // namespace quenla
