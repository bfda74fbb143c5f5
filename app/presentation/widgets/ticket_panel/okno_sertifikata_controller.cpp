/*
 * Drives a dialog that looks up a gift certificate by its code and then places a hold on it for a
 * fixed sum. The main action serves both steps: it checks the code until the certificate found can
 * be redeemed, then places the hold. Both requests share one busy flag, so they never overlap, and
 * an edit of the code discards the last result. A successful hold finishes the dialog with true; a
 * failed one leaves it open with a message.
 */
#include "presentation/widgets/ticket_panel/okno_sertifikata_controller.h"

#include "core/errors/entry_guard.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/sertifikat_provider.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>

namespace quenla {

namespace {
const QString kError = QStringLiteral("certificate.error");
}  // namespace

OknoSertifikataController::OknoSertifikataController(QObject* parent) : ShiftDialogController(parent) {}

void OknoSertifikataController::setup(QString ticketUuid, money::Kopecks summa, SertifikatApi* api) {
    _ticketUuid = std::move(ticketUuid);
    _summa = summa;
    _api = api;
    emit changed();
}

QString OknoSertifikataController::summaText() const { return toCurrency(_summa.amount()); }

QString OknoSertifikataController::balanceText() const {
    return _sertifikat ? toCurrency(_sertifikat->ostatok) : QString();
}

bool OknoSertifikataController::mainEnabled() const {
    if (_busy) return false;
    return canRedeem() || !kodSertifikata(_kod).isEmpty();
}

void OknoSertifikataController::kodEdited(const QString& text) {
    guardEntry("OknoSertifikata.kodEdited", [&] {
        _kod = text;
        // The certificate found belongs to the previous text; dropping it sends the main action
        // back to checking.
        _sertifikat.reset();
        _messageKey.clear();
        emit changed();
    });
}

void OknoSertifikataController::check() {
    guardEntry("OknoSertifikata.check", [&] { startDetached(proverit(), QStringLiteral("check a gift certificate")); });
}

void OknoSertifikataController::main() {
    guardEntry("OknoSertifikata.main", [&] {
        if (canRedeem()) startDetached(pogasit(), QStringLiteral("hold on a gift certificate"));
        else startDetached(proverit(), QStringLiteral("check a gift certificate"));
    });
}

void OknoSertifikataController::cancel() {
    guardEntry("OknoSertifikata.cancel", [&] {
        // Ignored during a request: the dialog would otherwise answer false while a hold may still
        // go through.
        if (!_busy) finish(false);
    });
}

QCoro::Task<void> OknoSertifikataController::proverit() {
    const QString kod = kodSertifikata(_kod);
    if (kod.isEmpty() || _busy || !_api) co_return;
    QPointer<OknoSertifikataController> self(this);
    // Set before the wait, so a second tap returns at the guard above.
    _busy = true;
    _sertifikat.reset();
    _messageKey.clear();
    emit changed();
    std::optional<SertifikatNaKasse> found;
    bool failed = false;
    try {
        found = co_await _api->najti(kod);
    } catch (...) {
        // Only noted here; the controller may be gone by now, so its fields wait for the test
        // below.
        failed = true;
    }
    if (!self || !_shown) co_return;
    // An answer for a code edited meanwhile is not this code's.
    if (kodSertifikata(_kod) != kod) {
        _busy = false;
        emit changed();
        emit attemptEnded();
        co_return;
    }
    if (failed) {
        _messageKey = kError;
    } else {
        // Kept even when it cannot be used: a certificate too small for the sum still shows its
        // balance beside the message. Its state is judged before its balance, so one that is not
        // in force gets the message for its state whatever it holds.
        _sertifikat = found;
        if (!found) _messageKey = QStringLiteral("certificate.notFound");
        else if (!found->dejstvuet()) _messageKey = QStringLiteral("certificate.state.") + found->sostoyanie;
        else if (!hvataet(found, _summa)) _messageKey = QStringLiteral("certificate.notEnough");
    }
    _busy = false;
    emit changed();
    emit attemptEnded();
}

QCoro::Task<void> OknoSertifikataController::pogasit() {
    if (_busy || !canRedeem() || !_api) co_return;
    QPointer<OknoSertifikataController> self(this);
    _busy = true;
    _messageKey.clear();
    emit changed();
    bool failed = false;
    try {
        // Uses the code of the certificate found, not the text typed.
        co_await _api->zarezervirovat(_ticketUuid, _sertifikat->kod, _summa);
    } catch (...) {
        failed = true;
    }
    if (!self || !_shown) co_return;
    _busy = false;
    // The certificate stays in place after a failure, so the hold can be tried again without
    // another check.
    if (failed) _messageKey = kError;
    emit changed();
    if (!failed) finish(true);
    emit attemptEnded();
}

QCoro::Task<bool> pogasitSertifikatom(QQuickItem* host, QString ticketUuid, money::Kopecks summa) {
    SertifikatApi* api = &appContainer().read(sertifikatApiProvider);
    const std::function<void(ShiftDialogController&)> prepare = [ticketUuid, summa, api](ShiftDialogController& c) {
        if (auto* dialog = qobject_cast<OknoSertifikataController*>(&c)) dialog->setup(ticketUuid, summa, api);
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("OknoSertifikata.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    // A dialog closed without an answer counts as not redeemed.
    co_return answer == true;
}

}  // namespace quenla
