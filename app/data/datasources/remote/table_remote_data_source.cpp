/*
 * Builds the table plan, with the occupancy and reservation of its tables, out of three requests
 * sent one after another: the hierarchy search, the bookings search and the cash register list.
 * The first must succeed; a failed second falls back to the bookings in the hierarchy answer, and
 * a failed third costs only register names. markHierarchy then merges the collected inputs without
 * further requests, and flatten turns the result into the rows of getTables. getTableOccupants and
 * getFloors send requests of their own. A failure leaves as the mapped transport error or as the
 * operation's general error.
 */
#include "data/datasources/remote/table_remote_data_source.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "core/utils/json_readers.h"
#include "data/datasources/remote/booking_remote_data_source.h"
#include "data/datasources/remote/remote_answer.h"
#include "data/models/json_fields.h"
#include "data/models/table_seating.h"

#include <QStringList>

#include <cmath>

namespace quenla {

namespace {

using remote::jsonValueText;

// The general errors, one per operation. failUnexpected throws them in place of the real cause,
// which goes to the log alone.
const QString kHierarchyUnexpected = QStringLiteral("Unexpected error occurred while fetching table hierarchy");
const QString kFloorsUnexpected = QStringLiteral("Unexpected error occurred while fetching floors");
const QString kTablesUnexpected = QStringLiteral("Unexpected error occurred while fetching tables");
const QString kCheckUnexpected = QStringLiteral("Unexpected error occurred while checking table");

// Who booked a table, from one booking that starts soon or is running.
struct ReservationMark {
    // The "uuid" of the booking, by which the seated bookings are recognised too.
    std::optional<QString> bookingId;
    // The time text as it was received; the parsed time serves the window check and is not kept.
    QString bookingTime;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<qint64> guests;
    // In minutes. markHierarchy overwrites the default with what bookingMinutes makes of the
    // booking.
    qint64 duration = 60;
    // In upper case, because markHierarchy compares it with upper-case names.
    QString status;
};

// Any present value as its text; none for absent or null.
std::optional<QString> presentText(const QJsonObject& json, const char* key) {
    return json::read(json, key, json::textForm);
}

// [[noreturn]]: logs an unexpected failure and throws the operation's general error in its place.
[[noreturn]] void failUnexpected(const Logger& log, const QString& message, const std::exception_ptr& error) {
    // The cause is logged first, since the exception thrown next carries only the general message.
    log.error(QStringLiteral("Unexpected error - ") + describeError(error));
    throw ServerException(message);
}

// A transport error of the operation's own request, mapped; anything else it threw, unexpected.
void checkSent(const Logger& log, const remote::Outcome& outcome, const QString& unexpected) {
    // Returning normally means that neither kind of failure was kept, which is why the callers
    // read outcome.response right after this call. It must therefore come before any use of the
    // response.
    if (outcome.error) {
        log.error(outcome.error->message());
        std::rethrow_exception(transportFailure(*outcome.error, TableRemoteDataSourceImpl::failureTexts()));
    }
    if (outcome.other) failUnexpected(log, unexpected, outcome.other);
}

// The objects of a list member of the hierarchy answer; absent or null gives none.
QList<QJsonObject> answerObjects(const QJsonObject& answer, const char* key) {
    const std::optional<QJsonValue> value = json::present(answer, key);
    if (!value) return {};
    return json::objects(*value, QString::fromLatin1(key));
}

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// What caught() brings back: the value when the task finished, otherwise the error. Test error
// before reading value, which is empty after a failure.
template <class T>
struct Caught {
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaits a task and keeps what it threw: no co_await may stand in a catch.
template <class T>
QCoro::Task<Caught<T>> caught(QCoro::Task<T> task) {
    Caught<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        // Keeps the exception beyond the catch block, so that the awaiting coroutine can log and
        // replace it in ordinary code.
        out.error = std::current_exception();
    }
    co_return out;
}

}  // namespace

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. checkSent maps transport errors with these texts.
const FailureTexts& TableRemoteDataSourceImpl::failureTexts() {
    static const FailureTexts texts = remote::restTexts(QStringLiteral("Table not found: "));
    return texts;
}

// Three local days: yesterday, today and tomorrow. With no clock change in between, 10 May 15:30
// gives a start of 9 May 00:00, an end of 12 May 00:00 and 10 May as today. The wider range brings
// in bookings that began yesterday and still run; bookingsOfDay later narrows the list to today.
TableRemoteDataSourceImpl::Window TableRemoteDataSourceImpl::windowAt(const QDateTime& now) {
    const QDateTime local = now.toLocalTime();
    const QDateTime midnight(local.date(), QTime(0, 0), Qt::LocalTime);
    return {midnight.addSecs(-86400), midnight.addSecs(2 * 86400), local.date()};
}

// Local wall-clock time with milliseconds and no zone offset, such as 2024-05-09T00:00:00.000.
QString TableRemoteDataSourceImpl::windowText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Keeps the bookings that start on the given local day or run into it from an earlier one. A
// booking with no time, or with a time that can't be parsed, is kept as well: it stays in the list
// handed on, and markHierarchy decides for itself whether it can reserve a table.
QList<QJsonObject> TableRemoteDataSourceImpl::bookingsOfDay(const QJsonArray& bookings, const QDate& today) {
    QList<QJsonObject> out;
    for (const QJsonValue& item : bookings) {
        const QJsonObject booking = asJsonMap(item);
        // "book_time" goes first; "bookTime" is read only when the former is absent or null.
        std::optional<QJsonValue> time = json::present(booking, "book_time");
        if (!time) time = json::present(booking, "bookTime");
        if (time) {
            const QString text = json::textForm(*time);
            QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
            // The second try takes ISO texts that the format with milliseconds turned down. A text
            // without an offset is read as local time.
            if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
            const QDateTime start = parsed.toLocalTime();
            // Yesterday 23:30 for 60 minutes ends at 00:30, past the start of today, so it stays.
            // One that ends exactly at midnight does not count as running into today.
            const bool runsIntoToday = start < today.startOfDay() &&
                                       start.addSecs(bookingMinutes(durationOf(booking)) * 60) > today.startOfDay();
            if (parsed.isValid() && start.date() != today && !runsIntoToday) continue;
        }
        out.append(booking);
    }
    return out;
}

// Works on its inputs alone, in three passes: tickets into occupied, bookings into reserved, then
// both onto the elements of the floors. The clock reading comes in as in.now, so the same inputs
// give the same marks. One unreadable booking is logged and skipped and does not fail the plan.
TableHierarchyResponse TableRemoteDataSourceImpl::markHierarchy(MarkInputs in, const Logger& log) {
    // Occupancy, by table id: every open ticket at a table, in list order; the last one shows.
    QList<TableOccupant> occupants;
    // Holds a list for each table because several tickets can be open at one; the order of the
    // answer is kept, as last() picks the ticket that stands for the table.
    QHash<qint64, QList<TableOccupant>> occupied;
    for (const QJsonObject& ticket : in.tickets) {
        const std::optional<TableOccupant> occupant = occupantOf(ticket, in.ownCashRegisterId, in.cashRegisterNames, log);
        if (!occupant) continue;
        log.debug(QStringLiteral("Table %1 -> has active ticket (uuid: %2, cashRegister: %3, isOther: %4, staff: %5)")
                      .arg(QString::number(occupant->tableId), occupant->ticketId,
                           occupant->cashRegisterName.value_or(QStringLiteral("null")), yesNo(occupant->fromOtherRegister),
                           occupant->staffName.value_or(QStringLiteral("null"))));
        occupants << *occupant;
        occupied[occupant->tableId] << *occupant;
    }
    int own = 0;
    int other = 0;
    // Counts tables and not tickets: a table with an own ticket followed by one from another
    // register adds one to other and nothing to own. The two counts therefore sum up to
    // occupied.size().
    for (const QList<TableOccupant>& atTable : std::as_const(occupied)) ++(atTable.last().fromOtherRegister ? other : own);
    log.info(QStringLiteral("Found %1 tables with active tickets (%2 own, %3 from other registers)")
                 .arg(occupied.size())
                 .arg(own)
                 .arg(other));

    // Reservations, by table id: today's bookings that start within two hours or are running.
    const QDateTime now = in.now.toUTC();
    // 7200 seconds are two hours. Both ends are exclusive: at 18:00 a booking for 19:59 falls
    // inside the window, one for 20:00 does not.
    const QDateTime windowEnd = now.addSecs(7200);
    log.info(QStringLiteral("Processing %1 bookings. Current UTC: %2, 2h window ends: %3")
                 .arg(QString::number(in.bookings.size()), now.toString(Qt::ISODateWithMs),
                      windowEnd.toString(Qt::ISODateWithMs)));
    QHash<qint64, ReservationMark> reserved;
    // QHash has no stable order, so the ids are also listed in the order they were first reserved,
    // for the summary in the log.
    QList<qint64> reservedOrder;
    for (const QJsonObject& booking : in.bookings) {
        const QJsonValue tableValue = booking.value(QLatin1String("tableId"));
        const QString tableText = jsonValueText(tableValue);
        ReservationMark mark;
        std::optional<QString> bookTime;
        // The fields are read together under one try, so that a value of the wrong kind, such as a
        // guest count that is no integer, drops this booking and the loop goes on.
        try {
            bookTime = presentText(booking, "bookTime");
            mark.duration = bookingMinutes(durationOf(booking));
            mark.status = presentText(booking, "status").value_or(QString()).toUpper();
            std::optional<QJsonValue> guests = json::present(booking, "guests");
            // "numberOfGuests" stands in only when the key "guests" is missing altogether. A
            // "guests" that is there but null leaves the count unset.
            if (!booking.contains(QLatin1String("guests"))) guests = json::present(booking, "numberOfGuests");
            if (guests) mark.guests = json::integer(*guests, QStringLiteral("guests"));
        } catch (...) {
            log.warning(QStringLiteral("Skipped booking ") + jsonRecordName(booking, 0) + QStringLiteral(" - ") +
                        describeError(std::current_exception()));
            continue;
        }
        log.debug(QStringLiteral("Booking - tableId: %1, bookTime: %2, duration: %3, status: \"%4\"")
                      .arg(tableText, bookTime.value_or(QStringLiteral("null")), QString::number(mark.duration), mark.status));
        // Guests already seated no longer need the reservation. Without this step their booking
        // could go on marking its table as reserved until its end.
        if (const std::optional<QString> uuid = presentText(booking, "uuid"); uuid && in.seatedBookingIds.contains(*uuid)) {
            log.debug(QStringLiteral("Table %1 -> SKIP (its guests were seated here)").arg(tableText));
            continue;
        }
        if (mark.status.isEmpty()) {
            log.debug(QStringLiteral("Table %1 -> SKIP (no status - can't determine if confirmed)").arg(tableText));
            continue;
        }
        // Only these four statuses hold a table; any other one is logged and skipped. The
        // booking's status was put in upper case above, so its spelling in the answer doesn't
        // matter.
        static const QStringList kReserving{QStringLiteral("PENDING"), QStringLiteral("ACCEPTED"),
                                            QStringLiteral("CONFIRMED"), QStringLiteral("CREATED")};
        if (!kReserving.contains(mark.status)) {
            log.debug(QStringLiteral("Table %1 -> SKIP (status \"%2\" - already accepted/seated/cancelled)")
                          .arg(tableText, mark.status));
            continue;
        }
        log.debug(QStringLiteral("Table %1 -> CHECKING time window (status: %2 - pending/new reservation)")
                      .arg(tableText, mark.status));
        // No table, table 0 or no time: there is nothing to reserve, and the booking is passed
        // over without a warning.
        if (tableValue.isUndefined() || tableValue.isNull() || (tableValue.isDouble() && tableValue.toDouble() == 0) ||
            !bookTime)
            continue;
        QDateTime start = QDateTime::fromString(*bookTime, Qt::ISODateWithMs);
        if (!start.isValid()) start = QDateTime::fromString(*bookTime, Qt::ISODate);
        if (!start.isValid()) {
            log.warning(QStringLiteral("Table %1 -> ERROR parsing time: Invalid date format %2").arg(tableText, *bookTime));
            continue;
        }
        // The duration is in minutes and addSecs wants seconds: 90 minutes become 5400.
        const QDateTime end = start.addSecs(mark.duration * 60);
        // The comparisons go by the instant, so a local start and the UTC now can be set against
        // each other.
        const bool within2h = start > now && start < windowEnd;
        // At 18:00 a booking from 17:30 for 60 minutes is running, as it ends at 18:30; one from
        // 16:30 for 60 minutes has ended.
        const bool running = start < now && end > now;
        // Whole minutes until the start, for the log messages alone; -30 for a booking that began
        // half an hour ago.
        const qint64 minutes = (start.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) / 60000;
        if (within2h || running) {
            // The id is converted only here, so a bad table id gives a warning just for bookings
            // that would have reserved a table now.
            const std::optional<qint64> tableId = wholeNumber(tableValue);
            if (!tableId) {
                log.warning(QStringLiteral("Table %1 -> ERROR parsing time: table id is not an integer").arg(tableText));
                continue;
            }
            mark.bookingId = presentText(booking, "uuid");
            mark.bookingTime = *bookTime;
            mark.customerName = presentText(booking, "name");
            mark.customerPhone = presentText(booking, "phone");
            log.debug(QStringLiteral("Table %1 -> RESERVED (status: %2, within2h: %3, active: %4, starts in %5min)")
                          .arg(tableText, mark.status, yesNo(within2h), yesNo(running), QString::number(minutes)));
            // This must come before the insert, or the id would be found already and never be
            // listed.
            if (!reserved.contains(*tableId)) reservedOrder.append(*tableId);
            // insert replaces an earlier mark, so of several fitting bookings for one table the
            // last in the list is the one shown.
            reserved.insert(*tableId, mark);
        } else if (end < now) {
            log.debug(QStringLiteral("Table %1 -> SKIP (booking already ended)").arg(tableText));
        } else {
            log.debug(QStringLiteral("Table %1 -> SKIP (booking too far: %2min away, need <120min)")
                          .arg(tableText, QString::number(minutes)));
        }
    }
    QStringList reservedIds;
    for (qint64 id : reservedOrder) reservedIds << QString::number(id);
    log.info(QStringLiteral("FINAL - Found %1 reserved tables: [%2]")
                 .arg(QString::number(reserved.size()), reservedIds.join(QStringLiteral(", "))));

    // A ticket names the table by its properties id and a booking by the element's own id: the
    // two id spaces never stand in for each other. Occupied wins over reserved.
    TableHierarchyResponse out;
    out.floors = std::move(in.floors);
    // The elements are changed in place, hence the non-const references. An element with neither a
    // ticket nor a booking keeps what readFloors gave it.
    for (FloorHierarchy& floor : out.floors) {
        for (RoomModel& room : floor.rooms) {
            for (TableElement& element : room.elements) {
                const auto occupant = occupied.constFind(element.properties.id);
                if (occupant != occupied.constEnd()) {
                    log.debug(QStringLiteral("Element %1 (props.id: %2) -> OCCUPIED (has active ticket, fromOther: %3)")
                                  .arg(QString::number(element.id), QString::number(element.properties.id),
                                       yesNo(occupant->last().fromOtherRegister)));
                    // The whole list is handed over, not just the last ticket. The continue that
                    // follows keeps the booking fields below from being written over an occupied
                    // table.
                    seatOccupants(element, *occupant);
                    continue;
                }
                const auto booking = reserved.constFind(element.id);
                if (booking == reserved.constEnd()) continue;
                const ReservationMark& mark = *booking;
                log.debug(QStringLiteral("Element %1 (props.id: %2) -> RESERVED (status: %3)")
                              .arg(QString::number(element.id), QString::number(element.properties.id), mark.status));
                element.status = TableStatus::reserved;
                element.bookingId = mark.bookingId;
                element.bookingTime = mark.bookingTime;
                element.bookingCustomerName = mark.customerName;
                element.bookingCustomerPhone = mark.customerPhone;
                element.bookingGuests = mark.guests;
                element.bookingDuration = mark.duration;
                element.bookingStatus = mark.status;
            }
        }
    }
    // The lists go out whole, including the bookings that reserved no table. They are moved only
    // now that the passes above are done with them.
    out.tickets = std::move(in.tickets);
    out.occupants = std::move(occupants);
    out.bookings = std::move(in.bookings);
    return out;
}

// Turns floors, rooms and elements into one list of rows, in the order of the hierarchy. An unset
// filter lets everything through; with both set, a row must pass both.
QList<TableModel> TableRemoteDataSourceImpl::flatten(const TableHierarchyResponse& hierarchy,
                                                     const std::optional<QString>& floorId,
                                                     const std::optional<QString>& status) {
    QList<TableModel> rows;
    for (const FloorHierarchy& floor : hierarchy.floors) {
        const QString floorText = QString::number(floor.id);
        if (floorId && *floorId != floorText) continue;
        for (const RoomModel& room : floor.rooms) {
            for (const TableElement& element : room.elements) {
                TableModel row;
                // The properties id, which is the one tickets refer to, and not the element's own
                // id that bookings use. A row's id can thus be compared with
                // TableOccupant::tableId.
                row.id = QString::number(element.properties.id);
                row.name = element.properties.label;
                row.number = QString::number(element.properties.numbering);
                row.capacity = element.capacity();
                row.status = TableStatusX::wire(element.status);
                // Only the asked status is put in lower case, so the caller's spelling is free
                // while the match relies on wire() giving lower case.
                if (status && row.status != status->toLower()) continue;
                row.floorId = floorText;
                row.floorName = floor.floorName;
                row.posX = element.properties.x;
                row.posY = element.properties.y;
                row.width = element.properties.width;
                row.height = element.properties.height;
                row.shape = element.type;
                row.currentTicketId = element.currentTicketId;
                row.currentTicketNumber = element.currentTicketNumber;
                row.occupiedByCashRegisterId = element.occupiedByCashRegisterId;
                row.occupiedByCashRegisterName = element.occupiedByCashRegisterName;
                row.occupiedByStaffId = element.occupiedByStaffId;
                row.occupiedByStaffName = element.occupiedByStaffName;
                row.angle = element.properties.angle;
                row.radius = element.properties.radius;
                row.roomId = QString::number(room.id);
                row.roomName = room.title;
                rows.append(row);
            }
        }
    }
    return rows;
}

// Collects MarkInputs request by request and marks the floors at the end. The requests run in
// sequence, each awaited before the next is sent. Only the hierarchy answer is indispensable; the
// bookings and the register names have fallbacks.
QCoro::Task<TableHierarchyResponse> TableRemoteDataSourceImpl::getTableHierarchy() {
    const Window window = windowAt(appClock().now());
    const QString start = windowText(window.start);
    const QString end = windowText(window.end);
    // The first pair in the message is today alone, one day in from the start of the window; the
    // second pair is the three-day range that is really sent.
    _log.debug(QStringLiteral("Date range - local: %1 to %2, sending: %3 to %4")
                   .arg(windowText(window.start.addSecs(86400)), windowText(window.start.addSecs(2 * 86400)), start, end));

    const QJsonObject hierarchyBody{{QStringLiteral("startDate"), start},
                                    {QStringLiteral("endDate"), end},
                                    {QStringLiteral("ticketStatus"), QJsonArray{QStringLiteral("OPEN"), QStringLiteral("DRAFT"),
                                                                                QStringLiteral("open"), QStringLiteral("draft")}}};
    // Tasks are named locals: g++ 12 destroys temporaries of a co_await expression twice.
    auto hierarchyRequest = remote::post(_client, QStringLiteral("/tables/table-hierarchy-search"), hierarchyBody);
    const remote::Outcome answered = co_await std::move(hierarchyRequest);
    checkSent(_log, answered, kHierarchyUnexpected);

    MarkInputs inputs;
    QJsonObject answer;
    // Everything that goes wrong while reading ends in the same general error. That includes the
    // ServerException thrown here for a bad status: its text and status reach the log's
    // description at most, not the caller.
    try {
        const QJsonValue body = answered.response->json();
        const QJsonValue tickets = body.isObject() ? body.toObject().value(QLatin1String("tickets")) : QJsonValue();
        _log.info(QStringLiteral("Hierarchy response tickets count: %1").arg(tickets.isArray() ? tickets.toArray().size() : 0));
        if (answered.response->status != 200 && answered.response->status != 201)
            throw ServerException(QStringLiteral("Failed to fetch table hierarchy"), answered.response->status);
        answer = asJsonMap(body);
        const Logger elements(QStringLiteral("TableHierarchy"));
        // Elements that can't be parsed are reported through the callback and logged under a
        // logger name of their own.
        inputs.floors = TableHierarchyResponse::readFloors(
            answer, [&elements](const QString& error) { elements.warning(QStringLiteral("Failed to parse element: ") + error); });
        inputs.tickets = answerObjects(answer, "tickets");
    } catch (...) {
        failUnexpected(_log, kHierarchyUnexpected, std::current_exception());
    }

    const QJsonObject searchBody{{QStringLiteral("startDate"), start}, {QStringLiteral("endDate"), end}};
    auto searchRequest = remote::post(_client, QStringLiteral("/bookings/search"), searchBody);
    const remote::Outcome searched = co_await std::move(searchRequest);
    try {
        // The failures kept in the outcome are thrown again inside this try, so that a failed
        // request and an unreadable answer take the same way into the fallback.
        if (searched.error) throw *searched.error;
        if (searched.other) std::rethrow_exception(searched.other);
        // Another status throws nothing here: the bookings stay empty and the fallback below is
        // not used.
        if (searched.response->status == 200 || searched.response->status == 201) {
            inputs.bookings = bookingsOfDay(BookingRemoteDataSourceImpl::answerList(searched.response->json()), window.today);
            _log.info(QStringLiteral("Fetched %1 bookings with status for today (after local filter)").arg(inputs.bookings.size()));
        }
    } catch (...) {
        _log.warning(QStringLiteral("Failed to fetch bookings with status, using table-hierarchy data - ") +
                     describeError(std::current_exception()));
        try {
            // These bookings come from the first answer and skip bookingsOfDay, so the list may
            // hold other days too. The marks are still limited by the time window in
            // markHierarchy. If this list can't be read either, the whole operation fails.
            inputs.bookings = answerObjects(answer, "bookings");
        } catch (...) {
            failUnexpected(_log, kHierarchyUnexpected, std::current_exception());
        }
    }

    // Asked for after the first two requests, so it is the register of this moment. Without a
    // callback, or when it gives nothing, the id stays unset.
    inputs.ownCashRegisterId = _cashRegisterId ? _cashRegisterId() : std::nullopt;
    _log.info(QStringLiteral("Current cash register ID: ") +
              (inputs.ownCashRegisterId ? QString::number(*inputs.ownCashRegisterId) : QStringLiteral("null")));

    ApiRequest registers;
    registers.path = QStringLiteral("/cashRegisters");
    auto registersRequest = remote::send(_client, registers);
    const remote::Outcome named = co_await std::move(registersRequest);
    try {
        if (named.error) throw *named.error;
        if (named.other) std::rethrow_exception(named.other);
        if (named.response->status == 200 || named.response->status == 201) {
            const QJsonValue body = named.response->json();
            QJsonArray list;
            // The list is either the body itself or its "data" member; an absent or null "data"
            // leaves it empty.
            if (body.isArray()) {
                list = body.toArray();
            } else if (const std::optional<QJsonValue> data = json::present(asJsonMap(body), "data")) {
                list = json::array(*data, QStringLiteral("data"));
            }
            for (const QJsonValue& item : list) {
                const QJsonObject entry = asJsonMap(item);
                const std::optional<qint64> id = json::read(entry, "id", json::integer);
                const std::optional<QString> name = presentText(entry, "name");
                // An entry lacking an id or a name is left out; for a repeated id the later name
                // replaces the earlier one.
                if (id && name) inputs.cashRegisterNames.insert(*id, *name);
            }
        }
        _log.info(QStringLiteral("Loaded %1 cash register names").arg(inputs.cashRegisterNames.size()));
    } catch (...) {
        // Names are a nicety: the plan goes on without them, or with those inserted before the
        // failure.
        _log.warning(QStringLiteral("Failed to fetch cash register names: ") + describeError(std::current_exception()));
    }

    // The clock is read again because the requests took time: the two-hour window counts from now,
    // not from the moment the date range was computed. The seated bookings are fetched this late
    // for the same reason.
    inputs.now = appClock().now();
    if (_seatedBookings) inputs.seatedBookingIds = _seatedBookings();
    TableHierarchyResponse hierarchy;
    try {
        hierarchy = markHierarchy(std::move(inputs), _log);
    } catch (...) {
        failUnexpected(_log, kHierarchyUnexpected, std::current_exception());
    }
    _log.info(QStringLiteral("Fetched %1 tables in %2 floors").arg(hierarchy.tableCount()).arg(hierarchy.floors.size()));
    co_return hierarchy;
}

// The default for sources that don't override it: it sends nothing and reports no occupants,
// whatever the table.
QCoro::Task<QList<TableOccupant>> TableRemoteDataSource::getTableOccupants(qint64) { co_return QList<TableOccupant>(); }

// Asks afresh for the open tickets at one table, through the same search and date range as the
// full plan. It reads the tickets alone and sends neither the bookings nor the register request.
QCoro::Task<QList<TableOccupant>> TableRemoteDataSourceImpl::getTableOccupants(qint64 tableId) {
    const Window window = windowAt(appClock().now());
    const QJsonObject body{{QStringLiteral("startDate"), windowText(window.start)},
                           {QStringLiteral("endDate"), windowText(window.end)},
                           {QStringLiteral("ticketStatus"), QJsonArray{QStringLiteral("OPEN"), QStringLiteral("DRAFT"),
                                                                       QStringLiteral("open"), QStringLiteral("draft")}}};
    auto request = remote::post(_client, QStringLiteral("/tables/table-hierarchy-search"), body);
    const remote::Outcome answered = co_await std::move(request);
    checkSent(_log, answered, kCheckUnexpected);
    QList<TableOccupant> found;
    try {
        if (answered.response->status != 200 && answered.response->status != 201)
            throw ServerException(QStringLiteral("Failed to check table"), answered.response->status);
        const std::optional<qint64> own = _cashRegisterId ? _cashRegisterId() : std::nullopt;
        for (const QJsonObject& ticket : answerObjects(asJsonMap(answered.response->json()), "tickets")) {
            // The map of register names is passed empty, since this check doesn't load them.
            const std::optional<TableOccupant> occupant = occupantOf(ticket, own, {}, _log);
            // The id to compare with is the table's properties id. Several matches are all
            // returned, in the order of the answer.
            if (occupant && occupant->tableId == tableId) found << *occupant;
        }
    } catch (...) {
        failUnexpected(_log, kCheckUnexpected, std::current_exception());
    }
    _log.info(QStringLiteral("Table %1 checked: %2 open tickets").arg(tableId).arg(found.size()));
    co_return found;
}

QCoro::Task<QList<FloorModel>> TableRemoteDataSourceImpl::getFloors() {
    ApiRequest request;
    request.path = QStringLiteral("/tables/floors");
    auto floorsRequest = remote::send(_client, request);
    const remote::Outcome outcome = co_await std::move(floorsRequest);
    checkSent(_log, outcome, kFloorsUnexpected);
    QList<FloorModel> floors;
    try {
        // Here 200 alone is accepted, while the searches also take 201. The exception is caught
        // below and leaves as the general floors error.
        if (outcome.response->status != 200)
            throw ServerException(QStringLiteral("Failed to fetch floors"), outcome.response->status);
        const QJsonValue body = outcome.response->json();
        const QJsonValue list = body.isArray() ? body : asJsonMap(body).value(QLatin1String("data"));
        auto [skipped, read] = parseListLenient<FloorModel>(QStringLiteral("FloorModel"), json::array(list, QStringLiteral("data")),
                                                            &FloorModel::fromJson);
        // Floors that can't be read are counted and left out, so one bad entry doesn't empty the
        // list.
        if (skipped > 0) _log.warning(QStringLiteral("skipped %1 unparsable floors").arg(skipped));
        floors = std::move(read);
    } catch (...) {
        failUnexpected(_log, kFloorsUnexpected, std::current_exception());
    }
    _log.info(QStringLiteral("Fetched %1 floors").arg(floors.size()));
    co_return floors;
}

QCoro::Task<QList<TableModel>> TableRemoteDataSourceImpl::getTables(std::optional<QString> floorId,
                                                                   std::optional<QString> status) {
    // The filters don't shorten the work: the full hierarchy is loaded with its three requests and
    // filtered afterwards.
    auto load = caught(getTableHierarchy());
    const Caught<TableHierarchyResponse> loaded = co_await std::move(load);
    // Any failure of the hierarchy, a mapped transport error included, is replaced by the general
    // tables error. Past this line the value is set and can be read.
    if (loaded.error) failUnexpected(_log, kTablesUnexpected, loaded.error);
    QList<TableModel> rows = flatten(*loaded.value, floorId, status);
    _log.info(QStringLiteral("Fetched %1 tables from hierarchy").arg(rows.size()));
    co_return rows;
}

}  // namespace quenla
