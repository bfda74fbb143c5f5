/*
 * Turns the amounts a cashier picks per line into a split request, sends it through the ticket
 * store and moves the kitchen bookkeeping to match. Changes of the amounts emit changed(), which
 * rebuilds the row list and refreshes totals and permissions. The ids drawn for a choice are
 * remembered by ticket before the send, so a repeated try names the same new objects until an
 * answer clears them. setup() comes first, as the rest works on its ticket copy. The sending
 * coroutine can outlive the controller, so after each wait it relies on local copies and a weak
 * guard.
 */
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"

#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/sale_refusal_notice.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/kitchen_owed.h"
#include "services/currency/currency_service.h"

#include "core/utils/logger.h"
#include "data/datasources/local/unsettled_entries.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/shift_dialog_providers.h"
#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>

#include <exception>

namespace quenla {

namespace {

// The splits tried and not yet answered as made, by ticket: {"tries": [{"signature", "ids"}]},
// the ids in the order the request drew them, so that a retry of the same choice, after a restart
// too, goes with the same ids. One memo for the process, on disk once given the box folder.
UnsettledEntries& triedSplits() {
    // Created on first use and handed out by reference, so keepTriesIn() can replace the contents
    // for every controller at once.
    static UnsettledEntries tried;
    return tried;
}

// The lines of a new ticket as the kitchen bookkeeping moves them: each with all its units.
QList<RunnerMovedLine> movedInto(const TicketModel& created) {
    // Serves the case where the answer belongs to an earlier try: the amounts chosen now may
    // differ from that split, so the moves are read from the ticket that came back and not from
    // _chosen.
    QList<RunnerMovedLine> moved;
    for (const TicketGuestModel& guest : created.guests)
        for (const TicketProductModel& line : guest.products) moved << RunnerMovedLine{line.modifiers, line.uuid, line, line.quantity};
    return moved;
}

}  // namespace

void SplitTicketModalController::keepTriesIn(BoxStoreService* boxes) {
    triedSplits() = UnsettledEntries(boxes, QStringLiteral("split_choice"));
}

SplitTicketModalController::SplitTicketModalController(QObject* parent)
    : QObject(parent), _newUuid([] { return QUuid::createUuid().toString(QUuid::WithoutBraces); }) {
    // The list follows every change, row by row.
    connect(this, &SplitTicketModalController::changed, this, [this] {
        // The full list is built anew from guests() on each change, and setRows() receives it with
        // a key for every row. Guests are keyed by position ("g0", "g1").
        QList<RowListModel::Row> rows;
        const QVariantList all = guests();
        for (qsizetype g = 0; g < all.size(); ++g) {
            const QVariantMap guest = all.at(g).toMap();
            const QString label = guest.value(QStringLiteral("label")).toString();
            if (!label.isEmpty())
                rows.append({QStringLiteral("g%1").arg(g),
                             {{QStringLiteral("kind"), QStringLiteral("guest")}, {QStringLiteral("label"), label}, {QStringLiteral("first"), g == 0}}});
            for (const QVariant& line : guest.value(QStringLiteral("rows")).toList()) {
                QVariantMap row = line.toMap();
                row.insert(QStringLiteral("kind"), QStringLiteral("line"));
                // Keyed by the line's uuid, which stays the same while its amount changes.
                rows.append({row.value(QStringLiteral("uuid")).toString(), row});
            }
        }
        _rows.setRows(std::move(rows));
    });
}

// Destroying the object releases _alive, its one shared owner, and so expires the weak pointer a
// running processSplit() holds.
SplitTicketModalController::~SplitTicketModalController() = default;

// Starts over with nothing chosen: amounts of a former ticket are dropped and every line gets an
// explicit 0. The closing changed() is what fills the row list for the new ticket.
void SplitTicketModalController::setup(TicketModel ticket, TicketNotifier* store, RunnerDeltaCalculator* runners) {
    _ticket = std::move(ticket);
    _store = store;
    _runners = runners;
    _chosen.clear();
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products) _chosen.insert(line.uuid, 0);
    emit changed();
}

// The pointer leads into _ticket, so it must not be kept across a setup(), which replaces the
// ticket. An unknown uuid gives null, and increase() and decrease() then do nothing.
const TicketProductModel* SplitTicketModalController::_line(const QString& uuid) const {
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == uuid) return &line;
    return nullptr;
}

// Adds quantities, not lines: 2 units of one line and 1 of another make 3. A chosen weight line
// counts with its whole quantity.
qint64 SplitTicketModalController::totalSplitItems() const {
    qint64 sum = 0;
    for (const qint64 amount : _chosen) sum += amount;
    return sum;
}

// Keeps a split from emptying the old ticket. With lines of 2 and 1 units, choosing 2 and 0 still
// leaves a unit and gives true; choosing 2 and 1 gives false.
bool SplitTicketModalController::somethingRemains() const {
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            if (line.quantity - _chosen.value(line.uuid) > 0) return true;
    return false;
}

// This and remainingTotal() ask partOfLine() for the two complementary parts of a line: with 2 of
// 5 units chosen, 2 here and 3 there.
double SplitTicketModalController::splitTotal() const {
    double sum = 0;
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products) sum += line.partOfLine(_chosen.value(line.uuid), true);
    return sum;
}

double SplitTicketModalController::remainingTotal() const {
    double sum = 0;
    for (const TicketGuestModel& guest : _ticket.guests)
        for (const TicketProductModel& line : guest.products)
            sum += line.partOfLine(line.quantity - _chosen.value(line.uuid), true);
    return sum;
}

// At least one unit has to move and at least one has to stay, so a ticket with a single line of
// one unit can't be split. A split under way blocks a second one.
bool SplitTicketModalController::canSplit() const {
    return totalSplitItems() >= 1 && somethingRemains() && !_processing;
}

QString SplitTicketModalController::remainingText() const { return toCurrency(remainingTotal()); }
QString SplitTicketModalController::splitText() const { return toCurrency(splitTotal()); }

QVariantList SplitTicketModalController::guests() const {
    QVariantList out;
    const bool numbered = _ticket.guests.size() > 1;
    for (qsizetype i = 0; i < _ticket.guests.size(); ++i) {
        const TicketGuestModel& guest = _ticket.guests.at(i);
        QVariantList rows;
        for (const TicketProductModel& line : guest.products) {
            const qint64 amount = _chosen.value(line.uuid);
            QVariantList modifiers;
            for (const TicketModifierModel& m : line.modifiers)
                modifiers << QVariantMap{{QStringLiteral("uuid"), m.uuid}, {QStringLiteral("text"), QStringLiteral("+ ") + m.title}};
            // A weight line is taken whole or not at all, so it shows a tick instead of a number.
            // The test for more than 0 keeps a line of quantity 0 from showing as chosen, since 0
            // >= 0 would hold.
            QString value;
            if (line.isWeightGoods)
                value = amount >= line.quantity && amount > 0 ? QStringLiteral("✓") : QStringLiteral("0");
            else
                value = QString::number(amount);
            rows << QVariantMap{
                {QStringLiteral("uuid"), line.uuid},
                {QStringLiteral("title"), line.title},
                {QStringLiteral("detail"), line.isWeightGoods ? line.weightString()
                                                              : toCurrency(line.price) + QStringLiteral(" x ") +
                                                                    QString::number(line.quantity)},
                {QStringLiteral("modifiers"), modifiers},
                {QStringLiteral("value"), value},
                {QStringLiteral("chosen"), amount >= 1},
                {QStringLiteral("canDecrease"), amount >= 1},
                {QStringLiteral("canIncrease"), amount < line.quantity},
            };
        }
        const QString label =
            numbered ? translate(QStringLiteral("ticketPanel.guestNumber"), {{QStringLiteral("number"), QString::number(i + 1)}})
                     : QString();
        out << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("rows"), rows}};
    }
    return out;
}

// The step is capped at the line's quantity: a line of 3 units goes from 2 to 3 and stays there,
// while a weight line of quantity 750 goes from 0 to 750 in one step.
void SplitTicketModalController::increase(const QString& lineUuid) {
    const TicketProductModel* line = _line(lineUuid);
    if (!line) return;
    const qint64 step = line->isWeightGoods ? line->quantity : 1;
    _chosen[lineUuid] = std::min(line->quantity, _chosen.value(lineUuid) + step);
    emit changed();
}

// Mirrors increase() with a floor of 0: a weight line of quantity 750 drops straight to 0, and a
// line already at 0 stays there.
void SplitTicketModalController::decrease(const QString& lineUuid) {
    const TicketProductModel* line = _line(lineUuid);
    if (!line) return;
    const qint64 step = line->isWeightGoods ? line->quantity : 1;
    _chosen[lineUuid] = std::max<qint64>(0, _chosen.value(lineUuid) - step);
    emit changed();
}

SplitRequest SplitTicketModalController::buildRequest(const QDateTime& now) const { return buildRequest(now, _newUuid); }

// Draws ids in this order: new ticket, new guest, then for each moved line its own id followed by
// those of its modifiers. One moved line with two modifiers takes 2 + 1 + 2 = 5. requestFor()
// replays stored ids by position, so another order here would hand them to the wrong objects.
SplitRequest SplitTicketModalController::buildRequest(const QDateTime& now, const UuidSource& newUuid) const {
    SplitRequest request;
    request.newTicketUuid = newUuid();
    const QString newGuestUuid = newUuid();
    SplitCurrentTicketData current{_ticket.uuid, {}};
    QList<SplitProductData> movedLines;
    for (const TicketGuestModel& guest : _ticket.guests) {
        QList<SplitProductData> staying;
        for (const TicketProductModel& line : guest.products) {
            // Of a line of 5 with c = 2, r = 3 units stay and 2 move, and the line appears in both
            // tickets. With c = 0 it only stays; with c equal to the quantity it only moves.
            const qint64 c = _chosen.value(line.uuid);
            const qint64 r = line.quantity - c;
            if (r > 0) {
                // The part that stays keeps its uuid and names no source line.
                SplitProductData stays{line.uuid, std::nullopt, r, {}, {}};
                for (const TicketModifierModel& m : line.modifiers)
                    stays.modifiers << SplitModifierData{m.uuid, std::nullopt, m.modifierId, m.quantity};
                staying << stays;
            }
            if (c >= 1) {
                // The part that moves gets a new uuid and names the line it came from; its
                // modifiers do the same. Modifier quantities are copied as they are into both
                // parts, not divided by the units moved.
                SplitProductData moves{newUuid(), line.uuid, c, {}, {}};
                for (const TicketModifierModel& m : line.modifiers)
                    moves.modifiers << SplitModifierData{newUuid(), m.uuid, m.modifierId, m.quantity};
                movedLines << moves;
                // Carries the same new line uuid as the payload, so the kitchen bookkeeping can
                // follow the units to the line the request creates.
                request.moved << RunnerMovedLine{line.modifiers, moves.uuid, line, c};
            }
        }
        // A guest whose lines all move is left out of the current ticket's part.
        if (!staying.isEmpty()) current.guests << SplitGuestData{guest.uuid, std::nullopt, staying};
    }
    SplitNewTicketData created;
    created.uuid = request.newTicketUuid;
    // Ticket 12 with a new uuid starting "3fa9" becomes "S-12-3FA9". As the uuid is kept for a
    // retry, the number is too.
    created.number = QStringLiteral("S-") + _ticket.number + QLatin1Char('-') + request.newTicketUuid.left(4).toUpper();
    // Taken from the time of this call, so a retry with remembered ids still carries a new
    // creation time.
    created.createdAt = now.toUTC().toString(Qt::ISODateWithMs);
    // Moved lines of all guests are gathered under one new guest, which refers to the first guest
    // of the old ticket, or to none when the ticket has no guests.
    const std::optional<QString> firstGuest =
        _ticket.guests.isEmpty() ? std::nullopt : std::optional<QString>(_ticket.guests.first().uuid);
    created.guests << SplitGuestData{newGuestUuid, firstGuest, movedLines};
    request.payload.splitedCurTicket = std::move(current);
    request.payload.splitedTickets = {created};
    return request;
}

// Guest g1 with line a, 3 units, 1 chosen and modifier m twice gives "g1/a:3:1[mx2]". Lines with
// nothing chosen are included, and so are the modifiers, because each moved modifier draws an id:
// equal signatures therefore need equally many ids.
QString SplitTicketModalController::choiceSignature() const {
    QStringList parts;
    for (const TicketGuestModel& guest : _ticket.guests) {
        for (const TicketProductModel& line : guest.products) {
            QStringList modifiers;
            for (const TicketModifierModel& m : line.modifiers) modifiers << QStringLiteral("%1x%2").arg(m.uuid).arg(m.quantity);
            parts << QStringLiteral("%1/%2:%3:%4[%5]")
                         .arg(guest.uuid, line.uuid)
                         .arg(line.quantity)
                         .arg(_chosen.value(line.uuid))
                         .arg(modifiers.join(u','));
        }
    }
    return parts.join(u';');
}

SplitRequest SplitTicketModalController::requestFor(const QDateTime& now) const {
    const QString signature = choiceSignature();
    // A ticket without remembered tries yields an empty array here, and the loop is skipped.
    QJsonArray tries = triedSplits().get(_ticket.uuid).value_or(QJsonObject()).value(QStringLiteral("tries")).toArray();
    // A ticket can have several remembered choices: after a failed try the cashier may change the
    // amounts, try again, then return to the first choice and get its ids back.
    for (const QJsonValue& earlier : std::as_const(tries)) {
        if (earlier[QStringLiteral("signature")].toString() != signature) continue;
        // The same choice of the same lines draws as many ids in the same order.
        const QJsonArray ids = earlier[QStringLiteral("ids")].toArray();
        // Hands out the stored ids one by one; should the stored list run short, fresh ids take
        // over.
        qsizetype next = 0;
        return buildRequest(now, [&] { return next < ids.size() ? ids[next++].toString() : _newUuid(); });
    }
    QJsonArray drawn;
    // Passes on fresh ids while noting each in drawn, in the order buildRequest() asks for them.
    SplitRequest request = buildRequest(now, [&] {
        const QString id = _newUuid();
        drawn.append(id);
        return id;
    });
    tries.append(QJsonObject{{QStringLiteral("signature"), signature}, {QStringLiteral("ids"), drawn}});
    // Recorded before the caller sends the request, so the ids are already kept if no answer
    // arrives.
    triedSplits().put(_ticket.uuid, QJsonObject{{QStringLiteral("tries"), tries}});
    return request;
}

void SplitTicketModalController::setShiftOpener(OpenShiftOpener* opener, QQuickItem* host) {
    _shiftOpener = opener;
    _host = host;
}

void SplitTicketModalController::_setProcessing(bool processing) {
    _processing = processing;
    emit changed();
}

void SplitTicketModalController::split() {
    if (!canSplit()) return;
    // Nobody awaits the result here; processSplit() tells the cashier the outcome itself.
    startDetached(processSplit(), QStringLiteral("split the ticket"));
}

QCoro::Task<bool> SplitTicketModalController::processSplit() {
    // Repeats the checks of split(), as this can be called directly, and also needs a store.
    if (totalSplitItems() < 1 || !somethingRemains() || _processing || !_store) co_return false;
    const std::weak_ptr<bool> alive = _alive;
    // Set before the first wait, so a second call meanwhile stops at the check above.
    _setProcessing(true);
    // Kept outside the object: the bookkeeping moves even when the dialog has gone.
    RunnerDeltaCalculator* runners = _runners;
    const QString ticketUuid = _ticket.uuid;
    TicketNotifier* store = _store;
    try {
        // What the kitchen has of the ticket, also when another till sent it: its memory moves
        // with the lines split off.
        auto reading = readKitchenMemory(runners, store->remote(), ticketUuid);
        co_await std::move(reading);
        // With the controller gone nothing has been sent yet, and requestFor() would read its
        // members.
        if (alive.expired()) co_return false;
        SplitRequest request = requestFor(appClock().now());
        auto call = store->splitTicket(request.payload, ticketUuid);
        const std::optional<SplitTicketResponse> answer = co_await std::move(call);
        // The answer is an earlier try's when its new ticket is not this try's: that split was
        // made after its answer was lost, and this one was not sent.
        const TicketModel* created = answer && !answer->newTickets.isEmpty() ? &answer->newTickets.first() : nullptr;
        const bool madeEarlier = created && created->uuid != request.newTicketUuid;
        if (answer) {
            // An answer settles the matter for the ticket, so all its remembered choices go.
            // Without one they stay, and the same choice is retried with the same ids.
            triedSplits().remove(ticketUuid);
            // The kitchen bookkeeping follows the split the back office made, whose new ticket
            // holds its lines.
            if (runners && !madeEarlier)
                runners->moveOnSplit(ticketUuid, request.moved, request.newTicketUuid);
            else if (runners)
                runners->moveOnSplit(ticketUuid, movedInto(*created), created->uuid);
        }
        // The guard is tested first because _shown belongs to the controller. With the dialog gone
        // the result is still returned, but no notice is shown.
        if (alive.expired() || !_shown) co_return answer.has_value();
        if (!answer) {
            _setProcessing(false);
            // Refused before anything was sent: no shift to open the new ticket in, or no right.
            if (const std::optional<SaleRefusal> refusal = store->lastRefusal()) {
                saySaleRefusal(*refusal, _shiftOpener, _host);
                co_return false;
            }
            // Not known whether it was made: the next try looks at the tickets first.
            const bool unknown = store->outcomeUnknown(ticketUuid);
            ToastNotification::error(translate(unknown ? QStringLiteral("ticketPanel.splitOutcomeUnknown")
                                                       : QStringLiteral("ticketPanel.splitFailed")));
            co_return false;
        }
        // Cleared without changed(), unlike on failure, as finished() closes the dialog next.
        _processing = false;
        emit finished();
        if (madeEarlier)
            ToastNotification::warning(translate(QStringLiteral("ticketPanel.splitMadeEarlier")));
        else
            ToastNotification::success(translate(QStringLiteral("ticketPanel.splitSuccess")), QStringLiteral("call_split"));
        co_return true;
    } catch (const std::exception& error) {
        // An exception that came before an answer leaves the remembered ids in place for the next
        // try.
        if (!alive.expired() && _shown) {
            _setProcessing(false);
            ToastNotification::error(failureMessage(error));
        }
    }
    co_return false;
}

QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket, TicketNotifier& store,
                                       OpenShiftOpener* opener) {
    static const Logger log(QStringLiteral("SplitTicketModal"));
    // A null host leaves both pointers null and ends in the logged return below.
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    if (!engine || !window) {
        log.error(QStringLiteral("No window to show the split dialog in"));
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/SplitTicketModal.qml")));
    // The pointer turns null when the dialog is destroyed, which the check after the wait depends
    // on.
    QPointer<QObject> dialog =
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = dialog ? dialog->findChild<SplitTicketModalController*>() : nullptr;
    if (!controller) {
        log.error(QStringLiteral("Split dialog failed: ") + component.errorString());
        // Also reached when creation failed and dialog is null; deleting null does nothing.
        delete dialog;
        co_return;
    }
    // The window's content item owns the dialog from here, so closing down the window destroys it
    // and ends the wait through destroyed().
    dialog->setParent(window->contentItem());
    controller->setup(std::move(ticket), &store, store.runners());
    controller->setShiftOpener(opener, host);
    // Ends when the dialog has closed or went away; a split under way keeps its own guard, so
    // the dialog may go as soon as it has closed.
    OneAnswer ended;
    // Using ended as the context cuts both connections when this coroutine's local goes, so
    // neither lambda can touch it afterwards.
    QObject::connect(controller, &SplitTicketModalController::closed, &ended, [&ended] { ended.give(true); });
    QObject::connect(dialog, &QObject::destroyed, &ended, [&ended] { ended.give(false); });
    // Opened after setup() and the connections, so the rows are filled and an early close is not
    // missed.
    QMetaObject::invokeMethod(dialog, "open");
    co_await qCoro(&ended, &OneAnswer::given);
    // Deletion is deferred to the event loop, since this may resume from within one of the
    // dialog's own signals.
    if (dialog) dialog->deleteLater();
}

QCoro::Task<void> showSplitTicketModal(QQuickItem* host, TicketModel ticket) {
    state::ProviderContainer& container = appContainer();
    auto showing = showSplitTicketModal(host, std::move(ticket), container.read(ticketProvider),
                                        &container.read(openShiftOpenerProvider));
    co_await std::move(showing);
}

}  // namespace quenla
