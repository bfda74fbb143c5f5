/*
 * Reads the back office's QR orders and sends every change to them through one helper that turns
 * the answer into a success or a failure. An accept also leaves a mark in `_acceptances`, written
 * before the request and then raised, kept or dropped by its outcome. Linking an order to a ticket
 * reads the order before and after the change, because two tills can link at the same moment.
 * Marks that no direct answer cleared are cleared later, when the ticket is made or when a listed
 * order shows how things ended.
 */
#include "data/repositories/qr_repository.h"

#include "core/errors/exceptions.h"
#include "core/network/api_types.h"
#include "data/repositories/change_outcome.h"

namespace quenla {

// The comparison is with a JSON boolean, so a missing field, the text "true" or the number 1 all
// count as not successful.
bool QrRepository::succeeded(const QJsonObject& answer) {
    return answer.value(QStringLiteral("success")) == QJsonValue(true);
}

QCoro::Task<QList<QrOrder>> QrRepository::getOrders(std::optional<QString> since) {
    try {
        const QrOrdersResponse response = co_await _source.getOrders(std::move(since));
        co_return response.orders;
    } catch (...) {
        _log.error(QStringLiteral("Failed to get orders: ") + describeError(std::current_exception()));
        throw;
    }
}

QCoro::Task<std::optional<QrOrder>> QrRepository::orderNow(QString uuid) {
    // No `since` is given, so the order is looked for in the whole list and not only among recent
    // changes.
    auto reading = _source.getOrders(std::nullopt);
    const QrOrdersResponse listed = co_await std::move(reading);
    for (const QrOrder& order : listed.orders)
        if (order.uuid == uuid) co_return order;
    co_return std::nullopt;
}

// The request arrives as a task the caller already created. A QCoro task starts running when it is
// called, so anything that must come before the request has to be done before this method's
// arguments are built.
QCoro::Task<Result<void>> QrRepository::outcomeOf(QString what, QCoro::Task<QJsonObject> sending) {
    const auto words = [](const QJsonObject& answer) -> std::optional<QString> {
        const QString said = messageText(answer.value(QStringLiteral("message")));
        // An empty message becomes none, so that blank text is not passed on as the back office's
        // words.
        return said.isEmpty() ? std::nullopt : std::optional<QString>(said);
    };
    auto ending = changeOutcome<QJsonObject>(std::move(sending), std::move(what), _log, &QrRepository::succeeded, words);
    const Result<QJsonObject> ended = co_await std::move(ending);
    if (!ended) {
        Result<void> failed = std::unexpected(ended.error());
        co_return failed;
    }
    co_return Result<void>{};
}

QCoro::Task<Result<void>> QrRepository::acceptOrder(QString uuid) {
    // On disk before it goes: a run after a stop reads how the order stands first.
    _acceptances.mark(uuid, QrAcceptance::sending);
    auto accepting = outcomeOf(QStringLiteral("accept order ") + uuid, _source.acceptOrder(uuid));
    Result<void> accepted = co_await std::move(accepting);
    if (accepted) {
        // The mark outlives the accept on purpose: it stays until `ticketMade` or
        // `settleAcceptances` drops it.
        _acceptances.mark(uuid, QrAcceptance::here);
    } else if (is<OutcomeUnknownFailure>(accepted.error())) {
        // Accepted there, by this accept or another till's: the cashier decides.
        _log.warning(QStringLiteral("QR order %1 may have been accepted here or at another till").arg(uuid));
        _acceptances.mark(uuid, QrAcceptance::maybeHere);
    } else {
        _acceptances.drop(uuid);
    }
    co_return accepted;
}

QCoro::Task<Result<QrLink>> QrRepository::linkOrder(QString uuid, qint64 ticketId, std::optional<qint64> replaces) {
    // A failed read and an order that is not listed both give none. Before the link, none does not
    // stop it from being sent; after the link, it leaves the ticket unknown.
    const auto readNow = [this, &uuid]() -> QCoro::Task<std::optional<QrOrder>> {
        try {
            auto reading = orderNow(uuid);
            co_return co_await std::move(reading);
        } catch (...) {
            _log.warning(QStringLiteral("QR order %1 not read: %2").arg(uuid, describeError(std::current_exception())));
        }
        co_return std::nullopt;
    };
    // Another till's link is never replaced: what the order names is read first.
    const std::optional<QrOrder> before = co_await readNow();
    // With `ticketId` 15, an order naming ticket 12 stops here unless `replaces` is 12. Without
    // `replaces` the last test holds for any named ticket, since an empty optional differs from
    // every value.
    if (before && before->ticketId && *before->ticketId != ticketId && before->ticketId != replaces) {
        _log.warning(QStringLiteral("QR order %1 is linked to ticket ID %2 already, not to %3: taken in at another till")
                         .arg(uuid)
                         .arg(*before->ticketId)
                         .arg(ticketId));
        co_return QrLink{before->ticketId};
    }
    if (before && before->ticketId == ticketId) {
        _log.info(QStringLiteral("QR order %1 is linked to ticket ID %2 already").arg(uuid).arg(ticketId));
        co_return QrLink{ticketId};
    }
    auto linking = outcomeOf(QStringLiteral("link order %1 to ticket ID %2").arg(uuid).arg(ticketId),
                             _source.updateOrderStatus(uuid, ticketId));
    const Result<void> linked = co_await std::move(linking);
    if (!linked) {
        Result<QrLink> failed = std::unexpected(linked.error());
        co_return failed;
    }
    // Another till may have linked it at the same moment, the later link in place of the earlier:
    // the order says whose ticket is its own.
    const std::optional<QrOrder> after = co_await readNow();
    if (!after) {
        _log.warning(QStringLiteral("QR order %1 not read back after its link to ticket ID %2").arg(uuid).arg(ticketId));
        // The link itself was made, so this is a success without a ticket id and not a failure.
        co_return QrLink{std::nullopt};
    }
    if (after->ticketId != ticketId)
        _log.warning(QStringLiteral("QR order %1 names ticket ID %2 after its link to %3: linked at another till at the same moment")
                         .arg(uuid, after->ticketId ? QString::number(*after->ticketId) : QStringLiteral("none"))
                         .arg(ticketId));
    co_return QrLink{after->ticketId};
}

QCoro::Task<Result<void>> QrRepository::rejectOrder(QString uuid, std::optional<QString> reason) {
    auto rejecting = outcomeOf(QStringLiteral("reject order ") + uuid, _source.rejectOrder(uuid, std::move(reason)));
    Result<void> rejected = co_await std::move(rejecting);
    co_return rejected;
}

QCoro::Task<Result<void>> QrRepository::rejectAddedItems(QString uuid, QList<qint64> itemIds) {
    auto removing = outcomeOf(QStringLiteral("reject added items for order ") + uuid,
                              _source.rejectAddedItems(uuid, std::move(itemIds)));
    Result<void> removed = co_await std::move(removing);
    co_return removed;
}

bool QrRepository::takeInHere(const QString& uuid) {
    if (!_acceptances.of(uuid)) return false;
    _log.info(QStringLiteral("QR order %1 is taken in here on the cashier's word").arg(uuid));
    // Raising the mark to `here` also keeps `settleAcceptances` from dropping it while the order
    // is still listed as pending.
    _acceptances.mark(uuid, QrAcceptance::here);
    return true;
}

void QrRepository::ticketMade(const QString& uuid) { _acceptances.drop(uuid); }

// Goes by the listed orders only, so a mark whose order is absent from `listed` stays. A pending
// order marked `maybeHere` loses its mark, while a pending one marked `here`, or an accepted one
// without a ticket, keeps it.
bool QrRepository::settleAcceptances(const QList<QrOrder>& listed, const QSet<QString>& linkedHere) {
    bool settled = false;
    for (const QrOrder& order : listed) {
        const std::optional<QrAcceptance> mark = _acceptances.of(order.uuid);
        if (!mark) continue;
        const bool linked = order.ticketId || linkedHere.contains(order.uuid);
        const bool ended = order.status != QrOrderStatus::pending && order.status != QrOrderStatus::accepted;
        // Still waiting after this till's accept: that accept was not made (one answered was).
        const bool notMade = order.status == QrOrderStatus::pending && *mark != QrAcceptance::here;
        if (!linked && !ended && !notMade) continue;
        _log.info(QStringLiteral("Acceptance of order %1 settled (%2)").arg(order.uuid, toWire(order.status)));
        _acceptances.drop(order.uuid);
        settled = true;
    }
    return settled;
}

}  // namespace quenla
