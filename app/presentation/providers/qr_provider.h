#pragma once

// The QR and web-site orders as the rest of the till sees them.

#include "state/provider.h"

#include <QCoroTask>

namespace quenla {

// The holder of the current shift's QR and web-site orders.
class QrHolder {
public:
    virtual ~QrHolder() = default;
    // Reloads the orders; skipped while a load runs. Failures stay inside the holder.
    virtual QCoro::Task<void> loadOrders() = 0;
};

// No online orders: loads nothing.
class NoQrOrders final : public QrHolder {
public:
    QCoro::Task<void> loadOrders() override;
};

// The till's QR orders; NoQrOrders until the QR order holder is put behind it.
extern const state::Provider<QrHolder> qrProvider;

}  // namespace quenla
