/*
 * Turns the ticket store's current ticket into what the panel displays, and carries out what the
 * panel asks for: new tickets, the step change, the menu, prints and the sale. Watches on the
 * store, the step, the shift, the session and the tables refresh a cached ticket copy where needed
 * and emit one change signal, from which the view getters are read again. A finished payment goes
 * from the payment step through completeTicket to runSale, which calls runPrint for the receipt;
 * the print buttons reach runPrint through startPrint. Both work on a shared Road that holds its
 * own handles, so they can finish after the panel has gone, only without notices.
 */
#include "presentation/widgets/ticket_panel/ticket_panel_controller.h"

#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"
#include "presentation/widgets/ticket_panel/ticket_panel_dialogs.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/ticket_utils.h"
#include "domain/payment/payment_lines.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/client_provider.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/loyalty_provider.h"
#include "presentation/providers/payment/payment_memo.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/pos_terminal_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/qr_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/providers/ticket_panel_openers.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/pos_printer_service.h"

#include <QVariantMap>

namespace quenla {

namespace {
const Logger kTicketPanelLog(QStringLiteral("TicketPanel"));

// A ticket without a type is completed as takeaway, so the store gets a type code either way.
QString typeCode(const std::optional<TicketType>& type) { return toWire(type.value_or(TicketType::TAKEAWAY)); }

// "Name Surname" trimmed; none without a client.
std::optional<QString> clientNameOf(const std::optional<ClientModel>& client) {
    if (!client) return std::nullopt;
    // The trim removes the joining space when one part is missing: name "Ana" without a surname
    // gives "Ana ", then "Ana".
    return (client->name + u' ' + client->surname.value_or(QString())).trimmed();
}

// The client the ticket went with: the one remembered for it, else the one selected while it is open.
std::optional<ClientModel> clientOf(const ClientState& clients, const std::optional<TicketModel>& open, const QString& uuid) {
    // The remembered client wins even for the open ticket. The selected client counts only when
    // the open ticket is the one asked for; a reprint of another ticket would otherwise carry a
    // stranger's name.
    if (const auto found = clients.clientPerTicket.constFind(uuid); found != clients.clientPerTicket.cend()) return *found;
    if (open && open->uuid == uuid) return clients.selectedClient;
    return std::nullopt;
}

// The first active fiscal entity, else the first active, else the first.
std::optional<LegalEntity> receiptEntity(const std::optional<QList<LegalEntity>>& entities) {
    if (!entities || entities->isEmpty()) return std::nullopt;
    // Two passes, because a single one would stop at the wrong entity: for an inactive fiscal, an
    // active non-fiscal and an active fiscal one, the third is chosen. Without the third it is the
    // second, and if none is active, the first of the list.
    for (const LegalEntity& e : *entities)
        if (e.active && e.isFiscal) return e;
    for (const LegalEntity& e : *entities)
        if (e.active) return e;
    return entities->first();
}
}  // namespace

// What a sale or a print needs, kept apart from the panel so that a sale whose panel has gone
// still cleans up after itself.
struct TicketPanelController::Road {
    // The container is held by reference and must outlive every road. The other handles are filled
    // in by road() and may be null, so users of a road test them before use.
    explicit Road(state::ProviderContainer& c) : container(c) {}
    state::ProviderContainer& container;
    TicketNotifier* tickets = nullptr;
    ClientHolder* clients = nullptr;
    TableHolder* tables = nullptr;
    state::ValueNotifier<StepOverrideState>* choice = nullptr;
    // Becomes null when the controller is destroyed, which can happen while a sale or print on
    // this road is waiting for an answer.
    QPointer<TicketPanelController> panel;
    std::weak_ptr<bool> alive;
    QPointer<QQuickItem> host;
    PrinterDialog printerDialog;
    // Serials of the notices this road showed.
    QList<int> ownNotices;

    // The panel can be off screen before it is destroyed: dispose() clears _shown while the object
    // still exists. Both cases silence the road, and the order of the tests keeps _shown from
    // being read on a destroyed controller.
    bool shown() const { return !alive.expired() && panel && panel->_shown; }
    void notice(ToastType type, const QString& text, const QString& icon = {}) {
        if (!shown()) return;
        ToastNotification::show(text, type, icon);
        ToastNotification& now = ToastNotification::instance();
        // The serial is kept only if the notice now on screen carries this text, so a notice from
        // elsewhere is not taken for the road's own.
        if (now.shown() && now.message() == text) ownNotices << now.serial();
    }
    // The road's closing word replaces what the road itself said before it.
    void finalNotice(ToastType type, const QString& text, const QString& icon = {}) {
        if (!shown()) return;
        // Dismisses only a notice this road put up. If "printing" was shown with serial 7 and 7 is
        // still current, it goes; if another part of the app has since shown serial 8, that one is
        // not dismissed here.
        if (ownNotices.contains(ToastNotification::instance().serial())) ToastNotification::dismiss();
        notice(type, text, icon);
    }
    template <class T>
    T* optional(const state::Provider<T>& provider) {
        return readOrNone(container, provider, kTicketPanelLog);
    }
};

TicketPanelController::TicketPanelController(QObject* parent) : TicketPanelController(appContainer(), parent) {}

TicketPanelController::TicketPanelController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {
    // Any of these may come back null, which is why the methods below test each one before use and
    // fall back to an empty or default answer.
    _tickets = readOrNone(container, ticketProvider, kTicketPanelLog);
    _clients = readOrNone(container, clientProvider, kTicketPanelLog);
    _tables = readOrNone(container, tableProvider, kTicketPanelLog);
    _shiftOpen = readOrNone(container, isShiftOpenProvider, kTicketPanelLog);
    _session = readOrNone(container, currentSessionProvider, kTicketPanelLog);
    _choice = readOrNone(container, manualStepOverrideProvider, kTicketPanelLog);
    _step = readOrNone(container, ticketPanelStepProvider, kTicketPanelLog);
    // Fills the cached ticket before the first change arrives, so the getters are right from
    // construction on.
    readState();
    // Generic parameters let one callback serve notifiers with different state types. The ticket
    // is read before the signal goes out, because whoever handles changed() reads the getters at
    // once and would otherwise see the old ticket.
    const auto changedNow = [this](const auto&, const auto&) {
        readState();
        emit changed();
    };
    if (_tickets) _watches.emplace_back(_tickets->listen(changedNow));
    if (_step) _watches.emplace_back(_step->listen(changedNow));
    if (_shiftOpen) _watches.emplace_back(_shiftOpen->listen(changedNow));
    if (_session) _watches.emplace_back(_session->listen(changedNow));
    // A table change does not alter the ticket, so nothing is read again; the signal is still
    // needed because tableChip() may take its label from the tables.
    if (_tables) _watches.emplace_back(_tables->onChanged([this] { emit changed(); }));
}

TicketPanelController::~TicketPanelController() {
    *_alive = false;
    // The callbacks capture this, so the watches are dropped before the members they use are
    // destroyed.
    _watches.clear();
}

void TicketPanelController::setHost(QQuickItem* host) {
    if (_host == host) return;
    _host = host;
    // The menu actions listen to this signal to keep their own host the same as the panel's.
    emit hostChanged();
}

void TicketPanelController::readState() { _ticket = _tickets ? _tickets->state().currentTicket : std::nullopt; }

TicketPanelStep TicketPanelController::step() const {
    // The step provider decides when it is there; otherwise the step is worked out from the cached
    // ticket and the manual choice, with an empty choice standing in for a missing one.
    return _step ? _step->state() : determineStep(_ticket, _choice ? _choice->state() : StepOverrideState{});
}

TicketPanelController::View TicketPanelController::view() const {
    switch (step()) {
    // Without a ticket, the panel offers a new one only while the shift is known to be open; a
    // missing shift provider counts as no shift.
    case TicketPanelStep::empty: return _shiftOpen && _shiftOpen->state() ? View::Empty : View::NoShift;
    case TicketPanelStep::stepOne: return View::StepOne;
    case TicketPanelStep::stepTwo: return View::StepTwo;
    case TicketPanelStep::completed: return View::Completed;
    }
    return View::Empty;
}

QString TicketPanelController::number() const { return _ticket ? TicketUtils::shortNumber(_ticket->number) : QString(); }

QString TicketPanelController::tableChip() const {
    // An id that is missing, zero or negative means no table and gives an empty chip. Otherwise
    // the ticket's own label comes first, then the label the tables hold for the id, then the id
    // itself: table 12 without any label shows as "#12".
    if (!_ticket || _ticket->tableId.value_or(0) <= 0) return {};
    const qint64 id = *_ticket->tableId;
    if (_ticket->tableLabel && !_ticket->tableLabel->isEmpty()) return *_ticket->tableLabel;
    if (_tables)
        if (const std::optional<QString> label = _tables->getTableLabelById(id); label && !label->isEmpty()) return *label;
    return u'#' + QString::number(id);
}

QString TicketPanelController::subtitleKey() const {
    if (!_ticket) return {};
    switch (step()) {
    case TicketPanelStep::empty: return QStringLiteral("ticketPanel.createNew");
    case TicketPanelStep::stepOne: return QStringLiteral("ticketPanel.stepOneTitle");
    case TicketPanelStep::stepTwo: return QStringLiteral("ticketPanel.stepTwoTitle");
    case TicketPanelStep::completed: return QStringLiteral("ticketPanel.completedTitle");
    }
    return {};
}

QString TicketPanelController::stepIcon() const {
    switch (step()) {
    case TicketPanelStep::empty: return QStringLiteral("receipt_long");
    case TicketPanelStep::stepOne: return QStringLiteral("shopping_cart");
    case TicketPanelStep::stepTwo: return QStringLiteral("credit_card");
    case TicketPanelStep::completed: return QStringLiteral("check_circle");
    }
    return {};
}

int TicketPanelController::indicatorLevel() const {
    // 0 hides the progress, both without a ticket and once it is completed; payment is 2, and any
    // other step with a ticket is 1.
    if (!_ticket) return 0;
    switch (step()) {
    case TicketPanelStep::stepTwo: return 2;
    case TicketPanelStep::completed: return 0;
    default: return 1;
    }
}

// ---- steps and creation ----

void TicketPanelController::moveToPayment() {
    guardEntry("TicketPanel::moveToPayment", [&] {
        if (!_ticket || !_choice || !mayMoveToPayment(*_ticket)) return;
        // The choice carries the ticket's uuid, which ties the manual step to this ticket. It is
        // set before the refresh starts, so the move to payment does not wait for the back office
        // or depend on its answer.
        _choice->set({_ticket->uuid, TicketPanelStep::stepTwo});
        // The step offers what the back office holds, when it answers.
        if (_tickets) startDetached(_tickets->refreshFromBackOffice(), QStringLiteral("TicketPanel: ticket read for payment"));
    });
}

void TicketPanelController::backToStepOne() {
    guardEntry("TicketPanel::backToStepOne", [&] {
        if (!_choice) return;
        // Without a ticket the choice is stored with no uuid.
        _choice->set({_ticket ? std::optional<QString>(_ticket->uuid) : std::nullopt, TicketPanelStep::stepOne});
    });
}

QCoro::Task<std::optional<TicketModel>> TicketPanelController::createTicket(TicketType type, std::optional<qint64> tableId,
                                                                            std::optional<QString> tableLabel) {
    if (!_tickets) co_return std::nullopt;
    // Copied out of the members because the controller may be destroyed while the store creates
    // the ticket; after the wait only these locals and the parameters, which live in the
    // coroutine's frame, are used.
    TicketNotifier* tickets = _tickets;
    TableHolder* tables = _tables;
    state::ProviderContainer& container = _container;
    const QPointer<QQuickItem> host = _host;
    // Table ids start at 1. For id 0 with label "T4" both are dropped, so the ticket is made
    // without a table and no stray label stays on it.
    const bool withTable = tableId.value_or(0) >= 1;
    if (!withTable) {
        tableId.reset();
        tableLabel.reset();
    }
    QCoro::Task<std::optional<TicketModel>> creating =
        tickets->createSimpleTicket(TicketUtils::generateUniqueTicketNumber(), toWire(type), tableId, tableLabel);
    std::optional<TicketModel> made = co_await std::move(creating);
    if (!made) {
        // A refusal of the role or the shift says so; any other failure says the ticket was not made.
        if (const std::optional<SaleRefusal> refusal = tickets->lastRefusal())
            saySaleRefusal(*refusal, readOrNone(container, openShiftOpenerProvider, kTicketPanelLog), host);
        else
            ToastNotification::error(translate(QStringLiteral("tickets.createFailed")));
        co_return made;
    }
    // Done only once the ticket exists, since the table needs its uuid and number; a failed
    // creation has already returned and leaves the table untouched.
    if (withTable && tables) tables->updateTableTicketInfo(*tableId, made->uuid, made->number);
    if (auto* tab = readOrNone(container, currentTabProvider, kTicketPanelLog)) tab->set(1);
    co_return made;
}

bool TicketPanelController::canOpenShift() const {
    // True only when the store would refuse a new ticket and that refusal can be cured by opening
    // a shift; no store or no refusal gives false.
    const std::optional<SaleRefusal> refusal = _tickets ? _tickets->openingRefusal() : std::nullopt;
    return refusal && refusal->offersOpenShift;
}

void TicketPanelController::openShift() {
    guardEntry("TicketPanel::openShift", [&] {
        // The dialog opens over the host item, so without one nothing happens.
        if (!_host) return;
        if (auto* opener = readOrNone(_container, openShiftOpenerProvider, kTicketPanelLog))
            startDetached(opener->show(_host.data()), QStringLiteral("TicketPanel: open shift"));
    });
}

void TicketPanelController::createNewTicket(int type) {
    guardEntry("TicketPanel::createNewTicket", [&] {
        // The caller passes the integer value of a TicketType; the cast takes it as it is.
        startDetached(createTicket(TicketType(type), std::nullopt, std::nullopt), QStringLiteral("TicketPanel: new ticket"));
    });
}

void TicketPanelController::createNewTicketWithTable(int type, qint64 tableId, const QString& tableLabel) {
    guardEntry("TicketPanel::createNewTicketWithTable", [&] {
        // A table id below 1 is accepted here too: createTicket then makes a ticket without a
        // table.
        startDetached(createTicket(TicketType(type), tableId, tableLabel), QStringLiteral("TicketPanel: new ticket at a table"));
    });
}

void TicketPanelController::createNewAfterComplete() {
    guardEntry("TicketPanel::createNewAfterComplete", [&] {
        // All three go together: a client or a manual step left over from the finished ticket
        // would otherwise carry over to the next one.
        if (_tickets) _tickets->clearCurrentTicket();
        if (_clients) _clients->clearSelectedClient();
        if (_choice) _choice->set({});
    });
}

// ---- the menu ----

QVariantList TicketPanelController::buildMenu() {
    return guardEntry("TicketPanel::buildMenu", QVariantList(), [&] {
        QVariantList items;
        // Remembers the ticket the entries were built for, so that a choice made later acts on it
        // even if another ticket has become current while the menu was open. Set before the early
        // return, so a menu built without a ticket also forgets the previous one.
        _menuTicket = _ticket;
        if (!_ticket) return items;
        const TicketPanelStep now = step();
        for (const TicketPanelMenuEntry& entry : ticketPanelMenu()) {
            // An entry without a condition is listed at every step.
            if (entry.shown && !entry.shown(now, *_ticket)) continue;
            items << QVariantMap{{QStringLiteral("value"), entry.value},
                                 {QStringLiteral("textKey"), entry.textKey},
                                 {QStringLiteral("destructive"), entry.destructive},
                                 {QStringLiteral("dividerBefore"), entry.dividerBefore}};
        }
        return items;
    });
}

void TicketPanelController::handleMenuAction(const QString& value) {
    guardEntry("TicketPanel::handleMenuAction", [&] {
        // The current ticket is used only when no menu ticket is remembered.
        const std::optional<TicketModel> ticket = _menuTicket ? _menuTicket : _ticket;
        if (!ticket) return;
        for (const TicketPanelMenuEntry& entry : ticketPanelMenu()) {
            if (entry.value != value) continue;
            // An entry without a handler does nothing, and the search ends at the first matching
            // value, so values in the menu table have to be unique.
            if (entry.run) entry.run(*this, *ticket);
            return;
        }
    });
}

// ---- printing and the sale ----

std::shared_ptr<TicketPanelController::Road> TicketPanelController::road() {
    // Takes a snapshot of everything a sale or print needs while the controller surely exists. The
    // caller passes it on as a shared pointer, which the coroutine's frame then keeps alive across
    // its waits.
    auto r = std::make_shared<Road>(_container);
    r->tickets = _tickets;
    r->clients = _clients;
    r->tables = _tables;
    r->choice = _choice;
    r->panel = this;
    r->alive = _alive;
    r->host = _host;
    // Captures the container and not this, so the function does not depend on the controller's
    // lifetime.
    r->printerDialog = [&container = _container](QQuickItem* host) { return container.read(printerConnectProvider).show(host); };
    return r;
}

void TicketPanelController::printReceipt() {
    guardEntry("TicketPanel::printReceipt", [&] {
        if (_ticket) printTicketReceipt(*_ticket);
    });
}

void TicketPanelController::printTicketReceipt(const TicketModel& ticket) {
    guardEntry("TicketPanel::printTicketReceipt", [&] { startPrint(ticket, false); });
}

void TicketPanelController::printTicketBill(const TicketModel& ticket) {
    guardEntry("TicketPanel::printTicketBill", [&] { startPrint(ticket, true); });
}

void TicketPanelController::startPrint(const TicketModel& ticket, bool bill) {
    // Lets the end of the print be reported only if the controller still exists by then.
    const QPointer<TicketPanelController> self(this);
    // No payment label and no client name are given here; runPrint looks the client up itself.
    QCoro::Task<bool> printing = runPrint(road(), ticket, std::nullopt, std::nullopt, bill);
    // The task and the pointer are parameters and not captures: parameters are kept in the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    startDetached([](QCoro::Task<bool> printing, QPointer<TicketPanelController> self) -> QCoro::Task<void> {
        const bool printed = co_await std::move(printing);
        if (self) emit self->printEnded(printed);
    }(std::move(printing), self), QStringLiteral("TicketPanel: print"));
}

void TicketPanelController::attachPaymentStep(PaymentStepModel* step) {
    guardEntry("TicketPanel::attachPaymentStep", [&] {
        if (!step) return;
        const QPointer<TicketPanelController> self(this);
        // The step may call this after the controller has gone; the guarded pointer then makes the
        // answer false, meaning not completed.
        step->setOnComplete([self](PaymentCompletion completion) -> QCoro::Task<bool> {
            if (!self) co_return false;
            QCoro::Task<bool> completing = self->completeTicket(std::move(completion));
            co_return co_await std::move(completing);
        });
        // Paid online: closed as paid, the back office's road for a ticket paid elsewhere.
        connect(step, &PaymentStepModel::closePaidOnlineRequested, this, [this] {
            guardEntry("TicketPanel::closePaidOnline", [&] {
                // Read from the store at the moment of the request, and passed on as a copy, so a
                // later change of the current ticket does not redirect the closing.
                const std::optional<TicketModel> ticket = _tickets ? _tickets->state().currentTicket : std::nullopt;
                if (!ticket) return;
                const CancelChoice choice{cancelReasonCode(CancelReason::paid), translate(QStringLiteral("qr.paidOnline"))};
                startDetached(menuActions().cancelWith(*ticket, choice), QStringLiteral("TicketPanel: closing a ticket paid online"));
            });
        });
    });
}

// Only silences the panel. A sale under way still completes the ticket and cleans up, but shows no
// notices, starts no receipt and opens no printer dialog.
void TicketPanelController::dispose() { _shown = false; }

QCoro::Task<bool> TicketPanelController::completeTicket(PaymentCompletion completion) {
    const QPointer<TicketPanelController> self(this);
    QCoro::Task<bool> running = runSale(road(), std::move(completion));
    bool completed = false;
    // An exception is logged and becomes false, so the payment step gets an answer and saleEnded
    // is still emitted while the controller exists.
    try {
        completed = co_await std::move(running);
    } catch (const std::exception& e) {
        kTicketPanelLog.error(QStringLiteral("The sale stopped: %1").arg(QString::fromUtf8(e.what())));
    }
    if (self) emit self->saleEnded(completed);
    co_return completed;
}

QCoro::Task<bool> TicketPanelController::printReceiptWithLoyalty(std::optional<QString> completionPayType,
                                                                 std::optional<QString> clientName) {
    // Prints the store's current ticket and returns false when there is none. Unlike the print
    // buttons it hands the result back to the caller and does not emit printEnded.
    if (!_tickets || !_tickets->state().currentTicket) co_return false;
    QCoro::Task<bool> printing = runPrint(road(), *_tickets->state().currentTicket, std::move(completionPayType), std::move(clientName));
    try {
        co_return co_await std::move(printing);
    } catch (const std::exception& e) {
        kTicketPanelLog.error(QStringLiteral("The print stopped: %1").arg(QString::fromUtf8(e.what())));
        co_return false;
    }
}

QString TicketPanelController::cardChargedNotice(const TicketModel& ticket) const {
    const QString text = translate(QStringLiteral("ticketPanel.cardChargedTicketNotClosed"));
    PosTerminalNotifier* terminals = readOrNone(_container, posTerminalProvider, kTicketPanelLog);
    // The terminal remembers only its last purchase, so the reference is added only if that
    // purchase was for this ticket's number. With reference "A17" the text ends in " (A17)";
    // without one it stays plain.
    if (!terminals || !purchaseBelongsTo(terminals->state(), ticket.number)) return text;
    const QString reference = purchaseReference(terminals->state().lastPurchaseResponse);
    return reference.isEmpty() ? text : text + QStringLiteral(" (") + reference + u')';
}

// Order matters here: points, completion in the store, fiscal receipt, print, cleanup, closing
// notice. A failure in the first two ends the sale with false; from then on the ticket is closed
// and later failures only change the notice. State comes from the road and not from members, since
// the controller may go at any wait.
QCoro::Task<bool> TicketPanelController::runSale(std::shared_ptr<Road> road, PaymentCompletion c) {
    if (!road->tickets) co_return false;
    // The ticket paid, whatever ticket is open now; the sale keeps this copy to its end.
    const std::optional<TicketModel> paid = road->tickets->known(c.ticketUuid);
    if (!paid) {
        kTicketPanelLog.error(QStringLiteral("The paid ticket %1 is no longer loaded: not completed").arg(c.ticketUuid));
        QString text = translate(QStringLiteral("ticketPanel.paidTicketGone"));
        // The customer's card may already be charged although the ticket cannot be closed, so the
        // cashier has to be told both.
        if (c.cardChargedByTerminal) text += u' ' + translate(QStringLiteral("ticketPanel.cardChargedTicketNotClosed"));
        road->finalNotice(ToastType::error, text);
        co_return false;
    }
    const TicketModel ticket = *paid;
    const QString type = typeCode(ticket.type);
    // The client the step took with the payment, whatever client is selected by now.
    const std::optional<qint64> clientId = c.clientId;
    const QString clientName = c.clientName;
    // The panel's own texts, formed while it is still here.
    const QString chargedNotice = road->panel ? road->panel->cardChargedNotice(ticket) : QString();

    // Points first, once per ticket: a bonus already paid on it is not taken again.
    if (c.bonusPointsToRedeem > 0 && clientId && ticket.bonusDiscount <= 0) {
        // Built only from the ticket, the client and the number of points, so repeating the same
        // redemption sends the same key: ticket "ab12", client 7 and 50 points give
        // "redeem:ab12:7:50". Another amount gives another key.
        const QString key = QStringLiteral("redeem:%1:%2:%3").arg(ticket.uuid).arg(*clientId).arg(c.bonusPointsToRedeem);
        LoyaltyNotifier* loyalty = road->optional(loyaltyProvider);
        Redemption redemption;
        if (loyalty) {
            QCoro::Task<Redemption> redeeming = loyalty->redeemPoints(*clientId, key, c.bonusPointsToRedeem, ticket.uuid);
            redemption = co_await std::move(redeeming);
        }
        const std::optional<RedeemPointsResponse>& redeemed = redemption.redeemed;
        // Also reached when there is no loyalty provider, as the redemption then stays empty. The
        // sale stops before the ticket is completed, because its payment counted on the points; an
        // unknown outcome gets its own text, since the points may have been taken.
        if (!redeemed) {
            QString text = translate(redemption.unknown ? QStringLiteral("loyalty.redeemOutcomeUnknown")
                                                        : QStringLiteral("loyalty.redeemFailed"));
            if (c.cardChargedByTerminal) text += u' ' + chargedNotice;
            road->finalNotice(ToastType::error, text);
            co_return false;
        }
        // Recorded before the completion is tried, so the points already taken are on record for
        // this ticket even if the completion then fails.
        road->tickets->rememberPointsPayment(ticket.uuid, redeemed->ticketBonusDiscount.amount());
    }

    QCoro::Task<bool> completing = road->tickets->completeTicket(ticket.uuid, type, c.payType, c.fiscal,
                                                                 c.payments.isEmpty() ? std::nullopt : std::optional(c.payments),
                                                                 c.discountPercent, clientId, c.moneyTaken());
    const bool completed = co_await std::move(completing);
    if (!completed) {
        // Closed there by another sale: nothing of this sale counts there; what it took stands.
        if (road->tickets->closedElsewhere(ticket.uuid)) {
            road->finalNotice(ToastType::error, closedElsewhereNotice(road->optional(paymentMemoProvider), ticket));
            co_return false;
        }
        road->finalNotice(ToastType::error,
                          c.cardChargedByTerminal ? chargedNotice : translate(QStringLiteral("ticketPanel.paymentFailed")));
        co_return false;
    }

    // The store's completed copy of this ticket, else the copy the sale began with.
    const TicketModel* stored = road->tickets->state().find(ticket.uuid);
    // Copied, because the pointer leads into the store's state, which may change during the waits
    // below.
    const TicketModel sold = stored ? *stored : ticket;
    // Closed: a panel still on this ticket follows its status to the completed view.
    if (road->choice && road->choice->state().ticketUuid == ticket.uuid) road->choice->set({});
    // Starts as true so that a sale without a fiscal receipt is not reported as missing one. Once
    // one was asked for, it counts as false until the wait confirms it, also when the provider is
    // missing.
    bool fiscalised = true;
    if (c.fiscal) {
        fiscalised = false;
        if (FiscalReceiptNotifier* fiscal = road->optional(fiscalReceiptProvider)) {
            QCoro::Task<bool> waiting = fiscal->waitForFiscalizationAndFetch(ticket.uuid, kFiscalWait);
            fiscalised = co_await std::move(waiting);
        }
    }
    bool printed = true;
    // A print that was not wanted, or is skipped because the panel has gone, leaves printed true
    // and so raises no print warning.
    if (c.print && road->shown()) {
        PaymentMethodsNotifier* methodsHolder = road->optional(paymentMethodsProvider);
        const QList<PaymentMethod> methods =
            methodsHolder && methodsHolder->state() ? *methodsHolder->state() : PaymentMethod::fallbacks();
        const QString label = paymentName(c.payType, c.payments, methods);
        // The name is passed even when empty, which still counts as given: runPrint then does not
        // look up whichever client is selected now. The shared road also lets the closing notice
        // below replace the one runPrint showed.
        QCoro::Task<bool> printing = runPrint(road, sold, label, clientName);
        printed = co_await std::move(printing);
    }

    // The ticket is closed whatever became of the panel: free its client, its table and the
    // online orders; a ticket opened meanwhile keeps its own client.
    if (road->clients) {
        const std::optional<TicketModel>& open = road->tickets->state().currentTicket;
        // If the paid ticket is still open its selected client is cleared; if another is open,
        // only the remembered link to the paid ticket goes.
        if (open && open->uuid == ticket.uuid) road->clients->clearSelectedClient(ticket.uuid);
        else road->clients->forgetClientOfTicket(ticket.uuid);
    }
    if (ticket.tableId.value_or(0) > 0 && road->tables) road->tables->clearTableTicket(*ticket.tableId);
    // The reload is a side job: an exception escaping here would reach completeTicket and report a
    // closed sale as not completed.
    try {
        if (QrHolder* qr = road->optional(qrProvider)) startDetached(qr->loadOrders(), QStringLiteral("TicketPanel: QR reload"));
    } catch (const std::exception& e) {
        kTicketPanelLog.info(QStringLiteral("No QR reload: %1").arg(QString::fromUtf8(e.what())));
    }

    // One notice only, and a missing print outranks a missing fiscal receipt: if both failed, the
    // print warning is shown.
    if (!printed)
        road->finalNotice(ToastType::warning, translate(QStringLiteral("ticketPanel.paymentCompleteNotPrinted")));
    else if (fiscalised)
        road->finalNotice(ToastType::success, translate(QStringLiteral("ticketPanel.paymentComplete")), QStringLiteral("payments"));
    else
        road->finalNotice(ToastType::warning, translate(QStringLiteral("ticketPanel.paymentCompleteNotFiscalized")));
    // True even after a failed print or fiscal receipt, because the ticket itself is closed and
    // must not be paid again.
    co_return true;
}

QCoro::Task<bool> TicketPanelController::runPrint(std::shared_ptr<Road> road, TicketModel ticketToPrint,
                                                  std::optional<QString> payLabel, std::optional<QString> clientName,
                                                  bool bill) {
    if (!road->tickets) co_return false;
    PrinterNotifier* printers = road->optional(printerProvider);
    if (!printers) co_return false;
    if (!clientName && road->clients)
        clientName = clientNameOf(clientOf(road->clients->state(), road->tickets->state().currentTicket, ticketToPrint.uuid));

    // No printer: the printers dialog first; closed without one, nothing is printed.
    if (!printingFromPageAvailable() && !printers->state().isConnected()) {
        // The printer dialog needs the panel on screen; without it the print ends here as not
        // done.
        if (!road->shown()) co_return false;
        QCoro::Task<std::optional<bool>> asking = road->printerDialog(road->host);
        const std::optional<bool> answer = co_await std::move(asking);
        // Either sign is enough to go on: a confirmed dialog, or a connected printer even though
        // the dialog was dismissed without an answer.
        if (answer != true && !printers->state().isConnected()) co_return false;
    }

    TicketReceiptInputs inputs;
    inputs.ticket = std::move(ticketToPrint);
    // Refers into inputs, so it must not be used once inputs has been moved into the printer call.
    const TicketModel& ticket = inputs.ticket;
    const auto* sessionHolder = road->optional(currentSessionProvider);
    const std::optional<SessionContext> session = sessionHolder ? sessionHolder->state() : std::nullopt;
    // Without a session the receipt is still printed, only without cashier, register, business and
    // legal entity.
    if (session) {
        inputs.cashierName = session->user.name + u' ' + session->user.surname;
        inputs.registerName = session->cashRegister.name;
        inputs.businessName = session->institution.title;
        inputs.legalEntity = receiptEntity(session->legalEntities);
    }
    // Keeps the language part only: "en_US" becomes "en".
    inputs.languageCode = translator().locale().section(u'_', 0, 0);
    inputs.customerName = clientName;
    inputs.bill = bill;
    // Replaces the "printing" notice with the result. A failure adds the printer's own error after
    // a colon when there is one.
    const auto report = [&road, printers](bool printed, const QString& doneKey, const QString& failedKey) {
        if (printed) {
            road->finalNotice(ToastType::success, translate(doneKey), QStringLiteral("print"));
            return;
        }
        QString text = translate(failedKey);
        if (const std::optional<QString>& error = printers->state().error) text += QStringLiteral(": ") + translate(*error);
        road->finalNotice(ToastType::error, text);
    };
    road->notice(ToastType::info, translate(bill ? QStringLiteral("ticketPanel.printingBill") : QStringLiteral("ticketPanel.printingReceipt")),
                 QStringLiteral("print"));
    // A bill leaves here, before any fiscal data, points or card data are gathered, so it does not
    // use up the points waiting for the receipt.
    if (bill) {
        QCoro::Task<bool> printing = printers->printTicketReceipt(std::move(inputs));
        const bool printed = co_await std::move(printing);
        report(printed, QStringLiteral("ticketPanel.billPrinted"), QStringLiteral("ticketPanel.billPrintFailed"));
        co_return printed;
    }

    // Fiscal data: this ticket's only; a ticket fiscalised on the server gets its link fetched.
    const bool fiscalisedOnServer = ticket.fsAt && !ticket.fsAt->isEmpty();
    FiscalReceiptNotifier* fiscal = road->optional(fiscalReceiptProvider);
    // A copy, and an empty one if the notifier holds another ticket's data, so foreign fiscal
    // numbers do not get onto this receipt.
    FiscalReceiptState state = fiscal && fiscal->state().belongsTo(ticket.uuid) ? fiscal->state() : FiscalReceiptState{};
    if (fiscalisedOnServer && (!state.fiscalUrl || state.fiscalUrl->isEmpty()) && fiscal) {
        QCoro::Task<bool> waiting = fiscal->waitForFiscalizationAndFetch(ticket.uuid, kServerFiscalWait);
        // Checked again after the wait, since the notifier may have moved on to another ticket
        // meanwhile.
        if (co_await std::move(waiting) && fiscal->state().belongsTo(ticket.uuid)) {
            const FiscalReceiptState& now = fiscal->state();
            state.receiptNumber = now.receiptNumber;
            state.fiscalNumber = now.fiscalNumber;
            state.fiscalUrl = now.fiscalUrl;
            state.taxGroups = now.taxGroups;
        }
    }
    // The server's stamp is enough even if no link could be fetched. Without it, a successful
    // state with a link is required; that covers the copy a sale passes in, taken before its wait
    // for fiscalisation.
    inputs.isFiscal = fiscalisedOnServer || (state.isSuccess && state.fiscalUrl);
    inputs.fiscalReceiptNumber = state.receiptNumber;
    inputs.fiscalNumber = state.fiscalNumber;
    inputs.fiscalUrl = state.fiscalUrl;
    inputs.taxGroups = state.taxGroups;

    // The completion's points go on the first print after it only.
    if (TicketRemoteDataSource* remote = road->tickets->remote()) {
        // Matched by uuid, so points held for another ticket are neither printed nor cleared here.
        if (const std::optional<TicketCompletionLoyalty> loyalty = remote->lastCompletionLoyaltyFor(ticket.uuid)) {
            inputs.pointsEarned = loyalty->pointsEarned;
            inputs.clientTotalPoints = loyalty->newBalance;
            remote->clearLastCompletionLoyalty();
        }
    }

    // Card data only for this ticket's own card sale, as kept from its approval (a reprint
    // after a restart too).
    if (ticket.payType != TicketPayType::CASH)
        if (const CardSlips* slips = road->optional(cardSlipsProvider)) inputs.cardPurchase = slips->of(ticket.uuid);
    inputs.paymentLabel = payLabel;

    QCoro::Task<bool> printing = printers->printTicketReceipt(std::move(inputs));
    const bool printed = co_await std::move(printing);
    report(printed, QStringLiteral("ticketPanel.receiptPrinted"), QStringLiteral("ticketPanel.printFailed"));
    co_return printed;
}

TicketPanelActions& TicketPanelController::menuActions() {
    // Built at first use and owned by the controller as its parent, so the menu and the online
    // closing share one instance with the same host.
    if (!_menuActions) {
        _menuActions = new TicketPanelActions(_container, this);
        _menuActions->setHost(_host);
        // A cancellation drops the manual step choice, whether the panel is still there or not.
        if (state::ValueNotifier<StepOverrideState>* choice = _choice) _menuActions->setOnCanceled([choice] { choice->set({}); });
        connect(this, &TicketPanelController::hostChanged, _menuActions, [this] { _menuActions->setHost(_host); });
    }
    return *_menuActions;
}

}  // namespace quenla
