/*
 * Keeps the screens' picture of the card terminals and runs the operations on them as coroutines
 * over PosTerminalService and the store of saved terminals. An operation that changes the picture
 * copies the state, edits the copy and publishes it with setState. After a wait it reads state()
 * afresh, because link events and other operations may have published meanwhile, and it checks
 * _alive before publishing. The constructor starts load, and connectSavedTerminals waits for that
 * to finish through _loaded.
 */
#include "presentation/providers/pos_terminal_provider.h"

#include "core/errors/exceptions.h"
#include "core/di/service_locator.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/money_input.h"
#include "services/terminals/one_shot_signal.h"

#include <QCoroSignal>
#include <QStringList>

#include <exception>

namespace quenla {

namespace {

// Every listed entry of that id replaced by the terminal.
void replaceListed(QList<PosTerminalDevice>& terminals, const PosTerminalDevice& terminal) {
    // An id that is not listed changes nothing: the terminal is not appended.
    for (PosTerminalDevice& listed : terminals) {
        if (listed.id == terminal.id) listed = terminal;
    }
}

// Serves as the comparison key of searchTerminals. Host "pos1" with port 2000 gives "pos1:2000";
// with neither set it is ":null".
QString hostPort(const PosTerminalDevice& terminal) {
    return terminal.host.value_or(QString()) + QLatin1Char(':') +
           (terminal.port ? QString::number(*terminal.port) : QStringLiteral("null"));
}

QDateTime now() { return appClock().now().toLocalTime(); }

// The terminal the user chose: the saved network terminal connected last. Finds of a scan are
// never connected by the till itself, so a terminal that was connected is one the user picked.
std::optional<PosTerminalDevice> chosenTerminal(const QList<PosTerminalDevice>& saved) {
    std::optional<PosTerminalDevice> chosen;
    for (const PosTerminalDevice& terminal : saved) {
        // Entries without lastConnected are skipped here, so both dereferences in the comparison
        // below have a value.
        if (terminal.connectionType != PosTerminalConnectionType::network || !terminal.lastConnected) continue;
        // Strictly later wins: 09:00 and 11:00 pick the 11:00 terminal in either order, and of two
        // equal times the first listed stays.
        if (!chosen || *terminal.lastConnected > *chosen->lastConnected) chosen = terminal;
    }
    return chosen;
}

}  // namespace

QString PosTerminalState::toString() const {
    QStringList list;
    for (const PosTerminalDevice& terminal : terminals) list.append(terminal.toString());
    // One arg call fills all nine places in a single pass, so a "%2" inside a terminal's name or
    // an error text stays as it is. Chained calls would replace it.
    return QStringLiteral("PosTerminalState(terminals: [%1], connectedTerminal: %2, isScanning: %3, isConnecting: %4, "
                          "isProcessing: %5, isInitialized: %6, error: %7, lastPurchaseResponse: %8, "
                          "lastPurchaseTicketNumber: %9)")
        .arg(list.join(QStringLiteral(", ")), connectedTerminal ? connectedTerminal->toString() : QStringLiteral("null"),
             logFlag(isScanning), logFlag(isConnecting), logFlag(isProcessing), logFlag(isInitialized), logText(error),
             lastPurchaseResponse ? lastPurchaseResponse->toString() : QStringLiteral("null"),
             logText(lastPurchaseTicketNumber));
}

bool purchaseBelongsTo(const PosTerminalState& state, const std::optional<QString>& ticketNumber) {
    // The response has to be checked as well: before the first purchase the stored number is
    // absent, and would otherwise match a ticket without a number.
    return state.lastPurchaseResponse.has_value() && state.lastPurchaseTicketNumber == ticketNumber;
}

QString purchaseReference(const std::optional<PosTerminalPurchaseResponse>& purchase) {
    QStringList parts;
    // An empty code counts as a missing one. Collecting parts before joining keeps the separator
    // out when only one is there: approval code A2 alone gives "AUTH A2".
    if (purchase && purchase->rrn && !purchase->rrn->isEmpty()) parts << QStringLiteral("RRN ") + *purchase->rrn;
    if (purchase && purchase->approvalCode && !purchase->approvalCode->isEmpty())
        parts << QStringLiteral("AUTH ") + *purchase->approvalCode;
    return parts.join(QStringLiteral(", "));
}

PosTerminalNotifier::PosTerminalNotifier(PosTerminalService& service, PosTerminalLocalDataSource& store)
    : StateNotifier(PosTerminalState{}), _service(service), _store(store), _loaded(std::make_shared<OneShotSignal>()) {
    // With _context as the receiver, Qt removes both connections when it is destroyed, so the
    // captured this is not reached by a later signal.
    QObject::connect(&_service, &PosTerminalService::connectionStatus, _context.get(),
                     [this](const PosTerminalConnectionStatus& event) { onConnectionStatus(event); });
    QObject::connect(&_service, &PosTerminalService::messages, _context.get(),
                     [this](const PosTerminalMessage& message) { messageReceived(message.method); });
    // A QCoro task runs at once up to its first suspension, so load begins inside this constructor
    // and needs _loaded and the references already set.
    startDetached(load(), QStringLiteral("Terminals: loading the saved terminals"));
}

PosTerminalNotifier::~PosTerminalNotifier() {
    // Must expire before the signal completes below: a resumed waiter tests this handle, and would
    // otherwise carry on with a holder that is being destroyed.
    _alive.reset();
    _context.reset();
    // Waiters resume, find the holder gone and stop.
    _loaded->complete();
}

QCoro::Task<void> PosTerminalNotifier::load() {
    std::weak_ptr<int> alive = _alive;
    // An own share of the signal, taken before the wait.
    std::shared_ptr<OneShotSignal> loaded = _loaded;
    _log.info(QStringLiteral("Loading saved terminals"));
    QList<PosTerminalDevice> saved;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<PosTerminalDevice>> reading = _store.getSavedTerminals();
        saved = co_await std::move(reading);
    } catch (...) {
        // Only stored here, so that the check for a living holder comes before the log and the
        // state are used, on success and failure alike.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    // Set after a failed read too, otherwise connectSavedTerminals would have nothing to go on
    // with; the list is then left as it was.
    next.isInitialized = true;
    if (failure) {
        _log.error(QStringLiteral("Failed to load saved terminals - ") + describeError(failure));
    } else {
        next.terminals = saved;
        _log.info(QStringLiteral("Loaded %1 saved terminals").arg(saved.size()));
    }
    // Published before the signal completes, because a waiter reads the terminals from the state
    // as soon as it resumes.
    setState(std::move(next));
    loaded->complete();
}

void PosTerminalNotifier::messageReceived(const QString& method) {
    _log.info(QStringLiteral("Received message - ") + method);
}

void PosTerminalNotifier::onConnectionStatus(const PosTerminalConnectionStatus& event) {
    _log.info(QStringLiteral("Connection status change - %1: %2%3")
                  .arg(event.deviceId, event.isConnected ? QStringLiteral("connected") : QStringLiteral("disconnected"),
                       event.reason ? QStringLiteral(" (") + *event.reason + QLatin1Char(')') : QString()));
    PosTerminalState next = state();
    // The branches below depend on this: the connected terminal exists twice, in connectedTerminal
    // and as a list entry, and both copies have to change together.
    const bool current = next.connectedTerminal && next.connectedTerminal->id == event.deviceId;
    if (event.isConnected) {
        if (current) {
            // A repeated report of a link already shown as up publishes nothing and leaves
            // lastConnected as it was.
            if (next.connectedTerminal->status == PosTerminalStatus::connected) return;
            _log.info(QStringLiteral("Terminal reconnected - ") + event.deviceId);
            PosTerminalDevice terminal = *next.connectedTerminal;
            terminal.status = PosTerminalStatus::connected;
            terminal.lastConnected = now();
            next.connectedTerminal = terminal;
            replaceListed(next.terminals, terminal);
            // The error shown may be the reason of the lost link, which no longer applies once it
            // is back.
            next.error.reset();
            setState(std::move(next));
            return;
        }
        // Another terminal's link: only its entry in the list shows it.
        for (const PosTerminalDevice& listed : next.terminals) {
            if (listed.id != event.deviceId) continue;
            if (listed.status == PosTerminalStatus::connected) return;
            PosTerminalDevice terminal = listed;
            terminal.status = PosTerminalStatus::connected;
            terminal.lastConnected = now();
            replaceListed(next.terminals, terminal);
            setState(std::move(next));
            return;
        }
        return;
    }
    if (!current) return;
    _log.warning(QStringLiteral("Connection to %1 lost, waiting for it to come back").arg(next.connectedTerminal->name));
    PosTerminalDevice terminal = *next.connectedTerminal;
    // The status becomes connecting while connectedTerminal stays set, so the link's return is
    // recognised as the current terminal's and takes the reconnect branch above.
    terminal.status = PosTerminalStatus::connecting;
    next.connectedTerminal = terminal;
    replaceListed(next.terminals, terminal);
    // A loss without a reason also clears an earlier error.
    next.error = event.reason;
    setState(std::move(next));
}

// Publishes isConnecting, drops another connected terminal, dials, and on success saves and
// publishes the new one. False means refused, unanswered, failed with an exception, or the holder
// gone before the dialling finished. Errors from the dialling go to the state's error text instead
// of the caller.
QCoro::Task<bool> PosTerminalNotifier::connect(PosTerminalDevice terminal) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Connecting to ") + terminal.name);
    // Numbers this call among the connects of the same terminal, so that after the waits it can
    // tell whether a newer one has started.
    const quint64 attempt = ++_connectAttempts[terminal.id];
    PosTerminalState starting = state();
    starting.isConnecting = true;
    starting.error.reset();
    setState(std::move(starting));

    bool connected = false;
    std::exception_ptr failure;
    try {
        // One terminal at a time: the previous one's link goes first.
        if (state().connectedTerminal && state().connectedTerminal->id != terminal.id) {
            // Copied because the state can be replaced during the wait, while the id is still
            // needed afterwards.
            const PosTerminalDevice previous = *state().connectedTerminal;
            _log.info(QStringLiteral("Disconnecting from %1 before switching").arg(previous.name));
            QCoro::Task<void> dropping = _service.disconnect(previous);
            co_await std::move(dropping);
            if (alive.expired()) co_return false;
            PosTerminalState next = state();
            // Cleared only if it is still the same terminal: another connect may have put its own
            // there during the wait.
            if (next.connectedTerminal && next.connectedTerminal->id == previous.id) next.connectedTerminal.reset();
            for (PosTerminalDevice& listed : next.terminals) {
                if (listed.id == previous.id) listed.status = PosTerminalStatus::disconnected;
            }
            setState(std::move(next));
        }
        QCoro::Task<bool> connecting = _service.connect(terminal);
        connected = co_await std::move(connecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;

    // There is no way back to the previous terminal: once it was dropped above, it stays
    // disconnected when the new one fails.
    if (failure) {
        const QString text = describeError(failure);
        _log.error(QStringLiteral("Connection error - ") + text);
        PosTerminalState next = state();
        next.isConnecting = false;
        next.error = text;
        setState(std::move(next));
        co_return false;
    }
    if (!connected) {
        _log.info(QStringLiteral("Terminal %1 did not connect: refused, or not answered").arg(terminal.name));
        // Only the connected terminal is kept connected: one that never answered is not dialled
        // again behind the screens, where its later answer would show it connected for nothing.
        const bool latest = _connectAttempts[terminal.id] == attempt;
        // Suppose attempt 1 is waiting when a second connect of the same terminal raises the
        // counter to 2. When attempt 1 then fails, 1 differs from 2 and the link is left to
        // attempt 2. A failed redial of the connected terminal does not drop it either.
        if (latest && (!state().connectedTerminal || state().connectedTerminal->id != terminal.id)) {
            QCoro::Task<void> dropping = _service.disconnect(terminal);
            co_await std::move(dropping);
            if (alive.expired()) co_return false;
        }
        PosTerminalState next = state();
        next.isConnecting = false;
        next.error = QStringLiteral("Failed to connect to terminal");
        setState(std::move(next));
        co_return false;
    }

    PosTerminalDevice made = terminal;
    made.status = PosTerminalStatus::connected;
    // This time is what chosenTerminal compares, so connecting a terminal makes it the choice for
    // a later automatic connect once it is saved.
    made.lastConnected = now();
    try {
        QCoro::Task<void> saving = _store.saveTerminal(made);
        co_await std::move(saving);
    } catch (...) {
        // A failed save does not undo the connect, since the link is already up. The store may
        // then still hold the older time, or lack the terminal.
        _log.warning(QStringLiteral("Failed to update terminal in storage - ") + describeError(std::current_exception()));
    }
    // Still true without a holder: the terminal did connect, there is just no state left to
    // publish it in.
    if (alive.expired()) co_return true;
    PosTerminalState next = state();
    // Only one entry may show as connected, so the others are reset, including one that
    // onConnectionStatus marked during the waits.
    for (PosTerminalDevice& listed : next.terminals) {
        if (listed.id == made.id) {
            listed = made;
        } else {
            listed.status = PosTerminalStatus::disconnected;
        }
    }
    next.connectedTerminal = made;
    next.isConnecting = false;
    setState(std::move(next));
    _log.info(QStringLiteral("Connected to ") + made.name);
    co_return true;
}

// Does nothing without a connected terminal. The state changes only after the service has
// finished, so until then the screens still see the terminal as the connected one.
QCoro::Task<void> PosTerminalNotifier::disconnect() {
    if (!state().connectedTerminal) co_return;
    std::weak_ptr<int> alive = _alive;
    // A copy, because a link event may replace connectedTerminal during the wait.
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("Disconnecting from ") + terminal.name);
    QCoro::Task<void> dropping = _service.disconnect(terminal);
    co_await std::move(dropping);
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    for (PosTerminalDevice& listed : next.terminals) {
        if (listed.id == terminal.id) listed.status = PosTerminalStatus::disconnected;
    }
    next.connectedTerminal.reset();
    setState(std::move(next));
}

// Changes no state: false means either no connected terminal or a negative result from the
// service. After the wait nothing of the holder is used, so no check of _alive is needed.
QCoro::Task<bool> PosTerminalNotifier::ping() {
    if (!state().connectedTerminal) co_return false;
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("Pinging ") + terminal.name);
    QCoro::Task<bool> pinging = _service.ping(terminal);
    const bool ok = co_await std::move(pinging);
    co_return ok;
}

QCoro::Task<void> PosTerminalNotifier::addTerminal(PosTerminalDevice terminal) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Adding terminal ") + terminal.name);
    // A reference into the current state, used only before the first suspension; later the list
    // may have been replaced.
    const QList<PosTerminalDevice>& listed = state().terminals;
    // An id already listed ends the call without saving, so this does not update a known terminal.
    if (std::any_of(listed.cbegin(), listed.cend(), [&](const PosTerminalDevice& d) { return d.id == terminal.id; }))
        co_return;
    try {
        QCoro::Task<void> saving = _store.saveTerminal(terminal);
        co_await std::move(saving);
    } catch (...) {
        _log.error(QStringLiteral("Failed to save terminal - ") + describeError(std::current_exception()));
    }
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    // Listed even when saving failed: the screens show it for this run, though the next load may
    // not bring it back.
    next.terminals.append(terminal);
    setState(std::move(next));
}

QCoro::Task<void> PosTerminalNotifier::removeTerminal(PosTerminalDevice terminal) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Removing terminal ") + terminal.name);
    // The holder's own disconnect is used for the connected terminal because it also clears
    // connectedTerminal. Going to the service alone would leave a removed terminal as the one
    // purchases are charged on.
    if (state().connectedTerminal && state().connectedTerminal->id == terminal.id) {
        QCoro::Task<void> dropping = disconnect();
        co_await std::move(dropping);
        if (alive.expired()) co_return;
    } else if (_service.isAutoReconnectActive(terminal) || _service.isConnected(terminal)) {
        // A terminal the service still keeps is let go with it.
        QCoro::Task<void> dropping = _service.disconnect(terminal);
        co_await std::move(dropping);
        if (alive.expired()) co_return;
    }
    try {
        QCoro::Task<void> removing = _store.removeTerminal(terminal.id);
        co_await std::move(removing);
    } catch (...) {
        _log.error(QStringLiteral("Failed to remove terminal from storage - ") + describeError(std::current_exception()));
    }
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    // Removes by id, so duplicates go together. This happens after a failed store removal too, in
    // which case the terminal may return at the next load.
    next.terminals.removeIf([&](const PosTerminalDevice& d) { return d.id == terminal.id; });
    setState(std::move(next));
}

// The link goes before the saved list, so that the connected terminal is released while it is
// still known. A storage failure is logged and the screens' list is emptied all the same.
QCoro::Task<void> PosTerminalNotifier::clearAllTerminals() {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Clearing all terminals"));
    if (state().connectedTerminal) {
        QCoro::Task<void> dropping = disconnect();
        co_await std::move(dropping);
        if (alive.expired()) co_return;
    }
    try {
        QCoro::Task<void> clearing = _store.clearAllTerminals();
        co_await std::move(clearing);
    } catch (...) {
        _log.error(QStringLiteral("Failed to clear terminals from storage - ") + describeError(std::current_exception()));
    }
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    next.terminals.clear();
    // Cleared again although disconnect did so, for a connect that finished while the store was
    // being cleared.
    next.connectedTerminal.reset();
    setState(std::move(next));
}

QCoro::Task<void> PosTerminalNotifier::searchTerminals() {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Searching for terminals"));
    PosTerminalState starting = state();
    starting.isScanning = true;
    starting.error.reset();
    setState(std::move(starting));

    QList<PosTerminalDevice> found;
    std::exception_ptr failure;
    try {
        // The two searches run one after the other, so bank finds come before SSI finds in the
        // list.
        QCoro::Task<QList<PosTerminalDevice>> bank = _service.searchTerminals();
        found = co_await std::move(bank);
        if (alive.expired()) co_return;
        QCoro::Task<QList<PosTerminalDevice>> ssi = _service.searchSsiTerminals();
        found += co_await std::move(ssi);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    next.isScanning = false;
    // An exception from either search discards the finds of both: two bank finds followed by a
    // failing SSI search add nothing to the list.
    if (failure) {
        const QString text = describeError(failure);
        _log.error(QStringLiteral("Search failed - ") + text);
        next.error = text;
        setState(std::move(next));
        co_return;
    }
    _log.info(QStringLiteral("Found %1 POS terminal(s)").arg(found.size()));
    QSet<QString> known;
    // Built from the list as it is after the scan, so terminals added meanwhile count. The
    // comparison is by host and port, so a find at a listed address is skipped even under another
    // id; listFound compares ids instead.
    for (const PosTerminalDevice& listed : next.terminals) known.insert(hostPort(listed));
    for (const PosTerminalDevice& terminal : found) {
        if (!known.contains(hostPort(terminal))) next.terminals.append(terminal);
    }
    setState(std::move(next));
}

QCoro::Task<PosTerminalPurchaseResponse> PosTerminalNotifier::purchase(double amount,
                                                                       std::optional<QString> ticketNumber,
                                                                       std::shared_ptr<PurchaseSend> send) {
    // Returned before the state is touched, so the previous purchase's outcome stays recorded.
    if (!state().connectedTerminal) co_return PosTerminalPurchaseResponse::failure(QStringLiteral("No terminal connected"));
    std::weak_ptr<int> alive = _alive;
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("Processing purchase for %1").arg(amount));
    PosTerminalState starting = state();
    starting.isProcessing = true;
    starting.error.reset();
    // The earlier outcome is cleared before charging, so purchaseBelongsTo is false while this
    // purchase runs and the last card's data cannot be matched to a ticket.
    starting.lastPurchaseResponse.reset();
    starting.lastPurchaseTicketNumber.reset();
    setState(std::move(starting));

    PosTerminalPurchaseRequest request;
    // Two decimals are always written, so a rounded 12.5 is sent as "12.50". QString::number uses
    // a point whatever the locale.
    request.amount = QString::number(MoneyInput::roundToKopecks(amount), 'f', 2);
    request.ticketNumber = ticketNumber;
    PosTerminalPurchaseResponse response;
    std::exception_ptr failure;
    // A second share, because send is moved into the service call while the failure branch still
    // has to ask whether the purchase went. Null means nobody tracks it, and the plain error text
    // is reported.
    const std::shared_ptr<PurchaseSend> went = send;
    try {
        QCoro::Task<PosTerminalPurchaseResponse> charging = _service.purchase(terminal, request, std::move(send));
        response = co_await std::move(charging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = describeError(failure);
        _log.error(QStringLiteral("Purchase error - ") + text);
        // Once the purchase went, a failure here tells nothing of the card.
        response = PosTerminalPurchaseResponse::failure(went && went->sent() ? QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown)
                                                                               : text);
    } else {
        _log.info(QStringLiteral("Purchase result - success: ") + logFlag(response.success));
    }
    // The caller gets the outcome even when the holder is gone, since the card may already have
    // been charged.
    if (alive.expired()) co_return response;
    PosTerminalState next = state();
    next.isProcessing = false;
    next.error = response.success ? std::nullopt : response.errorMessage;
    // Response and ticket number are published in one step, so purchaseBelongsTo does not see a
    // new response beside an old number.
    next.lastPurchaseResponse = response;
    next.lastPurchaseTicketNumber = ticketNumber;
    setState(std::move(next));
    co_return response;
}

QCoro::Task<void> PosTerminalNotifier::cancelOperation() {
    if (!state().connectedTerminal) co_return;
    std::weak_ptr<int> alive = _alive;
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("Cancelling the operation on ") + terminal.name);
    QCoro::Task<void> interrupting = _service.interrupt(terminal);
    co_await std::move(interrupting);
    if (alive.expired()) co_return;
    PosTerminalState next = state();
    // Only the flag falls here. A purchase still being awaited records its own response when the
    // service returns, so the outcome fields are left to it.
    next.isProcessing = false;
    setState(std::move(next));
}

// The result goes only to the caller: false without a connected terminal or when the service says
// so, with no error text set in the state.
QCoro::Task<bool> PosTerminalNotifier::generateXReport() {
    if (!state().connectedTerminal) {
        _log.error(QStringLiteral("X report: no terminal connected"));
        co_return false;
    }
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("X report on ") + terminal.name);
    QCoro::Task<bool> running = _service.generateXReport(terminal);
    const bool ok = co_await std::move(running);
    co_return ok;
}

// Follows the same course as generateXReport, on a copy of the connected terminal and without
// publishing any state.
QCoro::Task<bool> PosTerminalNotifier::generateTotalReport() {
    if (!state().connectedTerminal) {
        _log.error(QStringLiteral("Total report: no terminal connected"));
        co_return false;
    }
    const PosTerminalDevice terminal = *state().connectedTerminal;
    _log.info(QStringLiteral("Total report on ") + terminal.name);
    QCoro::Task<bool> running = _service.generateTotalReport(terminal);
    const bool ok = co_await std::move(running);
    co_return ok;
}

void PosTerminalNotifier::listFound(const QList<PosTerminalDevice>& found) {
    PosTerminalState next = state();
    bool listed = false;
    for (const PosTerminalDevice& terminal : found) {
        // Checked against the growing list, not the one at the start, so an id that occurs twice
        // in found is added once.
        if (std::any_of(next.terminals.cbegin(), next.terminals.cend(),
                        [&](const PosTerminalDevice& d) { return d.id == terminal.id; }))
            continue;
        next.terminals.append(terminal);
        listed = true;
    }
    // Published only when something was added, so a repeated scan with the same finds does not
    // notify the listeners.
    if (listed) setState(std::move(next));
}

QCoro::Task<bool> PosTerminalNotifier::answersWithItsId(PosTerminalDevice terminal) {
    // Only a bank terminal is asked for its id ("PingDevice"), as discovery learnt it.
    if (!terminal.terminalId || terminal.terminalId->isEmpty() || terminal.provider == PosTerminalProvider::ssi)
        co_return true;
    // A terminal with an id but no full address cannot be asked, which counts as not answering.
    if (!terminal.host || !terminal.port) co_return false;
    QCoro::Task<std::optional<PosTerminalDevice>> probing = _service.checkHost(*terminal.host, int(*terminal.port));
    const std::optional<PosTerminalDevice> answered = co_await std::move(probing);
    // No answer gives false, and so does another id: saved as T1 while the device replies T2 is a
    // mismatch, as when the network has given the address to a different device.
    co_return answered && answered->terminalId == terminal.terminalId;
}

QCoro::Task<void> PosTerminalNotifier::connectSavedTerminals() {
    std::weak_ptr<int> alive = _alive;
    try {
        if (!state().isInitialized) {
            std::shared_ptr<OneShotSignal> loaded = _loaded;
            // The signal fires once, so waiting for it after it is done would not end; hence the
            // check first. The local share keeps the signal object in existence if the holder is
            // destroyed during the wait.
            if (!loaded->isDone()) co_await qCoro(loaded.get(), &OneShotSignal::done);
            if (alive.expired()) co_return;
        }
        if (state().terminals.isEmpty()) {
            _log.info(QStringLiteral("No saved terminals to connect"));
            co_return;
        }
        const std::optional<PosTerminalDevice> chosen = chosenTerminal(state().terminals);
        if (!chosen) {
            _log.info(QStringLiteral("No terminal was chosen yet: nothing is connected"));
            co_return;
        }
        // Asked before connect, because connect would drop links and save a new time for whatever
        // device is at that address.
        QCoro::Task<bool> checking = answersWithItsId(*chosen);
        const bool itself = co_await std::move(checking);
        if (alive.expired()) co_return;
        if (!itself) {
            const QString text = QStringLiteral("Terminal %1 at %2 did not answer with its terminal id")
                                     .arg(chosen->name, chosen->displayAddress());
            _log.warning(text + QStringLiteral(": not connected"));
            PosTerminalState next = state();
            next.error = text;
            setState(std::move(next));
            co_return;
        }
        QCoro::Task<bool> connecting = connect(*chosen);
        // A false result needs no handling here: connect has already published its error text.
        const bool ok = co_await std::move(connecting);
        if (alive.expired()) co_return;
        if (ok) _log.info(QStringLiteral("Auto-connected to ") + chosen->name);
    } catch (...) {
        // The log belongs to the holder, so it may be used only while the holder exists.
        if (!alive.expired())
            _log.error(QStringLiteral("Auto-connect failed - ") + describeError(std::current_exception()));
    }
}

// Creating the notifier also starts reading the saved list. It keeps plain references to both
// objects, so they have to outlive it.
const state::Provider<PosTerminalNotifier> posTerminalProvider{
    QStringLiteral("posTerminalProvider"), [](state::ProviderContainer&) {
        // Both live in the locator for the whole process.
        return std::make_shared<PosTerminalNotifier>(serviceLocator().get<PosTerminalService>(),
                                                     serviceLocator().get<PosTerminalLocalDataSource>());
    }};

}  // namespace quenla
