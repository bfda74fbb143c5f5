/*
 * Backs the footer of the order step: it shows the total, decides whether the ticket can go to the
 * kitchen or on to payment, and carries out the kitchen send. Store changes arrive at one handler,
 * which remembers the lines seen, asks the back office once for the ticket's earlier sends and
 * refreshes the view. A send loads that history, asks for a comment, lets the store work out and
 * record the new lines, and prints exactly those. Because the footer can be destroyed during a
 * wait, the send works on copied pointers and checks the alive token before using members.
 */
#include "presentation/widgets/ticket_panel/order_footer_controller.h"

#include "presentation/providers/app_container.h"
#include "core/di/service_locator.h"
#include "core/errors/entry_guard.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/printer_provider.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/runner_comment_prompt.h"
#include "services/currency/currency_service.h"

#include <QPointer>
#include <QQuickItem>

#include <exception>

namespace quenla {

namespace {
const Logger kOrderFooterLog(QStringLiteral("OrderFooter"));

// Collects the store, calculator, ticket source, printers and comment prompt from the running
// application. If the lookup throws, the store is left null, and the code below treats that as
// nothing to watch or send.
OrderFooterParts appParts(QObject* footer) {
    OrderFooterParts parts;
    // A footer loaded without the start-up has nothing to send: its kitchen button stays off.
    try {
        parts.store = &appContainer().read(ticketProvider);
        // The store's own bookkeeping, so the footer and the store's send agree on what was sent.
        parts.runners = parts.store->runners();
        parts.remote = parts.store->remote();
        if (!parts.runners) parts.runners = &serviceLocator().get<RunnerDeltaCalculator>();
    } catch (const std::exception& error) {
        parts.store = nullptr;
        kOrderFooterLog.info(QStringLiteral("No ticket store: ") + QString::fromUtf8(error.what()));
    }
    parts.printers = printerHolderIfAny(appContainer(), kOrderFooterLog);
    // The footer item the controller is declared in carries the prompt.
    QPointer<QObject> owner(footer);
    // The host is looked up when the prompt opens; if the footer is gone by then, it is null.
    parts.askComment = [owner](QString shown) -> QCoro::Task<std::optional<QString>> {
        auto* host = owner ? qobject_cast<QQuickItem*>(owner->parent()) : nullptr;
        QCoro::Task<std::optional<QString>> asking = promptRunnerComment(host, shown);
        const std::optional<QString> answer = co_await std::move(asking);
        co_return answer;
    };
    return parts;
}
}  // namespace

// Joins two translated texts as "first (second)", so one toast can say that the send worked and
// that the printing did not.
QString twoPartNotice(const QString& firstKey, const QString& secondKey) {
    return translate(firstKey) + QStringLiteral(" (") + translate(secondKey) + QLatin1Char(')');
}

OrderFooterController::OrderFooterController(QObject* parent) : QObject(parent) {
    // Built here: the parts keep a pointer to this object, which must exist first.
    _parts = appParts(this);
    _watchStore();
}

OrderFooterController::OrderFooterController(OrderFooterParts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)) {
    _watchStore();
}

void OrderFooterController::_watchStore() {
    if (_parts.store)
        _storeListener = _parts.store->listen([this](const TicketState&, const TicketState&) { _onStore(); });
    // Run once by hand, so a ticket already open at construction is taken in without waiting for a
    // store change.
    _onStore();
}

OrderFooterController::~OrderFooterController() = default;

void OrderFooterController::setTotal(double total) {
    // This setter and the ones below stay silent on an equal value, so changed is emitted only for
    // a real difference.
    if (total == _total) return;
    _total = total;
    emit changed();
}
void OrderFooterController::setHasLines(bool hasLines) {
    if (hasLines == _hasLines) return;
    _hasLines = hasLines;
    emit changed();
}
void OrderFooterController::setHasType(bool hasType) {
    if (hasType == _hasType) return;
    _hasType = hasType;
    emit changed();
}
void OrderFooterController::setIsDark(bool isDark) {
    if (isDark == _isDark) return;
    _isDark = isDark;
    emit changed();
}
void OrderFooterController::setFooterWidth(qreal width) {
    if (width == _width) return;
    _width = width;
    emit changed();
}

QString OrderFooterController::totalText() const { return toCurrency(_total); }

// A ticket without lines can still have something to tell the kitchen: if its sent lines were all
// removed, the decreases have yet to go out.
bool OrderFooterController::canSend() const {
    if (_hasLines) return true;
    if (!_parts.store || !_parts.runners) return false;
    const std::optional<TicketModel>& ticket = _parts.store->state().currentTicket;
    return ticket && _parts.runners->hasUnsentDecreases(*ticket);
}

QString OrderFooterController::hintKey() const {
    if (canProceed()) return {};
    // Products are asked for before the type, so only one hint shows when both are missing.
    return _hasLines ? QStringLiteral("ticketPanel.selectTypeToProceed") : QStringLiteral("ticketPanel.addProductsToProceed");
}

// Keeps lines after they leave the ticket, so that a later print can still name what was taken
// back. Needs a store; the caller checks for one.
void OrderFooterController::_rememberLines() {
    const std::optional<TicketModel>& ticket = _parts.store->state().currentTicket;
    const QString uuid = ticket ? ticket->uuid : QString();
    if (uuid != _seenTicketUuid) {
        _seenTicketUuid = uuid;
        // The memory covers one ticket at a time; another ticket, or none, starts it afresh.
        _seenLines.clear();
    }
    if (!ticket) return;
    for (const TicketGuestModel& guest : ticket->guests) {
        for (const TicketProductModel& line : guest.products) {
            auto seen = _seenLines.find(line.uuid);
            if (seen == _seenLines.end()) {
                _seenLines.insert(line.uuid, line);
                continue;
            }
            // The title follows the latest state and modifiers only accumulate: a line seen with
            // modifier a and later with b alone is remembered with both. The other fields,
            // quantity included, stay as first seen.
            seen->title = line.title;
            for (const TicketModifierModel& modifier : line.modifiers) {
                const bool known = std::any_of(seen->modifiers.cbegin(), seen->modifiers.cend(),
                                               [&](const TicketModifierModel& m) { return m.uuid == modifier.uuid; });
                if (!known) seen->modifiers << modifier;
            }
        }
    }
}

void OrderFooterController::_onStore() {
    guardEntry("OrderFooter.store", [&] {
        // Comes before the signal, so the memory is current when listeners react.
        if (_parts.store) _rememberLines();
        askKitchen();
        emit changed();
    });
}

// The loader holds copies and not this object, so it can run after the footer is destroyed.
RunnerHistoryLoader OrderFooterController::_loaderFor(const QString& ticketUuid) const {
    TicketRemoteDataSource* remote = _parts.remote;
    // Without a given source, the locator's ticket client, looked up when the history is asked.
    return [remote, ticketUuid]() -> QCoro::Task<QList<QJsonObject>> {
        TicketRemoteDataSource& source = remote ? *remote : serviceLocator().get<TicketRemoteDataSource>();
        return source.getSentToRunners(ticketUuid);
    };
}

// Asks for the ticket's send history when the calculator knows of no send. Store changes come
// often, so the last ticket asked about is remembered; going from A to B and back to A asks about
// A again if it still counts as unsent.
void OrderFooterController::askKitchen() {
    if (!_parts.store || !_parts.runners) return;
    const std::optional<TicketModel>& ticket = _parts.store->state().currentTicket;
    if (!ticket || ticket->uuid.isEmpty()) return;
    const QString uuid = ticket->uuid;
    if (_askedTicketUuid == uuid) return;
    if (_parts.runners->hasBeenSent(uuid)) return;
    // Marked before the request starts, so changes that arrive while it is out do not start
    // another.
    _askedTicketUuid = uuid;
    const std::weak_ptr<bool> alive = _alive;
    QPointer<OrderFooterController> self(this);
    RunnerDeltaCalculator* runners = _parts.runners;
    RunnerHistoryLoader loader = _loaderFor(uuid);
    // The lambda captures nothing on purpose: captures would live in this local object, which is
    // gone once the function returns, while parameters are copied into the coroutine and last
    // until it ends.
    auto asking = [](RunnerDeltaCalculator* runners, QString uuid, RunnerHistoryLoader loader,
                     std::weak_ptr<bool> alive, QPointer<OrderFooterController> self) -> QCoro::Task<void> {
        auto fetched = runners->fetchFromBackoffice(uuid, std::move(loader));
        co_await std::move(fetched);
        // The kitchen button reflects what the back office says was sent.
        if (!alive.expired() && self && self->_shown) emit self->changed();
    };
    startDetached(asking(runners, uuid, std::move(loader), alive, self), QStringLiteral("ask the kitchen history"));
}

void OrderFooterController::_setSending(bool sending) {
    _isSending = sending;
    emit changed();
}

void OrderFooterController::kitchenTapped() {
    guardEntry("OrderFooter.kitchenTapped", [&] {
        if (!kitchenEnabled()) return;
        startDetached(sendToRunners(), QStringLiteral("send the ticket to the kitchen"));
    });
}

void OrderFooterController::proceedTapped() {
    guardEntry("OrderFooter.proceedTapped", [&] {
        if (canProceed()) emit proceed();
    });
}

// Picks the part of the order's note that is news to the kitchen. If "no onions" went with the
// last send and the note is now "no onions", a line break and "rush", the first 9 characters and
// the break are cut and "rush" is offered. An unchanged note offers nothing, and so does a ticket
// sent before whose note at that time is unknown here.
QString OrderFooterController::offeredComment(const std::optional<QString>& comment, bool sentBefore,
                                              const std::optional<QString>& atLastSend) {
    const QString now = comment.value_or(QString()).trimmed();
    if (now.isEmpty()) return {};
    if (!sentBefore) return now;
    if (!atLastSend) return {};
    const QString before = atLastSend->trimmed();
    if (now == before) return {};
    // The line break is part of the test: "no onions at all" is a rewritten note, not an addition,
    // and is offered whole.
    if (!before.isEmpty() && now.startsWith(before + u'\n')) return now.mid(before.size() + 1).trimmed();
    return now;
}

QCoro::Task<void> OrderFooterController::sendToRunners() {
    if (!_parts.store || !_parts.runners || _isSending) co_return;
    // A copy of the ticket as it was at the tap; the prompt and the comment records below rely on
    // it while the store moves on.
    const std::optional<TicketModel> opened = _parts.store->state().currentTicket;
    if (!opened) co_return;
    const std::weak_ptr<bool> alive = _alive;
    // Everything the send needs after an await, kept outside the object.
    TicketNotifier* store = _parts.store;
    RunnerDeltaCalculator* runners = _parts.runners;
    PrinterNotifier* printers = _parts.printers;
    const auto askComment = _parts.askComment;
    const QString uuid = opened->uuid;
    RunnerHistoryLoader loader = _loaderFor(uuid);
    const auto shown = [&alive, this] { return !alive.expired() && _shown; };
    // Frees the button even when the footer is hidden, as long as it exists. The early returns
    // below have to call it themselves, or the sending flag would stay set.
    const auto ended = [&alive, this] {
        if (alive.expired()) return;
        _setSending(false);
        emit sendEnded();
    };
    // Raised before the first wait, so a second call returns at the guard above.
    _setSending(true);

    try {
        auto loaded = runners->ensureLoaded();
        co_await std::move(loaded);
        // Waits for the history request already out for this ticket, if any.
        auto fetched = runners->fetchFromBackoffice(uuid, std::move(loader));
        co_await std::move(fetched);

        // Only to spare the prompt when nothing is new; what is sent is worked out once, by the send.
        if (runners->hasBeenSent(uuid) && !runners->peekDelta(*opened, uuid).hasChanges) {
            if (shown()) ToastNotification::info(translate(QStringLiteral("ticketPanel.noNewProductsToSend")));
            ended();
            co_return;
        }

        // The comment records read next are members. A footer that is merely hidden carries on
        // with the send.
        if (alive.expired()) co_return;
        std::optional<QString> comment;
        if (askComment) {
            // After a send that failed the box holds what was typed for it; else the order's note
            // that goes with these lines.
            const std::optional<QString> atLastSend =
                _commentsAtSend.contains(uuid) ? std::optional<QString>(_commentsAtSend.value(uuid)) : std::nullopt;
            const QString offered = _typedComments.contains(uuid)
                                        ? _typedComments.value(uuid)
                                        : offeredComment(opened->comment, runners->hasBeenSent(uuid), atLastSend);
            auto asking = askComment(offered);
            comment = co_await std::move(asking);
        }
        // No answer, whether the prompt was dismissed or there is none to ask, means no send. An
        // empty answer is different: it sends without a comment.
        if (!comment) {
            ended();
            co_return;
        }
        // Blanks only mean no comment.
        const QString trimmed = comment->trimmed();
        const std::optional<QString> sentComment = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);

        // What the kitchen had before this send and the lines seen on the ticket, to name the
        // lines taken back.
        QList<TicketProductModel> earlierLines;
        // Has to be read before the send, which records its own lines as sent. These entries are
        // given no title here; the seen lines added below bring the titles.
        if (const std::optional<RunnerSentMap> before = runners->snapshotBefore(uuid)) {
            for (const RunnerSentEntry& entry : before->entries()) {
                TicketProductModel sentLine;
                sentLine.uuid = entry.uuid;
                sentLine.productId = entry.productId;
                sentLine.modifiers = entry.modifiers;
                earlierLines << sentLine;
            }
        }
        // Skipped once the footer has moved to another ticket, whose lines would not belong on
        // this print.
        if (!alive.expired() && _seenTicketUuid == uuid) earlierLines << _seenLines.values();

        // The lines sent are the lines recorded as sent and the lines printed.
        auto sending = store->sendNewLinesToRunners(uuid, sentComment);
        const std::optional<QList<RunnerProductPayload>> sent = co_await std::move(sending);
        // None means the send failed; an empty list means it went well but found nothing new.
        if (!sent) {
            // Kept as typed, so the next attempt offers it again.
            if (!alive.expired()) _typedComments.insert(uuid, *comment);
            if (shown()) ToastNotification::error(translate(QStringLiteral("ticketPanel.sendToRunnersFailed")));
            ended();
            co_return;
        }
        if (!alive.expired()) {
            _typedComments.remove(uuid);
            // Stores the order's own note and not the text typed in the prompt, because the next
            // send compares note with note.
            _commentsAtSend.insert(uuid, opened->comment.value_or(QString()));
        }
        if (sent->isEmpty()) {
            if (shown()) ToastNotification::info(translate(QStringLiteral("ticketPanel.noNewProductsToSend")));
            ended();
            co_return;
        }
        // Units taken back are printed too (with their minus), so the kitchen drops what it no
        // longer has to make: a line whose modifiers changed goes out as -1 old and +1 new.
        QList<RunnerProductPayload> toPrint;
        for (const RunnerProductPayload& line : *sent)
            if (line.quantity != 0) toPrint << line;

        // Kept for the replay: the back office gets it when the connection returns, or, when its
        // answer was lost, the replay reads it back and sends it once.
        const bool queued = store->waitsForReplay(uuid);
        // Three cases: delivered, waiting for a connection, or sent with the answer lost. The same
        // key also opens the combined notice when printing goes wrong.
        const QString sentKey = !queued ? QStringLiteral("ticketPanel.sentToRunners")
                                : store->kitchenSendUnconfirmed(uuid) ? QStringLiteral("ticketPanel.sentToRunnersUnconfirmed")
                                                                      : QStringLiteral("ticketPanel.sentToRunnersQueued");
        const auto sentNotice = [&sentKey, queued] {
            if (queued)
                ToastNotification::info(translate(sentKey));
            else
                ToastNotification::success(translate(sentKey));
        };
        const TicketModel ticket = store->state().currentTicket.value_or(*opened);
        if (!toPrint.isEmpty() && printers && printers->state().hasKitchenPrinters()) {
            bool printed = true;
            bool threw = false;
            // Has its own handler because the lines are already recorded as sent. Left to the
            // outer one, a printer fault would be announced as a failed send and invite a second
            // try.
            try {
                const QString language = translator().locale().left(2);
                auto printing = printers->printKitchenRunners(sentComment, language, toPrint, ticket, ticket.number,
                                                             earlierLines);
                const QMap<qint64, bool> results = co_await std::move(printing);
                // One failed printer is enough: with results true and false, printed ends as false
                // and the notice says that some prints failed.
                for (const bool ok : results) printed = printed && ok;
            } catch (const std::exception& error) {
                kOrderFooterLog.warning(QStringLiteral("runners not printed: ") + failureMessage(error));
                threw = true;
            }
            if (shown()) {
                // An exception is tested first, since it leaves printed at true.
                if (threw)
                    ToastNotification::warning(twoPartNotice(sentKey, QStringLiteral("printer.printError")));
                else if (!printed)
                    ToastNotification::warning(twoPartNotice(sentKey, QStringLiteral("printer.somePrintsFailed")));
                else
                    sentNotice();
            }
        } else if (shown()) {
            sentNotice();
        }
    } catch (const std::exception& error) {
        kOrderFooterLog.warning(QStringLiteral("kitchen send failed: ") + failureMessage(error));
        if (shown()) ToastNotification::error(translate(QStringLiteral("ticketPanel.sendToRunnersFailed")));
    }
    // Reached after a finished send and after an exception caught above.
    ended();
}

}  // namespace quenla
