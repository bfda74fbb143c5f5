#include "presentation/providers/qr_provider.h"

#include <memory>

namespace quenla {

QCoro::Task<void> NoQrOrders::loadOrders() { co_return; }

const state::Provider<QrHolder> qrProvider{
    QStringLiteral("qrProvider"), [](state::ProviderContainer&) { return std::make_shared<NoQrOrders>(); }};

}  // namespace quenla
