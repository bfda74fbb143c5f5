#pragma once

// The couriers of the institution for the courier blocks of delivery orders.

#include "data/datasources/remote/couriers_api.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QList>

#include <memory>

namespace quenla {

struct CourierListState {
    QList<Courier> couriers;
    bool loading = false;
    bool failed = false;

    bool operator==(const CourierListState&) const = default;
};

// The courier list, loaded when the first block starts watching it and dropped when the last
// one stops, so each first block reads it afresh.
class CourierList final : public state::StateNotifier<CourierListState> {
public:
    explicit CourierList(CouriersApi* api) : StateNotifier(CourierListState{}), _api(api) {}
    ~CourierList() override { *_alive = false; }

    [[nodiscard]] state::Subscription watch();

private:
    QCoro::Task<void> load(quint64 round);

    CouriersApi* _api;
    int _watchers = 0;
    quint64 _round = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// One courier client over the shared HTTP client; none without one.
extern const state::Provider<CouriersApi> couriersApiProvider;
extern const state::Provider<CourierList> courierListProvider;

}  // namespace quenla
