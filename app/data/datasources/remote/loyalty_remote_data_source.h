#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/loyalty_models.h"

#include <QCoroTask>
#include <QList>

#include <exception>
#include <optional>

namespace quenla {

// The bonus-points programme of the back office.
class LoyaltyRemoteDataSource {
public:
    virtual ~LoyaltyRemoteDataSource() = default;
    // None when the programme is not set up (an empty answer, an empty object or 404).
    [[nodiscard]] virtual QCoro::Task<std::optional<BonusSettings>> getBonusSettings() = 0;
    // Unreadable tiers are skipped.
    [[nodiscard]] virtual QCoro::Task<QList<DiscountTier>> getDiscountTiers() = 0;
    // The key is sent as given: the back office answers a repeated key with its first answer.
    [[nodiscard]] virtual QCoro::Task<RedeemPointsResponse> redeemPoints(qint64 clientId, QString idempotencyKey,
                                                                         qint64 points, QString ticketUuid) = 0;
};

class LoyaltyRemoteDataSourceImpl final : public LoyaltyRemoteDataSource {
public:
    explicit LoyaltyRemoteDataSourceImpl(ApiClient& client,
                                         Logger log = Logger(QStringLiteral("LoyaltyRemoteDataSource")))
        : _client(client), _log(std::move(log)) {}

    [[nodiscard]] QCoro::Task<std::optional<BonusSettings>> getBonusSettings() override;
    [[nodiscard]] QCoro::Task<QList<DiscountTier>> getDiscountTiers() override;
    [[nodiscard]] QCoro::Task<RedeemPointsResponse> redeemPoints(qint64 clientId, QString idempotencyKey,
                                                                 qint64 points, QString ticketUuid) override;

    // The texts of a failed request (transportFailure) shared by all three operations, and
    // the redemption's, which reads a 400 and a 404 its own way.
    static const FailureTexts& failureTexts();
    static const FailureTexts& redeemFailureTexts();

private:
    ApiClient& _client;
    Logger _log;
};

}  // namespace quenla
