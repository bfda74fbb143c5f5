/*
 * Runs ticket edits, creation and reads against a scripted server and a real local store, and
 * checks what the till keeps when the back office is away. Tables of edits give each operation its
 * expected queue entry and its effect on the cached ticket, and the same tables run offline, over
 * a refused connection and after a lost answer. Each outcome is judged in the cache, the operation
 * queue, the pending set and the owner record together. Later tests swap the store's boxes for
 * refusing ones, which must be put back before the next case.
 */
#include "tickets/repository/ticket_repository_test_support.h"

#include "boxstore/failing_box.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QRegularExpression>

#include <functional>
#include <type_traits>

using namespace quenla;
using namespace quenla::test;

namespace {

// Anchored at both ends and in lower case, with the version digit 4 and the variant digit 8, 9, a
// or b. An id with an "offline-" prefix therefore can't match it, and the tests use that to tell
// the two id forms apart.
const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// What an edit gave: its failure, or the uuid of what it made (a guest, a line, modifiers).
struct Done {
    // Empty means the edit succeeded, so tests read it as a yes or no.
    std::optional<Failure> failure;
    QString made;
};

// Edits return Results of several types; this turns each into a Done so that one table can hold
// them all. The type is examined at compile time, and a type with no uuid of interest, including
// void, leaves `made` empty.
template <class T>
QCoro::Task<Done> done(QCoro::Task<Result<T>> task) {
    Result<T> result = co_await std::move(task);
    Done d;
    if (!result) {
        d.failure = result.error();
    } else if constexpr (std::is_same_v<T, TicketGuestModel> || std::is_same_v<T, TicketProductModel>) {
        d.made = result->uuid;
    } else if constexpr (std::is_same_v<T, QList<TicketModifierModel>>) {
        // Only the first modifier's uuid is kept, which is enough because the edit table adds one
        // at a time. An empty list is allowed and leaves `made` empty.
        if (!result->isEmpty()) d.made = result->first().uuid;
    }
    co_return d;
}

// Takes a function that makes the task and not the task itself, so the edit starts only here. It
// then blocks, with the event loop running, until the edit is done.
Done runEdit(const std::function<QCoro::Task<Done>()>& edit) { return QCoro::waitFor(edit()); }

using Edit = std::function<QCoro::Task<Done>(TicketRepositoryImpl&, const QString& ticket)>;

// One guest, line or modifier edit, the operation it queues in local mode and what it does to
// the cached ticket (one guest "g0", its line "l0" with modifier "m0").
struct EditCase {
    const char* name;
    Edit edit;
    // A function of the made uuid, since that id is random and is known only after the edit has
    // run.
    std::function<QJsonObject(const QString& made)> operation;
    // Also given the made uuid, so that it can look for the new guest, line or modifier by its
    // exact id.
    std::function<void(const TicketModel& after, const QString& made)> check;
    QString offlinePrefix;  // of what it makes on a ticket created offline; empty when it makes nothing
    QString failMessage;
};

// Builds a new list on each call. The lambdas capture nothing, so the cases can be copied and kept
// after this function returns.
QList<EditCase> editCases() {
    return {
        {"add guest", [](auto& r, const QString& t) { return done(r.addGuest(t)); },
         [](const QString& made) { return QJsonObject{{"vid", "gost+"}, {"gost", made}}; },
         [](const TicketModel& a, const QString& made) {
             // ASSERT leaves only this lambda, not the calling test, but it does so before the
             // next line reads a guest that may not exist.
             ASSERT_EQ(a.guests.size(), 2);
             EXPECT_EQ(a.guests.last(), (TicketGuestModel{made, {}}));
         },
         "offline-guest-", "Failed to add guest"},
        {"delete guest", [](auto& r, const QString& t) { return done(r.deleteGuest("g0", t)); },
         [](const QString&) { return QJsonObject{{"vid", "gost-"}, {"gost", "g0"}}; },
         [](const TicketModel& a, const QString&) { EXPECT_TRUE(a.guests.isEmpty()); }, "", "Failed to delete guest"},
        {"add line",
         [](auto& r, const QString& t) {
             return done(r.addProductToGuest(t, "g0", 41, "Cake", 55.5, 2, std::nullopt, 3, false, "piece"));
         },
         [](const QString& made) {
             // The operation carries the whole line, not just its id. A missing comment is stored
             // as an explicit null, so the comparison fails if the key is left out.
             return QJsonObject{{"vid", "poziciya+"}, {"gost", "g0"},       {"poziciya", made},
                                {"productId", 41},    {"title", "Cake"},    {"price", 55.5},
                                {"quantity", 2},      {"comment", QJsonValue()}, {"workShop", 3},
                                {"isWeightGoods", false}, {"amountType", "piece"}};
         },
         [](const TicketModel& a, const QString& made) {
             ASSERT_EQ(a.guests.at(0).products.size(), 2);
             const TicketProductModel& line = a.guests.at(0).products.last();
             EXPECT_EQ(line.uuid, made);
             EXPECT_EQ(line.productId, 41);
             EXPECT_EQ(line.quantity, 2);
             EXPECT_EQ(line.workShop, 3);
             EXPECT_TRUE(line.modifiers.isEmpty());
         },
         "offline-product-", "Failed to add product"},
        {"change quantity", [](auto& r, const QString& t) { return done(r.changeProductQuantity("g0", "l0", 5, t)); },
         [](const QString&) { return QJsonObject{{"vid", "kolichestvo"}, {"gost", "g0"}, {"poziciya", "l0"}, {"quantity", 5}}; },
         [](const TicketModel& a, const QString&) { EXPECT_EQ(a.guests.at(0).products.at(0).quantity, 5); }, "",
         "Failed to change quantity"},
        {"delete line", [](auto& r, const QString& t) { return done(r.deleteProduct("g0", "l0", t)); },
         [](const QString&) { return QJsonObject{{"vid", "poziciya-"}, {"gost", "g0"}, {"poziciya", "l0"}}; },
         [](const TicketModel& a, const QString&) { EXPECT_TRUE(a.guests.at(0).products.isEmpty()); }, "",
         "Failed to delete product"},
        {"add modifiers",
         [](auto& r, const QString& t) {
             const QList<ModifierPayload> payload{{9, "Ice", 2, 1, std::nullopt}};
             return done(r.addModifiers(t, "g0", "l0", payload));
         },
         [](const QString& made) {
             // The payload's fifth field is empty and has no key in the operation; the other four
             // are written along with the new uuid.
             const QJsonArray list{QJsonObject{{"uuid", made}, {"modifierId", 9}, {"title", "Ice"}, {"price", 2}, {"quantity", 1}}};
             return QJsonObject{{"vid", "modifikatory+"}, {"gost", "g0"}, {"poziciya", "l0"}, {"modifikatory", list}};
         },
         [](const TicketModel& a, const QString& made) {
             const auto& mods = a.guests.at(0).products.at(0).modifiers;
             ASSERT_EQ(mods.size(), 2);
             EXPECT_EQ(mods.last(), (TicketModifierModel{made, 9, "Ice", 2, 1}));
         },
         "offline-mod-", "Failed to add modifiers"},
        {"remove modifier", [](auto& r, const QString& t) { return done(r.removeModifier(t, "g0", "l0", "m0")); },
         [](const QString&) {
             return QJsonObject{{"vid", "modifikator-"}, {"gost", "g0"}, {"poziciya", "l0"}, {"modifikator", "m0"}};
         },
         [](const TicketModel& a, const QString&) { EXPECT_TRUE(a.guests.at(0).products.at(0).modifiers.isEmpty()); }, "",
         "Failed to remove modifier"},
        {"change modifier quantity",
         [](auto& r, const QString& t) { return done(r.changeModifierQuantity(t, "g0", "l0", "m0", 3)); },
         [](const QString&) {
             return QJsonObject{{"vid", "modifikator="}, {"gost", "g0"}, {"poziciya", "l0"}, {"modifikator", "m0"}, {"quantity", 3}};
         },
         [](const TicketModel& a, const QString&) {
             // Only the quantity goes to 3; the id, title and price of the lemon stay. Comparing
             // the whole modifier shows that the edit didn't rebuild it from partial data.
             EXPECT_EQ(a.guests.at(0).products.at(0).modifiers.at(0), (TicketModifierModel{"m0", 5, "Lemon", 4, 3}));
         },
         "", "Failed to change modifier quantity"},
    };
}

class TicketRepo : public RepoFixture {
protected:
    // The case and link are captured by reference, which holds because runEdit doesn't return
    // before the edit has finished.
    Done edit(Link& link, const EditCase& c, const QString& ticket) {
        return runEdit([&] { return c.edit(link.repo, ticket); });
    }
};

// ---- the local-mode rule ----

TEST_F(TicketRepo, LocalModeRule) {
    // The first row is the base case, and each other row changes one condition, so that condition
    // alone must be what makes the ticket local. The uuids differ because the queued entry isn't
    // removed between rows.
    struct Row {
        const char* name;
        bool online;
        QString uuid;
        bool queued;
        bool switching;
        bool local;
    };
    const Row rows[] = {
        {"online server ticket", true, "t-online", false, false, false},
        {"till offline", false, "t-offline", false, false, true},
        {"created offline", true, "offline-1-2-3", false, false, true},
        {"operations queued", true, "t-queued", true, false, true},
        {"offline path running", true, "t-switching", false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(row.online);
        if (row.queued) queue.append(row.uuid, QJsonObject{{"vid", "gost-"}, {"gost", "g"}});
        // Puts the uuid into the set by hand, standing in for an offline path that is still
        // running; it is cleared after the check so that it can't reach the next row.
        if (row.switching) scripted->repo.switching().insert(row.uuid);
        EXPECT_EQ(scripted->repo._localOnly(row.uuid), row.local);
        scripted->repo.switching().clear();
    }
}

// The steps later operations share: queueing skips tickets created here; the pending mark
// comes with the owner record in its stored form.
TEST_F(TicketRepo, SharedStepsQueueAndMarkPending) {
    const QJsonObject op{{"vid", "gost-"}, {"gost", "g0"}};
    scripted->repo._queueOperation("offline-1-2-3", op);
    scripted->repo._queueOperation("server-1", op);
    EXPECT_TRUE(queue.operations("offline-1-2-3").isEmpty());
    EXPECT_EQ(queue.operations("server-1"), QList<QJsonObject>{op});
    // An empty result means there was no failure. The mark and the owner are written by this one
    // step, so an operation that uses it can't leave a ticket pending with no owner.
    EXPECT_FALSE(runVoid(scripted->repo._markQueued("server-1")));
    EXPECT_TRUE(pending().contains("server-1"));
    EXPECT_EQ(owner("server-1"), expectedOwner());
    // Missing keys are filled in as null, so an owner with only an institution still has all three
    // fields, and two owner records can be compared directly.
    EXPECT_EQ(TicketRepositoryImpl::digestOwner(QJsonObject{{"institution", QJsonValue()}}),
              (QJsonObject{{"institution", QJsonValue()}, {"cashRegisterId", QJsonValue()}, {"staffId", QJsonValue()}}));
}

// ---- guest, line and modifier edits ----

TEST_F(TicketRepo, OfflineEveryEditChangesTheCacheQueuesItsOperationAndMarksTheTicketPending) {
    connectivity->set(false);
    int n = 0;
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        // A new ticket for each case keeps the queue checks exact: the edit must be the first and
        // only operation under that uuid.
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        cache(serverTicket(uuid));
        const Done d = edit(*scripted, c, uuid);
        ASSERT_FALSE(d.failure) << d.failure->toString().toStdString();
        // The prefix is used here only as a sign that the case makes something. On a server ticket
        // the new id must be a plain version 4 uuid even while the till is offline.
        if (!c.offlinePrefix.isEmpty()) {
            EXPECT_TRUE(kUuidV4.match(d.made).hasMatch()) << d.made.toStdString();
        }
        // Compared as a list of one, so a missing, doubled or altered operation fails.
        EXPECT_EQ(queue.operations(uuid), QList<QJsonObject>{c.operation(d.made)});
        EXPECT_TRUE(pending().contains(uuid));
        EXPECT_EQ(owner(uuid), expectedOwner());
        c.check(*cached(uuid), d.made);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TicketRepo, OnATicketCreatedOfflineEditsQueueNothingAndKeepTheOfflineIdForms) {
    int n = 0;
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        // The uuid starts with "offline-", which by itself puts the ticket in local mode. The link
        // would answer, and the empty request list at the end shows that it wasn't asked.
        TicketModel t = serverTicket(QStringLiteral("offline-100-%1-9").arg(++n));
        cache(t);
        const Done d = edit(*scripted, c, t.uuid);  // online, yet the ticket exists only here
        ASSERT_FALSE(d.failure) << d.failure->toString().toStdString();
        if (!c.offlinePrefix.isEmpty()) {
            EXPECT_TRUE(d.made.startsWith(c.offlinePrefix)) << d.made.toStdString();
        }
        // _queueOperation skips tickets made here, so the edit lives only in the cached copy. The
        // pending mark and the owner are still needed for that copy to be sent.
        EXPECT_TRUE(queue.operations(t.uuid).isEmpty());
        EXPECT_TRUE(pending().contains(t.uuid));
        EXPECT_EQ(owner(t.uuid), expectedOwner());
        c.check(*cached(t.uuid), d.made);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// Without a copy there is nothing to edit, and a queued operation would stand for a change the
// till can't show. The failure must come before the first write, so the queue, the mark and the
// owner are all checked.
TEST_F(TicketRepo, InLocalModeAnEditOfATicketNotCachedFailsAndWritesNothing) {
    connectivity->set(false);
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        const Done d = edit(*scripted, c, "not-cached");
        ASSERT_TRUE(d.failure);
        EXPECT_TRUE(is<CacheFailure>(*d.failure)) << d.failure->toString().toStdString();
        EXPECT_TRUE(queue.operations("not-cached").isEmpty());
        EXPECT_FALSE(pending().contains("not-cached"));
        EXPECT_FALSE(owner("not-cached"));
    }
}

TEST_F(TicketRepo, ARefusedConnectionSwitchesTheEditToTheCacheAndTheTicketStaysLocal) {
    int n = 0;
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        cache(serverTicket(uuid));
        // The till believes it is online, so the edit is tried first and falls back to the cache
        // when the connection is refused. The result has to match the one from the offline test,
        // operation by operation.
        const Done d = edit(*refused, c, uuid);
        ASSERT_FALSE(d.failure) << d.failure->toString().toStdString();
        if (!c.offlinePrefix.isEmpty()) {
            EXPECT_TRUE(kUuidV4.match(d.made).hasMatch()) << d.made.toStdString();
        }
        EXPECT_EQ(queue.operations(uuid), QList<QJsonObject>{c.operation(d.made)});
        EXPECT_TRUE(pending().contains(uuid));
        EXPECT_EQ(owner(uuid), expectedOwner());
        c.check(*cached(uuid), d.made);
        // The offline path enters the ticket in this set while it runs and must take it out again.
        // After that the queued operation is what keeps the ticket local.
        EXPECT_TRUE(refused->repo.switching().isEmpty());
        // Queued work keeps later edits local while the back office answers again.
        const Done later = runEdit([&] { return done(scripted->repo.addGuest(uuid)); });
        EXPECT_FALSE(later.failure);
        EXPECT_EQ(queue.operations(uuid).size(), 2);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TicketRepo, ARefusedConnectionOnATicketNotCachedGivesTheTransportErrorAndSavesNothing) {
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        const Done d = edit(*refused, c, "not-cached");
        ASSERT_TRUE(d.failure);
        EXPECT_TRUE(is<NetworkFailure>(*d.failure)) << d.failure->toString().toStdString();
        // Offline, the same situation gives a CacheFailure. Here a request was tried, so the
        // cashier is told about the connection and not about the missing copy.
        EXPECT_TRUE(d.failure->message().startsWith("Network error")) << d.failure->toString().toStdString();
        EXPECT_TRUE(queue.operations("not-cached").isEmpty());
        EXPECT_FALSE(pending().contains("not-cached"));
        EXPECT_TRUE(refused->repo.switching().isEmpty());
        // The failed attempt must leave no state that holds the ticket in local mode; otherwise
        // the next edit wouldn't even try the back office.
        EXPECT_FALSE(refused->repo._localOnly("not-cached"));
    }
}

// Two edits of one ticket fail at the transport: while the first one's offline path runs, the
// second gives the transport error and saves nothing.
TEST_F(TicketRepo, ASecondTransportFailureWhileTheFirstIsSavedOfflineSavesNothing) {
    // The address refuses each connection and the owner is read slowly. The first edit's offline
    // path is therefore still running when the second one's transport failure arrives.
    Link waiting(settingsFor(refusingAddress()), local, *network, queue, nullptr, slowOwner);
    cache(serverTicket("server-1"));
    // Both tasks start when they are created, so they overlap. The tested rule needs the second
    // failure to arrive while the ticket is in the switching set.
    QCoro::Task<Done> first = done(waiting.repo.addGuest("server-1"));
    QCoro::Task<Done> second = done(waiting.repo.deleteProduct("g0", "l0", "server-1"));
    const Done a = QCoro::waitFor(std::move(first));
    const Done b = QCoro::waitFor(std::move(second));
    // Whichever failed first is saved offline; the other reports the transport error.
    ASSERT_NE(a.failure.has_value(), b.failure.has_value());
    const Failure& lost = a.failure ? *a.failure : *b.failure;
    EXPECT_TRUE(is<NetworkFailure>(lost)) << lost.toString().toStdString();
    const QList<QJsonObject> ops = queue.operations("server-1");
    ASSERT_EQ(ops.size(), 1);
    const TicketModel after = *cached("server-1");
    // If adding the guest failed, the deleted line is what was saved: one operation, still one
    // guest. Otherwise the new guest was saved and the line "l0" must still be there.
    if (a.failure) {
        EXPECT_EQ(ops.at(0).value("vid"), "poziciya-");
        EXPECT_EQ(after.guests.size(), 1);
    } else {
        EXPECT_EQ(ops.at(0).value("vid"), "gost+");
        EXPECT_EQ(after.guests.at(0).products.size(), 1);
    }
    EXPECT_TRUE(waiting.repo.switching().isEmpty());
}

// An edit whose answer came too late, and whose ticket the read-back then does not find (a 404
// for a ticket held a moment ago): it may have been made, so it is kept here as made for the
// replay (which reads the ticket first), never said failed; the switching set is left as found.
TEST_F(TicketRepo, AReceiveTimeOutWhoseTicketIsNotReadNowIsKeptForTheReplay) {
    int n = 0;
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        cache(serverTicket(uuid));
        // The reply comes after the slow link has stopped waiting. The server has seen the
        // request, so the edit can't be treated as unsent.
        ScriptedReply late = ScriptedReply::json(200, QJsonObject{});
        late.delayMs = 1500;
        server.enqueue(late);
        const Done d = edit(*slow, c, uuid);
        ASSERT_FALSE(d.failure) << d.failure->toString().toStdString();
        // The queued operation names the same uuid that the caller received, so a later read of
        // the ticket can recognise the guest, line or modifier if it was made after all.
        EXPECT_EQ(queue.operations(uuid), QList<QJsonObject>{c.operation(d.made)});
        EXPECT_TRUE(pending().contains(uuid));
        c.check(*cached(uuid), d.made);
        EXPECT_TRUE(slow->repo.switching().isEmpty());
    }
}

TEST_F(TicketRepo, OfflineQuantityOfAMissingLineFailsQueuesNothingAndMarksTheTicketPending) {
    connectivity->set(false);
    const TicketModel before = cache(serverTicket("server-1"));
    const Done d = runEdit([&] { return done(scripted->repo.changeProductQuantity("g0", "no-such-line", 4, "server-1")); });
    ASSERT_TRUE(d.failure);
    // The ticket is cached but the line isn't in it. This gives its own message, and the quantity
    // edit neither changes the copy nor queues an operation.
    EXPECT_EQ(*d.failure, CacheFailure("Product not found in local cache"));
    EXPECT_TRUE(queue.operations("server-1").isEmpty());
    EXPECT_TRUE(pending().contains("server-1"));
    EXPECT_EQ(cached("server-1"), before);
}

TEST_F(TicketRepo, ALocalEditThatCannotBeStoredLeavesNoPartOfItBehind) {
    connectivity->set(false);
    cache(serverTicket("server-1"));
    // Refuses every write to the tickets box while the queue box works normally. The operation,
    // the mark and the owner could thus be stored, and the checks make sure they weren't left
    // there without the edit.
    auto failing = std::make_shared<boxstore::FailingBox>(boxes.store().box("tickets"),
                                                          [](const boxstore::BoxWrite&) { return true; });
    boxes.store().replaceOpenBox("tickets", failing);
    const Done d = runEdit([&] { return done(scripted->repo.addGuest("server-1")); });
    ASSERT_TRUE(d.failure);
    EXPECT_TRUE(is<CacheFailure>(*d.failure)) << d.failure->toString().toStdString();
    EXPECT_TRUE(queue.operations("server-1").isEmpty());
    EXPECT_FALSE(pending().contains("server-1"));
    EXPECT_FALSE(owner("server-1"));
    // One guest is the number the cached ticket started with, so the refused guest isn't shown
    // either.
    EXPECT_EQ(cached("server-1")->guests.size(), 1);
}

TEST_F(TicketRepo, ALocalFieldEditCutShortByAKillIsNeverShownWithoutItsRecord) {
    struct FieldEdit {
        const char* name;
        std::function<QCoro::Task<Done>(TicketRepositoryImpl&)> edit;
        // The key of this edit in the stored field updates. A line comment needs the guest and the
        // line in its key, "productComment_g0_l0", so that comments of different lines don't
        // replace each other.
        QString field;
        // Tells from the cached copy alone whether the till would show the edit.
        std::function<bool(const TicketModel&)> shows;
    };
    const FieldEdit edits[] = {
        {"comment", [](auto& r) { return done(r.changeComment("server-1", "by the door")); }, "comment",
         [](const TicketModel& t) { return t.comment == "by the door"; }},
        {"client", [](auto& r) { return done(r.changeClient("server-1", 12)); }, "clientId",
         [](const TicketModel& t) { return t.clientId == 12; }},
        {"staff", [](auto& r) { return done(r.changeStaff("server-1", 2)); }, "staffId",
         [](const TicketModel& t) { return t.staffId == 2; }},
        {"type", [](auto& r) { return done(r.changeType("server-1", "delivery")); }, "type",
         [](const TicketModel& t) { return t.type == TicketType::DELIVERY; }},
        {"line comment", [](auto& r) { return done(r.changeProductComment("server-1", "g0", "l0", 1, "hot")); },
         "productComment_g0_l0",
         [](const TicketModel& t) { return t.guests.at(0).products.at(0).comment == "hot"; }},
    };
    connectivity->set(false);
    // The real boxes are held here, so each round wraps them anew. Wrapping the box in use would
    // stack the rules of earlier rounds.
    const auto tickets = boxes.store().box("tickets");
    const auto syncQueue = boxes.store().box("sync_queue");
    for (const FieldEdit& e : edits) {
        // The till dies after `survive` writes: every later write, a put-back too, is lost.
        for (int survive = 0; survive <= 4; ++survive) {
            SCOPED_TRACE(std::string(e.name) + ", writes before the kill: " + std::to_string(survive));
            // The real boxes must be back before the clean-up and the new copy are written, or
            // those writes would be counted and refused too.
            boxes.store().replaceOpenBox("tickets", tickets);
            boxes.store().replaceOpenBox("sync_queue", syncQueue);
            local.removeOfflineFieldUpdates("server-1");
            local.removeTicketFromSync("server-1");
            local.removeTicketOwner("server-1");
            cache(serverTicket("server-1"));
            // One counter serves both boxes, so the cut falls at a point in the overall order of
            // writes. With survive = 2 the first two writes land wherever they go, and the third
            // and later ones are refused, as 3 > 2.
            auto writes = std::make_shared<int>(0);
            const boxstore::FailingBox::Rule dies = [writes, survive](const boxstore::BoxWrite&) {
                return ++*writes > survive;
            };
            boxes.store().replaceOpenBox("tickets", std::make_shared<boxstore::FailingBox>(tickets, dies));
            boxes.store().replaceOpenBox("sync_queue", std::make_shared<boxstore::FailingBox>(syncQueue, dies));
            const Done d = runEdit([&] { return e.edit(scripted->repo); });
            boxes.store().replaceOpenBox("tickets", tickets);
            boxes.store().replaceOpenBox("sync_queue", syncQueue);
            // Read after the real boxes are back, as a till would read its store after a restart.
            const bool shown = e.shows(*cached("server-1"));
            const bool recorded = local.getOfflineFieldUpdates("server-1").value_or(QJsonObject{}).contains(e.field);
            // The rule goes one way. A record without the visible edit is allowed, since the
            // replay would still send it; a visible edit without its record would be lost without
            // notice.
            if (shown) {
                EXPECT_TRUE(recorded) << "the till shows an edit the replay never sends";
                EXPECT_TRUE(pending().contains("server-1"));
            }
            // A reported success is held to more: the edit is shown, it is recorded, and the owner
            // is stored. With few writes surviving the call has to report a failure instead.
            if (!d.failure) {
                EXPECT_TRUE(shown && recorded);
                EXPECT_EQ(owner("server-1"), expectedOwner());
            }
        }
    }
}

TEST_F(TicketRepo, OfflineIdsMadeInOneMillisecondDiffer) {
    // With the clock standing still, the millisecond part of each id is the same, so only the
    // other parts can make them differ.
    FakeClock clock;  // stands still
    const QString ms = QString::number(clock.now().toMSecsSinceEpoch());
    connectivity->set(false);
    const auto first = run(scripted->repo.createTicket("takeaway", "5", std::nullopt));
    const auto second = run(scripted->repo.createTicket("takeaway", "5", std::nullopt));
    // Two layers are tested: the outer optional says that the task gave a value, and the inner
    // Result that the creation succeeded. The double dereference below relies on both.
    ASSERT_TRUE(first.value && *first.value && second.value && *second.value);
    const TicketModel a = **first.value;
    const TicketModel b = **second.value;
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_TRUE(a.uuid.startsWith("offline-" + ms + "-")) << a.uuid.toStdString();
    EXPECT_NE(a.guests.at(0).uuid, b.guests.at(0).uuid);
    EXPECT_TRUE(a.guests.at(0).uuid.startsWith("guest-" + ms + "-")) << a.guests.at(0).uuid.toStdString();

    const Done g1 = runEdit([&] { return done(scripted->repo.addGuest(a.uuid)); });
    const Done g2 = runEdit([&] { return done(scripted->repo.addGuest(a.uuid)); });
    EXPECT_NE(g1.made, g2.made);
    EXPECT_TRUE(g1.made.startsWith("offline-guest-" + ms + "-")) << g1.made.toStdString();
    // Two identical modifiers in one call share the millisecond and the modifier id. The position
    // in the list therefore goes into the id: the endings are "-0-9" for the first and "-1-9" for
    // the second.
    const QList<ModifierPayload> twoOfOne{{9, "Ice", 2, 1, std::nullopt}, {9, "Ice", 2, 1, std::nullopt}};
    const auto mods = run(scripted->repo.addModifiers(a.uuid, a.guests.at(0).uuid, "no-line", twoOfOne));
    ASSERT_TRUE(mods.value && *mods.value);
    const QList<TicketModifierModel> made = **mods.value;
    ASSERT_EQ(made.size(), 2);
    EXPECT_NE(made.at(0).uuid, made.at(1).uuid);
    EXPECT_TRUE(made.at(0).uuid.startsWith("offline-mod-" + ms + "-")) << made.at(0).uuid.toStdString();
    EXPECT_TRUE(made.at(0).uuid.endsWith("-0-9")) << made.at(0).uuid.toStdString();
    EXPECT_TRUE(made.at(1).uuid.endsWith("-1-9")) << made.at(1).uuid.toStdString();
}

TEST_F(TicketRepo, MovingALineNeedsTheBackOffice) {
    // Two guests, so the move has a real target and can't fail for want of one.
    const TicketModel before = cache(serverTicket("server-1", 2));
    connectivity->set(false);
    auto got = run(scripted->repo.moveProductToGuest("l0", "g0", "g1", "server-1"));
    // A move has no local form. Offline it is refused at once, and it is neither queued nor
    // applied to the copy, unlike the other line edits.
    EXPECT_EQ(*got.value, std::unexpected(NetworkFailure("No internet connection")));
    connectivity->set(true);
    // Nothing reached it: no connection, and nothing kept for later.
    got = run(refused->repo.moveProductToGuest("l0", "g0", "g1", "server-1"));
    ASSERT_FALSE(*got.value);
    EXPECT_TRUE(is<NetworkFailure>(got.value->error())) << got.value->error().toString().toStdString();
    EXPECT_EQ(cached("server-1"), before);
    EXPECT_TRUE(queue.operations("server-1").isEmpty());
    EXPECT_FALSE(pending().contains("server-1"));
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- the pending set ----

// Every local road of an edit, closing or kitchen send on one ticket.
struct LocalRoad {
    using Road = std::function<QCoro::Task<Done>(TicketRepositoryImpl&, const QString& ticket)>;
    std::string name;
    Road road;
    // False for the roads that must work with no copy on the till; the test then skips caching the
    // ticket first.
    bool cached = true;
};

// Takes the edit table and adds the field edits, the closings and the kitchen sends, so a new
// entry in editCases is covered by the pending-set tests as well.
std::vector<LocalRoad> localRoads() {
    std::vector<LocalRoad> rows;
    for (const EditCase& c : editCases()) rows.push_back({c.name, c.edit});
    // Captured by value in the lambdas below, because they are returned and run after this local
    // list is gone.
    const QList<RunnerProductPayload> lines{{"l0", 40, 1, 2, {}}};
    const std::vector<LocalRoad> more = {
        {"comment", [](auto& r, const QString& t) { return done(r.changeComment(t, "by the door")); }},
        {"client", [](auto& r, const QString& t) { return done(r.changeClient(t, 12)); }},
        {"staff", [](auto& r, const QString& t) { return done(r.changeStaff(t, 2)); }},
        {"type", [](auto& r, const QString& t) { return done(r.changeType(t, "delivery")); }},
        {"line comment", [](auto& r, const QString& t) { return done(r.changeProductComment(t, "g0", "l0", 1, "hot")); }},
        {"completion",
         [](auto& r, const QString& t) {
             return done(r.completeTicket(t, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true));
         }},
        {"cancel", [](auto& r, const QString& t) { return done(r.deleteTicket(t, std::nullopt, "guest_left")); }},
        {"kitchen send", [lines](auto& r, const QString& t) { return done(r.sendToRunners(t, QString("hot"), lines)); }},
        {"cancel of a ticket not cached",
         [](auto& r, const QString& t) { return done(r.deleteTicket(t, std::nullopt, "guest_left")); }, false},
        {"kitchen send of a ticket not cached",
         [lines](auto& r, const QString& t) { return done(r.sendToRunners(t, std::nullopt, lines)); }, false},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// Refuses every write of a key that does not name the ticket (`token`): such a write would be
// of the whole backlog or of another ticket. Keeps the refused keys.
std::shared_ptr<boxstore::FailingBox> refuseOtherTickets(BoxStoreService& boxes, const QString& name, const QString& token,
                                                         QStringList& refused) {
    auto refusing = std::make_shared<boxstore::FailingBox>(
        boxes.store().box(name), [token, &refused](const boxstore::BoxWrite& w) {
            bool foreign = false;
            for (const QString& key : w.keys)
                if (!key.contains(token)) refused << key, foreign = true;
            return foreign;
        });
    boxes.store().replaceOpenBox(name, refusing);
    return refusing;
}

// Every local road on a ticket already pending writes that ticket's keys only: its mark is
// neither rewritten nor repeated, and nothing of the backlog is. The proof: with every write
// naming another ticket refused, each road still lands.
TEST_F(TicketRepo, EveryLocalRoadOnATicketAlreadyPendingLeavesThePendingSetUnwritten) {
    connectivity->set(false);
    const auto syncQueue = boxes.store().box("sync_queue");
    const auto tickets = boxes.store().box("tickets");
    int n = 0;
    for (const LocalRoad& row : localRoads()) {
        SCOPED_TRACE(row.name);
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        if (row.cached) cache(serverTicket(uuid));
        // The ticket is placed between two others. If a road removed its mark and added it again,
        // it would move to the end, and the ordered comparison with `before` would show it.
        local.markTicketForSync(QStringLiteral("before-%1").arg(n));
        local.markTicketForSync(uuid);
        local.markTicketForSync(QStringLiteral("after-%1").arg(n));
        const QStringList before = pending();
        // Catches a refused write that the code only logged: the call could succeed and still have
        // lost something.
        test::LogCapture log;
        QStringList refused;
        auto refusing = refuseOtherTickets(boxes, "sync_queue", uuid, refused);
        refuseOtherTickets(boxes, "tickets", uuid, refused);
        const Done d = runEdit([&] { return row.road(scripted->repo, uuid); });
        boxes.store().replaceOpenBox("sync_queue", syncQueue);
        boxes.store().replaceOpenBox("tickets", tickets);
        EXPECT_FALSE(d.failure) << d.failure->toString().toStdString();
        // The strict part of the proof: no key of another ticket was even tried, so the cost of an
        // edit doesn't grow with the backlog.
        EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
        EXPECT_FALSE(log.contains("not stored")) << log.lines().join('\n').toStdString();
        EXPECT_EQ(pending(), before);
        EXPECT_EQ(owner(uuid), expectedOwner());
        // Asks as if the back office had the ticket open: the local copy must still be kept, since
        // work on it is waiting.
        EXPECT_TRUE(local.keepsCachedCopy(uuid, TicketStatus::OPEN)) << "nothing kept for the replay";
    }
}

// The same roads on a ticket not pending yet, and an offline creation: the ticket joins the
// set once, at its end, in a write of its own keys only, however many tickets are pending.
TEST_F(TicketRepo, EveryLocalRoadThatMarksATicketWritesOnlyItsOwnKeys) {
    struct Row {
        std::string name;
        LocalRoad::Road road;
        bool cached = true;
        // Marks the one road whose uuid isn't known beforehand. It needs another token and another
        // check of the id that joins the set.
        bool creation = false;
    };
    std::vector<Row> rows;
    for (const LocalRoad& r : localRoads()) rows.push_back({r.name, r.road, r.cached});
    rows.push_back({"offline creation", [](auto& r, const QString&) { return done(r.createTicket("takeaway", "31", 5)); }, false, true});

    connectivity->set(false);
    // Fifty pending tickets form a backlog, so a road that rewrites the whole set or another
    // ticket's records has foreign keys to give it away.
    for (int i = 0; i < 50; ++i) {
        cache(serverTicket(QStringLiteral("kept-%1").arg(i)));
        local.markTicketForSync(QStringLiteral("kept-%1").arg(i));
    }
    const auto syncQueue = boxes.store().box("sync_queue");
    const auto tickets = boxes.store().box("tickets");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        if (row.cached) cache(serverTicket(uuid));
        const QStringList before = pending();
        test::LogCapture log;
        QStringList refused;
        // A created ticket gets its uuid during the call, so its keys are recognised by the
        // "offline-" prefix, which none of the other tickets here has.
        const QString token = row.creation ? QStringLiteral("offline-") : uuid;
        refuseOtherTickets(boxes, "sync_queue", token, refused);
        refuseOtherTickets(boxes, "tickets", token, refused);
        const Done d = runEdit([&] { return row.road(scripted->repo, uuid); });
        boxes.store().replaceOpenBox("sync_queue", syncQueue);
        boxes.store().replaceOpenBox("tickets", tickets);
        EXPECT_FALSE(d.failure) << d.failure->toString().toStdString();
        EXPECT_TRUE(refused.isEmpty()) << refused.join(", ").toStdString();
        EXPECT_FALSE(log.contains("not stored")) << log.lines().join('\n').toStdString();
        const QStringList after = pending();
        // Reported without ASSERT so that the remaining rows still run. The continue also keeps
        // the lines below from reading a last entry that may belong to another ticket.
        if (after.size() != before.size() + 1) {
            ADD_FAILURE() << "pending before: " << before.size() << ", after: " << after.size();
            continue;
        }
        // The earlier tickets keep their places, and the new one comes last. The order shows that
        // it was added and not inserted by rewriting the set.
        EXPECT_EQ(after.mid(0, before.size()), before);
        const QString joined = after.last();
        if (row.creation) {
            EXPECT_TRUE(joined.startsWith("offline-")) << joined.toStdString();
        } else {
            EXPECT_EQ(joined, uuid);
        }
        EXPECT_EQ(owner(joined), expectedOwner());
    }
}

// The count the banner and the dashboard ask for every few seconds is a read: it writes
// nothing, so it holds while the disk refuses every write, and it counts the pending tickets
// with a readable copy here.
TEST_F(TicketRepo, ThePendingCountIsAReadThatHoldsWhileWritesAreRefused) {
    cache(serverTicket("edited"));
    local.markTicketForSync("edited");
    cache(serverTicket("closed"));
    local.markTicketForSync("closed");
    local.markTicketForSync("gone");  // an orphan: no copy, nothing queued
    queue.append("queued-only", QJsonObject{{"vid", "gost-"}, {"gost", "g0"}});
    local.markTicketForSync("queued-only");  // no copy, but its edit waits
    cache(serverTicket("not-pending"));
    // Stored directly in the box, because the data source writes whole tickets and couldn't make a
    // copy whose guests aren't a list.
    boxes.getBox("tickets")->put("unreadable", QJsonObject{{"uuid", "unreadable"}, {"guests", "not a list"}});
    local.markTicketForSync("unreadable");
    local.getTickets();  // the list the till shows has met the unreadable copy

    const auto syncQueue = boxes.store().box("sync_queue");
    auto refusing = std::make_shared<boxstore::FailingBox>(syncQueue, [](const boxstore::BoxWrite&) { return true; });
    // Only the box that holds the pending marks refuses. If the count tidied up the orphan on the
    // way, that write would be counted as failed below.
    boxes.store().replaceOpenBox("sync_queue", refusing);
    auto got = run(scripted->repo.getPendingSyncCount());
    boxes.store().replaceOpenBox("sync_queue", syncQueue);
    ASSERT_TRUE(got.value);
    // Five tickets are pending, but only "edited" and "closed" have a readable copy. "gone" and
    // "queued-only" have none, "unreadable" can't be read, and "not-pending" has no mark.
    EXPECT_EQ(*got.value, Result<int>(2));
    EXPECT_EQ(refusing->failedWrites(), 0);
    // The count must leave even the orphan in place; removing it is left to the replay's read.
    EXPECT_EQ(pending(), (QStringList{"edited", "closed", "gone", "queued-only", "unreadable"}));

    // The replay's read drops the orphan; the count stays.
    EXPECT_EQ(local.getPendingSyncTickets().size(), 2);
    // Only "gone" is dropped. "queued-only" stays because an edit waits for it, and "unreadable"
    // because its copy exists, though neither is among the two tickets returned.
    EXPECT_EQ(pending(), (QStringList{"edited", "closed", "queued-only", "unreadable"}));
    got = run(scripted->repo.getPendingSyncCount());
    EXPECT_EQ(*got.value, Result<int>(2));
}

// ---- creating ----

TEST_F(TicketRepo, CreatingOfflineOrAfterARefusedConnectionMakesAPendingTicketHere) {
    struct Row {
        const char* name;
        bool online;
        QString type;
        std::optional<TicketType> expected;
    };
    const Row rows[] = {
        {"offline, short code for the hall", false, "in", TicketType::IN_THE_INSTITUTION},
        {"offline, QR service has no type here", false, "qr_service", std::nullopt},
        {"refused connection, any case", true, "TakeAway", TicketType::TAKEAWAY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(row.online);
        // One link serves all rows. In the offline rows it isn't tried, and in the last row its
        // refused connection leads to the same local creation.
        const auto got = run(refused->repo.createTicket(row.type, "12", 5));
        ASSERT_TRUE(got.value && *got.value) << (got.value ? (*got.value).error().toString().toStdString() : "");
        const TicketModel t = **got.value;
        // The clock's milliseconds and a random part: two tills or a clock stepped back never meet.
        const QString randomPart = t.uuid.section('-', 2);
        EXPECT_TRUE(QRegularExpression("^offline-\\d+-").match(t.uuid).hasMatch()) << t.uuid.toStdString();
        EXPECT_TRUE(kUuidV4.match(randomPart).hasMatch()) << t.uuid.toStdString();
        EXPECT_EQ(t.number, "12");
        EXPECT_EQ(t.status, TicketStatus::OPEN);
        // The type is matched without regard to case and also accepts the short code "in". A type
        // without an enum leaves the field empty but doesn't stop the creation.
        EXPECT_EQ(t.type, row.expected);
        EXPECT_EQ(t.tableId, 5);
        EXPECT_EQ(t.staffId, 7);
        ASSERT_EQ(t.guests.size(), 1);
        EXPECT_TRUE(t.guests.at(0).uuid.startsWith("guest-"));
        EXPECT_TRUE(t.guests.at(0).products.isEmpty());
        EXPECT_TRUE(QDateTime::fromString(t.createdAt, Qt::ISODateWithMs).isValid());
        EXPECT_EQ(cached(t.uuid), t);
        EXPECT_TRUE(pending().contains(t.uuid));
        EXPECT_EQ(owner(t.uuid), expectedOwner());
        // Nothing is queued for a creation; the cached copy, the pending mark and the owner hold
        // all there is to send.
        EXPECT_TRUE(queue.operations(t.uuid).isEmpty());
    }
}

// A new ticket whose answer was lost is read back by its uuid: held there, it is done; the read
// cannot tell, it may have been made: nothing is made here, and the next tap for the same kind
// and table names the same ticket, reads it back first and never opens a second one.
TEST_F(TicketRepo, ANewTicketWhoseAnswerWasLostIsReadBackNeverMadeTwice) {
    // The two cases differ only in what the first read-back answers: the ticket itself, or a 503
    // that leaves the question open.
    struct Case {
        const char* name;
        int readStatus;   // of the read-back: 200 holds it, 404 does not, 503 cannot tell
        bool done;        // the first tap ends with the ticket
    };
    const Case cases[] = {{"held there", 200, true}, {"cannot be read back", 503, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        QJsonObject made;
        int reads = 0;
        // The handler refers to locals of this round, so it is removed at the end of the round,
        // before they go out of scope.
        server.setHandler([&](const RecordedRequest& r) {
            if (r.method == "POST") {
                // Keeps what the till sent, so the read-back can show the very ticket that was
                // asked for, under the uuid the till chose.
                made = r.json().toObject();
                ScriptedReply late = ScriptedReply::json(201, made);
                late.delayMs = 1500;
                return late;
            }
            ++reads;
            QJsonObject ticket = made;
            ticket.insert("status", "OPEN");
            ticket.insert("guests", QJsonArray{QJsonObject{{"uuid", made.value("guestUuid")}, {"products", QJsonArray{}}}});
            // Only the first read uses the status of the case. The next tap in the doubtful case
            // therefore finds the ticket at its own first read.
            return ScriptedReply::json(reads == 1 ? c.readStatus : 200, ticket);
        });
        const auto got = run(slow->repo.createTicket("takeaway", "12", std::nullopt));
        ASSERT_TRUE(got.value);
        if (c.done) {
            ASSERT_TRUE(*got.value) << got.value->error().toString().toStdString();
            EXPECT_EQ((*got.value)->uuid, made.value("uuid").toString());
            EXPECT_EQ(cached(made.value("uuid").toString())->number, "12");
        } else {
            ASSERT_FALSE(*got.value);
            // The tap must neither claim a failure nor make a ticket offline, because the one sent
            // may exist. So the cache and the pending set stay empty.
            EXPECT_TRUE(is<OutcomeUnknownFailure>(got.value->error())) << got.value->error().toString().toStdString();
            EXPECT_TRUE(local.getTickets().isEmpty());
            EXPECT_TRUE(pending().isEmpty());
            // The next tap joins it: read back first, found, no second creation.
            const QString first = made.value("uuid").toString();
            // The number is now "13", but the kind and the missing table are the same, and that is
            // enough to name the earlier ticket again.
            const auto again = run(slow->repo.createTicket("takeaway", "13", std::nullopt));
            ASSERT_TRUE(again.value && *again.value);
            EXPECT_EQ((*again.value)->uuid, first);
        }
        // Counts only the requests of this round. One POST in both cases shows that the second tap
        // read the ticket and didn't create another.
        qsizetype posts = 0;
        for (const RecordedRequest& r : server.requests().mid(before)) posts += r.method == "POST" ? 1 : 0;
        EXPECT_EQ(posts, 1);
        server.setHandler({});
        // The first round leaves a cached ticket, and the second expects an empty list after its
        // failed tap.
        local.clearTicketsExceptPending();
    }
}

// ---- reading ----

TEST_F(TicketRepo, ReadingOneTicket) {
    // A copy that has guests is complete enough to be shown at once, so no request goes out even
    // though the till is online.
    const TicketModel full = cache(serverTicket("with-guests"));
    auto got = run(scripted->repo.getTicketById("with-guests"));
    EXPECT_EQ(got.value, Result<TicketModel>(full));
    EXPECT_TRUE(server.requests().isEmpty());  // not asked although online

    const TicketModel bare = cache(serverTicket("no-guests", 0));
    // A copy without guests is still returned when the connection is refused: an incomplete ticket
    // is better than an error.
    got = run(refused->repo.getTicketById("no-guests"));
    EXPECT_EQ(got.value, Result<TicketModel>(bare));

    connectivity->set(false);
    got = run(scripted->repo.getTicketById("nowhere"));
    // With no copy and no connection the answer is "Ticket not found" as a ServerFailure, not a
    // network failure.
    EXPECT_EQ(got.value, Result<TicketModel>(std::unexpected(ServerFailure("Ticket not found"))));
}

TEST_F(TicketRepo, TheStrictListNeedsTheBackOffice) {
    connectivity->set(false);
    auto got = run(scripted->repo.getTicketsStrict());
    EXPECT_EQ(got.value, Result<QList<TicketModel>>(std::unexpected(NetworkFailure("No network connection"))));
    EXPECT_TRUE(server.requests().isEmpty());

    connectivity->set(true);
    // A cached ticket is present on purpose: the strict list must fail even though it has
    // something it could show, so its caller never takes an old list for the current one.
    cache(serverTicket("cached"));
    got = run(refused->repo.getTicketsStrict());
    ASSERT_TRUE(got.value && !*got.value);
    EXPECT_TRUE(is<NetworkFailure>((*got.value).error()));
    // The lenient list falls back to the cache on the same failure.
    const auto lenient = run(refused->repo.getTickets());
    ASSERT_TRUE(lenient.value && *lenient.value);
    EXPECT_EQ(**lenient.value, QList<TicketModel>{serverTicket("cached")});
}

}  // namespace
