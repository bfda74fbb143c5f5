/*
 * Tests the loyalty code from the JSON upwards: lenient number reading, the records, the mapping
 * of transport errors, and then the remote source, the notifier and the redemption repository
 * against a demo back office process. The fixture starts that process once and builds a new
 * client, source and notifier for each case, so what the process holds lasts from one case to the
 * next. A case replaces a route's answer with steer(), makes a call, and checks the result, the
 * notifier's state or the list of redemptions. TearDown takes back the settings, tiers and redeem
 * answers; a case that uses another hook has to clear it itself.
 */
#include "core/errors/failure_text.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/retry_keys.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/repositories/loyalty_repository.h"
#include "presentation/providers/loyalty_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// The value is wrapped in an array because a Qt JSON document has an object or an array at its
// top: 2.5 is parsed as [2.5] and taken out again. Text that does not parse gives an empty array,
// whose first() is Undefined, so a typing slip in a test's JSON shows up as a missing value and
// not as a parse error.
QJsonValue parsed(const char* json) {
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first();
}

// Both readers get the same inputs, which shows where they part: the whole-number reader cuts
// towards zero (-2.5 gives -2, "10.9" gives 10), and a value too large for it gives 0 while the
// double reader still returns it, as with 1e300. Numbers inside texts count, with spaces around
// them too; booleans, arrays and objects read as 0.
TEST(LoyaltyNumbers, LenientReadersTakeNumbersAndTheirTexts) {
    struct Case {
        const char* json;
        double asDouble;
        qint64 asInt;
    };
    const Case cases[] = {
        {"null", 0, 0},
        {"2.5", 2.5, 2},
        {"-2.5", -2.5, -2},
        {"\"2.5\"", 2.5, 2},
        {"\"10.9\"", 10.9, 10},
        {"\" 42 \"", 42, 42},
        {"\"abc\"", 0, 0},
        {"\"\"", 0, 0},
        {"true", 0, 0},
        {"[1]", 0, 0},
        {"{\"a\": 1}", 0, 0},
        // Not finite, or past the whole numbers a double holds: nothing to count with.
        {"\"nan\"", 0, 0},
        {"\"inf\"", 0, 0},
        {"\"1e400\"", 0, 0},
        {"1e300", 1e300, 0},
        {"\"99999999999999999999\"", 99999999999999999999.0, 0},
    };
    for (const Case& c : cases) {
        const QJsonValue value = parsed(c.json);
        EXPECT_EQ(loyalty::readDouble(value), c.asDouble) << c.json;
        EXPECT_EQ(loyalty::readInt(value), c.asInt) << c.json;
    }
    // Undefined is what a QJsonObject returns for a key it lacks, so this covers a field left out
    // of an answer.
    EXPECT_EQ(loyalty::readDouble(QJsonValue(QJsonValue::Undefined)), 0);
    EXPECT_EQ(loyalty::readInt(QJsonValue(QJsonValue::Undefined)), 0);
    // Money is held in hundredths: 5000.005 is 500000.5 of them, and the half goes up to 500001.
    EXPECT_EQ(loyalty::readMoney(parsed("\"5000.005\"")).value, 500001);
    // The double reader accepts 1e300, but it does not fit into whole hundredths, so money falls
    // back to 0 instead of overflowing.
    EXPECT_EQ(loyalty::readMoney(parsed("1e300")).value, 0);
}

TEST(LoyaltyRecords, DefaultsAndStrictTextAndBoolFields) {
    // The numeric fields go through the lenient rules: the text "2.5" is read as a number, "10.9"
    // is cut to 10 points, and true counts as 0 percent instead of failing the record.
    const BonusSettings settings = BonusSettings::fromJson(
        parsed(R"({"currency_per_points": "2.5", "min_points_redeem": "10.9", "max_redeem_percent": true})").toObject());
    EXPECT_EQ(settings.currencyPerPoints, 2.5);
    EXPECT_EQ(settings.minPointsRedeem, 10);
    EXPECT_EQ(settings.maxRedeemPercent, 0);
    // Settings without is_active count as switched off, while a tier without it counts as active
    // (checked below). Swapping these defaults would turn on a programme nobody enabled, or hide
    // tiers.
    EXPECT_FALSE(settings.isActive);
    EXPECT_FALSE(settings.createdAt);

    // The tier has no color, so the default must appear; "12.30" becomes 1230 hundredths.
    const DiscountTier tier = DiscountTier::fromJson(parsed(R"({"name": "Bronze", "min_spent": "12.30"})").toObject());
    EXPECT_EQ(tier.color, QStringLiteral("#CD7F32"));
    EXPECT_TRUE(tier.isActive);
    EXPECT_EQ(tier.minSpent.value, 1230);

    // Text, flag and date fields are strict where numbers are lenient: a wrong type throws and the
    // whole record is refused. Even 1 is not taken for true, nor "true" in the tier cases below.
    for (const char* bad : {R"({"institution": 5})", R"({"is_active": 1})", R"({"created_at": false})"})
        EXPECT_THROW(BonusSettings::fromJson(parsed(bad).toObject()), FormatException) << bad;
    for (const char* bad : {R"({"name": 5})", R"({"color": true})", R"({"is_active": "true"})"})
        EXPECT_THROW(DiscountTier::fromJson(parsed(bad).toObject()), FormatException) << bad;
    EXPECT_THROW(RedeemPointsResponse::fromJson(parsed(R"({"ticket_updated": 1})").toObject()), FormatException);

    // One amount comes as a number and the other as a text, and both must print as 12.50. The
    // balance is whole points, so 4875.9 prints as 4875.
    const RedeemPointsResponse answer = RedeemPointsResponse::fromJson(
        parsed(R"({"discount_amount": 12.5, "ticket_bonus_discount": "12.5", "new_balance": 4875.9, "ticket_updated": true})")
            .toObject());
    EXPECT_EQ(answer.toString(), QStringLiteral("RedeemPointsResponse(discountAmount: 12.50, ticketBonusDiscount: 12.50, "
                                                "newBalance: 4875, ticketUpdated: true)"));
}

// The share of a ticket points may pay is read within 0..100, whatever the back office sends.
TEST(LoyaltyRecords, TheRedeemShareIsReadWithinZeroToAHundred) {
    struct Case {
        const char* json;
        double share;
    };
    // Values outside the range are moved to the nearer end (150 gives 100, -20 gives 0), both ends
    // are allowed, and a fraction such as 33.5 is kept unrounded. A missing field gives 0, so no
    // points may be used until a share is sent.
    const Case cases[] = {
        {R"({"max_redeem_percent": 150})", 100},   {R"({"max_redeem_percent": 1e6})", 100},
        {R"({"max_redeem_percent": "250"})", 100}, {R"({"max_redeem_percent": -20})", 0},
        {R"({"max_redeem_percent": 100})", 100},   {R"({"max_redeem_percent": 33.5})", 33.5},
        {R"({"max_redeem_percent": 0})", 0},       {R"({})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(BonusSettings::fromJson(parsed(c.json).toObject()).maxRedeemPercent, c.share) << c.json;
}

TEST(LoyaltyTransport, FailuresMapToTheirExceptions) {
    struct Case {
        ApiError error;
        Thrown expected;
    };
    // The exception type tells the caller whether a request may have taken effect, so the kind
    // alone is not enough: a connectionError is a NetworkException when unsent and a
    // TimeoutException otherwise. A badResponse with no status counts as no whole answer. With a
    // status it becomes a ServerException that carries the status; a list of messages is joined as
    // "a; b", and an HTML body adds nothing to the text.
    const Case cases[] = {
        // Nothing went: the offline road.
        {apiError(ApiError::Kind::connectTimeout), {"NetworkException", "Connection timeout", std::nullopt}},
        {unsent(ApiError::Kind::connectionError), {"NetworkException", "No internet connection", std::nullopt}},
        {apiError(ApiError::Kind::badCertificate), {"NetworkException", "Unknown error occurred", std::nullopt}},
        // It went and no whole answer came: it may have been made.
        {apiError(ApiError::Kind::sendTimeout), {"TimeoutException", "Connection timeout", std::nullopt}},
        {apiError(ApiError::Kind::receiveTimeout), {"TimeoutException", "Connection timeout", std::nullopt}},
        {apiError(ApiError::Kind::connectionError), {"TimeoutException", "No internet connection", std::nullopt}},
        {apiError(ApiError::Kind::cancel), {"TimeoutException", "Unknown error occurred", std::nullopt}},
        {apiError(ApiError::Kind::tooLarge), {"TimeoutException", "Unknown error occurred", std::nullopt}},
        {apiError(ApiError::Kind::badResponse), {"TimeoutException", "No internet connection", std::nullopt}},
        {apiError(ApiError::Kind::badResponse, 500, R"({"message": "Down"})"), {"ServerException", "Down", 500}},
        {apiError(ApiError::Kind::badResponse, 502, R"({"message": ["a", "b"]})"), {"ServerException", "a; b", 502}},
        {apiError(ApiError::Kind::badResponse, 503, "<html>"), {"ServerException", "transport says no", 503}},
    };
    for (const Case& c : cases) {
        const Thrown got = thrown(transportFailure(c.error, LoyaltyRemoteDataSourceImpl::failureTexts()));
        // The error kind is printed on failure because the rows have no names of their own.
        EXPECT_EQ(got.type, c.expected.type) << toString(c.error.kind()).toStdString();
        EXPECT_EQ(got.message, c.expected.message) << toString(c.error.kind()).toStdString();
        EXPECT_EQ(got.status, c.expected.status) << toString(c.error.kind()).toStdString();
    }
}

// The demo back office, started once for the cases below; each case ends the answers it replaced.
class LoyaltyAgainstBackoffice : public ::testing::Test {
protected:
    // The process gets this token on its command line and the client sends it through tokens, so
    // both sides must use the same constant.
    static inline const QString kToken = QStringLiteral("loyalty-test-token");
    // Static, as gtest builds a new fixture object for each case while the process must outlive
    // them all.
    static inline BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        // The interceptor is set before a case makes its first request, as the demo back office
        // was started with a token to expect.
        client.setupAuthInterceptor(tokens, cutOff);
    }
    void TearDown() override {
        // Null ends a replaced answer and brings back the demo's own. Without this, a 404 for the
        // settings set in one case would still be given to the next, as the process keeps running.
        steer(QJsonObject{{"settings", QJsonValue::Null}, {"tiers", QJsonValue::Null}, {"redeem", QJsonValue::Null}});
    }

    // Replaces one route's answer; without a body the answer is empty.
    static QJsonObject answer(int status, std::optional<QJsonValue> body = std::nullopt) {
        QJsonObject rule{{"status", status}};
        // A missing body and an empty object are different answers, so the key is added only when
        // a body was given.
        if (body) rule.insert("body", *body);
        return rule;
    }
    // The hook answers with the redemptions made so far, so steer({}) changes no answer and serves
    // as a plain read of that list.
    QJsonArray steer(const QJsonObject& body) {
        return backoffice->hook("POST", QStringLiteral("loyalty"), body).value("redemptions").toArray();
    }

    template <class T>
    Thrown failureOf(QCoro::Task<T> task) {
        // Runs the task to its end and turns its error into type, message and status, so a case
        // can compare them without a try block.
        return thrown(run(std::move(task)).error);
    }

    // The order of these members matters: the notifier refers to the source, the source to the
    // client, and the client is given tokens and cutOff in SetUp. Members are destroyed in reverse
    // order, so each goes before what it uses. The base URL can be read here because
    // SetUpTestSuite runs before the first fixture object is built.
    LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{settingsFor(backoffice->baseUrl())};
    LoyaltyRemoteDataSourceImpl source{client};
    LoyaltyNotifier notifier{source};
};

TEST_F(LoyaltyAgainstBackoffice, TheDemoProgrammeLoads) {
    QCoro::waitFor(notifier.initialize());
    const LoyaltyState& state = notifier.state();
    EXPECT_FALSE(state.isLoading);
    EXPECT_FALSE(state.error);
    ASSERT_TRUE(state.bonusSettings);
    EXPECT_EQ(state.bonusSettings->currencyPerPoints, 10);
    EXPECT_EQ(state.bonusSettings->maxRedeemPercent, 50);
    EXPECT_TRUE(state.bonusSystemActive);
    ASSERT_EQ(state.discountTiers.size(), 2);
    EXPECT_EQ(state.discountTiers[0].color, QStringLiteral("#CD7F32"));
    // 500000 hundredths, a threshold of 5000.00.
    EXPECT_EQ(state.discountTiers[1].minSpent.value, 500000);
}

TEST_F(LoyaltyAgainstBackoffice, SettingsAnswers) {
    struct Case {
        const char* what;
        QJsonObject rule;
        bool present;
    };
    // An empty answer, an empty object and a 404 all mean that there is no programme: the source
    // returns nothing and does not throw. One known field is enough for settings to be present.
    const Case cases[] = {
        {"empty object", answer(200, QJsonObject{}), false},
        {"empty body", answer(200), false},
        {"404", answer(404, QJsonObject{{"message", "No programme"}}), false},
        {"texts", answer(200, parsed(R"({"currency_per_points": "2.5", "is_active": true})")), true},
        // Any 2xx is an answer.
        {"202 with an empty object", answer(202, QJsonObject{}), false},
    };
    for (const Case& c : cases) {
        steer(QJsonObject{{"settings", c.rule}});
        const std::optional<BonusSettings> settings = QCoro::waitFor(source.getBonusSettings());
        EXPECT_EQ(settings.has_value(), c.present) << c.what;
    }
    // The same through the notifier: no programme leaves the system inactive and sets no error, so
    // a shop without loyalty sees no failure.
    steer(QJsonObject{{"settings", answer(404)}});
    QCoro::waitFor(notifier.initialize());
    EXPECT_FALSE(notifier.state().bonusSettings);
    EXPECT_FALSE(notifier.state().bonusSystemActive);
    EXPECT_FALSE(notifier.state().error);

    const QString unexpected = QStringLiteral("Unexpected error occurred while fetching bonus settings");
    // Each of these is answered 200 but cannot be read as settings. The failure has a fixed text
    // and no status, so a caller cannot take it for a status the back office sent.
    const QJsonObject refused[] = {answer(200, QStringLiteral("text")), answer(200, QJsonArray{}),
                                   answer(200, parsed(R"({"is_active": 1})"))};
    for (const QJsonObject& rule : refused) {
        steer(QJsonObject{{"settings", rule}});
        const Thrown got = failureOf(source.getBonusSettings());
        EXPECT_EQ(got.type, QStringLiteral("ServerException"));
        EXPECT_EQ(got.message, unexpected);
        EXPECT_EQ(got.status, std::nullopt);
    }
}

TEST_F(LoyaltyAgainstBackoffice, TiersAnswers) {
    // Entries are judged one by one: 5 is no object and a name of 7 breaks the strict text rule,
    // so both are left out, while A and B stay in their order.
    steer(QJsonObject{{"tiers", answer(200, parsed(R"({"data": [{"name": "A"}, 5, {"name": 7}, {"name": "B"}]})"))}});
    const QList<DiscountTier> tiers = QCoro::waitFor(source.getDiscountTiers());
    ASSERT_EQ(tiers.size(), 2);
    EXPECT_EQ(tiers[0].name, QStringLiteral("A"));
    EXPECT_EQ(tiers[1].name, QStringLiteral("B"));

    // An object without data, like an empty body below, means no tiers. Only a data field that is
    // not a list, as in the last step, fails the whole call.
    steer(QJsonObject{{"tiers", answer(200, QJsonObject{{"items", QJsonArray{}}})}});
    EXPECT_TRUE(QCoro::waitFor(source.getDiscountTiers()).isEmpty());
    steer(QJsonObject{{"tiers", answer(200)}});
    EXPECT_TRUE(QCoro::waitFor(source.getDiscountTiers()).isEmpty());

    steer(QJsonObject{{"tiers", answer(200, QJsonObject{{"data", "x"}})}});
    EXPECT_EQ(failureOf(source.getDiscountTiers()).message,
              QStringLiteral("Unexpected error occurred while fetching discount tiers"));
}

TEST_F(LoyaltyAgainstBackoffice, AFailedLoadKeepsTheEarlierProgramme) {
    QCoro::waitFor(notifier.initialize());
    // A copy, as the loads below change the notifier's state and are compared with this one.
    const LoyaltyState loaded = notifier.state();
    ASSERT_TRUE(loaded.bonusSystemActive);

    // The tiers are answered with an empty list while the settings fail. The old tiers must stay
    // as well, so a half-successful load is not applied.
    steer(QJsonObject{{"settings", answer(500, QJsonObject{{"message", "Settings are down"}})},
                      {"tiers", answer(200, QJsonArray{})}});
    QCoro::waitFor(notifier.initialize());
    LoyaltyState expected = loaded;
    // The error is the only field allowed to differ from the earlier state.
    expected.error = failureMessage(ServerException(QStringLiteral("Settings are down"), 500));
    EXPECT_EQ(notifier.state(), expected) << notifier.state().toString().toStdString();

    // The next load that succeeds clears the error.
    steer(QJsonObject{{"settings", QJsonValue::Null}, {"tiers", QJsonValue::Null}});
    QCoro::waitFor(notifier.initialize());
    EXPECT_EQ(notifier.state(), loaded);

    // A connection closed unanswered fails the same way.
    backoffice->hook("POST", QStringLiteral("refuse"),
                     QJsonObject{{"routes", QJsonArray{QJsonObject{{"method", "GET"}, {"path", "^/loyalty/settings$"}, {"drop", true}}}}});
    QCoro::waitFor(notifier.initialize());
    // Cleared before the checks, as TearDown does not reset this hook and later cases need the
    // settings route.
    backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", QJsonArray{}}});
    // The exact text is left open here; it only has to be there, and is then copied into the
    // expected state.
    EXPECT_TRUE(notifier.state().error && !notifier.state().error->isEmpty());
    expected = loaded;
    expected.error = notifier.state().error;
    EXPECT_EQ(notifier.state(), expected) << notifier.state().toString().toStdString();
}

// A redemption is kept by its ticket before it goes (a run killed before its answer sends it again
// under its key, in place of the next redemption of the ticket), and its answer settles it: here
// a refusal, in the back office's words.
TEST_F(LoyaltyAgainstBackoffice, ARedemptionOnItsWayIsKeptByItsTicket) {
    RetryKeys::keepIn(nullptr);
    const QString uuid = QStringLiteral("5b0c4a54-7e0e-4c7f-9d4a-1f1d2c3b4a51");
    // The key is made of the ticket, the client and the points, so this one ends in :501:20.
    const QString key = QStringLiteral("redeem:") + uuid + QStringLiteral(":501:20");
    steer(QJsonObject{{"redeem", answer(400, QJsonObject{{"message", "Too late"}})}});
    RedemptionRepository redemptions(source);
    // A QCoro task starts running when it is called and goes on to its first wait. The key is
    // therefore already kept when the next line looks, before the answer has been processed.
    auto going = redemptions.redeem(501, key, 20, uuid);
    // Read through a second RetryKeys of the same name, which shows that the entry is shared and
    // not held by the repository object. It is the key followed by the client and the points,
    // parted by bars.
    EXPECT_EQ(RetryKeys(QStringLiteral("redemption")).keyFor(uuid, {}), key + QStringLiteral("|501|20"));
    const Result<RedeemPointsResponse> refused = run(std::move(going)).value.value();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is<ValidationFailure>(refused.error())) << refused.error().toString().toStdString();
    EXPECT_EQ(refused.error().message(), QStringLiteral("Too late"));
    // The refusal is a final answer, so the ticket's key is dropped and its next redemption is not
    // sent under the old one.
    EXPECT_EQ(RetryKeys(QStringLiteral("redemption")).keyFor(uuid, {}), QString());
}

TEST_F(LoyaltyAgainstBackoffice, RedemptionsAndTheirRefusals) {
    const QString uuid = QStringLiteral("5b0c4a54-7e0e-4c7f-9d4a-1f1d2c3b4a50");
    const QString key = QStringLiteral("redeem:") + uuid + QStringLiteral(":501:250");
    // 250 points at 10 points per unit give 25.00, or 2500 hundredths, and leave 4750 of the
    // client's 5000.
    const std::optional<RedeemPointsResponse> first = QCoro::waitFor(notifier.redeemPoints(501, key, 250, uuid)).redeemed;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->discountAmount.value, 2500);
    EXPECT_EQ(first->ticketBonusDiscount.value, 2500);
    EXPECT_EQ(first->newBalance, 4750);
    EXPECT_TRUE(first->ticketUpdated);

    // A repeated key answers as the first time and takes the points once.
    const std::optional<RedeemPointsResponse> again = QCoro::waitFor(notifier.redeemPoints(501, key, 250, uuid)).redeemed;
    EXPECT_EQ(again, first);
    const QJsonArray taken = steer({});
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0].toObject().value("idempotencyKey").toString(), key);
    EXPECT_EQ(taken[0].toObject().value("ticketUuid").toString(), uuid);
    EXPECT_FALSE(notifier.state().error);

    // A row without a rule gets the demo's own answer. An empty error marks an outcome that must
    // be reported as unknown.
    struct Case {
        const char* what;
        qint64 clientId;
        qint64 points;
        std::optional<QJsonObject> rule;
        QString error;
    };
    // The balance named in the first row is the one left by the redemption above, so that step has
    // to run first.
    const Case cases[] = {
        {"more than the balance", 501, 999999, std::nullopt, QStringLiteral("Not enough points; Balance: 4750")},
        {"400 without a body", 501, 10, answer(400), QStringLiteral("Invalid request")},
        {"400 with a text", 501, 10, answer(400, QJsonObject{{"message", "Too late"}}), QStringLiteral("Too late")},
        {"unknown client", 999, 10, std::nullopt, failureMessage(NotFoundException(QStringLiteral("Client not found")))},
        // No refusal: it may have been made, and without a reader of the ticket it stays unknown.
        {"server error", 501, 10, answer(500, QJsonObject{{"message", "Down"}}), QString()},
        // Answered 2xx but not readable: it may have been made, unknown without a reader of the ticket.
        {"unreadable answer", 501, 10, answer(200, QJsonArray{}), QString()},
    };
    for (const Case& c : cases) {
        if (c.rule) steer(QJsonObject{{"redeem", *c.rule}});
        const Redemption got =
            QCoro::waitFor(notifier.redeemPoints(c.clientId, QStringLiteral("k-") + QLatin1String(c.what), c.points, uuid));
        EXPECT_FALSE(got.redeemed) << c.what;
        EXPECT_EQ(got.unknown, c.error.isEmpty()) << c.what;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(notifier.state().error, c.error) << c.what;
        }
        // Taken back after each row, so that a following row without a rule, such as the unknown
        // client, meets the demo's own answer.
        steer(QJsonObject{{"redeem", QJsonValue::Null}});
    }
    // Still the single redemption from the start: none of the rows took points.
    EXPECT_EQ(steer({}).size(), 1);
}

}  // namespace
