/*
 * Drives the client data source, the notifier above it and the add-client modal's controller
 * against a real back office process over HTTP. A test first posts to the process's hooks to
 * choose how creation, delays or refusals behave, then calls the code under test and checks what
 * comes back. Requests start at the data source directly, or reach it through the notifier, which
 * the controller in turn calls. The process is shared by the whole suite, so TearDown has to reset
 * what a test steered, while the client objects are built anew for each test.
 */
#include "core/errors/exceptions.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "presentation/providers/client_provider.h"
#include "presentation/widgets/ticket_panel/add_client_modal_controller.h"
#include "session/shifts/shift_test_support.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::client_search_tests {

// Keeps the order of the list, so a comparison with the result also checks the order in which the
// clients came.
QList<qint64> idsOf(const QList<ClientModel>& clients) {
    QList<qint64> ids;
    for (const ClientModel& client : clients) ids << client.id;
    return ids;
}

// The demo back office, started once for the cases below; each case puts its steering back.
class ClientsAgainstBackoffice : public ::testing::Test {
protected:
    static inline const QString kToken = QStringLiteral("clients-test-token");
    // Owned by the suite: created in SetUpTestSuite, deleted and set back to null in
    // TearDownTestSuite. The tests only borrow it.
    static inline test::BackofficeProcess* backoffice = nullptr;

    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        // The token given to the process is the one `tokens` holds below; the two have to stay the
        // same for the requests to be accepted.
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
    }
    void TearDown() override {
        // Runs after a failed test too, so a delay or refusal left by one test doesn't leak into
        // the next.
        steer(QJsonObject{{"createAnswer", "data"}, {"searchDelay", QJsonObject{}}});
        refuse({});
    }

    void steer(const QJsonObject& body) { backoffice->hook("POST", QStringLiteral("clients"), body); }
    void refuse(const QJsonArray& routes) {
        backoffice->hook("POST", QStringLiteral("refuse"), QJsonObject{{"routes", routes}});
    }
    // A failure is recorded without stopping the test, and an empty list is returned. The search
    // for "nobody", which expects an empty list, therefore still fails if the request itself went
    // wrong.
    QList<ClientModel> search(const QString& text) {
        test::Got<QList<ClientModel>> got = test::run(source.searchClients(text));
        EXPECT_FALSE(got.error) << test::thrown(got.error).message.toStdString();
        return got.value.value_or(QList<ClientModel>());
    }
    // Only the first name varies; the last name and the phone are filled in, so an empty first
    // name is the one thing wrong with a payload.
    CreateClientPayload payload(const QString& firstName) {
        CreateClientPayload p;
        p.firstName = firstName;
        p.lastName = QStringLiteral("Test");
        p.phone = QStringLiteral("+380991234567");
        return p;
    }

    // The order of these members matters. `client` has to exist before `source`, which is built on
    // it, and `tokens` and `cutOff` come before `client` so that they outlive the interceptor that
    // is given them.
    test::LoggedIn tokens{kToken, 1};
    SessionCutOff cutOff;
    ApiClient client{test::settingsFor(backoffice->baseUrl())};
    ClientRemoteDataSourceImpl source{client};
    // The notifier gets the same `source` the tests call directly, through a callback that
    // captures this fixture.
    ClientNotifier notifier{[this]() -> ClientRemoteDataSource& { return source; }};
};

TEST_F(ClientsAgainstBackoffice, TheListAndTheSearch) {
    const test::Got<QList<ClientModel>> all = test::run(source.getClients());
    ASSERT_FALSE(all.error) << test::thrown(all.error).message.toStdString();
    const QList<qint64> demo{501, 502, 510, 511, 512};
    // Checks presence only, so further clients in the list do no harm. This loop also guards the
    // next one, whose checks would silently not run if 510 or 512 were missing.
    for (qint64 id : demo) EXPECT_TRUE(idsOf(*all.value).contains(id)) << id;
    // The list reader's spellings: "firstName" and "personal_discount"; a phone among the contacts.
    for (const ClientModel& c : *all.value) {
        if (c.id == 510) {
            EXPECT_EQ(c.name, QStringLiteral("Anna"));
            EXPECT_EQ(c.personalDiscount, 5);
        }
        if (c.id == 512) {
            EXPECT_EQ(c.phone, QStringLiteral("+380971234503"));
        }
    }

    struct Case {
        const char* text;
        QList<qint64> ids;
    };
    const Case cases[] = {
        {"kovalenko", {510}},    // surname
        {"0661234502", {511}},   // phone
        {"1234567897", {501}},   // guest card
        {"Taras", {502}},        // name
        {"nobody", {}},
    };
    // Compares whole lists: an extra hit fails as much as a missing one, and no hit has to come
    // back as an empty list, not as an error.
    for (const Case& c : cases) EXPECT_EQ(idsOf(search(QString::fromUtf8(c.text))), c.ids) << c.text;

    // Characters that mean something in a query reach the back office whole.
    steer(QJsonObject{{"add", QJsonObject{{"id", 520}, {"name", "Odd&Name#1+2=3%"}}}});
    // Left unescaped, "d&n" would end the value after "d", "#1+" would begin a fragment, "+" could
    // be read as a space and "%" would start an escape. "&name" against the stored "&Name" also
    // shows that case is ignored.
    for (const char* text : {"&name#1+2=3%", "d&n", "#1+", "+2=", "3%"})
        EXPECT_EQ(idsOf(search(QString::fromUtf8(text))), QList<qint64>{520}) << text;
}

TEST_F(ClientsAgainstBackoffice, AnUnreachableSearchFiltersTheLoadedList) {
    // The list has to be loaded before the searches fail, since it is what the fallback filters.
    QCoro::waitFor(notifier.loadClients());
    ASSERT_FALSE(notifier.state().error);
    const QList<ClientModel> loaded = notifier.state().clients;
    const QJsonObject down{{"method", "GET"}, {"path", "^/clients$"}};
    struct Case {
        const char* what;
        QJsonObject rule;
    };
    const Case cases[] = {
        {"dropped", [&] { QJsonObject r = down; r.insert("drop", true); return r; }()},
        {"500 with a body", [&] { QJsonObject r = down; r.insert("status", 500); r.insert("body", QJsonObject{{"message", "Down"}}); return r; }()},
        {"200 without a list", [&] { QJsonObject r = down; r.insert("status", 200); r.insert("body", "text"); return r; }()},
    };
    // The three rules fail in different places: no answer at all, an error status, and a success
    // whose body is not a list. The fallback has to treat them alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse(QJsonArray{c.rule});
        const QList<ClientModel> found = QCoro::waitFor(notifier.searchClients(QStringLiteral("AN")));
        QStringList names;
        for (const ClientModel& client : found) names << client.name;
        // "AN" is found in any case and anywhere in the name: at the start of "Anna" and at the
        // end of "Ivan".
        EXPECT_EQ(names, (QStringList{"Anna", "Ivan"}));
        // An empty text gives the whole loaded list even while the route is refused, and neither
        // search may replace the list in the notifier's state.
        EXPECT_EQ(QCoro::waitFor(notifier.searchClients(QString())), loaded);
        EXPECT_EQ(notifier.state().clients, loaded);
        EXPECT_FALSE(notifier.state().error) << "a failed search is not reported";
    }
}

TEST_F(ClientsAgainstBackoffice, CreationAnswers) {
    struct Case {
        const char* form;
        bool serverFields;
    };
    const Case cases[] = {{"data", true}, {"bare", true}, {"number", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        steer(QJsonObject{{"createAnswer", c.form}});
        // The two leading spaces show where the name came from: the server's record has them
        // trimmed, while a client put together from the payload keeps them, as with the "number"
        // answer.
        CreateClientPayload p = payload(QStringLiteral("  Olena"));
        p.sex = ClientSex::female;
        const test::Got<ClientModel> got = test::run(source.addClient(p));
        ASSERT_FALSE(got.error) << test::thrown(got.error).message.toStdString();
        EXPECT_GE(got.value->id, 900) << "the back office's id";
        EXPECT_EQ(got.value->sex, ClientSex::female);
        EXPECT_EQ(got.value->createdAt.has_value(), c.serverFields) << "only the server's record has a creation time";
        EXPECT_EQ(got.value->name, c.serverFields ? QStringLiteral("Olena") : QStringLiteral("  Olena"));
    }

    // Made (201) with no id in the answer: the client is read back, never made up or made twice.
    steer(QJsonObject{{"createAnswer", "empty"}});
    const test::Got<ClientModel> empty = test::run(source.addClient(payload(QStringLiteral("Empty"))));
    ASSERT_FALSE(empty.error) << test::thrown(empty.error).message.toStdString();
    EXPECT_GE(empty.value->id, 900);
    EXPECT_EQ(empty.value->name, QStringLiteral("Empty"));

    // Refusals keep their status and the back office's message.
    steer(QJsonObject{{"createAnswer", "data"}});
    // The answer form is back to "data" first, so the refusal can come only from the empty first
    // name.
    const test::Thrown refused = test::thrown(test::run(source.addClient(payload(QString()))).error);
    EXPECT_EQ(refused.type, QStringLiteral("ValidationException"));
    EXPECT_EQ(refused.message, QStringLiteral("Validation error: firstName and lastName are required"));
}

TEST_F(ClientsAgainstBackoffice, OnlyTheAnswerForTheCurrentTextIsShown) {
    // Three letters typed quickly; the answers come back in reverse order.
    steer(QJsonObject{{"searchDelay", QJsonObject{{"I", 900}, {"Iv", 450}}}});
    AddClientModalController controller;
    controller.setup(&notifier, {}, std::nullopt, nullptr);
    // The spy is attached before the first text is set, so that no answer is missed.
    QSignalSpy answered(&controller, &AddClientModalController::searchAnswered);
    for (const char* text : {"I", "Iv", "Iva"}) controller.setSearchText(QString::fromUtf8(text));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.size() == 3; }, 20000));
    QStringList order;
    // The signal carries the text that was searched and whether its answer was used, so `order`
    // records both the arrival and the fate of the three answers.
    for (const QList<QVariant>& args : answered)
        order << args.at(0).toString() + (args.at(1).toBool() ? QStringLiteral(" shown") : QStringLiteral(" dropped"));
    EXPECT_EQ(order, (QStringList{"Iva shown", "Iv dropped", "I dropped"}));
    // Client 511 is the hit for "Iva"; the late answers for "Iv" and "I" must not have replaced
    // it.
    EXPECT_EQ(idsOf(controller.shownClients()), QList<qint64>{511});

    // Emptying the field shows the loaded list at once, without a request.
    QCoro::waitFor(notifier.loadClients());
    controller.setSearchText(QString());
    EXPECT_EQ(controller.shownClients(), notifier.state().clients);
    EXPECT_EQ(answered.size(), 3);
}

}  // namespace quenla::client_search_tests
