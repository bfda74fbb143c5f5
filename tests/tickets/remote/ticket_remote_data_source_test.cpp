/*
 * Checks the ticket client against a scripted HTTP server: what each operation puts on the wire,
 * which statuses it accepts, how failures are sorted, and how answers are read. Tests queue
 * replies or set a handler, run one operation to its end and then look at its result and at the
 * requests the server recorded. Queued replies are used up in order, so a test must queue one for
 * each request an operation makes, including a read-back or a repeat by Qt. Tables cover the many
 * similar operations, and the longer tests follow answers that are empty, partial or malformed.
 */
#include "core/errors/failed_request.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "session/shifts/shift_test_support.h"
#include "support/scripted_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace quenla;
using namespace quenla::test;
using Kind = ApiError::Kind;

namespace {

using Call = std::function<QCoro::Task<void>(TicketRemoteDataSourceImpl&)>;

// The table's calls are plain functions that hand over the operation's task (no coroutine
// lambdas: g++ 12 mishandles literals inside their co_await expressions).
template <class T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
    // The task is a by-value parameter, so it lives in this coroutine until the operation ends.
    // Its result is dropped, while an exception still passes through to the caller.
    co_await std::move(task);
}

// Text that does not parse to an object gives an empty one without any failure, so a typo in a
// literal shows up as a comparison with {}.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
// Wraps the text in an array and takes the first element, so that lists, objects and plain values
// can all be written as literals.
QJsonValue val(const char* json) { return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0); }

// Lower case without braces, the digit 4 for the version and 8, 9, a or b for the variant. Uuids
// drawn by the client must look like this on the wire.
const QRegularExpression kWireUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
// Exactly three digits of milliseconds and a Z, as in 2026-03-01T00:30:00.000Z. A local offset
// such as +02:00 does not match.
const QRegularExpression kUtc(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"));

class TicketClient : public ::testing::Test {
protected:
    // The order of these members matters: the client needs the server's address and the data
    // source needs the client, and they are destroyed the other way round. Each test gets a new
    // set, so recorded requests and queued replies do not carry over.
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    TicketRemoteDataSourceImpl tickets{client};

    // Runs the operation to its end and keeps its exception in the result instead of throwing, so
    // a table loop can report it under the name of the case.
    Finished call(const Call& c) { return QCoro::waitFor(captureVoid(c(tickets))); }
    template <class T>
    Got<T> get(QCoro::Task<T> task) {
        return run(std::move(task));
    }
    // Queues one reply for one coming request.
    void answer(int status, const char* json) { server.enqueue(ScriptedReply::json(status, val(json))); }
    // For bodies that are not JSON, the empty body above all.
    void answerText(int status, const QByteArray& text) { server.enqueue(textReply(status, text)); }
};

// ---- every operation on the wire ----

struct WireCase {
    const char* name;
    Call call;
    QByteArray method;
    // Compared as sent, with its percent escapes in place.
    QString path;
    // Compared after decoding, so the times can be written here with plain colons.
    QString query;
    QJsonValue body;  // Undefined: none sent
    // Members drawn by the client: each must be a new uuid or a UTC time, then is left out of the comparison.
    QStringList uuids;
    QStringList times;
};

TEST_F(TicketClient, EveryOperationSendsItsMethodPathQueryAndBody) {
    // Undefined stands for no body at all, which a JSON null would not express.
    const QJsonValue none(QJsonValue::Undefined);
    const QString t = QStringLiteral("/pos-api/tickets/t-1");
    const QString line = t + QStringLiteral("/guests/g-1/products/l-1");
    const WireCase cases[] = {
        {"tickets, no filter", [](auto& d) { return drop(d.getTickets()); }, "GET", "/pos-api/tickets", "",
         none, {}, {}},
        {"tickets, status only",
         [](auto& d) { return drop(d.getTickets(QStringLiteral("OPEN"))); }, "GET", "/pos-api/tickets",
         "status=OPEN", none, {}, {}},
        {"tickets, dates in UTC",
         [](auto& d) {
             // 02:30 at +02:00 is 00:30 in UTC on the same day, and seven days later is 8 March at
             // 00:30. The offset is fixed, so no clock change can shift the second time.
             const QDateTime kyiv = QDateTime::fromString(QStringLiteral("2026-03-01T02:30:00.000+02:00"), Qt::ISODateWithMs);
             return drop(d.getTickets(QStringLiteral("COMPLETED"), kyiv, kyiv.addDays(7)));
         },
         "GET", "/pos-api/tickets",
         "status=COMPLETED&start_date=2026-03-01T00:30:00.000Z&end_date=2026-03-08T00:30:00.000Z", none, {}, {}},
        {"one ticket", [](auto& d) { return drop(d.getTicketById(QStringLiteral("t-1"))); }, "GET", t, "",
         none, {}, {}},
        {"staff", [](auto& d) { return drop(d.getStaffList()); }, "GET", "/pos-api/staff", "", none, {}, {}},
        {"workshops", [](auto& d) { return drop(d.getWorkshops()); }, "GET", "/pos-api/workShops", "", none,
         {}, {}},
        {"create, all given, offline",
         [](auto& d) {
             // With both uuids and the time given, the client draws nothing, so the whole body can
             // be compared. An offline ticket has to keep the values it was first made with.
             return drop(d.createTicket(5, QStringLiteral("12"), QStringLiteral("TAKEAWAY"), QStringLiteral("t-1"),
                                     QStringLiteral("g-1"), QStringLiteral("2026-03-01T10:00:00.000Z"), true));
         },
         "POST", "/pos-api/tickets", "",
         obj(R"({"type":"TAKEAWAY","tableId":5,"uuid":"t-1","number":"12","guestUuid":"g-1",
                 "createdAt":"2026-03-01T10:00:00.000Z","offline":true})"),
         {}, {}},
        {"create, defaults drawn, no table, online",
         [](auto& d) {
             // No table goes out as tableId 0, not as null and not left out. The offline member is
             // absent for a ticket made online.
             return drop(d.createTicket(std::nullopt, QStringLiteral("13"), QStringLiteral("in_the_institution")));
         },
         "POST", "/pos-api/tickets", "", obj(R"({"type":"in_the_institution","tableId":0,"number":"13"})"),
         {"uuid", "guestUuid"}, {"createdAt"}},
        {"add guest", [](auto& d) { return drop(d.addGuest(QStringLiteral("t-1"), QStringLiteral("g-2"))); },
         "POST", t + "/guests", "", obj(R"({"uuid":"g-2"})"), {}, {}},
        {"add guest, uuid drawn", [](auto& d) { return drop(d.addGuest(QStringLiteral("t-1"))); }, "POST",
         t + "/guests", "", obj("{}"), {"uuid"}, {}},
        {"delete guest",
         [](auto& d) { return drop(d.deleteGuest(QStringLiteral("g-1"), QStringLiteral("t-1"))); }, "DELETE",
         t + "/guests/g-1", "", none, {}, {}},
        {"add weight line",
         [](auto& d) {
             // A weight line sends its 250 twice, as quantity and as weight. The "thin" and the 3
             // passed here do not appear in the body.
             return drop(d.addProductToGuest(QStringLiteral("weight"), QStringLiteral("thin"), QStringLiteral("g-1"), true, 12.5,
                                          7, 250, QStringLiteral("t-1"), QStringLiteral("Cheese"), 3, QStringLiteral("l-1")));
         },
         "POST", t + "/guests/g-1/products", "",
         obj(R"({"uuid":"l-1","productId":7,"title":"Cheese","price":12.5,"quantity":250,"weight":250,
                 "discountPercent":0,"tax":null,"letterId":null,"modifiers":[],"exciseStamps":[]})"),
         {}, {}},
        {"add piece line, uuid drawn",
         [](auto& d) {
             // The weight member is still sent for a piece line, as null.
             return drop(d.addProductToGuest(QStringLiteral("piece"), std::nullopt, QStringLiteral("g-1"), false, 40, 8, 2,
                                          QStringLiteral("t-1"), QStringLiteral("Tea"), std::nullopt));
         },
         "POST", t + "/guests/g-1/products", "",
         obj(R"({"productId":8,"title":"Tea","price":40,"quantity":2,"weight":null,
                 "discountPercent":0,"tax":null,"letterId":null,"modifiers":[],"exciseStamps":[]})"),
         {"uuid"}, {}},
        {"line quantity",
         [](auto& d) {
             return drop(d.changeProductQuantity(QStringLiteral("g-1"), QStringLiteral("l-1"), 3, QStringLiteral("t-1")));
         },
         "PATCH", line + "/quantity", "", obj(R"({"quantity":3})"), {}, {}},
        {"line comment goes to the quantity path",
         [](auto& d) {
             // The quantity is sent along with the comment, so a caller must pass the one the line
             // is meant to have: a wrong number here would travel with the text.
             return drop(d.changeProductComment(QStringLiteral("no ice"), QStringLiteral("g-1"), QStringLiteral("l-1"), 2,
                                             QStringLiteral("t-1")));
         },
         "PATCH", line + "/quantity", "", obj(R"({"quantity":2,"comment":"no ice"})"), {}, {}},
        {"delete line",
         [](auto& d) {
             return drop(d.deleteProduct(QStringLiteral("g-1"), QStringLiteral("l-1"), QStringLiteral("t-1")));
         },
         "DELETE", line, "", none, {}, {}},
        {"move line",
         [](auto& d) {
             // The guest the line leaves is in the path, the one who receives it in the body.
             return drop(d.moveProductToGuest(QStringLiteral("l-1"), QStringLiteral("g-1"), QStringLiteral("g-2"),
                                           QStringLiteral("t-1")));
         },
         "PATCH", line + "/move-to-guest", "", obj(R"({"guestUuid":"g-2"})"), {}, {}},
        {"add modifiers",
         [](auto& d) {
             // Modifiers go out as a list in one request, even when there is one.
             return drop(d.addModifiers(QStringLiteral("g-1"),
                                     {ModifierPayload{4, QStringLiteral("Milk"), 5, 1, QStringLiteral("m-1")}},
                                     QStringLiteral("l-1"), QStringLiteral("t-1")));
         },
         "POST", line + "/modifiers/bulk", "",
         obj(R"({"modifiers":[{"uuid":"m-1","modifierId":4,"title":"Milk","price":5,"quantity":1}]})"), {}, {}},
        {"remove modifier",
         [](auto& d) {
             return drop(d.removeModifier(QStringLiteral("g-1"), QStringLiteral("m-1"), QStringLiteral("l-1"),
                                       QStringLiteral("t-1")));
         },
         "DELETE", line + "/modifiers/m-1", "", none, {}, {}},
        {"modifier quantity",
         [](auto& d) {
             return drop(d.changeModifierQuantity(QStringLiteral("g-1"), QStringLiteral("m-1"), QStringLiteral("l-1"), 2,
                                               QStringLiteral("t-1")));
         },
         "PATCH", line + "/modifiers/m-1/quantity", "", obj(R"({"quantity":2})"), {}, {}},
        {"comment",
         [](auto& d) { return drop(d.changeComment(QStringLiteral("window"), QStringLiteral("t-1"))); },
         "PATCH", t + "/fields", "", obj(R"({"comment":"window"})"), {}, {}},
        {"client detached",
         [](auto& d) { return drop(d.changeClient(QStringLiteral("t-1"), std::nullopt)); }, "PATCH",
         t + "/fields", "", obj(R"({"clientId":null})"), {}, {}},
        {"client", [](auto& d) { return drop(d.changeClient(QStringLiteral("t-1"), 17)); }, "PATCH",
         t + "/fields", "", obj(R"({"clientId":17})"), {}, {}},
        {"staff", [](auto& d) { return drop(d.changeStaff(3, QStringLiteral("t-1"))); }, "PATCH",
         t + "/fields", "", obj(R"({"staffId":3})"), {}, {}},
        {"type lower-cased",
         [](auto& d) { return drop(d.changeType(QStringLiteral("t-1"), QStringLiteral("TAKEAWAY"))); },
         "PATCH", t + "/fields", "", obj(R"({"type":"takeaway"})"), {}, {}},
        {"table", [](auto& d) { return drop(d.changeTable(9, QStringLiteral("t-1"))); }, "PATCH",
         t + "/table", "", obj(R"({"tableId":9})"), {}, {}},
        {"complete, two payments and a client, fiscal by queue",
         [](auto& d) {
             // The type and the pay type are lower-cased on the way out. The client goes under two
             // names, clientId and client_id, and the list of payments is sent since there are two
             // of them: 50 and 70.5.
             return drop(d.completeTicket(17, true, QStringLiteral("MIXED"),
                                       QList<PaymentLine>{{QStringLiteral("cash"), 50}, {QStringLiteral("card"), 70.5}},
                                       true, 10, true, QStringLiteral("TAKEAWAY"), QStringLiteral("t-1"),
                                       QStringLiteral("2026-03-01T10:00:00.000Z"), true));
         },
         "PATCH", t + "/complete", "",
         obj(R"({"type":"takeaway","payType":"mixed","isFiscal":true,"discountPercent":10,
                 "closeAt":"2026-03-01T10:00:00.000Z","offline":true,"shouldBeFiscalByQueue":true,"printTicket":true,
                 "clientId":17,"client_id":17,
                 "payments":[{"payType":"cash","sum":50},{"payType":"card","sum":70.5}]})"),
         {}, {}},
        {"complete, one payment, not fiscal, closing now",
         [](auto& d) {
             // A single payment is covered by payType, so no payments member is sent, and without
             // a client both of its names are left out. The last flag before the type is true
             // here, yet both shouldBeFiscalByQueue and printTicket go out as false for a ticket
             // that is not fiscal.
             return drop(d.completeTicket(std::nullopt, false, QStringLiteral("CARD"),
                                       QList<PaymentLine>{{QStringLiteral("card"), 120}}, false, 0, true,
                                       QStringLiteral("IN_THE_INSTITUTION"), QStringLiteral("t-1")));
         },
         "PATCH", t + "/complete", "",
         obj(R"({"type":"in_the_institution","payType":"card","isFiscal":false,"discountPercent":0,
                 "shouldBeFiscalByQueue":false,"printTicket":false})"),
         {}, {"closeAt"}},
        {"cancel without comment",
         [](auto& d) {
             // A cancellation without a comment gets a fixed text in its place, so the body always
             // has one.
             return drop(d.deleteTicket(QStringLiteral("t-1"), std::nullopt, QStringLiteral("guest_left")));
         },
         "PATCH", t + "/complete-without-pay", "",
         obj(R"({"completedType":"guest_left","comment":"Ticket canceled by user"})"), {}, {"closeAt"}},
        {"refund",
         [](auto& d) {
             // The first argument is the comment and the third the reason type, both plain
             // strings, so swapping them would compile. The time of the refund is drawn by the
             // client.
             return drop(d.refundTicket(QStringLiteral("cold"),
                                     {RefundProductPayload{QStringLiteral("r-l"), QStringLiteral("l-1"), 1, 40, true}},
                                     QStringLiteral("quality"), QStringLiteral("r-1"), QStringLiteral("t-1")));
         },
         "PATCH", t + "/refund", "",
         obj(R"({"uuid":"r-1","reasonType":"quality","comment":"cold",
                 "products":[{"uuid":"r-l","productUuid":"l-1","quantity":1,"price":40,"returnToStock":true}]})"),
         {}, {"actionAt"}},
        {"split",
         [](auto& d) {
             SplitTicketPayload p;
             // This guest stays on the ticket and comes from nowhere else, so its fromUuid is left
             // out of the body, not sent as null.
             p.splitedCurTicket = {QStringLiteral("t-1"), {SplitGuestData{QStringLiteral("g-1"), std::nullopt, {}}}};
             // What moves gets a new uuid and names the old one in fromUuid: l-9 comes from l-1
             // and its modifier m-9 from m-1.
             SplitProductData moved{QStringLiteral("l-9"), QStringLiteral("l-1"), 1,
                                    {SplitModifierData{QStringLiteral("m-9"), QStringLiteral("m-1"), 4, 1}}, QJsonArray()};
             p.splitedTickets = {SplitNewTicketData{QStringLiteral("t-2"), QStringLiteral("12/2"),
                                                    QStringLiteral("2026-03-01T10:00:00.000Z"),
                                                    {SplitGuestData{QStringLiteral("g-9"), QStringLiteral("g-1"), {moved}}}}};
             return drop(d.splitTicket(p, QStringLiteral("t-1")));
         },
         "PATCH", t + "/split", "",
         obj(R"({"splitedCurTicket":{"uuid":"t-1","guests":[{"uuid":"g-1","products":[]}],"runner":null},
                 "splitedTickets":[{"uuid":"t-2","number":"12/2","createdAt":"2026-03-01T10:00:00.000Z","runner":null,
                   "guests":[{"uuid":"g-9","fromUuid":"g-1","products":[{"uuid":"l-9","fromUuid":"l-1","quantity":1,
                     "exciseStamps":[],"modifiers":[{"uuid":"m-9","fromUuid":"m-1","modifierId":4,"quantity":1}]}]}]}]})"),
         {}, {}},
        {"runners: zero lines dropped, negative kept",
         [](auto& d) {
             // Of the quantities 0 and -1 the first line is dropped and the second goes out. The
             // filter is therefore "not 0", and changing it to "above 0" would lose the second
             // line. The send gets a uuid drawn by the client.
             return drop(d.sendToRunners(
                 QStringLiteral("t-1"), QStringLiteral("fast"),
                 QList<RunnerProductPayload>{{QStringLiteral("l-1"), 7, 0, 1, {}},
                                             {QStringLiteral("l-2"), 8, -1, 2,
                                              {RunnerModifierPayload{QStringLiteral("m-1"), 4, 1}}}}));
         },
         "POST", t + "/runners", "",
         obj(R"({"status":"NEW","creatorType":"STAFF","comment":"fast",
                 "products":[{"uuid":"l-2","productId":8,"quantity":-1,"workShop":2,
                              "modifiers":[{"uuid":"m-1","modifierId":4,"quantity":1}]}]})"),
         {"uuid"}, {}},
        {"sent to runners", [](auto& d) { return drop(d.getSentToRunners(QStringLiteral("t-1"))); }, "GET",
         t + "/runners/sent", "", none, {}, {}},
        {"open bottle",
         [](auto& d) {
             // The uuid drawn here sits inside the exciseStamps object, out of reach of the uuids
             // list, so the loop below checks it by itself.
             return drop(d.openBottle(QStringLiteral("STAMP-1"), QStringLiteral("l-1"), QStringLiteral("t-1")));
         },
         "PATCH", t + "/exciseStamps", "", obj(R"({"exciseStamps":{"productUuid":"l-1","exciseStamp":"STAMP-1"}})"), {}, {}},
        {"check stamp",
         [](auto& d) { return drop(d.checkExciseStamp(QStringLiteral("STAMP-1"), QStringLiteral("t-1"))); },
         "POST", t + "/exciseStamps/check", "", obj(R"({"exciseStamp":"STAMP-1"})"), {}, {}},
        {"fiscal receipt",
         [](auto& d) { return drop(d.createFiscalReceipt(QStringLiteral("real"), QStringLiteral("t-1"))); },
         "POST", t + "/ticket-fs", "", obj(R"({"fsType":"real"})"), {}, {}},
        {"uuids are escaped as one segment",
         [](auto& d) {
             // A slash would otherwise split a uuid into two path segments, and a question mark or
             // hash would end the path. The percent sign is escaped too: "t%1" becomes t%251,
             // which decodes back to the same text.
             return drop(d.deleteProduct(QStringLiteral("g/1?x"), QStringLiteral("l 1#"), QStringLiteral("t%1")));
         },
         "DELETE", "/pos-api/tickets/t%251/guests/g%2F1%3Fx/products/l%201%23", "", none, {}, {}},
    };
    // The order of the tests in this handler matters, as the last return catches whatever is left.
    // Completion needs a ticketId and a split its originalTicket, or the client would read the
    // ticket back and make a second request.
    server.setHandler([](const RecordedRequest& r) {
        // Answers that every operation reads without a second request.
        if (r.path.endsWith(QStringLiteral("/complete"))) return ScriptedReply::json(200, obj(R"({"ticketId":1})"));
        if (r.path.endsWith(QStringLiteral("/move-to-guest"))) return ScriptedReply::json(200, QJsonObject());
        if (r.path.endsWith(QStringLiteral("/split"))) return ScriptedReply::json(200, obj(R"({"originalTicket":{"uuid":"t-1"}})"));
        // A GET is answered with a list unless it asks for the one ticket t-1, which needs a map.
        if (r.method == "GET" && !r.path.endsWith(QStringLiteral("/t-1"))) return ScriptedReply::json(200, QJsonArray());
        return ScriptedReply::json(200, obj(R"({"uuid":"t-1"})"));
    });
    for (const WireCase& c : cases) {
        // The server keeps the requests of all cases, so each case is checked by how many were
        // added.
        const qsizetype before = server.requests().size();
        const Finished done = call(c.call);
        EXPECT_EQ(done.error, nullptr) << c.name << ": " << thrown(done.error).message.toStdString();
        // Must stop here on a wrong count: last() would otherwise return the request of an earlier
        // case, or a second one that the operation should not make.
        ASSERT_EQ(server.requests().size(), before + 1) << c.name;
        const RecordedRequest& r = server.requests().last();
        EXPECT_EQ(r.method, c.method) << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(r.query.toString(QUrl::FullyDecoded), c.query) << c.name;
        // An empty body becomes Undefined, to match the cases that send none.
        QJsonValue body = r.body.isEmpty() ? QJsonValue(QJsonValue::Undefined) : r.json();
        if (body.isObject()) {
            QJsonObject o = body.toObject();
            // An absent member reads as an empty string and fails the pattern. Once checked, a
            // drawn value is removed, so the rest of the body can be compared exactly.
            for (const QString& key : c.uuids) {
                EXPECT_TRUE(kWireUuidV4.match(o.value(key).toString()).hasMatch()) << c.name << " " << key.toStdString();
                o.remove(key);
            }
            for (const QString& key : c.times) {
                EXPECT_TRUE(kUtc.match(o.value(key).toString()).hasMatch()) << c.name << " " << key.toStdString();
                o.remove(key);
            }
            // The bottle's stamp record carries a drawn uuid of its own.
            if (o.contains(QStringLiteral("exciseStamps")) && o.value(QStringLiteral("exciseStamps")).isObject()) {
                // The test for an object above is what leaves added lines alone: they have a
                // member of the same name that holds a list.
                QJsonObject stamp = o.value(QStringLiteral("exciseStamps")).toObject();
                EXPECT_TRUE(kWireUuidV4.match(stamp.take(QStringLiteral("uuid")).toString()).hasMatch()) << c.name;
                o.insert(QStringLiteral("exciseStamps"), stamp);
            }
            body = o;
        }
        // Compares whole values, so a member too many fails as well as one too few. The order of
        // the members does not matter.
        EXPECT_EQ(body, c.body) << c.name << "\n got " << QJsonDocument(body.toObject()).toJson().toStdString();
    }
}

TEST_F(TicketClient, AnUnusableUuidIsRefusedBeforeAnythingIsSent) {
    // The unusable uuid stands in turn for the ticket, guest, line and modifier. In a URL "." and
    // ".." are resolved as path steps and an empty segment shifts the meaning of the path, so
    // escaping cannot help and the request could reach another address.
    const Call cases[] = {
        [](auto& d) { return drop(d.getTicketById(QStringLiteral(".."))); },
        [](auto& d) { return drop(d.addGuest(QStringLiteral("."), QStringLiteral("g-1"))); },
        [](auto& d) { return drop(d.deleteGuest(QStringLiteral(".."), QStringLiteral("t-1"))); },
        [](auto& d) {
            return drop(d.changeProductQuantity(QStringLiteral("g-1"), QStringLiteral(""), 1, QStringLiteral("t-1")));
        },
        [](auto& d) {
            return drop(d.removeModifier(QStringLiteral("g-1"), QStringLiteral(".."), QStringLiteral("l-1"), QStringLiteral("t-1")));
        },
        [](auto& d) {
            return drop(d.completeTicket(std::nullopt, false, QStringLiteral("cash"), std::nullopt, false, 0, false,
                                      QStringLiteral("takeaway"), QStringLiteral("..")));
        },
        [](auto& d) { return drop(d.getSentToRunners(QStringLiteral(".."))); },
    };
    // Would accept whatever is sent, so a request that slips through shows up in the checks and
    // not as a failure of the server.
    server.setHandler([](const RecordedRequest&) { return ScriptedReply::json(200, QJsonObject()); });
    int i = 0;
    for (const Call& c : cases) {
        EXPECT_EQ(thrown(call(c).error).type, QStringLiteral("ValidationException")) << "case " << i++;
    }
    // The refusals must come from the client itself, with nothing recorded on the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- accepted statuses ----

struct StatusCase {
    const char* name;
    Call call;
    int status;
    const char* failure;  // nullptr: its answer is read; else the words of an answer not read
};

// Any 2xx is done, whatever status the operation is known to give: an answer that cannot be read
// fails with the operation's words but says it was answered (it may have been made), never refused.
TEST_F(TicketClient, AnyTwoHundredIsAnAnswer) {
    // A ticket read needs its ticket and so fails on 204, which has no body in HTTP. Creating,
    // editing, refunding and the like get by without one, so they succeed with 201, 202 or 204
    // alike.
    const StatusCase cases[] = {
        {"ticket 204", [](auto& d) { return drop(d.getTicketById(QStringLiteral("t"))); }, 204,
         "Unexpected error occurred while"},
        {"create 201", [](auto& d) { return drop(d.createTicket(1, "1", "takeaway")); }, 201, nullptr},
        {"create 202", [](auto& d) { return drop(d.createTicket(1, "1", "takeaway")); }, 202, nullptr},
        {"guest delete 204", [](auto& d) { return drop(d.deleteGuest("g", "t")); }, 204, nullptr},
        {"guest delete 201", [](auto& d) { return drop(d.deleteGuest("g", "t")); }, 201, nullptr},
        {"quantity 201", [](auto& d) { return drop(d.changeProductQuantity("g", "l", 2, "t")); }, 201, nullptr},
        {"comment 201", [](auto& d) { return drop(d.changeProductComment("c", "g", "l", 2, "t")); }, 201,
         nullptr},
        {"modifier removal 201", [](auto& d) { return drop(d.removeModifier("g", "m", "l", "t")); }, 201,
         nullptr},
        {"modifier removal 204", [](auto& d) { return drop(d.removeModifier("g", "m", "l", "t")); }, 204,
         nullptr},
        {"modifier quantity 204",
         [](auto& d) { return drop(d.changeModifierQuantity("g", "m", "l", 2, "t")); }, 204, nullptr},
        {"field 201", [](auto& d) { return drop(d.changeStaff(1, "t")); }, 201, nullptr},
        {"table 201", [](auto& d) { return drop(d.changeTable(1, "t")); }, 201, nullptr},
        {"complete 201",
         [](auto& d) {
             return drop(d.completeTicket(std::nullopt, false, "cash", std::nullopt, false, 0, false, "takeaway", "t"));
         },
         201, nullptr},
        {"cancel 204", [](auto& d) { return drop(d.deleteTicket("t", std::nullopt, "guest_left")); }, 204,
         nullptr},
        {"refund 201", [](auto& d) { return drop(d.refundTicket("c", {}, "r", "r-1", "t")); }, 201, nullptr},
        {"refund 204", [](auto& d) { return drop(d.refundTicket("c", {}, "r", "r-1", "t")); }, 204, nullptr},
        {"split 201", [](auto& d) { return drop(d.splitTicket({}, "t")); }, 201, nullptr},
        {"runners 204",
         [](auto& d) {
             // One line with quantity 1, because a send with nothing but lines at 0 makes no
             // request and would not test the status.
             return drop(d.sendToRunners("t", std::nullopt, QList<RunnerProductPayload>{{"l", 1, 1, 1, {}}}));
         },
         204, nullptr},
        {"sent to runners, any status", [](auto& d) { return drop(d.getSentToRunners("t")); }, 202, nullptr},
        {"bottle 201", [](auto& d) { return drop(d.openBottle("s", "l", "t")); }, 201, nullptr},
        {"stamp 201", [](auto& d) { return drop(d.checkExciseStamp("s", "t")); }, 201, nullptr},
        {"fiscal 201", [](auto& d) { return drop(d.createFiscalReceipt("real", "t")); }, 201, nullptr},
        {"fiscal 204", [](auto& d) { return drop(d.createFiscalReceipt("real", "t")); }, 204, nullptr},
    };
    for (const StatusCase& c : cases) {
        // The handler is replaced for each case and refers to the loop variable, which lives until
        // the call below has ended.
        server.setHandler([&](const RecordedRequest& r) {
            // A split's own answer carries its ticket; every other answer is a readable map.
            const QJsonObject body = r.path.endsWith(QStringLiteral("/split")) ? obj(R"({"originalTicket":{"uuid":"t"}})")
                                                                               : obj(R"({"ticketId":1})");
            return ScriptedReply::json(c.status, body);
        });
        // The exception itself is kept next to its description, since failedRequestOf works on the
        // exception and not on the text.
        const std::exception_ptr error = call(c.call).error;
        const Thrown got = thrown(error);
        if (!c.failure) {
            EXPECT_EQ(got.type, QStringLiteral("<none>")) << c.name << ": " << got.message.toStdString();
        } else {
            EXPECT_EQ(got.type, QStringLiteral("ServerException")) << c.name;
            EXPECT_TRUE(got.message.startsWith(QString::fromUtf8(c.failure))) << c.name << ": " << got.message.toStdString();
            // The answer was a 2xx, so the caller must treat the operation as possibly done and
            // not as refused.
            EXPECT_EQ(failedRequestOf(error), FailedRequest::mayHaveBeenMade) << c.name;
        }
    }
}

// ---- error mapping ----

struct MappingCase {
    const char* name;
    Kind kind;
    QByteArray method;
    int status;
    QByteArray body;
    QString message;
    // Decides between offline and unknown outcome for a lost connection: the same kind gives
    // NetworkException when true and TimeoutException when false.
    bool nothingSent;
    QString type;
    QString text;
    // Kept for the ServerException rows with a response, such as 404 and 500. The rows for 401 and
    // 422 have none, as the type says enough there.
    std::optional<int> keptStatus;
};

TEST(TicketErrorMapping, EveryTransportErrorKind) {
    const QString net = QStringLiteral("NetworkException");
    const QString timeout = QStringLiteral("TimeoutException");
    const QString server = QStringLiteral("ServerException");
    // The message member of the body is preferred over the text of the transport error: "boom"
    // wins over "x". A body that is not JSON falls back to the error's text, and with neither the
    // words are "Unknown error". The method makes no difference, so "patch" in lower case is
    // sorted like a GET.
    const MappingCase cases[] = {
        // Nothing went: the offline road, whatever the method.
        {"connect time-out", Kind::connectTimeout, "POST", 0, {}, "slow", true, net, "Request timeout: slow", {}},
        {"connect time-out, no text", Kind::connectTimeout, "GET", 0, {}, "", true, net, "Request timeout: No connection", {}},
        {"certificate", Kind::badCertificate, "GET", 0, {}, "x", false, net, "SSL certificate error", {}},
        {"refused before sending", Kind::connectionError, "POST", 0, {}, "refused", true, net, "Network error: refused", {}},
        // It went and no answer came: a read from a back office that is there, a change that may
        // have been made, whatever the method.
        {"send time-out", Kind::sendTimeout, "GET", 0, {}, "late", false, timeout, "Request timeout: late", {}},
        {"receive time-out", Kind::receiveTimeout, "PATCH", 0, {}, "late", false, timeout, "Request timeout: late", {}},
        {"cancelled after it went", Kind::cancel, "POST", 0, {}, "x", false, timeout, "Request cancelled", {}},
        {"connection lost on a GET", Kind::connectionError, "GET", 0, {}, "closed", false, timeout,
         "REQUEST_STATE_UNKNOWN: closed", {}},
        {"connection lost after a change was sent", Kind::connectionError, "patch", 0, {}, "closed", false, timeout,
         "REQUEST_STATE_UNKNOWN: closed", {}},
        {"other kind, GET", Kind::unknown, "GET", 0, {}, "odd", false, timeout, "REQUEST_STATE_UNKNOWN: odd", {}},
        {"other kind, POST", Kind::unknown, "POST", 0, {}, "odd", false, timeout, "REQUEST_STATE_UNKNOWN: odd", {}},
        {"other kind, DELETE, no text", Kind::unknown, "DELETE", 0, {}, "", false, timeout,
         "REQUEST_STATE_UNKNOWN: Unknown error", {}},
        {"401", Kind::badResponse, "GET", 401, R"({"message":"expired"})", "x", false, "UnauthorizedException",
         "Unauthorized: expired", {}},
        {"404", Kind::badResponse, "GET", 404, R"({"message":"no such"})", "x", false, server, "Ticket not found: no such",
         404},
        {"422 refusal text", Kind::badResponse, "POST", 422, R"({"message":"Ticket is closed"})", "x", false,
         "ValidationException", "Validation error: Ticket is closed", {}},
        {"500 with message", Kind::badResponse, "POST", 500, R"({"message":"boom"})", "x", false, server,
         "Server error: boom", 500},
        {"500 text body", Kind::badResponse, "POST", 500, "oops", "HTTP 500", false, server, "Server error: HTTP 500", 500},
        {"503 no text at all", Kind::badResponse, "GET", 503, "", "", false, server, "Server error: Unknown error", 503},
    };
    for (const MappingCase& c : cases) {
        // The errors are built by hand, so kinds that are hard to provoke over a real connection,
        // such as a bad certificate, can be covered too.
        ApiRequest request;
        request.method = c.method;
        ApiError error(c.kind, c.message, request);
        error.setNothingSent(c.nothingSent);
        // Status 0 stands for a failure without an answer, so no response is attached and the kind
        // has to decide.
        if (c.status > 0) {
            ApiResponse response;
            response.status = c.status;
            response.body = c.body;
            error.setResponse(response);
        }
        // The fallback words come from the data source, which is why a 404 reads "Ticket not
        // found".
        const Thrown got = thrown(transportFailure(error, TicketRemoteDataSourceImpl::failureTexts()));
        EXPECT_EQ(got.type, c.type) << c.name;
        EXPECT_EQ(got.message, c.text) << c.name;
        EXPECT_EQ(got.status, c.keptStatus) << c.name;
    }
}

// A connection lost before the answer: a change went out once and its outcome is unknown; Qt
// repeats a read once, and both attempts lose their answer.
TEST_F(TicketClient, ALostAnswerIsUnknownStateToAChangeAndToARead) {
    // One dropped reply is enough for the POST, since a change must not be repeated by the
    // transport.
    server.enqueue(ScriptedReply::dropped());
    const qsizetype before = server.requests().size();
    Thrown got = thrown(get(tickets.addGuest(QStringLiteral("t-1"), QStringLiteral("g-1"))).error);
    EXPECT_EQ(got.type, QStringLiteral("TimeoutException"));
    EXPECT_TRUE(got.message.startsWith(QStringLiteral("REQUEST_STATE_UNKNOWN: "))) << got.message.toStdString();
    // One request more and no other: a silent second attempt could add the guest twice.
    EXPECT_EQ(server.requests().size(), before + 1);

    // Two dropped replies for one read: Qt's repeat uses up the second, and with one alone the
    // repeat would be left without a scripted reply.
    server.enqueue(ScriptedReply::dropped());
    server.enqueue(ScriptedReply::dropped());
    const std::exception_ptr unread = get(tickets.getTicketById(QStringLiteral("t-1"))).error;
    got = thrown(unread);
    // A read that went and got no answer: the back office is there, the till is not offline.
    EXPECT_EQ(got.type, QStringLiteral("TimeoutException"));
    EXPECT_FALSE(reachedNothing(unread));
    // The read came after it: the change was not sent again meanwhile.
    ASSERT_GT(server.requests().size(), before + 1);
    EXPECT_EQ(server.requests().at(before + 1).method, "GET");

    ScriptedReply late = ScriptedReply::json(200, QJsonObject());
    // Five times the 300 ms that the hurried client is given below, so the client gives up well
    // before the reply comes.
    late.delayMs = 1500;
    ApiClient impatient(ApiSettings{settingsFor(server.baseUrl()).baseUrl, 30000, 300});
    TicketRemoteDataSourceImpl hurried(impatient);
    // The completion reached the server and only its answer is late, so this is a time-out and not
    // the offline NetworkException.
    server.enqueue(late);
    got = thrown(run(hurried.completeTicket(std::nullopt, false, "cash", std::nullopt, false, 0, false, "takeaway",
                                            "t-1")).error);
    EXPECT_EQ(got.type, QStringLiteral("TimeoutException"));
    EXPECT_TRUE(got.message.startsWith(QStringLiteral("Request timeout: "))) << got.message.toStdString();

    // The words for a 404 are shared by all operations, so even a failed read of workshops speaks
    // of a ticket.
    answer(404, R"({"message":"Ticket t-1 is unknown"})");
    got = thrown(get(tickets.getWorkshops()).error);
    EXPECT_EQ(got.message, QStringLiteral("Ticket not found: Ticket t-1 is unknown"));
    EXPECT_EQ(got.status, 404);
}

// ---- reading answers ----

TEST_F(TicketClient, ListAnswers) {
    // A null data member and an object without one both read as an empty list. An empty body is
    // different: it is no JSON at all and fails.
    answer(200, R"({"data":null})");
    EXPECT_EQ(get(tickets.getTickets()).value, QList<TicketModel>{});
    answer(200, R"({"other":1})");
    EXPECT_EQ(get(tickets.getTickets()).value, QList<TicketModel>{});
    answerText(200, "");
    Thrown got = thrown(get(tickets.getTickets()).error);
    EXPECT_TRUE(got.message.startsWith(QStringLiteral("Unexpected error occurred while fetching tickets: "))) << got.message.toStdString();
    // Something must follow the fixed words, so the reason for the failure is not lost.
    EXPECT_GT(got.message.size(), QStringLiteral("Unexpected error occurred while fetching tickets: ").size());
    // The answer itself was a 200, so there is no failing status to report.
    EXPECT_EQ(got.status, std::nullopt);

    // One unreadable ticket fails the whole list, although the first one is good. A shorter list
    // would look complete to the caller.
    answer(200, R"([{"uuid":"a","number":"1"},{"uuid":"b","number":"2","guests":"broken"}])");
    got = thrown(get(tickets.getTickets()).error);
    EXPECT_TRUE(got.message.startsWith(QStringLiteral("Unexpected error occurred while fetching tickets: ")));

    // Workshops are read more leniently than tickets: of five entries the one with a text id and
    // the bare 7 are skipped, which leaves three.
    answer(200, R"({"data":[{"id":1,"name":"Kitchen"},{"id":"x"},{"id":2,"name":"Bar"},7,{"id":3,"name":"Pizza"}]})");
    const auto shops = get(tickets.getWorkshops());
    ASSERT_TRUE(shops.value) << thrown(shops.error).message.toStdString();
    EXPECT_EQ(shops.value->size(), 3);

    // An empty map still counts as a staff member, with id 0 and empty names. An entry that is no
    // map, as in the next answer, fails the whole list.
    answer(200, R"([{"id":4,"name":"Ivan","surname":"Cashier"},{}])");
    const auto staff = get(tickets.getStaffList());
    ASSERT_TRUE(staff.value);
    EXPECT_EQ(*staff.value, (QList<TicketStaffModel>{{4, "Ivan", "Cashier"}, {0, "", ""}}));
    answer(200, R"([1])");
    EXPECT_EQ(thrown(get(tickets.getStaffList()).error).message, QStringLiteral("Unexpected error occurred while fetching staff list"));
}

TEST_F(TicketClient, TicketAnswersAndPlaceholders) {
    // A ticket may come inside a data member or bare, and both are read the same way.
    answer(200, R"({"data":{"uuid":"t-1","number":"7"}})");
    EXPECT_EQ(get(tickets.getTicketById("t-1")).value->number, QStringLiteral("7"));
    answer(200, R"({"uuid":"t-1","number":"8"})");
    EXPECT_EQ(get(tickets.getTicketById("t-1")).value->number, QStringLiteral("8"));
    answer(200, R"([1])");
    EXPECT_EQ(thrown(get(tickets.getTicketById("t-1")).error).message, QStringLiteral("Unexpected error occurred while fetching ticket"));

    // Created without an answer body: built here, one empty guest with the uuid sent.
    answerText(201, "");
    auto created = get(tickets.createTicket(std::nullopt, "5", "TAKEAWAY", QStringLiteral("t-5"), QStringLiteral("g-5"),
                                            QStringLiteral("2026-01-01T00:00:00.000Z")));
    ASSERT_TRUE(created.value);
    // The ticket expected from the sent values alone. The type is turned into its enum value, and
    // the fields not set here stay at their defaults.
    TicketModel local;
    local.uuid = "t-5";
    local.number = "5";
    local.type = TicketType::TAKEAWAY;
    local.cashRegisterId = 0;
    local.createdAt = "2026-01-01T00:00:00.000Z";
    local.guests = {TicketGuestModel{"g-5", {}}};
    EXPECT_EQ(*created.value, local);
    // With a ticket in the answer, the answer is used as it is: the guest that was sent is not
    // added, so the list of guests stays empty.
    answer(201, R"({"data":{"uuid":"t-6","number":"6"}})");
    created = get(tickets.createTicket(1, "6", "delivery"));
    EXPECT_EQ(created.value->uuid, QStringLiteral("t-6"));
    EXPECT_TRUE(created.value->guests.isEmpty());
    answer(201, R"([1])");
    EXPECT_EQ(thrown(get(tickets.createTicket(1, "6", "delivery")).error).message,
              QStringLiteral("Unexpected error occurred while creating ticket"));

    // Field edits without a body: DRAFT with the edited field; the table edit: OPEN.
    answerText(200, "");
    auto edited = get(tickets.changeType("t-1", "qr_service"));
    EXPECT_EQ(edited.value->status, TicketStatus::DRAFT);
    // The text "qr_service" has no value in the ticket type, so the field stays unset and the edit
    // still succeeds.
    EXPECT_EQ(edited.value->type, std::nullopt);
    answer(200, R"({})");
    edited = get(tickets.changeStaff(3, "t-1"));
    EXPECT_EQ(edited.value->staffId, 3);
    EXPECT_EQ(edited.value->uuid, QStringLiteral("t-1"));
    answerText(200, "");
    edited = get(tickets.changeTable(9, "t-1"));
    EXPECT_EQ(edited.value->status, TicketStatus::OPEN);
    EXPECT_EQ(edited.value->tableId, 9);
    // When a ticket does come back, its comment wins over the one that was sent.
    answer(200, R"({"uuid":"t-1","number":"3","comment":"from server"})");
    EXPECT_EQ(get(tickets.changeComment("mine", "t-1")).value->comment, QStringLiteral("from server"));

    // Moving a line: a map is the line, a list a placeholder.
    answer(200, R"({"uuid":"l-1","productId":4,"title":"Tea","price":40,"quantity":2,"productModifiers":[{"uuid":"m","modifierId":1}]})");
    auto moved = get(tickets.moveProductToGuest("l-1", "g-1", "g-2", "t-1"));
    EXPECT_EQ(moved.value->modifiers.size(), 1);
    answer(200, R"([1,2])");
    moved = get(tickets.moveProductToGuest("l-1", "g-1", "g-2", "t-1"));
    // The placeholder keeps the uuid of the moved line, but its quantity of 0 is no real quantity.
    EXPECT_EQ(moved.value->quantity, 0);
    EXPECT_EQ(moved.value->uuid, QStringLiteral("l-1"));

    // Modifiers come back in payload order; the one without a uuid gets a drawn one.
    answer(200, "{}");
    const auto mods = get(tickets.addModifiers("g-1", {{1, "Milk", 5, 1, QStringLiteral("m-1")}, {2, "Syrup", 7, 2, std::nullopt}},
                                               "l-1", "t-1"));
    ASSERT_EQ(mods.value->size(), 2);
    EXPECT_EQ(mods.value->at(0).uuid, QStringLiteral("m-1"));
    EXPECT_TRUE(kWireUuidV4.match(mods.value->at(1).uuid).hasMatch());
    // The uuid returned must be the one that went out. A second draw for the result would give the
    // caller an id the back office does not know.
    EXPECT_EQ(server.requests().last().json()[QStringLiteral("modifiers")][1][QStringLiteral("uuid")].toString(),
              mods.value->at(1).uuid);
}

TEST_F(TicketClient, CompletionAnswersAndTheLoyaltyKeptPerTicket) {
    // Sends a fixed closing time, so the result can be compared with it. The loyalty checks depend
    // on the order of the calls below, as they share one data source.
    const auto complete = [this](const char* uuid, double discount) {
        return get(tickets.completeTicket(std::nullopt, true, "CARD", std::nullopt, true, discount, false, "TAKEAWAY",
                                          QString::fromUtf8(uuid), QStringLiteral("2026-01-01T00:00:00.000Z")));
    };
    answer(200, R"({"ticketId":55,"clientId":9,"discountPercent":5,"bonusDiscount":12.5,
                    "loyalty":{"points_earned":30,"new_balance":130}})");
    auto done = complete("t-1", 0);
    ASSERT_TRUE(done.value) << thrown(done.error).message.toStdString();
    // The completion answer has no number and no price, so the result holds this marker and -1 in
    // their place. Code that merges the result into a stored ticket has to leave those two fields
    // alone.
    EXPECT_EQ(done.value->number, QStringLiteral("__PRESERVE_EXISTING__"));
    EXPECT_EQ(done.value->price, -1);
    EXPECT_EQ(done.value->ticketId, 55);
    EXPECT_EQ(done.value->clientId, 9);
    // The status, pay type and type follow from the call. The discount is taken from the answer,
    // so 5 replaces the 0 that was sent.
    EXPECT_EQ(done.value->status, TicketStatus::COMPLETED);
    EXPECT_EQ(done.value->payType, TicketPayType::CARD);
    EXPECT_EQ(done.value->type, TicketType::TAKEAWAY);
    EXPECT_EQ(done.value->discountPercent, 5);
    EXPECT_EQ(done.value->bonusDiscount, 12.5);
    EXPECT_EQ(done.value->closeAt, QStringLiteral("2026-01-01T00:00:00.000Z"));
    const TicketCompletionLoyalty kept{30, 130};
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-1"), kept);
    // The loyalty is kept under its ticket, so asking for another ticket gives nothing and not the
    // points of t-1.
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-2"), std::nullopt);

    // Empty answer: the ticket is read back for its discounts; the loyalty stays as it was.
    answer(200, "{}");
    answer(200, R"({"uuid":"t-2","discountPercent":15,"bonusDiscount":4})");
    done = complete("t-2", 0);
    ASSERT_TRUE(done.value);
    EXPECT_EQ(server.requests().last().method, QByteArray("GET"));
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/pos-api/tickets/t-2"));
    EXPECT_EQ(done.value->discountPercent, 15);
    EXPECT_EQ(done.value->bonusDiscount, 4);
    EXPECT_EQ(done.value->ticketId, std::nullopt);
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-1"), kept);

    // The read-back fails: the completion still succeeds with the discount sent.
    answerText(200, "");
    answer(500, R"({"message":"down"})");
    done = complete("t-3", 7);
    ASSERT_TRUE(done.value) << thrown(done.error).message.toStdString();
    EXPECT_EQ(done.value->discountPercent, 7);
    EXPECT_EQ(done.value->bonusDiscount, 0);
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-1"), kept);

    // An unreadable answer fails and leaves the kept loyalty alone.
    answer(200, R"({"ticketId":"55","loyalty":{"points_earned":1}})");
    EXPECT_EQ(thrown(complete("t-4", 0).error).message, QStringLiteral("Unexpected error occurred while completing ticket"));
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-1"), kept);
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-4"), std::nullopt);
    answer(200, R"([1])");
    EXPECT_EQ(thrown(complete("t-4", 0).error).message, QStringLiteral("Unexpected error occurred while completing ticket"));

    // A read answer without loyalty replaces the kept one.
    answer(200, R"({"ticketId":56})");
    ASSERT_TRUE(complete("t-5", 0).value);
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-1"), std::nullopt);
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-5"), std::nullopt);

    // Puts a loyalty in place first, so the check after clearing does not pass merely because
    // nothing was kept.
    answer(200, R"({"ticketId":57,"loyalty":{"points_earned":3,"new_balance":4}})");
    ASSERT_TRUE(complete("t-6", 0).value);
    tickets.clearLastCompletionLoyalty();
    EXPECT_EQ(tickets.lastCompletionLoyaltyFor("t-6"), std::nullopt);
}

TEST_F(TicketClient, RefundsSplitsRunnersAndStamps) {
    // The uuid of the answer wins over the one sent. The answer has no time, so the result takes
    // the actionAt that went out, compared here with the recorded request.
    answer(201, R"({"data":{"uuid":"srv-r","fiscalized":false}})");
    auto refund = get(tickets.refundTicket("c", {}, "quality", "r-1", "t-1"));
    EXPECT_EQ(refund.value->uuid, QStringLiteral("srv-r"));
    EXPECT_EQ(refund.value->fiscalized, false);
    EXPECT_EQ(refund.value->actionAt, server.requests().last().json()[QStringLiteral("actionAt")].toString());
    // A body that is not JSON does not fail a refund answered with 200. The uuid sent is used, and
    // fiscalized stays unset, which is not the same as false.
    answerText(200, "done");
    refund = get(tickets.refundTicket("c", {}, "quality", "r-2", "t-1"));
    EXPECT_EQ(refund.value->uuid, QStringLiteral("r-2"));
    EXPECT_EQ(refund.value->fiscalized, std::nullopt);

    // A split without the ticket in its answer reads it back.
    answer(200, R"({"newTickets":[{"uuid":"t-2","number":"1/2"}]})");
    answer(200, R"({"uuid":"t-1","number":"1"})");
    auto split = get(tickets.splitTicket({}, "t-1"));
    ASSERT_TRUE(split.value) << thrown(split.error).message.toStdString();
    EXPECT_EQ(split.value->originalTicket.number, QStringLiteral("1"));
    ASSERT_EQ(split.value->newTickets.size(), 1);
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/pos-api/tickets/t-1"));
    // The original is in the answer this time, so one reply is enough. A newTickets member that is
    // no list reads as no new tickets.
    answer(200, R"({"originalTicket":{"uuid":"t-1","number":"1"},"newTickets":{"a":1}})");
    split = get(tickets.splitTicket({}, "t-1"));
    EXPECT_TRUE(split.value->newTickets.isEmpty());
    // The read-back fails, refused or unanswered: the split was answered 2xx, so what it made is
    // unknown here, never a refusal (the one rule reads it back).
    answerText(200, "");
    answer(404, R"({"message":"gone"})");
    std::exception_ptr unread = get(tickets.splitTicket({}, "t-1")).error;
    EXPECT_EQ(thrown(unread).message, QStringLiteral("Unexpected error occurred while splitting ticket"));
    // The 404 belongs to the read-back and not to the split. Passed on as it is, it would look as
    // if the split had been refused.
    EXPECT_EQ(failedRequestOf(unread, HeldThere::notKnown), FailedRequest::mayHaveBeenMade);
    answerText(200, "");
    // Two drops again, as the read-back is a GET that Qt repeats once.
    server.enqueue(ScriptedReply::dropped());
    server.enqueue(ScriptedReply::dropped());
    unread = get(tickets.splitTicket({}, "t-1")).error;
    // Reported like the 404 above and not as a TimeoutException, so a caller sees one kind of
    // failure for a split whose result could not be read.
    EXPECT_EQ(thrown(unread).type, QStringLiteral("ServerException"));
    EXPECT_EQ(failedRequestOf(unread, HeldThere::notKnown), FailedRequest::mayHaveBeenMade);

    // Runner lines all at 0: nothing sent.
    const qsizetype before = server.requests().size();
    EXPECT_EQ(QCoro::waitFor(captureVoid(tickets.sendToRunners("t-1", std::nullopt,
                                                               QList<RunnerProductPayload>{{"l", 1, 0, 1, {}}}))).error,
              nullptr);
    EXPECT_EQ(QCoro::waitFor(captureVoid(tickets.sendToRunners("t-1", QStringLiteral("x"), std::nullopt))).error, nullptr);
    EXPECT_EQ(server.requests().size(), before);

    // Entries that are no maps are skipped, so two of three remain. An answer that is no list at
    // all, as in the next reply, reads as empty.
    answer(200, R"([{"uuid":"l-1"},5,{"uuid":"l-2"}])");
    EXPECT_EQ(get(tickets.getSentToRunners("t-1")).value->size(), 2);
    answer(200, R"({"uuid":"l-1"})");
    EXPECT_TRUE(get(tickets.getSentToRunners("t-1")).value->isEmpty());
    answer(500, R"({"message":"x"})");
    // This operation passes the transport error on as it is, without turning it into a
    // ServerException as the others do.
    EXPECT_EQ(thrown(get(tickets.getSentToRunners("t-1")).error).type, QStringLiteral("ApiError"));

    // An answer that does not mention isUsed counts as a stamp not used, while a value that is no
    // boolean fails instead of being guessed.
    answer(200, "{}");
    EXPECT_EQ(get(tickets.checkExciseStamp("s", "t-1")).value, false);
    answer(200, R"({"isUsed":true})");
    EXPECT_EQ(get(tickets.checkExciseStamp("s", "t-1")).value, true);
    answer(200, R"({"isUsed":"yes"})");
    EXPECT_EQ(thrown(get(tickets.checkExciseStamp("s", "t-1")).error).message,
              QStringLiteral("Unexpected error occurred while checking excise stamp"));
}

TEST_F(TicketClient, FiscalReceiptAnswers) {
    // An empty body is a success with a default receipt, not an error.
    answerText(201, "");
    EXPECT_EQ(get(tickets.createFiscalReceipt("real", "t-1")).value, FiscalReceiptResponse{});

    // A tax line counts when its letter is not empty and its flag is true, 1 or "t"; the "True" of
    // C is not accepted. Numbers may come as text, so "20" is 20 and "2.5" is 2.5. What cannot be
    // read becomes 0, as in D, whose type 2.9 is cut to 2. Of six entries A, B and D remain.
    answer(200, R"({"data":{"ticketsFs":[{"url":"https://q/1","orderfnum":"F-1","ordertaxnum":"R-1",
                      "fsTaxes":[{"letter":"A","prc":"20","sum":16.67,"type":0,"shoud_be_included":"t"},
                                 {"letter":"B","prc":5,"sum":"2.5","type":"1","shoud_be_included":1},
                                 {"letter":"C","prc":5,"sum":1,"shoud_be_included":"True"},
                                 {"letter":"","prc":5,"sum":1,"shoud_be_included":true},
                                 {"letter":"D","prc":"x","sum":null,"type":2.9,"shoud_be_included":true},
                                 "junk"]}]},
                    "receiptNumber":"ignored"})");
    auto got = get(tickets.createFiscalReceipt("real", "t-1"));
    ASSERT_TRUE(got.value) << thrown(got.error).message.toStdString();
    EXPECT_TRUE(got.value->success);
    EXPECT_EQ(got.value->fiscalNumber, QStringLiteral("F-1"));
    // Taken from ordertaxnum of the entry; the receiptNumber beside it in the answer is not used.
    EXPECT_EQ(got.value->receiptNumber, QStringLiteral("R-1"));
    EXPECT_EQ(got.value->fiscalUrl, QStringLiteral("https://q/1"));
    ASSERT_TRUE(got.value->data);
    // What is kept is the inside of the data member and not the answer around it.
    EXPECT_TRUE(got.value->data->contains(QStringLiteral("ticketsFs")));
    EXPECT_EQ(got.value->taxGroups, (QList<ReceiptTaxGroup>{{"A", 20, 16.67, 0}, {"B", 5, 2.5, 1}, {"D", 0, 0, 2}}));
    // Type 1 means excise here, and type 2 does not.
    EXPECT_TRUE(got.value->taxGroups.at(1).isExcise());
    EXPECT_FALSE(got.value->taxGroups.at(2).isExcise());

    // Without an entry, the answer's own members, in their order of preference.
    answer(200, R"({"success":false,"receipt_number":"R-2","fiscal_number":"F-2","orderfnum":"F-3","url":"u",
                    "message":"queued"})");
    got = get(tickets.createFiscalReceipt("real", "t-1"));
    EXPECT_FALSE(got.value->success);
    EXPECT_EQ(got.value->receiptNumber, QStringLiteral("R-2"));
    EXPECT_EQ(got.value->fiscalNumber, QStringLiteral("F-2"));
    EXPECT_EQ(got.value->fiscalUrl, QStringLiteral("u"));
    EXPECT_EQ(got.value->message, QStringLiteral("queued"));
    EXPECT_EQ(got.value->data->value(QStringLiteral("message")).toString(), QStringLiteral("queued"));
    EXPECT_TRUE(got.value->taxGroups.isEmpty());

    // A member of the wrong type fails the whole receipt, in contrast to an absent one, which is
    // left unset.
    for (const char* bad : {R"({"success":"yes"})", R"({"ticketsFs":{}})", R"({"ticketsFs":[5]})", R"({"fiscalUrl":3})", "[1]"}) {
        answer(200, bad);
        EXPECT_EQ(thrown(get(tickets.createFiscalReceipt("real", "t-1")).error).message,
                  QStringLiteral("Unexpected error occurred while creating fiscal receipt"))
            << bad;
    }
}

// Called on its own, the tax parser gives no groups for shapes it cannot read. The entry [1] is
// merely empty here, while creating a receipt fails on a similar [5].
TEST(FiscalTaxGroups, OddShapesGiveNone) {
    for (const char* json : {R"({})", R"({"ticketsFs":[]})", R"({"ticketsFs":[1]})", R"({"ticketsFs":[{"fsTaxes":{}}]})",
                             R"({"data":[1]})", R"({"data":{"ticketsFs":"x"}})"}) {
        EXPECT_TRUE(parseFiscalTaxGroups(obj(json)).isEmpty()) << json;
    }
    // The groups are written under other names than they are read: prc becomes rate and sum
    // becomes amount, so this output cannot be fed back to the parser.
    EXPECT_EQ((ReceiptTaxGroup{"A", 20, 3.5, 1}).toJson(), obj(R"({"letter":"A","rate":20,"amount":3.5,"type":1})"));
    // Only the first entry counts.
    EXPECT_EQ(parseFiscalTaxGroups(obj(R"({"ticketsFs":[{"fsTaxes":[]},
        {"fsTaxes":[{"letter":"A","prc":1,"sum":1,"shoud_be_included":true}]}]})")).size(), 0);
}

}  // namespace
