// Field edits of TicketRepositoryImpl: the ticket's comment, client, staff, type and table,
// and a line's comment. In local mode, and online when the back office's answer may hide it
// (none, 5xx, 408, 429) and the ticket read back does not show it made, they record a deferred
// field edit ("fields_<uuid>") that the replay sends; the ticket's closing waits for it.
#include "data/repositories/ticket_repository.h"

#include "core/errors/exceptions.h"
#include "core/network/change_road.h"
#include "core/network/network_info_service.h"

#include <memory>

namespace quenla {

namespace {

// Field names are also the keys under which deferred values are queued and settled turns are
// recorded. A queued edit is found, replaced and dropped only if the same spelling is used at each
// of those places.
const QString kClientId = QStringLiteral("clientId");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kTableId = QStringLiteral("tableId");

// Keys a comment by guest and product, so edits of two lines on one ticket wait and overtake each
// other separately. Guest g1 with product p1 gives productComment_g1_p1. The two-argument arg
// fills both places in one pass, so a percent sign inside an id is not taken for a place marker.
QString lineCommentField(const QString& guestUuid, const QString& productUuid) {
    return QStringLiteral("productComment_%1_%2").arg(guestUuid, productUuid);
}

}  // namespace

// Makes the edit on the cached ticket and queues its value in the same save, together with the
// digested owner record. Nothing is awaited between the second read of the ticket and the save, so
// no other coroutine of this thread can slip an edit in between and have it overwritten.
// Exceptions of the store go through to the caller; only a ticket that is not cached comes back as
// a failure.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::_fieldLocally(QString ticketUuid, QString field,
                                                                     QJsonValue value,
                                                                     std::function<void(TicketModel&)> apply) {
    // Asked first so that the owner record is not fetched for a ticket that cannot be edited here.
    if (!_local.getTicketById(ticketUuid)) co_return std::unexpected(ticketNotCached());
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);
    // Read again: other edits may have landed while the owner record was read.
    const std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
    // The ticket may have left the cache while the owner record was awaited.
    if (!cached) co_return std::unexpected(ticketNotCached());
    TicketModel changed = *cached;
    apply(changed);
    QMap<QString, QJsonObject> records;
    records.insert(TicketLocalDataSource::ownerKey(ticketUuid), digestOwner(owner));
    _local.saveTicketWithField(changed, field, value, records);
    co_return changed;
}

// Common road of the comment, client, staff and type edits. A local-only ticket goes straight to
// the deferred edit. Otherwise the change is sent, and its outcome decides: made, the keep
// callback merges it into the cache; possibly made or never arrived, it is queued; anything else
// comes back as a failure, with nothing queued or cached by this method. applyLocal serves the
// queued case and keep the answered one, so both must set the same field.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::_changeField(QString ticketUuid, FieldDescription description,
                                                                    QJsonValue deferredValue,
                                                                    std::function<void(TicketModel&)> applyLocal,
                                                                    std::function<QCoro::Task<TicketModel>()> remoteCall,
                                                                    FieldKeep keep) {
    // Captures copies, and _fieldLocally takes its arguments by value, so the task it returns does
    // not lean on this method's variables.
    const std::function<QCoro::Task<Result<TicketModel>>()> offline = [this, ticketUuid, description, deferredValue,
                                                                       applyLocal] {
        _log.info(description.localLog);
        return _fieldLocally(ticketUuid, description.field, deferredValue, applyLocal);
    };
    // Carries a caught exception out of its handler: co_await is not allowed inside a catch block,
    // and keeping the edit for the replay has to await.
    std::exception_ptr failed;
    std::optional<TicketModel> answer;
    // Taken before the first wait, so turns follow the order in which edits began and not the
    // order in which answers arrive. Say edit A has turn 5 and edit B turn 6. If B settles first,
    // A later finds 6 > 5 and leaves B's value alone.
    const quint64 turn = _takeFieldEditTurn();
    // A later edit of the field has settled: its value stands, here and at the back office.
    const auto overtaken = [&]() -> std::optional<TicketModel> {
        // Not a plain question: when the edit is not overtaken, this call records its turn as
        // settled. Ask only once the outcome is known and the value is about to be cached or
        // queued.
        if (!_fieldEditOvertaken(ticketUuid, description.field, turn)) return std::nullopt;
        _log.info(QStringLiteral("the %1 edit of %2 was overtaken by a later one").arg(description.field, ticketUuid));
        try {
            if (std::optional<TicketModel> now = _local.getTicketById(ticketUuid)) return now;
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
        }
        // Fallbacks in order: the cached ticket, which has the later value, then this edit's own
        // answer, then a bare ticket with just its uuid. After a failed send there is no answer,
        // so the bare ticket is the last resort.
        if (answer) return answer;
        TicketModel placeholder;
        placeholder.uuid = ticketUuid;
        return placeholder;
    };
    try {
        if (!description.firstLog.isEmpty()) _log.info(description.firstLog);
        // Inside the try so that an exception from the local store ends as a failure result and
        // does not escape from the task.
        if (_localOnly(ticketUuid)) {
            auto task = offline();
            Result<TicketModel> result = co_await std::move(task);
            co_return result;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed) {
        // An answer that may hide the edit: the ticket read back tells whether it was made. A
        // later edit of the field settled meanwhile: its value stands, this one is not sent again.
        const std::function<QCoro::Task<std::optional<TicketModel>>()> readBack =
            [this, ticketUuid, description, turn]() -> QCoro::Task<std::optional<TicketModel>> {
            auto reading = _readHeld(ticketUuid);
            const TicketThere theirs = co_await std::move(reading);
            // A ticket that could not be read tells nothing about the edit. Returning an empty
            // optional here would claim that it was not made, so the error is raised instead.
            if (!theirs.isHeld()) std::rethrow_exception(theirs.unknownError(description.field));
            // Only looks at the settled turn and does not record its own, because this edit is
            // still under way. When a later edit has settled, the copy is returned as if this one
            // were made, which keeps the older value from being sent again.
            if (description.tookEffect(*theirs.copy) || _laterFieldEditSettled(ticketUuid, description.field, turn)) co_return theirs.copy;
            co_return std::nullopt;
        };
        try {
            // The result is either the answer to the request or the copy returned by readBack; the
            // code below treats both alike.
            auto sending = _sendTicketChange(ticketUuid, Change<TicketModel>{QStringLiteral("The %1 edit of %2").arg(description.field, ticketUuid), remoteCall,
                                                          readBack, HeldThere::aMomentAgo});
            answer = co_await std::move(sending);
        } catch (...) {
            failed = std::current_exception();
        }
        if (failed && (failedRequestOf(failed) == FailedRequest::mayHaveBeenMade || reachedNothing(failed))) {
            // Checked before queueing: an older value put in the queue now would be replayed over
            // the later one.
            if (std::optional<TicketModel> later = overtaken()) co_return *later;
            // Not sent, not made, or it cannot be told: kept here and sent once the back office
            // answers (it sets a value, so a second time changes nothing); the closing waits for it.
            _log.info(QStringLiteral("the %1 edit of %2 is kept for the replay - %3").arg(description.field, ticketUuid, describeError(failed)));
            auto task = _queueOnBrokenLink<TicketModel>(ticketUuid, failureFromException(failed, {}).message(), offline);
            Result<TicketModel> result = co_await std::move(task);
            co_return result;
        }
    }
    if (!failed) {
        try {
            // Comes before the queue and the cache are touched. A late answer to an older edit
            // must neither drop the value a newer edit has queued nor overwrite the one it has
            // cached.
            if (std::optional<TicketModel> later = overtaken()) co_return *later;
            // A value kept here before is older than this one.
            _dropDeferredField(ticketUuid, description.field);
            // The copy as it is now: other edits may have been cached while the answer came.
            std::optional<TicketModel> now;
            // The back office already has the edit, so an unreadable cache must not turn it into a
            // failure. The copy stays empty and keep works from the answer alone.
            try {
                now = _local.getTicketById(ticketUuid);
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
            }
            const auto [kept, save] = keep(now, *answer);
            if (save) {
                // A failed save is only logged, for the same reason: the change has been made at
                // the back office, and the caller still gets the merged ticket.
                try {
                    _local.saveTicket(kept);
                } catch (const std::exception& error) {
                    _log.warning(QStringLiteral("Failed to update local cache - ") + errorText(error));
                }
            }
            TicketModel out = kept;
            co_return out;
        } catch (...) {
            failed = std::current_exception();
        }
    }
    // Reached only with an exception in hand, since the made, queued and local paths have all
    // returned by now.
    co_return std::unexpected(_failure(failed, description.failMessage));
}

// Clears one queued field after a newer value has been made, otherwise the replay would send the
// old value over it. The store is given the field together with the value just read. Nothing
// happens when the field is not queued, and a store error is only logged because the edit itself
// has succeeded.
void TicketRepositoryImpl::_dropDeferredField(const QString& ticketUuid, const QString& field) {
    try {
        const std::optional<QJsonObject> fields = _local.getOfflineFieldUpdates(ticketUuid);
        if (!fields || !fields->contains(field)) return;
        _local.removeSentFieldUpdates(ticketUuid, QJsonObject{{field, fields->value(field)}});
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("the queued field %1 was not cleared for %2 - %3").arg(field, ticketUuid, errorText(error)));
    }
}

// Tests for the key and not for a value: a removed client is queued as JSON null, which is still
// an edit that waits.
bool TicketRepositoryImpl::fieldEditWaits(const QString& ticketUuid, const QString& field) const {
    const std::optional<QJsonObject> fields = _local.getOfflineFieldUpdates(ticketUuid);
    return fields && fields->contains(field);
}

// Looks without changing anything, for use while an edit is still being sent. A field that no edit
// has settled reads as 0, and 0 is never greater than an unsigned turn. The line break between
// ticket and field keeps two different pairs from running together into one key.
bool TicketRepositoryImpl::_laterFieldEditSettled(const QString& ticketUuid, const QString& field, quint64 turn) const {
    return _fieldEditsSettled.value(ticketUuid + QLatin1Char('\n') + field) > turn;
}

// Tests and records in one step. A missing entry starts at 0, so the first edit to settle takes
// the place. With 6 recorded, turn 5 gets true and the record stays at 6; turn 7 gets false and
// the record becomes 7. The comparison is strict, so an edit is not overtaken by its own turn.
bool TicketRepositoryImpl::_fieldEditOvertaken(const QString& ticketUuid, const QString& field, quint64 turn) {
    quint64& settled = _fieldEditsSettled[ticketUuid + QLatin1Char('\n') + field];
    if (settled > turn) return true;
    settled = turn;
    return false;
}

// Any queued field of the ticket counts, whichever it is.
bool TicketRepositoryImpl::_fieldEditsOwed(const QString& ticketUuid) const {
    return _local.getOfflineFieldUpdates(ticketUuid).has_value();
}

QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::changeComment(QString ticketUuid, QString comment) {
    // The empty first text means that no line is logged at the start. In the read-back a missing
    // comment equals an empty one, so clearing a comment is recognised as made when the back
    // office returns none.
    const FieldDescription description{{}, QStringLiteral("Changing comment offline for ") + ticketUuid, QStringLiteral("comment"),
                                       QStringLiteral("Failed to change comment"),
                                       [comment](const TicketModel& t) { return t.comment.value_or(QString()) == comment; }};
    const std::function<void(TicketModel&)> apply = [comment](TicketModel& t) { t.comment = comment; };
    const std::function<QCoro::Task<TicketModel>()> remote = [this, comment, ticketUuid] {
        return _remote.changeComment(comment, ticketUuid);
    };
    // Puts the comment on the copy cached now and leaves the answer unused, so other edits cached
    // while the request was out are kept.
    const FieldKeep keep = [comment, ticketUuid](const std::optional<TicketModel>& cached, const TicketModel&) {
        if (cached) {
            TicketModel t = *cached;
            t.comment = comment;
            return std::pair{t, true};
        }
        // Nothing cached: a stand-in that carries the comment, not stored.
        TicketModel placeholder;
        placeholder.uuid = ticketUuid;
        placeholder.status = TicketStatus::DRAFT;
        placeholder.comment = comment;
        // Not stored, because readers of the cache would take this nearly empty ticket for the
        // real one.
        return std::pair{placeholder, false};
    };
    const QJsonValue value(comment);
    auto task = _changeField(ticketUuid, description, value, apply, remote, keep);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

// An empty clientId removes the client. The read-back compares the optionals themselves, so a
// removal counts as made only when the ticket has no client at all.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::changeClient(QString ticketUuid, std::optional<qint64> clientId) {
    const QString shown = clientId ? QString::number(*clientId) : QStringLiteral("null");
    const FieldDescription description{QStringLiteral("Changing ticket client to ") + shown,
                                       QStringLiteral("Changing client offline for ") + ticketUuid, kClientId,
                                       QStringLiteral("Failed to change ticket client"),
                                       [clientId](const TicketModel& t) { return t.clientId == clientId; }};
    const std::function<void(TicketModel&)> apply = [clientId](TicketModel& t) { t.clientId = clientId; };
    const std::function<QCoro::Task<TicketModel>()> remote = [this, clientId, ticketUuid] {
        return _remote.changeClient(ticketUuid, clientId);
    };
    // Without a cached copy the whole answer is stored; with one, just the client is changed, so
    // that the answer cannot undo other edits made here.
    const FieldKeep keep = [clientId](const std::optional<TicketModel>& cached, const TicketModel& answer) {
        if (!cached) return std::pair{answer, true};
        TicketModel t = *cached;
        t.clientId = clientId;
        return std::pair{t, true};
    };
    // A removal is queued as JSON null under the field's key. The key's presence is what marks the
    // edit as waiting.
    const QJsonValue value = clientId ? QJsonValue(*clientId) : QJsonValue();
    auto task = _changeField(ticketUuid, description, value, apply, remote, keep);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

// The id is set from the request on both the queued and the answered path, while the staff details
// can come only from the back office's answer.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::changeStaff(QString ticketUuid, qint64 staffId) {
    const FieldDescription description{QStringLiteral("Changing ticket staff to %1").arg(staffId),
                                       QStringLiteral("Changing staff offline for ") + ticketUuid, QStringLiteral("staffId"),
                                       QStringLiteral("Failed to change ticket staff"),
                                       [staffId](const TicketModel& t) { return t.staffId == staffId; }};
    const std::function<void(TicketModel&)> apply = [staffId](TicketModel& t) { t.staffId = staffId; };
    const std::function<QCoro::Task<TicketModel>()> remote = [this, staffId, ticketUuid] {
        return _remote.changeStaff(staffId, ticketUuid);
    };
    const FieldKeep keep = [staffId](const std::optional<TicketModel>& cached, const TicketModel& answer) {
        if (!cached) return std::pair{answer, true};
        TicketModel t = *cached;
        t.staffId = staffId;
        // Details are replaced only when the answer brings them; an answer without them does not
        // erase what is cached.
        if (answer.staff) t.staff = answer.staff;
        return std::pair{t, true};
    };
    const QJsonValue value(staffId);
    auto task = _changeField(ticketUuid, description, value, apply, remote, keep);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

// Type and table change together: a ticket that is not dine-in may not hold a table. The rule is
// applied in the local edit, in the sending through _sendType, in the read-back and in the merge,
// and a change to one of these has to be matched in the others.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::changeType(QString ticketUuid, QString type) {
    const std::optional<TicketType> wanted = _parseTicketType(type);
    const FieldDescription description{QStringLiteral("Changing ticket type to ") + type,
                                       QStringLiteral("Changing type offline for ") + ticketUuid, QStringLiteral("type"),
                                       QStringLiteral("Failed to change ticket type"),
                                       // Made only with the table left when it is not dine-in.
                                       [wanted](const TicketModel& t) {
                                           // With no parsed type the edit can never be confirmed
                                           // here. For a type other than dine-in, a ticket that
                                           // has the new type but still shows table 12 counts as
                                           // not made; a missing table, or 0 and below, counts as
                                           // left.
                                           return wanted && t.type == wanted &&
                                                  (*wanted == TicketType::IN_THE_INSTITUTION || t.tableId.value_or(0) <= 0);
                                       }};
    const std::function<void(TicketModel&)> apply = [type](TicketModel& t) {
        t.type = _parseTicketType(type);
        t.leaveTableUnlessDineIn();
    };
    const std::function<QCoro::Task<TicketModel>()> remote = [this, type, ticketUuid] { return _sendType(ticketUuid, type); };
    const FieldKeep keep = [](const std::optional<TicketModel>& cached, const TicketModel& answer) {
        if (!cached) return std::pair{answer, true};
        TicketModel t = *cached;
        // The type is taken from the answer, and the table rule is then applied again to the
        // cached copy, which may still hold the old table.
        if (answer.type) t.type = answer.type;
        t.leaveTableUnlessDineIn();
        return std::pair{t, true};
    };
    const QJsonValue value(type);
    auto task = _changeField(ticketUuid, description, value, apply, remote, keep);
    Result<TicketModel> result = co_await std::move(task);
    co_return result;
}

// Two requests that count as one edit. The type goes first, so a refused type leaves the table as
// it was. An exception from the second step fails the whole edit although the type was answered,
// and a later sending sets both again.
QCoro::Task<TicketModel> TicketRepositoryImpl::_sendType(QString ticketUuid, QString type) {
    auto typing = _remote.changeType(ticketUuid, type);
    const TicketModel answer = co_await std::move(typing);
    auto leaving = _leaveTableUnlessDineIn(ticketUuid, type);
    co_await std::move(leaving);
    co_return answer;
}

QCoro::Task<void> TicketRepositoryImpl::_leaveTableUnlessDineIn(QString ticketUuid, QString type) {
    // A dine-in ticket keeps its table, so no second request is sent.
    if (_parseTicketType(type) == TicketType::IN_THE_INSTITUTION) co_return;
    // By the one road: an answer that may hide it made is read back (off its table: done).
    const std::function<QCoro::Task<Made>()> send = [this, ticketUuid]() -> QCoro::Task<Made> {
        // Table 0 stands for no table; the read-back below accepts 0 or a missing table as left.
        auto leaving = _remote.changeTable(0, ticketUuid);
        co_await std::move(leaving);
        co_return Made{};
    };
    const std::function<QCoro::Task<std::optional<Made>>()> readBack = [this, ticketUuid]() -> QCoro::Task<std::optional<Made>> {
        auto reading = _readHeld(ticketUuid);
        const TicketThere theirs = co_await std::move(reading);
        if (!theirs.isHeld()) std::rethrow_exception(theirs.unknownError(QStringLiteral("table left")));
        if (theirs.copy->tableId.value_or(0) == 0) co_return Made{};
        co_return std::nullopt;
    };
    std::exception_ptr failed;
    try {
        auto leaving = _sendTicketChange(ticketUuid, Change<Made>{QStringLiteral("Table left by ") + ticketUuid, send, readBack, HeldThere::aMomentAgo});
        co_await std::move(leaving);
        _log.info(QStringLiteral("Ticket %1 left its table (type %2)").arg(ticketUuid, type));
        co_return;
    } catch (...) {
        failed = std::current_exception();
    }
    // Refused for good, the type stands; else the type is kept owed with it (both are set again),
    // not before the wait the back office asked for.
    if (failedRequestOf(failed, HeldThere::aMomentAgo) != FailedRequest::refusedForGood) {
        // Raised as not sent even though the type request was answered, so that the caller treats
        // the type edit as still owed. The new exception would lose the wait asked for by the back
        // office, so it is copied over from the original failure.
        NetworkException owed(QStringLiteral("Table not left: ") + failureFromException(failed, {}).message());
        RequestFate fate = RequestFate::notSent();
        fate.retryAfterMs = retryAfterOf(failed);
        owed.setFate(fate);
        throw owed;
    }
    // Returns normally after a final refusal, so _sendType goes on to hand back the answer to the
    // type change.
    _log.warning(QStringLiteral("Ticket %1 keeps its table at the back office, leaving it was refused - %2")
                     .arg(ticketUuid, describeError(failed)));
}

// ---- a line's comment ----

QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::_commentLocally(QString ticketUuid, QString guestUuid,
                                                                              QString productUuid, qint64 quantity,
                                                                              QString comment) {
    const QString notCached = QStringLiteral("Product not found in local cache");
    // Shared because the apply function is copied on its way into _fieldLocally: each copy must
    // write to the one slot that is read here after the wait.
    const auto line = std::make_shared<std::optional<TicketProductModel>>();
    const std::function<void(TicketModel&)> apply = [=](TicketModel& changed) {
        // Emptied at the start so that the slot only ever reflects the ticket copy being edited in
        // this run.
        line->reset();
        for (TicketGuestModel& guest : changed.guests) {
            if (guest.uuid != guestUuid) continue;
            for (TicketProductModel& product : guest.products)
                if (product.uuid == productUuid) {
                    product.quantity = quantity;
                    product.comment = comment;
                    *line = product;
                }
        }
    };
    // The queued value holds the whole edit, with quantity and both ids, because the back office's
    // call takes them together with the comment.
    const QJsonValue value = QJsonObject{{QStringLiteral("comment"), comment},
                                         {QStringLiteral("quantity"), quantity},
                                         {QStringLiteral("guestUuid"), guestUuid},
                                         {QStringLiteral("productUuid"), productUuid}};
    auto task = _fieldLocally(ticketUuid, lineCommentField(guestUuid, productUuid), value, apply);
    const Result<TicketModel> saved = co_await std::move(task);
    if (!saved || !*line) co_return std::unexpected(CacheFailure(notCached));
    co_return **line;
}

// Wraps _commentLocally so that a store error becomes a failure result. changeProductComment calls
// it after its own try block has ended, where an exception would otherwise leave the task.
QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::_saveProductCommentOffline(QString ticketUuid,
                                                                                         QString guestUuid,
                                                                                         QString productUuid,
                                                                                         qint64 quantity,
                                                                                         QString comment) {
    try {
        auto task = _commentLocally(ticketUuid, guestUuid, productUuid, quantity, comment);
        Result<TicketProductModel> result = co_await std::move(task);
        co_return result;
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Failed to save product comment offline - ") + errorText(error));
    }
    co_return std::unexpected(ServerFailure(QStringLiteral("Failed to change product comment")));
}

// Follows the same road as _changeField, but for one line of one guest, and returns that line and
// not the ticket. The key from lineCommentField takes the place of the field name for the queue
// and for the turns.
QCoro::Task<Result<TicketProductModel>> TicketRepositoryImpl::changeProductComment(QString ticketUuid,
                                                                                 QString guestUuid,
                                                                                 QString productUuid,
                                                                                 qint64 quantity, QString comment) {
    // The line as the back office's answer or read-back leaves it, in the cached copy.
    const auto keepLine = [&] {
        // Goes first, and on its own: the older queued comment must be dropped even when the
        // cached ticket is missing or cannot be updated.
        _dropDeferredField(ticketUuid, lineCommentField(guestUuid, productUuid));
        try {
            if (std::optional<TicketModel> cached = _local.getTicketById(ticketUuid)) {
                for (TicketGuestModel& guest : cached->guests) {
                    if (guest.uuid != guestUuid) continue;
                    for (TicketProductModel& product : guest.products)
                        if (product.uuid == productUuid) {
                            // Quantity and comment come from the request, written to the copy as
                            // cached now, so other changes to the ticket survive.
                            product.quantity = quantity;
                            product.comment = comment;
                        }
                }
                _local.saveTicket(*cached);
            }
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Failed to update local cache - ") + errorText(error));
        }
    };
    const quint64 turn = _takeFieldEditTurn();
    // A later comment of the line has settled: its value stands, here and at the back office.
    const auto overtaken = [&]() -> std::optional<TicketProductModel> {
        if (!_fieldEditOvertaken(ticketUuid, lineCommentField(guestUuid, productUuid), turn)) return std::nullopt;
        _log.info(QStringLiteral("the comment edit of line %1 was overtaken by a later one").arg(productUuid));
        try {
            if (const std::optional<TicketModel> now = _local.getTicketById(ticketUuid))
                for (const TicketGuestModel& guest : now->guests)
                    for (const TicketProductModel& product : guest.products)
                        if (guest.uuid == guestUuid && product.uuid == productUuid) return product;
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
        }
        // Has no comment on purpose: this edit's text is not the one that stands, and the later
        // text could not be read.
        TicketProductModel placeholder;
        placeholder.uuid = productUuid;
        placeholder.quantity = quantity;
        return placeholder;
    };
    std::exception_ptr failed;
    // The line is no longer on the ticket the back office holds: it takes no comment.
    const auto lineGone = std::make_shared<bool>(false);
    try {
        if (_localOnly(ticketUuid)) {
            auto local = _commentLocally(ticketUuid, guestUuid, productUuid, quantity, comment);
            Result<TicketProductModel> result = co_await std::move(local);
            co_return result;
        }
        // An answer that may hide the comment: the ticket read back tells whether the line has it
        // (or a later comment of the line settled meanwhile: its value stands).
        const std::function<QCoro::Task<TicketProductModel>()> send = [=, this] {
            return _remote.changeProductComment(comment, guestUuid, productUuid, quantity, ticketUuid);
        };
        const std::function<QCoro::Task<std::optional<TicketProductModel>>()> readBack =
            [=, this]() -> QCoro::Task<std::optional<TicketProductModel>> {
            auto reading = _readHeld(ticketUuid);
            const TicketThere theirs = co_await std::move(reading);
            // Unreadable is not the same as not made, so the error is raised and the outcome stays
            // open.
            if (!theirs.isHeld()) std::rethrow_exception(theirs.unknownError(QStringLiteral("line comment")));
            // The line must match in quantity and in comment, ignoring spaces at either end: "no
            // ice " sent and "no ice" held count as the same. A missing comment equals an empty
            // one. If a later comment has settled, the line is accepted as it is.
            for (const TicketGuestModel& guest : theirs.copy->guests)
                for (const TicketProductModel& product : guest.products)
                    if (guest.uuid == guestUuid && product.uuid == productUuid &&
                        ((product.quantity == quantity && product.comment.value_or(QString()).trimmed() == comment.trimmed()) ||
                         _laterFieldEditSettled(ticketUuid, lineCommentField(guestUuid, productUuid), turn)))
                        co_return product;
            // Separates two cases with no match: a line that is gone can never take the comment,
            // while one still there with another comment gives the empty result, meaning not made.
            if (!holdsPart(*theirs.copy, productUuid)) {
                *lineGone = true;
                // The flag set just above goes through a shared pointer because this function is
                // copied into the change; a bool captured by value would not reach the check after
                // the catch.
                throw NotMadeException(QStringLiteral("The line is no longer on the ticket"));
            }
            co_return std::nullopt;
        };
        auto sending = _sendTicketChange(ticketUuid, Change<TicketProductModel>{QStringLiteral("The comment of line ") + productUuid, send, readBack,
                                                             HeldThere::aMomentAgo});
        const TicketProductModel answer = co_await std::move(sending);
        // The turn is settled before keepLine runs, so a late answer cannot drop or overwrite a
        // newer comment of the line.
        if (std::optional<TicketProductModel> later = overtaken()) co_return *later;
        keepLine();
        co_return answer;
    } catch (...) {
        failed = std::current_exception();
    }
    // A vanished line is ruled out first. Queueing its comment would leave the replay with an edit
    // for a line the back office does not have. Final refusals also pass by and end in the failure
    // below.
    if (!*lineGone && (failedRequestOf(failed) == FailedRequest::mayHaveBeenMade || reachedNothing(failed))) {
        if (std::optional<TicketProductModel> later = overtaken()) co_return *later;
        // Not sent, not made, or it cannot be told: kept here, sent once the back office answers.
        _log.warning(QStringLiteral("product comment kept for the replay - ") + describeError(failed));
        auto saving = _saveProductCommentOffline(ticketUuid, guestUuid, productUuid, quantity, comment);
        Result<TicketProductModel> saved = co_await std::move(saving);
        co_return saved;
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to change product comment")));
}

// ---- table ----

TicketModel TicketRepositoryImpl::_keepMoved(const QString& ticketUuid, qint64 tableId, const TicketModel& answer) {
    // A move still queued from before is older than this one; left in place, the replay would send
    // the ticket back to that table.
    _dropDeferredField(ticketUuid, kTableId);
    // Starting from the answer means there is a ticket to return even when the cache is empty or
    // cannot be read.
    TicketModel kept = answer;
    try {
        if (std::optional<TicketModel> cached = _local.getTicketById(ticketUuid)) {
            // The cached copy is preferred, with just its table changed, so the answer does not
            // undo other edits made here.
            kept = *cached;
            kept.tableId = tableId;
        }
        _local.saveTicket(kept);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Failed to update local cache - ") + errorText(error));
    }
    return kept;
}

// Stricter than the other field edits about being offline: a move is kept for the replay only when
// it may have been made or the read-back showed it not made. One that reached nothing comes back
// as a failure, with the ticket left at its old table here.
QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::changeTable(QString ticketUuid, qint64 tableId) {
    // Returns before a turn is taken, so a move refused here has no effect on the order of other
    // moves.
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
    const quint64 turn = _takeFieldEditTurn();
    // A later move of the ticket has settled: its table stands, here and at the back office.
    const auto overtaken = [&](const std::optional<TicketModel>& answer) -> std::optional<TicketModel> {
        if (!_fieldEditOvertaken(ticketUuid, kTableId, turn)) return std::nullopt;
        _log.info(QStringLiteral("the table move of %1 was overtaken by a later one").arg(ticketUuid));
        try {
            if (std::optional<TicketModel> now = _local.getTicketById(ticketUuid)) return now;
        } catch (const std::exception& error) {
            _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
        }
        // The answer is passed in by the caller, as it exists only after a successful send; the
        // failed path passes none and may end with the bare ticket.
        if (answer) return answer;
        TicketModel placeholder;
        placeholder.uuid = ticketUuid;
        return placeholder;
    };
    std::exception_ptr failed;
    try {
        // An answer that may hide the move: the ticket read back tells where it sits (or a later
        // move settled meanwhile: its table stands).
        const std::function<QCoro::Task<TicketModel>()> send = [=, this] { return _remote.changeTable(tableId, ticketUuid); };
        const std::function<QCoro::Task<std::optional<TicketModel>>()> readBack =
            [=, this]() -> QCoro::Task<std::optional<TicketModel>> {
            auto reading = _readHeld(ticketUuid);
            const TicketThere theirs = co_await std::move(reading);
            if (!theirs.isHeld()) std::rethrow_exception(theirs.unknownError(QStringLiteral("table move")));
            // Sitting at the wanted table proves the move. A later settled move is accepted too,
            // so that this one is not sent again over it.
            if (theirs.copy->tableId == tableId || _laterFieldEditSettled(ticketUuid, kTableId, turn)) co_return theirs.copy;
            co_return std::nullopt;
        };
        auto sending = _sendTicketChange(ticketUuid, Change<TicketModel>{QStringLiteral("Table move of ") + ticketUuid, send, readBack, HeldThere::aMomentAgo});
        const TicketModel answer = co_await std::move(sending);
        // Must come before _keepMoved, which drops the queued move and writes the table to the
        // cache.
        if (std::optional<TicketModel> later = overtaken(answer)) co_return *later;
        TicketModel kept = _keepMoved(ticketUuid, tableId, answer);
        co_return kept;
    } catch (...) {
        failed = std::current_exception();
    }
    // A move that never went still needs the back office; one that may have gone, or that the
    // read-back showed not made, is kept.
    bool notMade = false;
    // The type of a stored exception can only be learned by throwing it again, hence this short
    // rethrow. Every other exception is swallowed here and judged by failedRequestOf below.
    try {
        if (failed) std::rethrow_exception(failed);
    } catch (const NotMadeException&) {
        notMade = true;
    } catch (...) {
    }
    if (failedRequestOf(failed) == FailedRequest::mayHaveBeenMade || notMade) {
        // An overtaken move is not queued, or the replay would take the ticket away from the later
        // table.
        if (std::optional<TicketModel> later = overtaken(std::nullopt)) co_return *later;
        // Not made, or it cannot be told: the ticket sits at the new table here, and the move
        // goes once the back office answers; the closing waits for it.
        _log.info(QStringLiteral("the table move of %1 is kept for the replay").arg(ticketUuid));
        // Empty when the store threw, and holding a failure when the ticket is not cached. Both
        // cases fall through to the end.
        std::optional<Result<TicketModel>> kept;
        try {
            auto keeping = _fieldLocally(ticketUuid, kTableId, QJsonValue(tableId), [tableId](TicketModel& t) { t.tableId = tableId; });
            kept = co_await std::move(keeping);
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("table move of %1 not kept - %2").arg(ticketUuid, errorText(error)));
        }
        // Success is reported only once the move has really been stored for the replay; otherwise
        // the caller gets the failure of the sending itself, not that of the store.
        if (kept && kept->has_value()) co_return *kept;
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to change table")));
}

}  // namespace quenla
