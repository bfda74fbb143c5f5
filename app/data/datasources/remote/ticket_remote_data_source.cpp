/*
 * Sends the till's ticket operations to the back office over REST and turns the answers into
 * ticket models. A method builds a path and a JSON body, passes them to `exchange`, which maps
 * failures, and then reads the answer inside `readAnswer`; only `getSentToRunners` calls the
 * client itself. Many edits may be answered without a body, so uuids and times are fixed before
 * sending and the result is then built from what was sent. The one state kept between calls is the
 * loyalty result of the last completion whose answer body was read, stored with its ticket's uuid.
 * The tasks use the object's client and logger by reference, so the object must outlive them.
 */
#include "data/datasources/remote/ticket_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/network/path_segment.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/remote_answer.h"
#include "data/models/completion_evidence.h"
#include "data/models/json_fields.h"

#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace quenla {

namespace {

using remote::jsonValueText;

// The two failure texts of an operation: an unaccepted status, anything unexpected.
struct Messages {
    QString failed;
    QString unexpected;
    // Only `getTickets` turns this on; the described cause is then appended to `unexpected`, which
    // is why its text ends in ": ". Elsewhere the cause goes to the log alone.
    bool unexpectedWithText = false;
};

// The uuids of new tickets, guests, lines and sends are drawn here on the till, so a record has
// its identity before the back office answers.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Converts to UTC before formatting, so the text carries a "Z" and no local offset: 12:00 at UTC+2
// becomes a time of 10:00:00.000Z.
QString utcText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// Reads the application's clock rather than the system's directly, so the times stamped here
// follow whatever `appClock` is set to.
QString nowText() { return utcText(appClock().now()); }

// Used for log lines only; the request itself carries the JSON value, not this text.
QString compact(const QJsonObject& body) { return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)); }

// The path helpers nest: ticket, then guest, then line, then modifier, with every uuid passed
// through `pathSegment` so that it stays one segment of the path. The arguments run from the
// outermost record inwards, while several public methods take the guest or product first; all are
// plain strings, so a swapped pair compiles and addresses another record.
QString ticketPath(const QString& ticketUuid) { return QStringLiteral("/tickets/") + pathSegment(ticketUuid); }

QString guestPath(const QString& ticketUuid, const QString& guestUuid) {
    return ticketPath(ticketUuid) + QStringLiteral("/guests/") + pathSegment(guestUuid);
}

QString linePath(const QString& ticketUuid, const QString& guestUuid, const QString& lineUuid) {
    return guestPath(ticketUuid, guestUuid) + QStringLiteral("/products/") + pathSegment(lineUuid);
}

QString modifierPath(const QString& ticketUuid, const QString& guestUuid, const QString& lineUuid,
                     const QString& modifierUuid) {
    return linePath(ticketUuid, guestUuid, lineUuid) + QStringLiteral("/modifiers/") + pathSegment(modifierUuid);
}

// Without a `body` argument the request's body stays an empty optional, which differs from a JSON
// null; a caller wanting null must pass a `QJsonValue()`.
ApiRequest request(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt,
                   const QUrlQuery& query = {}) {
    ApiRequest r;
    r.method = method;
    r.path = path;
    r.query = query;
    r.body = std::move(body);
    return r;
}

// Absent, empty or not JSON, or a JSON text: the answer carries nothing to read.
bool bodyless(const QJsonValue& body) {
    // An empty array, a number or a boolean does not count as bodyless, so such an answer goes on
    // to the caller's parser. Any text does count, even a filled one, because there is no object
    // in it to read.
    return body.isUndefined() || body.isNull() || body.isString() || (body.isObject() && body.toObject().isEmpty());
}

// The list of a list answer: the body, or its "data" (absent or null: empty).
QJsonArray listAnswer(const QJsonValue& body) {
    if (body.isArray()) return body.toArray();
    // An object without a "data" list reads as an empty list, while a missing body or a bare text
    // fails. So `{"data": null}` gives no rows, but `{"data": {}}` and an empty answer both throw.
    if (!body.isObject()) throw FormatException(QStringLiteral("Expected a list answer but got ") + jsonTypeName(body));
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    if (data.isUndefined() || data.isNull()) return {};
    if (!data.isArray()) throw FormatException(QStringLiteral("Expected a list but got ") + jsonTypeName(data));
    return data.toArray();
}

// The answer read by `parse`; a ServerException passes, anything else becomes the unexpected error.
template <class Parse>
auto readAnswer(const Logger& log, const Messages& m, Parse&& parse) -> decltype(parse()) {
    // The text is kept outside the `try` so that the new exception is raised after the handler has
    // ended. `parse` must not suspend: it is a plain call, and the callers' lambdas capture their
    // locals by reference.
    QString text;
    try {
        return parse();
    } catch (const ServerException&) {
        throw;
    } catch (...) {
        text = describeError(std::current_exception());
    }
    log.error(QStringLiteral("Unexpected error - ") + text);
    // The back office answered 2xx: whatever it was asked was done, though the answer is not
    // read (FailedRequest reads it back).
    ServerException unread(m.unexpectedWithText ? m.unexpected + text : m.unexpected);
    // The fate tells the caller that the request did reach the back office and was carried out.
    // Without it an unreadable answer would look like a request that may be sent again, and a sale
    // or a refund could be entered twice.
    unread.setFate(RequestFate::answeredWith(200));
    throw unread;
}

// Sends the request; failures arrive mapped. Any 2xx is done: `accepted` names the statuses the
// back office is known to give, and another 2xx is taken the same (its answer read as far as it goes).
QCoro::Task<ApiResponse> exchange(ApiClient& client, const Logger& log, ApiRequest r, QList<int> accepted,
                                  Messages m) {
    // Taken before the request is moved into `remote::send`; afterwards `r` can no longer be read
    // for the log line below.
    const QString sent = QString::fromLatin1(r.method) + u' ' + r.path;
    const remote::Outcome outcome = co_await remote::send(client, std::move(r));
    // The outcome is tested in this order because the response is dereferenced without a check
    // further down: it may be read only once neither a transport error nor another exception is
    // there.
    if (outcome.error) {
        log.error(outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, TicketRemoteDataSourceImpl::failureTexts()));
    }
    if (outcome.other) {
        const QString text = describeError(outcome.other);
        log.error(QStringLiteral("Unexpected error - ") + text);
        // No fate is set here, unlike in `readAnswer`, since no answer was received that would
        // show whether the back office acted.
        throw ServerException(m.unexpectedWithText ? m.unexpected + text : m.unexpected);
    }
    const ApiResponse response = *outcome.response;
    // The list decides only about this log line. With {200} accepted, a 202 is logged and then
    // returned to the caller like a 200.
    if (!accepted.contains(response.status))
        log.info(QStringLiteral("%1 answered %2, taken as done").arg(sent, QString::number(response.status)));
    co_return response;
}

// The second text is completed here, so callers pass only the activity: "adding guest" becomes
// "Unexpected error occurred while adding guest". `unexpectedWithText` keeps its default of false.
Messages msgs(const char* failed, const char* doing) {
    return {QString::fromUtf8(failed), QStringLiteral("Unexpected error occurred while ") + QString::fromUtf8(doing)};
}

// Stands in for a line when the answer has none to read. Only the uuid and the quantity are
// meaningful; title, price and the rest keep the model's defaults and must not overwrite a stored
// line.
TicketProductModel placeholderLine(const QString& lineUuid, qint64 quantity) {
    TicketProductModel line;
    line.uuid = lineUuid;
    line.quantity = quantity;
    return line;
}

// The base of the tickets built without an answer. Everything but the uuid and the status is at
// its default until the caller fills it in, so the result describes the edit and not the whole
// ticket.
TicketModel placeholderTicket(const QString& ticketUuid, TicketStatus status) {
    TicketModel ticket;
    ticket.uuid = ticketUuid;
    ticket.status = status;
    return ticket;
}

// The edited field of a field-edit placeholder.
struct EditedField {
    // A caller sets just the member it edits. `parseTicketResponse` copies them all, so an unset
    // one shows up in the placeholder as absent or as 0, not as the ticket's real value.
    std::optional<qint64> clientId;
    std::optional<QString> comment;
    std::optional<double> discountPercent;
    std::optional<qint64> staffId;
    std::optional<TicketType> type;
};

// A filled object is read as the ticket itself, without looking for a "data" wrapper. Anything
// else, an array or a text included, yields a placeholder. After a comment edit, for example, that
// placeholder has the new comment but staff id 0 and discount 0, which say nothing about the
// ticket in the back office.
TicketModel parseTicketResponse(const QJsonValue& body, const QString& ticketUuid, const EditedField& field) {
    if (body.isObject() && !body.toObject().isEmpty()) return TicketModel::fromJson(body.toObject());
    TicketModel ticket = placeholderTicket(ticketUuid, TicketStatus::DRAFT);
    ticket.type = field.type;
    ticket.staffId = field.staffId.value_or(0);
    ticket.clientId = field.clientId;
    ticket.comment = field.comment;
    ticket.discountPercent = field.discountPercent.value_or(0);
    return ticket;
}

// PATCH "/tickets/<uuid>/fields" with one field; the answer (or its absence) is the ticket.
// Callers pass named locals: g++ 12 destroys temporaries of a co_await expression twice.
QCoro::Task<TicketModel> patchField(ApiClient& client, const Logger& log, QString ticketUuid, QJsonObject body,
                                    EditedField field, Messages m, QString what) {
    // The client and the logger are references and must live until the task is done. The other
    // parameters are taken by value, so they sit in the coroutine's frame and are still valid
    // after the request has suspended it.
    log.info(QStringLiteral("Changing ") + what + QStringLiteral(" of ") + ticketUuid);
    ApiRequest outgoing = request("PATCH", ticketPath(ticketUuid) + QStringLiteral("/fields"), body);
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(client, log, std::move(outgoing), accepted, m);
    const auto parse = [&] { return parseTicketResponse(response.json(), ticketUuid, field); };
    auto result = readAnswer(log, m, parse);
    co_return result;
}

// Keeps the order of the items and needs a const `toJson()` on the element type. An empty list
// becomes an empty array, not a missing member.
template <class T>
QJsonArray jsonList(const QList<T>& items) {
    QJsonArray list;
    for (const T& item : items) list.append(item.toJson());
    return list;
}

// Without a source uuid the key is left out altogether; it is not sent as null.
void putFrom(QJsonObject& json, const std::optional<QString>& fromUuid) {
    if (fromUuid) json.insert(QStringLiteral("fromUuid"), *fromUuid);
}

// A member that must be a text when present; null counts as absent.
std::optional<QString> optionalText(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw FormatException(QStringLiteral("\"%1\" is not a text but %2").arg(key, jsonTypeName(value)));
    return json::text(value, key);
}

// JSON numbers arrive as doubles, so a whole number is recognised by comparing it with its
// truncated self: 7.0 passes as 7, while 7.5 differs from 7 and throws. A number written as the
// text "7" throws too, as it is not a JSON number. Null and a missing member both give no value.
std::optional<qint64> optionalInteger(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    const double d = value.toDouble();
    if (!value.isDouble() || d != std::trunc(d))
        throw FormatException(QStringLiteral("\"%1\" is not an integer but %2").arg(key, jsonTypeName(value)));
    return static_cast<qint64>(d);
}

// Accepts whole and fractional numbers alike, but like `optionalInteger` it refuses a number sent
// as text rather than converting it.
std::optional<double> optionalNumber(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) throw FormatException(QStringLiteral("\"%1\" is not a number but %2").arg(key, jsonTypeName(value)));
    return value.toDouble();
}

// The first value that is present wins, even when it is an empty text; only a missing one lets the
// next be looked at. With none left the result is absent. The recursion drops one argument at a
// time and ends at compile time.
template <class... Rest>
std::optional<QString> firstText(const std::optional<QString>& first, const Rest&... rest) {
    if (first) return first;
    if constexpr (sizeof...(rest) > 0) return firstText(rest...);
    else return std::nullopt;
}

}  // namespace

// ---- payload records ----

QJsonObject ModifierPayload::toJson() const {
    // The payload's own uuid is not written here. `addModifiers` builds its entries itself,
    // because it has to draw a uuid for a modifier that comes without one.
    return {{QStringLiteral("modifierId"), modifierId},
            {QStringLiteral("title"), title},
            {QStringLiteral("price"), price},
            {QStringLiteral("quantity"), quantity}};
}

// `uuid` names the refund line and `productUuid` is sent separately beside it; `refundTicket` puts
// these objects into "products" under the uuid of the refund as a whole.
QJsonObject RefundProductPayload::toJson() const {
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("productUuid"), productUuid},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("price"), price},
            {QStringLiteral("returnToStock"), returnToStock}};
}

QJsonObject RunnerModifierPayload::toJson() const {
    return {{QStringLiteral("uuid"), uuid}, {QStringLiteral("modifierId"), modifierId}, {QStringLiteral("quantity"), quantity}};
}

// The modifiers are nested in the line, so `sendToRunners` sends a dish and its modifiers in one
// body.
QJsonObject RunnerProductPayload::toJson() const {
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("productId"), productId},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("workShop"), workShop},
            {QStringLiteral("modifiers"), jsonList(modifiers)}};
}

// In the split records `uuid` is the record's own and `fromUuid` is sent only when there is one;
// `putFrom` applies the same rule to guests, products and modifiers.
QJsonObject SplitModifierData::toJson() const {
    QJsonObject json{{QStringLiteral("uuid"), uuid}, {QStringLiteral("modifierId"), modifierId}, {QStringLiteral("quantity"), quantity}};
    putFrom(json, fromUuid);
    return json;
}

QJsonObject SplitProductData::toJson() const {
    QJsonObject json{{QStringLiteral("uuid"), uuid},
                     {QStringLiteral("quantity"), quantity},
                     {QStringLiteral("modifiers"), jsonList(modifiers)},
                     {QStringLiteral("exciseStamps"), exciseStamps}};
    putFrom(json, fromUuid);
    return json;
}

// Products and their modifiers are serialized recursively from here, so one guest object carries
// its full contents for the split request.
QJsonObject SplitGuestData::toJson() const {
    QJsonObject json{{QStringLiteral("uuid"), uuid}, {QStringLiteral("products"), jsonList(products)}};
    putFrom(json, fromUuid);
    return json;
}

// "runner" is written as an explicit null rather than left out, so the key is present in the body.
// New tickets below do the same.
QJsonObject SplitCurrentTicketData::toJson() const {
    return {{QStringLiteral("uuid"), uuid}, {QStringLiteral("guests"), jsonList(guests)}, {QStringLiteral("runner"), QJsonValue()}};
}

QJsonObject SplitNewTicketData::toJson() const {
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("number"), number},
            {QStringLiteral("createdAt"), createdAt},
            {QStringLiteral("guests"), jsonList(guests)},
            {QStringLiteral("runner"), QJsonValue()}};
}

// One ticket that stays and any number of new ones travel in a single body, so `splitTicket` needs
// only one request. The key spelling is part of the back office's format and must stay as it is.
QJsonObject SplitTicketPayload::toJson() const {
    return {{QStringLiteral("splitedCurTicket"), splitedCurTicket.toJson()},
            {QStringLiteral("splitedTickets"), jsonList(splitedTickets)}};
}

// Reads a fiscal answer that may come flat, wrapped in "data", or with its values in a "ticketsFs"
// list. A member that is missing or null is passed over, but one of the wrong type throws, which
// `createFiscalReceipt` turns into an unexpected error marked as already answered.
FiscalReceiptResponse FiscalReceiptResponse::fromJson(const QJsonObject& m) {
    std::optional<QJsonObject> dataMap;
    const QJsonValue data = m.value(QStringLiteral("data"));
    if (!data.isUndefined() && !data.isNull()) {
        if (!data.isObject()) throw FormatException(QStringLiteral("\"data\" is not a map but ") + jsonTypeName(data));
        dataMap = data.toObject();
    }
    // A list at the top level goes before the one inside "data"; the inner one is consulted only
    // when the outer is missing or null. An empty outer list still counts as found, and then there
    // is no entry at all.
    QJsonValue entries = m.value(QStringLiteral("ticketsFs"));
    if ((entries.isUndefined() || entries.isNull()) && dataMap) entries = dataMap->value(QStringLiteral("ticketsFs"));
    std::optional<QJsonObject> entry;
    if (!entries.isUndefined() && !entries.isNull()) {
        if (!entries.isArray()) throw FormatException(QStringLiteral("\"ticketsFs\" is not a list but ") + jsonTypeName(entries));
        const QJsonArray list = entries.toArray();
        // Only the first entry is used. An empty list or a null first entry leaves `entry` unset
        // and the flat members decide; a first entry of any other kind than an object is an error.
        if (!list.isEmpty() && !list.first().isNull()) {
            if (!list.first().isObject()) throw FormatException(QStringLiteral("The first \"ticketsFs\" entry is not a map"));
            entry = list.first().toObject();
        }
    }
    const auto fromEntry = [&](const char* key) {
        return entry ? optionalText(*entry, QString::fromUtf8(key)) : std::nullopt;
    };
    const auto own = [&](const char* key) { return optionalText(m, QString::fromUtf8(key)); };

    FiscalReceiptResponse answer;
    const QJsonValue success = m.value(QStringLiteral("success"));
    // Without this member the response keeps the default its type gives `success`; only a real
    // boolean changes it, and a 1 or a "true" is refused.
    if (!success.isUndefined() && !success.isNull()) {
        if (!success.isBool()) throw FormatException(QStringLiteral("\"success\" is not a boolean but ") + jsonTypeName(success));
        answer.success = success.toBool();
    }
    // Values of the list entry go before the flat ones: an entry with "ordertaxnum" "12" beside a
    // flat "receiptNumber" "9" gives "12". All candidates are read before `firstText` is called,
    // so a flat member of the wrong type fails the answer even when the entry already had a value.
    answer.receiptNumber = firstText(fromEntry("ordertaxnum"), own("receiptNumber"), own("receipt_number"));
    answer.fiscalNumber = firstText(fromEntry("orderfnum"), own("fiscalNumber"), own("fiscal_number"), own("orderfnum"));
    answer.fiscalUrl = firstText(fromEntry("url"), own("fiscalUrl"), own("url"));
    answer.message = own("message");
    // Without a "data" object the whole answer is kept here, so the raw members stay reachable
    // either way. The tax groups are likewise read from the whole answer and not from the chosen
    // entry.
    answer.data = dataMap ? *dataMap : m;
    answer.taxGroups = parseFiscalTaxGroups(m);
    return answer;
}

// ---- error mapping and small readers ----

const FailureTexts& TicketRemoteDataSourceImpl::failureTexts() {
    // Built once, on first use, and kept for the life of the program, so the returned reference
    // stays valid. Only 404 gets a text of its own here.
    static const FailureTexts texts = [] {
        FailureTexts t;
        t.byStatus.insert(404, QStringLiteral("Ticket not found: %1"));
        return t;
    }();
    return texts;
}

// Compares without case, so "TAKEAWAY" and "takeaway" give the same type. An unknown text gives no
// value instead of failing; placeholders then carry no type, though the text was still sent to the
// back office.
std::optional<TicketType> TicketRemoteDataSourceImpl::parseTicketType(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("in_the_institution")) return TicketType::IN_THE_INSTITUTION;
    if (lower == QLatin1String("takeaway")) return TicketType::TAKEAWAY;
    if (lower == QLatin1String("delivery")) return TicketType::DELIVERY;
    return std::nullopt;
}

// Same rule as for the ticket type: case is ignored and an unknown text yields nothing.
// `completeTicket` uses it only for the returned ticket; the request carries the lower-cased text
// itself.
std::optional<TicketPayType> TicketRemoteDataSourceImpl::parsePayType(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("cash")) return TicketPayType::CASH;
    if (lower == QLatin1String("card")) return TicketPayType::CARD;
    if (lower == QLatin1String("mixed")) return TicketPayType::MIXED;
    if (lower == QLatin1String("institution_pay")) return TicketPayType::INSTITUTION_PAY;
    return std::nullopt;
}

// ---- reading ----

QCoro::Task<QList<TicketModel>> TicketRemoteDataSourceImpl::getTickets(std::optional<QString> status,
                                                                       std::optional<QDateTime> startDate,
                                                                       std::optional<QDateTime> endDate) {
    Messages m = msgs("Failed to fetch tickets", "fetching tickets: ");
    m.unexpectedWithText = true;
    QUrlQuery query;
    // Each filter is added only when given, so a call without arguments asks for "/tickets" with
    // no query. The two dates are converted to UTC, whatever zone the caller's values are in.
    if (status) query.addQueryItem(QStringLiteral("status"), *status);
    if (startDate) query.addQueryItem(QStringLiteral("start_date"), utcText(*startDate));
    if (endDate) query.addQueryItem(QStringLiteral("end_date"), utcText(*endDate));
    _log.info(QStringLiteral("Fetching tickets"));
    ApiRequest outgoing = request("GET", QStringLiteral("/tickets"), std::nullopt, query);
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] { return TicketModel::parseListStrict(listAnswer(response.json())); };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// Also used to read a ticket back when the answer to a completion or a split lacks it. Unlike the
// edits, it has no placeholder to fall back on: an answer without a ticket object is an error.
QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::getTicketById(QString ticketUuid) {
    const Messages m = msgs("Failed to fetch ticket", "fetching ticket");
    const QString path = ticketPath(ticketUuid);
    _log.info(QStringLiteral("Fetching ticket ") + ticketUuid);
    ApiRequest outgoing = request("GET", path);
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        QJsonValue body = response.json();
        if (body.isObject()) {
            const QJsonValue data = body.toObject().value(QStringLiteral("data"));
            // A "data" member that is missing or null leaves the body itself as the ticket. Any
            // other value replaces it, and must then be an object to pass the check below.
            if (!data.isUndefined() && !data.isNull()) body = data;
        }
        if (!body.isObject()) throw FormatException(QStringLiteral("Expected a ticket map but got ") + jsonTypeName(body));
        return TicketModel::fromJson(body.toObject());
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

QCoro::Task<QList<TicketStaffModel>> TicketRemoteDataSourceImpl::getStaffList() {
    const Messages m = msgs("Failed to fetch staff list", "fetching staff list");
    _log.info(QStringLiteral("Fetching staff list"));
    ApiRequest outgoing = request("GET", QStringLiteral("/staff"));
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        QList<TicketStaffModel> staff;
        // One entry that is not an object, or whose id is not a number, fails the whole list. A
        // missing id is tolerated and leaves the model's default, and a fractional id would lose
        // its fraction in the cast.
        for (const QJsonValue& entry : listAnswer(response.json())) {
            if (!entry.isObject()) throw FormatException(QStringLiteral("A staff entry is not a map"));
            const QJsonObject map = entry.toObject();
            TicketStaffModel person;
            const QJsonValue id = map.value(QStringLiteral("id"));
            if (!id.isUndefined() && !id.isNull()) {
                if (!id.isDouble()) throw FormatException(QStringLiteral("A staff id is not a number"));
                person.id = static_cast<qint64>(id.toDouble());
            }
            person.name = jsonValueText(map.value(QStringLiteral("name")));
            person.surname = jsonValueText(map.value(QStringLiteral("surname")));
            staff.append(person);
        }
        return staff;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

QCoro::Task<QList<WorkshopModel>> TicketRemoteDataSourceImpl::getWorkshops() {
    const Messages m = msgs("Failed to fetch workshops", "fetching workshops");
    _log.info(QStringLiteral("Fetching workshops"));
    ApiRequest outgoing = request("GET", QStringLiteral("/workShops"));
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        // In contrast to the staff list, workshops that cannot be parsed are dropped and counted
        // in the log, so the remaining ones still arrive.
        auto [skipped, workshops] = WorkshopModel::parseList(listAnswer(response.json()));
        if (skipped > 0) _log.warning(QStringLiteral("skipped %1 unparsable workshops").arg(skipped));
        return workshops;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// ---- creating ----

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::createTicket(std::optional<qint64> tableId, QString number,
                                                                  QString type, std::optional<QString> uuid,
                                                                  std::optional<QString> guestUuid,
                                                                  std::optional<QString> createdAt, bool offline) {
    const Messages m = msgs("Failed to create ticket", "creating ticket");
    _log.info(QStringLiteral("Creating new ticket (type: %1, number: %2)").arg(type, number));
    // The uuids and the creation time are settled before the request and used again in the
    // placeholder, so an answer without a body yields the very ticket that was sent. A caller that
    // repeats a creation should pass its own values, because a missing one is drawn anew on every
    // call.
    const QString ticketUuid = uuid.value_or(newUuid());
    const QString firstGuest = guestUuid.value_or(newUuid());
    const QString created = createdAt.value_or(nowText());
    QJsonObject body{{QStringLiteral("type"), type},
                     {QStringLiteral("tableId"), tableId.value_or(0)},
                     {QStringLiteral("uuid"), ticketUuid},
                     {QStringLiteral("number"), number},
                     {QStringLiteral("guestUuid"), firstGuest},
                     {QStringLiteral("createdAt"), created}};
    // The key is sent only for an offline ticket; otherwise it is left out rather than sent as
    // false. `completeTicket` follows the same rule.
    if (offline) body.insert(QStringLiteral("offline"), true);
    _log.info(QStringLiteral("Sending request: ") + compact(body));
    ApiRequest outgoing = request("POST", QStringLiteral("/tickets"), body);
    const QList<int> accepted = {200, 201};
    const ApiResponse response =
        co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        const QJsonValue answer = response.json();
        // Here the mere presence of "data" selects it, even when it is null. `{"data": null}`
        // therefore fails as an unexpected error, whereas `{}` or no body leads to the placeholder
        // below.
        if (!bodyless(answer)) {
            QJsonValue ticketJson = answer;
            if (answer.isObject() && answer.toObject().contains(QStringLiteral("data")))
                ticketJson = answer.toObject().value(QStringLiteral("data"));
            if (!ticketJson.isObject())
                throw FormatException(QStringLiteral("Expected a ticket map but got ") + jsonTypeName(ticketJson));
            TicketModel ticket = TicketModel::fromJson(ticketJson.toObject());
            if (!ticket.guests.isEmpty())
                _log.info(QStringLiteral("Created ticket #%1 with guest %2").arg(ticket.number, ticket.guests.first().uuid));
            return ticket;
        }
        TicketModel ticket = placeholderTicket(ticketUuid, TicketStatus::DRAFT);
        ticket.number = number;
        ticket.type = parseTicketType(type);
        // Keeps the difference between no table and a number: the request had to carry 0 for a
        // missing table, but the returned ticket stays without one.
        ticket.tableId = tableId;
        ticket.cashRegisterId = 0;
        ticket.createdAt = created;
        // The first guest is created together with the ticket, so the placeholder lists it,
        // without lines, under the uuid that was sent. Later calls can address it at once.
        ticket.guests = {TicketGuestModel{firstGuest, {}}};
        _log.info(QStringLiteral("Created ticket #%1 with guest %2").arg(number, firstGuest));
        return ticket;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// ---- guests and lines ----

QCoro::Task<TicketGuestModel> TicketRemoteDataSourceImpl::addGuest(QString ticketUuid, std::optional<QString> uuid) {
    const Messages m = msgs("Failed to add guest", "adding guest");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/guests");
    // The answer is not read, so this uuid is all that ties the returned guest to the one in the
    // back office. It must be the same in the request and in the result.
    const QString guest = uuid.value_or(newUuid());
    _log.info(QStringLiteral("Adding guest to ticket ") + ticketUuid);
    ApiRequest outgoing = request("POST", path, QJsonObject{{QStringLiteral("uuid"), guest}});
    const QList<int> accepted = {200, 201};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    co_return TicketGuestModel{guest, {}};
}

// Returns nothing; success is simply that no exception came. The log line is written before the
// request, so it shows an attempt and not a finished deletion.
QCoro::Task<void> TicketRemoteDataSourceImpl::deleteGuest(QString guestUuid, QString ticketUuid) {
    const Messages m = msgs("Failed to delete guest", "deleting guest");
    const QString path = guestPath(ticketUuid, guestUuid);
    _log.info(QStringLiteral("Deleting guest ") + guestUuid);
    ApiRequest outgoing = request("DELETE", path);
    const QList<int> accepted = {200, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

QCoro::Task<TicketProductModel> TicketRemoteDataSourceImpl::addProductToGuest(
    QString amountType, std::optional<QString> comment, QString guestUuid, bool isWeightGoods, double price,
    qint64 productId, qint64 quantity, QString ticketUuid, QString title, std::optional<qint64> workShop,
    std::optional<QString> uuid) {
    const Messages m = msgs("Failed to add product", "adding product");
    const QString path = guestPath(ticketUuid, guestUuid) + QStringLiteral("/products");
    const QString lineUuid = uuid.value_or(newUuid());
    // For goods sold by weight the same number goes out as "quantity" and as "weight": a quantity
    // of 350 sends 350 twice, while a piece product sends its quantity and a null weight.
    // Modifiers start empty and are added later through `addModifiers`, which needs this line's
    // uuid.
    const QJsonObject body{{QStringLiteral("uuid"), lineUuid},
                           {QStringLiteral("productId"), productId},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("price"), price},
                           {QStringLiteral("quantity"), quantity},
                           {QStringLiteral("weight"), isWeightGoods ? QJsonValue(quantity) : QJsonValue()},
                           {QStringLiteral("discountPercent"), 0},
                           {QStringLiteral("tax"), QJsonValue()},
                           {QStringLiteral("letterId"), QJsonValue()},
                           {QStringLiteral("modifiers"), QJsonArray()},
                           {QStringLiteral("exciseStamps"), QJsonArray()}};
    _log.info(QStringLiteral("Adding product %1 to guest %2").arg(productId).arg(guestUuid));
    ApiRequest outgoing = request("POST", path, body);
    const QList<int> accepted = {200, 201};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    // The line is put together from the arguments, since the answer is not read. `comment`,
    // `workShop` and `amountType` are found only here; the request does not carry them.
    TicketProductModel line;
    line.uuid = lineUuid;
    line.productId = productId;
    line.title = title;
    line.price = price;
    line.quantity = quantity;
    line.comment = comment;
    line.workShop = workShop;
    line.isWeightGoods = isWeightGoods;
    line.amountType = amountType;
    co_return line;
}

// The quantity is sent as the new absolute value, not as a difference: changing 2 to 3 sends 3.
// The returned line holds just the uuid and that quantity.
QCoro::Task<TicketProductModel> TicketRemoteDataSourceImpl::changeProductQuantity(QString guestUuid, QString productUuid,
                                                                                  qint64 quantity, QString ticketUuid) {
    const Messages m = msgs("Failed to change product quantity", "changing product quantity");
    const QString path = linePath(ticketUuid, guestUuid, productUuid) + QStringLiteral("/quantity");
    _log.info(QStringLiteral("Changing quantity of ") + productUuid);
    ApiRequest outgoing = request("PATCH", path, QJsonObject{{QStringLiteral("quantity"), quantity}});
    const QList<int> accepted = {200};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    co_return placeholderLine(productUuid, quantity);
}

QCoro::Task<TicketProductModel> TicketRemoteDataSourceImpl::changeProductComment(QString comment, QString guestUuid,
                                                                                 QString productUuid, qint64 quantity,
                                                                                 QString ticketUuid) {
    const Messages m = msgs("Failed to change product comment", "changing product comment");
    // The comment travels over the same "/quantity" path as a change of quantity, and both values
    // are in the body. The caller must therefore pass the line's current quantity, or the request
    // would carry a different one along with the comment.
    const QString path = linePath(ticketUuid, guestUuid, productUuid) + QStringLiteral("/quantity");
    const QJsonObject body{{QStringLiteral("quantity"), quantity}, {QStringLiteral("comment"), comment}};
    _log.info(QStringLiteral("Changing comment of ") + productUuid);
    ApiRequest outgoing = request("PATCH", path, body);
    const QList<int> accepted = {200, 201};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    TicketProductModel line = placeholderLine(productUuid, quantity);
    line.comment = comment;
    co_return line;
}

QCoro::Task<void> TicketRemoteDataSourceImpl::deleteProduct(QString guestUuid, QString productUuid, QString ticketUuid) {
    const Messages m = msgs("Failed to delete product", "deleting product");
    const QString path = linePath(ticketUuid, guestUuid, productUuid);
    _log.info(QStringLiteral("Deleting product ") + productUuid);
    ApiRequest outgoing = request("DELETE", path);
    const QList<int> accepted = {200, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

QCoro::Task<TicketProductModel> TicketRemoteDataSourceImpl::moveProductToGuest(QString productUuid,
                                                                               QString sourceGuestUuid,
                                                                               QString targetGuestUuid,
                                                                               QString ticketUuid) {
    const Messages m = msgs("Failed to move product", "moving product");
    // The path names the guest the line is taken from and the body the one it goes to. After the
    // move the line has to be addressed under the target guest.
    const QString path = linePath(ticketUuid, sourceGuestUuid, productUuid) + QStringLiteral("/move-to-guest");
    _log.debug(QStringLiteral("moveProduct params - ticketUuid: %1, sourceGuest: %2, targetGuest: %3, productUuid: %4")
                   .arg(ticketUuid, sourceGuestUuid, targetGuestUuid, productUuid));
    _log.debug(QStringLiteral("moveProduct URL - ") + path);
    ApiRequest outgoing = request("PATCH", path, QJsonObject{{QStringLiteral("guestUuid"), targetGuestUuid}});
    const QList<int> accepted = {200, 201};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    _log.info(QStringLiteral("Product moved (status: %1)").arg(response.status));
    const auto parse = [&] {
        const QJsonValue body = response.json();
        if (body.isObject() && !body.toObject().isEmpty()) return TicketProductModel::fromJson(body.toObject());
        // Warns only about an answer that has content but no usable object, such as a number or a
        // filled text. Null, an empty object and an empty text are normal for this call and pass
        // silently.
        if (!bodyless(body) || (body.isString() && !body.toString().isEmpty()))
            _log.warning(QStringLiteral("Unexpected response type: %1, returning minimal model").arg(jsonTypeName(body)));
        // The quantity 0 only means that the answer gave none. It is not the line's quantity, so a
        // caller must not store it as such.
        return placeholderLine(productUuid, 0);
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// ---- modifiers ----

QCoro::Task<QList<TicketModifierModel>> TicketRemoteDataSourceImpl::addModifiers(QString guestUuid,
                                                                                 QList<ModifierPayload> modifiers,
                                                                                 QString productUuid,
                                                                                 QString ticketUuid) {
    const Messages m = msgs("Failed to add modifiers", "adding modifiers");
    const QString path = linePath(ticketUuid, guestUuid, productUuid) + QStringLiteral("/modifiers/bulk");
    QList<TicketModifierModel> built;
    QJsonArray list;
    // Result and request are built from the same `modifier`, so a uuid drawn here is drawn once
    // and is the same on both sides. Drawing it separately for each would return modifiers the
    // back office does not know.
    for (const ModifierPayload& payload : modifiers) {
        const TicketModifierModel modifier{payload.uuid.value_or(newUuid()), payload.modifierId, payload.title,
                                           payload.price, payload.quantity};
        built.append(modifier);
        list.append(QJsonObject{{QStringLiteral("uuid"), modifier.uuid},
                                {QStringLiteral("modifierId"), modifier.modifierId},
                                {QStringLiteral("title"), modifier.title},
                                {QStringLiteral("price"), modifier.price},
                                {QStringLiteral("quantity"), modifier.quantity}});
    }
    ApiRequest outgoing = request("POST", path, QJsonObject{{QStringLiteral("modifiers"), list}});
    const QList<int> accepted = {200, 201};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    _log.info(QStringLiteral("Added %1 modifiers").arg(built.size()));
    co_return built;
}

QCoro::Task<void> TicketRemoteDataSourceImpl::removeModifier(QString guestUuid, QString modifierUuid,
                                                             QString productUuid, QString ticketUuid) {
    const Messages m = msgs("Failed to remove modifier", "removing modifier");
    const QString path = modifierPath(ticketUuid, guestUuid, productUuid, modifierUuid);
    _log.info(QStringLiteral("Removing modifier ") + modifierUuid);
    ApiRequest outgoing = request("DELETE", path);
    const QList<int> accepted = {200, 201, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

// Like the line's quantity this is an absolute value. The call returns nothing, so the caller has
// to update its own copy after the task has finished without an exception.
QCoro::Task<void> TicketRemoteDataSourceImpl::changeModifierQuantity(QString guestUuid, QString modifierUuid,
                                                                     QString productUuid, qint64 quantity,
                                                                     QString ticketUuid) {
    const Messages m = msgs("Failed to change modifier quantity", "changing modifier quantity");
    const QString path = modifierPath(ticketUuid, guestUuid, productUuid, modifierUuid) + QStringLiteral("/quantity");
    ApiRequest outgoing = request("PATCH", path, QJsonObject{{QStringLiteral("quantity"), quantity}});
    const QList<int> accepted = {200, 201, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

// ---- ticket fields ----

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::changeComment(QString comment, QString ticketUuid) {
    EditedField field;
    field.comment = comment;
    const QJsonObject body{{QStringLiteral("comment"), comment}};
    const Messages m = msgs("Failed to change comment", "changing comment");
    const QString what = QStringLiteral("comment");
    co_return co_await patchField(_client, _log, ticketUuid, body, field, m, what);
}

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::changeClient(QString ticketUuid, std::optional<qint64> clientId) {
    EditedField field;
    field.clientId = clientId;
    // A missing client is sent as an explicit null, which keeps the key in the body. Leaving it
    // out would send an empty object that names no field to change.
    const QJsonObject body{{QStringLiteral("clientId"), clientId ? QJsonValue(*clientId) : QJsonValue()}};
    const Messages m = msgs("Failed to change client", "changing client");
    const QString what = QStringLiteral("client");
    co_return co_await patchField(_client, _log, ticketUuid, body, field, m, what);
}

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::changeStaff(qint64 staffId, QString ticketUuid) {
    EditedField field;
    field.staffId = staffId;
    const QJsonObject body{{QStringLiteral("staffId"), staffId}};
    const Messages m = msgs("Failed to change staff", "changing staff");
    const QString what = QStringLiteral("staff");
    co_return co_await patchField(_client, _log, ticketUuid, body, field, m, what);
}

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::changeType(QString ticketUuid, QString type) {
    EditedField field;
    // The text is sent lower-cased even when it is not a known type; in that case only the
    // placeholder's type stays empty.
    field.type = parseTicketType(type);
    const QJsonObject body{{QStringLiteral("type"), type.toLower()}};
    const Messages m = msgs("Failed to change type", "changing type");
    const QString what = QStringLiteral("type");
    co_return co_await patchField(_client, _log, ticketUuid, body, field, m, what);
}

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::changeTable(qint64 tableId, QString ticketUuid) {
    const Messages m = msgs("Failed to change table", "changing table");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/table");
    _log.info(QStringLiteral("Changing table of ") + ticketUuid);
    ApiRequest outgoing = request("PATCH", path, QJsonObject{{QStringLiteral("tableId"), tableId}});
    const QList<int> accepted = {200};
    const ApiResponse response =
        co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        const QJsonValue body = response.json();
        // Any object is read as the ticket, even an empty one, and "data" is not unwrapped. The
        // placeholder for other answers has the status OPEN, where the field edits use DRAFT.
        if (body.isObject()) return TicketModel::fromJson(body.toObject());
        TicketModel ticket = placeholderTicket(ticketUuid, TicketStatus::OPEN);
        ticket.tableId = tableId;
        return ticket;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// ---- closing ----

QCoro::Task<TicketModel> TicketRemoteDataSourceImpl::completeTicket(std::optional<qint64> clientId, bool isFiscal,
                                                                    QString payType,
                                                                    std::optional<QList<PaymentLine>> payments,
                                                                    bool printTicket, double discountPercent,
                                                                    bool shouldBeFiscalByQueue, QString type,
                                                                    QString ticketUuid, std::optional<QString> closeAt,
                                                                    bool offline) {
    const Messages m = msgs("Failed to complete ticket", "completing ticket");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/complete");
    _log.info(QStringLiteral("Completing ticket ") + ticketUuid);
    // Fixed once, so the time sent and the time on the returned ticket agree. Calling the clock
    // again later would give the two different values.
    const QString closedAt = closeAt.value_or(nowText());
    QJsonObject body{{QStringLiteral("type"), type.toLower()},
                     {QStringLiteral("payType"), payType.toLower()},
                     {QStringLiteral("isFiscal"), isFiscal},
                     {QStringLiteral("discountPercent"), discountPercent},
                     {QStringLiteral("closeAt"), closedAt}};
    if (offline) body.insert(QStringLiteral("offline"), true);
    // Queueing is sent as true only for a fiscal sale. With `isFiscal` false the flag goes out as
    // false, whatever the caller passed.
    body.insert(QStringLiteral("shouldBeFiscalByQueue"), isFiscal && shouldBeFiscalByQueue);
    body.insert(QStringLiteral("printTicket"), printTicket);
    if (clientId) {
        // The same id is sent under both spellings of the key, so a change to one must be made to
        // the other as well.
        body.insert(QStringLiteral("clientId"), *clientId);
        body.insert(QStringLiteral("client_id"), *clientId);
    }
    // The list is sent only for a payment in several parts: 300 in cash and 200 by card gives two
    // entries, while a single line is left out and "payType" alone describes it. The check for
    // another sale's completion below still gets the complete list.
    if (payments && payments->size() >= 2) body.insert(QStringLiteral("payments"), jsonList(*payments));
    _log.info(QStringLiteral("Complete ticket request: ") + compact(body));
    ApiRequest outgoing = request("PATCH", path, body);
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);

    // Starts from what was sent. The answer may then set the ids and discounts, but number and
    // price are not read from it, so they keep the marker values given here and must not be taken
    // for real ones.
    TicketModel partial = placeholderTicket(ticketUuid, TicketStatus::COMPLETED);
    partial.number = kPreserveExisting;
    partial.type = parseTicketType(type);
    partial.payType = parsePayType(payType);
    partial.discountPercent = discountPercent;
    partial.price = -1;
    partial.closeAt = closedAt;

    const QJsonValue answer = response.json();
    // A back office answers a repeated completion with its first one: another sale's is no success here.
    if (answer.isObject()) {
        // A closing time drawn here for want of one tells nothing against an earlier try's.
        const CompletionSent sent{payType, payments.value_or(QList<PaymentLine>{}), closeAt.value_or(QString())};
        if (const std::optional<QString> other = otherCompletionIn(answer.toObject(), sent)) {
            _log.warning(QStringLiteral("Ticket %1 was completed by another sale: %2").arg(ticketUuid, *other));
            // Thrown outside `readAnswer`, so it reaches the caller under its own type. It has to
            // come before any reading of the answer, as otherwise the other sale's figures would
            // be returned as this one's.
            throw ClosedElsewhereException(QStringLiteral("Ticket completed by another sale: ") + *other);
        }
    }
    if (!bodyless(answer)) {
        const auto parse = [&] {
            const QJsonObject map = asJsonMap(answer);
            std::optional<TicketCompletionLoyalty> loyalty;
            const QJsonValue loyaltyJson = map.value(QStringLiteral("loyalty"));
            if (!loyaltyJson.isUndefined() && !loyaltyJson.isNull()) {
                loyalty = TicketCompletionLoyalty::fromJson(asJsonMap(loyaltyJson));
                const auto text = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
                _log.info(QStringLiteral("Loyalty info - points earned: %1, new balance: %2")
                              .arg(text(loyalty->pointsEarned), text(loyalty->newBalance)));
            }
            // The client comes from the answer alone: if it names none, the ticket has none, even
            // when one was sent. A missing discount falls back to the one sent, and a missing
            // bonus discount to 0.
            partial.ticketId = optionalInteger(map, QStringLiteral("ticketId"));
            partial.clientId = optionalInteger(map, QStringLiteral("clientId"));
            partial.discountPercent = optionalNumber(map, QStringLiteral("discountPercent")).value_or(discountPercent);
            partial.bonusDiscount = optionalNumber(map, QStringLiteral("bonusDiscount")).value_or(0);
            // Remembered only once the whole answer was read.
            _lastLoyalty = loyalty;
            _lastLoyaltyTicket = ticketUuid;
            _log.info(QStringLiteral("Completed ticket ID: ") + jsonValueText(map.value(QStringLiteral("ticketId"))));
            return partial;
        };
        auto result = readAnswer(_log, m, parse);
        co_return result;
    }

    // No answer body: the discounts come from the ticket read back, when it can be read.
    std::exception_ptr reread;
    // A failure to read back is held and not passed on, because the completion has already been
    // answered 2xx. Throwing here would report a finished sale as failed.
    try {
        const TicketModel fresh = co_await getTicketById(ticketUuid);
        partial.discountPercent = fresh.discountPercent;
        partial.bonusDiscount = fresh.bonusDiscount;
    } catch (...) {
        reread = std::current_exception();
    }
    if (reread) {
        _log.warning(QStringLiteral("empty completion answer and the ticket could not be read back; bonus and discount "
                                    "stay off the receipt: ") +
                     describeError(reread));
        // Both values are set again, so that a failed read leaves exactly the discount that was
        // sent and no bonus, independent of how far the `try` got.
        partial.discountPercent = discountPercent;
        partial.bonusDiscount = 0;
    }
    co_return partial;
}

// Despite its name it sends no DELETE: the ticket is closed without payment, with the reason as
// "completedType". A missing comment is replaced by a fixed text and a missing closing time by the
// present one.
QCoro::Task<void> TicketRemoteDataSourceImpl::deleteTicket(QString ticketUuid, std::optional<QString> comment,
                                                           QString reason, std::optional<QString> closeAt) {
    const Messages m = msgs("Failed to cancel ticket", "canceling ticket");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/complete-without-pay");
    _log.info(QStringLiteral("Canceling ticket %1 (reason: %2)").arg(ticketUuid, reason));
    const QJsonObject body{{QStringLiteral("completedType"), reason},
                           {QStringLiteral("comment"), comment.value_or(QStringLiteral("Ticket canceled by user"))},
                           {QStringLiteral("closeAt"), closeAt.value_or(nowText())}};
    _log.info(QStringLiteral("Sending cancel payload: ") + compact(body));
    ApiRequest outgoing = request("PATCH", path, body);
    const QList<int> accepted = {200, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

QCoro::Task<TicketRefundModel> TicketRemoteDataSourceImpl::refundTicket(QString comment,
                                                                        QList<RefundProductPayload> products,
                                                                        QString reasonType, QString refundUuid,
                                                                        QString ticketUuid) {
    const Messages m = msgs("Failed to process refund", "processing refund");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/refund");
    _log.info(QStringLiteral("Processing refund for ticket ") + ticketUuid);
    // Drawn once for the request and for the returned refund, so the two carry the same time.
    const QString actionAt = nowText();
    const QJsonObject body{{QStringLiteral("uuid"), refundUuid},
                           {QStringLiteral("reasonType"), reasonType},
                           {QStringLiteral("comment"), comment},
                           {QStringLiteral("products"), jsonList(products)},
                           {QStringLiteral("actionAt"), actionAt}};
    _log.debug(QStringLiteral("Refund payload: ") + compact(body));
    ApiRequest outgoing = request("PATCH", path, body);
    const QList<int> accepted = {200, 201};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        const QJsonValue answer = response.json();
        QJsonObject map;
        if (answer.isObject()) {
            map = answer.toObject();
            const QJsonValue data = map.value(QStringLiteral("data"));
            // Only an object under "data" replaces the outer map; a null or a list there leaves
            // the outer members in use. With no object at all the map is empty, and the refund
            // below is built from the request.
            if (data.isObject()) map = data.toObject();
        }
        TicketRefundModel refund;
        const QJsonValue uuid = map.value(QStringLiteral("uuid"));
        // The caller's uuid stands unless the answer names another. Reason and comment are taken
        // from the arguments in either case, and "fiscalized" counts only as a real boolean.
        refund.uuid = uuid.isUndefined() || uuid.isNull() ? refundUuid : jsonValueText(uuid);
        refund.reasonType = reasonType;
        refund.comment = comment;
        refund.actionAt = actionAt;
        const QJsonValue fiscalized = map.value(QStringLiteral("fiscalized"));
        if (fiscalized.isBool()) refund.fiscalized = fiscalized.toBool();
        return refund;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// The ticket that stays comes from the answer or, failing that, from a second request; the new
// tickets come from the answer alone. By the time either is read the split is done, so each
// failure from here on is marked as answered.
QCoro::Task<SplitTicketResponse> TicketRemoteDataSourceImpl::splitTicket(SplitTicketPayload payload,
                                                                         QString ticketUuid) {
    const Messages m = msgs("Failed to split ticket", "splitting ticket");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/split");
    _log.info(QStringLiteral("Splitting ticket ") + ticketUuid);
    ApiRequest outgoing = request("PATCH", path, payload.toJson());
    const QList<int> accepted = {200};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const QJsonValue answer = response.json();
    const QJsonObject map = answer.isObject() ? answer.toObject() : QJsonObject();
    const QJsonValue original = map.value(QStringLiteral("originalTicket"));

    SplitTicketResponse result;
    if (!original.isUndefined() && !original.isNull()) {
        const auto parseOriginal = [&] { return TicketModel::fromJson(asJsonMap(original)); };
        // The parse runs in `readAnswer`, so a malformed ticket in the answer is an error and does
        // not lead to the read back below. That path is only for a ticket that is missing or null.
        result.originalTicket = readAnswer(_log, m, parseOriginal);
    } else {
        _log.warning(QStringLiteral("split done but the answer has no ticket; reading ") + ticketUuid + QStringLiteral(" back"));
        std::exception_ptr failed;
        try {
            result.originalTicket = co_await getTicketById(ticketUuid);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed) {
            // The split was answered 2xx: what it made is not known here, never a refusal.
            _log.error(QStringLiteral("the split's ticket not read - ") + describeError(failed));
            // A new exception replaces the one from `getTicketById`. Passed on as it was, a 404 of
            // the read would look like a refusal of the split, and the caller might split the
            // ticket again.
            ServerException unread(m.unexpected);
            unread.setFate(RequestFate::answeredWith(response.status));
            throw unread;
        }
    }
    const QJsonValue created = map.value(QStringLiteral("newTickets"));
    const auto parseNewTickets = [&] { return TicketModel::parseListStrict(created.toArray()); };
    // Without a list under "newTickets" the result has none, and no request is made to look for
    // them. An empty list therefore does not prove that the split made no tickets.
    if (created.isArray()) result.newTickets = readAnswer(_log, m, parseNewTickets);
    co_return result;
}

QCoro::Task<void> TicketRemoteDataSourceImpl::sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                                            std::optional<QList<RunnerProductPayload>> products,
                                                            std::optional<QString> runnerUuid) {
    const Messages m = msgs("Failed to send ticket to runners", "sending ticket to runners");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/runners");
    _log.info(QStringLiteral("Sending ticket %1 to runners").arg(ticketUuid));
    // A caller that repeats a send can pass the same uuid again to keep its identity; without one,
    // each call goes out under a new uuid.
    const QString sendUuid = runnerUuid.value_or(newUuid());
    QList<RunnerProductPayload> lines;
    // Only lines of quantity 0 are dropped; negative ones stay. Quantities 2, 0 and -1 send the
    // first and the last. An absent list is treated as an empty one.
    for (const RunnerProductPayload& line : products.value_or(QList<RunnerProductPayload>{}))
        if (line.quantity != 0) lines.append(line);
    // When nothing is left the task ends successfully without a request, so the caller cannot tell
    // from it whether something was sent.
    if (lines.isEmpty()) {
        _log.info(QStringLiteral("Nothing to send to runners"));
        co_return;
    }
    QJsonObject body{{QStringLiteral("uuid"), sendUuid},
                     {QStringLiteral("status"), QStringLiteral("NEW")},
                     {QStringLiteral("creatorType"), QStringLiteral("STAFF")},
                     {QStringLiteral("products"), jsonList(lines)}};
    // An empty comment is treated like a missing one, and the key is left out.
    if (comment && !comment->isEmpty()) body.insert(QStringLiteral("comment"), *comment);
    _log.info(QStringLiteral("Sending runner payload: ") + compact(body));
    ApiRequest outgoing = request("POST", path, body);
    const QList<int> accepted = {200, 201, 204};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

// Skips `exchange` and `readAnswer`, so whatever the client throws reaches the caller unmapped,
// without the ticket texts of `failureTexts`. An answer that is not a list gives an empty result,
// and entries that are not objects are passed over, both without a log line.
QCoro::Task<QList<QJsonObject>> TicketRemoteDataSourceImpl::getSentToRunners(QString ticketUuid) {
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/runners/sent");
    ApiRequest outgoing = request("GET", path);
    const ApiResponse response = co_await _client.send(std::move(outgoing));
    QList<QJsonObject> sent;
    const QJsonValue body = response.json();
    if (body.isArray())
        for (const QJsonValue& entry : body.toArray())
            if (entry.isObject()) sent.append(entry.toObject());
    co_return sent;
}

QCoro::Task<void> TicketRemoteDataSourceImpl::openBottle(QString exciseStamp, QString productUuid, QString ticketUuid) {
    const Messages m = msgs("Failed to open bottle", "opening bottle");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/exciseStamps");
    _log.info(QStringLiteral("Opening bottle for ticket %1, product %2").arg(ticketUuid, productUuid));
    // The stamp is sent as one object, although its key is a plural. Its uuid is new on every
    // call, so a repeated call sends the same stamp under a different one.
    const QJsonObject body{{QStringLiteral("exciseStamps"),
                            QJsonObject{{QStringLiteral("uuid"), newUuid()},
                                        {QStringLiteral("productUuid"), productUuid},
                                        {QStringLiteral("exciseStamp"), exciseStamp}}}};
    ApiRequest outgoing = request("PATCH", path, body);
    const QList<int> accepted = {200};
    co_await exchange(_client, _log, std::move(outgoing), accepted, m);
}

// True means the stamp is already used. An object without "isUsed", or with a null there, counts
// as not used, but an answer that is no object or a value that is not a boolean throws, so a
// broken answer is never taken for an unused stamp.
QCoro::Task<bool> TicketRemoteDataSourceImpl::checkExciseStamp(QString exciseStamp, QString ticketUuid) {
    const Messages m = msgs("Failed to check excise stamp", "checking excise stamp");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/exciseStamps/check");
    _log.info(QStringLiteral("Checking excise stamp for ticket ") + ticketUuid);
    ApiRequest outgoing = request("POST", path, QJsonObject{{QStringLiteral("exciseStamp"), exciseStamp}});
    const QList<int> accepted = {200, 201};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const auto parse = [&] {
        const QJsonValue body = response.json();
        if (!body.isObject()) throw FormatException(QStringLiteral("Expected a map but got ") + jsonTypeName(body));
        const QJsonValue used = body.toObject().value(QStringLiteral("isUsed"));
        bool isUsed = false;
        if (!used.isUndefined() && !used.isNull()) {
            if (!used.isBool()) throw FormatException(QStringLiteral("\"isUsed\" is not a boolean"));
            isUsed = used.toBool();
        }
        _log.info(QStringLiteral("Excise stamp check - isUsed: %1").arg(isUsed ? "true" : "false"));
        return isUsed;
    };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

QCoro::Task<FiscalReceiptResponse> TicketRemoteDataSourceImpl::createFiscalReceipt(QString fsType, QString ticketUuid) {
    const Messages m = msgs("Failed to create fiscal receipt", "creating fiscal receipt");
    const QString path = ticketPath(ticketUuid) + QStringLiteral("/ticket-fs");
    _log.info(QStringLiteral("Creating fiscal receipt for ticket %1 (type: %2)").arg(ticketUuid, fsType));
    ApiRequest outgoing = request("POST", path, QJsonObject{{QStringLiteral("fsType"), fsType}});
    const QList<int> accepted = {200, 201};
    const ApiResponse response = co_await exchange(_client, _log, std::move(outgoing), accepted, m);
    const QJsonValue body = response.json();
    // An absent, null or text body means there are no receipt details, and a response with its
    // defaults is returned. The caller must then not expect a receipt number. An empty object goes
    // on to `fromJson`.
    if (body.isUndefined() || body.isNull() || body.isString()) co_return FiscalReceiptResponse{};
    const auto parse = [&] { return FiscalReceiptResponse::fromJson(asJsonMap(body)); };
    auto result = readAnswer(_log, m, parse);
    co_return result;
}

// Gives the stored loyalty only to the ticket it belongs to, so one sale's points cannot end up on
// another's receipt. No value can mean two things: another ticket was completed last, or this one
// was completed without loyalty.
std::optional<TicketCompletionLoyalty> TicketRemoteDataSourceImpl::lastCompletionLoyaltyFor(const QString& ticketUuid) const {
    if (!_lastLoyaltyTicket || *_lastLoyaltyTicket != ticketUuid) return std::nullopt;
    return _lastLoyalty;
}

void TicketRemoteDataSourceImpl::clearLastCompletionLoyalty() {
    // Both members are cleared together; the loyalty is valid only with the uuid it was stored
    // under.
    _lastLoyalty.reset();
    _lastLoyaltyTicket.reset();
}

}  // namespace quenla
