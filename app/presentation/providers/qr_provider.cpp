#include "presentation/providers/qr_provider.h"

#include "presentation/providers/qr_notifier.h"

#include <memory>

namespace quenla {

QCoro::Task<void> NoQrOrders::loadOrders() { co_return; }

// The one QR order holder once start-up registered the QR classes; no orders otherwise.
const state::Provider<QrHolder> qrProvider{
    QStringLiteral("qrProvider"), [](state::ProviderContainer& container) -> std::shared_ptr<QrHolder> {
        if (!qrOrdersAvailable()) return std::make_shared<NoQrOrders>();
        return std::shared_ptr<QrHolder>(&container.read(qrNotifierProvider), [](QrHolder*) {});
    }};

}  // namespace quenla
