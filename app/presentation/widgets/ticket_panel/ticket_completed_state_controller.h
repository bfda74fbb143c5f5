#pragma once

#include "data/models/payment_line.h"
#include "data/models/payment_method.h"
#include "data/models/pos_terminal_device.h"
#include "data/models/session_context.h"
#include "data/models/ticket_model.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/widgets/common/row_list_model.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

struct PaidOnlineTickets;

class TicketNotifier;
class TableHolder;
class PaymentMethodsNotifier;
class PaymentMemo;
class CardSlips;
class PosTerminalNotifier;

// The totals block of a closed ticket: subtotal, the discount row (only above 0 %), the total as
// paid or cancelled, and the part paid with points (only when paid). The total is not reduced by
// the points. The amounts are TicketModel::saleFigures's, as the payment step and the receipt
// have them. Keys: subtotalText, discountShown, percentText, discountText, totalKey, totalText,
// totalTone, bonusShown, bonusText.
QVariantMap completedTotals(double subtotal, double discountPercent, double discount, double total,
                            double bonusDiscount, bool canceled);

// The day and time in local time of an ISO-8601 text (no zone: local time); a text that does
// not parse comes back as stored.
QString closedTimeText(const QString& text);

// The read-only view of the current ticket once it is paid, closed without payment or
// cancelled. Everything is derived from the ticket store, the floor plan, the payment methods
// and, for a mixed payment, the ticket's payment lines; the host wires print and new ticket.
class TicketCompletedStateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    // See describe().
    Q_PROPERTY(QVariantMap view READ view NOTIFY changed)
    // The guests and lines of the view as the rows of one list: {kind: "guest", number} and
    // {kind: "line", title, quantityText, modifiers, totalText}.
    Q_PROPERTY(RowListModel* lines READ lines CONSTANT)
    // The language of the texts worked out here (the method, the table, the units): set from
    // I18n.locale, so a switch works them out again at once.
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
public:
    struct Inputs {
        QList<PaymentMethod> methods;
        // The floor plan's label of a table; none when it has no such table.
        std::function<std::optional<QString>(qint64)> tableLabel;
        // The payment lines of a mixed payment once loaded.
        std::optional<QList<PaymentLine>> paymentLines;
        // The name the till knows for a staff id (the staff member logged in); empty when none.
        std::function<QString(qint64)> staffName;
        // Whether the ticket was made from an order paid online (this till's mark).
        std::function<bool(const TicketModel&)> paidOnline;
        // Whether the back office had it closed by another sale or a cancel when this till went
        // to pay it: it does not read as paid here.
        std::function<bool(const TicketModel&)> closedElsewhere;
        // Whether this till's sale has just paid it, for the one now logged in: only then does it
        // read "Payment successful"; a ticket paid earlier or by another reads as paid.
        std::function<bool(const TicketModel&)> paidJustNow;
        // The card this till charged for it, as kept from the terminal's approval; none: none.
        std::function<std::optional<PosTerminalPurchaseResponse>(const TicketModel&)> cardSlip;
    };

    explicit TicketCompletedStateController(QObject* parent = nullptr);
    TicketCompletedStateController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketCompletedStateController() override;

    bool hasTicket() const { return !_view.isEmpty(); }
    QVariantMap view() const { return _view; }
    RowListModel* lines() { return &_lines; }
    QString locale() const { return _locale; }
    void setLocale(const QString& locale);

    // uuid, canceled, refunded; bannerKey, bannerIcon, bannerTone; info: rows of {name, icon, key
    // (a label key) or label (a plain label), value, tone}, the card this till charged among them
    // (its type and masked number, approval code, RRN, terminal); guests: {number (0: no header),
    // lines: {title, quantityText, modifiers: {text, priceText}, totalText}}; comment; summary
    // (completedTotals); refunds: {count}; ticketId (0 without a server id); tipsShown.
    static QVariantMap describe(const TicketModel& ticket, const Inputs& inputs);

signals:
    void changed();
    void localeChanged();

private:
    void rebuild();
    void watchPayments(const std::optional<TicketModel>& ticket);

    TicketNotifier* _store = nullptr;
    TableHolder* _tables = nullptr;
    PaymentMethodsNotifier* _methods = nullptr;
    TicketPayments* _payments = nullptr;
    state::StateNotifier<std::optional<SessionContext>>* _session = nullptr;
    state::StateNotifier<PaidOnlineTickets>* _paidOnline = nullptr;
    PaymentMemo* _memo = nullptr;
    CardSlips* _slips = nullptr;
    QString _paymentsUuid;
    TicketPayments::Watch _paymentsWatch;
    state::Subscription _paymentsSubscription;
    QVariantMap _view;
    RowListModel _lines;
    QString _locale;
    std::unique_ptr<state::Subscription> _storeWatch;
    std::unique_ptr<state::Subscription> _methodsWatch;
    std::unique_ptr<state::Subscription> _sessionWatch;
    std::unique_ptr<state::Subscription> _paidOnlineWatch;
    state::Subscription _tablesWatch;
};

}  // namespace quenla
