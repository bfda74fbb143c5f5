/*
 * Drives the remote data sources for payment methods, tickets and loyalty points against a back
 * office process that each test starts for itself. The token given to the process as an argument
 * is also the one the logged-in client sends, so both sides must get the same string. The ticket
 * test takes one ticket per case through creation, an optional redemption of points and
 * completion, then checks the outcome in the completion's answer, in the stored ticket and through
 * the payments provider. Requests that must be refused close both tests.
 */
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "presentation/providers/loyalty_provider.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::BackofficeProcess;

TEST(PaymentMethodsAgainstBackoffice, TheDemoInstitutionsMethods) {
    const QString token = QStringLiteral("payment-methods-test-token");
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LoggedIn tokens(token, 1);
    // The tokens and this object are declared ahead of the client, so they are destroyed after it
    // and outlast the interceptor set up with them.
    SessionCutOff cutOff;
    ApiClient client(test::settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    PaymentMethodRemoteDataSourceImpl source(client);

    const auto got = test::run(source.getPaymentMethods());
    ASSERT_FALSE(got.error);
    // A missing value becomes an empty list, which fails the comparison below instead of reading
    // an empty optional.
    const QList<PaymentMethod> methods = got.value.value_or(QList<PaymentMethod>{});
    // Lists compare element by element, so the order of the methods counts as well as their
    // fields.
    const QList<PaymentMethod> expected = {
        {QStringLiteral("cash"), QStringLiteral("Готівка"), FiscalForm::cash, false},
        {QStringLiteral("card"), QStringLiteral("Картка"), FiscalForm::card, true},
        {QStringLiteral("certificate"), QStringLiteral("Сертифікат"), FiscalForm::none, false},
        {QStringLiteral("transfer"), QStringLiteral("Переказ"), FiscalForm::none, false},
    };
    EXPECT_EQ(methods, expected);

    // Without a login the refusal reaches the caller as it is.
    ApiClient anonymous(test::settingsFor(backoffice.baseUrl()));
    // The same running process is asked; the only difference is that this client has no auth
    // interceptor.
    PaymentMethodRemoteDataSourceImpl refused(anonymous);
    EXPECT_TRUE(test::run(refused.getPaymentMethods()).error);
}

// A closed ticket as the back office keeps it: its pay type, its payment lines as the payments
// provider reads them, and the amount paid with points.
TEST(ClosedTicketsAgainstBackoffice, PaymentLinesAndBonus) {
    const QString token = QStringLiteral("closed-tickets-test-token");
    BackofficeProcess backoffice;
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    test::LoggedIn tokens(token, 1);
    SessionCutOff cutOff;
    // Shared because the container's override takes a shared pointer; the data sources use the
    // same client by reference, so everything here goes out with one login.
    auto client = std::make_shared<ApiClient>(test::settingsFor(backoffice.baseUrl()));
    client->setupAuthInterceptor(tokens, cutOff);
    TicketRemoteDataSourceImpl tickets(*client);
    LoyaltyRemoteDataSourceImpl loyaltySource(*client);
    LoyaltyNotifier loyalty(loyaltySource);
    state::ProviderContainer container;
    // Set before the container is first read, since overrides are fixed from then on.
    container.overrideWith<ApiClient>(ticketPaymentsClientProvider, client);

    const auto line = [](const char* code, double sum) { return PaymentLine{QString::fromLatin1(code), sum}; };
    struct Case {
        const char* what;
        QString payType;
        // With no lines the pay type alone says how the ticket was paid, and the provider is then
        // expected to read an empty list.
        std::optional<QList<PaymentLine>> lines;
        qint64 points;  // redeemed for the ticket before it closes
        QString keptPayType;
        QList<PaymentLine> read;
        double bonus;
    };
    // Several lines outweigh the pay type named: 100 in cash and 20.5 by card sent as "cash" are
    // kept as MIXED. Points count 10 to a unit of money, so 150 redeemed give a bonus of 15.
    const Case cases[] = {
        {"a certificate alone", "certificate", std::nullopt, 0, "CERTIFICATE", {}, 0},
        {"a method of another code", "transfer", std::nullopt, 0, "TRANSFER", {}, 0},
        {"two lines named as cash", "cash", QList<PaymentLine>{line("cash", 100), line("card", 20.5)}, 0, "MIXED",
         {line("cash", 100), line("card", 20.5)}, 0},
        {"three lines with a certificate", "mixed",
         QList<PaymentLine>{line("certificate", 50), line("cash", 10), line("card", 5)}, 0, "MIXED",
         {line("certificate", 50), line("cash", 10), line("card", 5)}, 0},
        {"part paid with points", "card", std::nullopt, 150, "CARD", {}, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One process serves all the cases and they share the ticket number 7, so a fresh uuid is
        // what keeps each case's ticket apart.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_FALSE(test::run(tickets.createTicket(std::nullopt, QStringLiteral("7"), QStringLiteral("takeaway"), uuid)).error);
        if (c.points > 0) {
            // Redeemed while the ticket is still open. The completion below is not told the
            // points, so the bonus it answers with has to come from this redemption.
            ASSERT_TRUE(QCoro::waitFor(loyalty.redeemPoints(501, QStringLiteral("redeem:") + uuid, c.points, uuid)).redeemed);
        }
        const auto done = test::run(tickets.completeTicket(std::nullopt, false, c.payType, c.lines, false, 0, false,
                                                           QStringLiteral("takeaway"), uuid, std::nullopt));
        ASSERT_FALSE(done.error);
        EXPECT_DOUBLE_EQ(done.value->bonusDiscount, c.bonus);

        // Read with a plain request, past the data source's own parsing, to see the pay type as
        // the back office stores it.
        const auto kept = test::run(client->get(QStringLiteral("/tickets/") + uuid));
        ASSERT_FALSE(kept.error);
        const QJsonObject data = QJsonDocument::fromJson(kept.value->body).object().value("data").toObject();
        EXPECT_EQ(data.value("payType").toString(), c.keptPayType);
        EXPECT_DOUBLE_EQ(data.value("bonusDiscount").toDouble(), c.bonus);

        const auto watch = container.read(ticketPaymentsProvider).watch(uuid);
        // The provider loads asynchronously; the wait runs the event loop for up to 20 seconds,
        // and a state still loading after that ends the test before its value is compared.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.state().isLoading(); }, 20000));
        EXPECT_EQ(watch.state().value, c.read);
    }

    // An unknown method or an unreadable line is refused and closes nothing.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_FALSE(test::run(tickets.createTicket(std::nullopt, QStringLiteral("8"), QStringLiteral("takeaway"), uuid)).error);
    EXPECT_TRUE(test::run(tickets.completeTicket(std::nullopt, false, QStringLiteral("barter"), std::nullopt, false, 0,
                                                 false, QStringLiteral("takeaway"), uuid, std::nullopt))
                    .error);
    // One known line does not carry the unknown one: the completion is refused as a whole, with no
    // part of it recorded as payment.
    EXPECT_TRUE(test::run(tickets.completeTicket(std::nullopt, false, QStringLiteral("cash"),
                                                 QList<PaymentLine>{line("cash", 1), line("barter", 1)}, false, 0,
                                                 false, QStringLiteral("takeaway"), uuid, std::nullopt))
                    .error);
    const auto open = test::run(client->get(QStringLiteral("/tickets/") + uuid));
    ASSERT_FALSE(open.error);
    // Both refusals were tried on this one ticket, so OPEN here also shows that the second was not
    // refused merely because the first had closed it.
    EXPECT_EQ(QJsonDocument::fromJson(open.value->body).object().value("data").toObject().value("status").toString(),
              QStringLiteral("OPEN"));
}

}  // namespace
}  // namespace quenla
