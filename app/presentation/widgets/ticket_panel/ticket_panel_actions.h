#pragma once

// The ticket panel's menu actions on the ticket the menu was built with: the refund and the
// cancellation, the comment, the hand-over to another staff member, the table change and the
// split. Each opens its dialog or sheet, hands the choice to the ticket store and reports the
// outcome in a notice while the panel is still on screen.

#include "data/models/auth_model.h"
#include "data/models/ticket_model.h"
#include "presentation/widgets/ticket_panel/kitchen_owed.h"
#include "presentation/widgets/ticket_panel/ticket_panel_dialogs.h"
#include "state/provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class TicketNotifier;

// Refunds, cancellations and staff hand-overs without a PIN: the manage-tickets right or an owner.
bool mayManageTickets(const std::optional<StaffRole>& role);

class TicketPanelActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The panel: dialogs open over its window; once it is gone no notice is shown.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
public:
    // Asks for a PIN with the right to open a shift; true when one was given.
    using PinCheck = std::function<QCoro::Task<bool>(QString purpose)>;

    explicit TicketPanelActions(QObject* parent = nullptr);
    explicit TicketPanelActions(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketPanelActions() override;

    QQuickItem* host() const { return _host.data(); }
    void setHost(QQuickItem* host);
    // Replaces the PIN dialog (tests).
    void setPinCheck(PinCheck check) { _pinCheck = std::move(check); }
    // Replaces the question about lines the kitchen never got (tests).
    void setUnsentQuestion(KitchenOwedQuestion ask) { _unsentQuestion = std::move(ask); }
    // The panel's own part of a cancellation that went through (its manual step choice); runs
    // whether the panel is still there or not.
    void setOnCanceled(std::function<void()> reset) { _onCanceled = std::move(reset); }

    // The menu's value ("comment", "transferStaff", "splitTicket", "changeTable", "cancel",
    // "refund") on the current ticket; anything else does nothing.
    Q_INVOKABLE void handleMenuAction(const QString& value);
    // The same on the ticket the menu was built with.
    void act(const QString& value, const TicketModel& ticket);

    // The flows, each on the ticket given; awaited by tests.
    [[nodiscard]] QCoro::Task<void> refund(TicketModel ticket);
    [[nodiscard]] QCoro::Task<void> processRefund(TicketModel ticket, RefundChoice choice);
    [[nodiscard]] QCoro::Task<void> cancel(TicketModel ticket);
    // A closing as paid (online, or by the house) asks first when lines never went to the
    // kitchen, says so with its amount and takes nothing back from the kitchen.
    [[nodiscard]] QCoro::Task<void> cancelWith(TicketModel ticket, CancelChoice choice);
    [[nodiscard]] QCoro::Task<void> comment(TicketModel ticket);
    [[nodiscard]] QCoro::Task<void> transferStaff(TicketModel ticket);
    [[nodiscard]] QCoro::Task<void> changeTable(TicketModel ticket);
    void split(const TicketModel& ticket);

signals:
    void hostChanged();
    // A menu action has run to its end, either way; for tests.
    void actionEnded(const QString& value);

private:
    // The panel is still on screen.
    bool shown() const { return !_host.isNull(); }
    // True when the signed-in member may, or a PIN with the right was given.
    QCoro::Task<bool> allowed();
    QCoro::Task<void> run(QString value, QCoro::Task<void> flow);


    state::ProviderContainer* _container = nullptr;
    TicketNotifier* _store = nullptr;
    QPointer<QQuickItem> _host;
    PinCheck _pinCheck;
    KitchenOwedQuestion _unsentQuestion;
    std::function<void()> _onCanceled;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
