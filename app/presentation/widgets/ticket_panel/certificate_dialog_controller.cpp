#include "presentation/widgets/ticket_panel/certificate_dialog_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/localization/localization.h"
#include "core/network/change_road.h"
#include "core/utils/detached_task.h"
#include "data/datasources/local/retry_keys.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/payment/certificate_provider.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>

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
    // A hold of this amount for the ticket whose outcome was not known keeps the balance it is read
    // back against: the retry (a new dialog, after a restart) reads it back before holding again.
    const RetryKeys unsettled(QStringLiteral("certificate"));
    const QString signature = QStringLiteral("%1|%2|%3").arg(ticketUuid, code).arg(amount.value);
    const QString kept = unsettled.keyFor(signature, {});
    // Not held: the balance did not move since `before`. Anything else cannot tell: a fall by the
    // amount may be another till's hold of the same amount.
    const auto readBackSince = [api, code, amount](money::Kopecks before) {
        return std::function<QCoro::Task<std::optional<Made>>()>([api, code, amount, before]() -> QCoro::Task<std::optional<Made>> {
            QCoro::Task<std::optional<GiftCertificate>> reading = api->find(code);
            const std::optional<GiftCertificate> now = co_await std::move(reading);
            switch (lostHoldReadBack(before, now, amount)) {
            case LostHold::notHeld: co_return std::nullopt;
            case LostHold::alike:
                throw StateError(QStringLiteral("the balance fell by the amount: this hold or another till's of the same amount"));
            case LostHold::unknown: break;
            }
            throw StateError(now && now->hasBalance ? QStringLiteral("the balance moved from %1 to %2, not by the amount held")
                                                          .arg(toCurrency(before.amount()), toCurrency(now->balance))
                                                    : QStringLiteral("the certificate's answer gives no balance"));
        });
    };

    // The balance right before the hold goes out: a hold whose answer is lost is read back
    // against it, never against an older check.
    std::optional<money::Kopecks> before = kept.isEmpty() ? std::nullopt : std::optional(money::Kopecks{kept.toLongLong()});
    if (before) {
        bool unread = false;
        try {
            auto reading = readBackSince(*before)();
            co_await std::move(reading);
        } catch (...) {
            unread = true;
            kCertificateDialogLog.info(QStringLiteral("A hold tried before cannot be read back - ") + describeError(std::current_exception()));
        }
        if (!self || !_shown) co_return;
        if (unread) {
            _busy = false;
            _holdUnknown = true;
            _messageKey = kUnknown;
            emit changed();
            emit attemptEnded();
            co_return;
        }
        unsettled.settle(signature);
        before.reset();
    }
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
    before = fresh && fresh->hasBalance ? money::Kopecks::fromAmount(fresh->balance) : std::nullopt;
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

    // The error status of the last try, said in the message.
    auto lastStatus = std::make_shared<std::optional<int>>();
    const std::function<QCoro::Task<Made>()> send = [api, ticketUuid, code, amount, lastStatus]() -> QCoro::Task<Made> {
        try {
            QCoro::Task<void> holding = api->hold(ticketUuid, code, amount);
            co_await std::move(holding);
        } catch (...) {
            *lastStatus = answeredStatusOf(std::current_exception());
            throw;
        }
        co_return Made{};
    };
    // The certificate was read a moment ago: a 404 for it is no refusal.
    Change<Made> change{QStringLiteral("A certificate hold"), send, readBackSince(*before), HeldThere::aMomentAgo};
    bool held = false;
    bool unknown = false;
    try {
        auto holding = sendChange(std::move(change), kCertificateDialogLog);
        co_await std::move(holding);
        held = true;
    } catch (const OutcomeUnknownException&) {
        unknown = true;
    } catch (...) {
        kCertificateDialogLog.info(QStringLiteral("A certificate hold not made - ") + describeError(std::current_exception()));
    }
    if (unknown) unsettled.keep(signature, QString::number(before->value));
    if (!self || !_shown) co_return;
    _busy = false;
    _answered = held ? std::nullopt : *lastStatus;
    if (!held && !unknown) _messageKey = kError;
    if (unknown) {
        _holdUnknown = true;
        _messageKey = kUnknown;
    }
    emit changed();
    if (held) finish(true);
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
