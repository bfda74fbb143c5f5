/*
 * Pays a ticket amount with a gift certificate: the typed code is looked up, and a certificate
 * that covers the amount turns the main button from checking to holding. A hold that succeeds
 * closes the dialog; one whose answer was lost blocks a second hold until a read-back shows that
 * it does not stand. Lookup and hold share one busy flag, so they never overlap, and after an
 * await they go on only if the dialog still exists and is shown. The payment step gets the outcome
 * through shared values that the dialog's signals fill, so it need not touch the dialog after
 * closing.
 */
#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "data/repositories/certificate_holds.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>

namespace quenla {

namespace {
const QString kError = QStringLiteral("certificate.error");
const QString kUnknown = QStringLiteral("certificate.outcomeUnknown");

// Why the certificate found cannot pay `amount`; empty when it can.
QString refusalKey(const std::optional<GiftCertificate>& certificate, money::Kopecks amount) {
    if (!certificate) return QStringLiteral("certificate.notFound");
    // The state becomes part of the message key, so a state the translations lack would have no
    // text of its own.
    if (!certificate->isValid()) return QStringLiteral("certificate.state.") + certificate->state;
    // Tested last, so a short balance is reported only for a valid certificate: 300.00 on it
    // against 500.00 to pay gives certificate.notEnough.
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
    // Enabled even with an empty code field, because the button then pays with the earlier hold
    // and needs no code.
    if (_holdUnknown) return true;
    return canRedeem() || !certificateCode(_code).isEmpty();
}

QString CertificateDialogController::messageText() const {
    if (_messageKey.isEmpty()) return {};
    // The 0 is a mere filler: both texts that use the status are chosen only when one is set. A
    // lookup answered with 503 gives certificate.answeredError with status 503.
    const QHash<QString, QString> status{{QStringLiteral("status"), QString::number(_answered.value_or(0))}};
    if (_answered && _messageKey == kError) return translate(QStringLiteral("certificate.answeredError"), status);
    if (_answered && _messageKey == kUnknown) return translate(QStringLiteral("certificate.answeredUnknown"), status);
    return translate(_messageKey);
}

void CertificateDialogController::codeEdited(const QString& text) {
    guardEntry("OknoSertifikata.kodEdited", [&] {
        _code = text;
        // Without a certificate the main button goes back to checking. A hold of unknown outcome
        // and its code are kept, so typing another code does not open the way to a second hold.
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
        if (_busy) return;
        if (_holdUnknown) {
            // Pays with the hold that may have been made: no second hold goes.
            _choice = CertificateHoldOutcome::payWithIt;
            finish(true);
        } else if (canRedeem()) {
            startDetached(redeem(), QStringLiteral("hold on a gift certificate"));
        } else {
            startDetached(checkCertificate(), QStringLiteral("check a gift certificate"));
        }
    });
}

void CertificateDialogController::markSettled() {
    guardEntry("OknoSertifikata.markSettled", [&] {
        if (_busy || !_holdUnknown) return;
        // Set before finish, because payWithCertificate copies the choice when the dialog reports
        // that it finished. The false answer alone would look like a plain cancel.
        _choice = CertificateHoldOutcome::settle;
        finish(false);
    });
}

void CertificateDialogController::cancel() {
    guardEntry("OknoSertifikata.cancel", [&] {
        if (!_busy) finish(false);
    });
}

QCoro::Task<void> CertificateDialogController::checkCertificate() {
    const QString code = certificateCode(_code);
    // An empty code passes while a hold is in doubt, since the read-back uses the held code
    // instead of the typed one.
    if ((code.isEmpty() && !_holdUnknown) || _busy || !_api) co_return;
    QPointer<CertificateDialogController> self(this);
    _busy = true;
    emit changed();
    CertificateHolds holds(*_api);
    if (_holdUnknown) {
        // The hold that may have been made, read back by the data layer first.
        const std::optional<Failure> standing = co_await holds.unsettledHold(_ticketUuid, _heldCode, _amount);
        // The pointer is tested first, so that no member is read once the controller is gone.
        if (!self || !_shown) co_return;
        // A failure means the hold is still in doubt. Without one the doubt is over: an empty
        // field ends here, while a typed code goes on to the lookup below.
        if (standing || code.isEmpty()) {
            _busy = false;
            if (standing) {
                // Still what the hold was answered with, unless the read-back was answered so.
                _messageKey = kUnknown;
                // A read-back that got no status keeps the earlier one: a hold answered with 500,
                // then a read-back without an answer, still shows 500.
                if (standing->answeredStatus()) _answered = standing->answeredStatus();
            } else {
                _holdUnknown = false;
                _messageKey.clear();
            }
            emit changed();
            emit attemptEnded();
            co_return;
        }
        _holdUnknown = false;
    }
    _certificate.reset();
    _messageKey.clear();
    _answered.reset();
    emit changed();
    const Result<std::optional<GiftCertificate>> found = co_await holds.find(code);
    if (!self || !_shown) co_return;
    // An answer for a code edited meanwhile is not this code's.
    if (certificateCode(_code) != code) {
        _busy = false;
        emit changed();
        emit attemptEnded();
        co_return;
    }
    // A failed request is not the same as an unknown code: the latter is a successful answer
    // without a certificate, which refusalKey turns into certificate.notFound.
    if (!found) {
        _messageKey = kError;
        _answered = found.error().answeredStatus();
    } else {
        _certificate = *found;
        _messageKey = refusalKey(*found, _amount);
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
    CertificateHolds holds(*_api);
    // Holds the guarded pointer, so it can be called even after the dialog is destroyed and then
    // gives false.
    const std::function<bool()> stillShown = [self] { return self && self->_shown; };
    const CertificateHold hold = co_await holds.hold(_ticketUuid, _certificate->code, _amount, stillShown);
    if (!self || !_shown) co_return;
    _busy = false;
    if (hold.result) {
        emit changed();
        finish(true);
        emit attemptEnded();
        co_return;
    }
    const Failure& failure = hold.result.error();
    // Tested before the other failures: here the amount may be held already, so holding must stay
    // blocked, while the cases below leave the doubt flag unset.
    if (is<OutcomeUnknownFailure>(failure)) {
        // No second hold from this dialog: Check and the retry read this one back first.
        _holdUnknown = true;
        _heldCode = _certificate->code;
        _messageKey = kUnknown;
    } else if (hold.cannotPay) {
        // The certificate that came back with the refusal replaces the one checked earlier, so
        // balance and message agree with the newer state.
        _certificate = hold.certificate;
        // A certificate that would pay but gives no balance to read a lost hold back against.
        const QString refused = refusalKey(hold.certificate, _amount);
        _messageKey = refused.isEmpty() ? kError : refused;
    } else {
        _messageKey = kError;
    }
    _answered = failure.answeredStatus();
    emit changed();
    emit attemptEnded();
}

QCoro::Task<CertificateHoldOutcome> payWithCertificate(QQuickItem* host, QString ticketUuid, money::Kopecks amount) {
    CertificateApi* api = &appContainer().read(certificateApiProvider);
    // Shared with the signal handlers, so the values can still be read here after the dialog has
    // gone.
    const auto unknown = std::make_shared<bool>(false);
    const auto choice = std::make_shared<CertificateHoldOutcome>(CertificateHoldOutcome::unknown);
    const std::function<void(ShiftDialogController&)> prepare = [ticketUuid, amount, api, unknown, choice](ShiftDialogController& c) {
        auto* dialog = qobject_cast<CertificateDialogController*>(&c);
        if (!dialog) return;
        dialog->setup(ticketUuid, amount, api);
        QObject::connect(dialog, &CertificateDialogController::changed, dialog,
                         [dialog, unknown] { *unknown = dialog->holdUnknown(); });
        QObject::connect(dialog, &ShiftDialogController::finished, dialog, [dialog, choice] { *choice = dialog->lostHoldChoice(); });
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("CertificateDialog.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    // True comes from two ways out: a hold that succeeded, with the choice still at its default,
    // and the cashier paying with a hold in doubt.
    if (answer == true) co_return *choice == CertificateHoldOutcome::payWithIt ? CertificateHoldOutcome::payWithIt : CertificateHoldOutcome::held;
    if (*choice == CertificateHoldOutcome::settle) co_return CertificateHoldOutcome::settle;
    // Closed without a choice, the last reported doubt decides: a lost hold then cancel gives
    // unknown, but if Check found it not held before the cancel, the result is notHeld.
    co_return *unknown ? CertificateHoldOutcome::unknown : CertificateHoldOutcome::notHeld;
}

}  // namespace quenla
