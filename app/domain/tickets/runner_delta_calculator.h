#pragma once

#include "core/utils/logger.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/models/ticket_model.h"
#include "prefs/preferences_store.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quenla {

// What identifies a line for the kitchen: the product and its modifiers, each modifier id
// counted by its quantity (once when 0 or less), whatever their order.
struct RunnerLineKey {
    qint64 productId = 0;
    // Modifier id and how many times it counts, by id; equal to comparing the sorted list of
    // ids repeated by their counts, without building it.
    QList<std::pair<qint64, qint64>> modifierCounts;

    static RunnerLineKey of(qint64 productId, const QList<TicketModifierModel>& modifiers);
    bool operator==(const RunnerLineKey&) const = default;
    QString toString() const;
};

size_t qHash(const RunnerLineKey& key, size_t seed = 0);

// Units of one key the kitchen already has, with the line they were first sent from.
struct RunnerSentEntry {
    QString uuid;  // the ticket line's
    qint64 productId = 0;
    qint64 quantity = 0;
    qint64 workShop = 1;
    QList<TicketModifierModel> modifiers;

    RunnerLineKey key() const { return RunnerLineKey::of(productId, modifiers); }
    bool operator==(const RunnerSentEntry&) const = default;
};

// One ticket's sent entries by key, in insertion order.
class RunnerSentMap {
public:
    const QList<RunnerSentEntry>& entries() const { return _entries; }
    bool isEmpty() const { return _entries.isEmpty(); }
    RunnerSentEntry* find(const RunnerLineKey& key);
    const RunnerSentEntry* find(const RunnerLineKey& key) const;
    // A new key goes to the end; a known key keeps its place and takes the new entry.
    void put(const RunnerSentEntry& entry);
    void remove(const RunnerLineKey& key);
    bool operator==(const RunnerSentMap&) const = default;

private:
    QList<RunnerSentEntry> _entries;
};

struct RunnerDeltaResult {
    QList<RunnerProductPayload> products;
    bool hasChanges = false;
    QString description;
};

// Units of a line taken into the ticket split off.
struct RunnerMovedLine {
    QList<TicketModifierModel> modifiers;  // as the new line carries them
    QString newUuid;                     // the new line's uuid
    TicketProductModel product;            // the line they were taken from
    qint64 count = 0;                     // units moved
};

// What the back office says the kitchen has of one ticket (its runner history).
using RunnerHistoryLoader = std::function<QCoro::Task<QList<QJsonObject>>()>;

// The kitchen workshop of a catalogue product; none when the catalogue does not know it or
// gives it none.
using ProductWorkshops = std::function<std::optional<qint64>(qint64 productId)>;

// Per ticket, what the kitchen has already been sent, so a later send carries only the
// difference. The memory is kept in the preferences store ("runner_sent_products") and loaded
// once; one instance serves the whole process (service locator). Runs on the UI thread.
class RunnerDeltaCalculator {
public:
    explicit RunnerDeltaCalculator(prefs::PreferencesStore& store);
    ~RunnerDeltaCalculator();
    RunnerDeltaCalculator(const RunnerDeltaCalculator&) = delete;
    RunnerDeltaCalculator& operator=(const RunnerDeltaCalculator&) = delete;

    // Reads the stored memory on the first call; later calls find it done. Never throws.
    QCoro::Task<void> ensureLoaded();

    // The difference to the sent memory; then the ticket counts as sent as it is now.
    RunnerDeltaResult calculateDelta(const TicketModel& ticket, const QString& ticketUuid);
    // The same difference, recording nothing.
    RunnerDeltaResult peekDelta(const TicketModel& ticket, const QString& ticketUuid) const;
    // Every line with its full quantity, lines of equal key kept apart.
    QList<RunnerProductPayload> getAllProducts(const TicketModel& ticket) const;

    // Where a line without its workshop (one loaded back from the back office) goes: its
    // product's workshop, 1 when the catalogue does not know the product.
    void setProductWorkshops(ProductWorkshops workshops) { _productWorkshops = std::move(workshops); }
    const ProductWorkshops& productWorkshops() const { return _productWorkshops; }
    qint64 workshopOf(const TicketProductModel& line) const;

    bool hasBeenSent(const QString& ticketUuid) const;
    std::optional<RunnerSentMap> snapshotBefore(const QString& ticketUuid) const;
    // Puts the snapshot back (none: the ticket becomes unsent).
    void restoreSnapshot(const QString& ticketUuid, const std::optional<RunnerSentMap>& snapshot);

    // Fills an unsent ticket from the back office, asking at most once per ticket and run (a
    // failed answer asks again next time). A call while the ticket's request is under way
    // waits for that request. Never throws.
    QCoro::Task<void> fetchFromBackoffice(QString ticketUuid, RunnerHistoryLoader loader);
    // Builds an unsent ticket's memory from the back office's lines; throws FormatException on
    // an unreadable line, leaving the memory as it was.
    void rebuild(const QString& ticketUuid, const QList<QJsonObject>& lines);
    // What the back office's runner history says the kitchen has, a line without its workshop
    // under its product's (`workshops`, else 1); throws FormatException on an unreadable line.
    static RunnerSentMap fromHistory(const QList<QJsonObject>& lines, const ProductWorkshops& workshops = {});
    // Every unit sent, as lines taken back (negative quantities): what a cancelled ticket takes
    // from its kitchens.
    static QList<RunnerProductPayload> everythingTakenBack(const RunnerSentMap& sent);

    // Moves sent units along with the lines split off into another ticket. A ticket split off a
    // sent one counts as sent too, with what it now has of the kitchen's: lines it never got
    // are owed to the kitchen, as they were on the source.
    void moveOnSplit(const QString& fromTicketUuid, const QList<RunnerMovedLine>& moved,
                     const QString& toTicketUuid);
    // Units of the line already in the kitchen, the key's sent units handed to the ticket's lines
    // of that key in order; none when the ticket was never sent.
    std::optional<qint64> inKitchen(const TicketModel& ticket, const TicketProductModel& line) const;
    // The ticket was sent and now has less of something than was sent.
    bool hasUnsentDecreases(const TicketModel& ticket) const;
    // Forgets the ticket (closed or cancelled: nothing more goes to its kitchen).
    void clearTicketState(const QString& ticketUuid);
    // The ticket made offline now has the back office's uuid: its memory goes with it.
    void renameTicket(const QString& fromTicketUuid, const QString& toTicketUuid);

    // A ticket whose memory has not changed for this long is forgotten (closed at another
    // till, or never closed here); a later send asks the back office again.
    static constexpr qint64 kForgetAfterMs = qint64(3) * 24 * 3600 * 1000;

private:
    struct Pending;
    class PendingWait;
    class FetchGuard;

    const RunnerSentMap* sentOf(const QString& ticketUuid) const;
    void setSent(const QString& ticketUuid, const RunnerSentMap& map);
    void load();
    // Reads the stored memory unless done: every change starts from it, so that a change made
    // before the load never writes over what was stored.
    void loadOnce();
    void persist();
    // Drops the tickets not changed within kForgetAfterMs.
    void forgetOld();

    prefs::PreferencesStore& _store;
    ProductWorkshops _productWorkshops;
    QHash<QString, RunnerSentMap> _sent;
    QStringList _order;  // ticket uuids of _sent in insertion order
    QHash<QString, qint64> _changedAt;  // ms since the epoch of each ticket's last change
    QSet<QString> _asked;
    QHash<QString, std::shared_ptr<Pending>> _inFlight;
    bool _loaded = false;
    std::shared_ptr<int> _lifetime = std::make_shared<int>(0);
    Logger _log{QStringLiteral("RunnerDeltaCalculator")};
};

}  // namespace quenla
