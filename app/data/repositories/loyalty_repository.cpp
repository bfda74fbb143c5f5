#include "data/repositories/loyalty_repository.h"

#include "core/network/change_road.h"
#include "data/datasources/local/retry_keys.h"
#include "data/repositories/change_outcome.h"

#include <QStringList>

#include <functional>

namespace quenla {

QCoro::Task<Result<RedeemPointsResponse>> RedemptionRepository::redeem(qint64 clientId, QString idempotencyKey, qint64 points,
                                                                       QString ticketUuid) {
    // Kept by its request (key|client|points): the retry sends that one again under its key and
    // never takes points under a new key meanwhile.
    const RetryKeys unsettled(QStringLiteral("redemption"));
    const QStringList earlier = unsettled.keyFor(ticketUuid, {}).split(u'|');
    if (earlier.size() == 3) {
        idempotencyKey = earlier.at(0);
        clientId = earlier.at(1).toLongLong();
        points = earlier.at(2).toLongLong();
        _log.info(QStringLiteral("An earlier redemption of ticket %1 goes again under its key").arg(ticketUuid));
    }
    const std::function<QCoro::Task<RedeemPointsResponse>()> send = [this, clientId, idempotencyKey, points, ticketUuid] {
        return _source.redeemPoints(clientId, idempotencyKey, points, ticketUuid);
    };
    // On disk before it goes: killed before its answer, the next redemption of the ticket is this one.
    unsettled.keep(ticketUuid, QStringList{idempotencyKey, QString::number(clientId), QString::number(points)}.join(u'|'));
    const std::function<bool(const RedeemPointsResponse&)> made = [](const RedeemPointsResponse&) { return true; };
    const std::function<std::optional<QString>(const RedeemPointsResponse&)> words = [](const RedeemPointsResponse&) {
        return std::optional<QString>();
    };
    Result<RedeemPointsResponse> outcome = co_await changeOutcome<RedeemPointsResponse>(
        sendChange(repeatedChange(QStringLiteral("Redemption ") + idempotencyKey, send), _log),
        QStringLiteral("redeem points for ticket ") + ticketUuid, _log, made, words);
    if (outcome || !is<OutcomeUnknownFailure>(outcome.error())) unsettled.settle(ticketUuid);
    co_return outcome;
}

}  // namespace quenla
