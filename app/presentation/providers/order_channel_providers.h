#pragma once

// The two push channels of online orders, one each for the whole run.

#include "services/websocket/order_push_channel.h"
#include "state/provider.h"

namespace quenla {

// The "/qr" channel of the QR order holder.
extern const state::Provider<QrWebSocketService> qrWebSocketProvider;
// The "/delivery" channel of the delivery order holder.
extern const state::Provider<DeliveryWebSocketService> deliveryWebSocketProvider;

}  // namespace quenla
