// The ticket use cases over the real repository and local store, with the till offline so
// that what reaches the repository shows in the cache and the records for the replay.
#include "domain/usecases/tickets/ticket_use_cases.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "prefs/preferences_store.h"
#include "tickets/repository/ticket_repository_test_support.h"

#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// Strips the success type, so use cases with different results fit one function signature in the
// tables below. Success gives `nullopt`, and a failure comes back as it was.
template <class T>
QCoro::Task<std::optional<Failure>> failureOf(QCoro::Task<Result<T>> task) {
    Result<T> r = co_await std::move(task);
    if (r) co_return std::nullopt;
    co_return r.error();
}

class UseCases : public RepoFixture {
protected:
    // Goes offline once the base fixture has set up, so the test bodies start without a
    // connection.
    void SetUp() override {
        RepoFixture::SetUp();
        connectivity->set(false);
    }
    TicketRepositoryImpl& repo() { return scripted->repo; }
};

// Rows with two wrong arguments pin the order of the checks: an empty type together with an empty
// number has to report the type. The rows share one store, which is compared at the end, so a
// single write by any row fails the test.
TEST_F(UseCases, AWrongArgumentFailsWithItsTextAndReachesNoStore) {
    struct Row {
        const char* name;
        std::function<QCoro::Task<std::optional<Failure>>(TicketRepository&)> call;
        QString message;
    };
    // Blank text is treated differently by field. Creating with type " " passes the "required"
    // check and fails as unknown, so the message ends in two spaces: the separator and the blank
    // itself. Ids, pay types and refund reasons made of whitespace already count as missing or
    // invalid.
    const Row rows[] = {
        {"by id, blank id", [](auto& r) { return failureOf(GetTicketByIdUseCase(r).call(" \t")); }, "Ticket ID cannot be empty"},
        {"create, empty type and number",
         [](auto& r) { return failureOf(CreateTicketUseCase(r).call({.type = "", .ticketNumber = ""})); },
         "Ticket type is required"},
        {"create, empty number",
         [](auto& r) { return failureOf(CreateTicketUseCase(r).call({.type = "takeaway", .ticketNumber = ""})); },
         "Ticket number is required"},
        {"create, one blank is a type, not a known one",
         [](auto& r) { return failureOf(CreateTicketUseCase(r).call({.type = " ", .ticketNumber = "1"})); },
         "Invalid ticket type:  "},
        {"create, QR service cannot be created",
         [](auto& r) { return failureOf(CreateTicketUseCase(r).call({.type = "qr_service", .ticketNumber = "1"})); },
         "Invalid ticket type: qr_service"},
        {"complete, blank id before a bad type",
         [](auto& r) { return failureOf(CompleteTicketUseCase(r).call({.ticketId = " ", .ticketType = "x", .payType = ""})); },
         "Ticket ID cannot be empty"},
        {"complete, bad type before a blank pay type",
         [](auto& r) { return failureOf(CompleteTicketUseCase(r).call({.ticketId = "t", .ticketType = "Hall", .payType = " "})); },
         "Invalid ticket type: Hall"},
        {"complete, blank pay type",
         [](auto& r) { return failureOf(CompleteTicketUseCase(r).call({.ticketId = "t", .ticketType = "takeaway", .payType = "  "})); },
         "Invalid payment type:   "},
        {"complete, discount above 100",
         [](auto& r) {
             // Just past the upper bound; exactly 100 is accepted, as the completion test below
             // shows.
             return failureOf(CompleteTicketUseCase(r).call(
                 {.ticketId = "t", .ticketType = "takeaway", .payType = "cash", .discountPercent = 100.01}));
         },
         "Discount must be between 0 and 100"},
        {"complete, negative discount",
         [](auto& r) {
             return failureOf(CompleteTicketUseCase(r).call(
                 {.ticketId = "t", .ticketType = "takeaway", .payType = "cash", .discountPercent = -0.5}));
         },
         "Discount must be between 0 and 100"},
        {"complete, discount not a number",
         [](auto& r) {
             // NaN compares false with both bounds, so a check written as "below 0 or above 100"
             // would let it through. This row requires it to be refused.
             return failureOf(CompleteTicketUseCase(r).call({.ticketId = "t", .ticketType = "takeaway", .payType = "cash",
                                                              .discountPercent = std::numeric_limits<double>::quiet_NaN()}));
         },
         "Discount must be between 0 and 100"},
        {"complete, infinite discount",
         [](auto& r) {
             return failureOf(CompleteTicketUseCase(r).call({.ticketId = "t", .ticketType = "takeaway", .payType = "cash",
                                                              .discountPercent = std::numeric_limits<double>::infinity()}));
         },
         "Discount must be between 0 and 100"},
        {"cancel, blank id", [](auto& r) { return failureOf(DeleteTicketUseCase(r).call("")); }, "Ticket ID cannot be empty"},
        {"cancel, reason in capitals",
         [](auto& r) { return failureOf(DeleteTicketUseCase(r).call("t", {.reason = "GUEST_LEFT"})); },
         "Invalid cancel reason: GUEST_LEFT"},
        {"cancel, no_show is not offered",
         [](auto& r) { return failureOf(DeleteTicketUseCase(r).call("t", {.reason = "no_show"})); },
         "Invalid cancel reason: no_show"},
        {"refund, blank uuid before a blank reason",
         [](auto& r) { return failureOf(RefundTicketUseCase(r).call({.ticketUuid = "  ", .reasonType = " "})); },
         "Ticket UUID cannot be empty"},
        {"refund, blank reason",
         [](auto& r) { return failureOf(RefundTicketUseCase(r).call({.ticketUuid = "t", .reasonType = "\n"})); },
         "Refund reason type cannot be empty"},
        {"kitchen, blank id", [](auto& r) { return failureOf(SendToRunnersUseCase(r).call(" ")); }, "Ticket ID cannot be empty"},
    };
    // Gives the calls a ticket they could really change, so an argument that slipped through would
    // leave a trace instead of failing on an unknown id.
    cache(serverTicket("t"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Failure> failure = QCoro::waitFor(row.call(repo()));
        // `failure` is empty when the call succeeded, and the printed text is then "passed".
        EXPECT_EQ(failure, std::optional<Failure>(ValidationFailure(row.message)))
            << (failure ? failure->toString().toStdString() : "passed");
    }
    EXPECT_EQ(local.getTickets(), QList<TicketModel>{serverTicket("t")});
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_FALSE(local.getOfflineCompletionData("t"));
    // A cancel made offline leaves its record under this prefixed key, apart from the completion
    // record under the bare id.
    EXPECT_FALSE(local.getOfflineCompletionData("pending-cancel::t"));
    EXPECT_FALSE(local.getPendingRunnerData("t"));
}

TEST_F(UseCases, CreatingPassesTheTypeInLowerCase) {
    const auto got = run(CreateTicketUseCase(repo()).call({.type = "TAKEAWAY", .ticketNumber = "14", .tableId = 2}));
    // Two layers are checked: that the run gave a value at all, then that the `Result` in it is a
    // success. Only after both may `**got.value` be read.
    ASSERT_TRUE(got.value && *got.value);
    const TicketModel t = **got.value;
    EXPECT_EQ(t.type, TicketType::TAKEAWAY);
    EXPECT_EQ(t.number, "14");
    EXPECT_EQ(t.tableId, 2);
    // The returned ticket and the cached one must be equal, so the new ticket can be found again
    // while offline.
    EXPECT_EQ(cached(t.uuid), t);
}

// Any pay type that is not blank passes, lower-cased, with the defaults for the rest.
TEST_F(UseCases, CompletingPassesTypesInLowerCaseAndTheDefaults) {
    struct Row {
        const char* name;
        QString ticketType;
        QString payType;
        double discount;
    };
    // The discounts are the two ends of the allowed range, 0 and 100, and both count as valid.
    // `QR_Service` passes here although creating a ticket of that type is refused.
    const Row rows[] = {
        {"QR service and an unknown pay type", "QR_Service", "Voucher", 0},
        {"full discount", "TakeAway", "CASH", 100},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh id per row, `t1` then `t2`, keeps the second row from reading the first one's
        // completion record.
        const QString uuid = QStringLiteral("t%1").arg(++n);
        cache(serverTicket(uuid));
        const auto got = run(CompleteTicketUseCase(repo()).call(
            {.ticketId = uuid, .ticketType = row.ticketType, .payType = row.payType, .isFiscal = true,
             .discountPercent = row.discount}));
        ASSERT_TRUE(got.value && *got.value) << (*got.value).error().toString().toStdString();
        EXPECT_EQ((**got.value).payTypeCode, row.payType.toLower());
        const QJsonObject record = *local.getOfflineCompletionData(uuid);
        EXPECT_EQ(record.value("ticketType"), row.ticketType.toLower());
        EXPECT_EQ(record.value("payType"), row.payType.toLower());
        EXPECT_EQ(record.value("discountPercent").toDouble(), row.discount);
        EXPECT_EQ(record.value("isFiscal"), true);
        // The call does not name this field or the two after it, so these values come from the
        // defaults.
        EXPECT_EQ(record.value("shouldBeFiscalByQueue"), true);
        EXPECT_EQ(record.value("printTicket"), true);
        // `QJsonValue()` is null, while a missing key reads as undefined, and the two are not
        // equal. The record must therefore hold `clientId` with an explicit null.
        EXPECT_EQ(record.value("clientId"), QJsonValue());
    }
}

// A ticket closed here has nothing more for the kitchen: its memory of sends goes; a closing
// that failed keeps it.
TEST_F(UseCases, ClosingATicketForgetsWhatItsKitchenHad) {
    struct Row {
        const char* name;
        QString uuid;
        // False leaves the ticket out of the cache, which is how the completion is made to fail
        // while offline.
        bool cached;
        std::function<QCoro::Task<std::optional<Failure>>(TicketRepository&, RunnerDeltaCalculator&, const QString&)> close;
        bool forgotten;
    };
    // The calculator goes in as an optional second argument; other tests here build the same use
    // cases without it.
    const auto complete = [](TicketRepository& r, RunnerDeltaCalculator& k, const QString& uuid) {
        return failureOf(CompleteTicketUseCase(r, &k).call({.ticketId = uuid, .ticketType = "takeaway", .payType = "cash"}));
    };
    const auto cancel = [](TicketRepository& r, RunnerDeltaCalculator& k, const QString& uuid) {
        return failureOf(DeleteTicketUseCase(r, &k).call(uuid));
    };
    // The two failures come from different places: `unknown-1` has valid arguments but no cached
    // ticket, while `kept` is cached and is refused for its reason. Neither may touch the memory
    // of sends.
    const Row rows[] = {
        {"completed", "done", true, complete, true},
        {"cancelled", "dropped", true, cancel, true},
        {"completion failed", "unknown-1", false, complete, false},
        {"cancel refused", "kept", true,
         [](TicketRepository& r, RunnerDeltaCalculator& k, const QString& uuid) {
             return failureOf(DeleteTicketUseCase(r, &k).call(uuid, {.reason = "no_show"}));
         },
         false},
    };
    // Declared before the calculator that is built on it, so it also outlives it.
    prefs::MemoryPreferencesStore prefs;
    RunnerDeltaCalculator kitchen(prefs);
    QCoro::waitFor(kitchen.ensureLoaded());
    // Called for its side effect of marking the ticket as sent; the delta itself is dropped. This
    // ticket is never closed and serves as a bystander in each row.
    kitchen.calculateDelta(serverTicket("open"), "open");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.cached) cache(serverTicket(row.uuid));
        kitchen.calculateDelta(serverTicket(row.uuid), row.uuid);
        const auto failure = QCoro::waitFor(row.close(repo(), kitchen, row.uuid));
        // For "completed" there is no failure, so `!failure` is true and matches `forgotten`; for
        // "cancel refused" both are false.
        EXPECT_EQ(!failure, row.forgotten);
        EXPECT_EQ(kitchen.hasBeenSent(row.uuid), !row.forgotten);
        // The stored text has to agree with the calculator's own answer. This is a substring
        // search, so a row's id must not be part of another id that is still stored.
        EXPECT_EQ(prefs.getString("runner_sent_products")->contains(row.uuid), !row.forgotten);
        // Closing one ticket must not clear the memory of the others.
        EXPECT_TRUE(kitchen.hasBeenSent("open"));
    }
}

TEST_F(UseCases, CancellingKitchenSendAndRefundReachTheRepository) {
    cache(serverTicket("t"));
    // No reason is given, so the default applies: `staff_mistake` in the replay record and the
    // matching completed type on the cached ticket.
    auto cancelled = run(DeleteTicketUseCase(repo()).call("t"));
    ASSERT_TRUE(cancelled.value && *cancelled.value);
    EXPECT_EQ(local.getOfflineCompletionData("pending-cancel::t")->value("reason"), "staff_mistake");
    EXPECT_EQ(cached("t")->completedType, TicketCompletedType::STAFF_MISTAKE);

    // A second ticket is used because `t` is already cancelled by now.
    cache(serverTicket("k"));
    const QList<RunnerProductPayload> lines{{"l0", 40, 1, 2, {}}};
    auto sent = run(SendToRunnersUseCase(repo()).call("k", {.comment = QString("hot"), .products = lines}));
    ASSERT_TRUE(sent.value && *sent.value);
    // One line was sent, so one entry waits for the replay. The comment is kept under a key of its
    // own, not with the products.
    EXPECT_EQ(local.getPendingRunnerData("k")->size(), 1);
    EXPECT_EQ(local.getOfflineCompletionData("runner-comment::k"), (QJsonObject{{"comment", "hot"}}));

    // The repository's own failure comes back unchanged.
    auto refunded = run(RefundTicketUseCase(repo()).call({.ticketUuid = "t", .reasonType = "return"}));
    // Only the outer layer is asserted, since the `Result` inside is expected to be a failure: a
    // refund is turned down while offline, not kept for later.
    ASSERT_TRUE(refunded.value);
    EXPECT_EQ(*refunded.value, Result<TicketRefundModel>(std::unexpected(
                                   NetworkFailure("No internet connection. Refunds require network access."))));
}

}  // namespace
