/*
 * Asks the back office whether a ticket is there and answers held, absent or not known. A read
 * first honours any wait the back office asked for, then fetches the ticket by its uuid, and on a
 * 404 looks for it in the listings of its time. Only misses that go on long enough, with no long
 * gap between them, turn into absent; other failures stay unknown. Waits and absences are kept in
 * two stores between reads, the waits under the place key and the absences under the uuid.
 */
#include "data/repositories/ticket_there_reader.h"

#include "core/errors/exceptions.h"
#include "core/errors/failed_request.h"
#include "core/utils/clock.h"
#include "data/datasources/remote/ticket_remote_data_source.h"

#include <QJsonObject>

#include <algorithm>

namespace quenla {

namespace {

QString isoText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }
// A missing or non-string value gives an invalid date, so callers test isValid() before they
// reckon with it.
QDateTime fromIso(const QJsonValue& value) { return QDateTime::fromString(value.toString(), Qt::ISODateWithMs); }

TicketThere unknownThere(QString why, std::optional<qint64> retryAfterMs = std::nullopt) {
    TicketThere there;
    there.why = std::move(why);
    there.retryAfterMs = retryAfterMs;
    return there;
}

}  // namespace

// The text joins the caller's words with why, and the wait travels in the fate, so whoever catches
// the error can still find how long to hold off.
std::exception_ptr TicketThere::unknownError(const QString& what) const {
    OutcomeUnknownException unknown(QStringLiteral("%1 cannot be read back: %2").arg(what, why));
    RequestFate fate = RequestFate::noAnswer();
    fate.retryAfterMs = retryAfterMs;
    unknown.setFate(fate);
    return std::make_exception_ptr(unknown);
}

TicketThereReader::TicketThereReader(TicketRemoteDataSource& remote, BoxStoreService* boxes)
    : _remote(remote), _absences(boxes, QStringLiteral("absent")), _waits(boxes, QStringLiteral("ticket_wait")) {}

// Although const, this tidies the store: a wait that has run out or has no readable end is
// removed, and nullopt then means a request may go.
std::optional<qint64> TicketThereReader::waitLeftMs(const QString& here) const {
    const std::optional<QJsonObject> kept = _waits.get(here);
    if (!kept) return std::nullopt;
    const QDateTime now = appClock().now();
    const QDateTime until = fromIso(kept->value(QStringLiteral("until")));
    const qint64 left = until.isValid() ? now.msecsTo(until) : 0;
    if (left <= 0) {
        _waits.remove(here);
        return std::nullopt;
    }
    // More left than was asked: the clock was set back since. The wait runs from now, as asked.
    const qint64 asked = std::clamp<qint64>(kept->value(QStringLiteral("asked")).toInteger(kLongestWaitMs), 1, kLongestWaitMs);
    // For example, 5000 ms asked and the clock then set back a minute leaves 65000 by the clock:
    // more than 5000, so the end is rewritten to now plus 5000 and 5000 is returned.
    if (left <= asked) return left;
    _keepWait(here, now, asked);
    return asked;
}

void TicketThereReader::waitFor(const QString& here, qint64 ms) {
    if (here.isEmpty() || ms <= 0) return;
    ms = std::min(ms, kLongestWaitMs);
    // A shorter wait never cuts a longer one: with 8000 ms left, 5000 changes nothing, while 12000
    // replaces it. The cap comes first, so the comparison uses the length that would be stored.
    if (const std::optional<qint64> left = waitLeftMs(here); left && *left >= ms) return;
    _log.info(QStringLiteral("The back office asked to wait %1 ms before ticket %2 goes or is read again").arg(ms).arg(here));
    _keepWait(here, appClock().now(), ms);
}

void TicketThereReader::_keepWait(const QString& here, const QDateTime& from, qint64 ms) const {
    // The length is stored beside the end because the end alone could not show that the clock was
    // set back.
    _waits.put(here, QJsonObject{{QStringLiteral("until"), isoText(from.addMSecs(ms))}, {QStringLiteral("asked"), ms}});
}

void TicketThereReader::noteWaitOf(const QString& here, const std::exception_ptr& error) {
    if (const std::optional<qint64> wait = retryAfterOf(error)) waitFor(here, *wait);
}

void TicketThereReader::forget(const QString& uuid) { _absences.remove(uuid); }

// Returns nullopt only when each window was listed without a match; a listing that fails throws
// instead, so a failure is not mistaken for a miss. The arguments are taken by value because they
// must outlive the suspensions.
QCoro::Task<std::optional<TicketModel>> TicketThereReader::_listed(QString uuid, QList<QDateTime> around) {
    const QDateTime now = appClock().now().toUTC();
    if (around.isEmpty()) around << now;
    // One window around each time, those that overlap read as one.
    std::sort(around.begin(), around.end());
    QList<std::pair<QDateTime, QDateTime>> windows;
    for (const QDateTime& t : std::as_const(around)) {
        const QDateTime start = t.toUTC().addMSecs(-kAroundMs);
        const QDateTime end = t.toUTC().addMSecs(kAroundMs);
        // Sorted times mean only the last window can overlap the next. Neighbours up to twice
        // kAroundMs apart share one request.
        if (!windows.isEmpty() && start <= windows.last().second)
            windows.last().second = std::max(windows.last().second, end);
        else
            windows.append({start, end});
    }
    for (const auto& [start, end] : std::as_const(windows)) {
        auto listing = _remote.getTickets(std::nullopt, start, end);
        const QList<TicketModel> tickets = co_await std::move(listing);
        for (const TicketModel& t : tickets)
            if (t.uuid == uuid) co_return t;
    }
    co_return std::nullopt;
}

QCoro::Task<TicketThere> TicketThereReader::read(QString uuid, TicketPlace place) {
    const QString here = place.here.isEmpty() ? uuid : place.here;
    if (const std::optional<qint64> left = waitLeftMs(here))
        co_return unknownThere(QStringLiteral("the back office asked to wait %1 ms more").arg(*left), left);
    // The error is carried out of the handler because C++ allows no co_await inside a catch, and
    // the 404 path has to await the listing.
    std::exception_ptr failed;
    try {
        auto reading = _remote.getTicketById(uuid);
        TicketThere there;
        there.holds = TicketThere::Holds::held;
        there.copy = co_await std::move(reading);
        forget(uuid);
        co_return there;
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        failed = std::current_exception();
    }
    // Noted before the status is looked at, so a wait sent with any of these failures holds back
    // the next read.
    noteWaitOf(here, failed);
    if (answeredStatusOf(failed) != 404) {
        _log.warning(QStringLiteral("Ticket %1 not read - %2").arg(uuid, describeError(failed)));
        co_return unknownThere(describeError(failed), retryAfterOf(failed));
    }
    // Not there now: a restart, a proxy or a replica behind, or lost. The list of tickets of its
    // time, and the time, tell.
    std::optional<TicketModel> listed;
    try {
        auto listing = _listed(uuid, place.around);
        listed = co_await std::move(listing);
    } catch (const CacheException&) {
        throw;
    } catch (...) {
        const std::exception_ptr unlisted = std::current_exception();
        noteWaitOf(here, unlisted);
        _log.warning(QStringLiteral("Ticket %1 answered 404 and the tickets cannot be listed - %2").arg(uuid, describeError(unlisted)));
        co_return unknownThere(QStringLiteral("not read, not listed: ") + describeError(unlisted), retryAfterOf(unlisted));
    }
    if (listed) {
        _log.warning(QStringLiteral("Ticket %1 answered 404 and is listed: it is there").arg(uuid));
        // Being listed ends the run of misses, so a later 404 starts counting from zero.
        forget(uuid);
        TicketThere there;
        there.holds = TicketThere::Holds::held;
        there.copy = std::move(listed);
        co_return there;
    }
    const QDateTime now = appClock().now().toUTC();
    const std::optional<QJsonObject> seen = _absences.get(uuid);
    QDateTime since = seen ? fromIso(seen->value(QStringLiteral("since"))) : QDateTime();
    const QDateTime last = seen ? fromIso(seen->value(QStringLiteral("last"))) : QDateTime();
    // The count starts again when there is no readable record, when the last miss is older than
    // kAbsenceLapsesMs, or when the start lies in the future after a clock change. Failures other
    // than a confirmed miss leave the record alone, so a long outage lets it lapse.
    if (!since.isValid() || !last.isValid() || last.msecsTo(now) > kAbsenceLapsesMs || since > now) since = now;
    // Stored before the verdict, so this miss counts for the next read. A first miss gives a span
    // of 0; one exactly kAbsentForMs after the start is already enough for absent.
    _absences.put(uuid, QJsonObject{{QStringLiteral("since"), isoText(since)}, {QStringLiteral("last"), isoText(now)}});
    if (since.msecsTo(now) < kAbsentForMs) {
        _log.warning(QStringLiteral("The back office does not show ticket %1 (since %2); not taken as gone yet").arg(uuid, isoText(since)));
        co_return unknownThere(QStringLiteral("not on the back office now (since %1)").arg(isoText(since)));
    }
    _log.warning(QStringLiteral("The back office no longer holds ticket %1 (absent since %2)").arg(uuid, isoText(since)));
    TicketThere there;
    there.holds = TicketThere::Holds::absent;
    there.why = QStringLiteral("absent since ") + isoText(since);
    co_return there;
}

}  // namespace quenla
