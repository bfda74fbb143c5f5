/*
 * Checks how payment methods are parsed, summed and served. The first tests feed JSON to the
 * method parser and to the body reader of the remote source, then run the pure money functions
 * over tables of payment lines. The provider tests put a scripted source and a session into a
 * container, move a fake clock by hand and count requests to see when the list is asked for again.
 * The last tests run the ticket payments provider against a scripted HTTP server; there the reply
 * is set up before a watch is opened, and the test waits until loading ends.
 */
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "domain/payment/payment_lines.h"
#include "presentation/providers/payment/ticket_payments_provider.h"
#include "presentation/providers/payment/payment_methods_provider.h"
#include "support/api_settings.h"
#include "support/scripted_http_server.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>

#include <limits>
#include <stdexcept>

namespace quenla {
namespace {

const QString cashCode = QStringLiteral("cash");
const QString cardCode = QStringLiteral("card");

// The sums tests pick cash and card from here by position, as methods[0] and methods[1], so the
// order matters. Card and card2 both go through the terminal, which lets a sum be checked across
// two terminal methods.
const QList<PaymentMethod> methods = {
    {cashCode, QStringLiteral("Готівка"), FiscalForm::cash, false},
    {cardCode, QStringLiteral("Картка"), FiscalForm::card, true},
    {QStringLiteral("certificate"), QStringLiteral("Сертифікат"), FiscalForm::none, false},
    {QStringLiteral("card2"), QStringLiteral("Термінал 2"), FiscalForm::card, true},
};

PaymentLine line(const QString& code, double sum) { return {code, sum}; }

// The fiscal form is matched without regard to case, so "CARD" reads as card; an unknown word,
// null or a missing key reads as none. The terminal flag takes a JSON true alone: the string
// "true" and the number 1 both give false. A numeric code 7 becomes the text "7".
TEST(PaymentMethodJson, ReadsEachField) {
    struct Case {
        const char* json;
        PaymentMethod expected;
    };
    const QList<Case> cases = {
        {R"({"code":"cash","name":"Cash","fiscal_form":"cash","uses_terminal":false})",
         {cashCode, QStringLiteral("Cash"), FiscalForm::cash, false}},
        {R"({"code":"card","name":"Card","fiscal_form":"CARD","uses_terminal":true})",
         {cardCode, QStringLiteral("Card"), FiscalForm::card, true}},
        {R"({"code":"c","fiscal_form":"CASH"})", {QStringLiteral("c"), QString(), FiscalForm::cash, false}},
        {R"({"code":"c","fiscal_form":"mixed"})", {QStringLiteral("c"), QString(), FiscalForm::none, false}},
        {R"({"code":"c","fiscal_form":null,"uses_terminal":"true"})", {QStringLiteral("c"), QString(), FiscalForm::none, false}},
        {R"({"code":"c","uses_terminal":1})", {QStringLiteral("c"), QString(), FiscalForm::none, false}},
        {R"({"code":7,"name":null})", {QStringLiteral("7"), QString(), FiscalForm::none, false}},
        {R"({})", {QString(), QString(), FiscalForm::none, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaymentMethod::fromJson(QJsonDocument::fromJson(c.json).object()), c.expected) << c.json;
}

// A word the parser does not know is tolerated as none, but a number, boolean, object or array in
// that field throws.
TEST(PaymentMethodJson, FiscalFormOfAnotherKindIsUnreadable) {
    for (const char* json : {R"({"code":"c","fiscal_form":1})", R"({"code":"c","fiscal_form":true})",
                             R"({"code":"c","fiscal_form":{}})", R"({"code":"c","fiscal_form":["cash"]})"}) {
        EXPECT_THROW(PaymentMethod::fromJson(QJsonDocument::fromJson(json).object()), FormatException) << json;
        // Inside a list the exception passes through readBody as well, so one such entry fails the
        // whole list instead of being dropped the way an entry without a code is.
        EXPECT_THROW(PaymentMethodRemoteDataSourceImpl::readBody(QByteArray("[") + json + "]"), FormatException) << json;
    }
}

TEST(PaymentMethodJson, FallbackPairIsCashAndCardInTheCurrentLanguage) {
    const QList<PaymentMethod> pair = PaymentMethod::fallbacks();
    ASSERT_EQ(pair.size(), 2);
    EXPECT_EQ(pair[0], (PaymentMethod{cashCode, translate(QStringLiteral("tickets.payTypeCash")), FiscalForm::cash, false}));
    EXPECT_EQ(pair[1], (PaymentMethod{cardCode, translate(QStringLiteral("tickets.payTypeCard")), FiscalForm::card, true}));
    // If both sides above held the bare key, they would still be equal; this makes sure a real
    // text was found for it.
    EXPECT_NE(pair[0].name, QStringLiteral("tickets.payTypeCash"));
}

// The list may be the body itself or an array under "data". Entries that are not objects, or whose
// code is empty, null or missing, are dropped and the rest keep their order. A body of another
// shape, an empty one or one that is not JSON gives an empty list and no exception.
TEST(PaymentMethodBody, KeepsMethodsWithACodeInOrder) {
    struct Case {
        const char* body;
        QStringList codes;
    };
    const QList<Case> cases = {
        {R"([{"code":"card"},{"code":"cash"}])", {cardCode, cashCode}},
        {R"({"data":[{"code":"cash"},5,"x",null,[],{"code":""},{"name":"n"},{"code":"gift"}]})", {cashCode, QStringLiteral("gift")}},
        {R"({"data":{"code":"cash"}})", {}},
        {R"({"methods":[{"code":"cash"}]})", {}},
        {R"([{"code":""},{"code":null}])", {}},
        {"", {}},
        {"not json", {}},
        {"42", {}},
    };
    for (const Case& c : cases) {
        QStringList codes;
        for (const PaymentMethod& m : PaymentMethodRemoteDataSourceImpl::readBody(c.body)) codes.append(m.code);
        EXPECT_EQ(codes, c.codes) << c.body;
    }
}

// Only lines whose method uses the terminal count, so cash and an unknown code add nothing. The
// comparison is exact: 0.1 + 0.2 in plain doubles is not 0.3, so the result has to come out clean
// at two decimals. An infinite or NaN line is skipped and the 5 beside it still counts.
TEST(PaymentSums, TerminalPart) {
    struct Case {
        QList<PaymentLine> lines;
        double expected;
    };
    // One such sum is 9.0e15 hundredths, just below 2^53 (about 9.007e15), up to which a double
    // holds every whole number. Two of them go past it, and the expected result is then 0 instead
    // of an inexact amount.
    const double huge = 9.0e13;
    const QList<Case> cases = {
        {{}, 0},
        {{line(cashCode, 100)}, 0},
        {{line(cardCode, 60.1), line(cashCode, 50), line(QStringLiteral("card2"), 0.2)}, 60.3},
        {{line(QStringLiteral("unknown"), 70), line(cardCode, 0.1), line(cardCode, 0.2)}, 0.3},
        {{line(cardCode, std::numeric_limits<double>::infinity()), line(cardCode, 5)}, 5},
        {{line(cardCode, std::numeric_limits<double>::quiet_NaN()), line(cardCode, 5)}, 5},
        {{line(cardCode, huge), line(cardCode, huge)}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(terminalAmount(c.lines, methods), c.expected) << c.expected;
}

TEST(PaymentSums, ChangeOfAMixedPayment) {
    const QList<PaymentMethod> split = {methods[0], methods[1]};
    struct Case {
        QList<PaymentLine> lines;
        double due;
        double expected;
    };
    const QList<Case> cases = {
        {{line(cashCode, 150)}, 100, 50},
        {{line(cardCode, 60), line(cashCode, 50)}, 100, 10},
        {{line(cardCode, 120), line(cashCode, 10)}, 100, 0},
        {{line(cardCode, 100)}, 100, 0},
        {{line(cardCode, 90), line(cashCode, 10)}, 100, 0},
        {{line(QStringLiteral("certificate"), 150)}, 100, 0},
        {{line(cardCode, 60.1), line(cashCode, 40.2)}, 100.1, 0.2},
        {{line(cardCode, 0.1), line(cashCode, 0.2)}, 0.1, 0.2},
        {{line(cashCode, std::numeric_limits<double>::infinity())}, 100, 0},
        {{line(cashCode, 150)}, std::numeric_limits<double>::quiet_NaN(), 0},
        {{line(cashCode, 9.0e13), line(cashCode, 9.0e13)}, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(changeOfSplitPayment(c.lines, split, c.due), c.expected) << c.due << " -> " << c.expected;
}

// What counts as cash is decided by the methods passed in, not by the code "cash" itself: with
// card alone in the list, 150 against 100 gives no change.
TEST(PaymentSums, CashNotAmongTheSplitMethodsIsNotCash) {
    EXPECT_EQ(changeOfSplitPayment({line(cashCode, 150)}, {methods[1]}, 100), 0);
}

// The change is taken from the last cash line backwards, and a line brought to zero disappears.
// With cash 1, certificate 5, cash 2 and a change of 2.5, the last line goes whole and 0.5 comes
// off the first, so the remaining 0.5 stands before the certificate. Zero, negative or infinite
// change leaves the lines as they are.
TEST(PaymentSums, LinesWithTheChangeTakenOut) {
    const QList<PaymentMethod> split = {methods[0], methods[1]};
    struct Case {
        QList<PaymentLine> lines;
        double change;
        QList<PaymentLine> expected;
    };
    const QList<Case> cases = {
        {{line(cashCode, 50), line(cardCode, 60)}, 10, {line(cashCode, 40), line(cardCode, 60)}},
        {{line(cashCode, 5), line(cashCode, 10)}, 12, {line(cashCode, 3)}},
        {{line(cashCode, 5), line(cardCode, 10)}, 0, {line(cashCode, 5), line(cardCode, 10)}},
        {{line(cashCode, 5), line(cardCode, 10)}, -3, {line(cashCode, 5), line(cardCode, 10)}},
        {{line(cashCode, 0.3), line(cardCode, 1)}, 0.1, {line(cashCode, 0.2), line(cardCode, 1)}},
        {{line(cashCode, 1), line(QStringLiteral("certificate"), 5), line(cashCode, 2)}, 2.5,
         {line(cashCode, 0.5), line(QStringLiteral("certificate"), 5)}},
        {{line(cashCode, 5)}, std::numeric_limits<double>::infinity(), {line(cashCode, 5)}},
    };
    for (const Case& c : cases) {
        const QList<PaymentLine> out = paymentsWithoutChange(c.lines, split, c.change);
        QStringList text;
        for (const PaymentLine& l : out) text.append(l.toString());
        EXPECT_EQ(out, c.expected) << c.change << " -> " << text.join(u' ').toStdString();
    }
}

// The lines are looked at for "mixed" alone, where their names are joined in line order; a plain
// "cash" keeps its own name even when a card line is present. A code without a method is shown as
// it is.
TEST(PaymentSums, HowATicketWasPaid) {
    struct Case {
        QString payType;
        QList<PaymentLine> lines;
        QString expected;
    };
    const QList<Case> cases = {
        {cardCode, {}, QStringLiteral("Картка")},
        {QStringLiteral("crypto"), {}, QStringLiteral("crypto")},
        {QStringLiteral("mixed"), {line(cashCode, 1), line(cardCode, 2)}, QStringLiteral("Готівка, Картка")},
        {QStringLiteral("mixed"), {line(cashCode, 1), line(QStringLiteral("crypto"), 2)}, QStringLiteral("Готівка, crypto")},
        {cashCode, {line(cardCode, 1)}, QStringLiteral("Готівка")},
    };
    for (const Case& c : cases) EXPECT_EQ(paymentName(c.payType, c.lines, methods), c.expected) << c.expected.toStdString();
}

// The payments array is found at the top or inside a "data" object, not in a bare array or a
// "data" array. A sum may be a number or numeric text; zero, negative, unreadable, infinite and
// enormous sums are dropped. A line without a pay type stays, with an empty code.
TEST(PaymentLines, OfAClosedTicket) {
    struct Case {
        const char* body;
        QList<PaymentLine> expected;
    };
    const QList<Case> cases = {
        {R"({"data":{"payments":[{"payType":"cash","sum":"12.50"},{"payType":"card","sum":0},{"payType":"card","sum":30}]}})",
         {line(cashCode, 12.5), line(cardCode, 30)}},
        {R"({"payments":[{"sum":"12.50"},5,{"payType":"card","sum":null},{"payType":"card","sum":"x"},{"payType":"card","sum":-4}]})",
         {line(QString(), 12.5)}},
        {R"({"payments":[{"payType":"card","sum":"inf"},{"payType":"card","sum":1e300}]})", {}},
        {R"({"data":[{"payments":[{"payType":"cash","sum":1}]}]})", {}},
        {R"({"payments":{"payType":"cash","sum":1}})", {}},
        {R"([{"payType":"cash","sum":1}])", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(paymentLinesFromAnswer(QByteArray(c.body)), c.expected) << c.body;
}

// Answers each request with the next scripted list, or fails when the script says so.
class ScriptedMethods final : public PaymentMethodRemoteDataSource {
public:
    // Each call is counted before its outcome is decided, so failed requests show in the count
    // too. Because the body is a coroutine, the exception travels in the returned task to whoever
    // awaits it.
    QCoro::Task<QList<PaymentMethod>> getPaymentMethods() override {
        ++requests;
        // A scripted failure is used up before throwing, so the next call gets the next answer.
        // Running out of answers fails as well.
        if (answers.isEmpty() || !answers.first()) {
            if (!answers.isEmpty()) answers.removeFirst();
            throw std::runtime_error("offline");
        }
        co_return *answers.takeFirst();
    }
    // One entry answers one request: an empty optional makes it fail, while an empty list is a
    // successful answer with no methods.
    QList<std::optional<QList<PaymentMethod>>> answers;
    int requests = 0;
};

SessionContext sessionOf(qint64 institutionId) {
    SessionContext session;
    session.institution.id = institutionId;
    return session;
}

// The clock stands first among the members, so it exists before the container and outlives it,
// along with any timer the container's holders started.
struct MethodsRig {
    test::FakeClock clock;
    state::ProviderContainer container;
    std::shared_ptr<state::ValueNotifier<std::optional<SessionContext>>> session =
        std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(sessionOf(7));
    std::shared_ptr<ScriptedMethods> source = std::make_shared<ScriptedMethods>();

    // The overrides go in before the first read of the methods provider. That read, made through
    // methods(), is what sends the first request, so a test fills the answers before calling it.
    MethodsRig() {
        container.overrideWith<SessionSource>(sessionSourceProvider, session);
        container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, source);
    }
    PaymentMethodsNotifier& methods() { return container.read(paymentMethodsProvider); }
};

const QList<PaymentMethod> offered = {{cashCode, QStringLiteral("Cash"), FiscalForm::cash, false},
                                      {QStringLiteral("transfer"), QStringLiteral("Transfer"), FiscalForm::none, false}};

TEST(PaymentMethodsProvider, OffersTheBackOfficeList) {
    MethodsRig rig;
    rig.source->answers = {offered};
    EXPECT_EQ(rig.methods().state(), offered);
    EXPECT_EQ(rig.methods().methodsOrFallback(), offered);
    // Twice the retry delay passes without a second request: a successful load leaves no timer
    // running.
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(rig.source->requests, 1);
}

// An empty list is a valid answer, so the fallback pair is shown but no retry follows, unlike
// after a failure.
TEST(PaymentMethodsProvider, NoMethodGivesTheFallbackWithoutRetry) {
    MethodsRig rig;
    rig.source->answers = {QList<PaymentMethod>{}};
    EXPECT_EQ(rig.methods().state(), PaymentMethod::fallbacks());
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(rig.source->requests, 1);
}

TEST(PaymentMethodsProvider, FailureGivesTheFallbackAndOneReloadAfterAMinute) {
    test::LogCapture log;
    MethodsRig rig;
    rig.source->answers = {std::nullopt, offered};
    EXPECT_EQ(rig.methods().state(), PaymentMethod::fallbacks());
    EXPECT_TRUE(log.contains(QStringLiteral("Не вдалося завантажити способи оплати (")));
    // One millisecond short of the delay nothing has been asked yet; the single millisecond below
    // reaches it, which pins the delay exactly.
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs - 1);
    EXPECT_EQ(rig.source->requests, 1);
    rig.clock.advance(1);
    EXPECT_EQ(rig.source->requests, 2);
    EXPECT_EQ(rig.methods().state(), offered);
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(rig.source->requests, 2);
}

// Disposing the holder drops the pending retry, though the state can still be read and stays at
// the fallback pair.
TEST(PaymentMethodsProvider, DisposedBeforeTheRetryAsksNoMore) {
    MethodsRig rig;
    rig.source->answers = {std::nullopt, offered};
    rig.methods().dispose();
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(rig.source->requests, 1);
    EXPECT_EQ(rig.methods().state(), PaymentMethod::fallbacks());
}

// Here the whole container goes away, not just the holder's work. The source and the clock live
// outside the inner scope so that time can move on and the count be read afterwards.
TEST(PaymentMethodsProvider, GoneBeforeTheRetryAsksNoMore) {
    auto source = std::make_shared<ScriptedMethods>();
    source->answers = {std::nullopt, offered};
    test::FakeClock clock;
    {
        state::ProviderContainer container;
        container.overrideWith<SessionSource>(
            sessionSourceProvider, std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(sessionOf(7)));
        container.overrideWith<PaymentMethodRemoteDataSource>(paymentMethodDataSourceProvider, source);
        container.read(paymentMethodsProvider);
    }
    clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(source->requests, 1);
}

TEST(PaymentMethodsProvider, ANewInstitutionLoadsAgain) {
    MethodsRig rig;
    const QList<PaymentMethod> other = {{QStringLiteral("gift"), QStringLiteral("Gift"), FiscalForm::none, false}};
    rig.source->answers = {offered, offered, other};
    rig.methods();
    // Setting a session with the same institution id loads nothing. Losing the session does load,
    // and so does institution 8, which takes the third scripted answer.
    rig.session->set(sessionOf(7));
    EXPECT_EQ(rig.source->requests, 1);
    rig.session->set(std::nullopt);
    EXPECT_EQ(rig.source->requests, 2);
    rig.session->set(sessionOf(8));
    EXPECT_EQ(rig.source->requests, 3);
    EXPECT_EQ(rig.methods().state(), other);
}

// The load for institution 8 uses up the second answer. Had the earlier retry stayed armed, the
// clock would bring a third request.
TEST(PaymentMethodsProvider, ANewInstitutionReplacesAPendingRetry) {
    MethodsRig rig;
    rig.source->answers = {std::nullopt, offered};
    rig.methods();
    rig.session->set(sessionOf(8));
    EXPECT_EQ(rig.methods().state(), offered);
    rig.clock.advance(PaymentMethodsNotifier::kRetryMs * 2);
    EXPECT_EQ(rig.source->requests, 2);
}

// The server comes first because the client is built from its address. The client is put into the
// container before the provider family is first read.
struct TicketPaymentsRig {
    test::ScriptedHttpServer server;
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>(test::settingsFor(server.baseUrl()));
    state::ProviderContainer container;

    TicketPaymentsRig() { container.overrideWith<ApiClient>(ticketPaymentsClientProvider, client); }
    TicketPayments& family() { return container.read(ticketPaymentsProvider); }
    // Real HTTP needs the event loop, so this keeps it running until loading ends, up to 20
    // seconds, and returns false on timeout.
    static bool settle(const TicketPayments::Watch& watch) {
        return QTest::qWaitFor([&] { return !watch.state().isLoading(); }, 20000);
    }
};

TEST(TicketPaymentsProvider, ReadsThePositiveLinesOfAClosedTicket) {
    TicketPaymentsRig rig;
    rig.server.enqueue(test::ScriptedReply::json(
        200, QJsonDocument::fromJson(R"({"data":{"payments":[{"payType":"cash","sum":40},{"payType":"card","sum":0},{"payType":"card","sum":"60.5"}]}})")
                 .object()));
    // The slash and the question mark must be escaped, or the id would split into two path
    // segments and a query; the checks below expect one segment and no query.
    const auto watch = rig.family().watch(QStringLiteral("a/b?c"));
    ASSERT_TRUE(TicketPaymentsRig::settle(watch));
    EXPECT_EQ(watch.state().value, (QList<PaymentLine>{line(cashCode, 40), line(cardCode, 60.5)}));
    ASSERT_EQ(rig.server.requests().size(), 1);
    EXPECT_EQ(rig.server.requests().first().method, "GET");
    EXPECT_EQ(rig.server.requests().first().path, QStringLiteral("/pos-api/tickets/a%2Fb%3Fc"));
    EXPECT_TRUE(rig.server.requests().first().query.isEmpty());
}

TEST(TicketPaymentsProvider, AFailedRequestIsAnError) {
    TicketPaymentsRig rig;
    rig.server.enqueue(test::ScriptedReply::json(500, QJsonObject{{"message", "down"}}));
    const auto watch = rig.family().watch(QStringLiteral("t-1"));
    ASSERT_TRUE(TicketPaymentsRig::settle(watch));
    EXPECT_TRUE(watch.state().hasError());
    EXPECT_FALSE(watch.state().error.isEmpty());
}

TEST(TicketPaymentsProvider, ANewWatchAfterTheLastOneLoadsAgain) {
    TicketPaymentsRig rig;
    // A handler answers any number of requests, so the count below is decided by the provider and
    // not by the length of a script.
    rig.server.setHandler([](const test::RecordedRequest&) {
        return test::ScriptedReply::json(200, QJsonDocument::fromJson(R"({"payments":[{"payType":"cash","sum":1}]})").object());
    });
    {
        const auto first = rig.family().watch(QStringLiteral("t-1"));
        // Two watches of one ticket share a single load: the total of 2 requests at the end leaves
        // one for this pair and one for the watch opened after both were gone.
        const auto second = rig.family().watch(QStringLiteral("t-1"));
        ASSERT_TRUE(TicketPaymentsRig::settle(second));
    }
    const auto again = rig.family().watch(QStringLiteral("t-1"));
    ASSERT_TRUE(TicketPaymentsRig::settle(again));
    EXPECT_EQ(again.state().value, (QList<PaymentLine>{line(cashCode, 1)}));
    EXPECT_EQ(rig.server.requests().size(), 2);
}

}  // namespace
}  // namespace quenla
