#pragma once

#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace quenla {

class PaymentMemo;
class PosTerminalNotifier;

// Money this till took for tickets another till's sale or a cancel closed: it stands, across
// restarts and shifts, until a person settles it, by the terminal's refund of the card charge or
// marked settled with a reason (after a PIN with the open-shift right). The home screen's notice
// lists them all; the completed view of a ticket its own. So are the card purchases left without
// a verdict (the card may have been charged), once no payment of their ticket runs: "It was
// charged" keeps it as the ticket's card charge, "It was not charged" settles it with a reason.
class TakenTwiceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Only this ticket's; empty: every ticket's.
    Q_PROPERTY(QString ticketUuid READ ticketUuid WRITE setTicketUuid NOTIFY changed)
    // Only the card purchases left without a verdict (the ticket panel's notice).
    Q_PROPERTY(bool onlyWithoutVerdict READ onlyWithoutVerdict WRITE setOnlyWithoutVerdict NOTIFY changed)
    // One map per ticket: ticketUuid, title ("Ticket #N ..."), text (what was taken and the way
    // out), refundable (its card charge can be refunded on the connected terminal), withoutVerdict
    // (a card purchase left without a verdict: "It was charged" or "It was not charged").
    Q_PROPERTY(QVariantList tickets READ tickets NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // Where the PIN dialog opens.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY changed)
public:
    using PinCheck = std::function<QCoro::Task<bool>(QQuickItem* host, QString purpose)>;

    explicit TakenTwiceController(QObject* parent = nullptr);
    TakenTwiceController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TakenTwiceController() override;

    QString ticketUuid() const { return _ticketUuid; }
    void setTicketUuid(const QString& uuid);
    bool onlyWithoutVerdict() const { return _onlyWithoutVerdict; }
    void setOnlyWithoutVerdict(bool only);
    QVariantList tickets() const { return _tickets; }
    bool busy() const { return _busy; }
    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    // For tests: the PIN check of "Mark as settled".
    void setPinCheck(PinCheck check) { _pinCheck = std::move(check); }

    Q_INVOKABLE void refund(const QString& ticketUuid);
    Q_INVOKABLE void settle(const QString& ticketUuid, const QString& reason);
    // "It was charged": the purchase without a verdict is kept as the ticket's card charge.
    Q_INVOKABLE void wasCharged(const QString& ticketUuid);
    // The card charge refunded on the terminal: forgotten once it approves. True when refunded.
    [[nodiscard]] QCoro::Task<bool> refundTaken(QString ticketUuid);
    // Marked settled with the reason after the PIN: forgotten. True when settled.
    [[nodiscard]] QCoro::Task<bool> settleTaken(QString ticketUuid, QString reason);

signals:
    void changed();

private:
    void rebuild();

    PaymentMemo* _memo = nullptr;
    PosTerminalNotifier* _terminals = nullptr;
    QString _ticketUuid;
    bool _onlyWithoutVerdict = false;
    QVariantList _tickets;
    bool _busy = false;
    QPointer<QQuickItem> _host;
    PinCheck _pinCheck;
    std::vector<state::Subscription> _watches;
    std::unique_ptr<state::Subscription> _terminalWatch;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
