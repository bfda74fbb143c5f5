#pragma once

// Paying part of a ticket with a gift certificate: the code typed or scanned, the certificate
// checked with the back office, then the amount held on it for the ticket.

#include "core/utils/kopecks.h"
#include "data/datasources/remote/certificate_api.h"
#include "domain/payment/certificate.h"
#include "presentation/widgets/common/shift_dialog_base.h"
#include "presentation/widgets/ticket_panel/payment_step_links.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace quenla {

class CertificateDialogController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The amount to pay, two decimals.
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    // Set when a valid certificate was found, even when its balance is short.
    Q_PROPERTY(bool showBalance READ showBalance NOTIFY changed)
    Q_PROPERTY(QString balanceText READ balanceText NOTIFY changed)
    // A message key ("certificate.notFound", "certificate.state.<state>", ...), or empty.
    Q_PROPERTY(QString messageKey READ messageKey NOTIFY changed)
    // The message as the dialog shows it: of a back office that answered with an error status,
    // in words that say so.
    Q_PROPERTY(QString messageText READ messageText NOTIFY changed)
    // The main button redeems (else it checks).
    Q_PROPERTY(bool canRedeem READ canRedeem NOTIFY changed)
    // A hold whose answer was lost may have been made: the main button pays with it, and Check
    // (read back) and "Mark as settled" are offered, as the payment step offers them.
    Q_PROPERTY(bool holdUnknown READ holdUnknown NOTIFY changed)
    Q_PROPERTY(bool mainEnabled READ mainEnabled NOTIFY changed)
public:
    explicit CertificateDialogController(QObject* parent = nullptr);

    // `api` outlives the dialog.
    void setup(QString ticketUuid, money::Kopecks amount, CertificateApi* api);

    QString code() const { return _code; }
    bool busy() const { return _busy; }
    QString amountText() const;
    bool showBalance() const { return _certificate && _certificate->isValid(); }
    QString balanceText() const;
    QString messageKey() const { return _messageKey; }
    QString messageText() const;
    // Not after a hold whose answer was lost and could not be read back: no second hold then.
    bool canRedeem() const { return !_holdUnknown && coversAmount(_certificate, _amount); }
    bool holdUnknown() const { return _holdUnknown; }
    bool mainEnabled() const;
    const std::optional<GiftCertificate>& certificate() const { return _certificate; }

    // Typed text: forgets the certificate found and the message.
    Q_INVOKABLE void codeEdited(const QString& text);
    // Enter in the code field.
    Q_INVOKABLE void check();
    // The main button: after a hold of unknown outcome pay with it, else redeem when the
    // certificate covers the amount, else check.
    Q_INVOKABLE void main();
    // After a hold of unknown outcome: the cashier marks it settled (the step asks the PIN).
    Q_INVOKABLE void markSettled();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dialogClosed() { _shown = false; }

    // After a hold of unknown outcome, that hold is read back first: not held, the certificate
    // is checked and may be held again; else it stays may-have-been-held.
    [[nodiscard]] QCoro::Task<void> checkCertificate();
    [[nodiscard]] QCoro::Task<void> redeem();

signals:
    void changed();
    // For tests: a check or a hold has ended.
    void attemptEnded();

private:
    QString _ticketUuid;
    money::Kopecks _amount;
    CertificateApi* _api = nullptr;
    QString _code;
    std::optional<GiftCertificate> _certificate;
    QString _messageKey;
    // The error status the back office answered the last request with, when it failed so.
    std::optional<int> _answered;
    bool _busy = false;
    bool _holdUnknown = false;
    // The code of the hold of unknown outcome, read back by Check.
    QString _heldCode;
public:
    // What the cashier chose for a hold of unknown outcome: payWithIt, settle; else unknown.
    CertificateHoldOutcome lostHoldChoice() const { return _choice; }

private:
    CertificateHoldOutcome _choice = CertificateHoldOutcome::unknown;
    bool _shown = true;
};

// Shows the certificate dialog over the window of `host`: held only when it closed after a
// successful hold of `amount` for the ticket; after a hold whose answer was lost and could not be
// read back, the cashier's choice (payWithIt, settle) or else unknown.
[[nodiscard]] QCoro::Task<CertificateHoldOutcome> payWithCertificate(QQuickItem* host, QString ticketUuid,
                                                                     money::Kopecks amount);

}  // namespace quenla
