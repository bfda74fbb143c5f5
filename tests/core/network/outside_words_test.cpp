// Words from outside are cut to a bound where they come in: a back office that refuses with a
// message of any length, in any shape, reaches no exception, failure or log line longer than the
// bound, whichever client read it.
#include "core/errors/exceptions.h"
#include "core/network/api_client.h"
#include "core/network/api_types.h"
#include "core/utils/outside_text.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/datasources/remote/certificate_api.h"
#include "data/datasources/remote/client_remote_data_source.h"
#include "data/datasources/remote/couriers_api.h"
#include "data/datasources/remote/delivery_remote_datasource.h"
#include "data/datasources/remote/fiscal_resend_api.h"
#include "data/datasources/remote/kitchen_api.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/datasources/remote/payment_method_remote_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/datasources/remote/promotions_api.h"
#include "data/datasources/remote/qr_remote_datasource.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "data/datasources/remote/transaction_remote_data_source.h"
#include "data/models/delivery_order.h"
#include "data/models/shift_responses.h"
#include "data/models/transaction_model.h"
#include "prefs/preferences_store.h"
#include "support/api_settings.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

using test::RecordedRequest;
using test::ScriptedReply;

// The most a text that holds words from outside may be: the bound and the till's own lead words.
constexpr qsizetype kAtMost = kOutsideTextChars + 200;

// Fifteen texts of 900 characters: each under the bound, together far above it.
QJsonArray manyWords() {
    // The letters run from a to o, so the words differ from each other, and together they hold 15
    // × 900 = 13 500 characters. A reader that bounds each word but then joins them without a
    // second cut would go over the limit.
    QJsonArray words;
    for (int i = 0; i < 15; ++i) words.append(QString(900, QChar(u'a' + i)));
    return words;
}

// The limit counts UTF-16 units and includes the ellipsis: eleven units under a limit of 10 become
// nine units and the ellipsis. In the row with the pair, the ninth unit would be the first half of
// the emoji, so that half is dropped too and the result is eight digits and the ellipsis, nine
// units in all. A limit of 0 gives an empty text, without even the ellipsis.
TEST(BoundedText, CutsAtTheBoundWithAnEllipsisAndKeepsCharactersWhole) {
    const QString pair = QStringLiteral("\U0001F600");  // two UTF-16 halves
    struct Row {
        const char* name;
        QString text;
        qsizetype limit;
        QString expected;
    };
    const Row rows[] = {
        {"short stays", QStringLiteral("refused"), 10, QStringLiteral("refused")},
        {"at the bound stays", QStringLiteral("0123456789"), 10, QStringLiteral("0123456789")},
        {"longer is cut", QStringLiteral("0123456789A"), 10, QStringLiteral("012345678") + QChar(0x2026)},
        {"a pair at the cut goes whole", QStringLiteral("01234567") + pair + QStringLiteral("9"), 10,
         QStringLiteral("01234567") + QChar(0x2026)},
        {"nothing allowed", QStringLiteral("abc"), 0, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(boundedText(row.text, row.limit), row.expected);
    }
    // Without a second argument the limit is the common bound. The size must be exactly the bound,
    // which also shows that the cut keeps as much as it may.
    EXPECT_EQ(boundedText(QString(3 * kOutsideTextChars, u'x')).size(), kOutsideTextChars);
}

// The message of an error answer as the till reads it, in each shape a peer may send it.
TEST(BoundedText, AnErrorAnswersWordsAreReadCut) {
    // With one byte per character in UTF-8, this text makes a body of about two megabytes.
    const QString longText(2'000'000, u'm');
    struct Row {
        const char* name;
        QByteArray body;
    };
    // The rows differ in where the length sits: in one string, spread over a map or list whose
    // parts have to be put together, or in a body that is no JSON at all. A cut applied only to a
    // plain string message would miss the later rows.
    const Row rows[] = {
        {"a long message", QJsonDocument(QJsonObject{{"message", longText}}).toJson(QJsonDocument::Compact)},
        {"a message under the answer's bound",
         QJsonDocument(QJsonObject{{"message", QString(40'000, u'm')}}).toJson(QJsonDocument::Compact)},
        {"a message that is a map of long texts",
         QJsonDocument(QJsonObject{{"message", QJsonObject{{"a", QString(30'000, u'a')}, {"b", QString(30'000, u'b')}}}})
             .toJson(QJsonDocument::Compact)},
        {"a long text that is no JSON", longText.toUtf8()},
        {"a message that is a list of words", QJsonDocument(QJsonObject{{"message", manyWords()}}).toJson(QJsonDocument::Compact)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The error is put together by hand and given its response, so reading the words is tested
        // without a server or a client.
        ApiError error(ApiError::Kind::badResponse, QStringLiteral("HTTP 409"), ApiRequest{});
        error.setResponse(ApiResponse{409, row.body, {}});
        // An absent message counts as empty and passes. What is checked here is the upper limit,
        // not that a message was found.
        EXPECT_LE(error.serverMessage().value_or(QString()).size(), kOutsideTextChars);
        // The parsed body is a second way to the same words, so a caller that takes the message
        // from the JSON must also get it cut. A message that stayed a map or a list is not
        // measured here.
        if (const std::optional<QJsonValue> json = error.responseJson()) {
            const QJsonValue message = json->toObject().value(QStringLiteral("message"));
            if (message.isString()) {
                EXPECT_LE(message.toString().size(), kOutsideTextChars);
            }
        }
        // The third way is the exception made from the error. The lead text has a place for the
        // server's words, and the flag lets a plain text answer be considered too, so the result
        // may be longer than the bound by the lead words, which is what the allowance of 200 is
        // for.
        try {
            FailureTexts texts;
            texts.server = QStringLiteral("Lead: %1");
            texts.shortTextAnswer = true;
            // Rethrowing is how the text is reached, since the function hands back an exception
            // pointer. This call never returns normally, so the check in the handler is always
            // reached for a standard exception.
            std::rethrow_exception(transportFailure(error, texts));
        } catch (const std::exception& e) {
            EXPECT_LE(errorText(e).size(), kAtMost);
        }
    }
}

// The message of a successful answer is the back office's words too: read cut by every record
// that keeps one.
TEST(BoundedText, AnAnswersMessageIsReadCut) {
    const QString words(300'000, u'm');
    // One answer serves all the rows: it carries the message they share, the success flag and a
    // small shift object, and each reader takes from it what it knows.
    const QJsonObject answer{{"message", words}, {"success", true}, {"shift", QJsonObject{{"id", 1}}}};
    struct Row {
        const char* name;
        // The reading is put off until the loop calls it, so an exception while parsing is
        // reported under the name of its row.
        std::function<QString()> read;
    };
    const Row rows[] = {
        {"shift opened", [&] { return ShiftOpenResponse::fromJson(answer, QDateTime::currentDateTime()).message; }},
        {"fiscal sync", [&] { return FiscalSyncResponse::fromJson(answer).message; }},
        {"delivery order action", [&] { return DeliveryOrderActionResponse::fromJson(answer).message.value_or(QString()); }},
        {"cash transaction", [&] { return TransactionResponse::fromJson(answer).message.value_or(QString()); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString read = row.read();
        // The start is checked as well as the length, because a record that lost its message would
        // give an empty text and pass the length check alone.
        EXPECT_TRUE(read.startsWith(QStringLiteral("mmm")));
        EXPECT_LE(read.size(), kOutsideTextChars);
    }
}

// A back office refusing every request with words of any length and shape.
class LongRefusal : public ::testing::Test {
protected:
    // One way of refusing: the HTTP status and the exact bytes sent with it. The name appears in
    // the trace of a failed check.
    struct Shape {
        const char* name;
        int status;
        QByteArray body;
    };
    static QList<Shape> shapes() {
        // The same long text is used as a JSON message, as a JSON error field beside it, and as a
        // bare body, so a client that falls back from one field to the other still meets the full
        // length.
        const QString longText(2'000'000, u'w');
        return {
            {"409, a message of 2 M characters", 409,
             QJsonDocument(QJsonObject{{"message", longText}, {"error", longText}}).toJson(QJsonDocument::Compact)},
            {"422, a message under the answer's bound", 422,
             QJsonDocument(QJsonObject{{"message", QString(40'000, u'v')}}).toJson(QJsonDocument::Compact)},
            {"400, a message that is a map", 400,
             QJsonDocument(QJsonObject{{"message", QJsonObject{{"a", QString(30'000, u'a')}, {"b", QString(30'000, u'b')}}}})
                 .toJson(QJsonDocument::Compact)},
            {"422, a message that is a list of words", 422, QJsonDocument(QJsonObject{{"message", manyWords()}}).toJson(QJsonDocument::Compact)},
            {"500, a long text body", 500, longText.toUtf8()},
        };
    }

    // What a call threw, as its text; empty when it threw nothing.
    template <class T>
    static QString failureOf(QCoro::Task<T> task) {
        // The task is run to its end here, and what it threw is kept as an exception pointer
        // instead of leaving the helper. The value of a call that succeeded is not looked at.
        const test::Got<T> got = test::run(std::move(task));
        if (!got.error) return {};
        try {
            std::rethrow_exception(got.error);
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return {};
    }
    static QString failureOfVoid(QCoro::Task<void> task) {
        const std::exception_ptr error = test::runVoid(std::move(task));
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return errorText(e);
        }
        return {};
    }

    // The order of these members matters: the client's settings are made from the server's
    // address, so the server has to be constructed first. Destruction runs the other way, so the
    // client is gone before the server it talks to.
    test::ScriptedHttpServer server;
    ApiClient client{test::settingsFor(server.baseUrl())};
    prefs::MemoryPreferencesStore preferences;
};

TEST_F(LongRefusal, NoClientKeepsMoreOfItThanTheBound) {
    // The handler holds this by reference and reads it at each request, so changing it changes the
    // answer without setting a new handler. The loop below fills it before the first call is made.
    Shape answering;
    server.setHandler([&](const RecordedRequest&) {
        ScriptedReply reply;
        reply.status = answering.status;
        reply.body = answering.body;
        // Every body is announced as JSON, including the plain text one, so the clients also meet
        // a body that contradicts its own header.
        reply.headers = {{"Content-Type", "application/json"}};
        return reply;
    });
    // The bookings and the tables ask for a register through this function, and a fixed number is
    // enough for their requests to be made.
    const auto registerId = []() -> std::optional<qint64> { return 1; };
    TicketRemoteDataSourceImpl tickets(client);
    SessionRemoteDataSourceImpl shifts(client);
    StaffShiftRemoteDataSourceImpl staffShifts(client);
    ProductRemoteDataSourceImpl products(client);
    ClientRemoteDataSourceImpl clients(client);
    LoyaltyRemoteDataSourceImpl loyalty(client);
    TransactionRemoteDataSourceImpl transactions(client);
    BookingRemoteDataSourceImpl bookings(client, preferences, registerId);
    TableRemoteDataSourceImpl tables(client, registerId);
    PaymentMethodRemoteDataSourceImpl methods(client);
    ReceiptTemplateRemoteDataSourceImpl templates(client);
    CertificateApi certificates(client);
    CouriersApi couriers(client);
    DeliveryRemoteDatasource delivery(client);
    FiscalResendApi fiscal(client);
    // The kitchen client does not share the common client. It gets a key function and settings of
    // its own, pointed at the same server, so its separate path for errors is covered too.
    KitchenApi kitchen([] { return std::optional<QString>(QStringLiteral("kitchen-key")); },
                       test::settingsFor(server.baseUrl()));
    PromotionsApi promotions(client);
    QrRemoteDatasource qr(client);
    // One call through one client. The function starts a new request each time it is called, which
    // lets the same list be gone through again for every shape.
    struct Road {
        const char* name;
        std::function<QString()> call;  // the failure's text
    };
    const Road roads[] = {
        {"ticket read", [&] { return failureOf(tickets.getTicketById(QStringLiteral("t-1"))); }},
        {"ticket creation",
         [&] {
             return failureOf(tickets.createTicket(std::nullopt, QStringLiteral("T1"), QStringLiteral("takeaway"),
                                                   QStringLiteral("u-1"), QStringLiteral("g-1")));
         }},
        {"Z report", [&] { return failureOf(shifts.sendZReport()); }},
        {"staff shifts", [&] { return failureOf(staffShifts.getStaffShifts()); }},
        {"products", [&] { return failureOf(products.getProducts()); }},
        {"clients", [&] { return failureOf(clients.getClients()); }},
        {"bonus settings", [&] { return failureOf(loyalty.getBonusSettings()); }},
        {"cash accounts", [&] { return failureOf(transactions.getAccounts()); }},
        {"bookings", [&] { return failureOf(bookings.searchBookings(QStringLiteral("Ann"), QString())); }},
        {"floors", [&] { return failureOf(tables.getFloors()); }},
        {"payment methods", [&] { return failureOf(methods.getPaymentMethods()); }},
        {"receipt templates", [&] { return failureOf(templates.getTemplates()); }},
        {"certificate", [&] { return failureOf(certificates.find(QStringLiteral("C-1"))); }},
        {"couriers", [&] { return failureOf(couriers.list()); }},
        {"delivery orders", [&] { return failureOf(delivery.getOrders()); }},
        {"fiscal resend", [&] { return failureOf(fiscal.pendingCount()); }},
        {"kitchen board", [&] { return failureOf(kitchen.board()); }},
        {"promotions", [&] { return failureOf(promotions.list()); }},
        {"QR orders", [&] { return failureOf(qr.getOrders(std::nullopt)); }},
    };
    // Five shapes over nineteen calls make 95 refusals, and the two traces name the pair that
    // failed.
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        answering = shape;
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            // A new capture for each call ties its lines to that call alone.
            test::LogCapture log;
            const QString failure = road.call();
            // The printed part is cut to 200 characters, so a failed check does not put two
            // million characters into the test output. A call that threw nothing gives an empty
            // text and passes here, and its log lines are still measured.
            EXPECT_LE(failure.size(), kAtMost) << failure.left(200).toStdString();
            for (const QString& line : log.lines()) EXPECT_LE(line.size(), kAtMost) << line.left(200).toStdString();
        }
    }
}

}  // namespace
}  // namespace quenla
