// Cash operations: the records and their readers, the request body, the answers of a creation,
// the transport failures, the state holder over a scripted source, and the dialog's pure rules
// (idempotency key, refusal message, legal-entity label, the right to take cash out).
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/localization/localization.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/transaction_model.h"
#include "presentation/providers/transaction_provider.h"
#include "presentation/screens/transactions/transactions_modal_controller.h"
#include "services/currency/currency_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace quenla {
namespace {

using test::Thrown;

// Wraps the text in an array because QJsonDocument reads only an object or an array at the top
// level; this way a lone scalar could be read too. Text that does not parse gives an Undefined
// value.
QJsonValue parsed(const char* json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().first(); }

// A balance that cannot be used is dropped and the account kept, since the balance is optional.
// The id is not: it must be a whole JSON number, so "1" and 1.5 refuse the row, as does a name
// that is neither text nor null.
TEST(CashOperationRecords, AccountsAreReadLeniently) {
    struct Case {
        const char* json;
        std::optional<CashAccount> expected;  // none: the row is refused
    };
    // Balances come as numbers or as text and are rounded to cents, so "0.005" becomes 0.01. 1e400
    // does not fit a double, and 1e300 does but is still too large for an amount, so both give
    // none. The currency is taken from valute first and from currency when valute is missing or
    // null.
    const Case cases[] = {
        {R"({"id": 1, "name": "Safe", "balance": "12.50"})", CashAccount{1, "Safe", 12.5, std::nullopt}},
        {R"({"id": 2, "name": "Bank", "balance": 48000.5, "currency": "UAH"})", CashAccount{2, "Bank", 48000.5, "UAH"}},
        {R"({"id": 3, "balance": true})", CashAccount{3, "", std::nullopt, std::nullopt}},
        {R"({"id": 4, "balance": "twelve"})", CashAccount{4, "", std::nullopt, std::nullopt}},
        {R"({"id": 5, "balance": "1e400"})", CashAccount{5, "", std::nullopt, std::nullopt}},
        {R"({"id": 6, "balance": "nan"})", CashAccount{6, "", std::nullopt, std::nullopt}},
        {R"({"id": 7, "balance": 1e300})", CashAccount{7, "", std::nullopt, std::nullopt}},
        {R"({"id": 8, "balance": "0.005"})", CashAccount{8, "", 0.01, std::nullopt}},
        {R"({"id": 9, "valute": "UAH", "currency": "USD"})", CashAccount{9, "", std::nullopt, "UAH"}},
        {R"({"id": 10, "valute": null, "currency": "USD"})", CashAccount{10, "", std::nullopt, "USD"}},
        {R"({"id": 11, "name": null})", CashAccount{11, "", std::nullopt, std::nullopt}},
        {R"({"name": "No id"})", std::nullopt},
        {R"({"id": "1"})", std::nullopt},
        {R"({"id": 1.5})", std::nullopt},
        {R"({"id": 1, "name": 5})", std::nullopt},
    };
    for (const Case& c : cases) {
        if (!c.expected) {
            // The reader of a single record throws; it is the list request that skips such a row
            // and carries on.
            EXPECT_THROW(CashAccount::fromJson(parsed(c.json).toObject()), FormatException) << c.json;
            continue;
        }
        EXPECT_EQ(CashAccount::fromJson(parsed(c.json).toObject()), *c.expected) << c.json;
    }
    // The keys come out in alphabetical order because QJsonObject sorts them. The currency is
    // written under currency, even though valute is also accepted when reading.
    EXPECT_EQ(QJsonDocument(CashAccount{1, "Safe", 12.5, "UAH"}.toJson()).toJson(QJsonDocument::Compact),
              R"({"balance":12.5,"currency":"UAH","id":1,"name":"Safe"})");
}

// A missing or null type becomes costs and a missing title an empty text. A type of the wrong
// kind, such as 7, refuses the row and is not replaced by the default.
TEST(CashOperationRecords, CategoriesWithoutATypeAreExpenses) {
    struct Case {
        const char* json;
        // None means that the reader must throw.
        std::optional<AccountCategory> expected;
    };
    const Case cases[] = {
        {R"({"id": 1, "title": "Rent"})", AccountCategory{1, "Rent", "costs"}},
        {R"({"id": 2, "title": "Owner", "type": "income"})", AccountCategory{2, "Owner", "income"}},
        {R"({"id": 3, "type": null})", AccountCategory{3, "", "costs"}},
        {R"({"title": "No id"})", std::nullopt},
        {R"({"id": 4, "type": 7})", std::nullopt},
    };
    for (const Case& c : cases) {
        if (!c.expected) {
            EXPECT_THROW(AccountCategory::fromJson(parsed(c.json).toObject()), FormatException) << c.json;
            continue;
        }
        EXPECT_EQ(AccountCategory::fromJson(parsed(c.json).toObject()), *c.expected) << c.json;
    }
}

// Finds the array of rows without reading the rows themselves. An object with no data gives no
// rows, while data that is present but not an array is an error, so a malformed answer is not
// shown as an empty list.
TEST(CashOperationRecords, ListAnswersAreTheBodyOrItsData) {
    struct Case {
        const char* json;
        // Signed so that -1 can mark the case that throws; 0 is a valid count.
        qsizetype rows;  // -1: unreadable
    };
    const Case cases[] = {
        {R"([{"id": 1}, {"id": 2}])", 2},
        {R"({"data": [{"id": 1}, {"id": 2}]})", 2},
        {R"({"items": [{"id": 1}]})", 0},
        {R"({})", 0},
        {R"({"data": {"id": 1}})", -1},
    };
    for (const Case& c : cases) {
        if (c.rows < 0) {
            EXPECT_THROW(TransactionRemoteDataSourceImpl::listRows(parsed(c.json)), FormatException) << c.json;
            continue;
        }
        EXPECT_EQ(TransactionRemoteDataSourceImpl::listRows(parsed(c.json)).size(), c.rows) << c.json;
    }
}

// Compares the bytes of the body, so the order of the keys is checked along with their values. The
// kind decides which account keys are sent: an expense has from_check_id, an income has
// to_check_id, a collection has both, and an unset account is sent as null rather than left out.
TEST(CashOperationRecords, TheBodyKeepsItsKeysPerType) {
    struct Case {
        const char* what;
        TransactionCreatePayload payload;
        QByteArray body;
    };
    // The values in braces are kind, amount, category, source account, target account, comment,
    // fiscalisation, legal entity and key. Amounts are typed text and leave as numbers, so
    // "1250.50" is sent as 1250.5. Text that is not a number, or is too large to count in cents,
    // is sent as 0.
    const Case cases[] = {
        {"collection into the bank",
         {TransactionType::incasations, "100", std::nullopt, std::nullopt, 2, "", true, 7, "k1"},
         R"({"data":{"type":"incasations","amount":100,"category":null,"from_check_id":null,"to_check_id":2,)"
         R"("comment":"","idempotency_key":"k1"},"properties":{"fiscalisation":true,"legalEntityId":7}})"},
        {"expense from the drawer",
         {TransactionType::costs, "12.5", 11, std::nullopt, std::nullopt, "milk", false, std::nullopt, "k2"},
         R"({"data":{"type":"costs","amount":12.5,"category":11,"from_check_id":null,"comment":"milk",)"
         R"("idempotency_key":"k2"},"properties":{"fiscalisation":false,"legalEntityId":null}})"},
        {"expense from an account",
         {TransactionType::costs, "0.1", 11, 1, std::nullopt, "", false, std::nullopt, "k3"},
         R"({"data":{"type":"costs","amount":0.1,"category":11,"from_check_id":1,"comment":"",)"
         R"("idempotency_key":"k3"},"properties":{"fiscalisation":false,"legalEntityId":null}})"},
        {"income into the drawer",
         {TransactionType::income, "1250.50", 21, std::nullopt, std::nullopt, "", true, 3, "k4"},
         R"({"data":{"type":"income","amount":1250.5,"category":21,"to_check_id":null,"comment":"",)"
         R"("idempotency_key":"k4"},"properties":{"fiscalisation":true,"legalEntityId":3}})"},
        {"an amount that does not read is 0",
         {TransactionType::income, "abc", 21, std::nullopt, 2, "", false, std::nullopt, "k5"},
         R"({"data":{"type":"income","amount":0,"category":21,"to_check_id":2,"comment":"",)"
         R"("idempotency_key":"k5"},"properties":{"fiscalisation":false,"legalEntityId":null}})"},
        {"beyond the cent range is 0",
         {TransactionType::income, "99999999999999999999", 21, std::nullopt, 2, "", false, std::nullopt, "k6"},
         R"({"data":{"type":"income","amount":0,"category":21,"to_check_id":2,"comment":"",)"
         R"("idempotency_key":"k6"},"properties":{"fiscalisation":false,"legalEntityId":null}})"},
    };
    // The names mark the failing case, since the bodies differ in few places.
    for (const Case& c : cases) EXPECT_EQ(c.payload.toJsonNew().toCompactJson(), c.body) << c.what;
    // This is the display form with the type's name in front; the body carries the bare costs.
    // Reading the wire form is case sensitive, so Income matches no kind.
    EXPECT_EQ(toString(TransactionType::costs), QStringLiteral("TransactionType.costs"));
    EXPECT_EQ(transactionTypeFromWire(QStringLiteral("income")), TransactionType::income);
    EXPECT_EQ(transactionTypeFromWire(QStringLiteral("Income")), std::nullopt);
}

// Separates answers that say nothing from answers that cannot be understood. An empty or blank
// body, or one that is not JSON such as OK, counts as success after a 2xx. Valid JSON of the wrong
// shape throws, because it may carry a refusal that was not read.
TEST(CashOperationRecords, CreationAnswers) {
    struct Case {
        QByteArray body;
        // A default TransactionResponse is a success without id or message, so a missing success
        // field reads as true.
        std::optional<TransactionResponse> expected;  // none: unreadable
    };
    // The id is held less strictly than the rest: "17" as text gives a success without an id. A
    // transaction that is not an object is refused, and so is a success that is not a bool, since
    // "false" or 0 must not pass for a success.
    const Case cases[] = {
        {"", TransactionResponse{}},
        {"  ", TransactionResponse{}},
        {"OK", TransactionResponse{}},
        {R"({})", TransactionResponse{}},
        {R"({"success": false, "message": "SHIFT_NOT_OPEN"})", TransactionResponse{false, std::nullopt, "SHIFT_NOT_OPEN"}},
        {R"({"success": false})", TransactionResponse{false, std::nullopt, std::nullopt}},
        {R"({"transaction": {"id": 17}})", TransactionResponse{true, 17, std::nullopt}},
        {R"({"success": true, "transaction": {"id": "17"}})", TransactionResponse{true, std::nullopt, std::nullopt}},
        {R"({"success": "false"})", std::nullopt},
        {R"({"success": 0})", std::nullopt},
        {R"({"message": 5})", std::nullopt},
        {R"({"transaction": 17})", std::nullopt},
        {R"({"transaction": [17]})", std::nullopt},
        {R"([])", std::nullopt},
        {R"(17)", std::nullopt},
    };
    for (const Case& c : cases) {
        if (!c.expected) {
            // Accepts any exception, as the way the answer fails to read does not matter here,
            // only that no response comes out of it.
            EXPECT_ANY_THROW(TransactionRemoteDataSourceImpl::readCreated(c.body)) << c.body.constData();
            continue;
        }
        EXPECT_EQ(TransactionRemoteDataSourceImpl::readCreated(c.body), *c.expected) << c.body.constData();
    }
}

// The exception type tells whether the operation may have been made. A request that did not go out
// gives NetworkException, while one that may have gone gives TimeoutException, even for the same
// kind of error: connectionError maps to either, depending on whether it was sent.
TEST(CashOperationRecords, TransportFailuresMapToTheirExceptions) {
    using test::apiError;
    struct Case {
        ApiError error;
        // The status is expected only on ServerException; the other types leave it empty even when
        // the answer had one.
        Thrown expected;
    };
    // The message comes from the body when it has one: a list is joined with a semicolon, so ["a",
    // "b"] reads "a; b", and 12 becomes text. A body that is not JSON falls back to the
    // transport's own text, and if that is empty, to Unknown error. For 401 the body's message is
    // passed over in favour of a fixed text.
    const Case cases[] = {
        {apiError(ApiError::Kind::badResponse, 401, R"({"message": "x"})"), {"UnauthorizedException", "Unauthorized access", std::nullopt}},
        {apiError(ApiError::Kind::badResponse, 403), {"UnauthorizedException", "Permission denied", std::nullopt}},
        {test::unsent(ApiError::Kind::connectTimeout), {"NetworkException", "Request timeout", std::nullopt}},
        {apiError(ApiError::Kind::receiveTimeout), {"TimeoutException", "Request timeout", std::nullopt}},
        {apiError(ApiError::Kind::sendTimeout), {"TimeoutException", "Request timeout", std::nullopt}},
        {test::unsent(ApiError::Kind::connectionError), {"NetworkException", "No internet connection", std::nullopt}},
        // Closed after it went: no answer, and it may have been made.
        {apiError(ApiError::Kind::connectionError), {"TimeoutException", "No internet connection", std::nullopt}},
        {apiError(ApiError::Kind::badResponse, 500, R"({"message": "Down"})"), {"ServerException", "Down", 500}},
        {apiError(ApiError::Kind::badResponse, 422, R"({"message": ["a", "b"]})"), {"ValidationException", "a; b", std::nullopt}},
        {apiError(ApiError::Kind::badResponse, 400, R"({"message": 12})"), {"ServerException", "12", 400}},
        {apiError(ApiError::Kind::badResponse, 502, "<html>"), {"ServerException", "transport says no", 502}},
        {apiError(ApiError::Kind::badResponse, 502, "<html>", ""), {"ServerException", "Unknown error", 502}},
        {apiError(ApiError::Kind::badCertificate), {"NetworkException", "transport says no", std::nullopt}},
    };
    for (const Case& c : cases) {
        const Thrown got = test::thrown(transportFailure(c.error, TransactionRemoteDataSourceImpl::failureTexts()));
        // The expected message is part of the label because several cases share the kind
        // badResponse.
        const std::string what = toString(c.error.kind()).toStdString() + " " + c.expected.message.toStdString();
        EXPECT_EQ(got.type, c.expected.type) << what;
        EXPECT_EQ(got.message, c.expected.message) << what;
        EXPECT_EQ(got.status, c.expected.status) << what;
    }
}

// A source whose answers the case sets.
class ScriptedTransactions final : public TransactionRemoteDataSource {
public:
    // Because this is a coroutine, the exception is stored in the task and comes out where the
    // task is awaited, as a failure of the real source would.
    QCoro::Task<QList<CashAccount>> getAccounts() override {
        if (accountsFail) throw ServerException(QStringLiteral("Accounts down"), 500);
        co_return QList<CashAccount>(accounts);  // a copy: the task moves what it is given
    }
    // Fails separately from the accounts, with another exception type, so a test can tell which of
    // the two errors was reported.
    QCoro::Task<QList<AccountCategory>> getCategories() override {
        if (categoriesFail) throw NetworkException(QStringLiteral("No internet connection"));
        co_return QList<AccountCategory>(categories);
    }
    QCoro::Task<TransactionResponse> createTransaction(TransactionCreatePayload payload) override {
        // Noted before the possible failure, so an attempt that throws is counted as well; the
        // failed creation case expects one entry here.
        sent << payload;
        if (createFails) throw ServerException(QStringLiteral("Failed to create transaction"), 202);
        co_return TransactionResponse(answer);
    }
    // Public and read at each call, so a test can change the answers between two calls on the same
    // holder.
    QList<CashAccount> accounts;
    QList<AccountCategory> categories;
    bool accountsFail = false;
    bool categoriesFail = false;
    bool createFails = false;
    // Left alone, it answers with a success.
    TransactionResponse answer;
    QList<TransactionCreatePayload> sent;
};

// A reload takes both lists or neither. If one request fails, the error is set and the lists
// loaded before stay, including the one whose own request succeeded.
TEST(CashOperationsHolder, AFailedReloadKeepsTheLists) {
    ScriptedTransactions source;
    source.accounts = {CashAccount{1, "Safe", 12.5, "UAH"}};
    source.categories = {AccountCategory{11, "Rent", "costs"}};
    TransactionNotifier holder(source);
    ASSERT_FALSE(test::runVoid(holder.loadData()));
    const TransactionState loaded{source.accounts, source.categories, false, false, std::nullopt};
    EXPECT_EQ(holder.state(), loaded);

    struct Case {
        const char* what;
        bool accountsFail;
        bool categoriesFail;
        QString error;
    };
    const Case cases[] = {
        {"accounts", true, false, failureMessage(ServerException(QStringLiteral("Accounts down"), 500))},
        {"categories", false, true, failureMessage(NetworkException(QStringLiteral("No internet connection")))},
        {"both: the first", true, true, failureMessage(ServerException(QStringLiteral("Accounts down"), 500))},
    };
    for (const Case& c : cases) {
        source.accountsFail = c.accountsFail;
        source.categoriesFail = c.categoriesFail;
        // Emptied so that a half-applied reload would show. When only the categories fail, the
        // accounts request succeeds with an empty list, and the old account must still be in the
        // state.
        source.accounts = {};
        ASSERT_FALSE(test::runVoid(holder.loadData()));
        // Starts from the loaded state and changes the error alone, so the comparison also catches
        // a flag left on or a changed list.
        TransactionState expected = loaded;
        expected.error = c.error;
        EXPECT_EQ(holder.state(), expected) << c.what;
    }
    // The next call clears the error.
    source.accountsFail = source.categoriesFail = false;
    ASSERT_FALSE(test::runVoid(holder.loadData()));
    EXPECT_FALSE(holder.state().error);
    // After a success an empty list is a real answer and replaces the old one; the lists are kept
    // only on failure.
    EXPECT_TRUE(holder.state().accounts.isEmpty());
}

// A refusal and an exception both end as false with a text in the state, so a caller needs no
// handler of its own. A refusal without a message gets a general text.
TEST(CashOperationsHolder, CreationResultsAndTheirErrors) {
    struct Case {
        const char* what;
        TransactionResponse answer;
        bool fails;
        bool result;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"accepted", {true, 17, std::nullopt}, false, true, std::nullopt},
        {"refused with a message", {false, std::nullopt, "SHIFT_NOT_OPEN"}, false, false, "SHIFT_NOT_OPEN"},
        {"refused without one", {false, std::nullopt, std::nullopt}, false, false, "Failed to create transaction"},
        {"failed", {}, true, false, failureMessage(ServerException(QStringLiteral("Failed to create transaction"), 202))},
    };
    for (const Case& c : cases) {
        // A new source and holder for each case, so that neither the count of sent payloads nor an
        // earlier error carries over.
        ScriptedTransactions source;
        source.answer = c.answer;
        source.createFails = c.fails;
        TransactionNotifier holder(source);
        // The flag is up only during the call and down again once the task has finished, so a
        // listener has to catch it on the way.
        bool sawSubmitting = false;
        const state::Subscription watch =
            holder.listen([&](const auto&, const TransactionState& next) { sawSubmitting |= next.isSubmitting; });
        TransactionCreatePayload payload{TransactionType::income, "5", 21, std::nullopt, std::nullopt, "", false,
                                         std::nullopt, "key"};
        const auto got = test::run(holder.createTransaction(payload));
        ASSERT_FALSE(got.error) << c.what;
        EXPECT_EQ(got.value, c.result) << c.what;
        EXPECT_EQ(holder.state().error, c.error) << c.what;
        EXPECT_FALSE(holder.state().isSubmitting) << c.what;
        EXPECT_TRUE(sawSubmitting) << c.what;
        // One creation must make one request, also when it fails: the holder does not try again by
        // itself. The check also guards the index below.
        ASSERT_EQ(source.sent.size(), 1) << c.what;
        EXPECT_EQ(source.sent[0], payload) << c.what;
    }
}

// A key is the dialog's id, a dash and eight hex digits worked out from the input. The same input
// in the same dialog gives the same key, so pressing twice does not record twice.
TEST(CashOperationsDialogRules, IdempotencyKeys) {
    // Fixed, since a random id would leave no expected key to compare with.
    const QString id = QStringLiteral("7d5b0c4a-0000-4000-8000-000000000001");
    struct Case {
        TransactionType type;
        QString amount;
        std::optional<qint64> category, from, to;
        QString hex;
    };
    // The amount goes in as text, not as a number: " 100 " and "100.00" are the same sum with the
    // same category and accounts, yet their keys differ. The digits are written out so that a
    // change in how keys are built is noticed.
    const Case cases[] = {
        {TransactionType::incasations, "100", std::nullopt, std::nullopt, 2, "7ae0c5ce"},
        {TransactionType::costs, "12.5", 11, std::nullopt, std::nullopt, "a1801e97"},
        {TransactionType::income, " 100 ", 21, std::nullopt, 1, "dd4654c8"},
        {TransactionType::income, "100.00", 21, std::nullopt, 1, "7d2c7574"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transactionIdempotencyKey(id, c.type, c.amount, c.category, c.from, c.to), id + u'-' + c.hex)
            << c.amount.toStdString();
}

// The codes are looked for inside the text, so words before them do no harm. An unknown text, an
// empty one and none at all give the general message, so raw server text does not reach the user
// that way.
TEST(CashOperationsDialogRules, RefusalMessages) {
    struct Case {
        std::optional<QString> error;
        QString message;
    };
    // The amount runs from the colon, past spaces, up to a space, a comma or a closing bracket:
    // "1250.5) left" gives 1250.5, shown as currency. What is not a finite number, such as
    // about-200 or inf, is shown as it stands. With nothing before the comma, as in ",5", there is
    // no amount and the general message is used.
    const Case cases[] = {
        {std::nullopt, translate("transactions.error")},
        {QString(), translate("transactions.error")},
        {QStringLiteral("Shift: SHIFT_NOT_OPEN"), translate("transactions.shiftNotOpen")},
        {QStringLiteral("NOT_ENOUGH_CASH: 1250.5,"), translate("transactions.notEnoughCash", {{"amount", toCurrency(1250.5)}})},
        {QStringLiteral("NOT_ENOUGH_CASH:1250.5) left"), translate("transactions.notEnoughCash", {{"amount", toCurrency(1250.5)}})},
        {QStringLiteral("NOT_ENOUGH_CASH:  about-200 x"), translate("transactions.notEnoughCash", {{"amount", "about-200"}})},
        {QStringLiteral("NOT_ENOUGH_CASH: <b>9</b>"), translate("transactions.notEnoughCash", {{"amount", "<b>9</b>"}})},
        {QStringLiteral("NOT_ENOUGH_CASH: inf,"), translate("transactions.notEnoughCash", {{"amount", "inf"}})},
        {QStringLiteral("NOT_ENOUGH_CASH:"), translate("transactions.error")},
        {QStringLiteral("NOT_ENOUGH_CASH: ,5"), translate("transactions.error")},
        {QStringLiteral("Something else"), translate("transactions.error")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transactionErrorMessage(c.error), c.message) << c.error.value_or("<none>").toStdString();
}

TEST(CashOperationsDialogRules, LegalEntitiesAndTheRightToTakeCashOut) {
    // The name is the same throughout, so the prefix can depend only on the two numbers.
    const auto entity = [](std::optional<QString> drfo, std::optional<QString> tin = std::nullopt) {
        LegalEntity e;
        e.name = QStringLiteral("Kava");
        e.drfo = std::move(drfo);
        e.taxId = std::move(tin);
        return e;
    };
    // Ten digits in drfo give the first prefix and eight give the other.
    EXPECT_EQ(legalEntityLabel(entity(QStringLiteral("1234567890"))), QStringLiteral("ФОП Kava"));
    EXPECT_EQ(legalEntityLabel(entity(QStringLiteral("12345678"))), QStringLiteral("ТОВ Kava"));
    // A ten-digit taxId does not stand in for a missing drfo, so the prefix stays the one used for
    // the eight-digit case.
    EXPECT_EQ(legalEntityLabel(entity(std::nullopt, QStringLiteral("1234567890"))), QStringLiteral("ТОВ Kava"));

    // Returns an optional because mayTakeCashOut takes one: the role may not be known.
    const auto role = [](bool manage, bool owner) {
        StaffRole r;
        r.manageTicket = manage;
        r.isOwner = owner;
        return std::optional<StaffRole>(r);
    };
    // Either right is enough by itself. With neither, or with no role at all, the answer is no, so
    // an unknown role does not open the drawer.
    EXPECT_TRUE(mayTakeCashOut(role(true, false)));
    EXPECT_TRUE(mayTakeCashOut(role(false, true)));
    EXPECT_FALSE(mayTakeCashOut(role(false, false)));
    EXPECT_FALSE(mayTakeCashOut(std::nullopt));
}

}  // namespace
}  // namespace quenla
