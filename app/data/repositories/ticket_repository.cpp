/*
 * Reads and opens tickets over two stores, the back office reached through _remote and the cached
 * copies in _local, and turns exceptions into Failure values at the public edge. Reads fall back
 * on the cache or lay this till's unsent copies over the server's list, while creation goes to the
 * back office under names kept in _unsettledCreations and falls back to an offline ticket. The
 * shared steps decide whether a ticket may be sent now, queue what must wait, and record whose
 * ticket it is. They lean on shared state: the queue, the reader's asked waits, and the counters
 * of changes sent and on their way. Those counters must be noted before a read and compared after
 * it, since other work can run while a coroutine is suspended.
 */
#include "data/repositories/ticket_repository.h"

#include "core/network/change_road.h"
#include "core/network/network_info_service.h"
#include "core/utils/clock.h"
#include "core/utils/stable_hash.h"

#include <QSet>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QUuid>

#include <atomic>

namespace quenla {

// The three unsettled stores are given the same box store as the reader and differ from each other
// only by their kind text, so those texts must stay distinct. The initializers use the parameters,
// not other members, so they do not depend on the order in which members are declared.
TicketRepositoryImpl::TicketRepositoryImpl(OwnerRecordProvider currentOwnerRecord, TicketLocalDataSource& local,
                                           NetworkInfoService& network, OperationQueueBox& queue,
                                           TicketRemoteDataSource& remote)
    : _currentOwnerRecord(std::move(currentOwnerRecord)),
      _local(local),
      _network(network),
      _queue(queue),
      _remote(remote),
      _reader(remote, &local.boxStore()),
      _unsettledRefunds(&local.boxStore(), QStringLiteral("refund")),
      _unsettledSplits(&local.boxStore(), QStringLiteral("split")),
      _unsettledCreations(&local.boxStore(), QStringLiteral("retry_ticket_creation")) {}

// ---- shared steps ----

Failure TicketRepositoryImpl::_failure(std::exception_ptr failed, const QString& failMessage) const {
    // Rethrowing lets one chain of handlers sort an exception captured elsewhere. Handlers are
    // tried from the top, so a more specific type must stand above any base of it. An unknown
    // outcome keeps its own failure type together with the answered status, because the caller
    // must not take it for a change that was not made.
    try {
        std::rethrow_exception(failed);
    } catch (const OutcomeUnknownException& e) {
        _log.warning(QStringLiteral("%1: it may have been made - %2").arg(failMessage, e.message()));
        return OutcomeUnknownFailure(e.message(), answeredStatusOf(failed));
    } catch (const NotMadeException& e) {
        _log.warning(QStringLiteral("%1: read back as not made - %2").arg(failMessage, e.message()));
        return ServerFailure(e.message());
    } catch (const ServerException& e) {
        _log.error(QStringLiteral("%1 - %2").arg(failMessage, e.message()));
        return ServerFailure(e.message());
    } catch (const NetworkException& e) {
        _log.warning(QStringLiteral("%1, no connection - %2").arg(failMessage, e.message()));
        return NetworkFailure(e.message());
    } catch (const CacheException& e) {
        _log.error(QStringLiteral("Cache error - ") + e.message());
        return CacheFailure(e.message());
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("Unexpected error - ") + errorText(e));
    } catch (...) {
        _log.error(QStringLiteral("Unexpected error - unknown error"));
    }
    // Reached only from the last two handlers: the user sees failMessage, while the exception's
    // own text goes to the log alone.
    return ServerFailure(failMessage);
}

// Gathers the hints a read by _reader gets: the uuid used here and up to two moments near which
// the ticket may be dated, its cached creation time and the time it was sent. With an empty
// localUuid the ticket goes by the same uuid in both places.
TicketPlace TicketRepositoryImpl::_placeOf(const QString& ticketUuid, const QString& localUuid,
                                           std::optional<QDateTime> sentAt) const {
    TicketPlace place;
    place.here = localUuid.isEmpty() ? ticketUuid : localUuid;
    std::optional<TicketModel> cached;
    try {
        cached = _local.getTicketById(place.here);
    } catch (const std::exception& error) {
        // A cache that cannot be read costs only the creation date as a hint; the read itself
        // still goes ahead.
        _log.warning(QStringLiteral("ticket %1 not read from the cache - %2").arg(place.here, errorText(error)));
    }
    if (cached) {
        // A createdAt that does not parse gives an invalid date and is left out, so place.around
        // holds valid moments only and may be empty.
        const QDateTime made = QDateTime::fromString(cached->createdAt, Qt::ISODateWithMs);
        if (made.isValid()) place.around << made;
    }
    if (sentAt && sentAt->isValid()) place.around << *sentAt;
    return place;
}

QCoro::Task<TicketThere> TicketRepositoryImpl::_readHeld(QString ticketUuid, QString localUuid, std::optional<QDateTime> sentAt) {
    auto reading = _reader.read(ticketUuid, _placeOf(ticketUuid, localUuid, sentAt));
    co_return co_await std::move(reading);
}

// The throwing form of the wait check, for steps that are about to send. It reports the change as
// not made and passes on the milliseconds left, so it has to run before anything of the ticket
// goes out.
void TicketRepositoryImpl::_refuseWhileWaiting(const QString& here) const {
    if (const std::optional<qint64> left = _reader.waitLeftMs(here)) {
        _log.info(QStringLiteral("Ticket %1 waits %2 ms more, as the back office asked; nothing of it goes").arg(here).arg(*left));
        throw NotMadeException(kWaitAsked, left);
    }
}

// The same question as _refuseWhileWaiting, answered as a value for callers that return a Failure
// instead of throwing; nullopt means no wait is running.
std::optional<Failure> TicketRepositoryImpl::_waitFailure(const QString& ticketUuid) const {
    if (!_reader.waitLeftMs(ticketUuid)) return std::nullopt;
    return ServerFailure(kWaitAsked);
}

// Compares guest and line uuids only, so the uuid of anything nested deeper in a line gives false,
// as does a copy without guests.
bool TicketRepositoryImpl::holdsPart(const TicketModel& copy, const QString& uuid) {
    for (const TicketGuestModel& guest : copy.guests) {
        if (guest.uuid == uuid) return true;
        for (const TicketProductModel& line : guest.products)
            if (line.uuid == uuid) return true;
    }
    return false;
}

// True when a change must be kept here instead of being sent now. One queued operation is enough:
// a later change sent directly would overtake the earlier ones still in the queue.
bool TicketRepositoryImpl::_localOnly(const QString& ticketUuid) const {
    if (!_network.isOnline()) return true;
    if (isOfflineTicket(ticketUuid)) return true;
    // Nothing of a ticket goes while the back office asked to wait: kept for the replay.
    if (_reader.waitLeftMs(ticketUuid)) return true;
    if (_queue.hasAny(ticketUuid)) return true;
    return _switching.contains(ticketUuid);
}

// Tells whether a copy just read may miss a change of this till. Both tests are needed: with
// sentBefore 4, a change that began and ended during the read leaves _onTheirWay at 0 but
// _changesSent at 5, and one that began before the read and is still going leaves the count at 4
// but _onTheirWay above 0.
bool TicketRepositoryImpl::_mayLackOwnChange(const QString& ticketUuid, quint64 sentBefore) const {
    return _onTheirWay.value(ticketUuid) > 0 || _changesSent.value(ticketUuid) != sentBefore;
}

// Gives a copy only when it can replace the one here without losing anything; every doubt or
// failure becomes nullopt. The uuid is taken by value because it is used again after the
// suspension, when a caller's reference might be gone.
QCoro::Task<std::optional<TicketModel>> TicketRepositoryImpl::readBackOffice(QString ticketUuid) {
    if (_localOnly(ticketUuid) || waitsForReplay(ticketUuid)) co_return std::nullopt;
    // Must be noted before the read starts; taken after the await it would equal the current count
    // and hide a change sent in between.
    const quint64 sentBefore = _changesSent.value(ticketUuid);
    try {
        auto read = _remote.getTicketById(ticketUuid);
        TicketModel ticket = co_await std::move(read);
        if (_mayLackOwnChange(ticketUuid, sentBefore)) {
            _log.info(QStringLiteral("Ticket %1 read while a change of this till was on its way: not taken").arg(ticketUuid));
            co_return std::nullopt;
        }
        co_return ticket;
    } catch (const std::exception& error) {
        _log.info(QStringLiteral("Ticket %1 not read from the back office - %2").arg(ticketUuid, errorText(error)));
    } catch (...) {
        _log.info(QStringLiteral("Ticket %1 not read from the back office").arg(ticketUuid));
    }
    co_return std::nullopt;
}

// Unlike readBackOffice it reads even while edits wait here, and reports that through editsWait
// instead of withholding the copy. The outcome tells a back office that could not be reached from
// one that failed to give the ticket. Offline, or for a ticket made here, no read is tried and the
// copy goes back as constructed.
QCoro::Task<TicketRepository::BackOfficeCopy> TicketRepositoryImpl::readBackOfficeCopy(QString ticketUuid) {
    BackOfficeCopy copy;
    if (!_network.isOnline() || isOfflineTicket(ticketUuid)) co_return copy;
    // Set before the read, so that it holds on the failing paths too; after a good read it can
    // only turn from false to true.
    copy.editsWait = _localOnly(ticketUuid) || waitsForReplay(ticketUuid);
    const quint64 sentBefore = _changesSent.value(ticketUuid);
    std::exception_ptr failed;
    try {
        auto read = _remote.getTicketById(ticketUuid);
        copy.ticket = co_await std::move(read);
        copy.outcome = BackOfficeCopy::Outcome::read;
        // A change of this till still on its way may not be in it yet: its lines may differ.
        copy.editsWait = copy.editsWait || _mayLackOwnChange(ticketUuid, sentBefore);
        co_return copy;
    } catch (...) {
        failed = std::current_exception();
    }
    // Only a read that never reached the back office is the offline road; any answer it gave
    // (or none after it went) is a back office that is there and could not say.
    const bool unreached = reachedNothing(failed);
    _log.info(QStringLiteral("Ticket %1 not read from the back office (%2) - %3")
                  .arg(ticketUuid, unreached ? u"unreachable" : u"answered", describeError(failed)));
    copy.outcome = unreached ? BackOfficeCopy::Outcome::unreachable : BackOfficeCopy::Outcome::failed;
    co_return copy;
}

// Looks at what is stored for the ticket, not at the connection or an asked wait as _localOnly
// does. Pending runner data counts even when the operation queue is empty.
bool TicketRepositoryImpl::waitsForReplay(const QString& ticketUuid) const {
    return isOfflineTicket(ticketUuid) || _queue.hasAny(ticketUuid) || _local.getPendingRunnerData(ticketUuid).has_value();
}

// Case does not matter, so "in" and "IN_THE_INSTITUTION" give the same type. An unknown code gives
// nullopt, which _createTicketOffline stores as a ticket without a type instead of failing the
// sale.
std::optional<TicketType> TicketRepositoryImpl::_parseTicketType(const QString& code) {
    const QString upper = code.toUpper();
    if (upper == QLatin1String("IN_THE_INSTITUTION") || upper == QLatin1String("IN")) return TicketType::IN_THE_INSTITUTION;
    if (upper == QLatin1String("TAKEAWAY")) return TicketType::TAKEAWAY;
    if (upper == QLatin1String("DELIVERY")) return TicketType::DELIVERY;
    return std::nullopt;
}

// Makes the owner record fit to store: the institution token is replaced by its digest, so the
// token itself is not written with the ticket. A token that is not a string leaves null there.
QJsonObject TicketRepositoryImpl::digestOwner(const QJsonObject& owner) {
    const QJsonValue token = owner.value(QStringLiteral("institution"));
    QJsonValue digest;  // null without a token
    if (token.isString())
        digest = secretDigest(token.toString());
    const auto entry = [&owner](const char* key) {
        const QJsonValue value = owner.value(QLatin1String(key));
        // QJsonObject drops a key whose value is undefined, so a missing field is turned into null
        // to keep all three keys in the record.
        return value.isUndefined() ? QJsonValue() : value;
    };
    return QJsonObject{{QStringLiteral("institution"), digest},
                       {QStringLiteral("cashRegisterId"), entry("cashRegisterId")},
                       {QStringLiteral("staffId"), entry("staffId")}};
}

qint64 TicketRepositoryImpl::_ms() { return appClock().now().toMSecsSinceEpoch(); }

QString TicketRepositoryImpl::_stamp() {
    // The counter keeps two stamps of the same millisecond apart, as in 5000-1 and 5000-2. It
    // starts again with the process, so a stamp is unique within one run and relies on the clock
    // across runs.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("%1-%2").arg(_ms()).arg(++counter);
}

// A part added to a ticket made here keeps the caller's offline id; on a ticket the back office
// knows it gets a random uuid in the plain form without braces.
QString TicketRepositoryImpl::_newIdentifier(const QString& ticketUuid, const QString& offlineId) {
    if (isOfflineTicket(ticketUuid)) return offlineId;
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void TicketRepositoryImpl::_queueOperation(const QString& ticketUuid, const QJsonObject& operation) {
    // A ticket made here has no operation list: the replay creates it on the back office from its
    // stored copy, so a queued operation would repeat what that copy already holds.
    if (isOfflineTicket(ticketUuid)) return;
    _queue.append(ticketUuid, operation);
}

// The pending mark is written before the owner is awaited, so a stop in between still leaves the
// ticket marked for the replay. Each write has its own handler: losing one is logged and does not
// prevent the other or fail the caller.
QCoro::Task<void> TicketRepositoryImpl::_markQueued(QString ticketUuid) {
    try {
        _local.markTicketForSync(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("pending mark of %1 not stored - %2").arg(ticketUuid, errorText(error)));
    }
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);
    try {
        _local.saveTicketOwner(ticketUuid, digestOwner(owner));
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("owner record of %1 not stored - %2").arg(ticketUuid, errorText(error)));
    }
}

// Stores the ticket, its owner record, the queued operation and the cleaned field edits through
// one call, so the copy here and the work owed for it are handed over together. Passing no
// operation leaves the queue record untouched.
QCoro::Task<void> TicketRepositoryImpl::_writeLocally(TicketModel ticket, std::optional<QJsonObject> operation) {
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);
    QMap<QString, QJsonObject> records;
    records.insert(TicketLocalDataSource::ownerKey(ticket.uuid), digestOwner(owner));
    if (operation && !isOfflineTicket(ticket.uuid)) {
        QJsonArray ops;
        // The record replaces the whole list, so the operations already queued are copied first
        // and the new one goes last, which keeps the order in which they were made. The queue is
        // read after the owner's await and nothing suspends before the save, so an operation added
        // during that await is not lost.
        for (const QJsonObject& op : _queue.operations(ticket.uuid)) ops.append(op);
        ops.append(*operation);
        records.insert(OperationQueueBox::storageKey(ticket.uuid), QJsonObject{{QStringLiteral("ops"), ops}});
    }
    // Deferred comments of lines the ticket no longer has go with the write: the back office
    // would refuse them once the lines are deleted there.
    QStringList removes;
    if (std::optional<QJsonObject> fields = _local.getOfflineFieldUpdates(ticket.uuid)) {
        // Lines are matched by guest and line together, so a deferred comment is also dropped when
        // its line now stands under another guest.
        QSet<std::pair<QString, QString>> lines;
        for (const TicketGuestModel& guest : ticket.guests)
            for (const TicketProductModel& line : guest.products) lines.insert({guest.uuid, line.uuid});
        bool dropped = false;
        // keys() returns a list of its own, so removing entries from the object inside the loop
        // does not disturb the iteration.
        for (const QString& key : fields->keys()) {
            if (!key.startsWith(QLatin1String("productComment_")) || !fields->value(key).isObject()) continue;
            const QJsonObject edit = fields->value(key).toObject();
            const std::pair<QString, QString> line{edit.value(QStringLiteral("guestUuid")).toString(),
                                                   edit.value(QStringLiteral("productUuid")).toString()};
            if (lines.contains(line)) continue;
            fields->remove(key);
            dropped = true;
        }
        const QString fieldsKey = TicketLocalDataSource::fieldsKey(ticket.uuid);
        // A record left empty, or holding nothing but updatedAt, carries no edit and is deleted.
        // For example, productComment_a with updatedAt loses its record once that line is gone,
        // while a second edit beside them makes it be rewritten instead. If nothing was dropped
        // the stored record is not touched.
        if (dropped && (fields->isEmpty() || fields->keys() == QStringList{QStringLiteral("updatedAt")}))
            removes << fieldsKey;
        else if (dropped)
            records.insert(fieldsKey, *fields);
    }
    _local.saveTicketWithRecords(ticket, records, true, removes);
}

// ---- reading ----

QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::getTicketById(QString ticketUuid) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Fetching ticket ") + ticketUuid);
        const std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
        // A cached copy counts as complete only if it has guests; one without them is a fallback,
        // used when the back office cannot give the full ticket. Because a cached copy with guests
        // wins at once, a caller that needs the back office's present state must use
        // readBackOffice or readBackOfficeCopy.
        if (cached && !cached->guests.isEmpty()) {
            _log.info(QStringLiteral("Found ticket #%1 with %2 guests in cache").arg(cached->number).arg(cached->guests.size()));
            co_return *cached;
        }
        if (_network.isOnline()) {
            std::optional<TicketModel> fetched;
            QString apiError;
            try {
                auto task = _remote.getTicketById(ticketUuid);
                fetched = co_await std::move(task);
            } catch (const std::exception& error) {
                apiError = errorText(error);
            }
            if (fetched) {
                _log.info(QStringLiteral("Fetched ticket #%1 from API").arg(fetched->number));
                try {
                    _local.saveTicket(*fetched);
                } catch (const std::exception& error) {
                    // Failing to cache does not spoil the read: the fetched ticket is still
                    // returned.
                    _log.warning(QStringLiteral("Failed to cache ticket - ") + errorText(error));
                }
                TicketModel answer = *fetched;
                co_return answer;
            }
            _log.warning(QStringLiteral("API fetch failed, falling back to cache - ") + apiError);
        }
        if (!cached) {
            _log.warning(QStringLiteral("Ticket %1 not found in cache or API").arg(ticketUuid));
            co_return std::unexpected(ServerFailure(QStringLiteral("Ticket not found")));
        }
        _log.info(QStringLiteral("Returning cached ticket #%1 (without full details)").arg(cached->number));
        co_return *cached;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to fetch ticket")));
}

// Lays this till's pending tickets over the server's list. The server's order stays, a pending
// copy may replace its row, and tickets made here that the server does not list are appended if
// the filter accepts them. For example, server rows A and B with pending B, holding unsent edits,
// and offline C give A, the local B, then C.
QList<TicketModel> TicketRepositoryImpl::_localCopiesForPending(const QList<TicketModel>& server,
                                                                const std::function<bool(const TicketModel&)>& filter) {
    QList<TicketModel> pending;
    try {
        pending = _local.getPendingSyncTickets();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("replay queue not read, the list as the server gave it - ") + errorText(error));
        return server;
    }
    if (pending.isEmpty()) return server;
    QHash<QString, TicketModel> local;
    for (const TicketModel& t : pending) local.insert(t.uuid, t);

    QList<TicketModel> merged;
    QSet<QString> onServer;
    for (const TicketModel& remote : server) {
        onServer.insert(remote.uuid);
        const auto found = local.constFind(remote.uuid);
        if (found != local.constEnd()) {
            // The status is compared first; the queue is read only when the status alone does not
            // decide for the local copy.
            bool takeLocal = localOutranksServer(found->status, remote.status);
            if (!takeLocal) {
                try {
                    // Queued edits or field edits kept here: the copy here shows them.
                    takeLocal = _local.hasUnsentEdits(remote.uuid);
                } catch (const std::exception& error) {
                    _log.warning(QStringLiteral("queue of %1 not read - %2").arg(remote.uuid, errorText(error)));
                    takeLocal = true;  // an unreadable queue may hold edits the server list lacks
                }
            }
            merged << (takeLocal ? *found : remote);
        } else {
            merged << remote;
        }
    }
    // A pending ticket that was not made here and is missing from the server's list is not added,
    // so the list does not bring back what the back office left out.
    for (const TicketModel& t : pending)
        if (isOfflineTicket(t.uuid) && !onServer.contains(t.uuid) && filter(t)) merged << t;
    return merged;
}

QCoro::Task<Result<QList<TicketModel>>> TicketRepositoryImpl::getTickets(std::optional<QString> status,
                                                                         std::optional<QDateTime> startDate,
                                                                         std::optional<QDateTime> endDate) {
    std::exception_ptr failed;
    try {
        if (_network.isOnline()) {
            std::optional<QList<TicketModel>> fetched;
            try {
                auto task = _remote.getTickets(status, startDate, endDate);
                fetched = co_await std::move(task);
            } catch (const ServerException& error) {
                _log.warning(QStringLiteral("Remote fetch failed, falling back to cache - ") + error.message());
            } catch (const NetworkException& error) {
                _log.warning(QStringLiteral("Network error, falling back to cache - ") + error.message());
            } catch (const TimeoutException& error) {
                // The link broke under the read: a network error; a time-out goes on as a failure.
                if (!linkBroke(error)) throw;
                _log.warning(QStringLiteral("Network error, falling back to cache - ") + error.message());
            }
            // Empty only after a handled connection or server error, which leads on to the cache.
            // An empty list from the server is still an answer and does not fall back.
            if (fetched) {
                _local.saveTickets(*fetched);
                _log.info(QStringLiteral("Fetched %1 tickets from remote").arg(fetched->size()));
                const std::function<bool(const TicketModel&)> all = [](const TicketModel&) { return true; };
                QList<TicketModel> merged = _localCopiesForPending(*fetched, all);
                co_return merged;
            }
        }
        QList<TicketModel> cached = _local.getTickets();
        _log.info(QStringLiteral("Fetched %1 tickets from cache").arg(cached.size()));
        co_return cached;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to fetch tickets")));
}

// For callers that must know the list came from the back office: there is no fallback to the
// cache, and no pending copies are merged in. Being offline is a failure here, not an empty list.
QCoro::Task<Result<QList<TicketModel>>> TicketRepositoryImpl::getTicketsStrict() {
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(QStringLiteral("No network connection")));
    std::exception_ptr failed;
    try {
        auto task = _remote.getTickets(std::nullopt, std::nullopt, std::nullopt);
        QList<TicketModel> tickets = co_await std::move(task);
        _local.saveTickets(tickets);
        _log.info(QStringLiteral("strict read: %1 tickets").arg(tickets.size()));
        co_return tickets;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to fetch tickets")));
}

QCoro::Task<Result<int>> TicketRepositoryImpl::getPendingSyncCount() {
    std::exception_ptr failed;
    try {
        const int count = _local.countPendingSyncTickets();
        co_return count;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to get pending sync count")));
}

// ---- creating ----

QCoro::Task<TicketModel> TicketRepositoryImpl::_createTicketOffline(QString type, QString number,
                                                                    std::optional<qint64> tableId) {
    TicketModel ticket;
    // A random part: two tills, or a clock stepped back, must never name two sales alike, as
    // the back office's create is idempotent on the name the replay derives from it.
    ticket.uuid = QStringLiteral("offline-%1-%2").arg(_ms()).arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString guestUuid = QStringLiteral("guest-") + _stamp();
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);
    ticket.number = number;
    ticket.status = TicketStatus::OPEN;
    ticket.type = _parseTicketType(type);
    ticket.tableId = tableId;
    const QJsonValue staff = owner.value(QStringLiteral("staffId"));
    // A missing or non-numeric staffId becomes 0.
    ticket.staffId = staff.isDouble() ? staff.toInteger() : 0;
    ticket.createdAt = appClock().now().toUTC().toString(Qt::ISODateWithMs);
    // The ticket starts with one guest and no lines. Having a guest also makes getTicketById
    // accept the cached copy as complete.
    ticket.guests << TicketGuestModel{guestUuid, {}};
    // No operation goes with it: the stored ticket itself is what the replay will create.
    auto save = _writeLocally(ticket, std::nullopt);
    co_await std::move(save);
    _log.info(QStringLiteral("Created offline ticket #%1 (UUID: %2)").arg(ticket.number, ticket.uuid));
    co_return ticket;
}

// Runs in this order: take up or drop the names of an unsettled attempt, read that attempt back,
// store the names, send, then settle the entry. A failure to reach the back office ends in an
// offline ticket; an unknown outcome ends in a failure with the names kept for the next try.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::createTicket(QString type, QString number,
                                                                    std::optional<qint64> tableId) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Creating ticket (type: %1, number: %2)").arg(type, number));
        if (!_network.isOnline()) {
            auto task = _createTicketOffline(type, number, tableId);
            TicketModel ticket = co_await std::move(task);
            co_return ticket;
        }
        // One set of names per creation of a kind at a table while its outcome is unsettled (on
        // disk): a retry after a lost answer, also after a restart, names the ticket the back
        // office may already hold, reads it back first, and never opens a second one. Only a sale
        // of the same login and shift takes it up, and only while nobody put lines on it.
        UnsettledEntries& unsettled = _unsettledCreations;
        const QString kKey = QStringLiteral("key");
        // The entry is keyed by type and table, so type TAKEAWAY without a table gives "TAKEAWAY"
        // and an empty second part, while table 12 gives 12 there. The number is not part of the
        // key: a retry under another number still finds the first attempt.
        const QString creation = type + u'\n' + (tableId ? QString::number(*tableId) : QString());
        const QString scope = _saleScope ? _saleScope() : QString();
        // The names: the ticket's uuid, its first guest's, its number, the sale's scope and when
        // the creation first went (the back office may date the ticket so).
        const QString fresh = QStringList{QUuid::createUuid().toString(QUuid::WithoutBraces),
                                          QUuid::createUuid().toString(QUuid::WithoutBraces), number, scope,
                                          appClock().now().toUTC().toString(Qt::ISODateWithMs)}
                                  .join(u'\n');
        const std::optional<QJsonObject> kept = unsettled.get(creation);
        const QString keptNames = kept ? kept->value(kKey).toString() : QString();
        QStringList names = (keptNames.isEmpty() ? fresh : keptNames).split(u'\n');
        // fresh holds newly made uuids, so a difference from it means the names came from a kept
        // entry. value(3) is an empty string if the entry has no such part, which then matches
        // only an empty scope.
        if (names.join(u'\n') != fresh && names.value(3) != scope) {
            _log.info(QStringLiteral("Ticket %1 tried before is another login's or shift's; a new one is made").arg(names.value(0)));
            unsettled.remove(creation);
            names = fresh.split(u'\n');
        }
        const auto readBackOf = [this](QString uuid, QString sentAt) {
            return std::function<QCoro::Task<std::optional<TicketModel>>()>(
                [this, uuid, sentAt]() -> QCoro::Task<std::optional<TicketModel>> {
                    // The captures live in the function object, not in the coroutine's frame, and
                    // the earlier read below drops that object before it awaits the task. QCoro
                    // tasks start at once, so the captures are read before the first suspension;
                    // whatever is needed after the await must be copied into a local.
                    const QDateTime sent = QDateTime::fromString(sentAt, Qt::ISODateWithMs);
                    auto reading = _readHeld(uuid, {}, sent.isValid() ? std::optional<QDateTime>(sent) : std::nullopt);
                    const TicketThere there = co_await std::move(reading);
                    // Not knowing is kept apart from not being there: an empty copy lets the
                    // creation go, while an unknown one throws, so no ticket is sent on a guess.
                    if (there.isUnknown()) std::rethrow_exception(there.unknownError(QStringLiteral("The new ticket")));
                    co_return there.copy;
                });
        };
        std::optional<TicketModel> made;
        if (names.join(u'\n') != fresh) {
            auto earlier = readBackOf(names.value(0), names.value(4))();
            // If this read throws, the entry stays, so the next try asks about the same ticket
            // again. If it finds nothing, the creation goes out under the kept names, not fresh
            // ones.
            made = co_await std::move(earlier);
            // Closed there since (at another till, at the shift's end), or holding lines another
            // till put on it: not this sale's ticket; this creation goes under names of its own.
            const bool taken = made && std::ranges::any_of(made->guests, [](const TicketGuestModel& g) { return !g.products.isEmpty(); });
            if (made && (isFinal(made->status) || taken)) {
                _log.info(QStringLiteral("Ticket %1 tried before is closed or in use there; a new one is made").arg(made->uuid));
                unsettled.remove(creation);
                made.reset();
                // The number goes back to the caller's as well, since fresh carries it; until then
                // keptNumber is the one used at the first attempt.
                names = fresh.split(u'\n');
            }
        }
        const QString uuid = names.value(0);
        const QString guestUuid = names.value(1);
        const QString keptNumber = names.value(2, number);
        const std::function<QCoro::Task<std::optional<TicketModel>>()> madeThere = readBackOf(uuid, names.value(4));
        std::exception_ptr notSent;
        if (!made) {
            // On its way: a start after a kill reads it back before it makes another.
            unsettled.put(creation, QJsonObject{{kKey, names.join(u'\n')}});
            try {
                const std::function<QCoro::Task<TicketModel>()> send = [this, tableId, keptNumber, type, uuid, guestUuid] {
                    return _remote.createTicket(tableId, keptNumber, type, uuid, guestUuid);
                };
                auto sending = _sendTicketChange(uuid, Change<TicketModel>{QStringLiteral("Ticket ") + uuid, send, madeThere});
                made = co_await std::move(sending);
            } catch (const NetworkException&) {
                // Only remembered here, because C++ does not allow co_await inside a handler and
                // the offline creation must be awaited.
                notSent = std::current_exception();
            } catch (const OutcomeUnknownException&) {
                // Leaves the entry in place: the ticket may exist, and the kept names are the only
                // way for a retry to find it.
                throw;
            } catch (...) {
                // Any other error settles the attempt as not made, so its names are dropped and
                // the next try starts with new ones.
                unsettled.remove(creation);
                throw;
            }
        }
        // Reached with a ticket made or found, or with the sending failed for want of a
        // connection; either way the names are settled. Leaving them would make the next sale of
        // this type and table take up this ticket.
        unsettled.remove(creation);
        if (made) {
            TicketModel ticket = *made;
            _local.saveTicket(ticket);
            _log.info(QStringLiteral("Created ticket #%1 with guest %2")
                          .arg(ticket.number, ticket.guests.isEmpty() ? QString() : ticket.guests.first().uuid));
            co_return ticket;
        }
        _log.warning(QStringLiteral("transport failure on create — creating offline (%1)").arg(describeError(notSent)));
        auto task = _createTicketOffline(type, number, tableId);
        TicketModel ticket = co_await std::move(task);
        co_return ticket;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to create ticket")));
}

// A missing record, a comment that is not text and an empty comment all give nullopt, so a value
// returned here always has something in it.
std::optional<QString> TicketRepositoryImpl::_loadPendingRunnerComment(const QString& ticketUuid) {
    const std::optional<QJsonObject> record = _local.getOfflineCompletionData(_pendingRunnerCommentKey(ticketUuid));
    if (!record) return std::nullopt;
    const QJsonValue comment = record->value(QStringLiteral("comment"));
    if (!comment.isString() || comment.toString().isEmpty()) return std::nullopt;
    return comment.toString();
}

}  // namespace quenla
