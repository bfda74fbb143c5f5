// Cash operations against the demo back office: the lists, the answers of a creation through the
// refusal hook, the keys that record an operation once, the drawer's cash and the console line.
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/retry_keys.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/repositories/cash_operation_repository.h"
#include "presentation/providers/transaction_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::BackofficeProcess;
using test::Thrown;

// Runs the client's cash operation code against one back office process that the whole suite
// shares. Each test gets its own client, source and notifier, but recorded operations, refusal
// rules, losses and the drawer live in the process and outlast a test, so SetUp resets them or
// TearDown clears them. The helpers steer the process through its hooks. Tests then read results
// on both sides: what the notifier, source or repository reports, and what the process says it
// recorded.
class CashOperationsAgainstBackoffice : public ::testing::Test {
protected:
    // Given to the process on its command line and to the client through tokens, so both sides
    // hold the same value.
    static inline const QString kToken = QStringLiteral("cash-operations-test-token");
    // Static because the hook helpers are static and because the client member takes its base URL
    // from it while the fixture is being constructed.
    static inline BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
        // The arguments have to be set before this start. The process output goes into the failure
        // text, since a start that fails is otherwise hard to explain.
        ASSERT_TRUE(backoffice->start()) << backoffice->output().toStdString();
    }
    static void TearDownTestSuite() {
        delete backoffice;
        // Nulled so that a suite set up again, as under a repeated run, does not begin with a
        // pointer to a deleted process.
        backoffice = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(backoffice);
        client.setupAuthInterceptor(tokens, cutOff);
        // The drawer is the register's open shift's: opened once with 1250.50, a second open is refused.
        SessionRemoteDataSourceImpl shifts(client);
        (void)test::run(shifts.openShift(1250.5, {1}));
        // Earlier tests in the same process have recorded operations and moved cash. The tests
        // that count records from zero or expect 1250.50 in the drawer depend on this reset.
        backoffice->hook("POST", QStringLiteral("transactions"), QJsonObject{{"reset", true}});
    }
    // Cleans up here and not at the end of each test, because a fatal assertion leaves a test body
    // early. Rules and losses would stay in the process for the next test, and RetryKeys would go
    // on pointing at a box store that belonged to the finished one.
    void TearDown() override {
        refuse({});
        backoffice->hook("POST", QStringLiteral("lose"), QJsonObject{{"clear", true}});
        RetryKeys::keepIn(nullptr);
    }

    // Answers of the routes given, in place of theirs: {path, status, body | empty}.
    static void refuse(const QJsonArray& rules) {
        // A later call is expected to take the place of an earlier one, as the case loops set a
        // new rule for the same path each time. With an empty list the routes answer for
        // themselves again.
        backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", rules}});
    }
    // An absent body asks for an empty answer, which is different from a body of JSON null, hence
    // the optional around QJsonValue. Callers anchor the path with ^ and $ so that a rule for
    // /accounts does not also take /accounts/categories.
    static QJsonObject rule(const char* method, const char* path, int status, std::optional<QJsonValue> body) {
        QJsonObject r{{"method", method}, {"path", path}, {"status", status}};
        if (body) r.insert("body", *body);
        else r.insert("empty", true);
        return r;
    }
    // Asks the process and not the client, so its size tells how many operations were recorded,
    // however many requests were sent.
    static QJsonArray kept() { return backoffice->hook("GET", QStringLiteral("transactions")).value("transactions").toArray(); }

    // Builds a valid operation of each kind from the demo lists: income under category 21, an
    // expense under 11, and a collection with no category but with account 1 as its target. The
    // source account stays unset, which for an expense or a collection means the drawer.
    static TransactionCreatePayload payload(TransactionType type, QString amount, QString key) {
        TransactionCreatePayload p;
        p.type = type;
        p.summ = std::move(amount);
        p.category = type == TransactionType::incasations ? std::nullopt : std::optional<qint64>(type == TransactionType::income ? 21 : 11);
        if (type == TransactionType::incasations) p.toAccount = 1;
        p.idempotencyKey = std::move(key);
        return p;
    }

    // The order matters: members are built top down and destroyed bottom up. The source is built
    // on the client and the holder on the source, so each goes before what it uses, and tokens and
    // cutOff outlive the client they are handed to.
    test::LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{test::settingsFor(backoffice->baseUrl())};
    TransactionRemoteDataSourceImpl source{client};
    TransactionNotifier holder{source};
};

TEST_F(CashOperationsAgainstBackoffice, TheDemoListsLoad) {
    // This catches only what the task throws. A failed load ends normally and leaves its message
    // in the state, so the error there is checked as well.
    ASSERT_FALSE(test::runVoid(holder.loadData()));
    const TransactionState& state = holder.state();
    EXPECT_FALSE(state.error);
    const QList<CashAccount> accounts = {CashAccount{1, QStringLiteral("Сейф"), 12500, QStringLiteral("UAH")},
                                         CashAccount{2, QStringLiteral("Bank account"), 48000.5, QStringLiteral("UAH")}};
    EXPECT_EQ(state.accounts, accounts);
    const QList<AccountCategory> categories = {
        AccountCategory{11, QStringLiteral("Продукти"), QStringLiteral("costs")},
        AccountCategory{12, QStringLiteral("Господарські витрати"), QStringLiteral("costs")},
        AccountCategory{21, QStringLiteral("Внесення власника"), QStringLiteral("income")}};
    EXPECT_EQ(state.categories, categories);
}

// Asks the source directly, below the notifier, because the notifier turns exceptions into a
// message and the type and status would be lost.
TEST_F(CashOperationsAgainstBackoffice, ListAnswers) {
    struct Case {
        const char* what;
        QJsonObject rule;
        std::optional<QList<qint64>> ids;  // none: the request fails
        Thrown failure;
    };
    // Two of the four rows can be read. The one without an id and the bare 7 are dropped without
    // failing the list, while a missing name is accepted, so ids 5 and 6 remain.
    const QJsonValue rows = QJsonDocument::fromJson(R"([{"id": 5, "name": "A"}, {"name": "no id"}, 7, {"id": 6}])").array();
    // An object without data counts as an empty list, but a body that is neither an array nor an
    // object fails. The 403 case expects no status because its exception carries none, unlike the
    // 500 one.
    const Case cases[] = {
        {"bare list, rows skipped", rule("GET", "^/accounts$", 200, rows), QList<qint64>{5, 6}, {}},
        {"under data", rule("GET", "^/accounts$", 201, QJsonObject{{"data", rows}}), QList<qint64>{5, 6}, {}},
        {"another key", rule("GET", "^/accounts$", 200, QJsonObject{{"items", rows}}), QList<qint64>{}, {}},
        {"202", rule("GET", "^/accounts$", 202, QJsonArray{}), QList<qint64>{}, {}},
        {"a text", rule("GET", "^/accounts$", 200, QStringLiteral("accounts")), std::nullopt,
         {"ServerException", "Unexpected error occurred while fetching accounts", std::nullopt}},
        {"500", rule("GET", "^/accounts$", 500, QJsonObject{{"message", "Down"}}), std::nullopt, {"ServerException", "Down", 500}},
        {"403", rule("GET", "^/accounts$", 403, QJsonObject{}), std::nullopt, {"UnauthorizedException", "Permission denied", std::nullopt}},
    };
    for (const Case& c : cases) {
        refuse({c.rule});
        const auto got = test::run(source.getAccounts());
        if (c.ids) {
            // Fatal, since the loop below dereferences the value, which is there only when nothing
            // was thrown.
            ASSERT_FALSE(got.error) << c.what;
            QList<qint64> ids;
            for (const CashAccount& a : *got.value) ids << a.id;
            EXPECT_EQ(ids, *c.ids) << c.what;
            continue;
        }
        const Thrown failure = test::thrown(got.error);
        EXPECT_EQ(failure.type, c.failure.type) << c.what;
        EXPECT_EQ(failure.message, c.failure.message) << c.what;
        EXPECT_EQ(failure.status, c.failure.status) << c.what;
    }
    // Any 2xx is an answer.
    refuse({rule("GET", "^/accounts/categories$", 202, QJsonArray{})});
    const auto categories = test::run(source.getCategories());
    ASSERT_FALSE(categories.error);
    EXPECT_TRUE(categories.value->isEmpty());
}

// Goes through the notifier, which reports a creation as a bool plus an error text in its state.
// Any 2xx without an explicit refusal is a success, even with an empty body.
TEST_F(CashOperationsAgainstBackoffice, CreationAnswers) {
    struct Case {
        const char* what;
        std::optional<QJsonObject> rule;
        bool result;
        // None means that the state must hold no error after the call, so an error left by the
        // case before would show too.
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"202", rule("POST", "^/accounts/transactions$", 202, QJsonObject{{"success", true}}), true, std::nullopt},
        {"201 empty", rule("POST", "^/accounts/transactions$", 201, std::nullopt), true, std::nullopt},
        {"success false", rule("POST", "^/accounts/transactions$", 200, QJsonObject{{"success", false}}), false,
         QStringLiteral("Failed to create transaction")},
        {"shift not open", rule("POST", "^/accounts/transactions$", 200, QJsonObject{{"success", false}, {"message", "SHIFT_NOT_OPEN"}}),
         false, QStringLiteral("SHIFT_NOT_OPEN")},
        // Answered 2xx, but not readable: it may have been made, and asked again under its key
        // it answers the same: said so, never failed.
        {"success as a text", rule("POST", "^/accounts/transactions$", 200, QJsonObject{{"success", "false"}}), false,
         TransactionNotifier::kOutcomeUnknown},
        {"transaction not an object", rule("POST", "^/accounts/transactions$", 201, QJsonObject{{"transaction", 17}}), false,
         TransactionNotifier::kOutcomeUnknown},
        {"the demo's own answer", std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        refuse(c.rule ? QJsonArray{*c.rule} : QJsonArray{});
        // The case name doubles as the idempotency key. Every case therefore asks under a
        // different key, and the last one, which reaches the demo's own route, is not taken for a
        // repeat.
        const auto got = test::run(holder.createTransaction(payload(TransactionType::income, "5", QString::fromLatin1(c.what))));
        // Refusals and unreadable answers must come back as a false result, not as an exception
        // out of the task.
        ASSERT_FALSE(got.error) << c.what;
        EXPECT_EQ(got.value, c.result) << c.what;
        // Compared by its beginning, because the notifier may add details after this text. The
        // other errors have to match in full.
        if (c.error == TransactionNotifier::kOutcomeUnknown) {
            EXPECT_TRUE(holder.state().error && holder.state().error->startsWith(*c.error)) << c.what;
        } else {
            EXPECT_EQ(holder.state().error, c.error) << c.what;
        }
    }
    refuse({rule("POST", "^/accounts/transactions$", 201, QJsonObject{{"transaction", QJsonObject{{"id", 17}}}})});
    // Asked of the source, since the notifier's bool does not show the id. The answer has no
    // success field, and that reads as true.
    const auto answered = test::run(source.createTransaction(payload(TransactionType::income, "5", "id")));
    ASSERT_FALSE(answered.error);
    EXPECT_EQ(*answered.value, (TransactionResponse{true, 17, std::nullopt}));
}

TEST_F(CashOperationsAgainstBackoffice, AKeyRecordsOnceAndTheBodyKeepsItsOrder) {
    // The tail of the key is what transactionIdempotencyKey gives for an expense of 12.5 in
    // category 11 with no accounts.
    TransactionCreatePayload expense = payload(TransactionType::costs, "12.5", "dialog-1-a1801e97");
    expense.comment = QStringLiteral("milk");
    // The repeat must also report success: to the caller, an operation already recorded under its
    // key looks the same as one recorded now.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(test::run(holder.createTransaction(expense)).value, true);
    const QJsonArray after = kept();
    ASSERT_EQ(after.size(), 1);
    const QJsonObject operation = after[0].toObject();
    EXPECT_EQ(operation.value("amount").toDouble(), 12.5);
    EXPECT_EQ(operation.value("idempotency_key").toString(), expense.idempotencyKey);
    // A key missing from a QJsonObject reads as Undefined, not Null, so this also proves that the
    // field was sent.
    EXPECT_EQ(operation.value("from_check_id"), QJsonValue(QJsonValue::Null));
    // The process lists the keys in the order they arrived, because a parsed QJsonObject sorts its
    // own and would hide it. An expense has no to_check_id.
    EXPECT_EQ(operation.value("keys").toArray(),
              (QJsonArray{"type", "amount", "category", "from_check_id", "comment", "idempotency_key"}));
    // One line per recorded operation on the console.
    EXPECT_TRUE(QTest::qWaitFor([] { return backoffice->output().contains("cash operation: costs 12.50 key dialog-1-a1801e97"); }, 20000))
        << backoffice->output().toStdString();
    EXPECT_EQ(backoffice->output().count(QStringLiteral("key dialog-1-a1801e97")), 1);

    // Another key records again.
    expense.idempotencyKey = QStringLiteral("dialog-2-a1801e97");
    EXPECT_EQ(test::run(holder.createTransaction(expense)).value, true);
    EXPECT_EQ(kept().size(), 2);
}

// The cases share one drawer and run in order, each starting from the cash the one before left.
// Income of 100 makes 1350.50, the collection of exactly that leaves 0, and then even 0.01 is
// refused. Reordering the rows changes the expected figures.
TEST_F(CashOperationsAgainstBackoffice, TheDrawerCannotGiveMoreThanItHolds) {
    struct Case {
        TransactionType type;
        QString amount;
        // None takes the money from the drawer. With account 2 an expense of 2000 passes although
        // the drawer holds less, and the drawer stays as it was.
        std::optional<qint64> from;
        bool result;
        std::optional<QString> error;
        // Cash left after the case; a refusal must not change it.
        double drawer;
    };
    // The drawer starts with 1250.50.
    const Case cases[] = {
        {TransactionType::incasations, "1250.51", std::nullopt, false, "NOT_ENOUGH_CASH: 1250.5, requested 1250.51", 1250.5},
        {TransactionType::costs, "2000", std::nullopt, false, "NOT_ENOUGH_CASH: 1250.5, requested 2000", 1250.5},
        {TransactionType::costs, "2000", 2, true, std::nullopt, 1250.5},
        {TransactionType::income, "100", std::nullopt, true, std::nullopt, 1350.5},
        {TransactionType::incasations, "1350.50", std::nullopt, true, std::nullopt, 0},
        {TransactionType::costs, "0.01", std::nullopt, false, "NOT_ENOUGH_CASH: 0, requested 0.01", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A key used twice would be answered as a repeat and move no cash, so the counter gives
        // each case its own, from drawer-1 to drawer-6.
        TransactionCreatePayload p = payload(c.type, c.amount, QStringLiteral("drawer-%1").arg(++n));
        p.fromAccount = c.from;
        const std::string what = toString(c.type).toStdString() + " " + c.amount.toStdString();
        EXPECT_EQ(test::run(holder.createTransaction(p)).value, c.result) << what;
        // The back office's refusal text must arrive unchanged, because transactionErrorMessage
        // later picks the amount out of it.
        EXPECT_EQ(holder.state().error, c.error) << what;
        EXPECT_EQ(backoffice->hook("GET", QStringLiteral("transactions")).value("drawer").toDouble(), c.drawer) << what;
    }
}


// Every operation that may have been recorded is kept on disk under its own key, with its kind,
// amount and time, across a restart: a new one of the same input never goes under a kept key and
// settles none, and only an operation sent again under a kept key settles that one. A key kept
// the older way (one per input) is offered and settled the same way.
TEST_F(CashOperationsAgainstBackoffice, EachOperationThatMayHaveBeenRecordedKeepsItsOwnKey) {
    // Declared before the boxes so that the folder is removed after the store that keeps its files
    // there is destroyed.
    QTemporaryDir dir;
    auto boxes = std::make_unique<BoxStoreService>(BoxStoreService::Folders{dir.filePath("support"), dir.filePath("documents")});
    boxes->init();
    boxes->openBoxes();
    RetryKeys::keepIn(boxes.get());
    // Names the input: kind, amount and category are in it, but no idempotency key. Two operations
    // of the same input share it, which is why it cannot tell them apart.
    const QString signature = QStringLiteral("2/7|income|33|21|null|null");
    // With "after" the operation is recorded and its answer lost; with "before" it is lost
    // unrecorded. Nothing clears the losses between steps, so the one operation that follows has
    // to use up both for the next to get through.
    const auto lose = [](const char* when) {
        backoffice->hook("POST", QStringLiteral("lose"),
                         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", when}, {"count", 2}});
    };
    const auto keys = [](const QList<UnsettledOperation>& operations) {
        QStringList listed;
        for (const UnsettledOperation& operation : operations) listed << operation.key;
        return listed;
    };
    {
        // Scoped so that this repository is gone before the restart, and the entries found later
        // can come only from what was kept.
        CashOperationRepository operations(source);
        lose("after");
        const Result<TransactionResponse> first = test::run(operations.create(payload(TransactionType::income, "33", "dialog-a"), signature)).value.value();
        ASSERT_FALSE(first);
        // A lost answer must not be reported as a plain failure, since the back office did record
        // this one.
        EXPECT_TRUE(is<OutcomeUnknownFailure>(first.error())) << first.error().toString().toStdString();
        // The same dialog's key again, said to be a new one: a key of its own, and lost before it was handled.
        lose("before");
        const Result<TransactionResponse> second = test::run(operations.create(payload(TransactionType::income, "33", "dialog-a"), signature)).value.value();
        ASSERT_FALSE(second);
        EXPECT_TRUE(is<OutcomeUnknownFailure>(second.error()));
        EXPECT_EQ(kept().size(), 1);
    }
    // A restart: what the box holds.
    RetryKeys::keepIn(boxes.get());
    CashOperationRepository operations(source);
    const QList<UnsettledOperation> both = operations.unsettledLike(signature);
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].key, QStringLiteral("dialog-a"));
    // The second operation came with a key already kept, so it was given one that starts with it
    // and goes on. Sent under dialog-a itself, it would have been answered as the first and not
    // recorded.
    EXPECT_TRUE(both[1].key.startsWith(QStringLiteral("dialog-a-")) && both[1].key != both[0].key) << both[1].key.toStdString();
    for (const UnsettledOperation& operation : both) {
        EXPECT_EQ(operation.type, TransactionType::income);
        EXPECT_EQ(operation.amount, QStringLiteral("33"));
        EXPECT_TRUE(operation.since);
    }
    // The list runs from the oldest to the newest; the steps below rely on index 0 being the first
    // operation.
    EXPECT_LE(*both[0].since, *both[1].since);
    EXPECT_TRUE(operations.unsettledLike(QStringLiteral("2/7|income|34|21|null|null")).isEmpty());
    // A real new one, recorded: it settles neither.
    ASSERT_TRUE(test::run(operations.create(payload(TransactionType::income, "33", "dialog-b"), signature)).value.value());
    EXPECT_EQ(keys(operations.unsettledLike(signature)), keys(both));
    // The second again under its key: recorded now, and settled alone.
    const Result<TransactionResponse> again = test::run(operations.again(payload(TransactionType::income, "33", "dialog-z"), both[1].key, signature)).value.value();
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->success);
    // Recorded so far: dialog-a before its answer was lost, dialog-b, and now the second
    // operation.
    EXPECT_EQ(kept().size(), 3);
    EXPECT_EQ(keys(operations.unsettledLike(signature)), QStringList{both[0].key});
    // The first again: the back office answers its first answer and records nothing more.
    ASSERT_TRUE(test::run(operations.again(payload(TransactionType::income, "33", "dialog-z"), both[0].key, signature)).value.value());
    EXPECT_EQ(kept().size(), 3);
    EXPECT_TRUE(operations.unsettledLike(signature).isEmpty());

    // Kept the older way, by the input: offered, and settled by an operation under its key.
    const QString older = QStringLiteral("2/7|costs|12|11|null|null");
    // The older form is filed under the signature itself, as the key, a tab and the time. It holds
    // no kind, so the entry offered below has no type.
    RetryKeys(QStringLiteral("cash_operation")).keep(older, QStringLiteral("dialog-c\t2024-05-01T10:00:00.000+03:00"));
    const QList<UnsettledOperation> earlier = operations.unsettledLike(older);
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].key, QStringLiteral("dialog-c"));
    EXPECT_FALSE(earlier[0].type);
    EXPECT_EQ(earlier[0].since, QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00.000+03:00"), Qt::ISODateWithMs));
    // A new one never goes under it.
    lose("before");
    // The payload brings the older entry's key on purpose. The new operation must be kept beside
    // that entry under another key, hence two entries afterwards.
    ASSERT_FALSE(test::run(operations.create(payload(TransactionType::costs, "12", "dialog-c"), older)).value.value());
    EXPECT_EQ(operations.unsettledLike(older).size(), 2);
    ASSERT_TRUE(test::run(operations.again(payload(TransactionType::costs, "12", "dialog-y"), QStringLiteral("dialog-c"), older)).value.value());
    // An empty result shows that the older entry itself was removed, not just left out of the
    // list. The one still listed is the new operation lost above.
    EXPECT_EQ(RetryKeys(QStringLiteral("cash_operation")).keyFor(older, {}), QString());
    EXPECT_EQ(operations.unsettledLike(older).size(), 1);

    // On its way it is on disk already: a run killed before its answer asks about it first.
    const QString onItsWay = QStringLiteral("2/7|income|35|21|null|null");
    // QCoro tasks start running when called, so the request is under way while the box is looked
    // at, before anything waits for its answer.
    auto going = operations.create(payload(TransactionType::income, "35", "dialog-d"), onItsWay);
    RetryKeys::keepIn(boxes.get());
    EXPECT_EQ(keys(CashOperationRepository(source).unsettledLike(onItsWay)), QStringList{QStringLiteral("dialog-d")});
    ASSERT_TRUE(test::run(std::move(going)).value.value());
    EXPECT_TRUE(operations.unsettledLike(onItsWay).isEmpty());
    // The boxes are destroyed as this body ends, before TearDown runs, so RetryKeys has to let go
    // of them here.
    RetryKeys::keepIn(nullptr);
}

}  // namespace
}  // namespace quenla
