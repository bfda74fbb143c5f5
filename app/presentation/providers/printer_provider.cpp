/*
 * Keeps the till's printers in one published state and drives their connections. An action copies
 * the state, changes the copy and publishes it with setState, while a connection pool does the
 * device work and reports back through callbacks set in the constructor. Printers and connected
 * ids go to the local store in detached tasks that work on a snapshot, so a write has to come
 * after the setState it should record. Coroutines hold a weak copy of `_alive`, because the holder
 * may be destroyed while they are suspended. The workshop list follows the same scheme around a
 * fetch function, and the providers at the end build both holders.
 */
#include "presentation/providers/printer_provider.h"

#include "core/errors/exceptions.h"
#include "core/di/service_locator.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "services/printing/print_wait.h"

#include <stdexcept>

#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace quenla {

namespace {

// Puts the printer under its id: in place when known, else at the end.
void put(QList<PosPrinterDevice>& printers, const PosPrinterDevice& printer) {
    for (PosPrinterDevice& known : printers) {
        if (known.id == printer.id) {
            // The whole record is replaced, status and address included, so a caller that wants to
            // keep old values must copy them into `printer` first.
            known = printer;
            return;
        }
    }
    printers.append(printer);
}

// Gives a pointer into the list for changing a record in place, or null for an unknown id. It goes
// stale once the list grows, shrinks or is moved, so use it before the setState that moves the
// state away.
PosPrinterDevice* find(QList<PosPrinterDevice>& printers, const QString& id) {
    for (PosPrinterDevice& known : printers) {
        if (known.id == id) return &known;
    }
    return nullptr;
}

// Without a workshop id one active link of any kind is enough. With links to 3 (active) and 5
// (inactive), no id gives true, 3 gives true and 5 gives false.
bool hasActiveLink(const PosPrinterDevice& printer, std::optional<qint64> workshopId = std::nullopt) {
    return std::any_of(printer.workShops.cbegin(), printer.workShops.cend(), [&](const PrinterWorkshop& link) {
        return link.active && (!workshopId || link.workShopId == *workshopId);
    });
}

QString joined(const QList<QString>& ids) { return QStringList(ids).join(QStringLiteral(", ")); }

// After the current printer went away: the first printer still connected, else none.
std::optional<PosPrinterDevice> nextCurrent(const PrinterState& state) {
    // Callers take the departing id out of connectedPrinterIds before asking, or the printer that
    // just went away could be chosen again.
    if (state.connectedPrinterIds.isEmpty()) return std::nullopt;
    if (const PosPrinterDevice* next = state.printer(state.connectedPrinterIds.first())) return *next;
    return std::nullopt;
}

}  // namespace

// ---- PrinterState ----

const PosPrinterDevice* PrinterState::printer(const QString& id) const {
    // The pointer leads into this state's own list: copy the record before a co_await or a
    // setState, since either can see the state replaced. Null means the id has no record, which
    // can happen even for an id in connectedPrinterIds.
    for (const PosPrinterDevice& known : printers) {
        if (known.id == id) return &known;
    }
    return nullptr;
}

bool PrinterState::counts(const PosPrinterDevice& p) const {
    return connectedPrinterIds.contains(p.id) || p.status == PrinterStatus::connected;
}

// The second half covers a current printer whose id is not in the list but whose own record says
// connected.
bool PrinterState::isConnected() const {
    return !connectedPrinterIds.isEmpty() || (connectedPrinter && connectedPrinter->status == PrinterStatus::connected);
}

// Known printers come first, in their own order, and the current printer is added at the end when
// it prints tickets and is not in the result yet. The id comparison keeps a receipt from going
// twice to the same printer.
QList<PosPrinterDevice> PrinterState::receiptPrinters() const {
    QList<PosPrinterDevice> result;
    for (const PosPrinterDevice& p : printers) {
        if (counts(p) && p.printTicket) result.append(p);
    }
    if (connectedPrinter && connectedPrinter->printTicket &&
        std::none_of(result.cbegin(), result.cend(), [&](const PosPrinterDevice& p) { return p.id == connectedPrinter->id; }))
        result.append(*connectedPrinter);
    return result;
}

QList<PosPrinterDevice> PrinterState::kitchenPrinters() const {
    QList<PosPrinterDevice> result;
    for (const PosPrinterDevice& p : printers) {
        if (hasActiveLink(p)) result.append(p);
    }
    return result;
}

QList<PosPrinterDevice> PrinterState::getPrintersForWorkshop(qint64 workshopId) const {
    QList<PosPrinterDevice> result;
    for (const PosPrinterDevice& p : printers) {
        if (hasActiveLink(p, workshopId)) result.append(p);
    }
    // The test is against `printers`, not against the result: a known printer has already been
    // judged by its own record, so the separate copy in connectedPrinter must not bring it back
    // with older links.
    if (connectedPrinter && !printer(connectedPrinter->id) && hasActiveLink(*connectedPrinter, workshopId))
        result.append(*connectedPrinter);
    return result;
}

// ---- PrinterNotifier ----

PrinterNotifier::PrinterNotifier(PosPrinterService& service, PrinterLocalDataSource& store,
                                 PrinterConnectionPool::Transports transports)
    : StateNotifier(PrinterState{}), _service(service), _store(store),
      _pool(std::make_unique<PrinterConnectionPool>(std::move(transports))),
      _restored(std::make_unique<LatchSignal>()) {
    // A batch replaces the available printers of its own connection type and leaves the others.
    // The type is read from the first device, so a batch is taken to hold one type, and an empty
    // one has to be turned away before that read. With A of another type and bluetooth B listed, a
    // batch of bluetooth C leaves A, C.
    _devicesListener = _service.listenDevices([this](const QList<PosPrinterDevice>& devices) {
        if (devices.isEmpty()) return;
        PrinterState next = state();
        const PrinterConnectionType kind = devices.first().connectionType;
        QList<PosPrinterDevice> available;
        for (const PosPrinterDevice& entry : next.availablePrinters) {
            if (entry.connectionType != kind) available.append(entry);
        }
        available += devices;
        next.availablePrinters = available;
        setState(std::move(next));
    });
    // The state is updated first because saveConnectedPrinterIds reads the ids from it; the other
    // way round the store would get the list from before the change.
    _pool->onConnectionChanged = [this](const QString& id, bool connected) {
        _log.info(QStringLiteral("Connection changed - %1: %2").arg(id, connected ? u"true" : u"false"));
        updatePrinterConnectionStatus(id, connected);
        saveConnectedPrinterIds();
    };
    _pool->onJobCompleted = [this](const QString& id, const QString& job) {
        _log.info(QStringLiteral("Print success - %1 job %2").arg(id, job));
    };
    _pool->onJobFailed = [this](const QString& id, const QString& job, const QString& error) {
        _log.error(QStringLiteral("Print failed - %1 job %2: %3").arg(id, job, error));
    };
    // As soon as construction is over, before other events.
    QTimer::singleShot(0, _context.get(), [this] { startDetached(loadSavedPrinters(), QStringLiteral("Printers: loading")); });
}

// Resetting `_alive` in the body expires the weak copies before the members are destroyed, so a
// coroutine resumed from then on sees that the holder is gone and can leave without touching it.
PrinterNotifier::~PrinterNotifier() {
    _service.unlistenDevices(_devicesListener);
    _alive.reset();
}

void PrinterNotifier::dispose() {
    _service.unlistenDevices(_devicesListener);
    // The pool's closing disconnects are no change of the till's printers: the stored set of
    // connected ids stays for the next start.
    _pool->onConnectionChanged = nullptr;
    _pool->onJobCompleted = nullptr;
    _pool->onJobFailed = nullptr;
    _pool->dispose();
}

// Reads the stored printers and ids, publishes them, then starts one reconnect for each connected
// id that has a record. The normal end, an empty store and a failed read all pass through
// markLoaded, so whoever waits on restored() is not left hanging by a store that cannot be read.
QCoro::Task<void> PrinterNotifier::loadSavedPrinters() {
    // Taken before the first suspension and kept in the coroutine's own frame, so it can still be
    // asked after an await when `this` may no longer exist.
    std::weak_ptr<int> alive = _alive;
    if (_loaded) {
        _log.info(QStringLiteral("Saved printers already loaded"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<PosPrinterDevice>> readPrinters = _store.getSavedPrinters();
        const QList<PosPrinterDevice> saved = co_await std::move(readPrinters);
        if (alive.expired()) co_return;
        QCoro::Task<QSet<QString>> readIds = _store.getConnectedPrinterIds();
        const QSet<QString> storedIds = co_await std::move(readIds);
        if (alive.expired()) co_return;
        if (saved.isEmpty()) {
            _log.info(QStringLiteral("No saved printers"));
            markLoaded();
            co_return;
        }
        // The store keeps the ids as a set: stored printers' order first, then the rest by name.
        QList<QString> connectedIds;
        for (const PosPrinterDevice& p : saved) {
            if (storedIds.contains(p.id)) connectedIds.append(p.id);
        }
        // Ids without a stored printer are kept too. A QSet has no fixed iteration order, so they
        // are sorted to give the same list at each start: printers B, A, C with stored ids C, Z,
        // B, X give B, C, X, Z.
        QList<QString> orphans;
        for (const QString& id : storedIds) {
            if (!connectedIds.contains(id)) orphans.append(id);
        }
        std::sort(orphans.begin(), orphans.end());
        connectedIds += orphans;

        _log.info(QStringLiteral("Loaded %1 saved printers").arg(saved.size()));
        _log.info(QStringLiteral("Saved connected printer IDs: %1").arg(joined(connectedIds)));
        PrinterState next = state();
        next.printers.clear();
        for (PosPrinterDevice p : saved) {
            // The printer shows as connected before a link has been tried; a later report from the
            // pool that it is down goes through updatePrinterConnectionStatus and corrects this.
            if (storedIds.contains(p.id)) p.status = PrinterStatus::connected;
            // Going through put keeps one record per id: if the store returned an id twice, the
            // later record would take the place of the first.
            put(next.printers, p);
        }
        next.connectedPrinterIds = connectedIds;
        setState(std::move(next));

        if (!connectedIds.isEmpty())
            _log.info(QStringLiteral("Attempting to reconnect to %1 previously connected printers").arg(connectedIds.size()));
        for (const QString& id : connectedIds) {
            // Looked up anew in each round, because the printer may have been removed during the
            // pause before. Ids that have no record are skipped here, as there is nothing to
            // connect to.
            const PosPrinterDevice* stored = state().printer(id);
            if (!stored) continue;
            _log.info(QStringLiteral("Reconnecting to %1...").arg(stored->name));
            // Counted before reconnect is called: a QCoro task runs at once up to its first
            // suspension, and reconnect takes one off the count when it ends.
            ++_reconnecting;
            startDetached(reconnect(*stored), QStringLiteral("Printers: reconnecting"));
            // The reconnects are not awaited, just spaced out, so they may overlap. With three
            // printers they start at about 0, 300 and 600 ms, and since the pause also follows the
            // last one, loading ends at about 900 ms.
            co_await pauseFor(kReconnectGapMs);
            if (alive.expired()) co_return;
        }
        _log.info(QStringLiteral("Saved printers loaded"));
        markLoaded();
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception can also arrive after the holder is gone, so the weak copy is checked before
    // the log and the state are used.
    if (failure && !alive.expired()) {
        _log.error(QStringLiteral("Error loading saved printers - %1").arg(describeError(failure)));
        markLoaded();
    }
}

// Runs connect for one stored printer and keeps the count behind isRestoring. A pool call that
// throws comes back from connect as false, so the count goes down for a failed printer as well.
// The printer is taken by value because the state it came from may be replaced meanwhile.
QCoro::Task<void> PrinterNotifier::reconnect(PosPrinterDevice printer) {
    std::weak_ptr<int> alive = _alive;
    QCoro::Task<bool> connecting = connect(printer);
    const bool connected = co_await std::move(connecting);
    if (alive.expired()) co_return;
    if (connected) _log.info(QStringLiteral("Reconnected to %1").arg(printer.name));
    else _log.warning(QStringLiteral("Failed to reconnect to %1").arg(printer.name));
    --_reconnecting;
    // Whichever ends last, the loader or a reconnect, sends the signal. If the first of two
    // printers is done during the pause, the count falls from 1 to 0 but `_loaded` is still false,
    // so nothing is sent yet.
    if (!isRestoring()) emit _restored->settled();
}

void PrinterNotifier::markLoaded() {
    _loaded = true;
    if (!isRestoring()) emit _restored->settled();
}

// Opens the link through the pool and, on success, makes the printer known, connected and current,
// then stores it. An exception leaves a message key in `error`; a plain refusal leaves the pool's
// own text, or a general one when the pool has none. In both cases the answer is false and the
// list of printers is not touched here.
QCoro::Task<bool> PrinterNotifier::connect(PosPrinterDevice printer) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Connecting to %1...").arg(printer.name));
    {
        // This copy lives in its own block so that it cannot be published after the await: by then
        // other calls or pool callbacks may have changed the state, and an old copy would undo
        // their work.
        PrinterState next = state();
        next.error.reset();
        setState(std::move(next));
    }
    bool connected = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> connecting = _pool->connect(printer);
        connected = co_await std::move(connecting);
    } catch (...) {
        // Just kept here and handled below, since the log and the state belong to the holder and
        // may be used only once it is known to be alive.
        failure = std::current_exception();
    }
    if (alive.expired()) co_return false;
    if (failure) {
        _log.error(QStringLiteral("Connect error - %1").arg(describeError(failure)));
        PrinterState next = state();
        next.error = QStringLiteral("printer.connectionFailed");
        setState(std::move(next));
        co_return false;
    }
    const auto entry = _pool->getConnection(printer.id);
    if (!connected) {
        PrinterState next = state();
        next.error = entry && entry->lastError ? *entry->lastError : QStringLiteral("Failed to connect to %1").arg(printer.name);
        setState(std::move(next));
        co_return false;
    }
    PosPrinterDevice record = printer;
    record.status = PrinterStatus::connected;
    record.lastConnected = appClock().now().toLocalTime();
    // The port the pool really opened replaces the address given by the caller, so the stored
    // record names the port that worked.
    if (entry && entry->comPort) record.address = *entry->comPort;
    PrinterState next = state();
    put(next.printers, record);
    // The pool's connection callback may have added the id already during the await, hence the
    // check against a duplicate.
    if (!next.connectedPrinterIds.contains(record.id)) next.connectedPrinterIds.append(record.id);
    next.connectedPrinter = record;
    // Read before the state is moved into setState, as `next` cannot be relied on afterwards.
    const int total = int(next.connectedPrinterIds.size());
    setState(std::move(next));
    _log.info(QStringLiteral("Connected to %1 (total connected: %2, COM: %3)")
                  .arg(record.name)
                  .arg(total)
                  .arg(entry && entry->comPort ? *entry->comPort : QStringLiteral("none")));
    // Both writes come after setState: the second one takes its ids from the published state and
    // would otherwise miss this printer.
    savePrinter(record);
    saveConnectedPrinterIds();
    co_return true;
}

// Picks one of three ways to check. A printer the pool holds is asked through the pool; a known
// printer it does not hold is connected first and then asked; a current printer without a record
// is checked through the printing service. An id that fits none of these gives false.
QCoro::Task<bool> PrinterNotifier::verifyConnection(std::optional<QString> printerId) {
    std::weak_ptr<int> alive = _alive;
    // An id given by the caller wins over the current printer; with neither there is nothing to
    // check and the answer is false.
    const std::optional<QString> id = printerId ? printerId
                                      : state().connectedPrinter ? std::optional<QString>(state().connectedPrinter->id)
                                                                 : std::nullopt;
    if (!id) {
        _log.warning(QStringLiteral("No printer to verify"));
        co_return false;
    }
    _log.info(QStringLiteral("Verifying connection for %1...").arg(*id));
    bool answer = false;
    std::exception_ptr failure;
    try {
        if (_pool->isConnected(*id)) {
            QCoro::Task<bool> checking = _pool->verifyConnection(*id);
            answer = co_await std::move(checking);
            if (!answer) _log.warning(QStringLiteral("Connection verification failed for %1").arg(*id));
        } else if (const PosPrinterDevice* known = state().printer(*id)) {
            _log.info(QStringLiteral("Printer %1 not in pool, attempting to connect...").arg(*id));
            // Copied because `known` points into the state, which may be replaced while the pool
            // is connecting.
            const PosPrinterDevice printer = *known;
            // Goes to the pool directly and not through connect(), so checking a printer does not
            // make it the current one, set its lastConnected or write its record.
            QCoro::Task<bool> connecting = _pool->connect(printer);
            bool reachable = co_await std::move(connecting);
            if (alive.expired()) co_return false;
            if (reachable) {
                _log.info(QStringLiteral("Successfully connected %1 to pool").arg(*id));
                // An opened link is not enough: the printer must also answer. If the connect
                // succeeds and this check fails, `reachable` turns false and the status is not
                // raised.
                QCoro::Task<bool> checking = _pool->verifyConnection(*id);
                reachable = co_await std::move(checking);
                if (alive.expired()) co_return false;
            }
            if (reachable) {
                updatePrinterConnectionStatus(*id, true);
                answer = true;
            } else {
                _log.warning(QStringLiteral("Failed to connect printer %1").arg(*id));
            }
        } else if (state().connectedPrinter && state().connectedPrinter->id == *id) {
            _log.info(QStringLiteral("Checking legacy printer service for %1").arg(*id));
            QCoro::Task<bool> checking = _service.verifyConnection();
            answer = co_await std::move(checking);
            if (alive.expired()) co_return false;
            if (!answer) {
                _log.warning(QStringLiteral("Legacy printer service cannot reach %1").arg(*id));
                markPrinterDisconnected(*id);
            }
        } else {
            _log.warning(QStringLiteral("Printer %1 not found in any connection or printers map").arg(*id));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _log.error(QStringLiteral("Connection verification error - %1").arg(describeError(failure)));
        co_return false;
    }
    co_return answer;
}

// Keeps the record's status and the id list in step. Reporting the same thing twice is harmless,
// since an id is appended once and removing an absent one does nothing. An id without a record
// still enters or leaves the list.
void PrinterNotifier::updatePrinterConnectionStatus(const QString& printerId, bool connected) {
    PrinterState next = state();
    if (PosPrinterDevice* p = find(next.printers, printerId))
        p->status = connected ? PrinterStatus::connected : PrinterStatus::disconnected;
    if (connected && !next.connectedPrinterIds.contains(printerId)) next.connectedPrinterIds.append(printerId);
    if (!connected) next.connectedPrinterIds.removeAll(printerId);
    setState(std::move(next));
}

// Unlike disconnectPrinter it does not ask the pool to disconnect, chooses no next current printer
// and writes nothing to the store itself.
void PrinterNotifier::markPrinterDisconnected(const QString& printerId) {
    _log.info(QStringLiteral("Marking printer %1 as disconnected").arg(printerId));
    PrinterState next = state();
    if (PosPrinterDevice* p = find(next.printers, printerId)) p->status = PrinterStatus::disconnected;
    next.connectedPrinterIds.removeAll(printerId);
    if (next.connectedPrinter && next.connectedPrinter->id == printerId) next.connectedPrinter.reset();
    setState(std::move(next));
}

// The state changes once the pool has finished disconnecting, and the ids are stored after that,
// so the next start does not try to reconnect this printer.
QCoro::Task<void> PrinterNotifier::disconnectPrinter(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Disconnecting %1...").arg(printerId));
    QCoro::Task<void> disconnecting = _pool->disconnect(printerId);
    co_await std::move(disconnecting);
    if (alive.expired()) co_return;
    PrinterState next = state();
    next.connectedPrinterIds.removeAll(printerId);
    if (PosPrinterDevice* p = find(next.printers, printerId)) p->status = PrinterStatus::disconnected;
    // Must follow the removal of the id above. With A and B connected and A current, removing A
    // leaves B as the first id, and B becomes current; with A alone there is no current printer
    // left.
    if (next.connectedPrinter && next.connectedPrinter->id == printerId) next.connectedPrinter = nextCurrent(next);
    setState(std::move(next));
    saveConnectedPrinterIds();
}

QCoro::Task<void> PrinterNotifier::disconnect() {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Disconnecting the current printer"));
    if (state().connectedPrinter) {
        // The id is passed by value, so it stays valid while disconnectPrinter replaces the state
        // it was read from.
        QCoro::Task<void> disconnecting = disconnectPrinter(state().connectedPrinter->id);
        co_await std::move(disconnecting);
        if (alive.expired()) co_return;
    }
    PrinterState next = state();
    // disconnectPrinter may just have made another connected printer current. This drops that
    // choice, so after the call no printer is current, though others can still be connected.
    next.connectedPrinter.reset();
    setState(std::move(next));
}

// Takes the printer out of the state first and then closes its link. A failing disconnect is just
// logged, so the stored record is removed all the same and the printer does not return at the next
// start.
QCoro::Task<void> PrinterNotifier::removePrinter(QString printerId) {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Removing printer %1").arg(printerId));
    {
        PrinterState next = state();
        next.printers.removeIf([&](const PosPrinterDevice& p) { return p.id == printerId; });
        next.availablePrinters.removeIf([&](const PosPrinterDevice& p) { return p.id == printerId; });
        next.connectedPrinterIds.removeAll(printerId);
        // The id is already out of the list here, so nextCurrent cannot hand back the printer
        // being removed.
        if (next.connectedPrinter && next.connectedPrinter->id == printerId) next.connectedPrinter = nextCurrent(next);
        setState(std::move(next));
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<void> disconnecting = _pool->disconnect(printerId);
        co_await std::move(disconnecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) _log.warning(QStringLiteral("Error disconnecting removed printer %1: %2").arg(printerId, describeError(failure)));
    removePrinterFromStorage(printerId);
    saveConnectedPrinterIds();
}

void PrinterNotifier::addPrinterToList(const PosPrinterDevice& printer) {
    _log.info(QStringLiteral("Adding printer to list %1 (%2)").arg(printer.name, printer.id));
    PrinterState next = state();
    put(next.printers, printer);
    // The two lists are treated differently: in `printers` the new record replaces the old one,
    // while an entry already among the available printers stays as it was.
    if (std::none_of(next.availablePrinters.cbegin(), next.availablePrinters.cend(),
                     [&](const PosPrinterDevice& p) { return p.id == printer.id; }))
        next.availablePrinters.append(printer);
    setState(std::move(next));
    savePrinter(printer);
}

// Takes the settings from the argument but the connection facts from what the till already knows,
// so saving a settings form does not make a working printer look disconnected.
void PrinterNotifier::updatePrinterConfig(const PosPrinterDevice& printer) {
    QStringList links;
    for (const PrinterWorkshop& link : printer.workShops) {
        if (link.active) links.append(QString::number(link.workShopId));
    }
    _log.info(QStringLiteral("Updating config for %1 - printTicket: %2, workshops: %3")
                  .arg(printer.id, printer.printTicket ? u"true" : u"false", links.join(QStringLiteral(", "))));
    PrinterState next = state();
    const bool connected = next.connectedPrinterIds.contains(printer.id);
    const auto& current = next.connectedPrinter;
    // An empty optional matches nothing, so two printers without an address are not taken for the
    // same one.
    const auto matches = [](const std::optional<QString>& a, const QString& b) { return a && *a == b; };
    // The same device can be known once by its id and once by its address, so the two are compared
    // crosswise. A current printer with id "p1" and address "COM3" matches an edited one whose id
    // is "COM3", and also one with id "p2" and address "COM3".
    const bool isCurrent =
        current && (current->id == printer.id || matches(printer.address, current->id) || matches(current->address, printer.id) ||
                    (current->address && printer.address && *current->address == *printer.address));
    PosPrinterDevice stored = printer;
    if (connected || isCurrent) {
        const PosPrinterDevice* byId = next.printer(printer.id);
        const PosPrinterDevice known = byId ? *byId : *current;
        stored.status = PrinterStatus::connected;
        // The known address wins and the edited one is a fallback: known "COM5" with edited "COM3"
        // stores "COM5", and "COM3" is stored when no address was known. lastConnected follows the
        // same rule.
        stored.address = known.address ? known.address : printer.address;
        stored.lastConnected = known.lastConnected ? known.lastConnected : printer.lastConnected;
        _log.info(QStringLiteral("Preserving connected status for %1").arg(printer.id));
    }
    put(next.printers, stored);
    // The current printer is a separate copy of the record, so it has to be refreshed too or it
    // would keep the old settings.
    if (isCurrent) next.connectedPrinter = stored;
    const bool isConnected = next.isConnected();
    setState(std::move(next));
    savePrinter(stored);
    _log.info(QStringLiteral("Printer config updated successfully, isConnected: %1").arg(isConnected ? u"true" : u"false"));
}

// Disconnects the connected printers one after another, then clears the store, then the state. A
// printer that fails to disconnect is logged and does not stop the rest.
QCoro::Task<void> PrinterNotifier::clearAllPrinters() {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Clearing all printers"));
    // A copy, because pool callbacks can shorten the list in the state while the loop is
    // suspended.
    const QList<QString> ids = state().connectedPrinterIds;
    for (const QString& id : ids) {
        std::exception_ptr failure;
        try {
            QCoro::Task<void> disconnecting = _pool->disconnect(id);
            co_await std::move(disconnecting);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) co_return;
        if (failure) _log.warning(QStringLiteral("Error disconnecting %1 during clear: %2").arg(id, describeError(failure)));
    }
    // A store that cannot be cleared fails the call and leaves the state as it is.
    QCoro::Task<void> clearing = _store.clearAllPrinters();
    co_await std::move(clearing);
    if (alive.expired()) co_return;
    setState(PrinterState{});
    // Lets loadSavedPrinters read the store again instead of returning early. Until such a load
    // ends, isRestoring() answers true.
    _loaded = false;
    _log.info(QStringLiteral("All printers cleared"));
}

// After the pool has let go of its ports, the state is changed for bluetooth printers alone;
// printers of other types keep their status, and no other printer becomes current in place of a
// bluetooth one.
QCoro::Task<void> PrinterNotifier::forceReleaseAllPorts() {
    std::weak_ptr<int> alive = _alive;
    _log.info(QStringLiteral("Force releasing all ports"));
    QCoro::Task<void> releasing = _pool->forceReleaseAllPorts();
    co_await std::move(releasing);
    if (alive.expired()) co_return;
    PrinterState next = state();
    for (PosPrinterDevice& p : next.printers) {
        if (p.connectionType == PrinterConnectionType::bluetooth) p.status = PrinterStatus::disconnected;
    }
    // The lookup reads `printers` while ids are removed from the other list, so the two do not
    // disturb each other. An id without a record has no known type and stays.
    next.connectedPrinterIds.removeIf([&](const QString& id) {
        const PosPrinterDevice* p = next.printer(id);
        return p && p->connectionType == PrinterConnectionType::bluetooth;
    });
    if (next.connectedPrinter && next.connectedPrinter->connectionType == PrinterConnectionType::bluetooth)
        next.connectedPrinter.reset();
    setState(std::move(next));
    _log.info(QStringLiteral("Bluetooth ports released"));
}

// Replaces the available printers of the scanned type and keeps those of other types. A failed
// scan leaves the earlier list as it was and sets a message key in `error`.
QCoro::Task<void> PrinterNotifier::scanPrinters(PrinterConnectionType type) {
    std::weak_ptr<int> alive = _alive;
    const QString kind = printerConnectionTypeName(type);
    _log.info(QStringLiteral("Scanning for %1 printers...").arg(kind));
    {
        PrinterState next = state();
        next.isScanning = true;
        next.error.reset();
        setState(std::move(next));
    }
    QList<PosPrinterDevice> found;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<PosPrinterDevice>> scanning = _service.scanPrinters(type);
        found = co_await std::move(scanning);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    // Read again after the scan, because the device listener may have published new available
    // printers in the meantime.
    PrinterState next = state();
    // Done before the failure is looked at, so the scanning mark goes away on both ways out.
    next.isScanning = false;
    if (failure) {
        _log.error(QStringLiteral("Scan error - %1").arg(describeError(failure)));
        next.error = QStringLiteral("printer.scanFailed");
        setState(std::move(next));
        co_return;
    }
    QList<PosPrinterDevice> available;
    for (const PosPrinterDevice& entry : next.availablePrinters) {
        if (entry.connectionType != type) available.append(entry);
    }
    // Of several devices with the same id the first is kept. The set also tells below which known
    // printers were not found, and its size is the number logged: C, C, D counts as 2.
    QSet<QString> seen;
    for (const PosPrinterDevice& device : found) {
        if (seen.contains(device.id)) continue;
        seen.insert(device.id);
        available.append(device);
    }
    for (const PosPrinterDevice& known : next.printers) {
        if (known.connectionType != type || seen.contains(known.id)) continue;
        // Known printers of this type that the scan missed stay in the list, marked as not
        // available. The mark is set on a copy, so the record in `printers` is unchanged. With X
        // of another type listed, C found and B known, the result is X, C, B.
        PosPrinterDevice missing = known;
        missing.isAvailable = false;
        available.append(missing);
    }
    next.availablePrinters = available;
    const qsizetype total = available.size();
    setState(std::move(next));
    _log.info(QStringLiteral("Found %1 %2 printers (total available: %3)").arg(seen.size()).arg(kind).arg(total));
}

void PrinterNotifier::savePrinter(const PosPrinterDevice& printer) {
    // The lambda captures nothing on purpose of lifetime: its object ends with this method while
    // the coroutine may still be suspended, and captures would go with it. Parameters live in the
    // coroutine's frame instead. The printer and the log are copies and the store is referred to
    // directly, so the write does not need the holder, but the store must outlive it.
    auto write = [](PrinterLocalDataSource& store, PosPrinterDevice printer, Logger log) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> saving = store.savePrinter(printer);
            co_await std::move(saving);
        } catch (const std::exception& e) {
            log.error(QStringLiteral("Error saving printer - %1").arg(QString::fromUtf8(e.what())));
        }
    };
    startDetached(write(_store, printer, _log), QStringLiteral("Printers: saving a printer"));
}

void PrinterNotifier::saveConnectedPrinterIds() {
    auto write = [](PrinterLocalDataSource& store, QList<QString> ids, Logger log) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> saving = store.saveConnectedPrinterIds(ids);
            co_await std::move(saving);
        } catch (const std::exception& e) {
            log.error(QStringLiteral("Error saving connected printer IDs - %1").arg(QString::fromUtf8(e.what())));
        }
    };
    // The ids are copied at the moment of the call, so later changes to the state do not alter a
    // write already under way and need a call of their own.
    startDetached(write(_store, state().connectedPrinterIds, _log), QStringLiteral("Printers: saving connected ids"));
}

void PrinterNotifier::removePrinterFromStorage(const QString& printerId) {
    auto write = [](PrinterLocalDataSource& store, QString id, Logger log) -> QCoro::Task<void> {
        try {
            QCoro::Task<void> removing = store.removePrinter(id);
            co_await std::move(removing);
        } catch (const std::exception& e) {
            log.error(QStringLiteral("Error removing printer from storage - %1").arg(QString::fromUtf8(e.what())));
        }
    };
    // The id is copied into the task, so the caller's string may go away before the store has
    // finished. A failure is logged and does not reach the caller.
    startDetached(write(_store, printerId, _log), QStringLiteral("Printers: removing a printer"));
}

// ---- WorkshopNotifier ----

WorkshopNotifier::WorkshopNotifier(Fetch fetch) : StateNotifier(WorkshopState{}), _fetch(std::move(fetch)) {}

WorkshopNotifier::~WorkshopNotifier() { _alive.reset(); }

QCoro::Task<void> WorkshopNotifier::fetchWorkshops() {
    std::weak_ptr<int> alive = _alive;
    // A second call returns at once and does not wait for the running fetch, so its caller cannot
    // count on the list being there afterwards.
    if (state().isLoading) co_return;
    {
        WorkshopState next = state();
        next.isLoading = true;
        next.error.reset();
        setState(std::move(next));
    }
    QList<WorkshopModel> workshops;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<WorkshopModel>> fetching = _fetch();
        workshops = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the log or the state is used, for a failed fetch as much as for a good one.
    if (alive.expired()) co_return;
    // A fresh copy taken after the await; the loading mark is lowered on it for both outcomes, as
    // otherwise the check at the top would turn away later fetches.
    WorkshopState next = state();
    next.isLoading = false;
    if (failure) {
        const QString error = describeError(failure);
        _log.error(QStringLiteral("Failed to fetch workshops - %1").arg(error));
        next.error = QStringLiteral("Failed to load workshops: %1").arg(error);
    } else {
        next.workshops = workshops;
        _log.info(QStringLiteral("Fetched %1 workshops").arg(workshops.size()));
    }
    setState(std::move(next));
}

// ---- providers ----

const state::Provider<PosPrinterService> printerServiceProvider{
    QStringLiteral("printerServiceProvider"), [](state::ProviderContainer&) {
        // The locator owns it for the whole process.
        return std::shared_ptr<PosPrinterService>(&serviceLocator().get<PosPrinterService>(), [](PosPrinterService*) {});
    }};

// Builds the holder from the printing service and the local store, and gives it a deleter of its
// own, which is why it is made with `new` and not with make_shared.
const state::Provider<PrinterNotifier> printerProvider{
    QStringLiteral("printerProvider"), [](state::ProviderContainer& container) {
        PosPrinterService& service = container.read(printerServiceProvider);
        auto* notifier = new PrinterNotifier(service, serviceLocator().get<PrinterLocalDataSource>());
        // dispose has to run while the object is still whole: it removes the pool's callbacks
        // before closing the pool, so closing does not come back as disconnects that would empty
        // the stored ids.
        return std::shared_ptr<PrinterNotifier>(notifier, [](PrinterNotifier* n) {
            n->dispose();
            delete n;
        });
    }};

const state::Provider<WorkshopNotifier> workshopProvider{
    QStringLiteral("workshopProvider"), [](state::ProviderContainer&) {
        // Without a ticket source there is no list to hold (a screen shown on its own).
        if (!serviceLocator().isRegistered<TicketRemoteDataSource>())
            throw std::runtime_error("TicketRemoteDataSource is not registered");
        // The ticket source is looked up at each fetch and not held by the function, so the
        // registration is needed at that time too, not just when the holder is built.
        return std::make_shared<WorkshopNotifier>([]() -> QCoro::Task<QList<WorkshopModel>> {
            return serviceLocator().get<TicketRemoteDataSource>().getWorkshops();
        });
    }};

// Reading the provider may have to build the holder, and a std::exception thrown on the way is
// logged and turned into null. The pointer is borrowed from the provider's shared pointer: check
// it for null and do not delete it.
PrinterNotifier* printerHolderIfAny(state::ProviderContainer& container, const Logger& who) {
    try {
        return &container.read(printerProvider);
    } catch (const std::exception& e) {
        who.info(QStringLiteral("No printer holder: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// The usual reason for null is the exception workshopProvider throws when no ticket source is
// registered. As above, the caller does not own the result.
WorkshopNotifier* workshopHolderIfAny(state::ProviderContainer& container, const Logger& who) {
    try {
        return &container.read(workshopProvider);
    } catch (const std::exception& e) {
        who.info(QStringLiteral("No workshop list: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
}

}  // namespace quenla
