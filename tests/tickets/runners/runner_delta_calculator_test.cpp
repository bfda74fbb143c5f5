/*
 * Checks the memory of what each ticket has sent to the kitchen and the differences worked out
 * from it. calculateDelta() returns the lines to send and records the ticket's new state, while
 * peekDelta() returns the same lines and records nothing. The memory is read from the preferences
 * store once, written back on changes, and can also be rebuilt from the back office's history.
 * Failed sends are undone with a snapshot taken beforehand, and splits carry sent units over to
 * the new ticket. A second calculator on the same store stands for a restarted process.
 */
#include "domain/tickets/runner_delta_calculator.h"

#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"
#include "core/constants/storage_keys.h"
#include "session/shifts/shift_test_support.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quenla;
using namespace quenla::test;
using quenla::storage_keys::kRunnerSentProducts;

namespace {

// The uuid follows from the id and the other fields are fixed, so two calls with the same
// arguments give equal modifiers. The tests rely on that when they compare whole modifiers after a
// restart.
TicketModifierModel mod(qint64 id, qint64 quantity = 1) {
    TicketModifierModel modifier;
    modifier.uuid = QStringLiteral("m%1").arg(id);
    modifier.modifierId = id;
    modifier.title = QStringLiteral("extra");
    modifier.price = 5;
    modifier.quantity = quantity;
    return modifier;
}

// A line without a workshop is expected as w1 in the results, so w1 in a table means the default
// and any other number was passed in.
TicketProductModel line(const QString& uuid, qint64 productId, qint64 quantity, QList<TicketModifierModel> modifiers = {},
                        std::optional<qint64> workShop = std::nullopt) {
    TicketProductModel product;
    product.uuid = uuid;
    product.productId = productId;
    product.title = QStringLiteral("dish");
    product.price = 100;
    product.quantity = quantity;
    product.modifiers = std::move(modifiers);
    product.workShop = workShop;
    return product;
}

// One guest per list of lines.
TicketModel ticket(const QList<QList<TicketProductModel>>& guests, const QString& uuid = QStringLiteral("t1")) {
    TicketModel out;
    out.uuid = uuid;
    int n = 0;
    for (const QList<TicketProductModel>& lines : guests) {
        TicketGuestModel guest;
        // Counts up before use, so guests are g1, g2 and so on.
        guest.uuid = QStringLiteral("g%1").arg(++n);
        guest.products = lines;
        out.guests.append(guest);
    }
    return out;
}

// "uuid product xquantity wworkshop [modifier uuid:id:quantity ...]" per runner line.
QStringList shown(const QList<RunnerProductPayload>& lines) {
    QStringList out;
    for (const RunnerProductPayload& l : lines) {
        QStringList mods;
        for (const RunnerModifierPayload& m : l.modifiers) mods << QStringLiteral("%1:%2:%3").arg(m.uuid).arg(m.modifierId).arg(m.quantity);
        out << QStringLiteral("%1 %2 x%3 w%4 [%5]").arg(l.uuid).arg(l.productId).arg(l.quantity).arg(l.workShop).arg(mods.join(' '));
    }
    return out;
}

QStringList shown(const std::optional<RunnerSentMap>& map) {
    QStringList out;
    // A ticket never sent shows as "none", which keeps it apart from a ticket sent with no lines,
    // shown as an empty list. The split tests depend on that difference.
    if (!map) return {QStringLiteral("none")};
    for (const RunnerSentEntry& e : map->entries()) out << QStringLiteral("%1 %2 x%3 w%4").arg(e.uuid).arg(e.productId).arg(e.quantity).arg(e.workShop);
    return out;
}


// Text that is not a JSON array gives an empty list, and an element that is not an object becomes
// an empty object, so faulty rows must be written as objects with wrong fields.
QList<QJsonObject> objects(const char* json) {
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray(json)).array()) out << v.toObject();
    return out;
}

// Blocks until the stored memory has been read. Tests that leave this out do so to check what
// happens before loading, or because the call under test loads by itself or needs no memory.
void load(RunnerDeltaCalculator& calculator) { QCoro::waitFor(calculator.ensureLoaded()); }

// ---- the difference ----

struct DeltaCase {
    const char* name;
    std::optional<TicketModel> sent;  // recorded first; none: never sent
    TicketModel now;
    QStringList lines;
    QString description;
};

TEST(RunnerDelta, DifferenceTable) {
    // The shared starting point: 3 units of product 10 already sent, with one modifier and
    // workshop 4. The rows that lower, raise, remove or keep the line all start from it.
    const TicketModel three = ticket({{line("a", 10, 3, {mod(1)}, 4)}});
    // Lines with the same product and modifiers are added up across guests: 2 for the first and 3
    // for the second give one line of 5 under uuid a. Doubling a modifier changes the key, so the
    // row sends +1 for the new key and -1 for the old one instead of a change. Lowering 3 to 1
    // gives -2. A removed line is built from the sent entry, since the ticket no longer has it,
    // and follows the lines still on the ticket.
    const QList<DeltaCase> cases = {
        {"one key over two guests, first line's uuid", std::nullopt,
         ticket({{line("a", 10, 2, {mod(1), mod(2)})}, {line("b", 10, 3, {mod(2), mod(1)}, 7)}}),
         {"a 10 x5 w1 [m1:1:1 m2:2:1]"}, "Delta: NEW: 10 x5"},
        {"modifier order is not part of the key", ticket({{line("a", 10, 1, {mod(1), mod(2)})}}),
         ticket({{line("a", 10, 1, {mod(2), mod(1)})}}), {}, "No changes to send"},
        {"a modifier twice is another key", ticket({{line("a", 10, 1, {mod(1)})}}),
         ticket({{line("a", 10, 1, {mod(1, 2)})}}), {"a 10 x1 w1 [m1:1:2]", "a 10 x-1 w1 [m1:1:1]"},
         "Delta: NEW: 10 x1, REMOVED: 10 x-1"},
        {"a modifier at 0 counts once", ticket({{line("a", 10, 1, {mod(1)})}}), ticket({{line("a", 10, 1, {mod(1, 0)})}}),
         {}, "No changes to send"},
        {"lowered", three, ticket({{line("a", 10, 1, {mod(1)}, 4)}}), {"a 10 x-2 w4 [m1:1:1]"}, "Delta: DECREASED: 10 -2"},
        {"removed: the sent entry's line", three, ticket({{line("z", 11, 1)}}), {"z 11 x1 w1 []", "a 10 x-3 w4 [m1:1:1]"},
         "Delta: NEW: 11 x1, REMOVED: 10 x-3"},
        {"raised", three, ticket({{line("a", 10, 5, {mod(1)}, 4)}}), {"a 10 x2 w4 [m1:1:1]"}, "Delta: INCREASED: 10 +2"},
        {"unchanged", three, three, {}, "No changes to send"},
        {"every line gone", three, ticket({}), {"a 10 x-3 w4 [m1:1:1]"}, "Delta: REMOVED: 10 x-3"},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.name);
        prefs::MemoryPreferencesStore store;
        RunnerDeltaCalculator calculator(store);
        load(calculator);
        // Only rows with an earlier state record one; for the others the ticket stays unknown, so
        // every line counts as new.
        if (c.sent) calculator.calculateDelta(*c.sent, "t1");
        const std::optional<RunnerSentMap> before = calculator.snapshotBefore("t1");

        // The peek has to come first: once calculateDelta() has recorded the state, the same
        // ticket shows no difference any more.
        const RunnerDeltaResult peeked = calculator.peekDelta(c.now, "t1");
        EXPECT_EQ(calculator.snapshotBefore("t1"), before) << "a peek records nothing";
        EXPECT_EQ(shown(peeked.products), c.lines);
        EXPECT_EQ(peeked.hasChanges, !c.lines.isEmpty());
        EXPECT_EQ(peeked.description, c.description);

        // Removes what the earlier send stored, so that finding the entry again below proves this
        // call wrote it, even in rows with no lines to send.
        store.remove(kRunnerSentProducts);
        const RunnerDeltaResult sent = calculator.calculateDelta(c.now, "t1");
        EXPECT_EQ(shown(sent.products), c.lines);
        EXPECT_EQ(sent.description, c.description);
        EXPECT_TRUE(store.contains(kRunnerSentProducts)) << "stored also without changes";
        EXPECT_FALSE(calculator.peekDelta(c.now, "t1").hasChanges) << "now counted as sent";
        EXPECT_TRUE(calculator.hasBeenSent("t1"));
    }
}

// Two lines with the same key stay separate, 2 and 3 rather than 5, each with its own uuid and
// workshop. Nothing is loaded beforehand, as the full list comes from the ticket alone.
TEST(RunnerDelta, AllProductsKeepsEveryLine) {
    const TicketModel t = ticket({{line("a", 10, 2, {mod(1)})}, {line("b", 10, 3, {mod(1)}, 6)}});
    prefs::MemoryPreferencesStore store;
    const RunnerDeltaCalculator calculator(store);
    EXPECT_EQ(shown(calculator.getAllProducts(t)),
              (QStringList{"a 10 x2 w1 [m1:1:1]", "b 10 x3 w6 [m1:1:1]"}));
}

TEST(RunnerDelta, KeyOfManyModifierUnitsStaysSmall) {
    // A wild modifier quantity must not build a list of that many ids.
    const RunnerLineKey key = RunnerLineKey::of(10, {mod(1, 4'000'000'000'000), mod(2), mod(1)});
    // Units of the same modifier are summed wherever they stand in the list, so both keys hold
    // 4,000,000,000,001 units of modifier 1 and one of modifier 2.
    EXPECT_EQ(key, RunnerLineKey::of(10, {mod(1), mod(2), mod(1, 4'000'000'000'000)}));
    // One unit fewer of modifier 1 is another key, so a large count must be kept exactly and not
    // capped.
    EXPECT_NE(key, RunnerLineKey::of(10, {mod(2), mod(1, 4'000'000'000'000)}));
    // The text form writes an id once per unit, in ascending order: modifier 2 once and modifier 1
    // twice reads as 1, 1, 2.
    EXPECT_EQ(RunnerLineKey::of(10, {mod(2), mod(1, 2)}).toString(), "ProductKey(10, [1, 1, 2])");
}

// ---- units in the kitchen, unsent decreases ----

TEST(RunnerDelta, UnitsInTheKitchenGoToEarlierLinesFirst) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    // Product 10 stands on two lines of 3 and 4 units, with another product between them, so the
    // sharing out has to follow the key and not the neighbouring line.
    const TicketModel t = ticket({{line("a", 10, 3)}, {line("z", 11, 1), line("b", 10, 4)}});
    EXPECT_EQ(calculator.inKitchen(t, line("a", 10, 3)), std::nullopt) << "never sent";
    EXPECT_FALSE(calculator.hasUnsentDecreases(t)) << "never sent, even with lines";

    // With 5 units sent, line a takes its full 3 and line b gets the remaining 2 of its 4.
    calculator.calculateDelta(ticket({{line("a", 10, 5)}}), "t1");
    EXPECT_EQ(calculator.inKitchen(t, line("a", 10, 3)), 3);
    EXPECT_EQ(calculator.inKitchen(t, line("b", 10, 4)), 2);
    EXPECT_EQ(calculator.inKitchen(t, line("z", 11, 1)), 0) << "its key was not sent";
    EXPECT_EQ(calculator.inKitchen(t, line("q", 10, 1)), 0) << "not a line of the ticket";
    // The ticket holds 7 units against 5 sent, so nothing has to be taken back. With 4 units, or
    // with the product gone, the kitchen has more than the ticket and the answer turns true.
    EXPECT_FALSE(calculator.hasUnsentDecreases(t)) << "more than sent";
    EXPECT_TRUE(calculator.hasUnsentDecreases(ticket({{line("a", 10, 4)}})));
    EXPECT_TRUE(calculator.hasUnsentDecreases(ticket({{line("z", 11, 1)}}))) << "a removal";

    // The back office may report a taking-back as the only history: never below 0.
    calculator.clearTicketState("t1");
    calculator.rebuild("t1", objects(R"([{"uuid":"a","productId":10,"quantity":-2}])"));
    EXPECT_EQ(calculator.inKitchen(t, line("a", 10, 3)), 0);
}

// ---- the stored memory ----

TEST(RunnerDelta, SurvivesARestartInTheSettingsFile) {
    // The first store and calculator live in a block of their own, so both are gone before the
    // second pair opens the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    const TicketModel t = ticket({{line("a", 10, 2, {mod(1), mod(3, 2)}, 4), line("b", 12, 1)}});
    {
        prefs::IniPreferencesStore store(path);
        RunnerDeltaCalculator calculator(store);
        load(calculator);
        calculator.calculateDelta(t, "t1");
        // A ticket sent with no lines must still count as sent after the restart, so its empty
        // entry has to be stored too.
        calculator.calculateDelta(ticket({}, "t2"), "t2");  // sent with no lines
        calculator.calculateDelta(t, "t3");
        // The clearing must reach the file as well, or t3 would come back with the next load.
        calculator.clearTicketState("t3");
    }
    prefs::IniPreferencesStore store(path);
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    EXPECT_FALSE(calculator.peekDelta(t, "t1").hasChanges);
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"a 10 x2 w4", "b 12 x1 w1"}));
    // The modifiers come back whole, not just as the ids that form the key, because a later
    // removal builds its line from the stored entry.
    EXPECT_EQ(calculator.snapshotBefore("t1")->entries().at(0).modifiers, (QList<TicketModifierModel>{mod(1), mod(3, 2)}));
    EXPECT_TRUE(calculator.hasBeenSent("t2"));
    EXPECT_FALSE(calculator.hasBeenSent("t3"));
}

// Closed tickets are cleared by their owners; what nobody clears (closed at another till, a
// ticket lost) leaves once it has not been sent to for days, in the process and in the store.
TEST(RunnerDelta, TheMemoryForgetsTicketsNotSentToForDays) {
    struct Row {
        const char* name;
        qint64 hoursSinceLastSend;
        bool kept;
    };
    // The limit lies somewhere between 48 and 96 hours; the rows do not pin it down further.
    const Row rows[] = {
        {"sent this morning", 5, true},
        {"sent two days ago", 48, true},
        {"sent four days ago", 96, false},
    };
    const TicketModel t = ticket({{line("a", 10, 2)}}, "old");
    // Each age is tried with the same calculator and with a new one on the same store, since the
    // time of the last send has to be stored to survive a restart.
    for (const bool restarted : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (restarted ? ", after a restart" : ""));
            FakeClock clock;
            prefs::MemoryPreferencesStore store;
            auto calculator = std::make_unique<RunnerDeltaCalculator>(store);
            load(*calculator);
            calculator->calculateDelta(t, "old");
            // The clock counts in milliseconds: 96 hours are 96 * 3600 * 1000 = 345,600,000.
            clock.advance(row.hoursSinceLastSend * 3600 * 1000);
            if (restarted) {
                calculator = std::make_unique<RunnerDeltaCalculator>(store);
                load(*calculator);
            }
            // Sending another ticket gives the calculator the occasion to drop old entries and to
            // write the store, which is why both are checked after it and not straight after the
            // clock moved.
            calculator->calculateDelta(ticket({{line("b", 12, 1)}}, "new"), "new");
            EXPECT_EQ(calculator->hasBeenSent("old"), row.kept);
            EXPECT_TRUE(calculator->hasBeenSent("new"));
            const QJsonObject stored =
                QJsonDocument::fromJson(store.getString(kRunnerSentProducts).value_or(QString()).toUtf8()).object();
            // The memory and the stored text are checked apart: an entry dropped in the process
            // but left in the store would return after a restart.
            EXPECT_EQ(stored.contains("old"), row.kept);
            EXPECT_TRUE(stored.contains("new"));
        }
    }
}

// A ticket made offline takes its synced uuid; what the kitchen has goes with it, and a change
// before the memory was read loses nothing of the stored one.
TEST(RunnerDelta, TheMemoryFollowsATicketToItsSyncedUuid) {
    prefs::MemoryPreferencesStore store;
    const TicketModel t = ticket({{line("a", 10, 2)}}, "offline-1");
    {
        RunnerDeltaCalculator first(store);
        load(first);
        first.calculateDelta(t, "offline-1");
        first.calculateDelta(t, "other");
    }
    RunnerDeltaCalculator calculator(store);
    // Both changes come before the load on purpose. They must be applied to the stored entries
    // once those are read, and must not overwrite the store with an empty memory.
    calculator.renameTicket("offline-1", "pos-sync-1");
    calculator.clearTicketState("gone");
    load(calculator);
    EXPECT_FALSE(calculator.hasBeenSent("offline-1"));
    ASSERT_TRUE(calculator.hasBeenSent("pos-sync-1"));
    // The units moved along with the name: the ticket still owes the kitchen nothing under its new
    // uuid.
    EXPECT_FALSE(calculator.peekDelta(t, "pos-sync-1").hasChanges);
    EXPECT_TRUE(calculator.hasBeenSent("other"));
    const QJsonObject stored = QJsonDocument::fromJson(store.getString(kRunnerSentProducts)->toUtf8()).object();
    // The old uuid is gone from the store and the untouched ticket is still there. QJsonObject
    // returns its keys sorted, so the order here is fixed.
    EXPECT_EQ(stored.keys(), (QStringList{"other", "pos-sync-1"}));
}

TEST(RunnerDelta, LoadsOnceAndKeepsWhatItReadBeforeAFault) {
    prefs::MemoryPreferencesStore store;
    // Both entries of t1 come to one key: 10.7 is cut to 10, and a modifier given as id and qty
    // reads the same as modifierId and quantity. A null or absent workshop becomes 1. In t2 the
    // product id is a text, which is the fault that ends the load.
    store.setString(kRunnerSentProducts,
                    R"({"t1":[{"uuid":"a","productId":10.7,"quantity":2,"workShop":null,"modifiers":[{"id":5,"qty":2}]},)"
                    R"(        {"uuid":"b","productId":10,"quantity":4,"modifiers":[{"modifierId":5,"quantity":2}]}],)"
                    R"( "t2":[{"uuid":"c","productId":"11","quantity":1}]})");
    LogCapture log;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    // The later entry of a key replaces the earlier one; t2 stops the load.
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), QStringList{"b 10 x4 w1"});
    EXPECT_FALSE(calculator.hasBeenSent("t2"));
    EXPECT_TRUE(log.contains("RunnerDeltaCalculator: Failed to load persisted state - "));

    // The store changes behind the calculator's back; a second load must not read it again, or it
    // could replace state recorded since.
    store.setString(kRunnerSentProducts, R"({"t9":[]})");
    load(calculator);
    EXPECT_FALSE(calculator.hasBeenSent("t9")) << "read once per process";
}

TEST(RunnerDelta, UnreadableMemoryIsLoggedOnceAndOverwritten) {
    // Three ways to be unreadable: not JSON at all, JSON whose root is an array, and a ticket
    // whose entry is an object where a list belongs.
    for (const char* stored : {"{not json", "[1,2]", R"({"t1":{"uuid":"a"}})"}) {
        SCOPED_TRACE(stored);
        prefs::MemoryPreferencesStore store;
        store.setString(kRunnerSentProducts, stored);
        LogCapture log;
        RunnerDeltaCalculator calculator(store);
        load(calculator);
        // The second load must not try again, so the failure is logged once.
        load(calculator);
        EXPECT_EQ(log.lines().filter("Failed to load persisted state").size(), 1);
        EXPECT_FALSE(calculator.hasBeenSent("t1"));

        // A fault in the stored text must not block later writes: this send replaces it, and the
        // next calculator reads the result without trouble.
        calculator.calculateDelta(ticket({{line("a", 10, 1)}}), "t5");
        RunnerDeltaCalculator next(store);
        load(next);
        EXPECT_TRUE(next.hasBeenSent("t5"));
    }
}

TEST(RunnerDelta, AFailedStoreIsLoggedAndTheMemoryKept) {
    // A store that is always empty and fails only on writing text, the call the memory is saved
    // with. The load therefore succeeds with nothing, and the failure comes from the send.
    struct Refusing final : prefs::PreferencesStore {
        std::optional<QString> getString(const QString&) const override { return std::nullopt; }
        std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
        std::optional<qint64> getInt(const QString&) const override { return std::nullopt; }
        std::optional<QStringList> getStringList(const QString&) const override { return std::nullopt; }
        void setString(const QString&, const QString&) override { throw prefs::PreferencesError("disk full"); }
        void setBool(const QString&, bool) override {}
        void setInt(const QString&, qint64) override {}
        void setStringList(const QString&, const QStringList&) override {}
        void remove(const QString&) override {}
        bool contains(const QString&) const override { return false; }
        QStringList keys() const override { return {}; }
    } store;
    LogCapture log;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    calculator.calculateDelta(ticket({{line("a", 10, 1)}}), "t1");
    EXPECT_TRUE(log.contains("RunnerDeltaCalculator: Failed to persist state - disk full"));
    // The record stays in the process although it could not be stored, so the same lines are not
    // sent twice while the program runs.
    EXPECT_TRUE(calculator.hasBeenSent("t1"));
}

// ---- snapshot and undo ----

TEST(RunnerDelta, SnapshotUndoesAFailedSend) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    const TicketModel first = ticket({{line("a", 10, 2)}});
    const TicketModel more = ticket({{line("a", 10, 3), line("b", 11, 1)}});

    // A first send that fails leaves the ticket unsent.
    const std::optional<RunnerSentMap> none = calculator.snapshotBefore("t1");
    EXPECT_FALSE(none);
    calculator.calculateDelta(first, "t1");
    // Restoring a snapshot without a value removes the ticket's entry. Leaving an empty one behind
    // would make the ticket count as sent.
    calculator.restoreSnapshot("t1", none);
    EXPECT_FALSE(calculator.hasBeenSent("t1"));

    calculator.calculateDelta(first, "t1");
    // The snapshot must be taken before calculateDelta(), which already records the new state
    // although the send itself may still fail.
    const std::optional<RunnerSentMap> snapshot = calculator.snapshotBefore("t1");
    calculator.calculateDelta(more, "t1");
    calculator.restoreSnapshot("t1", snapshot);
    // The memory is back at 2 units of a and none of b, so a retry owes 1 more of a and 1 of b,
    // just what the failed send carried.
    EXPECT_EQ(shown(calculator.peekDelta(more, "t1").products), (QStringList{"a 10 x1 w1 []", "b 11 x1 w1 []"}));

    RunnerDeltaCalculator restarted(store);
    load(restarted);
    EXPECT_EQ(restarted.snapshotBefore("t1"), snapshot) << "the undo is stored";
}

// ---- split ----

struct SplitCase {
    const char* name;
    // Units moved to the new ticket, which may be more than the kitchen ever got.
    qint64 moved;
    // What the memory holds for each ticket after the split, in the form given by shown().
    QStringList source;
    QStringList target;
};

TEST(RunnerDelta, SplitMovesSentUnitsToTheNewLine) {
    // The kitchen got 4 units of a. Moving 3 leaves 1 at the source, and moving 4 removes the
    // entry there. Moving 6 still passes on just 4, as units never sent cannot be counted as sent
    // for the new ticket.
    const QList<SplitCase> cases = {
        {"part", 3, {"a 10 x1 w4", "b 11 x2 w1"}, {"n1 10 x3 w4"}},
        {"all", 4, {"b 11 x2 w1"}, {"n1 10 x4 w4"}},
        {"more than sent", 6, {"b 11 x2 w1"}, {"n1 10 x4 w4"}},
        // The new ticket is the kitchen's all the same: its lines are owed to it.
        {"nothing", 0, {"a 10 x4 w4", "b 11 x2 w1"}, {}},
    };
    // The line has 5 units while 4 are recorded as sent, so the split must count by the memory and
    // not by the line.
    const TicketProductModel from = line("a", 10, 5, {mod(1)}, 4);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        prefs::MemoryPreferencesStore store;
        RunnerDeltaCalculator calculator(store);
        load(calculator);
        calculator.calculateDelta(ticket({{line("a", 10, 4, {mod(1)}, 4), line("b", 11, 2)}}), "t1");
        // A moved line names the modifiers it has on the new ticket, its new uuid, the line it
        // came from and the number of units. The workshop follows from the sent entry.
        calculator.moveOnSplit("t1", {RunnerMovedLine{{mod(1)}, "n1", from, c.moved}}, "t2");
        EXPECT_EQ(shown(calculator.snapshotBefore("t1")), c.source);
        EXPECT_EQ(shown(calculator.snapshotBefore("t2")), c.target);
        RunnerDeltaCalculator restarted(store);
        load(restarted);
        EXPECT_EQ(shown(restarted.snapshotBefore("t2")), c.target);
        // Holds for the row that moves nothing too: the target then has an empty entry, which is
        // different from having none.
        EXPECT_TRUE(restarted.hasBeenSent("t2"));
    }
}

// Lines the kitchen never got follow a split: the ticket split off owes them as the source did.
TEST(RunnerDelta, ATicketSplitOffASentOneOwesTheKitchenWhatItNeverGot) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    // Only line a is sent; line b, moved below, is unknown to the kitchen.
    calculator.calculateDelta(ticket({{line("a", 10, 2)}}), "t1");
    // A line added since the send goes to the new ticket.
    calculator.moveOnSplit("t1", {RunnerMovedLine{{}, "n1", line("b", 11, 1), 1}}, "t2");
    EXPECT_TRUE(calculator.hasBeenSent("t2"));
    // The new ticket counts as sent but has no units recorded, so its line comes out as owed in
    // full. Were it taken for never sent, nothing would mark the line as still due.
    EXPECT_EQ(shown(calculator.peekDelta(ticket({{line("n1", 11, 1)}}, "t2"), "t2").products), (QStringList{"n1 11 x1 w1 []"}));
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"a 10 x2 w1"}));
}

TEST(RunnerDelta, SplitAddsToTheTargetAndKeysByTheMovedModifiers) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    load(calculator);
    // A weight line: its part moves without modifiers.
    const TicketProductModel weighed = line("w", 20, 900, {mod(7)});
    // The weighed line is sent with modifier 7 and 900 units. It leaves that key when it is split,
    // because its moved part is given with no modifiers.
    calculator.calculateDelta(ticket({{weighed, line("a", 10, 4)}}), "t1");
    // The target already has 1 unit of product 10 in the kitchen, so the split has to add to this
    // entry.
    calculator.calculateDelta(ticket({{line("x", 10, 1)}}, "t2"), "t2");
    calculator.moveOnSplit("t1",
                           {RunnerMovedLine{{}, "n1", line("a", 10, 4), 2}, RunnerMovedLine{{}, "n2", weighed, 300},
                            RunnerMovedLine{{}, "n3", line("q", 99, 1), 1}},
                                      "t2");
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"w 20 x600 w1", "a 10 x2 w1"}));
    EXPECT_EQ(shown(calculator.snapshotBefore("t2")), (QStringList{"x 10 x3 w1", "n2 20 x300 w1"}));
    // The source entry is found by the original modifiers, the target entry is filed under the
    // moved ones. Filed under modifier 7, it would not match the new ticket's line.
    EXPECT_EQ(calculator.snapshotBefore("t2")->entries().at(1).key(), RunnerLineKey::of(20, {}));

    // Nothing sent from the source, or nothing moved: nothing changes, nothing is stored.
    store.remove(kRunnerSentProducts);
    calculator.moveOnSplit("t7", {RunnerMovedLine{{}, "n4", line("a", 10, 4), 2}}, "t8");
    calculator.moveOnSplit("t1", {}, "t8");
    EXPECT_FALSE(calculator.hasBeenSent("t8"));
    EXPECT_FALSE(store.contains(kRunnerSentProducts));
}

// ---- the back office's history ----

QCoro::Task<QList<QJsonObject>> answer(QList<QJsonObject> lines, int* calls) {
    // Counts through a pointer, so the number can be read by the test after the coroutine has
    // ended.
    ++*calls;
    co_return lines;
}

QCoro::Task<QList<QJsonObject>> refuse(int* calls) {
    ++*calls;
    throw NetworkException(QStringLiteral("offline"));
    // Cannot be reached, but the keyword makes this function a coroutine. Without it the exception
    // would leave the call itself instead of arriving where the task is awaited.
    co_return {};
}

void fetch(RunnerDeltaCalculator& calculator, const QString& uuid, const RunnerHistoryLoader& loader) {
    EXPECT_FALSE(runVoid(calculator.fetchFromBackoffice(uuid, loader))) << "never throws";
}

TEST(RunnerDelta, HistoryBuildsTheMemoryOnceBySummedKeys) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    int calls = 0;
    // Quantities are rounded before they are summed: 2.5 becomes 3 and, with the 1 of line b,
    // gives 4 under uuid a and workshop 3. -1.5 becomes -2. Product 10.9 is cut to 10 and so
    // shares the key of line a. A null quantity counts as 0, and a line at 0 is left out, so even
    // the uuid 7, which is not a text, does no harm there.
    const QList<QJsonObject> lines = objects(R"([
        {"uuid":"a","productId":10,"quantity":2.5,"workShop":3,"modifiers":[{"id":5,"qty":2}]},
        {"uuid":"b","productId":10.9,"quantity":1,"modifiers":[{"modifierId":5,"quantity":2,"uuid":null}]},
        {"uuid":"c","productId":11,"quantity":null},
        {"uuid":"d","productId":12,"quantity":-1.5,"workShop":null,"modifiers":null},
        {"uuid":7,"productId":13,"quantity":0}])");
    const RunnerHistoryLoader loader = [&] { return answer(lines, &calls); };
    fetch(calculator, "t1", loader);
    fetch(calculator, "t1", loader);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"a 10 x4 w3", "d 12 x-2 w1"}));
    // Neither history line gives a uuid for the modifier, so one is made from its id.
    EXPECT_EQ(calculator.snapshotBefore("t1")->entries().at(0).modifiers.at(0).uuid, "mod_5");

    RunnerDeltaCalculator restarted(store);
    load(restarted);
    EXPECT_TRUE(restarted.hasBeenSent("t1")) << "stored";

    // A ticket already known is not rebuilt.
    calculator.rebuild("t1", objects(R"([{"uuid":"x","productId":1,"quantity":1}])"));
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"a 10 x4 w3", "d 12 x-2 w1"}));
}

// A key the history sent and took back whole (a line removed, or split off to another ticket) is
// nothing the kitchen has: no removal of it is owed, and with nothing else the ticket counts as
// never sent.
TEST(RunnerDelta, AKeySentAndTakenBackWholeIsNotInTheMemory) {
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator(store);
    int calls = 0;
    // Product 11 adds up to 1 - 1 = 0 and leaves the memory.
    fetch(calculator, "t1", [&] {
        return answer(objects(R"([{"uuid":"a","productId":10,"quantity":2},{"uuid":"b","productId":11,"quantity":1},
                                  {"uuid":"b","productId":11,"quantity":-1}])"),
                      &calls);
    });
    EXPECT_EQ(shown(calculator.snapshotBefore("t1")), (QStringList{"a 10 x2 w1"}));
    // An entry kept at 0 could turn up here as a removal, since product 11 is not on the ticket.
    const RunnerDeltaResult delta = calculator.peekDelta(ticket({{line("a", 10, 2)}}), "t1");
    EXPECT_FALSE(delta.hasChanges) << delta.description.toStdString();

    // Here every key cancels out, so no entry is made for the ticket at all, unlike a ticket sent
    // with no lines.
    fetch(calculator, "t2", [&] {
        return answer(objects(R"([{"uuid":"b","productId":11,"quantity":1},{"uuid":"b","productId":11,"quantity":-1}])"), &calls);
    });
    EXPECT_FALSE(calculator.hasBeenSent("t2"));
}

// A cancelled ticket takes back every unit the kitchen still has of it; keys sent and taken back
// already, or never above nothing, are left out.
TEST(RunnerDelta, EverythingTakenBackFromTheHistory) {
    struct Row {
        const char* name;
        const char* history;
        QStringList takenBack;  // uuid, product and quantity
    };
    // In the second row the 2 and -2 of product 10 cancel, leaving the single unit of product 11
    // to take back. A history line without a workshop is taken back from workshop 1.
    const Row rows[] = {
        {"two lines", R"([{"uuid":"a","productId":10,"quantity":2,"workShop":2},{"uuid":"b","productId":11,"quantity":1}])",
         {"a 10 -2 w2", "b 11 -1 w1"}},
        {"one line sent and taken back", R"([{"uuid":"a","productId":10,"quantity":2},{"uuid":"b","productId":11,"quantity":1},
                                             {"uuid":"a","productId":10,"quantity":-2}])",
         {"b 11 -1 w1"}},
        {"nothing sent", "[]", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QStringList lines;
        // Both steps are static: the history is summed per key and each remaining sum is returned
        // with its sign turned, without reading or changing a calculator's memory.
        for (const RunnerProductPayload& line :
             RunnerDeltaCalculator::everythingTakenBack(RunnerDeltaCalculator::fromHistory(objects(row.history))))
            lines << QStringLiteral("%1 %2 %3 w%4").arg(line.uuid).arg(line.productId).arg(line.quantity).arg(line.workShop);
        EXPECT_EQ(lines, row.takenBack);
    }
}

TEST(RunnerDelta, HistoryAskedOnceUnlessItFailed) {
    struct Case {
        const char* name;
        QList<QJsonObject> lines;
        bool fails;
        // 1 means that the first answer was accepted and remembered, 2 that it failed and the next
        // call asked again.
        int callsAfterTwo;
    };
    // An empty answer is an answer, and so is 0.4, which rounds to 0. A field of the wrong type
    // makes the whole answer count as failed, just like a loader that throws, so no half-read
    // history is kept.
    const QList<Case> cases = {
        {"empty answer", {}, false, 1},
        {"only zero quantities", objects(R"([{"uuid":"a","productId":10,"quantity":0.4}])"), false, 1},
        {"loader fails", {}, true, 2},
        {"uuid not a text", objects(R"([{"uuid":5,"productId":10,"quantity":1}])"), false, 2},
        {"productId a text", objects(R"([{"uuid":"a","productId":"10","quantity":1}])"), false, 2},
        {"quantity a text", objects(R"([{"uuid":"a","productId":10,"quantity":"1"}])"), false, 2},
        {"workShop a text", objects(R"([{"uuid":"a","productId":10,"quantity":1,"workShop":"x"}])"), false, 2},
        {"modifiers not objects", objects(R"([{"uuid":"a","productId":10,"quantity":1,"modifiers":[1]}])"), false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs::MemoryPreferencesStore store;
        RunnerDeltaCalculator calculator(store);
        LogCapture log;
        int calls = 0;
        const QList<QJsonObject> lines = c.lines;
        const bool fails = c.fails;
        const RunnerHistoryLoader loader = [&] { return fails ? refuse(&calls) : answer(lines, &calls); };
        fetch(calculator, "t1", loader);
        fetch(calculator, "t1", loader);
        EXPECT_EQ(calls, c.callsAfterTwo);
        // Holds in each row: an answer without units does not mark the ticket as sent, and neither
        // does a failure. Nothing is stored in either case.
        EXPECT_FALSE(calculator.hasBeenSent("t1"));
        EXPECT_FALSE(store.contains(kRunnerSentProducts));
        // The log entry separates the two outcomes, as an empty history is normal and must not be
        // reported.
        EXPECT_EQ(log.contains("RunnerDeltaCalculator: the server did not answer about what was sent - "), c.callsAfterTwo == 2);
    }
}

TEST(RunnerDelta, HistoryNotAskedForATicketAlreadyKnown) {
    prefs::MemoryPreferencesStore store;
    // An empty list is enough for the ticket to be known, so the back office is not asked about
    // it.
    store.setString(kRunnerSentProducts, R"({"t1":[]})");
    RunnerDeltaCalculator calculator(store);
    int calls = 0;
    const QList<QJsonObject> none;
    const RunnerHistoryLoader loader = [&] { return answer(none, &calls); };
    fetch(calculator, "t1", loader);  // loads the stored memory first
    EXPECT_EQ(calls, 0);
}

// The caller's view right after its fetch returned.
QCoro::Task<bool> sentAfterFetch(RunnerDeltaCalculator& calculator, QString uuid, RunnerHistoryLoader loader) {
    // The uuid and the loader are taken by value, so the coroutine keeps its own copies while it
    // is suspended. The calculator is a reference and has to outlive the task.
    QCoro::Task<void> fetching = calculator.fetchFromBackoffice(uuid, loader);
    co_await std::move(fetching);
    // Reads the memory directly after the wait, so a fetch that returned before the shared answer
    // was taken in would show as false.
    co_return calculator.hasBeenSent(uuid);
}

// Runs the history request through the real HTTP client, since a request that takes time is needed
// to have two callers waiting at once. The members are declared so that each one refers only to
// those above it.
class RunnerHistoryOnTheWire : public ::testing::Test {
protected:
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    TicketRemoteDataSourceImpl tickets{client};
    prefs::MemoryPreferencesStore store;
    RunnerDeltaCalculator calculator{store};
    RunnerHistoryLoader loader = [this] { return tickets.getSentToRunners(QStringLiteral("t-1")); };
};

TEST_F(RunnerHistoryOnTheWire, ALaterCallerWaitsForTheRequestUnderWay) {
    ScriptedReply held = ScriptedReply::json(200, QJsonDocument::fromJson(R"([{"uuid":"a","productId":10,"quantity":2}])").array());
    // Holds the reply back long enough for the second caller to arrive while the first request is
    // still open.
    held.delayMs = 300;
    server.enqueue(held);
    QCoro::Task<bool> first = sentAfterFetch(calculator, "t-1", loader);
    // Without this wait the second call could start before the first request was sent, and the
    // test would not show that the two share one.
    ASSERT_TRUE(server.waitForRequests(1));
    QCoro::Task<bool> second = sentAfterFetch(calculator, "t-1", loader);  // the kitchen tap
    EXPECT_TRUE(QCoro::waitFor(second)) << "saw the answer of the first request";
    EXPECT_TRUE(QCoro::waitFor(first));
    // One request served both callers. The third call below adds none either, because the ticket
    // is known by then.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).path, "/pos-api/tickets/t-1/runners/sent");
    EXPECT_EQ(shown(calculator.snapshotBefore("t-1")), QStringList{"a 10 x2 w1"});
    EXPECT_TRUE(QCoro::waitFor(sentAfterFetch(calculator, "t-1", loader)));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RunnerHistoryOnTheWire, AFailedSharedRequestIsAskedAgain) {
    // The failure is delayed as well, so that both callers wait for the same request when it
    // arrives.
    ScriptedReply refused = ScriptedReply::json(404, QJsonObject{{"message", "not found"}});
    refused.delayMs = 300;
    server.enqueue(refused);
    QCoro::Task<bool> first = sentAfterFetch(calculator, "t-1", loader);
    ASSERT_TRUE(server.waitForRequests(1));
    QCoro::Task<bool> second = sentAfterFetch(calculator, "t-1", loader);
    EXPECT_FALSE(QCoro::waitFor(second));
    EXPECT_FALSE(QCoro::waitFor(first));
    // The second caller shares the failure and does not send a request of its own.
    EXPECT_EQ(server.requests().size(), 1);

    // Queued only now, so that a retry made too early would not find this reply. The failed
    // request must not be remembered as the answer: the next call sends the second request and
    // gets the unit.
    server.enqueue(ScriptedReply::json(200, QJsonDocument::fromJson(R"([{"uuid":"a","productId":10,"quantity":1}])").array()));
    EXPECT_TRUE(QCoro::waitFor(sentAfterFetch(calculator, "t-1", loader)));
    EXPECT_EQ(server.requests().size(), 2);
}

// ---- start-up ----

TEST(RunnerDelta, TheLocatorHoldsTheCalculatorStartUpLoaded) {
    // The locator is shared by the whole process, so it is emptied before the test and again at
    // its end to keep other tests apart.
    serviceLocator().reset();
    auto store = std::make_shared<prefs::MemoryPreferencesStore>();
    store->setString(kRunnerSentProducts, R"({"t1":[]})");
    auto loaded = std::make_shared<RunnerDeltaCalculator>(*store);
    load(*loaded);
    DependencyInputs inputs;
    inputs.preferences = store;
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    // The calculator is handed over already loaded. If set-up made its own, that one would not
    // have read the store yet and would report t1 as never sent.
    inputs.runnerDelta = loaded;
    setupDependencyInjection(inputs);
    // Compares addresses, as an equal copy would not be enough: sends recorded in one would be
    // unknown to the other.
    EXPECT_EQ(&serviceLocator().get<RunnerDeltaCalculator>(), loaded.get());
    EXPECT_TRUE(serviceLocator().get<RunnerDeltaCalculator>().hasBeenSent("t1"));
    serviceLocator().reset();
}

}  // namespace
