/*
 * Reads and changes bookings over the back office's REST interface, and keeps notes in the
 * preferences to fill in answers that come without one. Reads post a search, then narrow the
 * answer locally. Changes give sendChange a send step and, except for edits, a look-back step
 * built on findBooking, which is itself a getBookings call for one day. A create whose outcome
 * stays unknown is kept in _unsettled, and a later create looks for it before sending anything.
 * Body building and answer reading run inside guarded or readAnswer, so a failure there surfaces
 * as the operation's fixed text while its cause goes to the log.
 */
#include "data/datasources/remote/booking_remote_data_source.h"

#include "core/constants/storage_keys.h"
#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/path_segment.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "core/utils/ordered_json.h"
#include "data/datasources/remote/remote_answer.h"
#include "data/models/json_fields.h"
#include "prefs/preferences_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <initializer_list>
#include <utility>

namespace quenla {

namespace {

using booking_time::isoText;
using booking_time::plainText;

const QString kFetchUnexpected = QStringLiteral("Unexpected error occurred while fetching bookings");
const QString kSearchUnexpected = QStringLiteral("Unexpected error occurred while searching bookings");
const QString kCreateUnexpected = QStringLiteral("Unexpected error occurred while creating booking");
const QString kUpdateUnexpected = QStringLiteral("Unexpected error occurred while updating booking");
const QString kAcceptUnexpected = QStringLiteral("Unexpected error occurred while accepting booking");
const QString kCancelUnexpected = QStringLiteral("Unexpected error occurred while cancelling booking");
const QString kDeleteUnexpected = QStringLiteral("Unexpected error occurred while deleting booking");

const QString kMasked = QStringLiteral("[MASKED]");
const QString kBar = QStringLiteral("║");

QDateTime nowLocal() { return appClock().now().toLocalTime(); }

// A guest in a log line above debug: the booking, never the name or phone.
QString guestOf(const QString& bookingId) { return kMasked + QStringLiteral(" (booking ") + bookingId + u')'; }

// A header as the logs show it: the few that carry nothing secret in clear, the rest masked.
QString headerText(const QByteArray& name, const QByteArray& value) {
    // HTTP header names are case-insensitive, so they are compared in lower case. A name not
    // listed here is masked, so a new header stays hidden until it is added.
    const QByteArray lower = name.toLower();
    if (lower == "content-type" || lower == "client-version" || lower == "cashregister") return QString::fromUtf8(value);
    if (lower == "authorization") return QStringLiteral("Bearer ") + kMasked;
    return kMasked;
}

// A request body as the logs show it: the guest's name and phone masked.
QString maskedBody(const QJsonValue& body) {
    if (!body.isObject()) return remote::jsonValueText(body);
    QJsonObject masked = body.toObject();
    // Only members that are present are replaced, so the log does not show a field that was not
    // sent.
    for (const char* key : {"name", "phone", "customerName", "customerPhone", "email"})
        if (masked.contains(QLatin1String(key))) masked.insert(QLatin1String(key), kMasked);
    return remote::jsonValueText(masked);
}

// Hour and minute of an "HH:mm" text: an hour that is no number gives `fallbackHour`, a
// minute that is missing or no number gives 0.
std::pair<qint64, qint64> hourAndMinute(const QString& time, qint64 fallbackHour) {
    // split gives at least one piece even for an empty text, so at(0) exists. "19:30" gives {19,
    // 30}, "19" gives {19, 0}, and "" with a fallback of 12 gives {12, 0}. The range is not
    // checked here: localStart does that.
    const QStringList pieces = time.split(u':');
    bool ok = false;
    qint64 hour = pieces.at(0).trimmed().toLongLong(&ok);
    if (!ok) hour = fallbackHour;
    qint64 minute = 0;
    if (pieces.size() > 1) {
        const qint64 read = pieces.at(1).trimmed().toLongLong(&ok);
        if (ok) minute = read;
    }
    return {hour, minute};
}

// The local start on `day` at that hour and minute (booking_time::localStart).
QDateTime localStart(const QDate& day, qint64 hour, qint64 minute) {
    // Inside guarded, as in createBooking and sendUpdate, these two texts reach only the log: the
    // caller gets the operation's unexpected error instead.
    if (!day.isValid()) throw ServerException(QStringLiteral("Booking date is required"));
    const std::optional<QDateTime> start = booking_time::localStart(day, hour, minute);
    if (!start) throw ServerException(QStringLiteral("Booking time is out of range"));
    return *start;
}

// The payload of a single answer: its "data" member, or the body itself without one.
QJsonValue payloadOf(const QJsonObject& body) {
    // A null "data" counts as none: {"data":{"id":"7"}} gives the inner object, while {"id":"7"}
    // and {"data":null} give the whole body.
    const QJsonValue data = body.value(QLatin1String("data"));
    return data.isNull() || data.isUndefined() ? QJsonValue(body) : data;
}

// The record of an edit's answer: a JSON object with a member, whose payload is an object.
std::optional<BookingModel> editedRecord(const ApiResponse& response) {
    // Nothing returned means the answer holds no booking, as with {} or {"data":[]}, and the
    // caller then builds a record with standIn. A booking that is there but cannot be parsed
    // throws instead, which readAnswer turns into the operation's error.
    const QJsonValue body = response.json();
    if (!body.isObject() || body.toObject().isEmpty()) return std::nullopt;
    const QJsonValue payload = payloadOf(body.toObject());
    if (!payload.isObject()) return std::nullopt;
    return BookingModel::fromServer(payload.toObject());
}

// A minimal record for a change that was answered without a booking. Both dates are the present
// moment, not the booking's own, and the guests are 0, so the callers return it with the reply's
// second member true.
BookingModel standIn(const QString& id, const QString& status) {
    BookingModel booking;
    booking.id = id;
    booking.numberOfGuests = 0;
    booking.bookingDate = nowLocal();
    booking.status = status;
    booking.createdAt = nowLocal();
    return booking;
}

// Thrown in two cases: an earlier try cannot be read back, or the new booking itself ends with its
// outcome unknown.
const QString kCreateUnknown = QStringLiteral("OUTCOME_UNKNOWN: the booking had no answer and cannot be read back");

ApiRequest requestOf(const QByteArray& method, const QString& path, const OrderedJson& body) {
    ApiRequest request;
    request.method = method;
    request.path = path;
    // The body goes in twice. QJsonObject keeps its members sorted by key, so the text is taken
    // from the OrderedJson itself and not made from the value.
    request.body = body.toJsonValue();
    request.jsonText = body.toCompactJson();
    return request;
}

}  // namespace

const FailureTexts& BookingRemoteDataSourceImpl::failureTexts() {
    // Built on the first call and shared by every later one, so it does not depend on the order in
    // which the program's statics are set up.
    static const FailureTexts texts = remote::restTexts(QStringLiteral("Booking not found: "), QStringLiteral("Booking conflict: "));
    return texts;
}

// The date decides: without one there is no new start, even if a time is given, and sendUpdate
// then sends no "bookTime". A date alone keeps its own time of day. With both, the time replaces
// it: a date at 12:00 with "18:45" gives 18:45 on that day.
std::optional<QDateTime> BookingRemoteDataSourceImpl::editedStart(const BookingChanges& changes) {
    if (!changes.bookingDate) return std::nullopt;
    if (!changes.bookingTime) return *changes.bookingDate;
    const auto [hour, minute] = hourAndMinute(*changes.bookingTime, 0);
    return localStart(changes.bookingDate->date(), hour, minute);
}

// "4512" becomes "+4512", and a number that already starts with "+" stays as it is, so a second
// pass changes nothing.
QString BookingRemoteDataSourceImpl::sentPhone(const QString& phone) { return phone.startsWith(u'+') ? phone : u'+' + phone; }

// Takes a bare array or an object that holds the list, where "data" is tried before "bookings". A
// body of another shape, or an object with neither member, reads as no bookings and not as a
// failure.
QJsonArray BookingRemoteDataSourceImpl::answerList(const QJsonValue& body) {
    if (body.isArray()) return body.toArray();
    if (!body.isObject()) return {};
    const QJsonObject object = body.toObject();
    for (const char* key : {"data", "bookings"}) {
        if (const std::optional<QJsonValue> value = json::present(object, key))
            return json::array(*value, QString::fromLatin1(key));
    }
    return {};
}

// ---- the note cache ----

QHash<QString, QString> BookingRemoteDataSourceImpl::cachedNotes() const {
    QHash<QString, QString> notes;
    try {
        const std::optional<QString> raw = _preferences.getString(storage_keys::kBookingNotesCache);
        if (!raw || raw->isEmpty()) return notes;
        // Text in the older form is no valid JSON, so the document comes back null, isObject() is
        // false and the code goes on to the split below.
        const QJsonDocument document = QJsonDocument::fromJson(raw->toUtf8());
        if (document.isObject()) {
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it)
                if (it.value().isString()) notes.insert(it.key(), it.value().toString());
            return notes;
        }
        // The older form: "id||note" pieces joined by ";;"; read once and kept as JSON.
        for (const QString& piece : raw->split(QStringLiteral(";;"))) {
            // "12||window;;15||cake" gives a note for 12 and one for 15. A piece that does not
            // split into exactly two parts, such as "12||a||b", is left out.
            const QStringList parts = piece.split(QStringLiteral("||"));
            if (parts.size() == 2) notes.insert(parts.at(0), parts.at(1));
        }
        writeNotes(notes);
    } catch (...) {
        _log.warning(QStringLiteral("Failed to read cached notes - ") + describeError(std::current_exception()));
        return {};
    }
    return notes;
}

// Replaces the whole stored map, so callers must pass every note that is to stay. It is const
// because cachedNotes calls it to convert the older form while reading.
void BookingRemoteDataSourceImpl::writeNotes(const QHash<QString, QString>& notes) const {
    QJsonObject object;
    for (auto it = notes.begin(); it != notes.end(); ++it) object.insert(it.key(), it.value());
    _preferences.setString(storage_keys::kBookingNotesCache,
                         QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void BookingRemoteDataSourceImpl::cacheNote(const QString& bookingId, const QString& note) {
    // An empty note is ignored: it neither stores an entry nor clears the one already kept for
    // this booking.
    if (note.isEmpty()) return;
    try {
        QHash<QString, QString> notes = cachedNotes();
        notes.insert(bookingId, note);
        writeNotes(notes);
        _log.debug(QStringLiteral("Cached note for booking ") + bookingId);
    } catch (...) {
        // The callers have already had their booking change confirmed, so a note that cannot be
        // stored is logged and does not turn the change into a failure.
        _log.warning(QStringLiteral("Failed to cache note - ") + describeError(std::current_exception()));
    }
}

void BookingRemoteDataSourceImpl::removeCachedNote(const QString& bookingId) {
    try {
        QHash<QString, QString> notes = cachedNotes();
        // The preferences are written only when an entry was really taken out.
        if (notes.remove(bookingId) > 0) writeNotes(notes);
    } catch (...) {
        _log.warning(QStringLiteral("Failed to remove cached note - ") + describeError(std::current_exception()));
    }
}

BookingModel BookingRemoteDataSourceImpl::mergeNote(BookingModel booking) const {
    // A note in the booking itself wins. The cached one is used only where that note is missing or
    // empty, so it cannot cover a text that came from the back office.
    if (booking.note && !booking.note->isEmpty()) return booking;
    const QString cached = cachedNotes().value(booking.id);
    if (cached.isEmpty()) return booking;
    _log.debug(QStringLiteral("Merged cached note for booking ") + booking.id);
    booking.note = cached;
    return booking;
}

QList<BookingModel> BookingRemoteDataSourceImpl::mergeNotes(QList<BookingModel> bookings) const {
    for (BookingModel& booking : bookings) booking = mergeNote(std::move(booking));
    return bookings;
}

// ---- requests ----

QCoro::Task<ApiResponse> BookingRemoteDataSourceImpl::exchange(ApiRequest request, QString unexpected) {
    auto sent = remote::send(_client, std::move(request));
    const remote::Outcome outcome = co_await std::move(sent);
    // The two failures leave differently. A transport error goes through transportFailure, which
    // picks the exception using failureTexts, while anything else becomes the operation's
    // unexpected error. The response is dereferenced only after both are ruled out.
    if (outcome.error) {
        _log.error(outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, failureTexts()));
    }
    if (outcome.other) {
        _log.error(QStringLiteral("Unexpected error - ") + describeError(outcome.other));
        throw ServerException(unexpected);
    }
    co_return *outcome.response;
}

namespace {

// Runs the reading steps of an operation: whatever fails in them is logged and becomes the
// operation's unexpected error.
template <class F>
auto guarded(const Logger& log, const QString& unexpected, F&& steps, const QString& lead = QStringLiteral("Unexpected error - ")) {
    // No exception from the steps leaves as itself. In getBookings, a status of 204 makes
    // requireStatus throw "Failed to fetch bookings": that text is logged, and the caller gets
    // kFetchUnexpected.
    try {
        return steps();
    } catch (...) {
        log.error(lead + describeError(std::current_exception()));
    }
    throw ServerException(unexpected);
}

// The reading steps of an answer the back office gave (2xx): whatever fails in them is the
// operation's unexpected error, carrying the answer's status (the change was made; the one rule
// reads it back).
template <class F>
auto readAnswer(const Logger& log, const QString& unexpected, const ApiResponse& response, F&& steps,
                const QString& lead = QStringLiteral("Unexpected error - ")) {
    try {
        return steps();
    } catch (...) {
        log.error(lead + describeError(std::current_exception()));
    }
    // This is what sets it apart from guarded: a 201 whose booking cannot be parsed leaves with
    // the fate answeredWith(201), whereas a body that could not be built leaves without one, as
    // nothing was sent.
    ServerException unread(unexpected);
    unread.setFate(RequestFate::answeredWith(response.status));
    throw unread;
}

void requireStatus(const ApiResponse& response, std::initializer_list<int> accepted, const char* failure) {
    // The reads pass 200 and 201, so even another success status such as 204 is refused here, and
    // the exception carries that status.
    for (int status : accepted)
        if (response.status == status) return;
    throw ServerException(QString::fromLatin1(failure), response.status);
}

}  // namespace

QCoro::Task<QList<BookingModel>> BookingRemoteDataSourceImpl::getBookings(std::optional<QDateTime> startDate,
                                                                          std::optional<QDateTime> endDate,
                                                                          std::optional<QString> status) {
    _log.info(QStringLiteral("Fetching bookings"));
    const QDate today = nowLocal().date();
    // A missing bound falls back to today on the till's clock, from 00:00:00 to 23:59:59. Each
    // bound falls back on its own.
    const QDateTime start = startDate.value_or(QDateTime(today, QTime(0, 0), Qt::LocalTime));
    const QDateTime end = endDate.value_or(QDateTime(today, QTime(23, 59, 59), Qt::LocalTime));
    // The span sent is a day (86400 seconds) wider on each side, and the filter below cuts the
    // answer back. A request for the 10th asks for the 9th 00:00 to the 11th 23:59:59 and keeps
    // only bookings of the 10th.
    const QDateTime sentStart = start.addSecs(-86400);
    const QDateTime sentEnd = end.addSecs(86400);
    _log.debug(QStringLiteral("Query dates - requested: %1 to %2, sending: %3 to %4")
                   .arg(plainText(start), plainText(end), plainText(sentStart), plainText(sentEnd)));
    const OrderedJson body =
        OrderedJson::object({{QStringLiteral("startDate"), isoText(sentStart)}, {QStringLiteral("endDate"), isoText(sentEnd)}});
    auto call = exchange(requestOf("POST", QStringLiteral("/bookings/search"), body), kFetchUnexpected);
    const ApiResponse response = co_await std::move(call);

    co_return guarded(_log, kFetchUnexpected, [&] {
        requireStatus(response, {200, 201}, "Failed to fetch bookings");
        const QList<BookingModel> all = parseListStrict<BookingModel>(QStringLiteral("booking"), answerList(response.json()),
                                                                      &BookingModel::fromServer);
        _log.info(QStringLiteral("Fetched %1 bookings from API").arg(all.size()));
        // Whole days are compared, not times: a span from 18:00 to 20:00 on one day keeps every
        // booking of that day.
        const QDate first = start.date();
        const QDate last = end.date();
        QList<BookingModel> inDays;
        for (const BookingModel& booking : all) {
            // The conversion comes before the date is taken, as the UTC day can differ from the
            // till's: 23:30 UTC is 01:30 on the next day where local time is two hours ahead.
            const QDate day = booking.bookingDate.toLocalTime().date();
            if (day >= first && day <= last) inDays.append(booking);
        }
        _log.info(QStringLiteral("After local date filter: %1 bookings").arg(inDays.size()));
        if (!status) return mergeNotes(inDays);
        QList<BookingModel> matching;
        for (const BookingModel& booking : std::as_const(inDays))
            if (booking.matchesStatus(*status)) matching.append(booking);
        return matching;
    });
}

QCoro::Task<QList<BookingModel>> BookingRemoteDataSourceImpl::searchBookings(QString name, QString phone) {
    _log.info(QStringLiteral("Searching bookings"));
    const QDateTime now = appClock().now();
    // The name and phone are not sent: the search asks for all bookings from now until 30 days and
    // 86399 seconds later, one second short of 31 days, and both are matched below.
    const OrderedJson body = OrderedJson::object(
        {{QStringLiteral("startDate"), isoText(now.toUTC())},
         {QStringLiteral("endDate"), isoText(now.addDays(30).addSecs(86399).toUTC())}});
    auto call = exchange(requestOf("POST", QStringLiteral("/bookings/search"), body), kSearchUnexpected);
    const ApiResponse response = co_await std::move(call);

    co_return guarded(_log, kSearchUnexpected, [&] {
        requireStatus(response, {200, 201}, "Failed to search bookings");
        QList<BookingModel> found = parseListStrict<BookingModel>(QStringLiteral("booking"), answerList(response.json()),
                                                                  &BookingModel::fromServer);
        // An empty filter is skipped, and with both given a booking must pass both. The name
        // matches anywhere and in any case, so "van" finds "Ivana". The phone must occur exactly
        // as typed.
        if (!name.isEmpty()) {
            const QString wanted = name.toLower();
            found.removeIf([&](const BookingModel& b) { return !b.customerName.toLower().contains(wanted); });
        }
        if (!phone.isEmpty()) found.removeIf([&](const BookingModel& b) { return !b.customerPhone.contains(phone); });
        _log.info(QStringLiteral("Found %1 bookings").arg(found.size()));
        return mergeNotes(found);
    });
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::createBooking(NewBooking booking) {
    // The form's own id: a retry after a lost answer books nothing twice.
    const QString madeId = booking.id.trimmed().isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : booking.id.trimmed();
    const QString createdLead = QStringLiteral("✗ Unexpected error - ");
    QDateTime start;
    QString phone;
    QString name;
    OrderedJson body;
    // Everything the request needs is worked out before anything is looked up or sent, so unusable
    // input ends here and leaves no entry in _unsettled. The four variables above are filled
    // inside because the steps after this one need them too.
    guarded(
        _log, kCreateUnexpected,
        [&] {
            // A time without a readable hour is taken as noon: "" gives 12:00 and "x:30" gives
            // 12:30. An edit falls back to hour 0 instead.
            const auto [hour, minute] = hourAndMinute(booking.bookingTime, 12);
            start = localStart(booking.bookingDate.date(), hour, minute);
            bool isNumber = false;
            // A new booking needs a numeric table: "12" is sent as the number 12, while "" or "T4"
            // ends the create. An edit passes such a text on.
            const qint64 table = booking.tableId.trimmed().toLongLong(&isNumber);
            if (!isNumber) throw ServerException(QStringLiteral("Table ID is required for creating a booking"));
            phone = sentPhone(booking.customerPhone.trimmed());
            name = booking.customerName.trimmed();
            body = OrderedJson::object({{QStringLiteral("uuid"), madeId},
                                        {QStringLiteral("tableId"), table},
                                        {QStringLiteral("bookTime"), isoText(start.toUTC())},
                                        {QStringLiteral("guests"), booking.numberOfGuests},
                                        {QStringLiteral("duration"), kNewBookingMinutes},
                                        {QStringLiteral("name"), name},
                                        {QStringLiteral("phone"), phone}});
            if (booking.note && !booking.note->isEmpty()) body.insert(QStringLiteral("note"), *booking.note);
            return 0;
        },
        createdLead);

    // A try of this booking whose outcome was not known is looked for first: found, it is the
    // booking, and nothing is sent again.
    const QStringList earlier = earlierTries(booking, madeId, start, phone, name);
    // The list names ids whether or not anything is kept for them. One without an entry has no
    // unknown outcome on record, so it costs no request, and a plain first try goes straight to
    // sending.
    for (const QString& id : earlier) {
        const std::optional<QJsonObject> kept = _unsettled.get(id);
        if (!kept) continue;
        std::optional<BookingModel> found;
        std::exception_ptr unreadable;
        try {
            // The day searched is that of the earlier try, as kept, and not that of the booking
            // now asked for, which may have another date under the same id.
            auto finding = findBooking(id, booking_time::parse(kept->value(QStringLiteral("start")).toString()));
            found = co_await std::move(finding);
        } catch (...) {
            unreadable = std::current_exception();
        }
        // As long as an earlier try cannot be read back, nothing new is sent, since that could
        // book the guest twice. The entry is not removed on this path, so the next attempt looks
        // again.
        if (unreadable) {
            _log.warning(QStringLiteral("Booking %1, tried before, cannot be read back - %2").arg(id, describeError(unreadable)));
            throw OutcomeUnknownException(kCreateUnknown);
        }
        // A day that could be read settles the try either way. If the booking is there, it is the
        // result; if not, the loop goes on to the next id and at last to sending.
        _unsettled.remove(id);
        if (found) {
            _log.info(QStringLiteral("Booking %1, tried before, was made; nothing is sent").arg(id));
            BookingReply reply = foundReply(*found, booking);
            co_return reply;
        }
        _log.info(QStringLiteral("Booking %1, tried before, was not made").arg(id));
    }

    // The booking is its own evidence: looked for by its id among the bookings of its day.
    const std::function<QCoro::Task<BookingReply>()> send = [this, booking, body, start] { return sendCreate(booking, body, start); };
    // A coroutine lambda reads its captures from the function object and not from its own frame,
    // so the object that is called must live until the task ends. The captures are copies for the
    // same reason: they do not depend on this method's variables.
    const std::function<QCoro::Task<std::optional<BookingReply>>()> madeThere =
        [this, madeId, start, booking]() -> QCoro::Task<std::optional<BookingReply>> {
        auto finding = findBooking(madeId, start);
        const std::optional<BookingModel> found = co_await std::move(finding);
        if (!found) co_return std::nullopt;
        co_return foundReply(*found, booking);
    };
    Change<BookingReply> change{QStringLiteral("Booking ") + madeId, send, madeThere};
    try {
        co_return co_await sendChange(std::move(change), _log);
    } catch (const OutcomeUnknownException&) {
        // Only an unknown outcome is kept; other failures pass through without an entry. The start
        // tells findBooking which day to read, and the phone and name let earlierTries recognise
        // the guest when the next try comes under a new id. They are stored as sent, so the phone
        // has its "+".
        _unsettled.put(madeId, QJsonObject{{QStringLiteral("start"), isoText(start.toUTC())},
                                           {QStringLiteral("phone"), phone},
                                           {QStringLiteral("name"), name}});
        throw OutcomeUnknownException(kCreateUnknown);
    }
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::sendCreate(NewBooking booking, OrderedJson body, QDateTime start) {
    const QString createdLead = QStringLiteral("✗ Unexpected error - ");
    // The values are read back out of the body, so the log and the record built further down show
    // what was sent and not what was typed.
    const QJsonObject sent = body.toJsonValue().toObject();
    const QString madeId = sent.value(QStringLiteral("uuid")).toString();
    const QString name = sent.value(QStringLiteral("name")).toString();
    const QString phone = sent.value(QStringLiteral("phone")).toString();
    // The request, framed; the guest's name and phone only at debug level.
    const std::optional<qint64> register_ = _cashRegisterId ? _cashRegisterId() : std::nullopt;
    _log.info(kBar + QStringLiteral(" FULL URL: ") + _client.settings().baseUrl.toString() + QStringLiteral("/bookings"));
    _log.info(kBar + QStringLiteral("   Content-Type: application/json"));
    _log.info(kBar + QStringLiteral("   Cashregister: ") + (register_ ? QString::number(*register_) : QStringLiteral("null")));
    // The list leaves out "duration" and the note, which are in the body too. "phone" is its last
    // member, hence no comma after it; a member added behind it would need that rule changed.
    for (const char* key : {"uuid", "tableId", "bookTime", "guests", "name", "phone"}) {
        const QString member = QString::fromLatin1(key);
        const bool guestData = member == QLatin1String("name") || member == QLatin1String("phone");
        const QString comma = member == QLatin1String("phone") ? QString() : QStringLiteral(",");
        const QString value = sent.value(member).isString() ? u'"' + sent.value(member).toString() + u'"'
                                                            : remote::jsonValueText(sent.value(member));
        const QString line = kBar + QStringLiteral("     \"") + member + QStringLiteral("\": ");
        if (guestData) {
            _log.info(line + u'"' + kMasked + u'"' + comma);
            _log.debug(line + value + comma);
        } else {
            _log.info(line + value + comma);
        }
    }

    // The create calls remote::send itself instead of exchange, so that a failure can be logged
    // with its request, headers and masked body.
    auto sentRequest = remote::send(_client, requestOf("POST", QStringLiteral("/bookings"), body));
    const remote::Outcome outcome = co_await std::move(sentRequest);
    if (outcome.error) {
        const ApiError& error = *outcome.error;
        const std::optional<int> status = error.status();
        const std::optional<QString> serverMessage = error.serverMessage();
        _log.error(kBar + QStringLiteral(" ERROR TYPE: ") + toString(error.kind()));
        _log.error(kBar + QStringLiteral(" MESSAGE: ") + error.message());
        _log.error(kBar + QStringLiteral(" RESPONSE STATUS: ") + (status ? QString::number(*status) : QStringLiteral("null")));
        _log.error(kBar + QStringLiteral(" RESPONSE BODY: ") + (serverMessage ? *serverMessage : QStringLiteral("null")));
        _log.error(kBar + QStringLiteral("   URL: ") + error.request().url().toString());
        _log.error(kBar + QStringLiteral("   METHOD: ") + QString::fromLatin1(error.request().method));
        for (const auto& [header, value] : error.request().headers.items())
            _log.error(kBar + QStringLiteral("     ") + QString::fromLatin1(header) + QStringLiteral(": ") + headerText(header, value));
        _log.error(kBar + QStringLiteral("   BODY SENT: ") + maskedBody(sent));
        // The same translation as in exchange, so sendChange gets the same kinds of exception from
        // a create as from the other changes.
        std::rethrow_exception(transportFailure(error, failureTexts()));
    }
    if (outcome.other) {
        _log.error(createdLead + describeError(outcome.other));
        throw ServerException(kCreateUnexpected);
    }
    const ApiResponse& response = *outcome.response;
    _log.info(kBar + QStringLiteral(" STATUS: ") + QString::number(response.status));
    for (const auto& [header, value] : response.headers)
        _log.info(kBar + QStringLiteral("   ") + QString::fromLatin1(header) + QStringLiteral(": ") + headerText(header, value));
    // At info level only the size of the answer is shown, because the body can hold the guest's
    // name and phone; the text itself follows at debug level.
    _log.info(kBar + QStringLiteral(" BODY: ") + kMasked + QStringLiteral(" (%1 bytes)").arg(response.body.size()));
    _log.debug(kBar + QStringLiteral(" BODY: ") + QString::fromUtf8(response.body));

    const std::optional<BookingModel> created = readAnswer(
        _log, kCreateUnexpected, response,
        [&]() -> std::optional<BookingModel> {
            // Three answers count as a booking made but not shown: an empty body, JSON that is no
            // object, and a payload that is no object. The empty body is tested before json()
            // because an empty text is not valid JSON. A payload that is an object but cannot be
            // parsed throws.
            if (response.body.trimmed().isEmpty()) return std::nullopt;
            const QJsonValue answer = response.json();
            if (!answer.isObject()) return std::nullopt;
            const QJsonValue payload = payloadOf(answer.toObject());
            if (!payload.isObject()) {
                _log.warning(QStringLiteral("The answer's booking is not an object; using the booking as sent"));
                return std::nullopt;
            }
            return BookingModel::fromServer(payload.toObject());
        },
        createdLead);

    const bool hasNote = booking.note && !booking.note->isEmpty();
    if (created) {
        // The note is cached first because mergeNote reads it from the cache. It fills the record
        // only if the answer came without a note, and it is filed under the id in the answer.
        if (hasNote) cacheNote(created->id, *booking.note);
        BookingModel merged = hasNote ? mergeNote(*created) : *created;
        _log.info(QStringLiteral("✓ Created booking for ") + guestOf(merged.id));
        co_return BookingReply{std::move(merged), false};
    }
    // With no booking in the answer, the note is filed under the id that was sent as "uuid", which
    // the record below carries as well.
    if (hasNote) cacheNote(madeId, *booking.note);
    _log.info(QStringLiteral("✓ Created booking for ") + guestOf(madeId) + QStringLiteral(" (no booking in the answer)"));
    BookingModel made;
    made.id = madeId;
    made.customerName = name;
    made.customerPhone = phone;
    made.numberOfGuests = booking.numberOfGuests;
    made.bookingDate = start;
    made.bookingTime = booking.bookingTime;
    made.status = QStringLiteral("PENDING");
    made.tableId = booking.tableId;
    made.note = booking.note;
    made.duration = kNewBookingMinutes;
    made.createdAt = nowLocal();
    // Everything the guest asked for is known: the record stands for the booking itself.
    co_return BookingReply{std::move(made), false};
}

QStringList BookingRemoteDataSourceImpl::earlierTries(const NewBooking& booking, const QString& madeId, const QDateTime& start,
                                                      const QString& phone, const QString& name) {
    // The ids this form has tried come first, then its present id, then those of other forms for
    // the same guest and day. createBooking looks them up in this order and stops at the first one
    // found.
    QStringList earlier = booking.triedIds;
    if (!earlier.contains(madeId)) earlier << madeId;
    const QDate today = nowLocal().date();
    // all() returns its own map, so removing entries from _unsettled inside the loop does not
    // disturb the iteration.
    const QHash<QString, QJsonObject> kept = _unsettled.all();
    for (auto entry = kept.begin(); entry != kept.end(); ++entry) {
        const QDateTime at = booking_time::parse(entry->value(QStringLiteral("start")).toString());
        // Only days are compared: an entry for today at 10:00 is still looked for at 22:00 and
        // dropped after midnight. One whose start cannot be parsed is dropped at once, as there
        // would be no day to search.
        if (!at.isValid() || at.toLocalTime().date() < today) {
            _log.info(QStringLiteral("Booking %1, tried before for a day gone, is no longer looked for").arg(entry.key()));
            _unsettled.remove(entry.key());
            continue;
        }
        if (earlier.contains(entry.key()) || at.toLocalTime().date() != start.toLocalTime().date()) continue;
        // The same guest: the phone when both have one, else the name.
        const QString keptPhone = entry->value(QStringLiteral("phone")).toString();
        // Two phones decide alone: if they differ, it is another guest even under the same name.
        // Without a kept phone, "Lee" and "lee" count as the same guest. Both phones went through
        // sentPhone, so they compare in one form.
        const bool sameGuest = !keptPhone.isEmpty() && !phone.isEmpty()
                                   ? keptPhone == phone
                                   : entry->value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0;
        if (sameGuest) earlier << entry.key();
    }
    return earlier;
}

QCoro::Task<std::optional<BookingModel>> BookingRemoteDataSourceImpl::findBooking(QString id, QDateTime start) {
    // Asks for the whole local day of `start` and for no status, so a booking in any state can be
    // found. No result means that the day was read and the id is not in it; a day that cannot be
    // read throws, and callers rely on that difference. A booking moved to another day is not
    // found.
    const QDate day = start.toLocalTime().date();
    auto reading = getBookings(QDateTime(day, QTime(0, 0), Qt::LocalTime), QDateTime(day, QTime(23, 59, 59), Qt::LocalTime));
    const QList<BookingModel> bookings = co_await std::move(reading);
    for (const BookingModel& booking : bookings)
        if (booking.id == id) co_return booking;
    co_return std::nullopt;
}

BookingReply BookingRemoteDataSourceImpl::foundReply(const BookingModel& found, const NewBooking& booking) {
    const bool hasNote = booking.note && !booking.note->isEmpty();
    // sendCreate caches the note only after it has read an answer, so for a booking found by
    // looking back it has to be done here.
    if (hasNote) cacheNote(found.id, *booking.note);
    return BookingReply{hasNote ? mergeNote(found) : found, false};
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::updateBooking(QString bookingId, BookingChanges changes) {
    // It sets the fields given: sent again it changes nothing more, so the repeat tells.
    const std::function<QCoro::Task<BookingReply>()> send = [this, bookingId, changes] { return sendUpdate(bookingId, changes); };
    // No look-back step is given, unlike for the other changes. This method takes no day that
    // could show whether the till holds the booking, so aMomentAgo is passed in every case.
    Change<BookingReply> change = repeatedChange(QStringLiteral("Booking %1 edit").arg(bookingId), send, HeldThere::aMomentAgo);
    co_return co_await sendChange(std::move(change), _log);
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::sendUpdate(QString bookingId, BookingChanges changes) {
    const QString path = QStringLiteral("/bookings/") + pathSegment(bookingId);
    _log.info(QStringLiteral("Updating booking ") + bookingId);
    // Only the fields that are set become members, so those left out are not mentioned to the back
    // office at all. A phone is given its "+" as in a create, and an edit with nothing set sends
    // an empty object.
    OrderedJson body = OrderedJson::object();
    guarded(_log, kUpdateUnexpected, [&] {
        if (changes.tableId) {
            bool isNumber = false;
            const qint64 table = changes.tableId->toLongLong(&isNumber);
            // "12" goes out as the number 12, while a text that is no number, such as "T4", goes
            // out unchanged.
            body.insert(QStringLiteral("tableId"), isNumber ? OrderedJson(table) : OrderedJson(*changes.tableId));
        }
        if (const std::optional<QDateTime> start = editedStart(changes))
            body.insert(QStringLiteral("bookTime"), isoText(start->toUTC()));
        if (changes.numberOfGuests) body.insert(QStringLiteral("guests"), *changes.numberOfGuests);
        if (changes.customerName) body.insert(QStringLiteral("name"), *changes.customerName);
        if (changes.customerPhone) body.insert(QStringLiteral("phone"), sentPhone(*changes.customerPhone));
        // An empty note is sent too, where createBooking would leave the member out: here it is a
        // value the edit has set.
        if (changes.note) body.insert(QStringLiteral("note"), *changes.note);
        return 0;
    });
    _log.debug(QStringLiteral("PUT ") + path);
    _log.debug(QStringLiteral("Request body: ") + QString::fromUtf8(body.toCompactJson()));
    auto call = exchange(requestOf("PUT", path, body), kUpdateUnexpected);
    const ApiResponse response = co_await std::move(call);
    _log.debug(QStringLiteral("Response status: %1").arg(response.status));

    const std::optional<BookingModel> updated = readAnswer(_log, kUpdateUnexpected, response, [&] { return editedRecord(response); });
    const bool hasNote = changes.note && !changes.note->isEmpty();
    if (updated) {
        if (hasNote) cacheNote(updated->id, *changes.note);
        BookingModel merged = changes.note ? mergeNote(*updated) : *updated;
        _log.info(QStringLiteral("Updated booking for ") + guestOf(merged.id));
        co_return BookingReply{std::move(merged), false};
    }
    if (hasNote) cacheNote(bookingId, *changes.note);
    _log.info(QStringLiteral("Updated booking %1 (empty response)").arg(bookingId));
    BookingModel made = standIn(bookingId, QStringLiteral("CONFIRMED"));
    made.customerName = changes.customerName.value_or(QString());
    made.customerPhone = changes.customerPhone.value_or(QString());
    made.numberOfGuests = changes.numberOfGuests.value_or(0);
    if (changes.bookingDate) made.bookingDate = *changes.bookingDate;
    made.bookingTime = changes.bookingTime.value_or(QString());
    made.note = changes.note;
    co_return BookingReply{std::move(made), true};
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::acceptBooking(QString bookingId, std::optional<QDateTime> day) {
    return setStatus(std::move(bookingId), QStringLiteral("accept"), QStringLiteral("ACCEPTED"), std::move(day));
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::cancelBooking(QString bookingId, std::optional<QDateTime> day) {
    return setStatus(std::move(bookingId), QStringLiteral("cancel"), QStringLiteral("CANCELLED"), std::move(day));
}

QCoro::Task<BookingReply> BookingRemoteDataSourceImpl::setStatus(QString bookingId, QString action, QString status,
                                                                 std::optional<QDateTime> day) {
    const bool accept = action == u"accept";
    const QString unexpected = accept ? kAcceptUnexpected : kCancelUnexpected;
    const std::function<QCoro::Task<BookingReply>()> send = [this, bookingId, action, unexpected, accept]() -> QCoro::Task<BookingReply> {
        // Accepting the booking "17" is a PATCH to /bookings/17/accept with an empty object as its
        // body: the path alone says what is to change.
        const QString path = QStringLiteral("/bookings/") + pathSegment(bookingId) + u'/' + action;
        _log.info((accept ? QStringLiteral("Accepting booking ") : QStringLiteral("Cancelling booking ")) + bookingId);
        auto call = exchange(requestOf("PATCH", path, OrderedJson::object()), unexpected);
        const ApiResponse response = co_await std::move(call);
        const std::optional<BookingModel> answered = readAnswer(_log, unexpected, response, [&] { return editedRecord(response); });
        const QString done = accept ? QStringLiteral("Accepted booking ") : QStringLiteral("Cancelled booking ");
        if (answered) {
            _log.info(done + QStringLiteral("for ") + guestOf(answered->id));
            co_return BookingReply{*answered, false};
        }
        _log.info(done + bookingId + QStringLiteral(" (empty response)"));
        co_return BookingReply{standIn(bookingId, accept ? QStringLiteral("CONFIRMED") : QStringLiteral("CANCELLED")), true};
    };
    // The booking among those of its day tells whether it is in the status set; in it, the status
    // may have been set here or at another till.
    const std::function<QCoro::Task<std::optional<BookingReply>>()> setThere =
        [this, bookingId, status, day]() -> QCoro::Task<std::optional<BookingReply>> {
        // Bookings can be searched only by day. Without one this throws instead of returning
        // nothing, because nothing would mean that the day was read and the status is not set.
        if (!day) throw StateError(QStringLiteral("The booking's day is not known"));
        auto finding = findBooking(bookingId, *day);
        const std::optional<BookingModel> found = co_await std::move(finding);
        // A booking missing from that day counts the same as one in another state: the look-back
        // did not see the change there.
        if (!found || !found->matchesStatus(status)) co_return std::nullopt;
        throw AlikeThereException(QStringLiteral("Booking %1 is %2 now, here or at another till").arg(bookingId, status));
    };
    // A booking the till holds on its day was shown a moment ago: a 404 for it is no refusal.
    const HeldThere held = day ? HeldThere::aMomentAgo : HeldThere::notKnown;
    Change<BookingReply> change{QStringLiteral("Booking %1 %2").arg(bookingId, action), send, setThere, held};
    co_return co_await sendChange(std::move(change), _log);
}

QCoro::Task<void> BookingRemoteDataSourceImpl::deleteBooking(QString bookingId, std::optional<QDateTime> day) {
    const std::function<QCoro::Task<Made>()> send = [this, bookingId]() -> QCoro::Task<Made> {
        ApiRequest request;
        request.method = "DELETE";
        request.path = QStringLiteral("/bookings/") + pathSegment(bookingId);
        _log.info(QStringLiteral("Deleting booking ") + bookingId);
        auto call = exchange(std::move(request), kDeleteUnexpected);
        // The answer is awaited but not read: once exchange returns without throwing, the delete
        // counts as done, whatever the body holds.
        co_await std::move(call);
        co_return Made{};
    };
    // Gone from the bookings of its day, it may have been deleted here or at another till.
    const std::function<QCoro::Task<std::optional<Made>>()> goneThere = [this, bookingId, day]() -> QCoro::Task<std::optional<Made>> {
        if (!day) throw StateError(QStringLiteral("The booking's day is not known"));
        auto finding = findBooking(bookingId, *day);
        const std::optional<BookingModel> found = co_await std::move(finding);
        // The reverse of the look-back in setStatus: here finding the booking means the change is
        // not there, and its absence is the sign that it is.
        if (found) co_return std::nullopt;
        throw AlikeThereException(QStringLiteral("Booking %1 is gone now, deleted here or at another till").arg(bookingId));
    };
    Change<Made> change{QStringLiteral("Booking %1 delete").arg(bookingId), send, goneThere,
                        day ? HeldThere::aMomentAgo : HeldThere::notKnown};
    co_await sendChange(std::move(change), _log);
    _log.info(QStringLiteral("Deleted booking ") + bookingId);
    // Reached only when sendChange returns. If it throws, the note stays cached, as the booking
    // may still exist.
    removeCachedNote(bookingId);
}

}  // namespace quenla
