#pragma once

// What the back office holds of one ticket, read for the evidence of a change: the one reader
// every read-back of a ticket goes through, on the cashier's roads and in the replay. Its answer
// is closed (held with the copy, absent, or unknown); what a 404 means is decided here alone.

#include "core/utils/logger.h"
#include "data/datasources/local/unsettled_entries.h"
#include "data/models/ticket_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quenla {

class BoxStoreService;
class TicketRemoteDataSource;

struct TicketThere {
    enum class Holds {
        // Its copy was read (by its uuid, or on the list of tickets of its time).
        held,
        // It answered 404 and was not on the list of tickets of its time, at reads at least
        // `TicketThereReader::kAbsentForMs` apart: it is not there.
        absent,
        // Nothing tells: an error answer or none, a read asked to wait, or not there for too
        // short a time to tell a passing fault (a restart, a proxy, a replica behind) from a loss.
        unknown,
    };
    Holds holds = Holds::unknown;
    std::optional<TicketModel> copy;
    // Unknown: the wait the back office asked for before the ticket is read or sent again.
    std::optional<qint64> retryAfterMs;
    QString why;

    bool isHeld() const { return holds == Holds::held; }
    bool isAbsent() const { return holds == Holds::absent; }
    bool isUnknown() const { return holds == Holds::unknown; }
    // Unknown as an error: OutcomeUnknownException with the wait, for a change read back by it.
    std::exception_ptr unknownError(const QString& what) const;
};

// Where a ticket stands: its uuid on this till (its waits are kept under it; empty: the uuid
// read) and when it came about (made, its creation sent), to find it on the list of tickets
// around then (empty: now).
struct TicketPlace {
    QString here;
    QList<QDateTime> around;
};

class TicketThereReader {
public:
    // Absent only once a 404 and the list agree at reads this far apart.
    static constexpr qint64 kAbsentForMs = 2 * 60 * 1000;
    // Reads of it further apart than this start the count again: two passing faults a day apart
    // do not make a loss.
    static constexpr qint64 kAbsenceLapsesMs = 60 * 60 * 1000;
    // The list of tickets is read this far either side of each time the ticket came about.
    static constexpr qint64 kAroundMs = 10 * 60 * 1000;
    // The longest wait kept for a ticket, as long as the longest Retry-After taken.
    static constexpr qint64 kLongestWaitMs = 60 * 60 * 1000;

    // `boxes`: where absences and waits are kept across restarts (none: memory only).
    TicketThereReader(TicketRemoteDataSource& remote, BoxStoreService* boxes);

    // Never throws, but for a store's fault.
    QCoro::Task<TicketThere> read(QString uuid, TicketPlace place = {});

    // The wait left (ms) before anything of the ticket goes or is read again; none when it may.
    std::optional<qint64> waitLeftMs(const QString& here) const;
    // The back office asked to wait so long before anything more of the ticket.
    void waitFor(const QString& here, qint64 ms);
    // The wait the error carries (a Retry-After), when it carries one.
    void noteWaitOf(const QString& here, const std::exception_ptr& error);
    // The ticket is made again or left the till: what was seen of its absence is forgotten.
    void forget(const QString& uuid);

private:
    QCoro::Task<std::optional<TicketModel>> _listed(QString uuid, QList<QDateTime> around);
    // The wait of `ms` from `from`, with how long it was asked, so a clock set back cannot lengthen it.
    void _keepWait(const QString& here, const QDateTime& from, qint64 ms) const;

    TicketRemoteDataSource& _remote;
    // "absent:<uuid>" {"since", "last"}: when a read first and last found it not there.
    mutable UnsettledEntries _absences;
    // "ticket_wait:<here>" {"until", "asked"}: the back office's Retry-After, as a time and in ms.
    mutable UnsettledEntries _waits;
    Logger _log{QStringLiteral("TicketThere")};
};

}  // namespace quenla
