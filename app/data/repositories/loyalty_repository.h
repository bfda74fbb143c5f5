#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/models/loyalty_models.h"

#include <QCoroTask>
#include <QString>

namespace quenla {

// Points redeemed for a ticket, sent by the one road under the idempotency key the till made: one
// whose answer may hide it made is sent again under its key, which the back office answers as the
// first. One still unsettled after that is kept on disk by its ticket (RetryKeys "redemption":
// its key, client and points) and goes again in place of the next redemption of that ticket, after
// a restart too: the points are never taken twice. UI thread.
class RedemptionRepository {
public:
    explicit RedemptionRepository(LoyaltyRemoteDataSource& source) : _source(source) {}

    // Redeemed: the answer. Otherwise the failure in the closed form (changeOutcome): may have
    // been made (OutcomeUnknownFailure, kept), refused (a ValidationFailure carries the back
    // office's words), not sent. Ended any way but "may have been made", the ticket keeps nothing.
    [[nodiscard]] QCoro::Task<Result<RedeemPointsResponse>> redeem(qint64 clientId, QString idempotencyKey, qint64 points,
                                                                   QString ticketUuid);

private:
    LoyaltyRemoteDataSource& _source;
    Logger _log{QStringLiteral("Redemptions")};
};

}  // namespace quenla
