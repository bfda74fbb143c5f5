#pragma once

#include "presentation/providers/payment/tips_provider.h"
#include "services/currency/currency_service.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace quenla {

// The tips button of a closed ticket: the total of its tips as the back office reports it, and
// the dialog that records one more.
class TipButtonController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Above 0 it watches the ticket's total. A number for QML, which cannot assign a 64-bit one.
    Q_PROPERTY(double ticketId READ ticketIdNumber WRITE setTicketIdNumber NOTIFY changed)
    // The total is above 0 (without a total fetched it counts as 0).
    Q_PROPERTY(bool hasTotal READ hasTotal NOTIFY changed)
    // Two decimals.
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
public:
    explicit TipButtonController(QObject* parent = nullptr);
    TipButtonController(state::ProviderContainer& container, QObject* parent = nullptr);

    qint64 ticketId() const { return _ticketId; }
    void setTicketId(qint64 ticketId);
    double ticketIdNumber() const { return double(_ticketId); }
    // A fraction, a negative or a number past the whole numbers a double holds watches nothing.
    void setTicketIdNumber(double ticketId);
    money::Kopecks total() const;
    bool hasTotal() const { return total().value > 0; }
    QString totalText() const { return toCurrency(total().amount()); }

    // A tap: the dialog over the window of `host`.
    Q_INVOKABLE void open(QQuickItem* host);
    // After a recorded tip the total is fetched again and, while the button lives, "tips.saved"
    // is shown.
    [[nodiscard]] QCoro::Task<void> openDialog(QQuickItem* host);

signals:
    void changed();

private:
    state::ProviderContainer& _container;
    qint64 _ticketId = 0;
    TicketTips::Watch _watch;
    state::Subscription _subscription;
};

}  // namespace quenla
