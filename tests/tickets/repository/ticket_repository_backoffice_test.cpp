// The repository against the demo back office: online edits, field edits, the merged list.
#include "tickets/repository/ticket_repository_test_support.h"

#include "boxstore/failing_box.h"
#include "composition/dependency_injection.h"
#include "core/di/service_locator.h"
#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"
#include "services/storage/storage_service.h"
#include "support/backoffice_process.h"

using namespace quenla;
using namespace quenla::test;

namespace {

// Given both to the process, as its test token argument, and to the client through `LoggedIn`, so
// the two sides agree on it.
const QString kToken = QStringLiteral("ticket-repository-test-token");

// Unwraps two layers: `Got`, which holds either what the task threw or its result, and `Result`,
// which holds a value or a failure. A failure is recorded without ending the test and a default
// `T` comes back, so a caller that goes on to index into the answer has to assert its size first.
template <class T>
T ok(Got<Result<T>> got) {
    if (got.error) ADD_FAILURE() << thrown(got.error).message.toStdString();
    if (!got.value) return T{};
    if (!*got.value) {
        ADD_FAILURE() << got.value->error().toString().toStdString();
        return T{};
    }
    return **got.value;
}

inline void ok(Got<Result<void>>&) {}

// For edits that return nothing there is no value to unwrap, so both layers are only tested: the
// task produced a result, and that result is not a failure.
bool succeeded(const Got<Result<void>>& got) { return got.value && got.value->has_value(); }

// Passes the result through and raises the flag once the inner task has finished, so a test can
// tell whether a task is still under way without waiting for it. The flag is written through a
// pointer and must outlive the task. If the inner task throws, it stays false.
QCoro::Task<bool> noted(QCoro::Task<bool> task, bool* done) {
    const bool result = co_await std::move(task);
    *done = true;
    co_return result;
}

// Adds a running back office process and a link to it on top of the base fixture. `live` is
// declared last, so it is destroyed first, while the token source it points to still exists.
class RepoAgainstBackoffice : public RepoFixture {
protected:
    void SetUp() override {
        // Has to come first: the link built below uses the stores, the network and the queue that
        // the base fixture provides.
        RepoFixture::SetUp();
        backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        // The base URL is read only after a successful start. If the start fails, this fatal
        // assertion leaves `live` null, and GoogleTest then skips the test body that would
        // dereference it.
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        live = std::make_unique<Link>(settingsFor(backoffice.baseUrl()), local, *network, queue, &tokens);
    }
    // The back office's own copy.
    TicketModel there(const QString& uuid) { return *run(live->remote.getTicketById(uuid)).value; }

    BackofficeProcess backoffice;
    LoggedIn tokens{kToken, 1};
    std::unique_ptr<Link> live;
};

// Runs each kind of online edit on one ticket, then compares the cached copy with the back
// office's. What should remain is the first guest with tea and the second with cake; the water
// line and the third guest are added only to be deleted.
TEST_F(RepoAgainstBackoffice, OnlineEditsReachTheBackOfficeAndTheCacheFollows) {
    TicketRepositoryImpl& repo = live->repo;
    const TicketModel created = ok(run(repo.createTicket("in_the_institution", "31", 4)));
    // Fatal, because the guest at index 0 is read next. A new ticket already comes with one guest.
    ASSERT_EQ(created.guests.size(), 1);
    EXPECT_EQ(cached(created.uuid), created);
    const QString t = created.uuid;
    const QString g0 = created.guests.at(0).uuid;

    const TicketGuestModel g1 = ok(run(repo.addGuest(t)));
    const TicketProductModel tea = ok(run(repo.addProductToGuest(t, g0, 40, "Tea", 30, 2, std::nullopt, 1, false, "piece")));
    const TicketProductModel cake = ok(run(repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece")));
    // Two modifiers, so that one can have its quantity changed and the other be removed; exactly
    // one must be left at the end.
    const QList<ModifierPayload> payload{{5, "Lemon", 4, 1, std::nullopt}, {6, "Honey", 6, 1, std::nullopt}};
    const QList<TicketModifierModel> mods = ok(run(repo.addModifiers(t, g0, tea.uuid, payload)));
    ASSERT_EQ(mods.size(), 2);
    auto done = run(repo.changeModifierQuantity(t, g0, tea.uuid, mods.at(0).uuid, 2));
    EXPECT_TRUE(succeeded(done));
    done = run(repo.removeModifier(t, g0, tea.uuid, mods.at(1).uuid));
    EXPECT_TRUE(succeeded(done));
    ok(run(repo.changeProductQuantity(g0, tea.uuid, 3, t)));
    // The comment edit carries the line's quantity as well. Passing the 3 that was just set keeps
    // it; another number would change the line.
    ok(run(repo.changeProductComment(t, g0, tea.uuid, 3, "no sugar")));
    // The cake leaves the first guest, so it becomes the second guest's first line. The water is
    // added after it and deleted again, which is why the cake is expected at index 0 there.
    ok(run(repo.moveProductToGuest(cake.uuid, g0, g1.uuid, t)));
    const TicketProductModel water = ok(run(repo.addProductToGuest(t, g1.uuid, 42, "Water", 10, 1, std::nullopt, 1, false, "piece")));
    done = run(repo.deleteProduct(g1.uuid, water.uuid, t));
    EXPECT_TRUE(succeeded(done));
    const TicketGuestModel g2 = ok(run(repo.addGuest(t)));
    done = run(repo.deleteGuest(g2.uuid, t));
    EXPECT_TRUE(succeeded(done));
    ok(run(repo.changeComment(t, "window seat")));
    ok(run(repo.changeClient(t, 88)));
    ok(run(repo.changeStaff(t, 1)));
    ok(run(repo.changeType(t, "takeaway")));
    const TicketModel moved = ok(run(repo.changeTable(t, 9)));
    EXPECT_EQ(moved.tableId, 9);

    const TicketModel mine = *cached(t);
    const TicketModel theirs = there(t);
    // The sizes are asserted on both sides before the loops index into them.
    ASSERT_EQ(mine.guests.size(), 2);
    ASSERT_EQ(theirs.guests.size(), 2);
    // Guests and lines are matched by position, not looked up by uuid, so a different order in the
    // cache fails as well as different content.
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(mine.guests.at(g).uuid, theirs.guests.at(g).uuid);
        ASSERT_EQ(mine.guests.at(g).products.size(), theirs.guests.at(g).products.size());
        for (int l = 0; l < mine.guests.at(g).products.size(); ++l) {
            const TicketProductModel& a = mine.guests.at(g).products.at(l);
            const TicketProductModel& b = theirs.guests.at(g).products.at(l);
            EXPECT_EQ(a.uuid, b.uuid);
            EXPECT_EQ(a.quantity, b.quantity);
            EXPECT_EQ(a.modifiers, b.modifiers);
        }  // the demo back office does not send line comments back
    }
    EXPECT_EQ(mine.guests.at(0).products.at(0).comment, "no sugar");
    EXPECT_EQ(mine.guests.at(0).products.at(0).modifiers.size(), 1);
    EXPECT_EQ(mine.guests.at(1).products.at(0).uuid, cake.uuid);
    for (const TicketModel& x : {mine, theirs}) {
        EXPECT_EQ(x.comment, "window seat");
        EXPECT_EQ(x.clientId, 88);
        EXPECT_EQ(x.staffId, 1);
        EXPECT_EQ(x.type, TicketType::TAKEAWAY);
        EXPECT_EQ(x.tableId, 9);
    }
    // An edit the back office has accepted leaves nothing to send later: no queued operation, no
    // pending mark and no deferred field.
    EXPECT_TRUE(queue.operations(t).isEmpty());
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(local.getOfflineFieldUpdates(t));

    // Accepted by the back office, not stored here: the accepted edit is still reported.
    auto failing = std::make_shared<boxstore::FailingBox>(boxes.store().box("tickets"),
                                                          [](const boxstore::BoxWrite&) { return true; });
    // Swapped in only now, because the predicate makes each write to the tickets box fail and the
    // steps above needed their writes to be stored.
    boxes.store().replaceOpenBox("tickets", failing);
    const TicketGuestModel g3 = ok(run(repo.addGuest(t)));
    EXPECT_EQ(there(t).guests.last().uuid, g3.uuid);
    // Shows that the repository did try to store the new guest and that the write failed. Without
    // this the case could pass with no storage failure having happened.
    EXPECT_GT(failing->failedWrites(), 0);
}

// Offline field edits go into one JSON object per ticket, each under its own key. The test fills
// that object, then goes online and changes only the client, which must take out that key and
// leave the others.
TEST_F(RepoAgainstBackoffice, FieldEditsOfflineAreDeferredAndAnOnlineClientChangeDropsOnlyTheClient) {
    TicketRepositoryImpl& repo = live->repo;
    const TicketModel created = ok(run(repo.createTicket("in_the_institution", "32", std::nullopt)));
    const QString t = created.uuid;
    const QString g0 = created.guests.at(0).uuid;
    const TicketProductModel tea = ok(run(repo.addProductToGuest(t, g0, 40, "Tea", 30, 1, std::nullopt, 1, false, "piece")));

    // Going offline only after the ticket and its line were created online means the edits below
    // have a cached copy to change.
    connectivity->set(false);
    struct Row {
        const char* name;
        std::function<Got<Result<TicketModel>>()> edit;
        QString field;
        QJsonValue deferred;
        std::function<void(const TicketModel&)> check;
    };
    // The rows share one ticket, so later ones overwrite earlier ones: `clientId` is deferred
    // first as an explicit null for the detached client, then as 12. The type is deferred as the
    // text passed in, even where the model reads it differently: "qr_service" gives no type, while
    // "TAKEAWAY" in upper case is recognised.
    const Row rows[] = {
        {"comment", [&] { return run(repo.changeComment(t, "by the door")); }, "comment", "by the door",
         [](const TicketModel& x) { EXPECT_EQ(x.comment, "by the door"); }},
        {"client detached", [&] { return run(repo.changeClient(t, std::nullopt)); }, "clientId", QJsonValue(),
         [](const TicketModel& x) { EXPECT_EQ(x.clientId, std::nullopt); }},
        {"client", [&] { return run(repo.changeClient(t, 12)); }, "clientId", 12,
         [](const TicketModel& x) { EXPECT_EQ(x.clientId, 12); }},
        {"staff", [&] { return run(repo.changeStaff(t, 2)); }, "staffId", 2,
         [](const TicketModel& x) { EXPECT_EQ(x.staffId, 2); }},
        {"type, QR service", [&] { return run(repo.changeType(t, "qr_service")); }, "type", "qr_service",
         [](const TicketModel& x) { EXPECT_EQ(x.type, std::nullopt); }},
        {"type, upper case", [&] { return run(repo.changeType(t, "TAKEAWAY")); }, "type", "TAKEAWAY",
         [](const TicketModel& x) { EXPECT_EQ(x.type, TicketType::TAKEAWAY); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TicketModel got = ok(row.edit());
        row.check(got);
        // The returned ticket and the cached one are checked alike, since the edit must show in
        // both while offline.
        row.check(*cached(t));
        const QJsonObject fields = local.getOfflineFieldUpdates(t).value_or(QJsonObject{});
        EXPECT_TRUE(fields.contains(row.field));
        EXPECT_EQ(fields.value(row.field), row.deferred);
    }
    // The line was created with quantity 1, so this one call changes the quantity to 2 along with
    // the comment.
    const TicketProductModel line = ok(run(repo.changeProductComment(t, g0, tea.uuid, 2, "hot")));
    EXPECT_EQ(line.comment, "hot");
    EXPECT_EQ(line.quantity, 2);
    // The key holds both the guest and the line, so comments on different lines of a ticket do not
    // overwrite each other in the shared object.
    const QString lineKey = "productComment_" + g0 + "_" + tea.uuid;
    EXPECT_EQ(local.getOfflineFieldUpdates(t)->value(lineKey).toObject(),
              (QJsonObject{{"comment", "hot"}, {"quantity", 2}, {"guestUuid", g0}, {"productUuid", tea.uuid}}));
    // With no such line in the cache the call fails, yet the edit is still deferred under its key,
    // as the check on the stored fields shows.
    const auto missing = run(repo.changeProductComment(t, g0, "no-such-line", 1, "x"));
    EXPECT_EQ(*missing.value, std::unexpected(CacheFailure("Product not found in local cache")));
    EXPECT_TRUE(local.getOfflineFieldUpdates(t)->contains("productComment_" + g0 + "_no-such-line"));
    // Field edits queue nothing and mark the ticket pending with its owner record.
    EXPECT_TRUE(queue.operations(t).isEmpty());
    EXPECT_EQ(pending(), QStringList{t});
    EXPECT_EQ(owner(t), expectedOwner());
    // A table change is not deferred: offline it fails with a network failure.
    const auto table = run(repo.changeTable(t, 3));
    EXPECT_EQ(*table.value, std::unexpected(NetworkFailure("No internet connection")));

    connectivity->set(true);
    // Client 12 is still deferred at this point. Once the back office has accepted 44, the old
    // value must go, or a later replay would put 12 back over it.
    const TicketModel after = ok(run(repo.changeClient(t, 44)));
    EXPECT_EQ(after.clientId, 44);
    EXPECT_EQ(there(t).clientId, 44);
    const QJsonObject fields = *local.getOfflineFieldUpdates(t);
    EXPECT_FALSE(fields.contains("clientId"));
    // The deferred comment has not been sent yet, so it has to survive the client change, as do
    // the line comment and the `updatedAt` entry kept in the same object.
    EXPECT_EQ(fields.value("comment"), "by the door");
    EXPECT_TRUE(fields.contains(lineKey));
    EXPECT_TRUE(fields.contains("updatedAt"));
}

// Tells apart a request that never got through, where field edits are kept locally, from one the
// back office answered with a refusal, where nothing is kept. It ends with a ticket that exists
// only at the back office.
TEST_F(RepoAgainstBackoffice, FieldEditsOnlineWhenTheTransportFailsOrNothingIsCached) {
    const TicketModel created = ok(run(live->repo.createTicket("in_the_institution", "33", std::nullopt)));
    const QString t = created.uuid;
    const QString g0 = created.guests.at(0).uuid;
    const TicketProductModel tea =
        ok(run(live->repo.addProductToGuest(t, g0, 40, "Tea", 30, 1, std::nullopt, 1, false, "piece")));
    // Taken before the edits through `refused`, to show afterwards that they left the guests and
    // the table alone.
    const TicketModel before = *cached(t);

    // A refused connection keeps a ticket-field edit here for the replay, as it does a line edit.
    struct FieldRow {
        const char* name;
        std::function<QCoro::Task<Result<TicketModel>>()> edit;
        QString field;
        QJsonValue value;
        std::function<bool(const TicketModel&)> shows;
    };
    const FieldRow fieldRows[] = {
        {"comment", [&] { return refused->repo.changeComment(t, "x"); }, "comment", "x",
         [](const TicketModel& m) { return m.comment == "x"; }},
        {"client", [&] { return refused->repo.changeClient(t, 5); }, "clientId", 5,
         [](const TicketModel& m) { return m.clientId == 5; }},
        {"staff", [&] { return refused->repo.changeStaff(t, 2); }, "staffId", 2,
         [](const TicketModel& m) { return m.staffId == 2; }},
        {"type", [&] { return refused->repo.changeType(t, "delivery"); }, "type", "delivery",
         [](const TicketModel& m) { return m.type == TicketType::DELIVERY; }},
    };
    for (const FieldRow& row : fieldRows) {
        SCOPED_TRACE(row.name);
        const auto got = run(row.edit());
        // The error text is read only when there is a result, so a task that threw fails here with
        // an empty message rather than through a bad dereference.
        ASSERT_TRUE(got.value && *got.value) << (got.value ? got.value->error().toString().toStdString() : "");
        EXPECT_TRUE(row.shows(**got.value));
        EXPECT_TRUE(row.shows(*cached(t)));
        const std::optional<QJsonObject> deferred = local.getOfflineFieldUpdates(t);
        ASSERT_TRUE(deferred);
        EXPECT_EQ(deferred->value(row.field), row.value);
        EXPECT_TRUE(pending().contains(t));
        EXPECT_EQ(owner(t), expectedOwner());
    }
    EXPECT_EQ(cached(t)->guests, before.guests);
    // The back office already knows this ticket; edits that could not be sent must not make it
    // count as one that exists only here.
    EXPECT_FALSE(refused->repo._localOnly(t));
    // The table change needs the back office.
    const auto failed = run(refused->repo.changeTable(t, 2));
    ASSERT_FALSE(*failed.value);
    EXPECT_TRUE(is<NetworkFailure>(failed.value->error())) << failed.value->error().toString().toStdString();
    EXPECT_EQ(cached(t)->tableId, before.tableId);

    // The line comment is kept here instead.
    const TicketProductModel line = ok(run(refused->repo.changeProductComment(t, g0, tea.uuid, 4, "iced")));
    EXPECT_EQ(line.comment, "iced");
    // The quantity passed with the comment is stored too: the line goes from 1 to 4.
    EXPECT_EQ(cached(t)->guests.at(0).products.at(0).quantity, 4);
    EXPECT_TRUE(local.getOfflineFieldUpdates(t)->contains("productComment_" + g0 + "_" + tea.uuid));

    // Refused by the back office: its message, nothing stored.
    const auto refusedByServer = run(live->repo.changeProductComment(t, g0, "no-such-line", 1, "x"));
    ASSERT_TRUE(refusedByServer.value && !*refusedByServer.value);
    EXPECT_TRUE(is<ServerFailure>(refusedByServer.value->error()));
    EXPECT_FALSE(local.getOfflineFieldUpdates(t)->contains("productComment_" + g0 + "_no-such-line"));

    // A ticket the till has not cached: the comment change answers with a stand-in, stores nothing.
    const QString elsewhere = QStringLiteral("4a8d3c1e-0b2f-4e6a-9c7d-1f2e3d4c5b6a");
    // Created through the remote source directly, bypassing the repository, so the back office has
    // the ticket and the cache does not.
    ASSERT_TRUE(run(live->remote.createTicket(std::nullopt, "34", "takeaway", elsewhere,
                                              QStringLiteral("4a8d3c1e-0b2f-4e6a-9c7d-000000000001"))).value);
    const TicketModel standIn = ok(run(live->repo.changeComment(elsewhere, "call first")));
    EXPECT_EQ(standIn.uuid, elsewhere);
    EXPECT_EQ(standIn.comment, "call first");
    EXPECT_TRUE(standIn.guests.isEmpty());
    EXPECT_FALSE(cached(elsewhere));
    EXPECT_EQ(there(elsewhere).comment, "call first");
    // The table change keeps the back office's answer when nothing was cached.
    EXPECT_EQ(ok(run(live->repo.changeTable(elsewhere, 6))).tableId, 6);
    EXPECT_EQ(cached(elsewhere)->tableId, 6);
}

// Reduces the ticket result to success or failure so that `noted`, which takes a task of bool, can
// wrap it. The ticket itself is dropped; the test reads the cached copy instead.
QCoro::Task<bool> settled(QCoro::Task<Result<TicketModel>> task) {
    const Result<TicketModel> got = co_await std::move(task);
    co_return got.has_value();
}

// A field edit or a completion whose answer comes late keeps what was cached meanwhile: it
// changes only its own field of the copy as it is after the answer.
TEST_F(RepoAgainstBackoffice, ASlowFieldEditKeepsWhatWasCachedMeanwhile) {
    TicketRepositoryImpl& repo = live->repo;
    // `edit` takes the uuid because each row works on a ticket of its own, and `route` names the
    // request to be slowed for that row.
    struct Row {
        const char* name;
        QString route;
        std::function<QCoro::Task<Result<TicketModel>>(const QString&)> edit;
        std::function<void(const TicketModel&)> check;
    };
    const Row rows[] = {
        {"comment", "/fields$", [&](const QString& t) { return repo.changeComment(t, "late comment"); },
         [](const TicketModel& x) { EXPECT_EQ(x.comment, "late comment"); }},
        {"client", "/fields$", [&](const QString& t) { return repo.changeClient(t, 71); },
         [](const TicketModel& x) { EXPECT_EQ(x.clientId, 71); }},
        {"staff", "/fields$", [&](const QString& t) { return repo.changeStaff(t, 2); },
         [](const TicketModel& x) { EXPECT_EQ(x.staffId, 2); }},
        {"type", "/fields$", [&](const QString& t) { return repo.changeType(t, "delivery"); },
         [](const TicketModel& x) { EXPECT_EQ(x.type, TicketType::DELIVERY); }},
        {"completion", "/complete$",
         [&](const QString& t) {
             return repo.completeTicket(t, "takeaway", "cash", false, std::nullopt, 0, std::nullopt, false, false);
         },
         [](const TicketModel& x) { EXPECT_EQ(x.status, TicketStatus::COMPLETED); }},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each row its own ticket number: 60 for the first, 61 for the second, up to 64 for
        // the completion.
        const TicketModel created = ok(run(repo.createTicket("in_the_institution", QString::number(60 + n++), std::nullopt)));
        const QString t = created.uuid;
        const QString g0 = created.guests.at(0).uuid;
        ok(run(repo.addProductToGuest(t, g0, 40, "Tea", 30, 1, std::nullopt, 1, false, "piece")));
        // Delays only the PATCH on this row's route, by 800 ms, so the change made meanwhile can
        // finish first. It must be set before the edit starts.
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{QJsonObject{{"method", "PATCH"}, {"path", row.route}, {"ms", 800}}}}});
        bool done = false;
        // A QCoro task starts running when it is created, so the edit is already under way here
        // and is awaited only further down.
        auto editing = noted(settled(row.edit(t)), &done);
        // Meanwhile the till adds a line (before a completion: writes the cached copy).
        QString meanwhile;
        if (QString(row.name) == "completion") {
            TicketModel changed = *cached(t);
            changed.guests[0].products[0].comment = QStringLiteral("written meanwhile");
            cache(changed);
            meanwhile = changed.guests.at(0).products.at(0).uuid;
        } else {
            meanwhile = ok(run(repo.addProductToGuest(t, g0, 41, "Cake", 55, 1, std::nullopt, 1, false, "piece"))).uuid;
        }
        // Proves the overlap: if the edit had already finished, the checks below would pass
        // without testing anything about a late answer.
        EXPECT_FALSE(done);
        const auto got = run(std::move(editing));
        // Lifts the delay again so that it does not carry over into the next row.
        backoffice.hook("POST", "slow", {{"routes", QJsonArray{}}});
        ASSERT_TRUE(got.value);
        EXPECT_TRUE(*got.value);
        const TicketModel mine = *cached(t);
        row.check(mine);
        // Each entry is the line's uuid, followed by a slash and the comment if it has one, so one
        // list serves to look for both the line and the text written meanwhile.
        QStringList lines;
        for (const TicketProductModel& l : mine.guests.at(0).products)
            lines << l.uuid + (l.comment ? "/" + *l.comment : QString());
        // Exactly one match: the line was neither lost when the late answer was stored nor added
        // twice.
        EXPECT_TRUE(lines.filter(meanwhile).size() == 1) << lines.join(", ").toStdString();
        if (QString(row.name) == "completion") EXPECT_TRUE(lines.filter("written meanwhile").size() == 1);
        else EXPECT_EQ(mine.guests.at(0).products.size(), there(t).guests.at(0).products.size());
    }
}

// Sets up one ticket for each case of the merge: `a` changed only in the cache, `b` edited
// offline, `c` untouched and `mine` created offline. The merged list must show the local state of
// all but `c`, the strict list none of it.
TEST_F(RepoAgainstBackoffice, TheListMergesPendingLocalCopiesAndTheStrictListDoesNot) {
    TicketRepositoryImpl& repo = live->repo;
    const TicketModel a = ok(run(repo.createTicket("takeaway", "1", std::nullopt)));
    const TicketModel b = ok(run(repo.createTicket("takeaway", "2", std::nullopt)));
    const TicketModel c = ok(run(repo.createTicket("takeaway", "3", std::nullopt)));
    // Read past the repository, as the reference for both the content and the order of the lists
    // below.
    const QList<TicketModel> fromServer = *run(live->remote.getTickets()).value;
    ASSERT_EQ(fromServer.size(), 3);
    // Nothing pending: the list exactly as the back office sent it.
    EXPECT_EQ(ok(run(repo.getTickets())), fromServer);

    // Closed here, still open there: the local copy is listed.
    TicketModel paidHere = a;
    paidHere.status = TicketStatus::PAID;
    // The paid status is written to the cache alone, so the back office still has the ticket open.
    // The mark on the next line makes the copy count as pending.
    cache(paidHere);
    local.markTicketForSync(a.uuid);
    // An edit queued for b: its local copy is listed.
    connectivity->set(false);
    const TicketGuestModel extra = ok(run(repo.addGuest(b.uuid)));
    // Created here: listed after the server's tickets, once.
    const TicketModel mine = ok(run(repo.createTicket("takeaway", "4", std::nullopt)));
    // Back online before listing, so that the merge has the back office's tickets to work with.
    connectivity->set(true);

    const QList<TicketModel> merged = ok(run(repo.getTickets()));
    ASSERT_EQ(merged.size(), 4);
    // Local copies replace the server's in place, so index i must be the same ticket in both
    // lists. The one created here comes after them, at index 3.
    for (int i = 0; i < 3; ++i) {
        const QString uuid = fromServer.at(i).uuid;
        SCOPED_TRACE(uuid.toStdString());
        if (uuid == a.uuid) {
            EXPECT_EQ(merged.at(i).status, TicketStatus::PAID);
        } else if (uuid == b.uuid) {
            EXPECT_EQ(merged.at(i).guests.last().uuid, extra.uuid);
        } else {
            EXPECT_EQ(merged.at(i), fromServer.at(i));
        }
    }
    EXPECT_EQ(merged.at(3).uuid, mine.uuid);

    // The strict list is the back office's own, and c, a and b are as it says.
    const QList<TicketModel> strict = ok(run(repo.getTicketsStrict()));
    ASSERT_EQ(strict.size(), 3);
    for (const TicketModel& x : strict) {
        EXPECT_NE(x.uuid, mine.uuid);
        if (x.uuid == a.uuid) {
            EXPECT_EQ(x.status, TicketStatus::OPEN);
        }
        if (x.uuid == b.uuid) {
            EXPECT_EQ(x.guests.size(), 1);
        }
    }
    // Counts `a`, `b` and `mine`; `c` has no local change.
    EXPECT_EQ(ok(run(repo.getPendingSyncCount())), 3);

    // Once the back office has the ticket made here, it is not appended a second time.
    ASSERT_TRUE(run(live->remote.createTicket(std::nullopt, mine.number, "takeaway", mine.uuid, mine.guests.at(0).uuid)).value);
    const QList<TicketModel> again = ok(run(repo.getTickets()));
    EXPECT_EQ(again.size(), 4);
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [&](const TicketModel& x) { return x.uuid == mine.uuid; }), 1);
    (void)c;
}

// The locator builds the repository with the owner record read from the stores.
TEST(TicketRepositoryInLocator, StoresTheOwnerRecordFromTheSessionWithTheTokenDigested) {
    // The locator is shared by the whole process, so it is emptied before the setup and again at
    // the end to keep registrations from leaking between tests.
    serviceLocator().reset();
    QTemporaryDir folder;
    BoxStoreService boxes({folder.filePath("support"), folder.filePath("documents")});
    boxes.init();
    DependencyInputs inputs;
    inputs.preferences = std::make_shared<prefs::MemoryPreferencesStore>();
    inputs.secureStore = std::make_shared<securestore::MemorySecureStore>();
    inputs.boxes = &boxes;
    // Starts offline, so the ticket is created locally, without a back office.
    inputs.connectivitySource = [] {
        auto source = std::make_unique<HandConnectivity>();
        source->set(false);
        return source;
    };
    setupDependencyInjection(inputs);
    StorageService& storage = serviceLocator().get<StorageService>();
    storage.saveInstitutionToken(QStringLiteral("token-from-the-login"));
    storage.saveCashRegisterId(6);
    // Text that is not a number, to cover an unusable user id: the ticket gets staff 0, while the
    // owner record holds null.
    storage.saveUserId(QStringLiteral("not a number"));

    TicketRepository& repo = serviceLocator().get<TicketRepository>();
    const auto got = run(repo.createTicket("takeaway", "8", std::nullopt));
    ASSERT_TRUE(got.value && *got.value);
    const QString uuid = (*got.value)->uuid;
    EXPECT_EQ((*got.value)->staffId, 0);
    // The owner record holds the SHA-256 digest of the institution token in place of the token
    // itself.
    EXPECT_EQ(serviceLocator().get<TicketLocalDataSource>().getTicketOwner(uuid),
              (QJsonObject{{"institution", sha256("token-from-the-login")}, {"cashRegisterId", 6}, {"staffId", QJsonValue()}}));
    // The registered services were set up with a pointer to `boxes`, so they are released before
    // its store is closed and the object goes out of scope.
    serviceLocator().reset();
    boxes.store().closeAll();
}

}  // namespace
