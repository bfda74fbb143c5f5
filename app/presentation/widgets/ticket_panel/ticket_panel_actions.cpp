/*
 * Carries out the ticket menu's actions: comment, staff hand-over, table change, split,
 * cancellation and refund. act() picks the flow by its string value, and run() wraps the coroutine
 * flows to emit actionEnded when they finish. A flow typically asks in a dialog, has allowed()
 * check the right where one is needed, calls the ticket store and reports with a toast. The panel
 * may disappear during a wait, so flows hold the store pointer in a local and test a weak copy of
 * _alive before they touch members again. Once a cancellation is confirmed it runs on without the
 * panel, so that the table and the kitchen still follow.
 */
#include "presentation/widgets/ticket_panel/ticket_panel_actions.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "domain/payment/payment_lines.h"
#include "domain/tickets/refund_remainders.h"
#include "domain/tickets/refund_retry.h"
#include "core/di/service_locator.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/paid_online_tickets.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/providers/table_provider.h"
#include "presentation/providers/table_selection_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/kitchen_owed.h"
#include "presentation/widgets/ticket_panel/order_footer_controller.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "services/currency/currency_service.h"

#include <QSet>
#include <QUuid>

#include <exception>

namespace quenla {

namespace {
const Logger kTicketPanelActionsLog(QStringLiteral("TicketPanelActions"));

// The tickets whose cancellation (or closing as paid) runs now: one at a time per ticket.
QSet<QString>& cancelsUnderWay() {
    // One set for the whole process, so two panels cannot close the same ticket at once. QSet has
    // no lock of its own: use it from one thread.
    static QSet<QString> running;
    return running;
}

const QString kExchangeIcon = QStringLiteral("currency_exchange");
const QString kCancelIcon = QStringLiteral("cancel");

// A provider that may not be there (a test's container): none, logged.
template <class T, class P>
T* readOptional(state::ProviderContainer* container, const P& provider, const char* what) {
    if (!container) return nullptr;
    try {
        // The container keeps ownership; callers get a borrowed pointer and must test it for null.
        return &container->read(provider);
    } catch (const std::exception& e) {
        kTicketPanelActionsLog.info(QStringLiteral("No %1: %2").arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// A closing whose reason is a payment: the ticket was paid elsewhere and is served.
bool closesAsPaid(const QString& reasonCode) {
    // In cancelWith this turns on the question about lines owed to the kitchen and turns off the
    // printing of minus runners.
    return reasonCode == cancelReasonCode(CancelReason::paid) || reasonCode == cancelReasonCode(CancelReason::institutionPaid);
}

// The notice of a closing as paid, with the ticket's amount.
QString closedAsPaidNotice(const TicketModel& ticket, const QString& reasonCode, bool paidOnline) {
    // The house's own payment is tested first, so the online mark changes the wording just for the
    // other paid reason.
    const QString key = reasonCode == cancelReasonCode(CancelReason::institutionPaid) ? QStringLiteral("ticketPanel.closedAsPaidByHouse")
                        : paidOnline ? QStringLiteral("ticketPanel.closedAsPaidOnline")
                                     : QStringLiteral("ticketPanel.closedAsPaid");
    return translate(key, {{QStringLiteral("amount"), toCurrency(ticket.totalAfterDiscount(ticket.discountPercent))}});
}

// Guests without products do not count: a ticket with three empty guests has no lines, and split()
// turns it away.
bool hasLines(const TicketModel& ticket) {
    for (const TicketGuestModel& guest : ticket.guests)
        if (!guest.products.isEmpty()) return true;
    return false;
}

// One refund line per ticket line chosen with 1 unit or more, in ticket order.
QList<RefundProductPayload> refundLines(const TicketModel& ticket, const RefundSelection& selection,
                                        const RefundIds& ids) {
    // Looked up by line uuid so that the result follows the ticket's order. With lines A, B, C and
    // a selection of C: 2 and A: 1, the result is A with 1 unit, then C with 2.
    QHash<QString, qint64> chosen;
    for (const auto& [uuid, units] : selection) chosen.insert(uuid, units);
    QList<RefundProductPayload> lines;
    for (const TicketGuestModel& guest : ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            // A line that was not chosen gives 0 here and is skipped below, just like one chosen
            // with 0 units.
            const qint64 units = chosen.value(line.uuid);
            if (units < 1) continue;
            RefundProductPayload payload;
            // An id already assigned to this line is reused; a line without one gets a fresh
            // random id.
            payload.uuid = ids.lines.value(line.uuid);
            if (payload.uuid.isEmpty()) payload.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            payload.productUuid = line.uuid;
            payload.quantity = units;
            payload.price = line.price;
            payload.returnToStock = true;
            lines.append(payload);
        }
    }
    return lines;
}
}  // namespace

// An unknown role has no right. An owner passes even when the manageTicket flag is off.
bool mayManageTickets(const std::optional<StaffRole>& role) { return role && (role->manageTicket || role->isOwner); }

TicketPanelActions::TicketPanelActions(QObject* parent) : TicketPanelActions(appContainer(), parent) {}

TicketPanelActions::TicketPanelActions(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(&container) {
    _store = readOptional<TicketNotifier>(_container, ticketProvider, "ticket store");
    // _host is read when the PIN is asked for, not now, because the host is set after
    // construction.
    _pinCheck = [this](QString purpose) { return confirmWithPin(_host.data(), std::move(purpose)); };
}

TicketPanelActions::~TicketPanelActions() = default;

void TicketPanelActions::setHost(QQuickItem* host) {
    // Setting the same host again emits nothing, so bindings on it are not re-evaluated for no
    // change.
    if (_host == host) return;
    _host = host;
    emit hostChanged();
}

// Acts on the ticket that is current at the moment of the call. With no store or no current ticket
// nothing starts, and actionEnded is not emitted.
void TicketPanelActions::handleMenuAction(const QString& value) {
    guardEntry("TicketPanelActions.handleMenuAction", [&] {
        if (_store && _store->state().currentTicket) act(value, *_store->state().currentTicket);
    });
}

// The coroutine flows take the ticket by value, so they keep working on this snapshot even if the
// store moves on to another ticket during a wait. An unknown value starts nothing and emits
// nothing.
void TicketPanelActions::act(const QString& value, const TicketModel& ticket) {
    guardEntry("TicketPanelActions.act", [&] {
        // Money taken for the ticket stands: it is neither cancelled nor split before it is settled.
        if (value == QLatin1String("cancel") || value == QLatin1String("splitTicket")) {
            if (const std::optional<QString> taken = _store ? _store->moneyTakenNotice(ticket) : std::nullopt) {
                ToastNotification::error(*taken);
                // Emitted here too, so that a listener hears the end of an action that was stopped
                // before its flow began.
                emit actionEnded(value);
                return;
            }
        }
        if (value == QLatin1String("comment")) {
            startDetached(run(value, comment(ticket)), QStringLiteral("Ticket panel: comment"));
        } else if (value == QLatin1String("transferStaff")) {
            startDetached(run(value, transferStaff(ticket)), QStringLiteral("Ticket panel: staff hand-over"));
        } else if (value == QLatin1String("changeTable")) {
            startDetached(run(value, changeTable(ticket)), QStringLiteral("Ticket panel: table change"));
        } else if (value == QLatin1String("splitTicket")) {
            split(ticket);
            // The modal was started detached, so this signal means that split() has returned, not
            // that the modal was closed.
            emit actionEnded(value);
        } else if (value == QLatin1String("cancel")) {
            startDetached(run(value, cancel(ticket)), QStringLiteral("Ticket panel: cancellation"));
        } else if (value == QLatin1String("refund")) {
            startDetached(run(value, refund(ticket)), QStringLiteral("Ticket panel: refund"));
        }
    });
}

// A QCoro task starts at once, so the flow has already run to its first wait when it is handed in
// here. The value is a copy because the caller's string may be gone by the time the flow ends.
QCoro::Task<void> TicketPanelActions::run(QString value, QCoro::Task<void> flow) {
    const std::weak_ptr<bool> alive = _alive;
    QPointer<TicketPanelActions> self(this);
    co_await std::move(flow);
    if (!alive.expired() && self) emit actionEnded(value);
}

// A role with the right passes without a question. Others, and a till with no session, must
// confirm with the PIN; if no PIN check is set, the answer is no.
QCoro::Task<bool> TicketPanelActions::allowed() {
    const auto* session = readOptional<SessionPart<SessionContext>>(_container, currentSessionProvider, "session");
    const std::optional<SessionContext> context = session ? session->state() : std::nullopt;
    if (mayManageTickets(context ? std::optional(context->user.role) : std::nullopt)) co_return true;
    if (!_pinCheck) co_return false;
    const bool confirmed = co_await _pinCheck(translate(QStringLiteral("pinPidtverdzhennya.dlyaKeruvannyaChekom")));
    co_return confirmed;
}

// ---- the refund ----

QCoro::Task<void> TicketPanelActions::refund(TicketModel ticket) {
    const std::weak_ptr<bool> alive = _alive;
    auto asking = showRefundDialog(_host.data(), ticket);
    std::optional<RefundChoice> choice = co_await std::move(asking);
    // Three ways to stop here: the dialog gave no choice, the controller was destroyed, or the
    // panel is no longer shown. The order matters, since shown() may be called just on a living
    // object.
    if (!choice || alive.expired() || !shown()) co_return;
    auto processing = processRefund(std::move(ticket), std::move(*choice));
    co_await std::move(processing);
}

// Ticket and choice are taken by value because they must last in the coroutine's frame across the
// waits for the PIN and the store.
QCoro::Task<void> TicketPanelActions::processRefund(TicketModel ticket, RefundChoice choice) {
    const std::weak_ptr<bool> alive = _alive;
    // The flag is tested first, as shown() is a call on this object and must not be reached after
    // its destruction.
    const auto stillShown = [&] { return !alive.expired() && shown(); };
    TicketNotifier* store = _store;
    if (!store) co_return;
    bool failed = false;
    try {
        auto asking = allowed();
        const bool mayGo = co_await std::move(asking);
        // Visibility is not asked for here: with a living controller whose panel is hidden, the
        // refund is still sent, just without notices.
        if (!mayGo || alive.expired()) co_return;
        // 0 stands for no notice put up; otherwise this is the handle by which the notice is taken
        // down again.
        const int processing =
            stillShown() ? ToastNotification::info(translate(QStringLiteral("ticketPanel.processingRefund")), kExchangeIcon) : 0;
        const auto* methods = readOptional<PaymentMethodsNotifier>(_container, paymentMethodsProvider, "payment methods");
        // Worked out before sending. If the payment methods cannot be read, the fallback list is
        // used to judge how the ticket was paid.
        const bool onTerminal = paidThroughTerminal(ticket.payType, ticket.payTypeCode,
                                                    methods ? methods->methodsOrFallback() : PaymentMethod::fallbacks(), std::nullopt);
        const double inMoney = refundSplit(ticket, choice.selection).inMoney;
        // The ids are asked for by ticket, reason and selection. RefundRetry is told the refund is
        // finished only when one was made, so a try without a result is left open there.
        const RefundIds ids = RefundRetry::idsFor(ticket.uuid, choice.reasonCode, choice.selection);
        QList<RefundProductPayload> lines = refundLines(ticket, choice.selection, ids);
        auto sending = store->refundTicket(ticket.uuid, choice.reasonCode, choice.comment, std::move(lines), ids.uuid);
        const std::optional<TicketRefundModel> made = co_await std::move(sending);
        // Must stay ahead of the visibility check: a refund that was made has to be recorded as
        // finished even when nobody is left to see the notice.
        if (made) RefundRetry::finished(ticket.uuid);
        if (!stillShown()) co_return;
        // The "processing" notice outranks a success and would hold it back.
        ToastNotification::dismissIfStill(processing);
        // The first match wins, so the order of these branches ranks the news. A refund with a
        // different uuid is told before a fiscal failure, and that before the reminder about the
        // terminal.
        if (made && made->uuid != ids.uuid) {
            // An earlier refund of the ticket, whose answer was lost, was found made: this one
            // was not sent, and the ticket now shows what is left.
            ToastNotification::warning(translate(QStringLiteral("ticketPanel.refundMadeEarlier")));
        } else if (made && made->fiscalized == false) {
            ToastNotification::error(translate(QStringLiteral("ticketPanel.refundNotFiscalized")));
        } else if (made && onTerminal) {
            // Recorded only: the card gets its money back on the terminal, by hand.
            ToastNotification::warning(translate(QStringLiteral("ticketPanel.refundReturnOnTerminal"),
                                                 {{QStringLiteral("amount"), toCurrency(inMoney)}}));
        } else if (made) {
            ToastNotification::success(translate(QStringLiteral("ticketPanel.refundSuccess")), kExchangeIcon);
        } else if (const std::optional<int> status = store->unknownOutcomeStatus(ticket.uuid); store->outcomeUnknown(ticket.uuid) && status) {
            // Here the outcome is unknown but a status is on record, so the notice can quote it;
            // the next branch covers an unknown outcome without one.
            ToastNotification::error(translate(QStringLiteral("ticketPanel.refundAnsweredUnknown"), {{QStringLiteral("status"), QString::number(*status)}}));
        } else if (store->outcomeUnknown(ticket.uuid)) {
            ToastNotification::error(translate(QStringLiteral("ticketPanel.refundOutcomeUnknown")));
        } else {
            // A clear failure: a recognised error is shown by its translated text, another error
            // as it came, and a missing one by the general notice.
            const std::optional<QString> error = store->state().error;
            const std::optional<QString> key = refundRefusalKey(error);
            ToastNotification::error(key ? translate(*key)
                                         : error ? *error : translate(QStringLiteral("ticketPanel.refundFailed")));
        }
    } catch (const std::exception& error) {
        // The exception's text goes to the log, while the user gets the general failure notice
        // below.
        kTicketPanelActionsLog.error(QStringLiteral("Refund failed: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    if (failed && stillShown()) ToastNotification::error(translate(QStringLiteral("ticketPanel.refundFailed")));
}

// ---- the cancellation ----

QCoro::Task<void> TicketPanelActions::cancel(TicketModel ticket) {
    const std::weak_ptr<bool> alive = _alive;
    auto asking = showCancelTicketDialog(_host.data());
    std::optional<CancelChoice> choice = co_await std::move(asking);
    // Unlike refund(), this does not ask whether the panel is shown; a living controller is enough
    // to go on.
    if (!choice || alive.expired()) co_return;
    auto cancelling = cancelWith(std::move(ticket), std::move(*choice));
    co_await std::move(cancelling);
}

// Until the right is confirmed, the loss of the controller ends the flow. After that the work
// rests on locals, and the object is touched again just for notices, once the flag has been
// tested. The steps run in this order: questions, snapshot of what the kitchen got, deletion,
// clean-up, notice, minus runners.
QCoro::Task<void> TicketPanelActions::cancelWith(TicketModel ticket, CancelChoice choice) {
    const std::weak_ptr<bool> alive = _alive;
    // The clean-up does not need the panel: what it touches lives for the whole process.
    TicketNotifier* store = _store;
    TableHolder* tables = readOptional<TableHolder>(_container, tableProvider, "floor plan");
    // Copied because it may be called after the controller is gone. Whatever the callback captures
    // must therefore outlive the panel.
    const std::function<void()> onCanceled = _onCanceled;
    if (!store) co_return;
    if (cancelsUnderWay().contains(ticket.uuid)) {
        kTicketPanelActionsLog.info(QStringLiteral("Ticket %1 is being closed already; the second ask does nothing").arg(ticket.uuid));
        co_return;
    }
    // No wait lies between the test above and this insert, so two asks on the same thread cannot
    // both get through.
    cancelsUnderWay().insert(ticket.uuid);
    // Takes the ticket off the set on each way out, exceptions included, when the coroutine's
    // locals are destroyed. A shared_ptr calls its deleter even for a null pointer, which a
    // unique_ptr would not do. The lambda holds its own copy of the uuid.
    const std::shared_ptr<void> underWay(nullptr, [uuid = ticket.uuid](void*) { cancelsUnderWay().remove(uuid); });
    const bool asPaid = closesAsPaid(choice.reasonCode);
    const auto* marks = readOptional<state::StateNotifier<PaidOnlineTickets>>(_container, paidOnlineTicketsProvider, "paid online");
    // Serves just the wording of the success notice; a missing holder counts as not paid online.
    const bool paidOnline = marks && marks->state().has(ticket);
    // Lines owed to the kitchen would never be made: asked first.
    if (asPaid) {
        auto asking = mayCloseOwingTheKitchen(store, ticket, true, _host.data(), _unsentQuestion);
        const bool go = co_await std::move(asking);
        if (!go || alive.expired()) co_return;
    }
    auto asking = allowed();
    const bool mayGo = co_await std::move(asking);
    if (!mayGo || alive.expired()) co_return;
    // What this till sent to the kitchen, read before the cancellation forgets it.
    PrinterNotifier* printers = readOptional<PrinterNotifier>(_container, printerProvider, "printers");
    // With no kitchen printer there is no snapshot to take and no minus runner to print, so both
    // steps are skipped.
    const bool kitchenPrints = printers && printers->state().hasKitchenPrinters();
    // Empty means that this till has no snapshot, which is different from a snapshot with nothing
    // in it. Just the empty case leads to the history request further down.
    std::optional<RunnerSentMap> sent;
    if (RunnerDeltaCalculator* runners = store->runners(); runners && kitchenPrints) {
        auto loading = runners->ensureLoaded();
        co_await std::move(loading);
        sent = runners->snapshotBefore(ticket.uuid);
    }
    TicketRemoteDataSource* remote = store->remote();
    auto cancelling = store->deleteTicket(ticket.uuid, choice.comment, choice.reasonCode);
    const bool cancelled = co_await std::move(cancelling);
    // An empty reason selects the plain failure notice below; a filled one is quoted to the user.
    const QString reason = cancelled ? QString() : store->state().error.value_or(QString());
    if (cancelled) {
        if (onCanceled) onCanceled();
        // A missing table id and 0 both mean no table. A ticket on table 12 clears table 12 on the
        // floor plan; one without a table leaves the plan alone.
        if (ticket.tableId.value_or(0) > 0 && tables) tables->clearTableTicket(*ticket.tableId);
        store->clearCurrentTicket();
    }
    // Worked out after onCanceled(), so a callback that closes the panel also silences the notice.
    const bool noticed = !alive.expired() && shown();
    if (noticed && cancelled && asPaid) {
        ToastNotification::success(closedAsPaidNotice(ticket, choice.reasonCode, paidOnline), QStringLiteral("check_circle"));
    } else if (noticed && cancelled) {
        ToastNotification::success(translate(QStringLiteral("ticketPanel.ticketCanceledSuccess")), kCancelIcon);
    } else if (noticed && reason.isEmpty()) {
        ToastNotification::error(translate(QStringLiteral("ticketPanel.ticketCanceledFailed")));
    } else if (noticed) {
        ToastNotification::error(
            translate(QStringLiteral("ticketPanel.ticketCanceledFailedWithReason"), {{QStringLiteral("reason"), reason}}));
    }
    // Closed as paid, the ticket is served: the kitchen keeps what it has.
    if (!cancelled || !kitchenPrints || asPaid) co_return;

    // The kitchens that print runners get the cancelled units with their minus; sent from another
    // till, the back office's history tells them.
    if (!sent) {
        try {
            // The store's own data source comes first, and the service locator is asked when the
            // store has none. A throw from either lookup or request is caught below.
            TicketRemoteDataSource& source = remote ? *remote : serviceLocator().get<TicketRemoteDataSource>();
            auto fetching = source.getSentToRunners(ticket.uuid);
            const QList<QJsonObject> history = co_await std::move(fetching);
            RunnerDeltaCalculator* runners = store->runners();
            // Without a runner calculator the history is read with an empty product-to-workshop
            // map.
            sent = RunnerDeltaCalculator::fromHistory(history, runners ? runners->productWorkshops() : ProductWorkshops{});
        } catch (const std::exception& error) {
            // The cancellation stands. sent stays empty, so nothing is printed for the kitchen and
            // the log is the one trace of it.
            kTicketPanelActionsLog.warning(QStringLiteral("No kitchen history of the cancelled ticket: ") + QString::fromUtf8(error.what()));
        }
    }
    const QList<RunnerProductPayload> takenBack = sent ? RunnerDeltaCalculator::everythingTakenBack(*sent) : QList<RunnerProductPayload>{};
    // Nothing was sent, or nothing is known to have been sent, so there is no runner to print.
    if (takenBack.isEmpty()) co_return;
    bool printed = true;
    try {
        // Keeps the two-letter language: a locale such as "uk_UA" gives "uk".
        const QString language = translator().locale().left(2);
        // printers cannot be null here: kitchenPrints is true just when the pointer was found, and
        // the flow has already returned when it is false.
        auto printing = printers->printKitchenRunners(translate(QStringLiteral("runner.ticketCancelled")), language,
                                                     takenBack, ticket, ticket.number);
        const QMap<qint64, bool> results = co_await std::move(printing);
        // One failed entry fails the whole: true and false together give false. An empty result
        // leaves printed true, so no warning follows.
        for (const bool ok : results) printed = printed && ok;
    } catch (const std::exception& error) {
        kTicketPanelActionsLog.warning(QStringLiteral("Cancelled lines not printed for the kitchen: ") + QString::fromUtf8(error.what()));
        // A throw counts as a failed print, so the user gets the same warning as for a printer
        // that reported failure.
        printed = false;
    }
    // The notice has two parts because both are true: the ticket is cancelled, but the kitchen may
    // not have its minus.
    if (!printed && !alive.expired() && shown())
        ToastNotification::warning(
            twoPartNotice(QStringLiteral("ticketPanel.ticketCanceledSuccess"), QStringLiteral("printer.somePrintsFailed")));
}

// ---- comment, staff, table, split ----

QCoro::Task<void> TicketPanelActions::comment(TicketModel ticket) {
    const std::weak_ptr<bool> alive = _alive;
    TicketNotifier* store = _store;
    auto asking = showCommentDialog(_host.data(), ticket.comment);
    const std::optional<QString> text = co_await std::move(asking);
    // Only a missing answer stops the flow. An empty text is an answer too and is saved, which is
    // how a comment is cleared.
    if (!text || alive.expired() || !store) co_return;
    auto saving = store->changeComment(ticket.uuid, *text);
    const bool saved = co_await std::move(saving);
    // A saved comment brings no toast; the user hears just of a failure.
    if (!saved && !alive.expired() && shown())
        ToastNotification::error(translate(QStringLiteral("ticketPanel.commentSaveFailed")));
}

QCoro::Task<void> TicketPanelActions::transferStaff(TicketModel ticket) {
    const std::weak_ptr<bool> alive = _alive;
    TicketNotifier* store = _store;
    if (!store) co_return;
    // Captures the store and not this, so the dialog can load its list without relying on the
    // controller.
    const TransferStaffDialogController::Loader load = [store] { return store->getStaffList(); };
    auto asking = showTransferStaffDialog(_host.data(), ticket.staffId, load);
    const std::optional<TicketStaffModel> member = co_await std::move(asking);
    if (!member || alive.expired()) co_return;
    // Asked after the choice of a member, so leaving the dialog does not cost the user a PIN
    // entry.
    auto confirming = allowed();
    const bool mayGo = co_await std::move(confirming);
    if (!mayGo || alive.expired()) co_return;
    auto changing = store->changeStaff(member->id, ticket.uuid);
    const bool changed = co_await std::move(changing);
    if (alive.expired() || !shown()) co_return;
    // Kept on this till: the holder said so.
    if (changed && store->editKept(ticket.uuid)) co_return;
    if (changed) {
        ToastNotification::success(translate(QStringLiteral("ticketPanel.staffTransferred"),
                                             {{QStringLiteral("name"), staffFullName(*member)}}),
                                   QStringLiteral("person"));
    } else {
        ToastNotification::error(translate(QStringLiteral("ticketPanel.staffTransferFailed")));
    }
}

QCoro::Task<void> TicketPanelActions::changeTable(TicketModel ticket) {
    const std::weak_ptr<bool> alive = _alive;
    TicketNotifier* store = _store;
    TableSelection* sheet = readOptional<TableSelection>(_container, tableSelectionProvider, "table choice");
    TableHolder* tables = readOptional<TableHolder>(_container, tableProvider, "floor plan");
    if (!store || !sheet) co_return;
    auto choosing = sheet->show(_host.data(), false);
    const std::optional<qint64> table = co_await std::move(choosing);
    // A move needs a real table: no answer and an id below 1 both leave the ticket where it is.
    if (!table || *table < 1 || alive.expired()) co_return;
    // Found before the move because the store is given the label as well. A table the plan cannot
    // name, say 7, is called "7".
    const QString label = (tables ? tables->getTableLabelById(*table) : std::nullopt).value_or(QString::number(*table));
    auto moving = store->changeTable(*table, ticket.uuid, label);
    const bool moved = co_await std::move(moving);
    // The floor plan follows a move whether the panel is still there or not.
    if (moved && tables) {
        // Moving from table 5 to 8 frees 5 and then gives 8 the ticket's uuid and number. Choosing
        // 5 again skips the release and just writes the ticket to 5 once more.
        if (ticket.tableId.value_or(0) > 0 && *ticket.tableId != *table)
            tables->updateTableTicketInfo(*ticket.tableId, std::nullopt, std::nullopt);
        tables->updateTableTicketInfo(*table, ticket.uuid, ticket.number);
    }
    // From here on there are only notices, so a missing or hidden panel ends the flow with the
    // floor plan already up to date.
    if (alive.expired() || !shown()) co_return;
    // Kept on this till: the holder said so.
    if (moved && store->editKept(ticket.uuid)) co_return;
    if (moved) {
        ToastNotification::success(translate(QStringLiteral("ticketPanel.tableChanged"),
                                             {{QStringLiteral("table"), tableDisplayName(label)}}),
                                   QStringLiteral("table_restaurant"));
    } else {
        ToastNotification::error(translate(QStringLiteral("ticketPanel.tableChangeFailed")));
    }
}

// Runs without waiting, so a reference to the ticket is enough. The test for lines comes first and
// warns the user, while a missing store ends the call silently.
void TicketPanelActions::split(const TicketModel& ticket) {
    if (!hasLines(ticket)) {
        ToastNotification::warning(translate(QStringLiteral("ticketPanel.noProductsToSplit")));
        return;
    }
    if (!_store) return;
    OpenShiftOpener* opener = readOptional<OpenShiftOpener>(_container, openShiftOpenerProvider, "open shift");
    // The modal gets the store by reference and runs on after this call returns, so the store must
    // outlive it. The opener may be null if its provider could not be read.
    startDetached(showSplitTicketModal(_host.data(), ticket, *_store, opener), QStringLiteral("Ticket panel: split"));
}

}  // namespace quenla
