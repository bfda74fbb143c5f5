#pragma once

// The ticket column of the home screen: which view the open ticket is shown in (by the step
// rule), the header above it (number, table, step, menu), the creation of tickets, and the road
// from a confirmed payment to a closed, fiscalised and printed sale.

#include "data/models/ticket_model.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/ticket_panel_step_provider.h"
#include "presentation/widgets/ticket_panel/payment_step_model.h"
#include "presentation/widgets/ticket_panel/ticket_panel_menu.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenla {

class TicketNotifier;
class ClientHolder;
class TableHolder;
class TicketPanelActions;

class TicketPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Dialogs and sheets open over this item's window.
    Q_PROPERTY(QQuickItem* host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(View view READ view NOTIFY changed)
    // No shift is open and the staff member may open one: the no-shift view offers it.
    Q_PROPERTY(bool canOpenShift READ canOpenShift NOTIFY changed)
    Q_PROPERTY(bool hasTicket READ hasTicket NOTIFY changed)
    // The short number of the open ticket; empty without one.
    Q_PROPERTY(QString number READ number NOTIFY changed)
    // The open ticket's uuid; empty without one.
    Q_PROPERTY(QString ticketUuid READ ticketUuid NOTIFY changed)
    // The table chip's text; empty when the ticket has no table.
    Q_PROPERTY(QString tableChip READ tableChip NOTIFY changed)
    // Message key of the step's title; empty without a ticket.
    Q_PROPERTY(QString subtitleKey READ subtitleKey NOTIFY changed)
    Q_PROPERTY(QString stepIcon READ stepIcon NOTIFY changed)
    // 0: no indicator; 1 or 2: the step reached.
    Q_PROPERTY(int indicatorLevel READ indicatorLevel NOTIFY changed)
public:
    // The view under the header; `noShift` is the empty step while no shift is open.
    enum class View { Empty, NoShift, StepOne, StepTwo, Completed };
    Q_ENUM(View)

    // Opens the printers dialog; true when it connected a printer.
    using PrinterDialog = std::function<QCoro::Task<std::optional<bool>>(QQuickItem*)>;
    // The waits of the sale.
    static constexpr std::chrono::milliseconds kFiscalWait{8'000};
    static constexpr std::chrono::milliseconds kServerFiscalWait{5'000};

    explicit TicketPanelController(QObject* parent = nullptr);
    TicketPanelController(state::ProviderContainer& container, QObject* parent = nullptr);
    ~TicketPanelController() override;

    QQuickItem* host() const { return _host; }
    void setHost(QQuickItem* host);
    TicketPanelStep step() const;
    View view() const;
    bool hasTicket() const { return _ticket.has_value(); }
    QString number() const;
    QString ticketUuid() const { return _ticket ? _ticket->uuid : QString(); }
    QString tableChip() const;
    QString subtitleKey() const;
    QString stepIcon() const;
    int indicatorLevel() const;
    state::ProviderContainer& container() { return _container; }
    // The refund, cancellation, comment, staff, table and split actions of the menu, over this
    // panel's host.
    TicketPanelActions& menuActions();

    // Step one's pay action: the payment step for this ticket when it may be paid.
    Q_INVOKABLE void moveToPayment();
    // Step two's back action.
    Q_INVOKABLE void backToStepOne();
    bool canOpenShift() const;
    // The no-shift view's "Open shift": the open-shift dialog over the window.
    Q_INVOKABLE void openShift();
    // The empty view's actions; `type` is a TicketType.
    Q_INVOKABLE void createNewTicket(int type);
    Q_INVOKABLE void createNewTicketWithTable(int type, qint64 tableId, const QString& tableLabel);
    // The completed view's new-ticket action: back to the empty step.
    Q_INVOKABLE void createNewAfterComplete();
    // The completed view's print action: the ticket shown now.
    Q_INVOKABLE void printReceipt();
    // The receipt of `ticket` as it is given.
    void printTicketReceipt(const TicketModel& ticket);
    // The menu's "print": the bill of the open ticket the menu was built with, unpaid.
    void printTicketBill(const TicketModel& ticket);
    // The header menu as it opens: maps of value, textKey, destructive, dividerBefore. The
    // ticket it is built with is the one an entry then acts on.
    Q_INVOKABLE QVariantList buildMenu();
    Q_INVOKABLE void handleMenuAction(const QString& value);
    // The payment step hands its completion to this panel.
    Q_INVOKABLE void attachPaymentStep(quenla::PaymentStepModel* step);
    // The panel left the screen: the sales under way only clean up after themselves.
    Q_INVOKABLE void dispose();

    [[nodiscard]] QCoro::Task<std::optional<TicketModel>> createTicket(TicketType type, std::optional<qint64> tableId,
                                                                       std::optional<QString> tableLabel);
    // The road from a confirmed payment; true when the ticket was completed. Never throws.
    [[nodiscard]] QCoro::Task<bool> completeTicket(PaymentCompletion completion);
    // Prints the receipt of the ticket open now; true when printed. Never throws.
    [[nodiscard]] QCoro::Task<bool> printReceiptWithLoyalty(std::optional<QString> completionPayType = std::nullopt,
                                                            std::optional<QString> clientName = std::nullopt);
    // The warning that the card was charged but the ticket is not closed, with the terminal's
    // references when its last purchase was this ticket's.
    QString cardChargedNotice(const TicketModel& ticket) const;

signals:
    void hostChanged();
    void changed();
    // For tests: a sale road or a print from the menu has ended.
    void saleEnded(bool completed);
    void printEnded(bool printed);

private:
    struct Road;
    void readState();
    static QCoro::Task<bool> runSale(std::shared_ptr<Road> road, PaymentCompletion completion);
    // Prints `ticket` as it is given, whatever the panel shows meanwhile: its receipt, or with
    // `bill` its unpaid bill (no fiscal data, card or points; told apart in the notices).
    static QCoro::Task<bool> runPrint(std::shared_ptr<Road> road, TicketModel ticket, std::optional<QString> payLabel,
                                      std::optional<QString> clientName, bool bill = false);
    // Starts a print from the panel; printEnded tells its end.
    void startPrint(const TicketModel& ticket, bool bill);
    std::shared_ptr<Road> road();

    state::ProviderContainer& _container;
    TicketNotifier* _tickets = nullptr;
    ClientHolder* _clients = nullptr;
    TableHolder* _tables = nullptr;
    state::StateNotifier<bool>* _shiftOpen = nullptr;
    SessionPart<SessionContext>* _session = nullptr;
    state::ValueNotifier<StepOverrideState>* _choice = nullptr;
    state::ValueNotifier<TicketPanelStep>* _step = nullptr;
    QPointer<QQuickItem> _host;
    std::vector<state::Subscription> _watches;
    TicketPanelActions* _menuActions = nullptr;

    std::optional<TicketModel> _ticket;
    std::optional<TicketModel> _menuTicket;
    bool _shown = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
