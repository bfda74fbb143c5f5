/*
 * Exercises a ticket store and its operation queue against real boxes in a temporary directory.
 * Ticket copies live in the "tickets" box under their uuid, while "sync_queue" holds the offline
 * records under prefixed keys such as owner_t1 or ops_t1, plus one pending_ mark per ticket
 * waiting to be sent. The store and the queue share one box service, so a test can write through
 * one of them and check the raw box or the other. Disk failures are played by swapping an open box
 * for a FailingBox whose rule refuses chosen writes. A restart is played by closing the boxes,
 * opening them again and building a new store, which then repairs or converts what it finds.
 */
#include "data/datasources/local/ticket_local_data_source.h"

#include "boxstore/failing_box.h"
#include "core/errors/exceptions.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/institution_cache_cleaner.h"
#include "support/log_capture.h"
#include "support/stored_pending.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

using boxstore::BoxWrite;
using boxstore::FailingBox;

// Builds the same ticket for the same arguments, which lets tests compare a stored ticket with a
// freshly built one. Guest uuids derive from the ticket's: ticket("t", OPEN, 2) has guests t-g0
// and t-g1. The fixed createdAt keeps the clock out of these comparisons.
TicketModel ticket(const QString& uuid, TicketStatus status = TicketStatus::OPEN, int guests = 0,
                   const QString& createdAt = QStringLiteral("2026-01-01T10:00:00.000Z")) {
    TicketModel t;
    t.uuid = uuid;
    t.number = QStringLiteral("N-") + uuid;
    t.status = status;
    t.createdAt = createdAt;
    for (int i = 0; i < guests; ++i) t.guests << TicketGuestModel{uuid + QStringLiteral("-g%1").arg(i), {}};
    return t;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory. The order
// of the members matters: the boxes take their paths from dir, and the store and the queue refer
// to the boxes, so dir must be built first and destroyed last.
class TicketStoreTest : public ::testing::Test {
protected:
    // The members are built before this runs, so the store already exists while its boxes are
    // still closed. ASSERT stops here if the directory could not be made, before anything is
    // opened in it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        boxes.init();
        boxes.openBoxes();
    }
    std::shared_ptr<boxstore::Box> box(const QString& name) { return boxes.getBox(name); }
    // Wraps a box so that the writes the rule picks fail as a disk failure would.
    std::shared_ptr<FailingBox> failWrites(const QString& name, FailingBox::Rule rule) {
        // The wrapper goes around whatever box is open under the name at this moment. A test that
        // needs normal writes again must fetch the real box beforehand and put it back, or clear
        // the rule through the returned handle.
        auto failing = std::make_shared<FailingBox>(boxes.store().box(name), std::move(rule));
        boxes.store().replaceOpenBox(name, failing);
        return failing;
    }
    // Reads the marks from the box itself and not through the store, so a store that merely
    // remembers a mark cannot satisfy a check. The uuids come in the order they were marked, not
    // in key order: marking o and then a gives o, a.
    QJsonArray pending() { return QJsonArray::fromStringList(test::storedPending(*box("sync_queue"))); }

    QTemporaryDir dir;
    BoxStoreService boxes{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource store{boxes};
    OperationQueueBox queue{boxes};
};

// Writes one record of each kind, then checks it twice: as a raw key and value in the box, and
// through the store's own getter. The key names are part of the stored format, so changing one
// would strand records already on disk.
TEST_F(TicketStoreTest, EveryKeyAndRecordLandsWhereItBelongs) {
    // The null staffId must survive the round trip as null, since the stored owner is later
    // compared as a whole object.
    const QJsonObject owner{{"institution", QString(64, 'a')}, {"cashRegisterId", 3}, {"staffId", QJsonValue()}};
    const QJsonObject completion{{"ticketType", "hall"}, {"payType", "cash"}, {"isFiscal", false}};
    const QJsonObject runner{{"uuid", "l1"}, {"productId", 5}, {"quantity", 2}, {"workShop", 1}, {"modifiers", QJsonArray{}}};

    store.saveTicket(ticket("t1"));
    store.markTicketForSync("t1");
    store.markTicketForSync("t2");
    // Marking t1 a second time must add nothing: the pending list below is still t1, t2, with a
    // single pending_t1 key.
    store.markTicketForSync("t1");
    store.saveTicketOwner("t1", owner);
    store.saveOfflineFieldUpdate("t1", "comment", "window seat");
    store.saveOfflineCompletionData("t1", completion);
    // The prefixed name is passed where a uuid would go, which gives the key
    // completion_pending-cancel::t1. The cancel record therefore sits beside completion_t1 and
    // does not overwrite it.
    store.saveOfflineCompletionData("pending-cancel::t1", QJsonObject{{"reason", "guest_left"}});
    store.savePendingRunnerData("t1", {runner});
    queue.append("t1", QJsonObject{{"vid", "gost+"}, {"gost", "g1"}});

    EXPECT_EQ(box("tickets")->keys(), QStringList{"t1"});
    EXPECT_EQ(box("tickets")->get("t1"), ticket("t1").toJson());
    // The keys are expected in sorted order, not in the order of the writes above.
    EXPECT_EQ(box("sync_queue")->keys(),
              (QStringList{"completion_pending-cancel::t1", "completion_t1", "fields_t1", "ops_t1", "owner_t1",
                           "pending_t1", "pending_t2", "runners_t1"}));
    EXPECT_EQ(pending(), (QJsonArray{"t1", "t2"}));
    EXPECT_EQ(box("sync_queue")->get("owner_t1"), owner);
    EXPECT_EQ(box("sync_queue")->get("completion_t1"), completion);
    // A box value is an object, so the list of products is stored inside one, under "products".
    // The operations are wrapped in the same way under "ops".
    EXPECT_EQ(box("sync_queue")->get("runners_t1"), (QJsonObject{{"products", QJsonArray{runner}}}));
    EXPECT_EQ(box("sync_queue")->get("ops_t1"), (QJsonObject{{"ops", QJsonArray{QJsonObject{{"vid", "gost+"}, {"gost", "g1"}}}}}));
    const QJsonObject fields = *box("sync_queue")->get("fields_t1");
    EXPECT_EQ(fields["comment"], QJsonValue("window seat"));
    // The store adds updatedAt to the edited fields by itself. Its value depends on the clock, so
    // the check goes no further than the trailing Z.
    EXPECT_TRUE(fields["updatedAt"].toString().endsWith('Z'));

    EXPECT_EQ(store.getTicketOwner("t1"), owner);
    EXPECT_EQ(store.getOfflineCompletionData("t1"), completion);
    EXPECT_EQ(store.getPendingRunnerData("t1"), QList<QJsonObject>{runner});
    EXPECT_EQ(store.getTicketsWithPendingFieldUpdates(), QStringList{"t1"});
    EXPECT_EQ(store.getTicketById("t1"), ticket("t1"));
    EXPECT_FALSE(store.getTicketById("t9").has_value());

    // A second edit of the same field replaces the first, so the last value typed is the one that
    // waits to be sent.
    store.saveOfflineFieldUpdate("t1", "comment", "door");
    EXPECT_EQ(store.getOfflineFieldUpdates("t1")->value("comment"), QJsonValue("door"));

    store.markTicketSentToRunners("t1");
    EXPECT_EQ(store.getTicketById("t1")->status, TicketStatus::SENT_TO_KITCHEN);
    // Marking an unknown ticket must do nothing; it may not create a ticket record that holds just
    // a status.
    store.markTicketSentToRunners("t9");
    EXPECT_FALSE(box("tickets")->contains("t9"));

    // Deleting the ticket takes it out of the pending set and leaves its records.
    store.deleteTicket("t1");
    EXPECT_FALSE(box("tickets")->contains("t1"));
    EXPECT_EQ(pending(), QJsonArray{"t2"});
    EXPECT_TRUE(box("sync_queue")->contains("owner_t1"));
    EXPECT_TRUE(box("sync_queue")->contains("ops_t1"));

    // Each kind of record has its own removal, because deleting the ticket left them in place.
    // Afterwards the getters return no value, not an empty object.
    store.removeTicketOwner("t1");
    store.removeOfflineFieldUpdates("t1");
    store.removeOfflineCompletionData("t1");
    store.removePendingRunnerData("t1");
    EXPECT_FALSE(store.getTicketOwner("t1").has_value());
    EXPECT_FALSE(store.getOfflineFieldUpdates("t1").has_value());
    EXPECT_FALSE(store.getOfflineCompletionData("t1").has_value());
    EXPECT_FALSE(store.getPendingRunnerData("t1").has_value());
}

TEST_F(TicketStoreTest, RemovingAnUnmarkedTicketWritesNothing) {
    store.markTicketForSync("a");
    // The rule refuses each write, so a count of zero failed writes proves that none was even
    // attempted. Checking the keys alone could not tell a skipped write from a refused one.
    auto refusing = failWrites("sync_queue", [](const BoxWrite&) { return true; });
    store.removeTicketFromSync("x");
    EXPECT_EQ(refusing->failedWrites(), 0);
    EXPECT_EQ(box("sync_queue")->keys(), QStringList{"pending_a"});
}

// Newest first is decided by comparing createdAt as text. At the eleventh character c has a space,
// which sorts below the T of the others, so c comes last although its 23:00 is the latest time.
// The result is b, a, c.
TEST_F(TicketStoreTest, TicketsComeBackNewestTextFirst) {
    store.saveTicket(ticket("a", TicketStatus::OPEN, 0, "2026-01-01T09:00:00.000Z"));
    store.saveTicket(ticket("b", TicketStatus::OPEN, 0, "2026-01-01T11:00:00.000Z"));
    // Another text form of a later instant still orders as text.
    store.saveTicket(ticket("c", TicketStatus::OPEN, 0, "2026-01-01 23:00:00"));
    QStringList order;
    for (const TicketModel& t : store.getTickets()) order << t.uuid;
    EXPECT_EQ(order, (QStringList{"b", "a", "c"}));
}

// One situation for saveTickets: what is stored, what arrives, and which of the two must remain
// afterwards.
struct SaveCase {
    const char* name;
    bool pending;
    TicketStatus cached;     // stored copy
    TicketStatus incoming;   // the back office's copy
    // Adds unsent work for ticket "t" through the store or the queue, after the cached copy has
    // been saved and marked.
    std::function<void(TicketLocalDataSource&, OperationQueueBox&)> unsent;
    bool keepsCachedCopy;
};

// The cached copy wins when the ticket is pending and either was closed or canceled here while
// still open there, or has queued operations or field edits. Without the pending mark the incoming
// copy wins, even over queued operations, as the last case shows.
TEST_F(TicketStoreTest, SaveTicketsKeepsWhatTheTillHasNotSent) {
    const auto none = [](TicketLocalDataSource&, OperationQueueBox&) {};
    const auto queued = [](TicketLocalDataSource&, OperationQueueBox& q) { q.append("t", {{"vid", "gost-"}, {"gost", "g"}}); };
    const auto fields = [](TicketLocalDataSource& s, OperationQueueBox&) { s.saveOfflineFieldUpdate("t", "comment", "x"); };
    const QList<SaveCase> cases = {
        {"not pending: replaced", false, TicketStatus::PAID, TicketStatus::OPEN, none, false},
        {"pending, closed here, open there", true, TicketStatus::PAID, TicketStatus::OPEN, none, true},
        {"pending, canceled here, open there", true, TicketStatus::CANCELED, TicketStatus::OPEN, none, true},
        {"pending, closed both sides", true, TicketStatus::PAID, TicketStatus::COMPLETED, none, false},
        {"pending, closed both sides, queued ops", true, TicketStatus::PAID, TicketStatus::COMPLETED, queued, true},
        {"pending, closed both sides, field edits", true, TicketStatus::PAID, TicketStatus::COMPLETED, fields, true},
        {"pending, open, queued ops", true, TicketStatus::OPEN, TicketStatus::OPEN, queued, true},
        {"pending, open, nothing unsent", true, TicketStatus::OPEN, TicketStatus::COMPLETED, none, false},
        {"not pending, queued ops", false, TicketStatus::OPEN, TicketStatus::COMPLETED, queued, false},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases all use the uuid "t", so a mark or record left by one would change the outcome
        // of the next.
        box("tickets")->clear();
        box("sync_queue")->clear();
        TicketModel cached = ticket("t", c.cached);
        // Marks the local copy. Where both sides are OPEN the status could not show which copy was
        // kept, but the comment can, since the incoming ticket has none.
        cached.comment = QStringLiteral("local");
        store.saveTicket(cached);
        if (c.pending) store.markTicketForSync("t");
        c.unsent(store, queue);
        store.saveTickets({ticket("t", c.incoming)});
        EXPECT_EQ(store.getTicketById("t"), c.keepsCachedCopy ? cached : ticket("t", c.incoming));
    }
}

// The incoming list replaces the stored set: "gone" is neither listed nor pending and disappears,
// while "kept" is missing from the list too but survives through its mark. When a uuid is listed
// twice the later entry wins, so "dup" ends as PAID.
TEST_F(TicketStoreTest, SaveTicketsDropsWhatTheListLacksButNotPendingTickets) {
    store.saveTicket(ticket("gone"));
    store.saveTicket(ticket("kept"));
    store.markTicketForSync("kept");
    store.saveTickets({ticket("new"), ticket("dup", TicketStatus::OPEN), ticket("dup", TicketStatus::PAID)});
    EXPECT_EQ(box("tickets")->keys(), (QStringList{"dup", "kept", "new"}));
    EXPECT_EQ(store.getTicketById("dup")->status, TicketStatus::PAID);
}

// An incoming ticket may lack details that the stored copy has. When the stored copy has guests,
// its guests, pay type and runners are carried over into the incoming one; when it has none, the
// incoming ticket is stored as it is.
TEST_F(TicketStoreTest, SaveTicketsCarriesStoredValuesOnlyForTicketsThatHadGuests) {
    TicketModel cached = ticket("t", TicketStatus::OPEN, 2);
    cached.payType = TicketPayType::CASH;
    cached.runners << TicketRunnerModel{"r1", "sent", "2026-01-01T10:05:00.000Z"};
    store.saveTicket(cached);
    store.saveTickets({ticket("t")});
    TicketModel expected = ticket("t");
    expected.guests = cached.guests;
    expected.payType = cached.payType;
    expected.payTypeCode = cached.payTypeCode;
    expected.runners = cached.runners;
    const TicketModel saved = *store.getTicketById("t");
    EXPECT_EQ(saved.guests, cached.guests);
    EXPECT_EQ(saved.payType, TicketPayType::CASH);
    EXPECT_EQ(saved.runners, cached.runners);

    // The stored pay type alone is not enough to trigger the carry-over: u has no guests, so its
    // CASH is lost and the plain incoming ticket remains.
    TicketModel noGuests = ticket("u");
    noGuests.payType = TicketPayType::CASH;
    store.saveTicket(noGuests);
    store.saveTickets({ticket("u")});
    EXPECT_EQ(store.getTicketById("u"), ticket("u"));
}

// Ticket a is not pending and is cleared, while b stays because of its mark. The queue box is left
// alone, so owner_a outlives the ticket it belongs to.
TEST_F(TicketStoreTest, ClearingForAnotherInstitutionKeepsPendingTicketsAndTheQueue) {
    store.saveTicket(ticket("a"));
    store.saveTicket(ticket("b"));
    store.markTicketForSync("b");
    store.saveTicketOwner("a", {{"staffId", 1}});
    InstitutionCacheCleaner cleaner{boxes, store};
    cleaner.clearForInstitutionSwitch();
    EXPECT_EQ(box("tickets")->keys(), QStringList{"b"});
    EXPECT_TRUE(box("sync_queue")->contains("owner_a"));
}

// An orphan is a pending uuid with no ticket copy, here "o". Listing the pending tickets drops its
// mark unless work is still queued for it, so this read can also write. Ticket a has a copy and
// must be returned in each case.
TEST_F(TicketStoreTest, OrphanRuleDropsOnlyUuidsWithNothingQueued) {
    const QList<std::pair<const char*, std::function<void()>>> cases = {
        {"nothing queued", [] {}},
        {"only replay progress", [&] { store.saveOfflineCompletionData("sync-progress::o", {{"attempts", 2}}); }},
        {"queued operation", [&] { queue.append("o", {{"vid", "gost-"}, {"gost", "g"}}); }},
        {"field edits", [&] { store.saveOfflineFieldUpdate("o", "comment", "c"); }},
        {"completion", [&] { store.saveOfflineCompletionData("o", {{"payType", "cash"}}); }},
        {"pending cancel", [&] { store.saveOfflineCompletionData("pending-cancel::o", {{"reason", "x"}}); }},
        {"kitchen send", [&] { store.savePendingRunnerData("o", {QJsonObject{{"uuid", "l"}}}); }},
    };
    for (const auto& [name, queueWork] : cases) {
        SCOPED_TRACE(name);
        box("tickets")->clear();
        box("sync_queue")->clear();
        store.saveTicket(ticket("a"));
        store.markTicketForSync("o");
        store.markTicketForSync("a");
        // Present in each case, including those where the mark is dropped: an owner record does
        // not count as queued work. The clean-up leaves it in the box, as the last check confirms.
        store.saveTicketOwner("o", {{"staffId", 1}});
        queueWork();
        const QList<TicketModel> found = store.getPendingSyncTickets();
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].uuid, QString("a"));
        const bool orphan = QString(name) == "nothing queued" || QString(name) == "only replay progress";
        EXPECT_EQ(pending(), orphan ? QJsonArray{"a"} : (QJsonArray{"o", "a"}));
        EXPECT_TRUE(box("sync_queue")->contains("owner_o"));
    }
}

// Order matters because later operations build on earlier ones: the second adds to guest g1, which
// the first names, and the third concerns the same guest. Each ticket has its own list, so
// emptying t leaves "other" untouched.
TEST_F(TicketStoreTest, QueueIsFirstInFirstOut) {
    const QJsonObject first{{"vid", "gost+"}, {"gost", "g1"}};
    const QJsonObject second{{"vid", "poziciya+"}, {"gost", "g1"}, {"poziciya", "p1"}, {"productId", 7}};
    const QJsonObject third{{"vid", "gost-"}, {"gost", "g1"}};
    queue.append("t", first);
    queue.append("t", second);
    queue.append("t", third);
    queue.append("other", third);
    EXPECT_EQ(queue.operations("t"), (QList<QJsonObject>{first, second, third}));
    queue.removeFirst("t");
    EXPECT_EQ(queue.operations("t"), (QList<QJsonObject>{second, third}));
    queue.removeFirst("t");
    queue.removeFirst("t");
    EXPECT_FALSE(queue.hasAny("t"));
    // Removing the last operation deletes the key as well; no empty list stays behind under ops_t.
    EXPECT_FALSE(box("sync_queue")->contains("ops_t"));
    EXPECT_TRUE(queue.hasAny("other"));
}

// Of the three stored elements just the object counts as an operation. Appending writes back the
// filtered list plus the new entry, so the box then holds 1 + 1 = 2 elements and not 4. A value
// that is not a list at all reads as an empty queue.
TEST_F(TicketStoreTest, QueueDropsElementsThatAreNotOperations) {
    box("sync_queue")->put("ops_t", {{"ops", QJsonArray{1, QJsonObject{{"vid", "gost-"}}, "x"}}});
    EXPECT_EQ(queue.operations("t").size(), 1);
    queue.append("t", {{"vid", "gost+"}});
    EXPECT_EQ(box("sync_queue")->get("ops_t")->value("ops").toArray().size(), 2);
    box("sync_queue")->put("ops_u", {{"ops", "not a list"}});
    EXPECT_FALSE(queue.hasAny("u"));
}

// One call that must fail: the box whose writes are refused, the call, the exact text of its
// exception and the action named in its log line.
struct FailCase {
    const char* box;
    std::function<void(TicketLocalDataSource&, OperationQueueBox&)> call;
    const char* message;
    const char* logged;
};

// Each public call reports a refused write under its own text, so a caller can tell which step
// failed. The log line carries a separate wording, in the form ": Error saving ticket - ",
// followed by the cause.
TEST_F(TicketStoreTest, FailedWritesRaiseTheirOwnCacheException) {
    const TicketModel t = ticket("t");
    const QList<FailCase> cases = {
        {"tickets", [&](auto& s, auto&) { s.saveTicket(t); }, "Failed to save ticket to local storage", "saving ticket"},
        {"tickets", [&](auto& s, auto&) { s.saveTickets({t}); }, "Failed to save tickets to local storage", "saving tickets"},
        {"tickets", [](auto& s, auto&) { s.deleteTicket("old"); }, "Failed to delete ticket from local storage", "deleting ticket"},
        {"tickets", [](auto& s, auto&) { s.clearTicketsExceptPending(); }, "Failed to clear tickets from local storage",
         "clearing tickets except pending"},
        {"sync_queue", [](auto& s, auto&) { s.getPendingSyncTickets(); }, "Failed to fetch pending sync tickets",
         "fetching pending sync tickets"},
        {"sync_queue", [](auto& s, auto&) { s.saveOfflineFieldUpdate("t", "comment", "c"); },
         "Failed to save offline field update", "saving offline field update"},
        {"sync_queue", [](auto& s, auto&) { s.markTicketForSync("t"); }, "Failed to mark ticket for sync in local storage",
         "marking ticket for sync"},
        {"sync_queue", [](auto& s, auto&) { s.saveTicketOwner("t", {{"staffId", 1}}); },
         "Failed to save ticket owner to local storage", "saving ticket owner"},
        {"sync_queue", [](auto& s, auto&) { s.saveOfflineCompletionData("t", {{"payType", "cash"}}); },
         "Failed to save offline completion data to local storage", "saving offline completion data"},
        {"sync_queue", [](auto& s, auto&) { s.savePendingRunnerData("t", {QJsonObject{{"uuid", "l"}}}); },
         "Failed to save pending runner data to local storage", "saving pending runner data"},
        {"sync_queue", [&](auto& s, auto&) { s.saveTicketWithRecords(t, {{"completion_t", {{"payType", "cash"}}}}, true); },
         "Failed to save ticket with offline records to local storage", "saving ticket with offline records"},
        {"sync_queue", [](auto&, auto& q) { q.append("t", {{"vid", "gost+"}}); },
         "Failed to queue ticket operation in local storage", "queueing operation"},
        {"sync_queue", [](auto&, auto& q) { q.removeFirst("gone"); },
         "Failed to remove ticket operation from local storage", "removing operation"},
    };
    // A pending uuid without a copy, so that the orphan clean-up has to write.
    store.markTicketForSync("gone");
    // Gives the delete and clear cases a stored ticket that is not pending and so can be removed.
    store.saveTicket(ticket("old"));
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        test::LogCapture log;
        // Fetched before the wrapping and put back at the end of the turn; otherwise each case
        // would wrap the refusing box of the one before, and later cases could fail for the wrong
        // reason.
        const auto real = boxes.store().box(c.box);
        failWrites(c.box, [](const BoxWrite&) { return true; });
        try {
            c.call(store, queue);
            // Reached when the call returns normally. Without it a call that swallowed the failure
            // would pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const CacheException& error) {
            EXPECT_EQ(error.message(), QString(c.message));
        }
        EXPECT_TRUE(log.contains(QStringLiteral(": Error ") + c.logged + " - ")) << log.lines().join('\n').toStdString();
        boxes.store().replaceOpenBox(c.box, real);
    }
}

// Uses no fixture, since that would open the boxes. Building a store over closed boxes is allowed;
// the error appears when a ticket is read.
TEST(TicketStore, ReadsOfBoxesThatAreNotOpenRaiseTheirOwnText) {
    QTemporaryDir dir;
    BoxStoreService closed{{dir.filePath("support"), dir.filePath("documents")}};
    TicketLocalDataSource store{closed};
    const QList<std::pair<std::function<void()>, QString>> cases = {
        {[&] { store.getTickets(); }, "Failed to fetch tickets from local storage"},
        {[&] { store.getTicketById("t"); }, "Failed to fetch ticket from local storage"},
        {[&] { store.getPendingSyncTickets(); }, "Failed to fetch pending sync tickets"},
    };
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(message.toStdString());
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const CacheException& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
    // Bookkeeping reads give their empty answer instead.
    EXPECT_FALSE(store.getTicketOwner("t").has_value());
    EXPECT_TRUE(store.getTicketsWithPendingFieldUpdates().isEmpty());
}

// Removing a mark or an owner record is tidying up, so a failed write there must not interrupt the
// caller. It leaves a log line, and the data stays as it was: the owner is still readable and t is
// still pending.
TEST_F(TicketStoreTest, BookkeepingFailuresAreLoggedNotRaised) {
    store.saveTicketOwner("t", {{"staffId", 1}});
    store.markTicketForSync("t");
    // Started after the set-up calls, so the lines it holds come from the two removals.
    test::LogCapture log;
    failWrites("sync_queue", [](const BoxWrite&) { return true; });
    EXPECT_NO_THROW(store.removeTicketFromSync("t"));
    EXPECT_NO_THROW(store.removeTicketOwner("t"));
    EXPECT_TRUE(log.contains("TicketLocalDataSource: Error removing ticket from sync - "));
    EXPECT_TRUE(log.contains("TicketLocalDataSource: Error removing ticket owner - "));
    EXPECT_TRUE(store.getTicketOwner("t").has_value());
    EXPECT_EQ(pending(), QJsonArray{"t"});
}

// The ticket and its records live in two boxes, so no single write covers both. When the second
// box refuses, the store has to undo the first by itself.
TEST_F(TicketStoreTest, TicketAndRecordsAreWrittenTogetherOrNotAtAll) {
    TicketModel local = ticket("t", TicketStatus::PAID);
    const QMap<QString, QJsonObject> records = {{"completion_t", {{"payType", "cash"}}},
                                                {"owner_t", {{"staffId", 4}}}};
    store.saveTicket(ticket("t"));
    store.saveTicketOwner("t", {{"staffId", 1}});

    // The ticket's write fails: the records are put back as they were.
    auto failing = failWrites("tickets", [](const BoxWrite&) { return true; });
    EXPECT_THROW(store.saveTicketWithRecords(local, records, true), CacheException);
    EXPECT_EQ(store.getTicketById("t"), ticket("t"));
    // The undo differs by key: completion_t did not exist before and must be gone, while owner_t
    // must return to staffId 1, not stay at 4 or vanish. The pending mark is withdrawn too.
    EXPECT_FALSE(box("sync_queue")->contains("completion_t"));
    EXPECT_EQ(store.getTicketOwner("t"), (QJsonObject{{"staffId", 1}}));
    EXPECT_TRUE(pending().isEmpty());

    // An empty rule lets writes through again, so the same call can be repeated on the same boxes
    // and must now land completely.
    failing->setRule({});
    store.saveTicketWithRecords(local, records, true);
    EXPECT_EQ(store.getTicketById("t"), local);
    EXPECT_EQ(store.getOfflineCompletionData("t"), (QJsonObject{{"payType", "cash"}}));
    EXPECT_EQ(store.getTicketOwner("t"), (QJsonObject{{"staffId", 4}}));
    EXPECT_EQ(pending(), QJsonArray{"t"});
}

TEST_F(TicketStoreTest, AProcessEndedBetweenTheRecordsAndTheCopyGetsTheCopyAtTheNextStart) {
    store.saveTicket(ticket("t", TicketStatus::OPEN, 1));
    TicketModel edited = ticket("t", TicketStatus::OPEN, 1);
    TicketProductModel tea;
    tea.uuid = QStringLiteral("line-tea");
    tea.productId = 40;
    tea.title = QStringLiteral("Tea");
    tea.quantity = 1;
    edited.guests[0].products << tea;
    // The operation names the same line, line-tea, that the edited copy already contains. Applying
    // it to the restored copy would show the tea twice.
    const QJsonObject add{{"vid", "poziciya+"}, {"gost", "t-g0"}, {"poziciya", "line-tea"}, {"quantity", 1}};
    // The records land, then the process ends: the copy's write and everything after it never happen.
    auto tickets = failWrites("tickets", [](const BoxWrite&) { return true; });
    // The counter lives in the lambda: the first write to the queue box passes and each later one
    // is refused. The records therefore land, but the undo after the failed ticket write cannot,
    // which is the state a process leaves when it ends at that point.
    auto queueBox = failWrites("sync_queue", [n = 0](const BoxWrite&) mutable { return ++n > 1; });
    EXPECT_THROW(store.saveTicketWithRecords(edited, {{"ops_t", QJsonObject{{"ops", QJsonArray{add}}}}}, true), CacheException);
    // Confirms that the records really stayed behind. Had the undo succeeded, the rest of the test
    // would prove nothing about recovery.
    ASSERT_EQ(queue.operations("t"), QList<QJsonObject>{add});

    // Reopening replaces the refusing wrappers with ordinary boxes, so the new store is able to
    // write the missing copy.
    boxes.store().closeAll();
    boxes.openBoxes();
    TicketLocalDataSource started(boxes);
    EXPECT_EQ(started.getTicketById("t"), edited);  // the queued line is in the copy: not added again
    EXPECT_EQ(queue.operations("t"), QList<QJsonObject>{add});
    // The helper key must be gone once the copy has been written; the operation itself stays
    // queued, because it has not been sent yet.
    EXPECT_FALSE(box("sync_queue")->contains("kopiya_t"));
}

// The pending set read through the store follows its box whatever wrote it: a restart, another
// writer (an older till's record with a repeat), a cleared box, a refused write, a process
// ended between writes. A uuid is never lost, never repeated, and a mark refused once lands
// when made again.
TEST_F(TicketStoreTest, ThePendingSetFollowsItsBoxWhateverWroteIt) {
    // A row's steps take the pointer by reference, because a restart replaces the store while the
    // row is running. The expected uuids are in marking order.
    struct Row {
        const char* name;
        std::function<void(std::unique_ptr<TicketLocalDataSource>& s)> steps;
        QJsonArray expected;
    };
    const auto restart = [this](std::unique_ptr<TicketLocalDataSource>& s) {
        boxes.store().closeAll();
        boxes.openBoxes();
        s = std::make_unique<TicketLocalDataSource>(boxes);
    };
    // Steps that need to write again later fetch the real box before calling this, and put it back
    // themselves.
    const auto refuseAll = [this](const QString& name) { return failWrites(name, [](const BoxWrite&) { return true; }); };
    const auto withRecords = [](TicketLocalDataSource& s, const QString& uuid) {
        s.saveTicketWithRecords(ticket(uuid), {{TicketLocalDataSource::ownerKey(uuid), {{"staffId", 1}}}}, true);
    };
    const Row rows[] = {
        {"kept across a restart",
         [&](auto& s) {
             s->markTicketForSync("a");
             s->markTicketForSync("b");
             restart(s);
             s->markTicketForSync("a");
             s->markTicketForSync("c");
         },
         {"a", "b", "c"}},
        {"an older till's record met at the start, with a repeat",
         [&](auto& s) {
             // The older form is one record listing the uuids. The repeated x must become one
             // mark, so x, y, x turns into pending_x and pending_y.
             box("sync_queue")->put("pending_tickets", {{"uuids", QJsonArray{"x", "y", "x"}}});
             restart(s);
             // Checked before any other call on the new store, so the conversion has to happen at
             // the start and not at the first mark.
             EXPECT_EQ(box("sync_queue")->keys(), (QStringList{"pending_x", "pending_y"}));
             s->markTicketForSync("x");
             s->markTicketForSync("z");
         },
         {"x", "y", "z"}},
        {"an older till's record written beside the marks, with a repeat",
         [&](auto& s) {
             s->markTicketForSync("a");
             s->markTicketForSync("x");
             // Here the old record appears while the store is running and x already has a mark.
             // The next mark merges both: a and x keep their places, y is added after them, and
             // the number 7 is dropped because it is not a uuid.
             box("sync_queue")->put("pending_tickets", {{"uuids", QJsonArray{"x", "y", "x", 7, ""}}});
             s->markTicketForSync("x");
             s->markTicketForSync("z");
         },
         {"a", "x", "y", "z"}},
        {"the move of an older till's record refused at the start, done at the next",
         [&](auto& s) {
             box("sync_queue")->put("pending_tickets", {{"uuids", QJsonArray{"x", "y"}}});
             // Copies for x and y let the listing below return two tickets. "other" is in no
             // pending record, so the clear must remove it and leave the two.
             s->saveTicket(ticket("x"));
             s->saveTicket(ticket("y"));
             s->saveTicket(ticket("other"));
             const auto real = boxes.store().box("sync_queue");
             refuseAll("sync_queue");
             // Builds the store directly, without the restart helper, because reopening the boxes
             // would discard the refusing wrapper and let the move succeed.
             s = std::make_unique<TicketLocalDataSource>(boxes);
             // Read as it is meanwhile; a mark or a delivery waits for the move.
             EXPECT_EQ(s->countPendingSyncTickets(), 2);
             EXPECT_EQ(s->getPendingSyncTickets().size(), 2);
             s->clearTicketsExceptPending();
             EXPECT_EQ(box("tickets")->keys(), (QStringList{"x", "y"}));
             EXPECT_THROW(s->markTicketForSync("z"), CacheException);
             EXPECT_THROW(s->finishSync("x", true), CacheException);
             // A refused move must leave the old record whole: no single marks beside it, and
             // neither x nor y lost.
             EXPECT_EQ(box("sync_queue")->keys(), QStringList{"pending_tickets"});
             EXPECT_EQ(pending(), (QJsonArray{"x", "y"}));
             boxes.store().replaceOpenBox("sync_queue", real);
             restart(s);
         },
         {"x", "y"}},
        {"the box cleared",
         [&](auto& s) {
             s->markTicketForSync("a");
             // Empties the box behind the store's back. A store that relied on remembering the
             // first mark would skip the second, and the ticket would never be listed as pending.
             box("sync_queue")->clear();
             s->markTicketForSync("a");
         },
         {"a"}},
        {"a first mark refused, then made again",
         [&](auto& s) {
             s->markTicketForSync("a");
             const auto real = boxes.store().box("sync_queue");
             refuseAll("sync_queue");
             EXPECT_THROW(s->markTicketForSync("b"), CacheException);
             boxes.store().replaceOpenBox("sync_queue", real);
             EXPECT_EQ(pending(), QJsonArray{"a"});
             // The refused attempt must not be remembered as done, or this repeated mark would be
             // skipped and b would be lost.
             s->markTicketForSync("b");
         },
         {"a", "b"}},
        {"a delivery refused, then done",
         [&](auto& s) {
             s->markTicketForSync("a");
             s->markTicketForSync("b");
             const auto real = boxes.store().box("sync_queue");
             refuseAll("sync_queue");
             EXPECT_THROW(s->finishSync("a", true), CacheException);
             boxes.store().replaceOpenBox("sync_queue", real);
             // After the refused delivery a is still pending, so marking it again must neither
             // repeat it nor move it behind b.
             s->markTicketForSync("a");
             EXPECT_EQ(pending(), (QJsonArray{"a", "b"}));
             s->finishSync("a", true);
         },
         {"b"}},
        {"an edit whose ticket could not be written, then made again",
         [&](auto& s) {
             s->markTicketForSync("a");
             const auto real = boxes.store().box("tickets");
             refuseAll("tickets");
             EXPECT_THROW(withRecords(*s, "t"), CacheException);
             boxes.store().replaceOpenBox("tickets", real);
             // The failed edit took its own mark back without touching a. The two successful
             // repeats that follow must leave a single mark for t.
             EXPECT_EQ(pending(), QJsonArray{"a"});
             withRecords(*s, "t");
             withRecords(*s, "t");
         },
         {"a", "t"}},
        {"a process ended between an edit's records and its ticket",
         [&](auto& s) {
             s->markTicketForSync("a");
             const auto tickets = boxes.store().box("tickets");
             const auto queue = boxes.store().box("sync_queue");
             refuseAll("tickets");
             // As the first write passes and the later ones fail, the records and the mark stay
             // while the ticket is missing. The restart must then write the ticket, and the
             // repeated edit and mark must not list t a second time.
             failWrites("sync_queue", [n = 0](const BoxWrite&) mutable { return ++n > 1; });
             EXPECT_THROW(withRecords(*s, "t"), CacheException);
             boxes.store().replaceOpenBox("tickets", tickets);
             boxes.store().replaceOpenBox("sync_queue", queue);
             restart(s);
             EXPECT_EQ(s->getTicketById("t"), ticket("t"));
             withRecords(*s, "t");
             s->markTicketForSync("t");
         },
         {"a", "t"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box("tickets")->clear();
        box("sync_queue")->clear();
        auto s = std::make_unique<TicketLocalDataSource>(boxes);
        row.steps(s);
        EXPECT_EQ(pending(), row.expected);
        // One mark per ticket, whatever wrote the set before.
        EXPECT_FALSE(box("sync_queue")->contains("pending_tickets"));
        for (const QJsonValue& uuid : row.expected) EXPECT_TRUE(box("sync_queue")->contains("pending_" + uuid.toString()));
        // Comes after the checks on the box, because this listing can itself drop marks that have
        // no copy and no queued work. Several rows mark uuids without saving a ticket, so the
        // result may be shorter than the expected set, and the test asks just that it holds
        // nothing foreign.
        QStringList read;
        for (const TicketModel& t : s->getPendingSyncTickets()) read << t.uuid;
        for (const QString& uuid : read) EXPECT_TRUE(row.expected.contains(uuid)) << uuid.toStdString();
    }
}

// A ticket joining or leaving the pending set writes its own keys only, whatever else is
// pending: nothing that grows with the backlog is read back and written whole. With 50 other
// tickets pending, every write naming another ticket is refused, and each road still lands.
TEST_F(TicketStoreTest, JoiningOrLeavingThePendingSetWritesOnlyTheTicketsOwnKeys) {
    // One way of joining or leaving the set. "before" prepares the ticket while writes are open;
    // "road" is the step that runs under the refusing rule.
    struct Row {
        const char* name;
        QString uuid;
        QString token;  // every key written names it
        std::function<void(TicketLocalDataSource&)> before;
        std::function<void(TicketLocalDataSource&)> road;
        bool pendingAfter;
    };
    const auto owned = [](const QString& uuid) {
        return QMap<QString, QJsonObject>{{TicketLocalDataSource::ownerKey(uuid), {{"staffId", 1}}}};
    };
    const auto nothing = [](TicketLocalDataSource&) {};
    const Row rows[] = {
        {"a new mark", "u-1", "u-1", nothing, [](auto& s) { s.markTicketForSync("u-1"); }, true},
        {"a new ticket with its records", "u-2", "u-2", nothing,
         [&](auto& s) { s.saveTicketWithRecords(ticket("u-2"), owned("u-2"), true); }, true},
        {"a first deferred field edit", "u-3", "u-3", [](auto& s) { s.saveTicket(ticket("u-3")); },
         [](auto& s) { s.saveTicketWithField(ticket("u-3"), "comment", "by the door", {}); }, true},
        {"a delivery", "u-4", "u-4", [&](auto& s) { s.saveTicketWithRecords(ticket("u-4"), owned("u-4"), true); },
         [](auto& s) { s.finishSync("u-4", true); }, false},
        {"a delivery of a ticket made here", "offline-5-u", "5-u",
         [&](auto& s) { s.saveTicketWithRecords(ticket("offline-5-u"), owned("offline-5-u"), true); },
         [](auto& s) { s.finishCreatedSync("offline-5-u", ticket("pos-sync-5-u")); }, false},
        {"leaving the set", "u-6", "u-6", [](auto& s) { s.markTicketForSync("u-6"); },
         [](auto& s) { s.removeTicketFromSync("u-6"); }, false},
        {"a deleted ticket", "u-7", "u-7",
         [](auto& s) {
             s.saveTicket(ticket("u-7"));
             s.markTicketForSync("u-7");
         },
         [](auto& s) { s.deleteTicket("u-7"); }, false},
        {"an orphan the listing drops", "u-8", "u-8", [](auto& s) { s.markTicketForSync("u-8"); },
         [](auto& s) { s.getPendingSyncTickets(); }, false},
    };
    QJsonArray others;
    for (int i = 0; i < 50; ++i) {
        const QString uuid = QStringLiteral("k%1").arg(i);
        // The other tickets need copies, or the orphan row's listing would drop their marks as
        // well and break the rule.
        store.saveTicket(ticket(uuid));
        store.markTicketForSync(uuid);
        others << uuid;
    }
    const auto tickets = boxes.store().box("tickets");
    const auto queueBox = boxes.store().box("sync_queue");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before(store);
        QStringList foreign;
        // Notes each key that lacks the token and refuses the write. As the list is shared by both
        // boxes and not emptied during the row, writes after the first foreign key are refused
        // too.
        const auto rule = [&](const BoxWrite& w) {
            for (const QString& key : w.keys)
                if (!key.contains(row.token)) foreign << key;
            return !foreign.isEmpty();
        };
        auto refusingTickets = failWrites("tickets", rule);
        auto refusingQueue = failWrites("sync_queue", rule);
        try {
            row.road(store);
        } catch (const std::exception& error) {
            // Turns an exception into a failure of this row, so the real boxes are still put back
            // below and the remaining rows can run.
            ADD_FAILURE() << error.what();
        }
        boxes.store().replaceOpenBox("tickets", tickets);
        boxes.store().replaceOpenBox("sync_queue", queueBox);
        EXPECT_TRUE(foreign.isEmpty()) << foreign.join(", ").toStdString();
        // The other 50 uuids must be intact and in their original order, with the row's ticket at
        // the end if it joined.
        QJsonArray expected = others;
        if (row.pendingAfter) expected << row.uuid;
        EXPECT_EQ(pending(), expected);
        // Returns the set to the 50 others, which the next row's expectation starts from.
        if (row.pendingAfter) store.removeTicketFromSync(row.uuid);
    }
}

// One damaged record must not hide the rest: the listings leave it out, name it in skipped() and
// log it. Its data and its mark stay in the boxes so that nothing is lost.
TEST_F(TicketStoreTest, OneUnreadableTicketIsSkippedKeptAndListed) {
    store.saveTicket(ticket("a"));
    store.saveTicket(ticket("c"));
    // Written straight to the box, because the store would save a well-formed ticket. The guests
    // value has the wrong type, which makes the record unreadable.
    box("tickets")->put("b", {{"uuid", "b"}, {"guests", "not a list"}});
    store.markTicketForSync("a");
    store.markTicketForSync("b");
    store.markTicketForSync("c");
    test::LogCapture log;

    QStringList read;
    for (const TicketModel& t : store.getTickets()) read << t.uuid;
    EXPECT_EQ(read, (QStringList{"a", "c"}));
    QStringList pendingRead;
    for (const TicketModel& t : store.getPendingSyncTickets()) pendingRead << t.uuid;
    EXPECT_EQ(pendingRead, (QStringList{"a", "c"}));

    // Both listings above met the damaged ticket, yet it is named once.
    EXPECT_EQ(store.skipped(), QStringList{"b"});
    EXPECT_TRUE(box("tickets")->contains("b"));
    // An unreadable copy still counts as a copy: b is not treated as an orphan, and the pending
    // listing leaves its mark in place.
    EXPECT_EQ(pending(), (QJsonArray{"a", "b", "c"}));
    EXPECT_TRUE(log.contains("Skipping unreadable ticket b"));
    // Asking for the ticket by uuid raises an error and does not return an empty result, which
    // would look the same as a ticket that does not exist.
    EXPECT_THROW(store.getTicketById("b"), CacheException);

    // Saving a good copy over the damaged one repairs it: the listing returns three tickets again
    // and b is no longer named as skipped.
    store.saveTicket(ticket("b"));
    EXPECT_EQ(store.getTickets().size(), 3);
    EXPECT_TRUE(store.skipped().isEmpty());
}

}  // namespace
}  // namespace quenla
