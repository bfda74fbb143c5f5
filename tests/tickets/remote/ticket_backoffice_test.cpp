/*
 * Runs the ticket client against a real back office process and checks that what it sends is
 * understood and what comes back is read correctly. Each scenario starts its own process, points
 * an ApiClient at its address, gives it a token and then works through the remote data source.
 * Tickets are written with one call and read back with another, so the checks rest on the state
 * the back office holds. The token must match what that process accepts, either handed over at
 * start or obtained by logging in.
 */
#include "core/network/session_cut_off.h"
#include "core/network/token_provider.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace quenla;
using namespace quenla::test;

namespace {

// Given both to the process on its command line and to the client's token holder. The two must be
// the same value for the requests to be accepted.
const QString kTicketToken = QStringLiteral("ticket-test-access-token");

TEST(TicketClientAgainstBackoffice, CreatingTwiceWithOneUuidGivesOneTicket) {
    BackofficeProcess backoffice;
    // The arguments have to be set before start, as they become the command line of the process.
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kTicketToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    LoggedIn tokens(kTicketToken, 1);
    // The token holder and this object are declared before the client that is given them, so they
    // outlive it when the test ends.
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    TicketRemoteDataSourceImpl tickets(client);

    const QString uuid = QStringLiteral("5b0c7d1e-2f4a-4c1b-9d3e-7a6f5e4d3c2b");
    const QString guest = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const auto first = run(tickets.createTicket(4, QStringLiteral("21"), QStringLiteral("in_the_institution"), uuid, guest));
    // The values are dereferenced below, so a failed call has to end the test here, with the
    // message it failed with.
    ASSERT_TRUE(first.value) << thrown(first.error).message.toStdString();
    // The repeat (a lost answer, a replay) gets the same ticket back.
    const auto second = run(tickets.createTicket(4, QStringLiteral("21"), QStringLiteral("in_the_institution"), uuid,
                                                 QStringLiteral("another-guest")));
    ASSERT_TRUE(second.value) << thrown(second.error).message.toStdString();
    // The repeat named another guest, yet the whole ticket equals the first answer: the uuid
    // decides, and the second guest is not added. The read below finds one guest, with the first
    // uuid.
    EXPECT_EQ(*second.value, *first.value);

    ASSERT_TRUE(run(tickets.addProductToGuest(QStringLiteral("piece"), std::nullopt, guest, false, 40, 8, 2, uuid,
                                              QStringLiteral("Tea"), std::nullopt, QStringLiteral("line-1"))).value);
    const auto read = run(tickets.getTicketById(uuid));
    ASSERT_TRUE(read.value) << thrown(read.error).message.toStdString();
    EXPECT_EQ(read.value->uuid, uuid);
    EXPECT_EQ(read.value->number, QStringLiteral("21"));
    EXPECT_EQ(read.value->tableId, 4);
    ASSERT_EQ(read.value->guests.size(), 1);
    EXPECT_EQ(read.value->guests.at(0).uuid, guest);
    ASSERT_EQ(read.value->guests.at(0).products.size(), 1);
    EXPECT_EQ(read.value->guests.at(0).products.at(0).quantity, 2);
    const auto open = run(tickets.getTickets(QStringLiteral("OPEN")));
    ASSERT_TRUE(open.value);
    // One open ticket in the list shows that the repeated creation left no second one behind.
    EXPECT_EQ(open.value->size(), 1);

    Thrown t = thrown(run(tickets.getTicketById(QStringLiteral("no-such-ticket"))).error);
    EXPECT_EQ(t.type, QStringLiteral("ServerException"));
    EXPECT_EQ(t.status, 404);
    // The ticket exists here and the guest does not, so this 404 is about the guest and not about
    // the ticket.
    t = thrown(runVoid(tickets.deleteGuest(QStringLiteral("no-such-guest"), uuid)));
    EXPECT_EQ(t.status, 404);

    // Paid, then its fiscal data twice: the same receipt both times.
    const auto paid = run(tickets.completeTicket(std::nullopt, true, QStringLiteral("CASH"), std::nullopt, true, 0, false,
                                                 QStringLiteral("IN_THE_INSTITUTION"), uuid));
    ASSERT_TRUE(paid.value) << thrown(paid.error).message.toStdString();
    EXPECT_TRUE(paid.value->ticketId.has_value());
    const auto fiscal = run(tickets.createFiscalReceipt(QStringLiteral("real"), uuid));
    ASSERT_TRUE(fiscal.value) << thrown(fiscal.error).message.toStdString();
    EXPECT_TRUE(fiscal.value->fiscalUrl.has_value());
    EXPECT_EQ(fiscal.value->taxGroups.size(), 1);
    // Compares the whole optional answer, so a second receipt with another number or address would
    // fail here.
    EXPECT_EQ(run(tickets.createFiscalReceipt(QStringLiteral("real"), uuid)).value, fiscal.value);
}

// The demo run's seeded ticket (the one of its accepted QR order) is paid or cancelled like any
// other: read back closed, and closed once only.
TEST(TicketClientAgainstBackoffice, TheDemoRunsSeededTicketClosesLikeAnyOther) {
    const QString seeded = QStringLiteral("7f0c1d3e-9a41-4c55-8e2b-0a5e1b9c0901");
    struct Case {
        const char* name;
        bool pay;
        TicketStatus status;
    };
    const Case cases[] = {{"paid", true, TicketStatus::COMPLETED}, {"cancelled", false, TicketStatus::CANCELED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new process for each case, because closing the seeded ticket cannot be undone and the
        // second case needs it open again.
        BackofficeProcess backoffice;
        ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
        LoggedIn tokens(QString(), 1);
        SessionCutOff cutOff;
        ApiClient client(settingsFor(backoffice.baseUrl()));
        client.setupAuthInterceptor(tokens, cutOff);
        const auto login = run(client.post(QStringLiteral("/auth/login-by-pin"),
                                           QJsonObject{{"pin", "2222"}, {"cashRegisterId", 1}, {"institution", "demo-kavarnia-2024"}}));
        ASSERT_TRUE(login.value) << thrown(login.error).message.toStdString();
        // The holder was empty when the client was set up with it, as the login itself has no
        // token yet. Signing in here has to reach the requests that follow without setting up the
        // client again.
        tokens.signIn(QJsonDocument::fromJson(login.value->body).object()["accessToken"].toString());
        TicketRemoteDataSourceImpl tickets(client);
        const auto before = run(tickets.getTicketById(seeded));
        ASSERT_TRUE(before.value) << thrown(before.error).message.toStdString();
        ASSERT_EQ(before.value->status, TicketStatus::OPEN);

        if (c.pay) {
            const auto paid = run(tickets.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0,
                                                         false, QStringLiteral("IN_THE_INSTITUTION"), seeded));
            ASSERT_TRUE(paid.value) << thrown(paid.error).message.toStdString();
        } else {
            // runVoid hands back the exception of the call, so nullptr means that the cancellation
            // went through.
            ASSERT_EQ(runVoid(tickets.deleteTicket(seeded, QStringLiteral("guest left"), QStringLiteral("guest_left"))), nullptr);
        }
        const auto read = run(tickets.getTicketById(seeded));
        ASSERT_TRUE(read.value) << thrown(read.error).message.toStdString();
        EXPECT_EQ(read.value->status, c.status);
        EXPECT_EQ(read.value->number, QStringLiteral("QR-1"));
        ASSERT_EQ(read.value->guests.size(), 1);
        EXPECT_EQ(read.value->guests.at(0).products.size(), 1);
        const auto open = run(tickets.getTickets(QStringLiteral("OPEN")));
        ASSERT_TRUE(open.value);
        // Looks for this ticket alone instead of expecting an empty list, so other open tickets in
        // the demo data do not matter.
        for (const TicketModel& t : *open.value) EXPECT_NE(t.uuid, seeded);
        // Closed once: the other way of closing is refused with its reason.
        const Thrown again =
            c.pay ? thrown(runVoid(tickets.deleteTicket(seeded, std::nullopt, QStringLiteral("staff_mistake"))))
                  : thrown(run(tickets.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0,
                                                      false, QStringLiteral("IN_THE_INSTITUTION"), seeded))
                               .error);
        // A paid ticket is tried with cancelling and a cancelled one with paying. Both get 409,
        // and the reason of the back office must survive in the message.
        EXPECT_EQ(again.status, 409);
        EXPECT_TRUE(again.message.contains(QStringLiteral("Ticket is closed"))) << again.message.toStdString();
    }
}

}  // namespace

namespace {

// The lines sent to the kitchen come back with the published fields only: the ticket line,
// product, quantity, workshop and modifiers, never the name of the send they came in.
TEST(TicketClientAgainstBackoffice, TheKitchensListOfSentLinesCarriesThePublishedFieldsOnly) {
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kTicketToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    LoggedIn tokens(kTicketToken, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    TicketRemoteDataSourceImpl tickets(client);

    const QString uuid = QStringLiteral("9c1f2e3d-4b5a-4c6d-8e7f-0a1b2c3d4e5f");
    ASSERT_TRUE(run(tickets.createTicket(std::nullopt, QStringLiteral("31"), QStringLiteral("takeaway"), uuid,
                                         QStringLiteral("guest-1"))).value);
    // Each entry is the line uuid, product id, quantity, workshop and modifiers; a modifier is its
    // uuid, modifier id and quantity. One line has a modifier and one has none, so both shapes are
    // compared below.
    const QList<RunnerProductPayload> lines{{QStringLiteral("line-1"), 40, 2, 2, {{QStringLiteral("mod-1"), 5, 1}}},
                                            {QStringLiteral("line-2"), 41, 1, 1, {}}};
    ASSERT_FALSE(runVoid(tickets.sendToRunners(uuid, QStringLiteral("quickly"), lines, QStringLiteral("send-1"))));
    const auto sent = run(tickets.getSentToRunners(uuid));
    ASSERT_TRUE(sent.value);
    ASSERT_EQ(sent.value->size(), 2);
    // QJsonObject returns its keys sorted, so the list is in alphabetical order. Comparing all
    // keys catches an extra field such as the name of the send, which a check of single fields
    // would let through.
    EXPECT_EQ(sent.value->at(0).keys(), (QStringList{"modifiers", "productId", "quantity", "uuid", "workShop"}));
    EXPECT_EQ(sent.value->at(0), lines.at(0).toJson());
    EXPECT_EQ(sent.value->at(1), lines.at(1).toJson());
    const QJsonObject modifier = sent.value->at(0)["modifiers"].toArray().at(0).toObject();
    EXPECT_EQ(modifier.keys(), (QStringList{"modifierId", "quantity", "uuid"}));
}

}  // namespace
