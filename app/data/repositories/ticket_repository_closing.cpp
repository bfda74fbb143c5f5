// Completion, cancellation, refunds, splits, kitchen sends, bottles, excise stamps and the
// staff list of TicketRepositoryImpl.
#include "data/repositories/ticket_repository.h"

#include "data/repositories/kitchen_read_back.h"

#include "data/datasources/local/retry_keys.h"

#include "data/models/completion_evidence.h"

#include "core/network/change_road.h"
#include "core/network/network_info_service.h"
#include "core/utils/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace quenla {

namespace {

const QString kNoConnection = QStringLiteral("No internet connection");

QString now() { return appClock().now().toUTC().toString(Qt::ISODateWithMs); }

std::optional<TicketPayType> parsePayType(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("cash")) return TicketPayType::CASH;
    if (lower == QLatin1String("card")) return TicketPayType::CARD;
    if (lower == QLatin1String("institution_pay")) return TicketPayType::INSTITUTION_PAY;
    return std::nullopt;  // "mixed" too: its parts are in the payments
}

TicketCompletedType mapReasonToCompletedType(const QString& reason) {
    const QString lower = reason.toLower();
    if (lower == QLatin1String("guest_left")) return TicketCompletedType::GUEST_LEFT;
    if (lower == QLatin1String("staff_mistake")) return TicketCompletedType::STAFF_MISTAKE;
    if (lower == QLatin1String("no_show")) return TicketCompletedType::NO_SHOW;
    if (lower == QLatin1String("paid")) return TicketCompletedType::PAID;
    if (lower == QLatin1String("institution_paid")) return TicketCompletedType::INSTITUTION_PAID;
    return TicketCompletedType::STAFF_MISTAKE;
}

// What tells one refund apart from another of the same ticket: the lines taken back, in any
// order. The refund lines' own uuids are left out, since a caller may draw them per attempt.
QString refundSelection(const QString& ticketUuid, const QList<RefundProductPayload>& products) {
    QStringList lines;
    for (const RefundProductPayload& p : products)
        lines << QStringLiteral("%1|%2|%3|%4")
                     .arg(p.productUuid)
                     .arg(p.quantity)
                     .arg(p.price, 0, 'g', 17)
                     .arg(p.returnToStock ? 1 : 0);
    std::sort(lines.begin(), lines.end());
    return ticketUuid + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

}  // namespace

// ---- completion ----

QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::_completeTicketOffline(
    QString ticketUuid, QString ticketType, QString payType, bool isFiscal, std::optional<QList<PaymentLine>> payments,
    double discountPercent, std::optional<qint64> clientId, bool printTicket, bool shouldBeFiscalByQueue,
    std::optional<TicketModel> cached, QString closedAt, bool moneyTaken) {
    if (!cached) cached = _local.getTicketById(ticketUuid);
    if (!cached) co_return std::unexpected(ticketNotCached());

    if (closedAt.isEmpty()) closedAt = now();
    TicketModel closed = *cached;
    closed.status = TicketStatus::COMPLETED;
    closed.type = _parseTicketType(ticketType);
    closed.clientId = clientId;
    closed.completedType = TicketCompletedType::PAID;
    closed.payType = parsePayType(payType);
    closed.payTypeCode = payType;
    closed.discountPercent = discountPercent;
    closed.closeAt = closedAt;
    // The total it was paid, as the back office would report it.
    closed.price = closed.saleFigures(discountPercent).total.amount();

    QJsonObject record{{QStringLiteral("ticketType"), ticketType},
                       {QStringLiteral("payType"), payType},
                       {QStringLiteral("isFiscal"), isFiscal},
                       {QStringLiteral("discountPercent"), discountPercent},
                       {QStringLiteral("shouldBeFiscalByQueue"), shouldBeFiscalByQueue},
                       {QStringLiteral("printTicket"), printTicket},
                       {QStringLiteral("clientId"), clientId ? QJsonValue(*clientId) : QJsonValue()},
                       {QStringLiteral("completedAt"), closedAt}};
    if (payments && !payments->isEmpty()) {
        QJsonArray lines;
        for (const PaymentLine& line : *payments) lines.append(line.toJson());
        record.insert(QStringLiteral("payments"), lines);
    }
    // Money was taken here for it: what the back office holds is read before it goes again.
    if (moneyTaken) record.insert(QStringLiteral("cardCharged"), true);

    // The closed copy, its completion record, owner and pending mark land together or not at all.
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);
    QMap<QString, QJsonObject> records;
    records.insert(TicketLocalDataSource::completionKey(ticketUuid), record);
    records.insert(TicketLocalDataSource::ownerKey(ticketUuid), digestOwner(owner));
    _local.saveTicketWithRecords(closed, records, true);

    _log.info(QStringLiteral("Completed ticket offline #%1 (UUID: %2)").arg(closed.number, ticketUuid));
    co_return closed;
}

bool TicketRepositoryImpl::_settleOwedCompletion(const QString& ticketUuid) {
    try {
        if (!_local.getOfflineCompletionData(ticketUuid)) return false;
        // The pending mark goes with it unless other work of the ticket waits for the replay.
        if (_queue.hasAny(ticketUuid) || _local.getPendingRunnerData(ticketUuid) ||
            _local.getOfflineCompletionData(_pendingCancelKey(ticketUuid))) {
            _local.removeOfflineCompletionData(ticketUuid);
            return true;
        }
        boxstore::BoxBatch more;
        more.removes << TicketLocalDataSource::completionKey(ticketUuid);
        _local.finishSync(ticketUuid, false, more);
        return true;
    } catch (const std::exception& error) {
        // Left owed: the replay reads the ticket back and finds it completed.
        _log.error(QStringLiteral("completion of %1 made, its record not cleared - %2").arg(ticketUuid, errorText(error)));
    }
    return false;
}

QCoro::Task<TicketModel> TicketRepositoryImpl::_takeClosedElsewhere(QString ticketUuid, TicketModel theirs) {
    _log.warning(QStringLiteral("Ticket %1 was closed at the back office by another sale or a cancel (%2, %3)")
                     .arg(ticketUuid, toWire(theirs.status), theirs.payTypeCode.value_or(QStringLiteral("-"))));
    std::optional<TicketModel> cached;
    try {
        cached = _local.getTicketById(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
    }
    TicketModel shown = theirs;
    if (cached && shown.guests.isEmpty()) shown.guests = cached->guests;
    // Its own closing is not the back office's: the record goes, the back office's copy stays.
    _settleOwedCompletion(ticketUuid);
    try {
        _local.saveTicket(shown);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("back office's copy of %1 not cached - %2").arg(ticketUuid, errorText(error)));
    }
    _tellClosingSettled({ticketUuid, cached ? cached->number : shown.number, true, shown});
    co_return shown;
}

state::Subscription TicketRepositoryImpl::onClosingSettled(ClosingListener listener) {
    const int id = _closings->nextId++;
    _closings->entries.emplace(id, std::move(listener));
    std::weak_ptr<ClosingListeners> weak = _closings;
    return state::Subscription([weak, id] {
        if (const auto listeners = weak.lock()) listeners->entries.erase(id);
    });
}

void TicketRepositoryImpl::_tellClosingSettled(const ClosingSettled& settled) {
    // A copy: a listener may subscribe or cancel while being told.
    const auto entries = _closings->entries;
    for (const auto& [id, listener] : entries) {
        if (!_closings->entries.contains(id)) continue;
        try {
            listener(settled);
        } catch (...) {
            _log.error(QStringLiteral("A listener of settled closings failed - ") + describeError(std::current_exception()));
        }
    }
}

bool TicketRepositoryImpl::completionOwed(const QString& ticketUuid) const {
    try {
        return _local.getOfflineCompletionData(ticketUuid).has_value();
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("completion record of %1 not read - %2").arg(ticketUuid, errorText(error)));
        return true;
    }
}

QCoro::Task<std::optional<TicketRepositoryImpl::Closing>> TicketRepositoryImpl::_closingThere(QString ticketUuid,
                                                                                               CompletionSent sent) {
    auto reading = _readHeld(ticketUuid);
    const TicketThere there = co_await std::move(reading);
    // A ticket not there tells nothing of the completion: the replay reads it again.
    if (!there.isHeld()) std::rethrow_exception(there.unknownError(QStringLiteral("The completion of ") + ticketUuid));
    switch (completionThere(*there.copy, sent)) {
    case CompletionThere::open: break;
    case CompletionThere::ours: co_return Closing{*there.copy, false};
    case CompletionThere::another:
    case CompletionThere::cancelled: co_return Closing{*there.copy, true};
    }
    co_return std::nullopt;
}

QCoro::Task<Result<TicketModel>> TicketRepositoryImpl::completeTicket(QString ticketUuid, QString ticketType,
                                                                      QString payType, bool isFiscal,
                                                                      std::optional<QList<PaymentLine>> payments,
                                                                      double discountPercent,
                                                                      std::optional<qint64> clientId,
                                                                      bool printTicket, bool shouldBeFiscalByQueue,
                                                                      bool moneyTaken) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Completing ticket ") + ticketUuid);
        // One sender of a completion at a time: while the replay sends this one, nothing goes here.
        const Claim sending(_completionsSending, ticketUuid);
        if (!sending.mine()) {
            _log.warning(QStringLiteral("The completion of %1 is being sent by the replay; not sent again").arg(ticketUuid));
            const std::optional<TicketModel> closed = _local.getTicketById(ticketUuid);
            if (closed && closed->status == TicketStatus::COMPLETED && completionOwed(ticketUuid)) co_return *closed;
            co_return std::unexpected(ServerFailure(QStringLiteral("The ticket's completion is being sent")));
        }
        const std::optional<TicketModel> cached = _local.getTicketById(ticketUuid);
        // Field edits kept here go first: the back office refuses them on a closed ticket.
        if (_localOnly(ticketUuid) || _fieldEditsOwed(ticketUuid)) {
            auto task = _completeTicketOffline(ticketUuid, ticketType, payType, isFiscal, payments, discountPercent,
                                               clientId, printTicket, shouldBeFiscalByQueue, cached, QString(), moneyTaken);
            Result<TicketModel> result = co_await std::move(task);
            co_return result;
        }

        // One closing time for every try of this completion: the back office keeps it, so its
        // copy tells this completion from another sale's.
        QString closeAt = now();
        if (const std::optional<QJsonObject> owed = _local.getOfflineCompletionData(ticketUuid)) {
            const QJsonValue earlier = owed->value(QStringLiteral("completedAt"));
            if (earlier.isString() && !earlier.toString().isEmpty()) closeAt = earlier.toString();
        }
        // Money taken for it (a card charged, a hold) is a completion owed from now on: on disk,
        // sent by the replay after a restart should this till stop before the back office answers.
        if (moneyTaken) {
            auto owing = _completeTicketOffline(ticketUuid, ticketType, payType, isFiscal, payments, discountPercent,
                                                clientId, printTicket, shouldBeFiscalByQueue, cached, closeAt, true);
            const Result<TicketModel> owedNow = co_await std::move(owing);
            if (!owedNow) _log.error(QStringLiteral("completion of %1 not kept owed - %2").arg(ticketUuid, owedNow.error().message()));
        }
        const CompletionSent sent{payType, payments.value_or(QList<PaymentLine>{}), closeAt};

        // The closing the back office holds: this completion's, or another sale's or a cancel.
        std::optional<Closing> held;
        // The closing the back office holds, none when it cannot be read.
        const auto closingThere = [this, ticketUuid, sent]() -> QCoro::Task<std::optional<Closing>> {
            try {
                auto reading = _closingThere(ticketUuid, sent);
                std::optional<Closing> there = co_await std::move(reading);
                co_return there;
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("completion of %1 not read back - %2").arg(ticketUuid, errorText(error)));
            }
            co_return std::nullopt;
        };
        // After money was taken, what the back office holds is read just before the completion
        // goes: a ticket another till's sale closed while the money was taken is not closed
        // again, and one this till's earlier try completed is not completed twice.
        if (moneyTaken) {
            auto reading = closingThere();
            held = co_await std::move(reading);
        }
        std::optional<QString> transport;
        std::exception_ptr unmade;
        bool unknown = false;
        std::optional<qint64> waitAsked;  // by the back office, for an outcome not known
        if (!held) {
            const std::function<QCoro::Task<Closing>()> send = [=, this]() -> QCoro::Task<Closing> {
                auto completing = _remote.completeTicket(clientId, isFiscal, payType, payments, printTicket, discountPercent,
                                                         shouldBeFiscalByQueue, ticketType, ticketUuid, closeAt);
                const TicketModel made = co_await std::move(completing);
                co_return Closing{made, false};
            };
            const std::function<QCoro::Task<std::optional<Closing>>()> readBack = [this, ticketUuid, sent] {
                return _closingThere(ticketUuid, sent);
            };
            try {
                auto sending = _sendTicketChange(ticketUuid, Change<Closing>{QStringLiteral("Completion of ") + ticketUuid, send, readBack,
                                                                             HeldThere::aMomentAgo});
                held = co_await std::move(sending);
            } catch (const NetworkException& error) {
                transport = error.message();
            } catch (const OutcomeUnknownException&) {
                unknown = true;
                waitAsked = retryAfterOf(std::current_exception());
            } catch (const CacheException&) {
                throw;
            } catch (...) {
                unmade = std::current_exception();
            }
        }
        if (unmade && failedRequestOf(unmade, HeldThere::aMomentAgo) == FailedRequest::refusedForGood) {
            // A refusal: the ticket tells whether another sale's closing is why, or this one's.
            auto reading = closingThere();
            held = co_await std::move(reading);
            if (held) unmade = nullptr;
        }
        if (held && held->elsewhere) {
            // Closed there by another sale or a cancel: its copy is kept, this closing is not made.
            auto taking = _takeClosedElsewhere(ticketUuid, held->ticket);
            co_await std::move(taking);
            co_return std::unexpected(ClosedElsewhereFailure(QStringLiteral("Ticket was closed at another till")));
        }
        const std::optional<TicketModel> answer = held ? std::optional<TicketModel>(held->ticket) : std::nullopt;
        if (unknown) {
            // It may have been made and cannot be read back: kept as made, for the replay to read back.
            _log.warning(QStringLiteral("completion of %1 may have been made and cannot be read back; kept as made").arg(ticketUuid));
            const Claim switching(_switching, ticketUuid);
            auto task = _completeTicketOffline(ticketUuid, ticketType, payType, isFiscal, payments, discountPercent, clientId,
                                               printTicket, shouldBeFiscalByQueue, std::nullopt, closeAt, moneyTaken);
            Result<TicketModel> result = co_await std::move(task);
            if (moneyTaken && result) _sendOwedSoon(ticketUuid, waitAsked);
            co_return result;
        }
        if (unmade && moneyTaken) {
            // Not made: the money taken keeps its completion owed, closed here; it goes again soon,
            // and with the replay after a restart.
            _log.warning(QStringLiteral("completion of %1 not made (%2); kept owed for the money taken")
                             .arg(ticketUuid, describeError(unmade)));
            std::optional<TicketModel> closed = _local.getTicketById(ticketUuid);
            if (!closed || closed->status != TicketStatus::COMPLETED || !_local.getOfflineCompletionData(ticketUuid))
                std::rethrow_exception(unmade);
            if (failedRequestOf(unmade, HeldThere::aMomentAgo) != FailedRequest::refusedForGood) _sendOwedSoon(ticketUuid, retryAfterOf(unmade));
            co_return *closed;
        }
        if (unmade) std::rethrow_exception(unmade);

        if (answer) {
            const bool wasOwed = _settleOwedCompletion(ticketUuid);
            // The copy as it is now: other edits may have been cached while the answer came.
            std::optional<TicketModel> fresh;
            try {
                fresh = _local.getTicketById(ticketUuid);
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("Failed to read local cache - ") + errorText(error));
            }
            const std::optional<TicketModel>& cached = fresh;
            TicketModel completed;
            if (cached) {
                completed = *cached;
                completed.status = TicketStatus::COMPLETED;
                completed.type = _parseTicketType(ticketType);
                if (!completed.type) completed.type = answer->type ? answer->type : cached->type;
                completed.payType = parsePayType(payType);
                if (!completed.payType) completed.payType = answer->payType ? answer->payType : cached->payType;
                completed.discountPercent = answer->discountPercent;
                completed.bonusDiscount = answer->bonusDiscount;
                // The answer names no total: the one paid, as the back office would report it.
                completed.price = answer->price >= 0 ? answer->price
                                                     : completed.saleFigures(completed.discountPercent).total.amount();
                completed.closeAt = answer->closeAt ? answer->closeAt : std::optional<QString>(closeAt);
            } else {
                completed = *answer;
                if (const auto type = _parseTicketType(ticketType)) completed.type = type;
                if (const auto pay = parsePayType(payType)) completed.payType = pay;
            }
            completed.completedType = TicketCompletedType::PAID;
            completed.payTypeCode = payType;
            // The back office has closed it: a cache that cannot follow is no reason to pay again.
            try {
                _local.saveTicket(completed);
            } catch (const std::exception& error) {
                _log.error(QStringLiteral("completed ticket %1 not cached - %2").arg(ticketUuid, errorText(error)));
            }
            _log.info(QStringLiteral("Completed ticket #") + completed.number);
            if (wasOwed) _tellClosingSettled({ticketUuid, completed.number, false, completed});
            co_return completed;
        }

        _log.warning(QStringLiteral("transport failure on complete — completing offline (%1)").arg(transport.value_or(QString())));
        const Claim switching(_switching, ticketUuid);
        auto task = _completeTicketOffline(ticketUuid, ticketType, payType, isFiscal, payments, discountPercent,
                                           clientId, printTicket, shouldBeFiscalByQueue, std::nullopt, closeAt, moneyTaken);
        Result<TicketModel> result = co_await std::move(task);
        co_return result;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to complete ticket")));
}

// ---- cancellation ----

QCoro::Task<Result<void>> TicketRepositoryImpl::deleteTicket(QString ticketUuid, std::optional<QString> comment,
                                                             QString reason) {
    std::exception_ptr failed;
    try {
        _log.info(QStringLiteral("Canceling ticket %1 (reason: %2)").arg(ticketUuid, reason));
        // Field edits kept here go first: the back office refuses them on a closed ticket.
        bool local = _localOnly(ticketUuid) || _fieldEditsOwed(ticketUuid);
        // One closing time for every try of this cancel: the back office keeps it.
        const QString closeAt = now();
        if (!local) {
            // An answer that may hide the cancel made is read back: cancelled there at its own
            // closing time, it went; closed otherwise, another till closed it; open, it goes once
            // more; unreadable (or the ticket gone there), it is kept as made for the replay, which
            // reads it back. A refusal is the back office's word.
            const std::function<QCoro::Task<Made>()> send = [=, this]() -> QCoro::Task<Made> {
                auto cancelling = _remote.deleteTicket(ticketUuid, comment, reason, closeAt);
                co_await std::move(cancelling);
                co_return Made{};
            };
            auto elsewhere = std::make_shared<std::optional<TicketModel>>();
            const std::function<QCoro::Task<std::optional<Made>>()> readBack =
                [this, ticketUuid, closeAt, elsewhere]() -> QCoro::Task<std::optional<Made>> {
                auto reading = _readHeld(ticketUuid);
                const TicketThere there = co_await std::move(reading);
                if (!there.isHeld()) std::rethrow_exception(there.unknownError(QStringLiteral("The cancel of ") + ticketUuid));
                switch (cancelThere(*there.copy, closeAt)) {
                case CompletionThere::open: co_return std::nullopt;
                case CompletionThere::another:
                    *elsewhere = there.copy;
                    throw ClosedElsewhereException(QStringLiteral("Ticket was closed at another till"));
                case CompletionThere::ours:
                case CompletionThere::cancelled: break;
                }
                co_return Made{};
            };
            try {
                auto cancelling = _sendTicketChange(ticketUuid, Change<Made>{QStringLiteral("Cancel of ") + ticketUuid, send, readBack, HeldThere::aMomentAgo});
                co_await std::move(cancelling);
            } catch (const NetworkException& error) {
                _log.warning(QStringLiteral("transport failure on cancel — queueing (%1)").arg(error.message()));
                local = true;
            } catch (const OutcomeUnknownException&) {
                if (!*elsewhere) {
                    _log.warning(QStringLiteral("cancel of %1 may have been made and cannot be read back; kept as made").arg(ticketUuid));
                    local = true;
                }
            }
            if (*elsewhere) {
                // Closed there by another till: its copy is kept, this cancel is not made.
                auto taking = _takeClosedElsewhere(ticketUuid, **elsewhere);
                co_await std::move(taking);
                co_return std::unexpected(ClosedElsewhereFailure(QStringLiteral("Ticket was closed at another till")));
            }
        }

        const auto canceledCopy = [&](const TicketModel& cached) {
            TicketModel canceled = cached;
            canceled.status = TicketStatus::CANCELED;
            canceled.completedType = mapReasonToCompletedType(reason);
            if (comment) canceled.comment = comment;
            canceled.closeAt = now();
            return canceled;
        };

        if (!local) {
            // Cancelled on the back office: the cache only follows.
            try {
                if (const std::optional<TicketModel> cached = _local.getTicketById(ticketUuid))
                    _local.saveTicket(canceledCopy(*cached));
            } catch (const std::exception& error) {
                _log.error(QStringLiteral("canceled ticket %1 not cached - %2").arg(ticketUuid, errorText(error)));
            }
            co_return Result<void>();
        }

        const Claim switching(_switching, ticketUuid);
        auto ownerTask = _currentOwnerRecord();
        const QJsonObject owner = co_await std::move(ownerTask);
        // The cancel's record, owner and pending mark in one write, with the cancelled copy
        // when there is one.
        QMap<QString, QJsonObject> records;
        records.insert(TicketLocalDataSource::completionKey(_pendingCancelKey(ticketUuid)),
                       QJsonObject{{QStringLiteral("reason"), reason},
                                   {QStringLiteral("comment"), comment ? QJsonValue(*comment) : QJsonValue()},
                                   {QStringLiteral("canceledAt"), closeAt}});
        records.insert(TicketLocalDataSource::ownerKey(ticketUuid), digestOwner(owner));
        if (const std::optional<TicketModel> cached = _local.getTicketById(ticketUuid))
            _local.saveTicketWithRecords(canceledCopy(*cached), records, true);
        else
            _local.saveRecordsAndMark(ticketUuid, records);
        _log.info(QStringLiteral("Canceled ticket offline (UUID: %1)").arg(ticketUuid));
        co_return Result<void>();
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to cancel ticket")));
}

// ---- kitchen runners ----

QCoro::Task<Result<void>> TicketRepositoryImpl::_sendToRunnersOffline(
    QString ticketUuid, std::optional<QList<RunnerProductPayload>> products, std::optional<QString> comment,
    std::optional<UnsettledSend> tried) {
    auto ownerTask = _currentOwnerRecord();
    const QJsonObject owner = co_await std::move(ownerTask);

    // From here to the write nothing suspends, so two sends of one ticket cannot lose lines.
    QJsonArray lines;
    // An unreadable earlier send fails this one: writing over it would lose its lines.
    std::optional<QList<QJsonObject>> earlier;
    try {
        earlier = _local.readPendingRunnerData(ticketUuid);
    } catch (const std::exception& error) {
        throw CacheException(QStringLiteral("Pending runner data unreadable - ") + errorText(error));
    }
    for (const QJsonObject& line : earlier.value_or(QList<QJsonObject>{})) lines.append(line);
    for (const RunnerProductPayload& line : products.value_or(QList<RunnerProductPayload>{}))
        lines.append(line.toJson());

    QMap<QString, QJsonObject> records;
    records.insert(TicketLocalDataSource::runnersKey(ticketUuid), QJsonObject{{QStringLiteral("products"), lines}});
    if (comment && !comment->trimmed().isEmpty()) {
        const std::optional<QString> stored = _loadPendingRunnerComment(ticketUuid);
        const QString joined = stored ? *stored + QStringLiteral("; ") + *comment : *comment;
        records.insert(TicketLocalDataSource::completionKey(_pendingRunnerCommentKey(ticketUuid)),
                       QJsonObject{{QStringLiteral("comment"), joined}});
    }
    // A send made without a known outcome: the replay reads it back before it sends these lines.
    if (tried) {
        QJsonObject progress = _local.getOfflineCompletionData(_syncProgressKey(ticketUuid)).value_or(QJsonObject{});
        QJsonArray attempts = progress.value(kRunnerTried).toArray();
        attempts.append(_triedToJson(*tried));
        progress.insert(kRunnerTried, attempts);
        records.insert(TicketLocalDataSource::completionKey(_syncProgressKey(ticketUuid)), progress);
    }
    records.insert(TicketLocalDataSource::ownerKey(ticketUuid), digestOwner(owner));

    // The online record of a send without a known outcome leaves with it: the replay has it now.
    const QString online = TicketLocalDataSource::completionKey(_unsettledSendKey(ticketUuid));
    if (std::optional<TicketModel> cached = _local.getTicketById(ticketUuid)) {
        cached->status = TicketStatus::SENT_TO_KITCHEN;
        _local.saveTicketWithRecords(*cached, records, true, {online});
    } else {
        _local.saveRecordsAndMark(ticketUuid, records);
        _local.removeOfflineCompletionData(_unsettledSendKey(ticketUuid));
    }
    _log.info(QStringLiteral("Ticket marked as sent to runners offline (UUID: %1)").arg(ticketUuid));
    co_return Result<void>();
}

QJsonObject TicketRepositoryImpl::_triedToJson(const UnsettledSend& send) {
    QJsonObject object{{QStringLiteral("uuid"), send.runnerUuid}, {QStringLiteral("lines"), kitchen::toJson(send.lines)}};
    if (send.before) {
        QJsonArray before;
        for (const QJsonObject& line : *send.before) before.append(line);
        object.insert(QStringLiteral("before"), before);
    }
    return object;
}

TicketRepositoryImpl::UnsettledSend TicketRepositoryImpl::_triedFromJson(const QJsonObject& stored,
                                                                         const QList<RunnerProductPayload>& lines) {
    UnsettledSend tried;
    tried.runnerUuid = stored.value(QStringLiteral("uuid")).toString();
    tried.lines = stored.contains(QStringLiteral("lines")) ? kitchen::linesFromJson(stored.value(QStringLiteral("lines"))) : lines;
    if (stored.value(QStringLiteral("before")).isArray()) {
        QList<QJsonObject> before;
        for (const QJsonValue& line : stored.value(QStringLiteral("before")).toArray()) before << line.toObject();
        tried.before = before;
    }
    return tried;
}

std::optional<TicketRepositoryImpl::UnsettledSend> TicketRepositoryImpl::_unsettledSend(const QString& ticketUuid) {
    const std::optional<QJsonObject> stored = _local.getOfflineCompletionData(_unsettledSendKey(ticketUuid));
    if (!stored) return std::nullopt;
    try {
        UnsettledSend send = _triedFromJson(*stored);
        if (!send.runnerUuid.isEmpty()) return send;
        _log.error(QStringLiteral("unsettled kitchen send of %1 names no send").arg(ticketUuid));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("unsettled kitchen send of %1 unreadable - %2").arg(ticketUuid, errorText(error)));
    }
    return std::nullopt;
}

void TicketRepositoryImpl::_keepUnsettledSend(const QString& ticketUuid, const UnsettledSend& send) {
    try {
        _local.saveOfflineCompletionData(_unsettledSendKey(ticketUuid), _triedToJson(send));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("unsettled kitchen send of %1 not kept - %2").arg(ticketUuid, errorText(error)));
    }
}

void TicketRepositoryImpl::_dropUnsettledSend(const QString& ticketUuid) {
    try {
        _local.removeOfflineCompletionData(_unsettledSendKey(ticketUuid));
    } catch (const std::exception& error) {
        // Left behind, it only names the send for a retry of the same lines.
        _log.error(QStringLiteral("settled kitchen send of %1 not dropped - %2").arg(ticketUuid, errorText(error)));
    }
}

bool TicketRepositoryImpl::kitchenSendUnconfirmed(const QString& ticketUuid) const {
    const std::optional<QJsonObject> progress = _local.getOfflineCompletionData(_syncProgressKey(ticketUuid));
    return progress && !progress->value(kRunnerTried).toArray().isEmpty() && _local.getPendingRunnerData(ticketUuid);
}

QCoro::Task<std::optional<QList<QJsonObject>>> TicketRepositoryImpl::_readSentLines(QString ticketUuid) {
    try {
        auto reading = _remote.getSentToRunners(ticketUuid);
        const QList<QJsonObject> listed = co_await std::move(reading);
        co_return listed;
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("sent runners of %1 not read - %2").arg(ticketUuid, errorText(error)));
    }
    co_return std::nullopt;
}

// A send is kept on disk from before it goes until its outcome is known: a retry of the same
// lines, whatever its comment and after a restart or a process ended while it was out, goes under
// its name, and the back office takes a repeat of a send uuid as one send.
QCoro::Task<Result<void>> TicketRepositoryImpl::sendToRunners(QString ticketUuid, std::optional<QString> comment,
                                                              std::optional<QList<RunnerProductPayload>> products) {
    std::exception_ptr failed;
    std::optional<UnsettledSend> out;  // the send made, kept for a retry when it fails unsettled
    try {
        _log.info(QStringLiteral("Sending ticket %1 to runners").arg(ticketUuid));
        if (_localOnly(ticketUuid)) {
            // A send of the ticket whose outcome is not known goes to the replay with these lines.
            auto task = _sendToRunnersOffline(ticketUuid, products, comment, _unsettledSend(ticketUuid));
            Result<void> result = co_await std::move(task);
            co_return result;
        }
        QList<RunnerProductPayload> lines = kitchen::sendable(products.value_or(QList<RunnerProductPayload>{}));
        if (lines.isEmpty()) {
            _log.info(QStringLiteral("Nothing to send to runners"));
            co_return Result<void>();
        }
        const std::optional<UnsettledSend> earlier = _unsettledSend(ticketUuid);
        UnsettledSend send;
        if (earlier && kitchen::sameSend(earlier->lines, lines)) {
            send = *earlier;
        } else {
            // What the kitchen has before this send, to tell later whether it went.
            auto reading = _readSentLines(ticketUuid);
            const std::optional<QList<QJsonObject>> listed = co_await std::move(reading);
            if (earlier) {
                // An earlier send of other lines: what of it went is not sent again.
                const kitchen::Seen seen = listed ? kitchen::sendSeen(earlier->before, *listed, earlier->lines) : kitchen::Seen::unknown;
                if (seen == kitchen::Seen::unknown) {
                    _log.warning(QStringLiteral("earlier kitchen send of %1 not settled - kept for the replay").arg(ticketUuid));
                    const Claim switching(_switching, ticketUuid);
                    auto task = _sendToRunnersOffline(ticketUuid, lines, comment, earlier);
                    Result<void> result = co_await std::move(task);
                    co_return result;
                }
                if (seen == kitchen::Seen::there) lines = kitchen::without(lines, earlier->lines);
                if (lines.isEmpty()) {
                    _dropUnsettledSend(ticketUuid);
                    co_return Result<void>();
                }
            }
            send = UnsettledSend{QUuid::createUuid().toString(QUuid::WithoutBraces), lines, listed};
        }
        _keepUnsettledSend(ticketUuid, send);
        out = send;
        // An answer that may hide it made: the list of sent lines tells whether it went; not
        // there, it goes once more under its name; when the list cannot tell, it is kept as made
        // and the replay reads it back and sends it once.
        std::optional<QString> transport;
        const std::function<QCoro::Task<Made>()> sending = [=, this]() -> QCoro::Task<Made> {
            auto task = _remote.sendToRunners(ticketUuid, comment, lines, send.runnerUuid);
            co_await std::move(task);
            co_return Made{};
        };
        const std::function<QCoro::Task<std::optional<Made>>()> readBack = [this, ticketUuid, send]() -> QCoro::Task<std::optional<Made>> {
            auto reading = _readSentLines(ticketUuid);
            const std::optional<QList<QJsonObject>> after = co_await std::move(reading);
            const kitchen::Seen seen = after ? kitchen::sendSeen(send.before, *after, send.lines) : kitchen::Seen::unknown;
            if (seen == kitchen::Seen::unknown) throw OutcomeUnknownException(QStringLiteral("The send to runners of %1 may have gone").arg(ticketUuid));
            co_return seen == kitchen::Seen::there ? std::optional<Made>(Made{}) : std::nullopt;
        };
        std::optional<QString> unconfirmed;
        try {
            auto going = _sendTicketChange(ticketUuid, Change<Made>{QStringLiteral("Send to runners of ") + ticketUuid, sending,
                                                                    readBack, HeldThere::aMomentAgo});
            co_await std::move(going);
            _dropUnsettledSend(ticketUuid);
            co_return Result<void>();
        } catch (const NetworkException& error) {
            transport = error.message();  // nothing went
        } catch (const OutcomeUnknownException& error) {
            unconfirmed = error.message();
        }
        if (unconfirmed) {
            _log.warning(QStringLiteral("Send to runners of %1 unconfirmed - kept for the replay (%2)").arg(ticketUuid, *unconfirmed));
            const Claim switching(_switching, ticketUuid);
            auto task = _sendToRunnersOffline(ticketUuid, lines, comment, send);
            Result<void> result = co_await std::move(task);
            co_return result;
        }
        // Not sent: the replay sends these lines; a retry's earlier attempt goes along, unsettled.
        _log.warning(QStringLiteral("transport failure on sendToRunners — marking offline (%1)").arg(transport.value_or(QString())));
        const Claim switching(_switching, ticketUuid);
        auto task = _sendToRunnersOffline(ticketUuid, lines, comment, earlier && earlier->runnerUuid == send.runnerUuid ? earlier : std::nullopt);
        Result<void> result = co_await std::move(task);
        co_return result;
    } catch (...) {
        failed = std::current_exception();
    }
    // Refused for good: a retry is a new send. Any other failure keeps its name for the retry.
    if (out && failedRequestOf(failed, HeldThere::aMomentAgo) != FailedRequest::refusedForGood) _keepUnsettledSend(ticketUuid, *out);
    else if (out) _dropUnsettledSend(ticketUuid);
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to send ticket to runners")));
}

// ---- refunds and splits: back office only ----

namespace {

const QString kRefundUnknown =
    QStringLiteral("OUTCOME_UNKNOWN: the refund had no answer and the ticket cannot be read back");
const QString kSplitUnknown =
    QStringLiteral("OUTCOME_UNKNOWN: the split had no answer and the tickets cannot be read back");

std::optional<TicketRefundModel> refundIn(const TicketModel& ticket, const QString& refundUuid) {
    for (const TicketRefundModel& refund : ticket.refunds)
        if (refund.uuid == refundUuid) return refund;
    return std::nullopt;
}

}  // namespace

void TicketRepositoryImpl::_keepRefund(const QString& ticketUuid, const TicketRefundModel& refund) {
    try {
        if (std::optional<TicketModel> cached = _local.getTicketById(ticketUuid)) {
            cached->refunds << refund;
            _local.saveTicket(*cached);
        }
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("refund of %1 not cached - %2").arg(ticketUuid, errorText(error)));
    }
}

QCoro::Task<Result<TicketRefundModel>> TicketRepositoryImpl::refundTicket(QString ticketUuid, QString reasonType,
                                                                          std::optional<QString> comment,
                                                                          QList<RefundProductPayload> products,
                                                                          std::optional<QString> refundUuid) {
    _log.info(QStringLiteral("Processing refund for ticket ") + ticketUuid);
    if (!_network.isOnline())
        co_return std::unexpected(NetworkFailure(QStringLiteral("No internet connection. Refunds require network access.")));
    if (const std::optional<Failure> waiting = _waitFailure(ticketUuid)) co_return std::unexpected(*waiting);

    // A refund of this ticket that may have been made is looked for before anything is sent:
    // found, it is the refund made, and nothing goes again.
    if (const std::optional<QJsonObject> kept = _unsettledRefunds.get(ticketUuid)) {
        const QString earlier = kept->value(QStringLiteral("uuid")).toString();
        auto reading = _readHeld(ticketUuid);
        const TicketThere theirs = co_await std::move(reading);
        if (theirs.isUnknown()) co_return std::unexpected(OutcomeUnknownFailure(kRefundUnknown));
        _unsettledRefunds.remove(ticketUuid);
        if (const std::optional<TicketRefundModel> made = theirs.copy ? refundIn(*theirs.copy, earlier) : std::nullopt) {
            _log.info(QStringLiteral("refund %1 of %2, tried before, was made; nothing is sent").arg(earlier, ticketUuid));
            _keepRefund(ticketUuid, *made);
            co_return *made;
        }
        _log.info(QStringLiteral("refund %1 of %2, tried before, was not made").arg(earlier, ticketUuid));
    }

    // One uuid per selection until the back office accepts it: a retry is the same refund.
    const QString selection = refundSelection(ticketUuid, products);
    QString uuid;
    if (refundUuid) {
        uuid = *refundUuid;
    } else {
        uuid = _refundUuids.value(selection);
        if (uuid.isEmpty()) {
            uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            _refundUuids.insert(selection, uuid);
        }
    }

    // An answer that may hide it made: the ticket's refunds tell by its uuid; not there, it goes
    // once more under it; unreadable, it stays kept unsettled and is looked for before the next one.
    const auto answered = std::make_shared<std::optional<int>>();
    const std::function<QCoro::Task<TicketRefundModel>()> send = [=, this]() -> QCoro::Task<TicketRefundModel> {
        try {
            auto task = _remote.refundTicket(comment.value_or(QString()), products, reasonType, uuid, ticketUuid);
            TicketRefundModel refund = co_await std::move(task);
            co_return refund;
        } catch (...) {
            *answered = answeredStatusOf(std::current_exception());
            throw;
        }
    };
    const std::function<QCoro::Task<std::optional<TicketRefundModel>>()> readBack =
        [this, ticketUuid, uuid]() -> QCoro::Task<std::optional<TicketRefundModel>> {
        auto reading = _readHeld(ticketUuid);
        const TicketThere theirs = co_await std::move(reading);
        if (theirs.isUnknown()) std::rethrow_exception(theirs.unknownError(QStringLiteral("The refund")));
        // Absent there: what it goes into is gone, it cannot have been made.
        if (theirs.isAbsent()) throw NotMadeException(QStringLiteral("Ticket not found"));
        co_return refundIn(*theirs.copy, uuid);
    };
    // On disk before it goes: a till stopped before its answer reads it back first. It stays while
    // the refund may have been made.
    _unsettledRefunds.put(ticketUuid, QJsonObject{{QStringLiteral("uuid"), uuid}});
    std::exception_ptr failed;
    try {
        auto refunding = _sendTicketChange(ticketUuid, Change<TicketRefundModel>{QStringLiteral("Refund ") + uuid, send, readBack, HeldThere::aMomentAgo});
        TicketRefundModel refund = co_await std::move(refunding);
        _unsettledRefunds.remove(ticketUuid);
        if (!refundUuid) _refundUuids.remove(selection);
        _keepRefund(ticketUuid, refund);
        co_return refund;
    } catch (const OutcomeUnknownException&) {
        _unsettledRefunds.put(ticketUuid, QJsonObject{{QStringLiteral("uuid"), uuid}});
        co_return std::unexpected(OutcomeUnknownFailure(kRefundUnknown, *answered));
    } catch (...) {
        failed = std::current_exception();
    }
    const Failure failure = _failure(failed, QStringLiteral("Failed to process refund"));
    if (!is<OutcomeUnknownFailure>(failure)) _unsettledRefunds.remove(ticketUuid);
    co_return std::unexpected(failure);
}

void TicketRepositoryImpl::_keepSplit(const QString& ticketUuid, const SplitTicketResponse& answer) {
    try {
        _local.saveTicket(answer.originalTicket);
        for (const TicketModel& created : answer.newTickets) _local.saveTicket(created);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("split of %1 not cached - %2").arg(ticketUuid, errorText(error)));
    }
}

namespace {

// The lines a split takes off its ticket, each with the quantity it had there before: a copy of
// the ticket still holding every one of them shows the split not made.
QJsonObject movedLines(const SplitTicketPayload& payload, const std::optional<TicketModel>& before) {
    QHash<QString, qint64> had;
    if (before)
        for (const TicketGuestModel& guest : before->guests)
            for (const TicketProductModel& line : guest.products) had.insert(line.uuid, line.quantity);
    QJsonObject moved;
    for (const SplitNewTicketData& created : payload.splitedTickets)
        for (const SplitGuestData& guest : created.guests)
            for (const SplitProductData& line : guest.products) {
                const QString from = line.fromUuid.value_or(line.uuid);
                // A line the till's copy does not show tells nothing.
                if (!had.contains(from)) return {};
                moved.insert(from, had.value(from));
            }
    return moved;
}

bool holdsMovedLines(const TicketModel& source, const QJsonObject& moved) {
    if (moved.isEmpty()) return false;
    QHash<QString, qint64> has;
    for (const TicketGuestModel& guest : source.guests)
        for (const TicketProductModel& line : guest.products) has.insert(line.uuid, line.quantity);
    for (auto it = moved.begin(); it != moved.end(); ++it)
        if (!has.contains(it.key()) || has.value(it.key()) != it.value().toInteger()) return false;
    return true;
}

}  // namespace

QCoro::Task<TicketRepositoryImpl::SplitFound> TicketRepositoryImpl::_findSplit(QString ticketUuid, QStringList newTicketUuids,
                                                                               QJsonObject moved, std::optional<QDateTime> sentAt) {
    SplitFound found;
    SplitTicketResponse answer;
    // Its new tickets, under the uuids this till chose: one absent there means no split was made.
    bool allThere = true;
    for (const QString& created : std::as_const(newTicketUuids)) {
        auto reading = _readHeld(created, {}, sentAt.value_or(appClock().now()));
        const TicketThere theirs = co_await std::move(reading);
        if (theirs.isAbsent()) co_return found;
        if (!theirs.isHeld()) {
            allThere = false;
            break;
        }
        answer.newTickets << *theirs.copy;
    }
    auto reading = _readHeld(ticketUuid);
    const TicketThere source = co_await std::move(reading);
    if (allThere && source.isHeld()) {
        answer.originalTicket = *source.copy;
        found.answer = std::move(answer);
        co_return found;
    }
    // A new ticket not read: the ticket it was made from tells when it still holds every line the
    // split takes off, as it had them.
    if (!allThere && source.isHeld() && holdsMovedLines(*source.copy, moved)) co_return found;
    found.unknown = true;
    co_return found;
}

QCoro::Task<Result<SplitTicketResponse>> TicketRepositoryImpl::splitTicket(SplitTicketPayload payload,
                                                                          QString ticketUuid) {
    _log.info(QStringLiteral("Splitting ticket ") + ticketUuid);
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(kNoConnection));
    if (const std::optional<Failure> waiting = _waitFailure(ticketUuid)) co_return std::unexpected(*waiting);

    // A split of this ticket that may have been made is looked for before anything is sent.
    if (const std::optional<QJsonObject> kept = _unsettledSplits.get(ticketUuid)) {
        QStringList created;
        for (const QJsonValue& uuid : kept->value(QStringLiteral("newTickets")).toArray()) created << uuid.toString();
        const QDateTime went = QDateTime::fromString(kept->value(QStringLiteral("sentAt")).toString(), Qt::ISODateWithMs);
        auto finding = _findSplit(ticketUuid, created, kept->value(QStringLiteral("moved")).toObject(),
                                  went.isValid() ? std::optional(went) : std::nullopt);
        const SplitFound earlier = co_await std::move(finding);
        if (earlier.unknown) co_return std::unexpected(OutcomeUnknownFailure(kSplitUnknown));
        _unsettledSplits.remove(ticketUuid);
        if (earlier.answer) {
            _log.info(QStringLiteral("the split of %1 tried before was made; nothing is sent").arg(ticketUuid));
            _keepSplit(ticketUuid, *earlier.answer);
            co_return *earlier.answer;
        }
        _log.info(QStringLiteral("the split of %1 tried before was not made").arg(ticketUuid));
    }

    // An answer that may hide it made: its new tickets and the ticket tell; not made, it goes
    // once more; nothing tells, it stays kept unsettled and is looked for before the next one.
    QStringList created;
    for (const SplitNewTicketData& ticket : std::as_const(payload.splitedTickets)) created << ticket.uuid;
    std::optional<TicketModel> before;
    try {
        before = _local.getTicketById(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("ticket %1 not read from the cache - %2").arg(ticketUuid, errorText(error)));
    }
    const QJsonObject moved = movedLines(payload, before);
    // Its new tickets are looked for on the list of tickets around the time it went, also later.
    const QDateTime sentAt = appClock().now();
    const std::function<QCoro::Task<SplitTicketResponse>()> send = [=, this] { return _remote.splitTicket(payload, ticketUuid); };
    const std::function<QCoro::Task<std::optional<SplitTicketResponse>>()> readBack =
        [this, ticketUuid, created, moved, sentAt]() -> QCoro::Task<std::optional<SplitTicketResponse>> {
        const SplitFound found = co_await _findSplit(ticketUuid, created, moved, sentAt);
        if (found.unknown) throw OutcomeUnknownException(kSplitUnknown);
        co_return found.answer;
    };
    // On disk before it goes: a till stopped before its answer reads it back first. It stays while
    // the split may have been made.
    const QJsonObject kept{{QStringLiteral("newTickets"), QJsonArray::fromStringList(created)},
                           {QStringLiteral("moved"), moved},
                           {QStringLiteral("sentAt"), sentAt.toUTC().toString(Qt::ISODateWithMs)}};
    _unsettledSplits.put(ticketUuid, kept);
    std::exception_ptr failed;
    try {
        auto splitting = _sendTicketChange(ticketUuid, Change<SplitTicketResponse>{QStringLiteral("Split of ") + ticketUuid, send,
                                                                                   readBack, HeldThere::aMomentAgo});
        SplitTicketResponse answer = co_await std::move(splitting);
        _unsettledSplits.remove(ticketUuid);
        _keepSplit(ticketUuid, answer);
        _log.info(QStringLiteral("Ticket split into %1 new tickets").arg(answer.newTickets.size()));
        co_return answer;
    } catch (const OutcomeUnknownException&) {
        _unsettledSplits.put(ticketUuid, kept);
        co_return std::unexpected(OutcomeUnknownFailure(kSplitUnknown));
    } catch (...) {
        failed = std::current_exception();
    }
    const Failure failure = _failure(failed, QStringLiteral("Failed to split ticket"));
    if (!is<OutcomeUnknownFailure>(failure)) _unsettledSplits.remove(ticketUuid);
    co_return std::unexpected(failure);
}

// ---- bottles, excise stamps, staff: back office only, nothing cached ----

QCoro::Task<Result<void>> TicketRepositoryImpl::openBottle(QString exciseStamp, QString productUuid,
                                                           QString ticketUuid) {
    _log.info(QStringLiteral("Opening bottle for ticket ") + ticketUuid);
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(kNoConnection));
    if (const std::optional<Failure> waiting = _waitFailure(ticketUuid)) co_return std::unexpected(*waiting);
    // An answer that may hide it made: the stamp's check tells whether it is used now, on this
    // ticket or any other, so a used stamp leaves it "may have been made". Such an opening is kept
    // (on disk) and its retry reads the stamp first: used, it is still "may have been made" and
    // nothing goes; not used, it goes. It is kept from before it goes until its outcome is known.
    const RetryKeys unsettled(QStringLiteral("bottle"));
    const QString signature = QStringList{ticketUuid, productUuid, exciseStamp}.join(u'\n');
    if (!unsettled.keyFor(signature, {}).isEmpty()) {
        std::exception_ptr unread;
        bool used = true;
        try {
            auto checking = _remote.checkExciseStamp(exciseStamp, ticketUuid);
            used = co_await std::move(checking);
        } catch (...) {
            unread = std::current_exception();
        }
        if (unread || used) {
            _log.info(QStringLiteral("Bottle of %1, tried before, may have been opened: nothing is sent").arg(productUuid));
            co_return std::unexpected(OutcomeUnknownFailure(QStringLiteral("The bottle may have been opened")));
        }
        unsettled.settle(signature);
    }
    const std::function<QCoro::Task<Made>()> send = [=, this]() -> QCoro::Task<Made> {
        auto task = _remote.openBottle(exciseStamp, productUuid, ticketUuid);
        co_await std::move(task);
        co_return Made{};
    };
    const std::function<QCoro::Task<std::optional<Made>>()> readBack = [=, this]() -> QCoro::Task<std::optional<Made>> {
        // The check's own answer tells; a check that fails (a 404 too) tells nothing.
        auto checking = _remote.checkExciseStamp(exciseStamp, ticketUuid);
        const bool used = co_await std::move(checking);
        if (used) throw AlikeThereException(QStringLiteral("The stamp is used now, on this ticket or another"));
        co_return std::nullopt;
    };
    // On disk before it goes: a till stopped before its answer reads the stamp first. It stays
    // while the opening may have been made.
    unsettled.keep(signature, QStringLiteral("unsettled"));
    std::exception_ptr failed;
    try {
        auto opening = _sendTicketChange(ticketUuid, Change<Made>{QStringLiteral("Bottle of ") + productUuid, send, readBack, HeldThere::aMomentAgo});
        co_await std::move(opening);
        unsettled.settle(signature);
        co_return Result<void>();
    } catch (...) {
        failed = std::current_exception();
    }
    const Failure failure = _failure(failed, QStringLiteral("Failed to open bottle"));
    if (is<OutcomeUnknownFailure>(failure)) unsettled.keep(signature, QStringLiteral("unsettled"));
    else unsettled.settle(signature);
    co_return std::unexpected(failure);
}

QCoro::Task<Result<bool>> TicketRepositoryImpl::checkExciseStamp(QString exciseStamp, QString ticketUuid) {
    _log.info(QStringLiteral("Checking excise stamp for ticket ") + ticketUuid);
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(kNoConnection));
    std::exception_ptr failed;
    try {
        auto task = _remote.checkExciseStamp(exciseStamp, ticketUuid);
        const bool used = co_await std::move(task);
        _log.info(QStringLiteral("Excise stamp check completed - isUsed: %1").arg(used ? "true" : "false"));
        co_return used;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to check excise stamp")));
}

QCoro::Task<Result<QList<TicketStaffModel>>> TicketRepositoryImpl::getStaffList() {
    if (!_network.isOnline()) co_return std::unexpected(NetworkFailure(kNoConnection));
    std::exception_ptr failed;
    try {
        auto task = _remote.getStaffList();
        QList<TicketStaffModel> staff = co_await std::move(task);
        _log.info(QStringLiteral("Fetched %1 staff members").arg(staff.size()));
        co_return staff;
    } catch (...) {
        failed = std::current_exception();
    }
    co_return std::unexpected(_failure(failed, QStringLiteral("Failed to fetch staff list")));
}

}  // namespace quenla
