/*
 * Works out what a kitchen still has to be told about a ticket: the ticket's lines are summed by
 * product and modifiers and set against the entries remembered as sent, which gives signed
 * quantities. The memory lives in three members that change together (the sent maps, their order
 * and their times) and is written back to the preferences store after a change. A ticket without
 * memory can be filled once from the back office's history through a coroutine, and callers that
 * arrive during that request wait on it. Changing methods load the stored memory first; the const
 * ones read what is there, so they need a load before them. Splits, renames and restored snapshots
 * carry the sent units along, so that the next difference stays right.
 */
#include "domain/tickets/runner_delta_calculator.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"
#include "core/constants/storage_keys.h"
#include "core/utils/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <exception>
#include <utility>

namespace quenla {

// ---- keys and maps ----

RunnerLineKey RunnerLineKey::of(qint64 productId, const QList<TicketModifierModel>& modifiers) {
    // Modifiers 7 x2, 3 x1 and 7 x0 give the counts {3: 1, 7: 3}: the quantity 0 counts once, and
    // both lines of 7 fall together.
    RunnerLineKey key{productId, {}};
    for (const TicketModifierModel& modifier : modifiers) {
        const qint64 times = std::max<qint64>(modifier.quantity, 1);
        const auto known = std::find_if(key.modifierCounts.begin(), key.modifierCounts.end(),
                                        [&](const auto& count) { return count.first == modifier.modifierId; });
        if (known != key.modifierCounts.end())
            known->second += times;
        else
            key.modifierCounts.append({modifier.modifierId, times});
    }
    // Sorted by id, the counts compare and hash alike whatever order the modifiers were added in.
    std::sort(key.modifierCounts.begin(), key.modifierCounts.end());
    return key;
}

// Ids repeated by their counts; a count too long to write out shows as "id*count".
QString RunnerLineKey::toString() const {
    QStringList ids;
    for (const auto& [id, times] : modifierCounts) {
        if (times > 100) {
            ids << QStringLiteral("%1*%2").arg(id).arg(times);
            continue;
        }
        for (qint64 i = 0; i < times; ++i) ids << QString::number(id);
    }
    return QStringLiteral("ProductKey(%1, [%2])").arg(QString::number(productId), ids.join(QStringLiteral(", ")));
}

size_t qHash(const RunnerLineKey& key, size_t seed) {
    size_t hash = ::qHash(key.productId, seed);
    // Each step seeds the next, so the result depends on the order of the counts; equal keys hash
    // alike because of() leaves them sorted.
    for (const auto& [id, times] : key.modifierCounts) hash = qHashMulti(hash, id, times);
    return hash;
}

// Goes through the list and builds each entry's key anew. The pointer leads into the list: a put
// of a new key or a remove may leave it dangling.
RunnerSentEntry* RunnerSentMap::find(const RunnerLineKey& key) {
    for (RunnerSentEntry& entry : _entries)
        if (entry.key() == key) return &entry;
    return nullptr;
}

const RunnerSentEntry* RunnerSentMap::find(const RunnerLineKey& key) const {
    for (const RunnerSentEntry& entry : _entries)
        if (entry.key() == key) return &entry;
    return nullptr;
}

void RunnerSentMap::put(const RunnerSentEntry& entry) {
    // A known key has its whole entry replaced, quantity included. Callers that want a sum use
    // find() and add to the entry themselves.
    if (RunnerSentEntry* known = find(entry.key()))
        *known = entry;
    else
        _entries.append(entry);
}

void RunnerSentMap::remove(const RunnerLineKey& key) {
    _entries.removeIf([&](const RunnerSentEntry& entry) { return entry.key() == key; });
}

// ---- the shared request of one ticket ----

// Callers waiting for the runner history of one ticket while it is being fetched.
struct RunnerDeltaCalculator::Pending {
    bool done = false;
    QList<std::coroutine_handle<>> waiters;

    void finish() {
        // Set before the first waiter resumes, so that a caller arriving meanwhile does not
        // suspend on a list being emptied. The loop takes each handle off before resuming it and
        // looks at the list afresh, as a resumed coroutine may destroy another waiter, which then
        // removes itself.
        done = true;
        while (!waiters.isEmpty()) waiters.takeFirst().resume();
    }
};

// A caller's place on the waiting list: a frame that goes away while it waits takes itself off.
// The awaiter itself stays trivial, as g++ 12 may copy or destroy it twice.
class RunnerDeltaCalculator::PendingWait {
public:
    explicit PendingWait(std::shared_ptr<Pending> pending) : _pending(std::move(pending)) {}
    PendingWait(const PendingWait&) = delete;
    PendingWait& operator=(const PendingWait&) = delete;
    ~PendingWait() {
        // The handle is set only between suspending and resuming. Left on the list, it would make
        // finish() resume a frame that no longer exists.
        if (_handle) _pending->waiters.removeOne(_handle);
    }

    struct Awaiter {
        PendingWait* wait;
        bool await_ready() const noexcept { return wait->_pending->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            wait->_handle = handle;
            wait->_pending->waiters.append(handle);
        }
        // The handle is off the list by now; clearing it leaves the destructor nothing to remove.
        void await_resume() noexcept { wait->_handle = {}; }
    };
    Awaiter until() { return Awaiter{this}; }

private:
    // Shared, so the list outlives both the calculator and the fetching coroutine while someone
    // still waits.
    std::shared_ptr<Pending> _pending;
    std::coroutine_handle<> _handle;
};

// Ends the fetch of one ticket however its coroutine leaves: without an answer the ticket is
// unasked again; the waiters resume from the event loop.
class RunnerDeltaCalculator::FetchGuard {
public:
    FetchGuard(RunnerDeltaCalculator& owner, QString ticketUuid, std::shared_ptr<Pending> pending)
        : _owner(owner), _alive(owner._lifetime), _ticketUuid(std::move(ticketUuid)), _pending(std::move(pending)) {}
    FetchGuard(const FetchGuard&) = delete;
    FetchGuard& operator=(const FetchGuard&) = delete;
    ~FetchGuard() {
        // The fetch may end after the calculator is gone; the expired lifetime then keeps the
        // guard away from its members.
        if (!_alive.expired()) {
            if (!answered) _owner._asked.remove(_ticketUuid);
            // Drops the entry only if it is still this fetch's own.
            if (_owner._inFlight.value(_ticketUuid) == _pending) _owner._inFlight.remove(_ticketUuid);
        }
        // Posted rather than called here: this destructor runs while the fetching coroutine is
        // leaving, and a resumed waiter would otherwise run inside it. The lambda holds the list
        // itself, so the waiters are resumed even when the calculator is gone.
        QTimer::singleShot(0, [pending = _pending] { pending->finish(); });
    }

    // Stays false on a throw, an early return or a destroyed frame, which lets the ticket be asked
    // about again.
    bool answered = false;

private:
    // Valid only while _alive has not expired.
    RunnerDeltaCalculator& _owner;
    std::weak_ptr<int> _alive;
    QString _ticketUuid;
    std::shared_ptr<Pending> _pending;
};

// ---- the difference ----

namespace {

// The quantity comes apart from the entry because it may be a signed difference. The modifiers
// keep their own quantities, also on a line that takes units back.
RunnerProductPayload runnerLine(const RunnerSentEntry& entry, qint64 quantity) {
    RunnerProductPayload line;
    line.uuid = entry.uuid;
    line.productId = entry.productId;
    line.quantity = quantity;
    line.workShop = entry.workShop;
    for (const TicketModifierModel& modifier : entry.modifiers)
        line.modifiers.append(RunnerModifierPayload{modifier.uuid, modifier.modifierId, modifier.quantity});
    return line;
}

// A product's workshop, 1 when none is known.
qint64 workshopFor(qint64 productId, std::optional<qint64> given, const ProductWorkshops& workshops) {
    // The line's own workshop goes before the catalogue's.
    if (given) return *given;
    // Calling an empty std::function throws, so an unset lookup is passed over.
    if (workshops)
        if (const std::optional<qint64> known = workshops(productId)) return *known;
    return 1;
}

RunnerSentEntry entryOf(const TicketProductModel& line, const ProductWorkshops& workshops) {
    return RunnerSentEntry{line.uuid, line.productId, line.quantity, workshopFor(line.productId, line.workShop, workshops),
                           line.modifiers};
}

// The ticket's lines summed by key, each key keeping its first line's uuid, workshop and modifiers.
RunnerSentMap aggregate(const TicketModel& ticket, const ProductWorkshops& workshops) {
    // Two lines of the same product and modifiers, x2 and x3, become one entry of 5 under the
    // first line's uuid.
    RunnerSentMap map;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products) {
            const RunnerSentEntry entry = entryOf(line, workshops);
            if (RunnerSentEntry* known = map.find(entry.key()))
                known->quantity += line.quantity;
            else
                map.put(entry);
        }
    return map;
}

// With A x3 and B x1 sent and A x5 and C x2 on the ticket now, the result is A +2, C +2 and B -1:
// the ticket's entries first in their order, then what is gone from it. Only quantities are
// compared; another uuid or workshop under the same key is no change.
RunnerDeltaResult difference(const RunnerSentMap& current, const RunnerSentMap& sent) {
    RunnerDeltaResult result;
    QStringList changes;
    for (const RunnerSentEntry& entry : current.entries()) {
        const RunnerSentEntry* before = sent.find(entry.key());
        const QString product = QString::number(entry.productId);
        if (!before) {
            result.products.append(runnerLine(entry, entry.quantity));
            changes << QStringLiteral("NEW: %1 x%2").arg(product).arg(entry.quantity);
            continue;
        }
        // Above 0 the kitchen has more to make, below 0 it takes units back. The payload line
        // bears the current entry's uuid, not the one sent before.
        const qint64 d = entry.quantity - before->quantity;
        if (d == 0) continue;
        result.products.append(runnerLine(entry, d));
        changes << (d > 0 ? QStringLiteral("INCREASED: %1 +%2") : QStringLiteral("DECREASED: %1 %2")).arg(product).arg(d);
    }
    for (const RunnerSentEntry& entry : sent.entries()) {
        if (current.find(entry.key())) continue;
        // The key is no longer on the ticket, so the line can only be built from the sent entry,
        // with all its units negative.
        result.products.append(runnerLine(entry, -entry.quantity));
        changes << QStringLiteral("REMOVED: %1 x-%2").arg(QString::number(entry.productId)).arg(entry.quantity);
    }
    result.hasChanges = !result.products.isEmpty();
    result.description = result.hasChanges ? QStringLiteral("Delta: ") + changes.join(QStringLiteral(", "))
                                           : QStringLiteral("No changes to send");
    return result;
}

// ---- stored and back-office forms ----

QJsonObject storedEntry(const RunnerSentEntry& entry) {
    QJsonArray modifiers;
    for (const TicketModifierModel& modifier : entry.modifiers) modifiers.append(modifier.toJson());
    return QJsonObject{{QStringLiteral("uuid"), entry.uuid},
                       {QStringLiteral("productId"), entry.productId},
                       {QStringLiteral("quantity"), entry.quantity},
                       {QStringLiteral("workShop"), entry.workShop},
                       {QStringLiteral("modifiers"), modifiers}};
}

// A value that must be there: a missing or null one is refused like one of the wrong kind.
QJsonValue required(const QJsonObject& object, const char* key, const char* kind) {
    // QJsonObject gives an undefined value for a missing key; it is refused together with null,
    // with a message such as "uuid" is not a text but null.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        throw FormatException(QStringLiteral("\"%1\" is not %2 but null").arg(QLatin1String(key), QLatin1String(kind)));
    return value;
}

qint64 workShopOf(const QJsonObject& object) {
    // Without a workshop a stored entry gets 1 and the catalogue is not asked, unlike a history
    // line in fromHistory().
    return json::read<qint64>(object, "workShop", json::truncated).value_or(1);
}

QList<TicketModifierModel> modifiersOf(const QJsonObject& object) {
    QList<TicketModifierModel> modifiers;
    const std::optional<QJsonValue> list = json::present(object, "modifiers");
    // A list that is not there means no modifiers; it is not refused as a missing uuid is.
    if (!list) return modifiers;
    for (const QJsonObject& modifier : json::objects(*list, QStringLiteral("modifiers")))
        modifiers.append(TicketModifierModel::fromJson(modifier));
    return modifiers;
}

// A stored entry; throws on anything unreadable.
RunnerSentEntry readStoredEntry(const QJsonObject& object) {
    RunnerSentEntry entry;
    entry.uuid = json::text(required(object, "uuid", "a text"), QStringLiteral("uuid"));
    entry.productId = json::truncated(required(object, "productId", "a number"), QStringLiteral("productId"));
    entry.quantity = json::truncated(required(object, "quantity", "a number"), QStringLiteral("quantity"));
    entry.workShop = workShopOf(object);
    entry.modifiers = modifiersOf(object);
    return entry;
}

// Units of a back-office line, rounded half away from zero; null counts as 0.
qint64 sentUnits(const QJsonObject& object) {
    const std::optional<QJsonValue> value = json::present(object, "quantity");
    if (!value) return 0;
    // 2.5 becomes 3 and -2.5 becomes -3, so a sale and its return of the same size still cancel
    // out.
    return std::llround(json::number(*value, QStringLiteral("quantity")));
}

}  // namespace

// ---- the calculator ----

RunnerDeltaCalculator::RunnerDeltaCalculator(prefs::PreferencesStore& store) : _store(store) {}

RunnerDeltaCalculator::~RunnerDeltaCalculator() = default;

QCoro::Task<void> RunnerDeltaCalculator::ensureLoaded() {
    // The store is read in one step, so every caller after the first finds the load done.
    loadOnce();
    co_return;
}

void RunnerDeltaCalculator::loadOnce() {
    if (_loaded) return;
    // Set before reading: a load that fails is not tried again, and the tickets read before the
    // error stay in memory.
    _loaded = true;
    load();
}

namespace {

qint64 nowMs() { return appClock().now().toMSecsSinceEpoch(); }

}  // namespace

void RunnerDeltaCalculator::forgetOld() {
    const qint64 now = nowMs();
    // The loop takes uuids out of _order, so it runs over a copy.
    const QStringList uuids = _order;
    for (const QString& uuid : uuids) {
        // A ticket without a time gets the age 0 and stays. The limit is 259200000 ms: a ticket
        // exactly that old is kept, one a millisecond older is dropped.
        if (now - _changedAt.value(uuid, now) <= kForgetAfterMs) continue;
        _sent.remove(uuid);
        _order.removeOne(uuid);
        _changedAt.remove(uuid);
    }
}

void RunnerDeltaCalculator::load() {
    try {
        const std::optional<QString> stored = _store.getString(storage_keys::kRunnerSentProducts);
        // Nothing stored yet is an ordinary first start and logs no warning.
        if (!stored || stored->isEmpty()) return;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError) throw FormatException(parseError.errorString());
        if (!document.isObject()) throw FormatException(QStringLiteral("the stored memory is not an object"));
        const QJsonObject tickets = document.object();
        // When each ticket last changed; a ticket without a time counts from now.
        QJsonObject changedAt;
        // Unreadable times do not fail the load: the parse then gives an empty object, and the
        // tickets count from now.
        if (const std::optional<QString> times = _store.getString(storage_keys::kRunnerSentAt))
            changedAt = QJsonDocument::fromJson(times->toUtf8()).object();
        // QJsonObject goes through its keys sorted, so after a load _order follows the uuids and
        // not the order in which the tickets were first sent.
        for (auto it = tickets.begin(); it != tickets.end(); ++it) {
            RunnerSentMap map;
            for (const QJsonObject& object : json::objects(it.value(), it.key())) map.put(readStoredEntry(object));
            // Stamps the ticket with the current time; the stored time has to be put in after this
            // call, or each start would make old tickets young again.
            setSent(it.key(), map);
            const QJsonValue at = changedAt.value(it.key());
            if (at.isDouble()) _changedAt.insert(it.key(), static_cast<qint64>(at.toDouble()));
        }
        // Runs once the stored times are in place, as it judges age by them.
        forgetOld();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Failed to load persisted state - ") + errorText(error));
    }
}

void RunnerDeltaCalculator::persist() {
    // Comes first, so that tickets past their age are not written out again.
    forgetOld();
    try {
        QJsonObject memory;
        QJsonObject changedAt;
        for (const QString& ticketUuid : std::as_const(_order)) {
            QJsonArray entries;
            // A copy held by name, so that the entries looped over below live as long as the loop.
            const RunnerSentMap sent = _sent.value(ticketUuid);
            for (const RunnerSentEntry& entry : sent.entries()) entries.append(storedEntry(entry));
            memory.insert(ticketUuid, entries);
            changedAt.insert(ticketUuid, _changedAt.value(ticketUuid));
        }
        // Both values are written whole from memory, which is why callers load before they change
        // anything. A failure is only logged and the memory goes on as it is.
        _store.setString(storage_keys::kRunnerSentProducts, QString::fromUtf8(QJsonDocument(memory).toJson(QJsonDocument::Compact)));
        _store.setString(storage_keys::kRunnerSentAt, QString::fromUtf8(QJsonDocument(changedAt).toJson(QJsonDocument::Compact)));
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Failed to persist state - ") + errorText(error));
    }
}

// Null means the ticket was never sent, while an empty map means it was sent and the kitchen has
// nothing of it. The pointer leads into _sent and holds only until that hash changes.
const RunnerSentMap* RunnerDeltaCalculator::sentOf(const QString& ticketUuid) const {
    const auto found = _sent.constFind(ticketUuid);
    return found == _sent.constEnd() ? nullptr : &found.value();
}

void RunnerDeltaCalculator::setSent(const QString& ticketUuid, const RunnerSentMap& map) {
    // Asked before the insert below, which would make every ticket look known and leave new ones
    // out of _order.
    if (!_sent.contains(ticketUuid)) _order.append(ticketUuid);
    _sent.insert(ticketUuid, map);
    _changedAt.insert(ticketUuid, nowMs());
}

RunnerDeltaResult RunnerDeltaCalculator::calculateDelta(const TicketModel& ticket, const QString& ticketUuid) {
    loadOnce();
    const RunnerSentMap current = aggregate(ticket, _productWorkshops);
    const RunnerSentMap* sent = sentOf(ticketUuid);
    // Has to come before setSent(), which replaces the map that sent points to.
    RunnerDeltaResult result = difference(current, sent ? *sent : RunnerSentMap{});
    // Recorded before the caller has sent anything. To undo it after a failed send, the caller
    // needs a snapshotBefore() taken before this call, to hand to restoreSnapshot().
    setSent(ticketUuid, current);
    persist();
    return result;
}

// Being const, it does not load the memory: before a load every ticket looks unsent and its lines
// come out as new.
RunnerDeltaResult RunnerDeltaCalculator::peekDelta(const TicketModel& ticket, const QString& ticketUuid) const {
    const RunnerSentMap* sent = sentOf(ticketUuid);
    return difference(aggregate(ticket, _productWorkshops), sent ? *sent : RunnerSentMap{});
}

QList<RunnerProductPayload> RunnerDeltaCalculator::getAllProducts(const TicketModel& ticket) const {
    QList<RunnerProductPayload> lines;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& line : guest.products)
            lines.append(runnerLine(entryOf(line, _productWorkshops), line.quantity));
    return lines;
}

qint64 RunnerDeltaCalculator::workshopOf(const TicketProductModel& line) const {
    return workshopFor(line.productId, line.workShop, _productWorkshops);
}

bool RunnerDeltaCalculator::hasBeenSent(const QString& ticketUuid) const { return _sent.contains(ticketUuid); }

std::optional<RunnerSentMap> RunnerDeltaCalculator::snapshotBefore(const QString& ticketUuid) const {
    const RunnerSentMap* sent = sentOf(ticketUuid);
    if (!sent) return std::nullopt;
    // A copy, untouched by later changes. An empty map is still a snapshot, and restoring it
    // leaves the ticket sent.
    return *sent;
}

void RunnerDeltaCalculator::restoreSnapshot(const QString& ticketUuid, const std::optional<RunnerSentMap>& snapshot) {
    loadOnce();
    if (snapshot) {
        // The restored ticket's age starts again from now, as setSent() stamps it.
        setSent(ticketUuid, *snapshot);
    } else {
        _sent.remove(ticketUuid);
        _order.removeOne(ticketUuid);
        _changedAt.remove(ticketUuid);
    }
    persist();
}

// The arguments are taken by value because the coroutine's frame outlives the call that started
// it.
QCoro::Task<void> RunnerDeltaCalculator::fetchFromBackoffice(QString ticketUuid, RunnerHistoryLoader loader) {
    // The calculator may be destroyed during any co_await here, so its members are touched after
    // one only when this has not expired.
    const std::weak_ptr<int> alive = _lifetime;
    QCoro::Task<void> loading = ensureLoaded();
    co_await std::move(loading);
    if (alive.expired() || hasBeenSent(ticketUuid)) co_return;

    // Someone is fetching this ticket already: its answer is ours too.
    if (const std::shared_ptr<Pending> pending = _inFlight.value(ticketUuid)) {
        PendingWait wait(pending);
        // The waiter returns whatever came of the request, and does not ask again itself if it
        // failed.
        co_await wait.until();
        co_return;
    }
    // Checked after _inFlight: a ticket being fetched is in _asked too, and with the checks
    // swapped a second caller would return before the answer is there.
    if (_asked.contains(ticketUuid)) co_return;
    _asked.insert(ticketUuid);
    const auto pending = std::make_shared<Pending>();
    _inFlight.insert(ticketUuid, pending);
    // Made before the loader is called, so that a loader that throws at once also frees the ticket
    // and its waiters.
    FetchGuard guard(*this, ticketUuid, pending);
    try {
        QCoro::Task<QList<QJsonObject>> fetching = loader();
        const QList<QJsonObject> lines = co_await std::move(fetching);
        if (alive.expired()) co_return;
        rebuild(ticketUuid, lines);
        // Only after rebuild(): an answer with an unreadable line throws there and counts as none,
        // so the ticket can be asked about again.
        guard.answered = true;
    } catch (const std::exception& error) {
        // The log is a member too, so nothing is written once the calculator is gone.
        if (!alive.expired())
            _log.warning(QStringLiteral("the server did not answer about what was sent - ") + errorText(error));
    } catch (...) {
        if (!alive.expired()) _log.warning(QStringLiteral("the server did not answer about what was sent - unknown error"));
    }
}

void RunnerDeltaCalculator::rebuild(const QString& ticketUuid, const QList<QJsonObject>& lines) {
    loadOnce();
    // Asked again because a send may have recorded the ticket while the answer was on its way;
    // that memory is kept.
    if (hasBeenSent(ticketUuid)) return;
    // The map is built whole before anything is stored, so an unreadable line throws with the
    // memory unchanged.
    const RunnerSentMap map = fromHistory(lines, _productWorkshops);
    // A history with nothing left in the kitchen keeps the ticket unsent rather than sent with an
    // empty map.
    if (map.isEmpty()) return;
    setSent(ticketUuid, map);
    persist();
}

RunnerSentMap RunnerDeltaCalculator::fromHistory(const QList<QJsonObject>& lines, const ProductWorkshops& workshops) {
    RunnerSentMap map;
    for (const QJsonObject& object : lines) {
        const qint64 quantity = sentUnits(object);
        // Skipped before the other fields are read, so a line without units is not refused for a
        // missing uuid or product.
        if (quantity == 0) continue;
        RunnerSentEntry entry;
        entry.uuid = json::text(required(object, "uuid", "a text"), QStringLiteral("uuid"));
        entry.productId = json::truncated(required(object, "productId", "a number"), QStringLiteral("productId"));
        entry.quantity = quantity;
        entry.workShop = workshopFor(entry.productId, json::read<qint64>(object, "workShop", json::truncated), workshops);
        entry.modifiers = modifiersOf(object);
        // Returns come as negative lines: +3 and -1 of one key leave an entry of 2 with the first
        // line's uuid.
        if (RunnerSentEntry* known = map.find(entry.key()))
            known->quantity += quantity;
        else
            map.put(entry);
    }
    // Sent and taken back whole: the kitchen has none of it, no removal is owed.
    QList<RunnerLineKey> none;
    // Done after all lines are summed, since +2, -2, +1 must end as 1. The keys are collected
    // first because removing changes the list being looped over.
    for (const RunnerSentEntry& entry : map.entries())
        if (entry.quantity == 0) none << entry.key();
    for (const RunnerLineKey& key : none) map.remove(key);
    return map;
}

QList<RunnerProductPayload> RunnerDeltaCalculator::everythingTakenBack(const RunnerSentMap& sent) {
    QList<RunnerProductPayload> lines;
    for (const RunnerSentEntry& entry : sent.entries())
        if (entry.quantity > 0) lines.append(runnerLine(entry, -entry.quantity));
    return lines;
}

void RunnerDeltaCalculator::moveOnSplit(const QString& fromTicketUuid, const QList<RunnerMovedLine>& moved,
                                        const QString& toTicketUuid) {
    loadOnce();
    // The source map is changed in place through this iterator. The insert in setSent() may
    // invalidate it, so the target is worked on as a copy and stored after the loop.
    const auto source = _sent.find(fromTicketUuid);
    if (source == _sent.end() || moved.isEmpty()) return;
    const RunnerSentMap* known = sentOf(toTicketUuid);
    RunnerSentMap target = known ? *known : RunnerSentMap{};
    for (const RunnerMovedLine& line : moved) {
        const RunnerLineKey fromKey = RunnerLineKey::of(line.product.productId, line.product.modifiers);
        RunnerSentEntry* from = source->find(fromKey);
        if (!from) continue;
        // Only units the kitchen has can move. With 5 sent and 3 moved, 2 stay and 3 go; with 2
        // sent and 3 moved, 2 go and the third shows up as new in the target's next difference.
        const qint64 n = std::min(line.count, from->quantity);
        if (n <= 0) continue;
        // An entry left without units is removed rather than kept at 0. After that the from
        // pointer is no longer valid, so the new entry is built from the moved line and n.
        if (from->quantity - n < 1)
            source->remove(fromKey);
        else
            from->quantity -= n;
        // Filed under the new line's own modifiers, which may give another key than the one looked
        // up in the source.
        const RunnerSentEntry entry{line.newUuid, line.product.productId, n, workshopOf(line.product), line.modifiers};
        if (RunnerSentEntry* there = target.find(entry.key()))
            there->quantity += n;
        else
            target.put(entry);
    }
    // The new ticket is the kitchen's as its source is, even when none of its units went there:
    // what it owes the kitchen follows it.
    setSent(toTicketUuid, target);
    persist();
}

std::optional<qint64> RunnerDeltaCalculator::inKitchen(const TicketModel& ticket, const TicketProductModel& line) const {
    const RunnerSentMap* sent = sentOf(ticket.uuid);
    if (!sent) return std::nullopt;
    const RunnerLineKey key = RunnerLineKey::of(line.productId, line.modifiers);
    const RunnerSentEntry* entry = sent->find(key);
    // A ticket that was sent without this key has 0 units of it in the kitchen, unlike a ticket
    // never sent, which gives none.
    qint64 remaining = entry ? entry->quantity : 0;
    for (const TicketGuestModel& guest : ticket.guests)
        for (const TicketProductModel& other : guest.products) {
            if (RunnerLineKey::of(other.productId, other.modifiers) != key) continue;
            // With 5 units sent and lines of 3, 4 and 1 under the key, the lines get 3, 2 and 0.
            const qint64 take = std::min(remaining, other.quantity);
            // Lines are told apart by uuid, as several may share the key. A negative sum or line
            // quantity is reported as 0.
            if (other.uuid == line.uuid) return std::max<qint64>(take, 0);
            remaining -= take;
        }
    return 0;
}

bool RunnerDeltaCalculator::hasUnsentDecreases(const TicketModel& ticket) const {
    if (!hasBeenSent(ticket.uuid)) return false;
    const RunnerDeltaResult preview = peekDelta(ticket, ticket.uuid);
    // Covers lines reduced and lines gone from the ticket, as difference() gives both a negative
    // quantity.
    return std::any_of(preview.products.begin(), preview.products.end(),
                       [](const RunnerProductPayload& line) { return line.quantity < 0; });
}

void RunnerDeltaCalculator::clearTicketState(const QString& ticketUuid) {
    // Loaded first, or a later load would bring the ticket back from the store.
    loadOnce();
    _sent.remove(ticketUuid);
    _order.removeOne(ticketUuid);
    _changedAt.remove(ticketUuid);
    persist();
}

void RunnerDeltaCalculator::renameTicket(const QString& fromTicketUuid, const QString& toTicketUuid) {
    loadOnce();
    if (fromTicketUuid == toTicketUuid || !_sent.contains(fromTicketUuid)) return;
    const RunnerSentMap map = _sent.take(fromTicketUuid);
    // The time moves over unchanged: a new uuid does not make the memory any younger.
    const qint64 changedAt = _changedAt.take(fromTicketUuid);
    const qsizetype at = _order.indexOf(fromTicketUuid);
    if (_sent.contains(toTicketUuid)) {
        _order.removeAt(at);  // the synced ticket's own memory is newer
    } else {
        // The new uuid takes the old one's place in the order, keeping _order in step with _sent.
        _order[at] = toTicketUuid;
        _sent.insert(toTicketUuid, map);
        _changedAt.insert(toTicketUuid, changedAt);
    }
    persist();
}

}  // namespace quenla
