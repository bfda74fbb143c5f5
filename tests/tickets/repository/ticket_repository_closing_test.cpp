// Completion, cancellation, kitchen sends and the back-office-only operations of the ticket
// repository without the back office, over the real local store.
#include "tickets/repository/ticket_repository_test_support.h"

#include "boxstore/failing_box.h"

using namespace quenla;
using namespace quenla::test;

namespace {

// Unwraps the two layers a driven task gives: the thrown-error flag of Got and the optional value
// inside it. A throw is reported with ADD_FAILURE, which doesn't stop the test, and a missing
// value becomes a ServerFailure. The caller therefore always gets a Result it can test and print,
// and never dereferences an empty optional.
template <class T>
Result<T> result(Got<Result<T>> got) {
    if (got.error) ADD_FAILURE() << "threw";
    if (!got.value) return std::unexpected(ServerFailure("no value"));
    return *got.value;
}

// Keeps the full toString form, so a failed assertion prints more than the bare message.
QString text(const Failure& f) { return f.toString(); }

// The trailing Z is tested separately because QDateTime also parses an ISO time with no zone or
// with an offset. "2024-01-01T10:00:00.000" would parse, yet it is rejected here. A missing key
// gives an empty string and fails as well.
bool isUtcTime(const QJsonValue& v) {
    const QString s = v.toString();
    return s.endsWith('Z') && QDateTime::fromString(s, Qt::ISODateWithMs).isValid();
}

// Both ways of losing the back office go through one fixture, so a test can loop over them and
// demand the same local outcome. The helpers read the stored records directly, so the tests see
// what the replay would find and not only what the call returned.
class Closing : public RepoFixture {
protected:
    // The link whose requests never arrive: the till switched offline, or a refused connection.
    Link& offlineLink(bool refusedConnection) {
        // For the refused connection the till must believe it is online, or the call would take
        // the offline road at once and never try the socket. For the other case connectivity goes
        // false and the scripted link is used, whose server would record any request that slipped
        // out.
        connectivity->set(refusedConnection);
        return refusedConnection ? *refused : *scripted;
    }
    // The key isn't always a ticket uuid. Cancels are looked up under "pending-cancel::" plus the
    // uuid and kitchen comments under "runner-comment::" plus the uuid, all through this same
    // call.
    std::optional<QJsonObject> completion(const QString& id) { return local.getOfflineCompletionData(id); }
    // Wraps the open tickets box so that its rule refuses each write, while the copy already
    // stored can still be read. Call it after the ticket has been cached, because the set-up write
    // would be refused too. It doesn't put the real box back, so it suits a test that ends soon
    // after.
    void failTicketWrites() {
        auto failing = std::make_shared<boxstore::FailingBox>(boxes.store().box("tickets"),
                                                              [](const boxstore::BoxWrite&) { return true; });
        boxes.store().replaceOpenBox("tickets", failing);
    }
};

// ---- completion ----

TEST_F(Closing, CompletingWithoutTheBackOfficeClosesTheCachedTicketAndRecordsItForTheReplay) {
    // Each row gives the codes sent to completeTicket and the enum values expected on the cached
    // ticket. They are kept apart because a code may have no enum: "mixed" and "qr_service" leave
    // the enum fields empty, while payTypeCode and the stored record still hold the original text.
    struct Row {
        const char* name;
        bool refusedConnection;
        QString uuid;
        QString ticketType;
        QString payType;
        std::optional<QList<PaymentLine>> payments;
        std::optional<qint64> clientId;
        std::optional<TicketType> type;
        std::optional<TicketPayType> pay;
    };
    // The sums are whole numbers, so the expected JSON further down can be written with 20 and 14.
    // The order matters too, since the stored array is compared element by element.
    const QList<PaymentLine> split{{"cash", 20}, {"card", 14}};
    const Row rows[] = {
        {"offline, card, two payments, a client", false, "server-1", "takeaway", "card", split, 55,
         TicketType::TAKEAWAY, TicketPayType::CARD},
        {"offline, mixed and QR service have no enum value", false, "server-2", "qr_service", "mixed",
         QList<PaymentLine>{}, std::nullopt, std::nullopt, std::nullopt},
        {"refused connection", true, "server-3", "in_the_institution", "cash", std::nullopt, std::nullopt,
         TicketType::IN_THE_INSTITUTION, TicketPayType::CASH},
        {"ticket made here, back office up", false, "offline-1-2-3", "delivery", "institution_pay", std::nullopt, 9,
         TicketType::DELIVERY, TicketPayType::INSTITUTION_PAY},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Link& link = offlineLink(row.refusedConnection);
        // offlineLink has just switched the till offline; this puts it back online for the ticket
        // made here. The "offline-" uuid alone must then keep the completion local, and the empty
        // request list at the end of the test proves that it did.
        if (row.uuid.startsWith("offline-")) connectivity->set(true);
        TicketModel before = serverTicket(row.uuid);
        before.clientId = 77;  // cleared when the completion names no client
        before.comment = "window";
        // The cached copy is needed before the call: completing without the back office works on
        // this copy, and a ticket that isn't cached is refused, as the next test shows.
        cache(before);

        const auto got = result(run(link.repo.completeTicket(row.uuid, row.ticketType, row.payType, true, row.payments,
                                                             12.5, row.clientId, true, true)));
        ASSERT_TRUE(got) << text(got.error()).toStdString();
        const TicketModel closed = *got;
        // Starts from the ticket as it was and changes only the fields a completion may touch. The
        // whole-object comparison below then also catches a field that was altered by accident,
        // such as the comment "window" or the guests.
        TicketModel expected = before;
        expected.status = TicketStatus::COMPLETED;
        expected.completedType = TicketCompletedType::PAID;
        expected.type = row.type;
        expected.payType = row.pay;
        expected.payTypeCode = row.payType;
        // Copied as an optional, so a row without a client expects the earlier client 77 to be
        // gone and not kept.
        expected.clientId = row.clientId;
        expected.discountPercent = 12.5;
        expected.price = 29.75;  // the total paid: tea 30 with lemon 4, less 12.5 %
        ASSERT_TRUE(closed.closeAt);
        EXPECT_TRUE(isUtcTime(*closed.closeAt)) << closed.closeAt->toStdString();
        // The closing time comes from the running clock and can't be predicted. It is checked for
        // form first and then copied into the expectation, so that the equality covers all the
        // other fields.
        expected.closeAt = closed.closeAt;
        EXPECT_EQ(closed, expected);
        // The caller and the cache must hold the same ticket. Otherwise the screen would show one
        // closing and the next read another.
        EXPECT_EQ(cached(row.uuid), closed);

        const std::optional<QJsonObject> record = completion(row.uuid);
        ASSERT_TRUE(record);
        // The record must match key for key, so an extra or missing key fails. A completion
        // without a client still writes "clientId" as an explicit null. The time is taken from the
        // record itself and has its own check below.
        QJsonObject want{{"ticketType", row.ticketType},
                         {"payType", row.payType},
                         {"isFiscal", true},
                         {"discountPercent", 12.5},
                         {"shouldBeFiscalByQueue", true},
                         {"printTicket", true},
                         {"clientId", row.clientId ? QJsonValue(*row.clientId) : QJsonValue()},
                         {"completedAt", record->value("completedAt")}};
        // The "payments" key is expected only for a list with entries. The second row passes an
        // empty list and the last two pass none at all; all three must leave the key out rather
        // than store an empty array.
        if (row.payments && !row.payments->isEmpty())
            want.insert("payments", QJsonArray{QJsonObject{{"payType", "cash"}, {"sum", 20}},
                                               QJsonObject{{"payType", "card"}, {"sum", 14}}});
        EXPECT_EQ(*record, want);
        EXPECT_TRUE(isUtcTime(record->value("completedAt")));
        // The record alone isn't enough: the ticket must also be in the pending set and have an
        // owner record, so the test asks for all three together.
        EXPECT_TRUE(pending().contains(row.uuid));
        EXPECT_EQ(owner(row.uuid), expectedOwner());
        // The set holds tickets whose offline path is running. A uuid left behind would keep the
        // ticket in local mode after the connection returns, so each road must take its entry out
        // again.
        EXPECT_TRUE(link.repo.switching().isEmpty());
    }
    // Checked once after all rows, since the list only grows. It also covers the refused row,
    // whose link points to another address than this server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// A local completion has nothing to close without a cached copy, so it fails before anything is
// written. The error is the cache's own message in both cases, even after a refused connection,
// where a guest or line edit of a ticket not cached reports the transport error instead.
TEST_F(Closing, CompletingALocalTicketThatIsNotCachedFailsAndQueuesNothing) {
    for (const bool refusedConnection : {false, true}) {
        SCOPED_TRACE(refusedConnection ? "refused connection" : "offline");
        Link& link = offlineLink(refusedConnection);
        const auto got = result(run(link.repo.completeTicket("nowhere", "takeaway", "cash", false, std::nullopt, 0,
                                                             std::nullopt, true, true)));
        // Compared as a whole Result, so the failure's type and its text both have to match.
        EXPECT_EQ(got, Result<TicketModel>(std::unexpected(CacheFailure("Ticket not found in local cache"))));
        // A record, mark or owner left here would belong to a completion the cashier was told had
        // failed.
        EXPECT_FALSE(completion("nowhere"));
        EXPECT_FALSE(pending().contains("nowhere"));
        EXPECT_FALSE(owner("nowhere"));
    }
}

// A completion that cannot be stored here leaves no part of it: no closed copy, no record, no mark.
TEST_F(Closing, AnOfflineCompletionThatCannotBeStoredLeavesNothingBehind) {
    connectivity->set(false);
    const TicketModel before = cache(serverTicket("server-1"));
    // Only the tickets box refuses; the queue box still takes writes. This is the case where a
    // record or mark could land while the closed copy doesn't, so the checks below look at each of
    // them.
    failTicketWrites();
    const auto got = result(run(scripted->repo.completeTicket("server-1", "takeaway", "cash", false, std::nullopt, 0,
                                                              std::nullopt, true, true)));
    ASSERT_FALSE(got);
    EXPECT_TRUE(is<CacheFailure>(got.error())) << text(got.error()).toStdString();
    // The copy is still open and equal to the one cached at the start, so the cashier can try the
    // completion again.
    EXPECT_EQ(cached("server-1"), before);
    EXPECT_FALSE(completion("server-1"));
    EXPECT_FALSE(pending().contains("server-1"));
    EXPECT_FALSE(owner("server-1"));
}

// A refusal of the back office fails the closing and writes nothing here; a completion or cancel
// whose answer was lost and whose ticket cannot be read back may have been made, and is kept as
// made: closed here and recorded for the replay, which reads it back. A kitchen send whose answer
// was lost and that the list of sent lines does not show goes once more, under its name.
TEST_F(Closing, ARefusalFailsTheClosingWithoutRecordsAndOneThatMayHaveBeenMadeIsKeptAsMade) {
    struct Row {
        const char* name;
        bool late;
        std::function<QCoro::Task<std::optional<Failure>>(TicketRepositoryImpl&)> call;
        Failure refusal;
    };
    // The three calls return Results of different types, and std::function needs one signature.
    // This wrapper drops the value and keeps only the failure, with nullopt for success. The task
    // is taken by value and moved, so it lives in the coroutine's own frame while it is awaited.
    const auto failureOf = [](auto task) -> QCoro::Task<std::optional<Failure>> {
        auto r = co_await std::move(task);
        if (r) co_return std::nullopt;
        co_return r.error();
    };
    // The fields are the line uuid, product id, quantity, workshop and modifiers, in that order.
    const QList<RunnerProductPayload> lines{{"l0", 40, 1, 1, {}}};
    const Row rows[] = {
        {"complete", false,
         [&](auto& r) { return failureOf(r.completeTicket("server-1", "takeaway", "cash", false, std::nullopt, 0, std::nullopt, true, true)); },
         ServerFailure("Server error: Ticket is closed")},
        {"cancel", false, [&](auto& r) { return failureOf(r.deleteTicket("server-1", QString("why"), "guest_left")); },
         ServerFailure("Server error: Ticket is closed")},
        {"send to runners", false, [&](auto& r) { return failureOf(r.sendToRunners("server-1", QString("hot"), lines)); },
         ServerFailure("Server error: Ticket is closed")},
    };
    for (const Row& row : rows) {
        for (const bool late : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (late ? ", time-out" : ", refused"));
            // Caching the ticket again undoes the round before. After the late completion, for
            // instance, the stored copy is COMPLETED, and this write makes it an open ticket for
            // the next round.
            const TicketModel before = cache(serverTicket("server-1"));
            ScriptedReply reply = ScriptedReply::json(409, QJsonObject{{"message", "Ticket is closed"}});
            if (late) {
                reply = ScriptedReply::json(200, QJsonObject{});
                // The delay is longer than the receive time-out of the slow link, so the request
                // does reach the server but its answer is lost. That differs from a refused
                // connection, where nothing was sent and the call can go local without doubt.
                reply.delayMs = 1500;
            }
            const bool kitchen = QByteArray(row.name) == "send to runners";
            // A kitchen send reads what the kitchen has before it, and after a lost answer.
            if (kitchen) server.enqueue(ScriptedReply::json(200, QJsonArray{}));
            server.enqueue(reply);
            if (kitchen && late) {
                server.enqueue(ScriptedReply::json(200, QJsonArray{}));
                server.enqueue(ScriptedReply::json(201, QJsonObject{}));
            }
            Link& link = late ? *slow : *scripted;
            const std::optional<Failure> failure = QCoro::waitFor(row.call(link.repo));
            if (late && kitchen) {
                EXPECT_FALSE(failure) << text(*failure).toStdString();
                QStringList sends;
                // Requests pile up over the whole test, so only the last two runner posts belong
                // to this round. The refused round before it added one and this one adds two,
                // giving three. Equal uuids on the last two show that the repeat carries the name
                // of the first send.
                for (const RecordedRequest& r : server.requests())
                    if (r.method == "POST" && r.path.endsWith("/runners")) sends << r.json().toObject().value("uuid").toString();
                ASSERT_GE(sends.size(), 2);
                EXPECT_EQ(sends.last(), sends.at(sends.size() - 2)) << "the same send";
                // The repeated send was accepted, so nothing may be kept for the replay; a stored
                // line would go to the kitchen a second time.
                EXPECT_FALSE(local.getPendingRunnerData("server-1"));
                EXPECT_FALSE(pending().contains("server-1"));
                continue;
            }
            if (late && !kitchen) {
                const bool completing = QByteArray(row.name) == "complete";
                // A completion is recorded under the ticket's own uuid and a cancel under a
                // prefixed key. The two records can be told apart in one store, while the pending
                // set names the plain uuid for both.
                const QString record = completing ? QStringLiteral("server-1") : QStringLiteral("pending-cancel::server-1");
                // No reply holding the ticket is scripted for the read-back, so the call can't
                // learn whether the closing was made. It reports success and keeps the closing
                // locally.
                EXPECT_FALSE(failure) << text(*failure).toStdString();
                ASSERT_TRUE(cached("server-1"));
                EXPECT_EQ(cached("server-1")->status, completing ? TicketStatus::COMPLETED : TicketStatus::CANCELED);
                EXPECT_TRUE(completion(record));
                EXPECT_TRUE(pending().contains("server-1"));
                // The next round uses the same uuid and expects no record and no pending mark.
                // Without this clean-up the refused cancel would trip over what the late
                // completion left.
                local.removeOfflineCompletionData(record);
                local.removeTicketFromSync("server-1");
                local.removeTicketOwner("server-1");
                continue;
            }
            ASSERT_TRUE(failure);
            EXPECT_EQ(*failure, row.refusal) << text(*failure).toStdString();
            // An answered refusal is final: the copy stays as it was, and none of the stores below
            // may hold a trace. A trace would make the replay repeat something the back office has
            // already turned down.
            EXPECT_EQ(cached("server-1"), before);
            EXPECT_FALSE(completion("server-1"));
            EXPECT_FALSE(completion("pending-cancel::server-1"));
            EXPECT_FALSE(completion("runner-comment::server-1"));
            EXPECT_FALSE(local.getPendingRunnerData("server-1"));
            EXPECT_FALSE(pending().contains("server-1"));
        }
    }
}

// ---- cancellation ----

TEST_F(Closing, CancellingWithoutTheBackOfficeRecordsTheCancelAndClosesTheCachedCopy) {
    // The row separates the reason as the caller gives it from the enum the cached ticket should
    // show, because the stored record must keep the caller's text unchanged.
    struct Row {
        const char* name;
        bool refusedConnection;
        bool isCached;
        std::optional<QString> comment;
        QString reason;
        TicketCompletedType completed;
    };
    // The reason is matched without regard to case, so "INSTITUTION_PAID" finds its enum. A reason
    // the till doesn't know, "spilled", falls back to STAFF_MISTAKE on the cached copy. In both
    // rows the record still carries the original spelling.
    const Row rows[] = {
        {"offline, guest left", false, true, QString("walked out"), "guest_left", TicketCompletedType::GUEST_LEFT},
        {"offline, no comment keeps the cached one", false, true, std::nullopt, "no_show", TicketCompletedType::NO_SHOW},
        {"refused connection, unknown reason", true, true, QString("?"), "spilled", TicketCompletedType::STAFF_MISTAKE},
        {"refused connection, reason in capitals", true, true, std::nullopt, "INSTITUTION_PAID",
         TicketCompletedType::INSTITUTION_PAID},
        {"offline, not cached", false, false, QString("x"), "paid", TicketCompletedType::PAID},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Link& link = offlineLink(row.refusedConnection);
        // Each row has its own uuid, so records and marks of an earlier row can't satisfy the
        // checks of a later one.
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        TicketModel before = serverTicket(uuid);
        before.comment = "old comment";
        if (row.isCached) cache(before);

        const auto got = result(run(link.repo.deleteTicket(uuid, row.comment, row.reason)));
        ASSERT_TRUE(got) << text(got.error()).toStdString();

        const std::optional<QJsonObject> record = completion("pending-cancel::" + uuid);
        ASSERT_TRUE(record);
        // A cancel without a comment stores an explicit null. The record therefore says that no
        // comment was given, although the cached copy goes on showing the old one.
        EXPECT_EQ(*record, (QJsonObject{{"reason", row.reason},
                                        {"comment", row.comment ? QJsonValue(*row.comment) : QJsonValue()},
                                        {"canceledAt", record->value("canceledAt")}}));
        EXPECT_TRUE(isUtcTime(record->value("canceledAt")));
        EXPECT_TRUE(pending().contains(uuid));
        EXPECT_EQ(owner(uuid), expectedOwner());
        // A ticket that isn't cached can still be cancelled, unlike a completion: the record, mark
        // and owner are enough. The cancel must not invent a cached copy for it either.
        if (!row.isCached) {
            EXPECT_FALSE(cached(uuid));
            continue;
        }
        const TicketModel after = *cached(uuid);
        TicketModel expected = before;
        expected.status = TicketStatus::CANCELED;
        expected.completedType = row.completed;
        // A given comment replaces "old comment"; with none, the old one stays. The price, guests
        // and client are expected unchanged because the expectation starts from the earlier
        // ticket.
        expected.comment = row.comment ? row.comment : before.comment;
        ASSERT_TRUE(after.closeAt);
        EXPECT_TRUE(isUtcTime(*after.closeAt));
        expected.closeAt = after.closeAt;
        EXPECT_EQ(after, expected);
        EXPECT_TRUE(link.repo.switching().isEmpty());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// An offline cancel or kitchen send that cannot be stored whole leaves no part of it: no
// record, owner or mark that a later mark by another road would send. Each refused write in
// turn; the same call made again then lands once.
TEST_F(Closing, AnOfflineCancelOrKitchenSendThatCannotBeStoredFailsAndRecordsNothing) {
    // A row names the one write that fails. The cached rows lose the ticket copy, and the others
    // lose one key family of the queue box, so each step of the call gets its turn as the step
    // that breaks.
    struct Row {
        const char* name;
        bool cancel;
        bool isCached;
        QString refusedBox;
        QString refusedKey;  // prefix of the keys whose writes are refused; empty: every write
    };
    const Row rows[] = {
        {"cancel, the cached copy's write refused", true, true, "tickets", {}},
        {"cancel not cached, the pending mark refused", true, false, "sync_queue", "pending_"},
        {"cancel not cached, the owner record refused", true, false, "sync_queue", "owner_"},
        {"cancel not cached, the cancel's record refused", true, false, "sync_queue", "completion_"},
        {"kitchen send, the cached copy's write refused", false, true, "tickets", {}},
        {"kitchen send not cached, the pending mark refused", false, false, "sync_queue", "pending_"},
        {"kitchen send not cached, the owner record refused", false, false, "sync_queue", "owner_"},
        {"kitchen send not cached, the comment refused", false, false, "sync_queue", "completion_"},
        {"kitchen send not cached, the lines refused", false, false, "sync_queue", "runners_"},
    };
    connectivity->set(false);
    const QList<RunnerProductPayload> lines{{"l0", 40, 1, 2, {}}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString uuid = QStringLiteral("server-%1").arg(++n);
        // For a ticket that isn't cached this stays empty, and the comparison after the failed
        // call then proves that no copy appeared.
        const std::optional<TicketModel> before = row.isCached ? std::optional(cache(serverTicket(uuid))) : std::nullopt;
        // The call is a lambda because it runs twice, first with the refusing box and then with
        // the real one. Both branches go through the inner wrapper, since a conditional expression
        // needs one common type and the two repository calls don't share theirs.
        const auto call = [&] {
            const auto failure = [](auto task) -> QCoro::Task<std::optional<Failure>> {
                auto r = co_await std::move(task);
                if (r) co_return std::nullopt;
                co_return r.error();
            };
            return QCoro::waitFor(row.cancel ? failure(scripted->repo.deleteTicket(uuid, QString("why"), "guest_left"))
                                             : failure(scripted->repo.sendToRunners(uuid, QString("hot"), lines)));
        };
        // The real box is kept so that it can be put back; the wrapper forwards to it, so whatever
        // was accepted stays visible after the swap.
        const auto real = boxes.store().box(row.refusedBox);
        auto refusing = std::make_shared<boxstore::FailingBox>(real, [&row](const boxstore::BoxWrite& w) {
            if (row.refusedKey.isEmpty()) return true;
            // A write may carry several keys at once. One matching key refuses the whole write, so
            // "owner_" also stops a batch that holds the owner next to other records.
            for (const QString& key : w.keys)
                if (key.startsWith(row.refusedKey)) return true;
            return false;
        });
        boxes.store().replaceOpenBox(row.refusedBox, refusing);
        const std::optional<Failure> failed = call();
        boxes.store().replaceOpenBox(row.refusedBox, real);
        ASSERT_TRUE(failed);
        // For a cancel the kind of failure is fixed too. For a kitchen send this test asks only
        // that it fails.
        if (row.cancel) {
            EXPECT_TRUE(is<CacheFailure>(*failed)) << text(*failed).toStdString();
        }
        // Guards against an empty proof: if no write had met the rule, the checks below would say
        // nothing about a refused one.
        EXPECT_GT(refusing->failedWrites(), 0);
        EXPECT_EQ(cached(uuid), before);
        // All the stores are checked in every row, whichever write was refused, because an earlier
        // write that landed must have been taken back.
        EXPECT_FALSE(completion("pending-cancel::" + uuid));
        EXPECT_FALSE(completion("runner-comment::" + uuid));
        EXPECT_FALSE(local.getPendingRunnerData(uuid));
        EXPECT_FALSE(owner(uuid));
        EXPECT_FALSE(pending().contains(uuid));

        const std::optional<Failure> again = call();
        EXPECT_FALSE(again) << text(*again).toStdString();
        // Exactly one mark after the second call: the failed attempt left none, and the successful
        // one adds no duplicate.
        EXPECT_EQ(pending().count(uuid), 1);
        EXPECT_EQ(owner(uuid), expectedOwner());
        // A cancel must leave only the cancel record and a send only its lines, so each flag is
        // compared with the kind of row and not just tested for presence.
        EXPECT_EQ(completion("pending-cancel::" + uuid).has_value(), row.cancel);
        EXPECT_EQ(local.getPendingRunnerData(uuid).has_value(), !row.cancel);
    }
}

// ---- kitchen runners ----

TEST_F(Closing, OfflineKitchenSendsAddUpAndJoinTheirComments) {
    for (const bool refusedConnection : {false, true}) {
        SCOPED_TRACE(refusedConnection ? "refused connection" : "offline");
        Link& link = offlineLink(refusedConnection);
        const QString uuid = refusedConnection ? "server-2" : "server-1";
        const TicketModel before = cache(serverTicket(uuid));
        // The first line has a modifier and the second has none. The second also has a negative
        // quantity, which must be kept as a line of its own and not netted against an earlier one.
        const QList<RunnerProductPayload> first{{"l0", 40, 2, 1, {{"m0", 5, 1}}}};
        const QList<RunnerProductPayload> second{{"l1", 41, -1, 2, {}}};

        auto got = result(run(link.repo.sendToRunners(uuid, QString("no onion"), first)));
        ASSERT_TRUE(got) << text(got.error()).toStdString();
        got = result(run(link.repo.sendToRunners(uuid, QString("  "), std::nullopt)));
        ASSERT_TRUE(got);
        // A comment of blanks with no lines succeeds but adds nothing: the record still reads "no
        // onion", with no trailing separator.
        EXPECT_EQ(completion("runner-comment::" + uuid), (QJsonObject{{"comment", "no onion"}}));
        got = result(run(link.repo.sendToRunners(uuid, QString("fast "), second)));
        ASSERT_TRUE(got);

        // The stored lines are those of both sends in sending order. A line without modifiers
        // stores an empty array, so the key is present on each line.
        const QList<QJsonObject> lines{
            {{"uuid", "l0"}, {"productId", 40}, {"quantity", 2}, {"workShop", 1},
             {"modifiers", QJsonArray{QJsonObject{{"uuid", "m0"}, {"modifierId", 5}, {"quantity", 1}}}}},
            {{"uuid", "l1"}, {"productId", 41}, {"quantity", -1}, {"workShop", 2}, {"modifiers", QJsonArray{}}},
        };
        EXPECT_EQ(local.getPendingRunnerData(uuid), lines);
        // Comments are joined with "; " and kept as typed: "no onion" and "fast " give "no onion;
        // fast ", with the last blank still there.
        EXPECT_EQ(completion("runner-comment::" + uuid), (QJsonObject{{"comment", "no onion; fast "}}));
        TicketModel expected = before;
        // Only the status changes on the cached copy; the three sends must not touch its guests or
        // lines.
        expected.status = TicketStatus::SENT_TO_KITCHEN;
        EXPECT_EQ(cached(uuid), expected);
        EXPECT_TRUE(pending().contains(uuid));
        EXPECT_EQ(owner(uuid), expectedOwner());
        EXPECT_TRUE(link.repo.switching().isEmpty());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// Two sends of one ticket that overlap while the owner record is read keep both lines.
TEST_F(Closing, OverlappingOfflineKitchenSendsKeepEveryLine) {
    connectivity->set(false);
    // This link reads the owner through slowOwner, which makes each send wait in the middle. That
    // leaves time for the other send to run between reading the stored lines and writing them.
    Link waiting(settingsFor(server.baseUrl()), local, *network, queue, nullptr, slowOwner);
    cache(serverTicket("server-1"));
    const QList<RunnerProductPayload> a{{"la", 40, 1, 1, {}}};
    const QList<RunnerProductPayload> b{{"lb", 41, 1, 1, {}}};
    // A QCoro task starts running when it is created, so both sends are under way before either is
    // waited for. Waiting for the first before creating the second would remove the overlap.
    QCoro::Task<Result<void>> first = waiting.repo.sendToRunners("server-1", QString("one"), a);
    QCoro::Task<Result<void>> second = waiting.repo.sendToRunners("server-1", QString("two"), b);
    EXPECT_TRUE(QCoro::waitFor(std::move(first)));
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    const auto lines = local.getPendingRunnerData("server-1");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 2);
    const QString comment = completion("runner-comment::server-1")->value("comment").toString();
    // Either send may finish first, so both orders are accepted; what matters is that neither
    // comment is lost.
    EXPECT_TRUE(comment == "one; two" || comment == "two; one") << comment.toStdString();
}

// An earlier offline send that cannot be read fails the next one instead of being written over.
TEST_F(Closing, AnUnreadableEarlierKitchenSendIsNotWrittenOver) {
    connectivity->set(false);
    cache(serverTicket("server-1"));
    const QJsonObject unreadable{{"products", "not a list"}};
    // Written straight into the box under the key the data source uses, because its own methods
    // take a list of lines and couldn't produce this shape.
    boxes.getBox("sync_queue")->put(TicketLocalDataSource::runnersKey("server-1"), unreadable);
    const QList<RunnerProductPayload> lines{{"l0", 40, 1, 1, {}}};

    const auto got = result(run(scripted->repo.sendToRunners("server-1", QString("hot"), lines)));
    ASSERT_FALSE(got);
    EXPECT_TRUE(is<CacheFailure>(got.error())) << text(got.error()).toStdString();
    // The stored value must be the very same object. Treating it as an empty list would have
    // replaced an earlier send that might still be recovered.
    EXPECT_EQ(boxes.getBox("sync_queue")->get(TicketLocalDataSource::runnersKey("server-1")), unreadable);
    EXPECT_FALSE(completion("runner-comment::server-1"));
}

// ---- back office only ----

TEST_F(Closing, RefundSplitBottleStampAndStaffNeedTheBackOffice) {
    // As in the refusal test, this gives calls with different result types one signature, so that
    // a table can hold them.
    const auto failureOf = [](auto task) -> QCoro::Task<std::optional<Failure>> {
        auto r = co_await std::move(task);
        if (r) co_return std::nullopt;
        co_return r.error();
    };
    // The last two fields are the exact text shown when the till is offline and the end of the
    // path of the first request made online.
    struct Row {
        const char* name;
        std::function<QCoro::Task<std::optional<Failure>>(TicketRepositoryImpl&, const QString&)> call;
        QString offlineText;
        QString path;
    };
    const QList<RefundProductPayload> refund{{"r1", "l0", 1, 30, false}};
    const Row rows[] = {
        {"refund", [&](auto& r, const QString& t) { return failureOf(r.refundTicket(t, "return", std::nullopt, refund, std::nullopt)); },
         "No internet connection. Refunds require network access.", "/refund"},
        {"split", [&](auto& r, const QString& t) { return failureOf(r.splitTicket(SplitTicketPayload{}, t)); },
         "No internet connection", "/split"},
        {"open bottle", [&](auto& r, const QString& t) { return failureOf(r.openBottle("STAMP1", "l0", t)); },
         "No internet connection", "/exciseStamps"},
        {"check stamp", [&](auto& r, const QString& t) { return failureOf(r.checkExciseStamp("STAMP1", t)); },
         "No internet connection", "/exciseStamps/check"},
        {"staff", [&](auto& r, const QString&) { return failureOf(r.getStaffList()); }, "No internet connection", "/staff"},
    };
    const QString mine = QStringLiteral("offline-1-2-3");  // a ticket only this till holds
    cache(serverTicket(mine));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectivity->set(false);
        // The request list is never cleared, so this count is the index of the first request the
        // row itself makes.
        const int before = server.requests().size();
        const std::optional<Failure> offline = QCoro::waitFor(row.call(scripted->repo, "server-1"));
        // The failure is compared by type and text, since the refund has a longer message than the
        // others. The call is refused before any request goes out, as the unchanged count
        // confirms.
        EXPECT_EQ(offline, std::optional<Failure>(NetworkFailure(row.offlineText)));
        EXPECT_EQ(server.requests().size(), before);
        // Online they go to the back office even for a ticket made here.
        connectivity->set(true);
        // One 500 is scripted, for the operation itself. The reads that may follow find no
        // scripted reply.
        server.enqueue(ScriptedReply::json(500, QJsonObject{{"message", "boom"}}));
        const std::optional<Failure> refused = QCoro::waitFor(row.call(scripted->repo, mine));
        ASSERT_GT(server.requests().size(), before);
        EXPECT_TRUE(server.requests().at(before).path.endsWith(row.path)) << server.requests().at(before).path.toStdString();
        // A 500 is no refusal: a refund, a split or a bottle is read back. The back office shows
        // nothing (a 404 to the ticket, the list or the stamp's check): one 404 tells nothing, so
        // it may have been made, and nothing goes again.
        const bool readBack = row.path == QLatin1String("/refund") || row.path == QLatin1String("/split") ||
                              row.path == QLatin1String("/exciseStamps");
        const bool listed = row.path == QLatin1String("/refund") || row.path == QLatin1String("/split");
        // A refund or split makes three requests: the operation, then a read of the ticket and one
        // of the list. Opening a bottle makes two, the operation and the stamp check. The stamp
        // check and the staff list only ask for something, so they make one and aren't read back.
        ASSERT_EQ(server.requests().size(), before + (readBack ? (listed ? 3 : 2) : 1));
        if (readBack) {
            // The bottle's read-back is the stamp check, which is itself a POST; a refund or split
            // ends with a GET.
            EXPECT_EQ(server.requests().last().method, QByteArray(row.path == QLatin1String("/exciseStamps") ? "POST" : "GET"));
        }
        ASSERT_TRUE(refused);
        // After a doubtful write the cashier must learn that the outcome is unknown and not that
        // it failed. A call that changes nothing can simply pass on the server's error.
        if (readBack) {
            EXPECT_TRUE(is<OutcomeUnknownFailure>(*refused)) << text(*refused).toStdString();
        } else {
            EXPECT_TRUE(is<ServerFailure>(*refused)) << text(*refused).toStdString();
        }
    }
    // None of these operations has a local form, so after five offline refusals and five server
    // errors nothing may be pending, and the local ticket is untouched.
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(cached(mine), serverTicket(mine));
}

// The refund uuid is made once per selection of lines: read back as not made after a lost
// answer or a 500 it goes once more under it, and so does the cashier's retry, so the back office
// cannot refund twice; once accepted, the next refund gets its own.
TEST_F(Closing, ARetriedRefundKeepsItsUuidUntilItIsAccepted) {
    // The refunds sent, in order; a refund without an answer is read back from the ticket, which
    // holds none; the back office answers 500 to any refund not scripted.
    const auto refunds = [&] {
        QList<RecordedRequest> sent;
        for (const RecordedRequest& r : server.requests())
            if (r.method == "PATCH") sent << r;
        return sent;
    };
    const auto refundUuidOf = [&](int request) { return refunds().at(request).json().toObject().value("uuid").toString(); };
    const QJsonObject held = serverTicket("server-1").toJson();
    // The reply handler serves what no enqueued reply covers. Each GET shows the ticket without a
    // refund, so each lost or failed refund is read back as not made.
    server.setHandler([held](const RecordedRequest& r) {
        return r.method == "GET" ? ScriptedReply::json(200, held) : ScriptedReply::json(500, QJsonObject{{"message", "busy"}});
    });
    // One repository throughout; its receive time-out loses the first answer.
    const auto refund = [&](QList<RefundProductPayload> lines, std::optional<QString> uuid = std::nullopt) {
        return result(run(slow->repo.refundTicket("server-1", "return", QString("cold"), std::move(lines), uuid)));
    };
    const QList<RefundProductPayload> teaAndCake{{"r1", "l0", 1, 30, false}, {"r2", "l1", 2, 55, true}};
    // The same lines chosen again, in another order and with fresh line uuids.
    const QList<RefundProductPayload> sameAgain{{"r9", "l1", 2, 55, true}, {"r8", "l0", 1, 30, false}};
    const QList<RefundProductPayload> teaOnly{{"r3", "l0", 1, 30, false}};
    const QJsonObject accepted{{"data", QJsonObject{{"fiscalized", false}}}};
    const Result<TicketRefundModel> busy = std::unexpected(ServerFailure("Server error: busy"));

    ScriptedReply lost = ScriptedReply::json(201, accepted);
    lost.delayMs = 1500;
    server.enqueue(lost);
    auto got = refund(teaAndCake);
    // The first refund is lost, the read-back doesn't find it, and the repeat gets the handler's
    // 500. The second answer is the one reported.
    EXPECT_EQ(got, busy);
    got = refund(sameAgain);
    EXPECT_EQ(got, busy);
    // Another selection meanwhile has a uuid of its own.
    got = refund(teaOnly);
    EXPECT_EQ(got, busy);
    server.enqueue(ScriptedReply::json(201, accepted));
    got = refund(teaAndCake);
    ASSERT_TRUE(got) << text(got.error()).toStdString();

    // Each refused try was read back, sent once more and read back again; the accepted one was not.
    ASSERT_EQ(refunds().size(), 7);
    EXPECT_EQ(server.requests().size(), 13);
    const QString first = refundUuidOf(0);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$").match(first).hasMatch())
        << first.toStdString();
    // Refunds 0 and 1 are the first call, 2 and 3 the reordered selection, and 6 the accepted
    // retry. One uuid on all five shows that neither the order nor the line uuids of the payload
    // decide what counts as the same selection.
    for (const int same : {1, 2, 3, 6}) EXPECT_EQ(refundUuidOf(same), first) << same;
    EXPECT_NE(refundUuidOf(4), first);
    // Refunds 4 and 5 are the two sends for the tea alone: they share a uuid, but not the one of
    // the larger selection.
    EXPECT_EQ(refundUuidOf(5), refundUuidOf(4));
    // The accepted reply holds no uuid, so the one in the result is the uuid that was sent.
    EXPECT_EQ(got->uuid, first);

    // Accepted: the same selection now is a second refund.
    server.enqueue(ScriptedReply::json(201, accepted));
    got = refund(teaAndCake);
    ASSERT_TRUE(got);
    // Index 7 is the eighth refund. Acceptance ended the life of the first uuid, so the same lines
    // now count as a new wish to refund.
    EXPECT_NE(refundUuidOf(7), first);
    // A uuid the caller gives is sent as it is.
    server.enqueue(ScriptedReply::json(201, accepted));
    got = refund(teaAndCake, QString("caller-uuid"));
    ASSERT_TRUE(got);
    EXPECT_EQ(refundUuidOf(8), "caller-uuid");
}

}  // namespace
