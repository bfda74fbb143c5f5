/*
 * Creates the QR and delivery push channels, each built by its provider without reading any other
 * provider; nothing here opens a connection.
 */
#include "presentation/providers/order_channel_providers.h"

#include <memory>

namespace quenla {

const state::Provider<QrWebSocketService> qrWebSocketProvider{
    QStringLiteral("qrWebSocketProvider"), [](state::ProviderContainer&) { return std::make_shared<QrWebSocketService>(); }};

const state::Provider<DeliveryWebSocketService> deliveryWebSocketProvider{
    QStringLiteral("deliveryWebSocketProvider"),
    [](state::ProviderContainer&) { return std::make_shared<DeliveryWebSocketService>(); }};

}  // namespace quenla
