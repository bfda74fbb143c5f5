/*
 * Checks how client records are read from JSON, how a new client is written and the answer to it
 * read, how transport errors become exceptions, and how the holders of client state react to it
 * all. The reading tests pass JSON literals through json() and read() and compare the models that
 * come out. The holder tests put ScriptedClients behind a ClientNotifier, and a test decides
 * through its optionals whether a load or a creation answers or throws. Tables of cases run in
 * loops whose rows are independent, except in the selection test, where the steps share one holder
 * and their order matters.
 */
#include "core/errors/exceptions.h"
#include "core/errors/failure_text.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "data/models/client_model.h"
#include "presentation/providers/client_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla::client_tests {

// The text is wrapped in an array so that a bare value such as 42, "text" or null can be parsed as
// well as an object. Text that does not parse leaves an empty array, whose first() is an Undefined
// value, so a typing slip in a literal shows up later as an odd body and not as a parse error
// here.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first(); }

// toObject() turns a value that is not an object into an empty one, so such text is read like {}
// and ends in the FormatException for a missing id.
ClientModel read(const char* text) { return ClientModel::fromJson(json(text).toObject()); }

TEST(ClientModelReader, KeySpellingsAndDefaults) {
    struct Case {
        const char* what;
        const char* json;
        // Runs against the model read from the row's JSON and asserts just the fields that row is
        // about.
        std::function<void(const ClientModel&)> check;
    };
    // Where several keys can hold one value, the first usable one wins and a null counts as
    // absent: firstName null with name "Ivan" gives Ivan, and personal_discount 5 beats
    // personalDiscount 10. Points lose their fraction toward zero, so -3.7 gives -3, where
    // rounding down would give -4. A contacts list yields the PHONE entry that has a value, else
    // its first entry; if that first entry is not an object there is no phone, even when a later
    // entry has a value.
    const Case cases[] = {
        {"no name at all", R"({"id": 1})",
         [](const ClientModel& c) {
             // A missing name is an empty string, while a missing surname or phone is an empty
             // optional, so callers can test those two for absence.
             EXPECT_EQ(c.name, QString());
             EXPECT_EQ(c.surname, std::nullopt);
             EXPECT_EQ(c.personalDiscount, 0);
             EXPECT_EQ(c.bonusPoints, 0);
             EXPECT_EQ(c.balance, 0);
             EXPECT_EQ(c.phone, std::nullopt);
             // With both parts missing, the joined name must be empty, without a stray separator.
             EXPECT_EQ(c.fullName(), QString());
         }},
        {"firstName before name", R"({"id": 1, "firstName": "Anna", "name": "X", "lastName": "K", "surname": "Y"})",
         [](const ClientModel& c) {
             // QJsonObject does not keep the order of the text, so the choice between firstName
             // and name has to come from the reader's own order of keys.
             EXPECT_EQ(c.name, QStringLiteral("Anna"));
             EXPECT_EQ(c.surname, QStringLiteral("K"));
         }},
        {"null spelling falls through", R"({"id": 1, "firstName": null, "name": "Ivan"})",
         [](const ClientModel& c) { EXPECT_EQ(c.name, QStringLiteral("Ivan")); }},
        {"both discount spellings", R"({"id": 1, "personal_discount": 5, "personalDiscount": 10})",
         [](const ClientModel& c) { EXPECT_EQ(c.personalDiscount, 5); }},
        {"discount alone", R"({"id": 1, "discount": 7.5})",
         [](const ClientModel& c) { EXPECT_EQ(c.personalDiscount, 7.5); }},
        {"points cut toward zero", R"({"id": 1, "bonus_points": 12.9})",
         [](const ClientModel& c) { EXPECT_EQ(c.bonusPoints, 12); }},
        {"points other spelling", R"({"id": 1, "bonusPoints": -3.7})",
         [](const ClientModel& c) { EXPECT_EQ(c.bonusPoints, -3); }},
        {"contacts: the PHONE one",
         R"({"id": 1, "contacts": [{"contact_type": "EMAIL", "value": "a@b.c"}, {"contact_type": "PHONE", "value": "+380501"}]})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("+380501")); }},
        {"contacts: none marked, the first",
         R"({"id": 1, "contacts": [{"contact_type": "EMAIL", "value": "a@b.c"}, {"contact_type": "FAX", "value": "1"}]})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("a@b.c")); }},
        {"contacts: PHONE without value, the first",
         R"({"id": 1, "contacts": [{"contact_type": "EMAIL", "value": "a@b.c"}, {"contact_type": "PHONE"}]})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("a@b.c")); }},
        {"contacts: first not an object", R"({"id": 1, "contacts": ["x", {"contact_type": "EMAIL", "value": "e"}]})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, std::nullopt); }},
        {"contacts: object with phone", R"({"id": 1, "contacts": {"a": "1", "phone": "+38099"}})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("+38099")); }},
        {"contacts: object, first member a number", R"({"id": 1, "contacts": {"mobile": 380501234567}})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("380501234567")); }},
        {"contacts: object, first member null", R"({"id": 1, "contacts": {"mobile": null}})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, std::nullopt); }},
        {"contacts: empty list", R"({"id": 1, "contacts": []})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, std::nullopt); }},
        {"phone wins over contacts", R"({"id": 1, "phone": "+1", "contacts": [{"contact_type": "PHONE", "value": "+2"}]})",
         [](const ClientModel& c) { EXPECT_EQ(c.phone, QStringLiteral("+1")); }},
        {"sex F", R"({"id": 1, "sex": "F"})", [](const ClientModel& c) { EXPECT_EQ(c.sex, ClientSex::female); }},
        {"sex Male", R"({"id": 1, "sex": "Male"})", [](const ClientModel& c) { EXPECT_EQ(c.sex, ClientSex::male); }},
        {"sex other", R"({"id": 1, "sex": "OTHER"})", [](const ClientModel& c) { EXPECT_EQ(c.sex, ClientSex::other); }},
        {"sex x", R"({"id": 1, "sex": "x"})", [](const ClientModel& c) { EXPECT_EQ(c.sex, std::nullopt); }},
        {"created, with zone", R"({"id": 1, "createdAt": "2026-03-01T10:00:00+02:00"})",
         [](const ClientModel& c) {
             // Stops before an empty optional is dereferenced. ASSERT_TRUE returns from this
             // lambda only, so the rows that follow still run.
             ASSERT_TRUE(c.createdAt);
             // 10:00 at +02:00 is 08:00 in UTC.
             EXPECT_EQ(c.createdAt->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
         }},
        {"created, zone-less is UTC", R"({"id": 1, "created_at": "2026-03-01T10:00:00"})",
         [](const ClientModel& c) {
             ASSERT_TRUE(c.createdAt);
             // Qt takes ISO text without an offset as local time. The reader has to declare it
             // UTC, or the same record would give different instants on tills in different zones.
             EXPECT_EQ(c.createdAt->toUTC(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
         }},
        {"created, unreadable", R"({"id": 1, "createdAt": "yesterday"})",
         [](const ClientModel& c) { EXPECT_EQ(c.createdAt, std::nullopt); }},
    };
    for (const Case& c : cases) {
        // The assertions sit in lambdas shared by no loop text of their own; the trace adds the
        // row's name to their failure messages.
        SCOPED_TRACE(c.what);
        c.check(read(c.json));
    }
}

// A personal discount outside 0..100 is read as its limit, with a warning naming the client.
TEST(ClientModelReader, ThePersonalDiscountIsHeldToZeroToAHundred) {
    struct Case {
        const char* json;
        double discount;
        bool warned;
    };
    // The three spellings of the key are each tried above the limit, so the limit must apply after
    // the key is chosen. The values 100 and 0 are inside the range and stay silent, while 100.5 is
    // already cut to 100 with a warning.
    const Case cases[] = {
        {R"({"id": 1, "personal_discount": 150})", 100, true},
        {R"({"id": 1, "personalDiscount": 1e9})", 100, true},
        {R"({"id": 1, "discount": 100.5})", 100, true},
        {R"({"id": 1, "personal_discount": -5})", 0, true},
        {R"({"id": 1, "personal_discount": 100})", 100, false},
        {R"({"id": 1, "personal_discount": 0})", 0, false},
        {R"({"id": 1, "personal_discount": 12.5})", 12.5, false},
        {R"({"id": 1})", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Has to exist before the read to catch its warning, and is made anew for each row so that
        // a row is judged by its own log.
        test::LogCapture log;
        const ClientModel client = read(c.json);
        EXPECT_EQ(client.personalDiscount, c.discount);
        // Compares in both directions: a value out of range must warn, and a value within it must
        // not.
        EXPECT_EQ(log.levels().contains(Logger::Level::Warning), c.warned) << log.lines().join(u'|').toStdString();
        if (c.warned) {
            EXPECT_TRUE(log.contains(QStringLiteral("client 1"))) << log.lines().join(u'|').toStdString();
        }
    }
}

// The first four rows spoil the id: missing, null, text and fractional. The others have a good id
// and one field of the wrong kind, which refuses the whole record instead of falling back to a
// default. Numbers written as text are not converted, so a discount of "5" throws although 5 is
// accepted.
TEST(ClientModelReader, ValuesOfTheWrongKindMakeTheRecordUnreadable) {
    for (const char* bad : {R"({})", R"({"id": null})", R"({"id": "7"})", R"({"id": 7.5})", R"({"id": 1, "name": 5})",
                            R"({"id": 1, "lastName": true})", R"({"id": 1, "phone": 380})", R"({"id": 1, "email": []})",
                            R"({"id": 1, "personal_discount": "5"})", R"({"id": 1, "bonus_points": "12"})",
                            R"({"id": 1, "balance": "0"})", R"({"id": 1, "sex": 1})", R"({"id": 1, "comment": {}})"})
        EXPECT_THROW(read(bad), FormatException) << bad;
}

TEST(ClientModelReader, TextFormEqualityAndHash) {
    // The sex is given in lower case here, and the discount under its shortest key, so the text
    // below also shows that both are understood.
    const ClientModel a = read(R"({"id": 42, "firstName": "Anna", "phone": "+380", "sex": "f", "discount": 5, "bonus_points": 7})");
    // Absent optionals print as null. Doubles keep a decimal even when whole, 5.0 and 0.0, while
    // the integer bonus points print as 7.
    EXPECT_EQ(a.toString(),
              QStringLiteral("ClientModel(id: 42, name: Anna, surname: null, phone: +380, email: null, uuid: null, "
                             "sex: ClientSex.female, personalDiscount: 5.0, bonusPoints: 7, comment: null, balance: 0.0, "
                             "createdAt: null)"));
    ClientModel b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Each field counts, an absent text apart from an empty one.
    const std::function<void(ClientModel&)> changes[] = {
        [](ClientModel& c) { c.id = 43; },
        [](ClientModel& c) { c.surname = QString(); },
        [](ClientModel& c) { c.email = QStringLiteral("e"); },
        [](ClientModel& c) { c.uuid = QStringLiteral("u"); },
        [](ClientModel& c) { c.sex = ClientSex::male; },
        [](ClientModel& c) { c.personalDiscount = 5.5; },
        [](ClientModel& c) { c.bonusPoints = 8; },
        [](ClientModel& c) { c.comment = QStringLiteral("c"); },
        [](ClientModel& c) { c.balance = 1; },
        [](ClientModel& c) { c.createdAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); },
    };
    for (const auto& change : changes) {
        // Starting again from a leaves one field different per round. Without this the changes
        // would pile up, and a field left out of the comparison would be hidden by an earlier one.
        b = a;
        change(b);
        EXPECT_NE(a, b) << b.toString().toStdString();
        // Stricter than a hash has to be, since unequal values may collide. It shows that the
        // changed field feeds the hash; a new sample value could in principle collide and fail
        // here.
        EXPECT_NE(qHash(a), qHash(b)) << b.toString().toStdString();
    }
}

TEST(ClientLists, LenientListAnswers) {
    struct Case {
        const char* what;
        const char* body;
        QList<qint64> ids;
    };
    // A list may come bare, under data or under clients, with data tried first. An object with
    // neither key gives an empty list and no exception. In the long row five of ten entries go:
    // the one without an id, the 5, the one whose name is a number, the null and the one whose id
    // is text. That leaves 1, 3, 4, 6 and 7.
    const Case cases[] = {
        {"a list", R"([{"id": 1}, {"id": 2}])", {1, 2}},
        {"under data", R"({"data": [{"id": 3}]})", {3}},
        {"under clients", R"({"clients": [{"id": 4}]})", {4}},
        {"data before clients", R"({"data": [{"id": 5}], "clients": [{"id": 6}]})", {5}},
        {"another key", R"({"items": [{"id": 7}]})", {}},
        {"unreadable ones skipped, order kept",
         R"([{"id": 1}, {"name": "no id"}, 5, {"id": 2, "name": 3}, {"id": 3}, null, {"id": 4}, {"id": "5"}, {"id": 6}, {"id": 7}])",
         {1, 3, 4, 6, 7}},
    };
    for (const Case& c : cases) {
        QList<qint64> ids;
        for (const ClientModel& client : ClientRemoteDataSourceImpl::readList(json(c.body))) ids << client.id;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    QJsonArray ten;
    // The fourth of ten entries has no id, so nine remain: one unreadable record costs only
    // itself.
    for (int i = 1; i <= 10; ++i) ten.append(i == 4 ? QJsonObject{{"name", "no id"}} : QJsonObject{{"id", i}});
    EXPECT_EQ(ClientRemoteDataSourceImpl::readList(ten).size(), 9);
    // Leniency ends at the shape of the body. A bare text, number or null throws, and so does a
    // data or clients key that holds something other than a list, so these cannot pass for an
    // empty client base.
    for (const char* bad : {R"("text")", "42", "null", R"({"data": {"id": 1}})", R"({"clients": "x"})"})
        EXPECT_THROW(ClientRemoteDataSourceImpl::readList(json(bad)), FormatException) << bad;
}

TEST(ClientCreation, AnswerFormsAndTheMissingId) {
    CreateClientPayload payload;
    payload.firstName = QStringLiteral("Olena");
    payload.lastName = QStringLiteral("Koval");
    payload.phone = QStringLiteral("+380991234567");
    payload.sex = ClientSex::female;
    payload.comment = QStringLiteral("VIP");
    // The client expected when the answer carries nothing but an id: its other details are taken
    // from what was sent.
    ClientModel fromPayload;
    fromPayload.name = payload.firstName;
    fromPayload.surname = payload.lastName;
    fromPayload.phone = payload.phone;
    fromPayload.sex = payload.sex;
    fromPayload.comment = payload.comment;
    // Works on a copy, so the rows do not affect one another through fromPayload.
    const auto withId = [&](qint64 id) {
        ClientModel c = fromPayload;
        c.id = id;
        return c;
    };
    struct Case {
        const char* what;
        QJsonValue body;
        ClientModel expected;
    };
    // An object that has an id is taken as the whole client: the name becomes "Server", and the
    // surname Koval is not filled in from the payload. When only an id can be found, as a number,
    // as text or beside a data object without one, the payload supplies the rest. In the last row
    // the name "x" is therefore ignored and the result is Olena with id 43.
    const Case cases[] = {
        {"data object", json(R"({"data": {"id": 42, "firstName": "Server"}})"), read(R"({"id": 42, "firstName": "Server"})")},
        {"the answer itself", json(R"({"id": 42, "name": "Server"})"), read(R"({"id": 42, "name": "Server"})")},
        {"a bare number", json("42"), withId(42)},
        {"a number as text", json(R"("42")"), withId(42)},
        {"data without id, id beside it", json(R"({"data": {"name": "x"}, "id": 43})"), withId(43)},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientRemoteDataSourceImpl::readCreated(c.body, payload), c.expected) << c.what;
    // No id, no client: the till makes none up.
    for (const char* bad : {R"({})", R"({"data": {"name": "x"}})", R"({"data": null})", R"("abc")", "true", "[]",
                            R"({"id": null})", R"({"data": {"id": "x"}})", R"({"id": 4.5, "x": 1, "data": 1})"})
        EXPECT_THROW(ClientRemoteDataSourceImpl::readCreated(json(bad), payload), FormatException) << bad;
    // Undefined is the value of a body that is not there. Valid JSON text cannot express it, so it
    // is built directly.
    EXPECT_THROW(ClientRemoteDataSourceImpl::readCreated(QJsonValue(QJsonValue::Undefined), payload), FormatException);
}

TEST(ClientCreation, PayloadWritesOnlyWhatIsSet) {
    struct Case {
        const char* what;
        // Changes a payload that already has its two names; what a row leaves alone shows how
        // unset fields are written.
        std::function<void(CreateClientPayload&)> set;
        const char* expected;
    };
    // The phone is written even when empty, but an empty comment is dropped. A discount of 0 is
    // sent because being set is what counts, not being nonzero. Sex goes out under the key gender,
    // unlike the key sex that the reader takes.
    const Case cases[] = {
        {"nothing else", [](CreateClientPayload&) {}, R"({"firstName":"A","lastName":"B","phone":""})"},
        {"consent", [](CreateClientPayload& p) { p.marketingConsent = true; },
         R"({"firstName":"A","lastName":"B","phone":"","marketingConsent":true})"},
        {"sex, discount, comment",
         [](CreateClientPayload& p) {
             p.sex = ClientSex::other;
             p.personalDiscount = 2.5;
             p.comment = QStringLiteral("c");
         },
         R"({"firstName":"A","lastName":"B","phone":"","gender":"other","personalDiscount":2.5,"comment":"c"})"},
        {"an empty comment is left out", [](CreateClientPayload& p) { p.comment = QString(); },
         R"({"firstName":"A","lastName":"B","phone":""})"},
        {"a zero discount is sent", [](CreateClientPayload& p) { p.personalDiscount = 0; },
         R"({"firstName":"A","lastName":"B","phone":"","personalDiscount":0})"},
    };
    for (const Case& c : cases) {
        CreateClientPayload payload;
        payload.firstName = QStringLiteral("A");
        payload.lastName = QStringLiteral("B");
        c.set(payload);
        // Compared as JSON objects, so the order of keys in the expected text does not matter.
        EXPECT_EQ(payload.toJson(), json(c.expected).toObject()) << c.what;
    }
}

TEST(ClientTransport, FailuresMapToTheirExceptions) {
    struct Case {
        ApiError error;
        test::Thrown expected;
    };
    // The exception type tells the caller whether the request may have reached the server. The
    // same connectionError gives NetworkException when marked unsent and TimeoutException
    // otherwise, because repeating a creation that did arrive could make the client twice. The
    // detail in a message comes from the JSON answer if it has one, else from the transport's
    // text, else from a fixed phrase. Only ServerException carries a status; the 401 row expects
    // none.
    const Case cases[] = {
        // Nothing went: the offline road.
        {test::apiError(ApiError::Kind::connectTimeout), {"NetworkException", "Request timeout: transport says no", std::nullopt}},
        {test::apiError(ApiError::Kind::badCertificate), {"NetworkException", "SSL certificate error", std::nullopt}},
        {test::unsent(ApiError::Kind::connectionError), {"NetworkException", "Network error: transport says no", std::nullopt}},
        {test::unsent(ApiError::Kind::connectionError, QString()), {"NetworkException", "Network error: No connection", std::nullopt}},
        // It went and no whole answer came: it may have been made.
        {test::apiError(ApiError::Kind::receiveTimeout), {"TimeoutException", "Request timeout: transport says no", std::nullopt}},
        {test::apiError(ApiError::Kind::cancel), {"TimeoutException", "Request cancelled", std::nullopt}},
        {test::apiError(ApiError::Kind::connectionError), {"TimeoutException", "Network error: transport says no", std::nullopt}},
        {test::apiError(ApiError::Kind::tooLarge), {"TimeoutException", "Network error: transport says no", std::nullopt}},
        {test::apiError(ApiError::Kind::badResponse, 401, R"({"message": "Expired"})"),
         {"UnauthorizedException", "Unauthorized: Expired", std::nullopt}},
        {test::apiError(ApiError::Kind::badResponse, 404, "<html>"), {"ServerException", "Not found: transport says no", 404}},
        {test::apiError(ApiError::Kind::badResponse, 500, R"({"message": "Down"})"), {"ServerException", "Server error: Down", 500}},
        {test::apiError(ApiError::Kind::badResponse, 502, "{}", QString()), {"ServerException", "Server error: Unknown error", 502}},
    };
    for (const Case& c : cases) {
        // Reduces the failure to its type name, message and status, so that different exception
        // types can be compared in one table.
        const test::Thrown got = test::thrown(transportFailure(c.error, ClientRemoteDataSourceImpl::failureTexts()));
        const std::string kind = toString(c.error.kind()).toStdString();
        EXPECT_EQ(got.type, c.expected.type) << kind;
        EXPECT_EQ(got.message, c.expected.message) << kind;
        EXPECT_EQ(got.status, c.expected.status) << kind;
    }
}

// A data source that answers what the test put in, or fails.
class ScriptedClients final : public ClientRemoteDataSource {
public:
    // Empty means that getClients fails with a network error; an empty list inside it is a
    // successful answer with no clients.
    std::optional<QList<ClientModel>> list;
    // Empty means that addClient fails with a server error.
    std::optional<ClientModel> created;
    // The queries in the order they arrived, kept although every search fails.
    QStringList searched;

    QCoro::Task<QList<ClientModel>> getClients() override {
        // Thrown inside a coroutine, so the exception is held in the task and reaches the caller
        // when the task is awaited.
        if (!list) throw NetworkException(QStringLiteral("Network error: No connection"));
        // A copy: QCoro moves what co_return names.
        co_return QList<ClientModel>(*list);
    }
    QCoro::Task<QList<ClientModel>> searchClients(QString query) override {
        searched << query;
        throw NetworkException(QStringLiteral("Network error: No connection"));
        // Never reached, but its presence makes this function a coroutine. Without it the
        // exception would leave the call itself, before there is a task to await.
        co_return {};
    }
    // The payload is ignored: the answer is whatever the test scripted, so its id and name need
    // not match what was sent.
    QCoro::Task<ClientModel> addClient(CreateClientPayload) override {
        if (!created) throw ServerException(QStringLiteral("Unexpected error occurred while adding client"));
        // Builds a new model, so that created stays whole for the comparisons made after the call.
        co_return ClientModel(*created);
    }
};

// Fields not given keep the model's defaults, so two calls with the same arguments give equal
// clients and a test can write its expectation afresh.
ClientModel client(qint64 id, const char* name, std::optional<QString> surname = std::nullopt,
                   std::optional<QString> phone = std::nullopt) {
    ClientModel c;
    c.id = id;
    c.name = QString::fromUtf8(name);
    c.surname = std::move(surname);
    c.phone = std::move(phone);
    return c;
}

class ClientHolderTest : public ::testing::Test {
protected:
    // Declared before the notifier, which reaches it through a reference. Members are destroyed in
    // reverse order, so the source outlives its user.
    ScriptedClients source;
    // The lambda captures the fixture and returns the source by reference, so what a test changes
    // in the script later is seen by the next call.
    ClientNotifier notifier{[this]() -> ClientRemoteDataSource& { return source; }};
};

TEST_F(ClientHolderTest, TheSelectionFollowsItsTicket) {
    const ClientModel c = client(1, "Anna");
    const ClientModel d = client(2, "Ivan");
    struct Step {
        const char* what;
        std::function<void(ClientHolder&)> act;
        std::optional<ClientModel> selected;
        QList<QString> remembered;
    };
    // Each step starts from the state the one before it left. Restoring T2 clears the selection
    // without adding T2 to the map. D is selected without a ticket, so T1 still stands for C and
    // the next restore brings back C, not D. Clearing without a ticket drops only the selection;
    // clearing with T1 drops the entry too, and the last restore finds nothing.
    const Step steps[] = {
        {"select C for T1", [&](ClientHolder& h) { h.selectClient(c, QStringLiteral("T1")); }, c, {"T1"}},
        {"restore T2 clears", [](ClientHolder& h) { h.restoreClientForTicket(QStringLiteral("T2")); }, std::nullopt, {"T1"}},
        {"restore T1 brings C back", [](ClientHolder& h) { h.restoreClientForTicket(QStringLiteral("T1")); }, c, {"T1"}},
        {"select D without a ticket", [&](ClientHolder& h) { h.selectClient(d, std::nullopt); }, d, {"T1"}},
        {"clear without uuid keeps T1", [](ClientHolder& h) { h.clearSelectedClient(); }, std::nullopt, {"T1"}},
        {"restore T1 again", [](ClientHolder& h) { h.restoreClientForTicket(QStringLiteral("T1")); }, c, {"T1"}},
        {"D replaces C for T1", [&](ClientHolder& h) { h.selectClient(d, QStringLiteral("T1")); }, d, {"T1"}},
        {"clear with T1 forgets it", [](ClientHolder& h) { h.clearSelectedClient(QStringLiteral("T1")); }, std::nullopt, {}},
        {"restore T1 finds nothing", [](ClientHolder& h) { h.restoreClientForTicket(QStringLiteral("T1")); }, std::nullopt, {}},
    };
    InMemoryClientHolder memory;
    // Both holders must behave alike behind the ClientHolder interface. The list type is spelled
    // out because the two pointers have different types and it could not be deduced.
    for (ClientHolder* holder : std::initializer_list<ClientHolder*>{&notifier, &memory}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act(*holder);
            EXPECT_EQ(holder->state().selectedClient, step.selected);
            // Only the keys are compared; which client a ticket stands for is shown by the restore
            // steps.
            EXPECT_EQ(holder->state().clientPerTicket.keys(), step.remembered);
        }
    }
}

TEST_F(ClientHolderTest, AFailedLoadKeepsTheListUntilSelectionClearsTheError) {
    source.list = QList<ClientModel>{client(1, "Anna"), client(2, "Ivan")};
    // waitFor runs an event loop until the task is done, so the state is settled when the checks
    // begin.
    QCoro::waitFor(notifier.loadClients());
    EXPECT_EQ(notifier.state().clients, *source.list);
    EXPECT_FALSE(notifier.state().isLoading);
    EXPECT_FALSE(notifier.state().error);

    // A copy, because the next line empties the script, and that is what makes the second load
    // fail.
    const QList<ClientModel> loaded = *source.list;
    source.list.reset();
    QCoro::waitFor(notifier.loadClients());
    EXPECT_EQ(notifier.state().clients, loaded);
    // The flag has to drop on the failed path as well, or the state would go on showing a load
    // that has ended.
    EXPECT_FALSE(notifier.state().isLoading);
    // The expected text is made from the same exception, so the test does not depend on the
    // wording of failureMessage.
    EXPECT_EQ(notifier.state().error, failureMessage(NetworkException(QStringLiteral("Network error: No connection"))));

    notifier.selectClient(loaded.first(), std::nullopt);
    EXPECT_FALSE(notifier.state().error);
}

TEST_F(ClientHolderTest, CreationAppendsAndSelectsOrLeavesTheError) {
    source.list = QList<ClientModel>{client(1, "Anna")};
    QCoro::waitFor(notifier.loadClients());
    notifier.selectClient(client(1, "Anna"), QStringLiteral("T1"));
    // Sends the same request both times; only source.created decides whether it succeeds.
    const auto add = [&] {
        return QCoro::waitFor(notifier.addClient(std::nullopt, QStringLiteral("Olena"), QStringLiteral("Koval"), false,
                                                 std::nullopt, QString(), std::nullopt));
    };
    // Nothing is scripted yet, so the source throws. The notifier turns that into an empty result
    // and an error in its state, and the list and selection stay as they were.
    EXPECT_EQ(add(), std::nullopt);
    EXPECT_TRUE(notifier.state().error);
    EXPECT_FALSE(notifier.state().isLoading);
    EXPECT_EQ(notifier.state().clients.size(), 1);
    EXPECT_EQ(notifier.state().selectedClient, client(1, "Anna"));

    source.created = client(900, "Olena", QStringLiteral("Koval"));
    EXPECT_EQ(add(), source.created);
    EXPECT_FALSE(notifier.state().error);
    // The new client is appended from the answer, not fetched again: the source's own list still
    // holds Anna alone. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(notifier.state().clients, (QList<ClientModel>{client(1, "Anna"), *source.created}));
    EXPECT_EQ(notifier.state().selectedClient, source.created);
    // Creation selects Olena but ties her to no ticket, so T1 still stands for Anna.
    EXPECT_EQ(notifier.state().clientPerTicket.value(QStringLiteral("T1")), client(1, "Anna")) << "the map is unchanged";
}

TEST_F(ClientHolderTest, TheLocalFilterWhenTheServerFails) {
    source.list = QList<ClientModel>{client(1, "Anna", QStringLiteral("Kovalenko")), client(2, "Ivan", std::nullopt),
                                     client(3, "Olha", QStringLiteral("Shevchuk"), QStringLiteral("+380971234503")),
                                     client(4, "", QStringLiteral("Danko"))};
    QCoro::waitFor(notifier.loadClients());
    struct Case {
        const char* query;
        QList<qint64> ids;
    };
    // The filter ignores case and looks inside name, surname and phone. "an" finds Anna, Ivan and,
    // by surname alone, Danko; "0971" matches in the middle of +380971234503. A missing surname or
    // an empty name simply does not match.
    const Case cases[] = {
        {"AN", {1, 2, 4}}, {"an", {1, 2, 4}}, {"shev", {3}}, {"0971", {3}}, {"zz", {}}, {"", {1, 2, 3, 4}},
    };
    // Taken after the load, so it holds the four clients and no error.
    const ClientState before = notifier.state();
    for (const Case& c : cases) {
        QList<qint64> ids;
        for (const ClientModel& found : QCoro::waitFor(notifier.searchClients(QString::fromUtf8(c.query)))) ids << found.id;
        EXPECT_EQ(ids, c.ids) << c.query;
    }
    // Unlike a failed load, a failed search leaves no error behind, since the loaded list answers
    // in the server's place.
    EXPECT_EQ(notifier.state(), before) << "a search changes no state";
    // Five calls for six queries, passed on in the case they were typed. The empty one is answered
    // with the whole loaded list.
    EXPECT_EQ(source.searched, (QStringList{"AN", "an", "shev", "0971", "zz"})) << "an empty query asks nobody";
}

}  // namespace quenla::client_tests
