// The cash-operations dialog on an offscreen window against the demo back office: the switch
// per type and payer, the checks before any request, what is sent, the keys, the refusals, the
// right to take cash out, and its looks.
#include "core/localization/localization.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/retry_keys.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/transaction_provider.h"
#include "presentation/providers/transactions_modal_provider.h"
#include "presentation/screens/transactions/transactions_modal_controller.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/currency/currency_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/screen_checks.h"
#include "support/screenshot.h"
#include "support/task_result.h"
#include "support/waits.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::BackofficeProcess;

QStringList gTransactionsModalWarnings;
void collectTransactionsModalWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QStringLiteral("qrc:"))) gTransactionsModalWarnings << message;
}

// The session the dialog reads, set by each case.
class SessionValue final : public state::StateNotifier<std::optional<SessionContext>> {
public:
    SessionValue() : StateNotifier(std::nullopt) {}
    void set(std::optional<SessionContext> value) { setState(std::move(value)); }
};

LegalEntity entity(qint64 id, const QString& name, const QString& drfo) {
    LegalEntity e;
    e.id = id;
    e.name = name;
    e.drfo = drfo;
    e.active = true;
    e.isFiscal = true;
    return e;
}

struct Register {
    bool fiscal = true;
    bool withEntities = true;
    bool manage = true;
    bool owner = false;
};

SessionContext sessionOf(const Register& r) {
    SessionContext s;
    s.user.id = 2;
    s.user.name = QStringLiteral("Ivan");
    s.user.role.manageTicket = r.manage;
    s.user.role.isOwner = r.owner;
    s.cashRegister.id = 2;
    s.cashRegister.name = QStringLiteral("Bar");
    s.cashRegister.isFiscal = r.fiscal;
    if (r.withEntities)
        s.legalEntities = QList<LegalEntity>{entity(1, QStringLiteral("Petrenko Ivan"), QStringLiteral("1234567890")),
                                             entity(2, QStringLiteral("Kava Plus"), QStringLiteral("12345678"))};
    return s;
}

class TransactionsModalTest : public ::testing::Test {
protected:
    static inline const QString kToken = QStringLiteral("transactions-modal-test-token");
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
        client.setupAuthInterceptor(tokens, cutOff);
        // The drawer is the register's open shift's: opened once with 1250.50, a second open is refused.
        SessionRemoteDataSourceImpl shifts(client);
        (void)test::run(shifts.openShift(1250.5, {1}));
        backoffice->hook("POST", QStringLiteral("transactions"), QJsonObject{{"reset", true}});
        // No operation a case before left unsettled is asked about in this one.
        RetryKeys::keepIn(nullptr);
        container.overrideWith(currentSessionProvider, std::static_pointer_cast<state::StateNotifier<std::optional<SessionContext>>>(session));
        container.overrideWith(currencySymbolProvider, std::make_shared<state::StateNotifier<QString>>(QStringLiteral("₴")));
        container.overrideWith(transactionDataSourceProvider,
                               std::shared_ptr<TransactionRemoteDataSource>(&source, [](TransactionRemoteDataSource*) {}));
        setAppContainer(&container);
        gTransactionsModalWarnings.clear();
        previous = qInstallMessageHandler(collectTransactionsModalWarnings);
        ToastNotification::dismiss();
    }
    void TearDown() override {
        backoffice->resume();
        closeAll();
        view.reset();
        qInstallMessageHandler(previous);
        setAppContainer(nullptr);
        refuse({});
        backoffice->hook("POST", QStringLiteral("slow"), QJsonObject{{"routes", QJsonArray{}}});
        switchLocale(kFallbackLocale);
        EXPECT_TRUE(gTransactionsModalWarnings.isEmpty()) << gTransactionsModalWarnings.join(u'\n').toStdString();
    }

    void makeView(QSize size = {1280, 720}, bool dark = false) {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        installQmlTranslations(*view->engine());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QQmlComponent component(view->engine());
        component.setData(QByteArray("import QtQuick\nimport Quenla\nRectangle { color: Theme.background\n") +
                              (dark ? "Component.onCompleted: Theme.setMode(2)\n" : "Component.onCompleted: Theme.setMode(1)\n") + "}\n",
                          QUrl(QStringLiteral("qrc:/host.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        root->setParentItem(view->contentItem());
        root->setSize(size);
        test::mirrorLikeTheRootView(*view);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Opens the dialog for a register and waits for its lists.
    TransactionsModalController* open(const Register& r, bool waitForm = true) {
        session->set(sessionOf(r));
        if (!view) makeView();
        appContainer().read(transactionsModalProvider).show(root.get());
        TransactionsModalController* c = nullptr;
        const bool shown = QTest::qWaitFor([&] { return (c = controller()) != nullptr; }, 20000);
        EXPECT_TRUE(shown);
        if (!c) return nullptr;
        c->setPinCheck([this](QString purpose) -> QCoro::Task<bool> {
            pinAsked << purpose;
            co_return pinAnswer;
        });
        if (waitForm) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return c->view() == TransactionsModalController::View::Form; }, 20000));
        }
        return c;
    }
    TransactionsModalController* controller() const {
        if (!view) return nullptr;
        for (auto* c : view->contentItem()->findChildren<TransactionsModalController*>())
            if (!c->isFinished()) return c;
        return nullptr;
    }
    void closeAll() {
        while (TransactionsModalController* c = controller()) {
            c->cancel();
            EXPECT_TRUE(QTest::qWaitFor([&] { return controller() != c; }, test::kWaitBoundMs));
        }
        // The dialogs have left the window.
        if (view) {
            EXPECT_TRUE(test::waitStill(*view));
        }
    }
    // Submits and waits for the submission to end.
    void submit(TransactionsModalController* c) {
        bool ended = false;
        const QMetaObject::Connection link =
            QObject::connect(c, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
        c->submit();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));
        QObject::disconnect(link);
    }
    static QString toast() {
        return ToastNotification::instance().shown() ? ToastNotification::instance().message() : QString();
    }
    static void refuse(const QJsonArray& rules) {
        backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", rules}});
    }
    static QJsonArray kept() { return backoffice->hook("GET", QStringLiteral("transactions")).value("transactions").toArray(); }
    // An account or category by its shown name.
    static int indexOf(const QVariantList& items, const QString& name) {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].toMap().value("name").toString() == name) return int(i);
        return -1;
    }

    test::LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{test::settingsFor(backoffice->baseUrl())};
    TransactionRemoteDataSourceImpl source{client};
    std::shared_ptr<SessionValue> session = std::make_shared<SessionValue>();
    state::ProviderContainer container;
    test::QuickAnimations quickAnimations;  // transitions and Behaviors run at ten times the speed
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    QtMessageHandler previous = nullptr;
    QStringList pinAsked;
    bool pinAnswer = true;
};

TEST_F(TransactionsModalTest, TheSwitchFollowsTheTypeAndThePayer) {
    struct Case {
        const char* what;
        bool fiscal;
        int type;
        QString account;  // empty: none chosen
        bool shown;
    };
    const QString drawer = translate("transactions.cashInRegister");
    const Case cases[] = {
        {"collection", true, 0, "", true},
        {"collection into the safe", true, 0, "Сейф", true},
        {"expense, no payer yet", true, 1, "", true},
        {"expense from the drawer", true, 1, drawer, true},
        {"expense from the bank", true, 1, "Bank account", false},
        {"income into the drawer", true, 2, drawer, true},
        {"income into the safe", true, 2, "Сейф", false},
        {"not fiscal: collection", false, 0, "", false},
        {"not fiscal: expense from the drawer", false, 1, drawer, false},
        {"not fiscal: income into the drawer", false, 2, drawer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransactionsModalController* m = open(Register{c.fiscal, true, true, false});
        ASSERT_TRUE(m);
        m->selectType(c.type);
        if (!c.account.isEmpty()) m->chooseAccount(indexOf(m->accountItems(), c.account));
        EXPECT_EQ(m->showFiscalization(), c.shown);
        m->setFiscalization(true);
        EXPECT_EQ(m->showOrganization(), c.shown);
        closeAll();
    }
}

TEST_F(TransactionsModalTest, ChecksBeforeAnyRequest) {
    struct Case {
        const char* what;
        Register r;
        int type;
        QString amount;
        QString category;
        QString account;
        bool fiscal;
        QString key;
    };
    const QString drawer = translate("transactions.cashInRegister");
    const Case cases[] = {
        {"no amount", {}, 0, "  ", "", "Сейф", false, "transactions.enterAmount"},
        {"zero", {}, 0, "0", "", "Сейф", false, "transactions.invalidAmount"},
        {"zero with cents", {}, 0, "0.00", "", "Сейф", false, "transactions.invalidAmount"},
        {"not a number", {}, 0, "12a", "", "Сейф", false, "transactions.invalidAmount"},
        {"a point only", {}, 0, ".", "", "Сейф", false, "transactions.invalidAmount"},
        {"past the cent range", {}, 0, "99999999999999999999", "", "Сейф", false, "transactions.invalidAmount"},
        {"expense without a category", {}, 1, "5", "", drawer, false, "transactions.selectCategory"},
        {"income without a category", {}, 2, "5", "", drawer, false, "transactions.selectCategory"},
        {"collection without a receiver", {}, 0, "5", "", "", false, "transactions.selectToAccount"},
        {"expense without a payer", {}, 1, "5", "Продукти", "", false, "transactions.selectFromAccount"},
        {"income without a receiver", {}, 2, "5", "Внесення власника", "", false, "transactions.selectToAccount"},
        {"fiscal without a legal entity", {}, 0, "5", "", "Сейф", true, "transactions.selectOrganization"},
        {"fiscal, the session has none", Register{true, false, true, false}, 0, "5", "", "Сейф", true, "transactions.selectOrganization"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransactionsModalController* m = open(c.r);
        ASSERT_TRUE(m);
        m->selectType(c.type);
        m->setAmount(c.amount);
        if (!c.category.isEmpty()) m->chooseCategory(indexOf(m->categoryItems(), c.category));
        if (!c.account.isEmpty()) m->chooseAccount(indexOf(m->accountItems(), c.account));
        m->setFiscalization(c.fiscal);
        if (!c.r.withEntities) {
            EXPECT_FALSE(m->showOrganization());
        }
        submit(m);
        EXPECT_EQ(toast(), translate(c.key));
        EXPECT_EQ(controller(), m);
        EXPECT_TRUE(pinAsked.isEmpty());
        closeAll();
    }
    EXPECT_TRUE(kept().isEmpty());
}

TEST_F(TransactionsModalTest, WhatIsSent) {
    struct Case {
        const char* what;
        Register r;
        int type;
        QString typed;  // through the money filters
        QString category;
        QString account;
        bool fiscal;
        QString entity;
        QString thenAccount;  // chosen after the entity
        QJsonObject expected;
    };
    const QString drawer = translate("transactions.cashInRegister");
    const Case cases[] = {
        {"collection, fiscal", {}, 0, "100", "", "Сейф", true, "ФОП Petrenko Ivan", "",
         {{"type", "incasations"}, {"amount", 100}, {"category", QJsonValue()}, {"from_check_id", QJsonValue()}, {"to_check_id", 1},
          {"fiscalisation", true}, {"legalEntityId", 1}}},
        {"expense from the drawer, comma typed", {}, 1, "12,5", "Господарські витрати", drawer, true, "ТОВ Kava Plus", "",
         {{"type", "costs"}, {"amount", 12.5}, {"category", 12}, {"from_check_id", QJsonValue()},
          {"fiscalisation", true}, {"legalEntityId", 2}}},
        {"a real payer after the entity", {}, 1, "7", "Продукти", drawer, true, "ТОВ Kava Plus", "Bank account",
         {{"type", "costs"}, {"amount", 7}, {"category", 11}, {"from_check_id", 2},
          {"fiscalisation", false}, {"legalEntityId", QJsonValue()}}},
        {"not fiscal, switch on", Register{false, true, true, false}, 2, "0.5", "Внесення власника", drawer, true, "", "",
         {{"type", "income"}, {"amount", 0.5}, {"category", 21}, {"to_check_id", QJsonValue()},
          {"fiscalisation", false}, {"legalEntityId", QJsonValue()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransactionsModalController* m = open(c.r);
        ASSERT_TRUE(m);
        m->selectType(c.type);
        m->setAmount(TransactionsModalController::filterMoney(c.typed));
        if (!c.category.isEmpty()) m->chooseCategory(indexOf(m->categoryItems(), c.category));
        m->chooseAccount(indexOf(m->accountItems(), c.account));
        m->setFiscalization(c.fiscal);
        if (!c.entity.isEmpty()) m->chooseOrganization(indexOf(m->organizationItems(), c.entity));
        if (!c.thenAccount.isEmpty()) m->chooseAccount(indexOf(m->accountItems(), c.thenAccount));
        m->setComment(QStringLiteral("  for the till  "));
        submit(m);
        EXPECT_EQ(toast(), translate("transactions.success"));
        EXPECT_EQ(controller(), nullptr);
        const QJsonArray all = kept();
        ASSERT_FALSE(all.isEmpty());
        const QJsonObject got = all.last().toObject();
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(got.value("comment").toString(), "for the till");
    }
}

TEST_F(TransactionsModalTest, KeysStayWhileTheInputStays) {
    TransactionsModalController* m = open(Register{false, true, true, false});
    ASSERT_TRUE(m);
    m->selectType(2);
    m->setAmount("100");
    m->chooseCategory(0);
    m->chooseAccount(0);
    const auto keyOf = [](const TransactionsModalController& c) {
        const auto built = c.buildPayload();
        return std::holds_alternative<TransactionCreatePayload>(built) ? std::get<TransactionCreatePayload>(built).idempotencyKey
                                                                       : std::get<QString>(built);
    };
    const QString first = keyOf(*m);
    const QString firstOpening = m->dialogId();
    EXPECT_TRUE(first.startsWith(m->dialogId() + u'-'));
    m->setComment("other");
    m->setFiscalization(true);
    EXPECT_EQ(keyOf(*m), first);
    m->setAmount("100.00");
    EXPECT_NE(keyOf(*m), first);
    m->setAmount("100");
    EXPECT_EQ(keyOf(*m), first);
    m->chooseAccount(1);
    EXPECT_NE(keyOf(*m), first);
    m->chooseAccount(0);

    // A first attempt reached the back office but its answer was lost: the same input answers
    // as the first time and records nothing more.
    const auto built = m->buildPayload();
    ASSERT_TRUE(std::holds_alternative<TransactionCreatePayload>(built));
    ASSERT_EQ(test::run(container.read(transactionProvider).createTransaction(std::get<TransactionCreatePayload>(built))).value, true);
    submit(m);
    EXPECT_EQ(toast(), translate("transactions.success"));
    QJsonArray all = kept();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].toObject().value("idempotency_key").toString(), first);

    // A new opening gives a new key for the same input.
    TransactionsModalController* again = open(Register{false, true, true, false});
    ASSERT_TRUE(again);
    again->selectType(2);
    again->setAmount("100");
    again->chooseCategory(0);
    again->chooseAccount(0);
    EXPECT_NE(again->dialogId(), firstOpening);
    submit(again);
    all = kept();
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(all[1].toObject().value("idempotency_key").toString(), first);
}

// An operation whose answer was lost is read back under its key: recorded, the dialog says so.
// When even that read gets no answer, the dialog says it may have been recorded. The same input
// entered again, in a new dialog, is never joined to it unasked: the dialog names the one that may
// have been recorded (its kind, amount and time) and the cashier says whether this is that one
// (it goes under that one's key: the drawer moves once) or a new one (a second operation).
TEST_F(TransactionsModalTest, ALostAnswerIsReadBackAndAnOperationLikeItIsTheCashiersChoice) {
    struct Case {
        const char* what;
        const char* when;  // how the answers of the route are lost
        int lost;          // how many answers in a row
        QString first;     // the first dialog's notice
        std::optional<bool> same;  // the cashier's answer when asked
        int recordedAfter;         // operations of the amount once the second dialog is done
    };
    const Case cases[] = {
        {"503 after it was recorded", "error", 1, translate("transactions.success"), std::nullopt, 1},
        {"the connection closed after it was recorded", "after", 1, translate("transactions.success"), std::nullopt, 1},
        {"its read-back lost too, the same one entered again", "after", 2, translate("transactions.outcomeUnknown"), true, 1},
        {"its read-back lost too, a real second one", "after", 2, translate("transactions.outcomeUnknown"), false, 2},
    };
    int amount = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = QString::number(++amount);
        backoffice->hook("POST", QStringLiteral("lose"),
                         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", c.when}, {"count", c.lost}});
        TransactionsModalController* m = open(Register{false, true, true, false});
        ASSERT_TRUE(m);
        m->setAmount(text);
        m->setComment(QStringLiteral("tips jar"));
        m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
        ToastNotification::dismiss();
        submit(m);
        EXPECT_EQ(toast(), c.first);
        EXPECT_TRUE(m->likeQuestion().isEmpty());
        const auto recorded = [&] {
            int n = 0;
            for (const QJsonValue& t : kept()) n += t.toObject().value("amount").toDouble() == text.toDouble() ? 1 : 0;
            return n;
        };
        EXPECT_EQ(recorded(), 1);
        closeAll();
        if (c.same) {
            // The cashier enters it again in a new dialog, another comment with it: asked first.
            TransactionsModalController* again = open(Register{false, true, true, false});
            ASSERT_TRUE(again);
            again->setAmount(text);
            again->setComment(QStringLiteral("second jar"));
            again->chooseAccount(indexOf(again->accountItems(), "Сейф"));
            ToastNotification::dismiss();
            submit(again);
            EXPECT_EQ(recorded(), 1) << "sent before the cashier answered";
            EXPECT_TRUE(again->likeQuestion().contains(text)) << again->likeQuestion().toStdString();
            EXPECT_TRUE(again->likeQuestion().contains(translate("transactions.collection"))) << again->likeQuestion().toStdString();
            bool ended = false;
            const QMetaObject::Connection link =
                QObject::connect(again, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
            if (*c.same) again->answerSame(0);
            else again->answerNew();
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
            QObject::disconnect(link);
            EXPECT_EQ(toast(), translate("transactions.success"));
            EXPECT_EQ(recorded(), c.recordedAfter);
            closeAll();
        }
        // A real second one settles only itself: the first, entered again, is still asked about,
        // and said to be that one it is recorded once and settled.
        if (c.same == false) {
            TransactionsModalController* check = open(Register{false, true, true, false});
            ASSERT_TRUE(check);
            check->setAmount(text);
            check->chooseAccount(indexOf(check->accountItems(), "Сейф"));
            ToastNotification::dismiss();
            submit(check);
            ASSERT_FALSE(check->likeQuestion().isEmpty());
            bool ended = false;
            const QMetaObject::Connection link =
                QObject::connect(check, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
            check->answerSame(0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
            QObject::disconnect(link);
            EXPECT_EQ(recorded(), c.recordedAfter);
            closeAll();
        }
        // Settled: the same input once more is an operation of its own, asked about by nobody.
        TransactionsModalController* next = open(Register{false, true, true, false});
        ASSERT_TRUE(next);
        next->setAmount(text);
        next->chooseAccount(indexOf(next->accountItems(), "Сейф"));
        ToastNotification::dismiss();
        submit(next);
        EXPECT_TRUE(next->likeQuestion().isEmpty());
        EXPECT_EQ(toast(), translate("transactions.success"));
        EXPECT_EQ(recorded(), c.recordedAfter + 1);
        closeAll();
    }
}

// A second operation like one that may have been recorded, said by the cashier to be a new one,
// settles only itself: the first is still asked about when its input is entered again, so that
// entering it again to check never records it twice, whatever the new one's end.
TEST_F(TransactionsModalTest, ANewOneLikeAnUnsettledOperationLeavesThatOneAskedAbout) {
    struct Case {
        const char* what;
        int newOneLost;  // answers of the new one lost after it was recorded (2: it too is unsettled)
    };
    int amount = 60;
    for (const Case& c : {Case{"the new one recorded", 0}, Case{"the new one unsettled too", 2}}) {
        SCOPED_TRACE(c.what);
        const QString text = QString::number(++amount);
        const auto recorded = [&] {
            int n = 0;
            for (const QJsonValue& t : kept()) n += t.toObject().value("amount").toDouble() == text.toDouble() ? 1 : 0;
            return n;
        };
        const auto enter = [&](std::optional<bool> same) {
            TransactionsModalController* m = open(Register{false, true, true, false});
            EXPECT_TRUE(m);
            if (!m) return QString();
            m->setAmount(text);
            m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
            ToastNotification::dismiss();
            submit(m);
            const QString asked = m->likeQuestion();
            if (same && !asked.isEmpty()) {
                bool ended = false;
                const QMetaObject::Connection link =
                    QObject::connect(m, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
                if (*same) m->answerSame(0);
                else m->answerNew();
                EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
                QObject::disconnect(link);
            }
            closeAll();
            return asked;
        };
        // The first: recorded, both its answer and its read-back lost.
        backoffice->hook("POST", QStringLiteral("lose"),
                         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", "after"}, {"count", 2}});
        EXPECT_TRUE(enter(std::nullopt).isEmpty());
        EXPECT_EQ(recorded(), 1);
        // A real second one, the cashier says.
        if (c.newOneLost > 0)
            backoffice->hook("POST", QStringLiteral("lose"),
                             QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", "after"}, {"count", c.newOneLost}});
        EXPECT_FALSE(enter(false).isEmpty());
        EXPECT_EQ(recorded(), 2);
        // The first entered again to check: still asked about, and joined it is recorded once.
        EXPECT_FALSE(enter(true).isEmpty()) << "the first operation, which may have been recorded, was forgotten";
        EXPECT_EQ(recorded(), 2) << "the first operation recorded twice";
    }
}

// Two operations of one input, both answers lost, the second said by the cashier to be a new one
// and lost before the back office handled it: each keeps a key of its own and both are offered
// when the input is entered again. Said to be the second, it goes under the second's key and is
// recorded; the first is still offered and, said to be that one, is recorded once. The till never
// says recorded what the back office does not hold.
TEST_F(TransactionsModalTest, EveryUnsettledOperationKeepsItsOwnKeyAndIsOffered) {
    const QString text = QStringLiteral("83");
    const auto recorded = [&] {
        int n = 0;
        for (const QJsonValue& t : kept()) n += t.toObject().value("amount").toDouble() == text.toDouble() ? 1 : 0;
        return n;
    };
    constexpr int kNoAnswer = -2;
    constexpr int kNewOne = -1;
    // Enters the input in a new dialog and answers the question, when asked, with `answer` (the
    // index of the operation offered, or kNewOne); what was offered. `look`: the dialog is looked
    // at before the answer.
    const auto enter = [&](int answer, bool look = false) {
        QStringList offered;
        TransactionsModalController* m = open(Register{false, true, true, false});
        EXPECT_TRUE(m);
        if (!m) return offered;
        m->setAmount(text);
        m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
        ToastNotification::dismiss();
        submit(m);
        for (const QVariant& operation : m->likeOperations()) offered << operation.toMap().value("text").toString();
        if (look) {
            EXPECT_TRUE(test::waitStill(*view));
            QStringList faults = test::contrastFaults(*view);
            faults << test::boundsFaults(*view);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            test::saveScreenshot(*view, QStringLiteral("transactions_like_several"));
        }
        if (!m->likeQuestion().isEmpty() && answer != kNoAnswer) {
            if (answer >= offered.size()) {
                ADD_FAILURE() << "operation " << answer << " is not offered";
                closeAll();
                return offered;
            }
            bool ended = false;
            const QMetaObject::Connection link =
                QObject::connect(m, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
            if (answer == kNewOne) m->answerNew();
            else m->answerSame(answer);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
            QObject::disconnect(link);
        }
        closeAll();
        return offered;
    };
    const auto lose = [](const char* when) {
        backoffice->hook("POST", QStringLiteral("lose"),
                         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", when}, {"count", 2}});
    };
    // The first: recorded, its answer and its read-back lost.
    lose("after");
    EXPECT_TRUE(enter(kNoAnswer).isEmpty());
    EXPECT_EQ(toast(), translate("transactions.outcomeUnknown"));
    EXPECT_EQ(recorded(), 1);
    // A real second one, the cashier says; lost before it was handled, its read-back too.
    lose("before");
    EXPECT_EQ(enter(kNewOne).size(), 1);
    EXPECT_EQ(toast(), translate("transactions.outcomeUnknown"));
    EXPECT_EQ(recorded(), 1);
    // Entered again: both offered, oldest first, each by its kind and amount.
    const QStringList both = enter(1, true);
    ASSERT_EQ(both.size(), 2) << "the second operation, which may have been recorded, was forgotten";
    for (const QString& offered : both) {
        EXPECT_TRUE(offered.contains(text) && offered.contains(translate("transactions.collection"))) << offered.toStdString();
    }
    EXPECT_EQ(toast(), translate("transactions.success"));
    EXPECT_EQ(recorded(), 2) << "said recorded under another operation's key";
    // The first is still offered, alone; said to be that one, it is recorded once.
    EXPECT_EQ(enter(0).size(), 1);
    EXPECT_EQ(toast(), translate("transactions.success"));
    EXPECT_EQ(recorded(), 2);
    // Both settled: the same input once more is an operation of its own.
    EXPECT_TRUE(enter(kNoAnswer).isEmpty());
    EXPECT_EQ(toast(), translate("transactions.success"));
    EXPECT_EQ(recorded(), 3);
}

// The same input entered again in the same dialog carries the same key; said to be a new one, it
// goes under a key of its own, so it is recorded and never answered as the first.
TEST_F(TransactionsModalTest, ANewOneInTheSameDialogIsRecordedUnderAKeyOfItsOwn) {
    const QString text = QStringLiteral("87");
    const auto recorded = [&] {
        int n = 0;
        for (const QJsonValue& t : kept()) n += t.toObject().value("amount").toDouble() == text.toDouble() ? 1 : 0;
        return n;
    };
    backoffice->hook("POST", QStringLiteral("lose"),
                     QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", "after"}, {"count", 2}});
    TransactionsModalController* m = open(Register{false, true, true, false});
    ASSERT_TRUE(m);
    m->setAmount(text);
    m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
    submit(m);
    ASSERT_EQ(toast(), translate("transactions.outcomeUnknown"));
    ASSERT_EQ(recorded(), 1);
    ToastNotification::dismiss();
    submit(m);
    ASSERT_EQ(m->likeOperations().size(), 1);
    bool ended = false;
    const QMetaObject::Connection link = QObject::connect(m, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
    m->answerNew();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
    QObject::disconnect(link);
    EXPECT_EQ(toast(), translate("transactions.success"));
    EXPECT_EQ(recorded(), 2) << "the new one answered as the first";
    const QJsonArray all = kept();
    ASSERT_GE(all.size(), 2);
    EXPECT_NE(all[all.size() - 1].toObject().value("idempotency_key"), all[all.size() - 2].toObject().value("idempotency_key"));
}

TEST_F(TransactionsModalTest, RefusalsLeaveTheDialogOpen) {
    struct Case {
        const char* what;
        QString amount;
        std::optional<QJsonObject> rule;
        QString message;
    };
    const Case cases[] = {
        {"more than the drawer holds", "5000", std::nullopt,
         translate("transactions.notEnoughCash", {{"amount", toCurrency(1250.5)}})},
        {"shift not open", "5",
         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"status", 200},
                     {"body", QJsonObject{{"success", false}, {"message", "SHIFT_NOT_OPEN"}}}},
         translate("transactions.shiftNotOpen")},
        {"a message that is no number", "5",
         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"status", 200},
                     {"body", QJsonObject{{"success", false}, {"message", "NOT_ENOUGH_CASH: <i>lots</i>)"}}}},
         translate("transactions.notEnoughCash", {{"amount", "<i>lots</i>"}})},
        // No answer, and none when asked again under its key: it may have been recorded.
        {"connection dropped", "5",
         QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"drop", true}},
         translate("transactions.outcomeUnknown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse(c.rule ? QJsonArray{*c.rule} : QJsonArray{});
        TransactionsModalController* m = open(Register{false, true, true, false});
        ASSERT_TRUE(m);
        m->setAmount(c.amount);
        m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
        submit(m);
        EXPECT_EQ(toast(), c.message);
        EXPECT_EQ(controller(), m);
        EXPECT_EQ(m->amount(), c.amount);
        EXPECT_EQ(m->accountIndex(), indexOf(m->accountItems(), "Сейф"));
        closeAll();
    }
    EXPECT_TRUE(kept().isEmpty());
}

// The notice of a lost answer shows whole and leaves the dialog's buttons free, on a phone as on
// a desk, in every language: the cashier reads that a retry records nothing twice and can press
// "Record" again while it is up.
TEST_F(TransactionsModalTest, TheLostAnswerNoticeShowsWholeAndLeavesTheButtonsFree) {
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // An amount of its own each time: one like it may have been recorded is asked about first.
    int amount = 5;
    for (const char* locale : {"en_US", "uk_UA", "ru_RU", "ar_SA"}) {
        switchLocale(QString::fromLatin1(locale));
        for (const QSize size : {QSize(360, 640), QSize(1280, 720)}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2x%3").arg(QLatin1String(locale)).arg(size.width()).arg(size.height()).toStdString());
            view.reset();
            makeView(size);
            QQmlComponent notices(view->engine());
            notices.setData("import QtQuick\nimport Quenla\nToastHost {}\n", QUrl(QStringLiteral("qrc:/toast_host.qml")));
            std::unique_ptr<QObject> toastHost(
                notices.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(root.get())}}));
            ASSERT_TRUE(toastHost) << notices.errorString().toStdString();
            refuse({QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"drop", true}}});
            TransactionsModalController* m = open(Register{false, true, true, false});
            ASSERT_TRUE(m);
            m->setAmount(QString::number(++amount));
            m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
            ToastNotification::dismiss();
            submit(m);
            ASSERT_EQ(toast(), translate("transactions.outcomeUnknown"));
            auto* plate = toastHost->findChild<QQuickItem*>(QStringLiteral("toast"));
            ASSERT_TRUE(plate);
            ASSERT_TRUE(QTest::qWaitFor([&] { return plate->isVisible(); }, test::kWaitBoundMs));
            ASSERT_TRUE(test::waitStill(*view));  // the notice's entry
            auto* text = toastHost->findChild<QQuickItem*>(QStringLiteral("toastText"));
            ASSERT_TRUE(text);
            EXPECT_FALSE(text->property("truncated").toBool()) << "cut: " << text->property("text").toString().toStdString();
            const QRectF notice = sceneRect(plate);
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(notice));
            for (const char* button : {"transactionsCreate", "transactionsCancel"}) {
                QQuickItem* shown = test::findShown(view->contentItem(), QString::fromLatin1(button));
                ASSERT_TRUE(shown) << button;
                EXPECT_FALSE(notice.intersects(sceneRect(shown)))
                    << button << " under the notice: " << notice.top() << "-" << notice.bottom() << ", button from "
                    << sceneRect(shown).top();
            }
            test::saveScreenshot(*view, QStringLiteral("transactions_lost_answer_%1_%2").arg(QLatin1String(locale)).arg(size.width()));
            ToastNotification::dismiss();
            toastHost.reset();
            closeAll();
            refuse({});
        }
    }
}

TEST_F(TransactionsModalTest, TakingCashOutNeedsTheRightOrAPin) {
    struct Case {
        const char* what;
        bool manage, owner;
        int type;
        bool pin;        // the PIN dialog's answer
        bool asked;
        bool recorded;
    };
    const Case cases[] = {
        {"manage right: collection", true, false, 0, false, false, true},
        {"owner: expense", false, true, 1, false, false, true},
        {"no right: collection, PIN refused", false, false, 0, false, true, false},
        {"no right: collection, PIN given", false, false, 0, true, true, true},
        {"no right: expense, PIN refused", false, false, 1, false, true, false},
        {"no right: expense, PIN given", false, false, 1, true, true, true},
        {"no right: income is open", false, false, 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backoffice->hook("POST", QStringLiteral("transactions"), QJsonObject{{"reset", true}});
        pinAsked.clear();
        pinAnswer = c.pin;
        Register r;
        r.fiscal = false;
        r.manage = c.manage;
        r.owner = c.owner;
        TransactionsModalController* m = open(r);
        ASSERT_TRUE(m);
        m->selectType(c.type);
        m->setAmount("10");
        if (c.type != 0) m->chooseCategory(0);
        m->chooseAccount(indexOf(m->accountItems(), c.type == 0 ? QStringLiteral("Сейф") : translate("transactions.cashInRegister")));
        submit(m);
        EXPECT_EQ(pinAsked, c.asked ? QStringList{translate("pinPidtverdzhennya.dlyaVydachiGotivky")} : QStringList{});
        EXPECT_EQ(kept().size(), c.recorded ? 1 : 0);
        EXPECT_EQ(controller() == nullptr, c.recorded);
        EXPECT_FALSE(m && controller() && m->submitting());
        closeAll();
    }
}

TEST_F(TransactionsModalTest, ATypeChangeClearsTheChoices) {
    TransactionsModalController* m = open({});
    ASSERT_TRUE(m);
    m->selectType(2);
    m->chooseCategory(0);
    m->chooseAccount(indexOf(m->accountItems(), "Сейф"));
    m->setFiscalization(true);
    m->chooseOrganization(1);
    ASSERT_EQ(m->categoryIndex(), 0);
    ASSERT_EQ(m->accountIndex(), 1);
    m->selectType(1);
    EXPECT_EQ(m->categoryIndex(), -1);
    EXPECT_EQ(m->accountIndex(), -1);
    EXPECT_TRUE(m->fiscalization());
    EXPECT_EQ(m->organizationIndex(), 1);
    m->setAmount("5");
    m->chooseCategory(0);
    submit(m);
    EXPECT_EQ(toast(), translate("transactions.selectFromAccount"));
    // The income's categories are not the expense's.
    QStringList names;
    for (const QVariant& item : m->categoryItems()) names << item.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Продукти", "Господарські витрати"}));
    // Switching off forgets the legal entity.
    m->setFiscalization(false);
    m->setFiscalization(true);
    EXPECT_EQ(m->organizationIndex(), -1);
}

TEST_F(TransactionsModalTest, ALoadErrorWithoutAccountsShowsTheErrorView) {
    refuse({QJsonObject{{"method", "GET"}, {"path", "^/accounts$"}, {"status", 500}, {"body", QJsonObject{{"message", "Accounts are down"}}}}});
    TransactionsModalController* m = open({}, false);
    ASSERT_TRUE(m);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->view() == TransactionsModalController::View::LoadError; }, 20000));
    EXPECT_FALSE(m->loadError().isEmpty());
    refuse({});
    m->retry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->view() == TransactionsModalController::View::Form; }, 20000));
    // With accounts known, a failed reload keeps the form.
    refuse({QJsonObject{{"method", "GET"}, {"path", "^/accounts/categories$"}, {"status", 500}}});
    m->retry();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !container.read(transactionProvider).state().isLoading && m->loadError().size() > 0; }, 20000));
    EXPECT_EQ(m->view(), TransactionsModalController::View::Form);
    EXPECT_EQ(m->accountItems().size(), 2);
}

// Each type, the switch with the entity picker, the disabled pickers with their warnings, the
// load error and submitting, in light, dark and Arabic at a phone's and a desk's width.
TEST_F(TransactionsModalTest, Looks) {
    const auto inspect = [this](const QString& name) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(test::waitStill(*view));
        QStringList faults = test::contrastFaults(*view);
        faults << test::boundsFaults(*view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
        test::saveScreenshot(*view, name);
    };
    const QJsonObject noLists[] = {
        QJsonObject{{"method", "GET"}, {"path", "^/accounts$"}, {"status", 200}, {"body", QJsonArray{}}},
        QJsonObject{{"method", "GET"}, {"path", "^/accounts/categories$"}, {"status", 200}, {"body", QJsonArray{}}}};
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            const QString suffix = QStringLiteral("_%1_%2").arg(look.name).arg(width);
            view.reset();
            makeView({width, width < 600 ? 720 : 800}, look.dark);
            TransactionsModalController* m = open({});
            ASSERT_TRUE(m);
            inspect(QStringLiteral("transactions_collection") + suffix);
            m->selectType(1);
            inspect(QStringLiteral("transactions_expense") + suffix);
            m->selectType(2);
            m->chooseCategory(0);
            m->chooseAccount(0);
            m->setFiscalization(true);
            m->chooseOrganization(0);
            inspect(QStringLiteral("transactions_income_fiscal") + suffix);
            closeAll();

            refuse({noLists[0], noLists[1]});
            m = open({});
            ASSERT_TRUE(m);
            inspect(QStringLiteral("transactions_no_accounts") + suffix);
            m->selectType(1);
            inspect(QStringLiteral("transactions_no_categories") + suffix);
            closeAll();

            refuse({QJsonObject{{"method", "GET"}, {"path", "^/accounts$"}, {"status", 500},
                                {"body", QJsonObject{{"message", "Сервер недоступний"}}}}});
            m = open({}, false);
            ASSERT_TRUE(m);
            ASSERT_TRUE(QTest::qWaitFor([&] { return m->view() == TransactionsModalController::View::LoadError; }, 20000));
            inspect(QStringLiteral("transactions_load_error") + suffix);
            closeAll();
            refuse({});

            m = open(Register{false, true, true, false});
            ASSERT_TRUE(m);
            m->setAmount("10");
            m->chooseAccount(0);
            // The back office holds its answer while the submitting dialog is looked at.
            backoffice->pause();
            m->submit();
            ASSERT_TRUE(QTest::qWaitFor([&] { return m->submitting(); }, 20000));
            inspect(QStringLiteral("transactions_submitting") + suffix);
            backoffice->resume();
            EXPECT_TRUE(QTest::qWaitFor([&] { return controller() == nullptr; }, 20000));
            backoffice->hook("POST", QStringLiteral("transactions"), QJsonObject{{"reset", true}});

            // One like it may have been recorded: the question, whole, with its two answers.
            static int asked = 700;
            const QString amount = QString::number(++asked);
            backoffice->hook("POST", QStringLiteral("lose"),
                             QJsonObject{{"method", "POST"}, {"path", "^/accounts/transactions$"}, {"when", "after"}, {"count", 2}});
            m = open(Register{false, true, true, false});
            ASSERT_TRUE(m);
            m->setAmount(amount);
            m->chooseAccount(0);
            submit(m);
            closeAll();
            m = open(Register{false, true, true, false});
            ASSERT_TRUE(m);
            m->setAmount(amount);
            m->chooseAccount(0);
            submit(m);
            ASSERT_FALSE(m->likeQuestion().isEmpty());
            inspect(QStringLiteral("transactions_like_question") + suffix);
            bool ended = false;
            const QMetaObject::Connection link = QObject::connect(m, &TransactionsModalController::submissionEnded, [&ended] { ended = true; });
            m->answerSame(0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, test::kWaitBoundMs));
            QObject::disconnect(link);
            closeAll();
            backoffice->hook("POST", QStringLiteral("transactions"), QJsonObject{{"reset", true}});
        }
    }
}

}  // namespace
}  // namespace quenla
