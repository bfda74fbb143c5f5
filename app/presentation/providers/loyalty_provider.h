#pragma once

#include "data/datasources/remote/loyalty_remote_data_source.h"
#include "data/models/loyalty_models.h"
#include "data/repositories/loyalty_repository.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

// What the till knows of the bonus-points programme.
struct LoyaltyState {
    bool isLoading = false;
    bool isLoadingClient = false;
    // The user text of the last failure.
    std::optional<QString> error;
    // None when the back office has no programme.
    std::optional<BonusSettings> bonusSettings;
    QList<DiscountTier> discountTiers;
    // Kept for the client's view of the programme; nothing fills them yet.
    std::optional<QJsonObject> clientLoyaltyInfo;
    std::optional<QJsonObject> clientDiscount;
    std::optional<QJsonObject> redeemableInfo;
    qint64 selectedPointsToRedeem = 0;
    bool bonusSystemActive = false;

    bool operator==(const LoyaltyState&) const = default;
    QString toString() const;
};

// What became of a redemption: its answer, or none with the error set; `unknown` when it may have
// been made and could not be told (the next redemption of the ticket sends it again under its key).
struct Redemption {
    std::optional<RedeemPointsResponse> redeemed;
    bool unknown = false;
};

// Loads the programme's settings and tiers and redeems points for a ticket.
class LoyaltyNotifier : public state::StateNotifier<LoyaltyState> {
public:
    explicit LoyaltyNotifier(LoyaltyRemoteDataSource& source);
    ~LoyaltyNotifier() override;

    // Settings and tiers together; a failure keeps what was loaded before and sets the error.
    QCoro::Task<void> initialize();
    // Points once per ticket, under the idempotency key given (RedemptionRepository: one still
    // unsettled goes again in place of the next of its ticket, so the points are never taken
    // twice). A failure sets the error.
    QCoro::Task<Redemption> redeemPoints(qint64 clientId, QString idempotencyKey, qint64 points, QString ticketUuid);

private:
    LoyaltyRemoteDataSource& _source;
    RedemptionRepository _redemptions{_source};
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Process-wide, over the service locator's data source.
extern const state::Provider<LoyaltyNotifier> loyaltyProvider;
extern const state::Provider<state::DerivedNotifier<std::optional<BonusSettings>>> loyaltySettingsProvider;
extern const state::Provider<state::DerivedNotifier<bool>> isBonusSystemActiveProvider;

}  // namespace quenla
