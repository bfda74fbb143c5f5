/*
 * Builds the badge counts for QR, site and delivery orders from the holders of those orders. Each
 * provider first asks whether its kind of order is available; if not, it hands out a plain
 * notifier holding 0 and leaves the order holder unread. Otherwise it wraps the holder in a
 * derived notifier that computes the pending count from the holder's state. The QR and site counts
 * share one QR holder and differ only in the source they select.
 */
#include "presentation/providers/online_order_counts.h"

#include "presentation/providers/delivery_notifier.h"
#include "presentation/providers/qr_notifier.h"

#include <memory>

namespace quenla {

namespace {

std::shared_ptr<state::StateNotifier<int>> noOrdersWaiting(state::ProviderContainer&) {
    return std::make_shared<state::StateNotifier<int>>(0);
}

// The pending orders of one source, as its tab sees the QR holder.
std::shared_ptr<state::StateNotifier<int>> pendingOf(state::ProviderContainer& container, QrSource source) {
    // Checked before the read below, so asking for a badge count does not create the QR holder
    // where these orders are unavailable.
    if (!qrOrdersAvailable()) return noOrdersWaiting(container);
    QrNotifier& qr = container.read(qrNotifierProvider);
    return std::make_shared<state::DerivedNotifier<int>>([&qr, source] { return qr.state().forSource(source).pendingCount(); },
                                                          qr);
}

}  // namespace

const state::Provider<state::StateNotifier<int>> qrPendingCountProvider{
    QStringLiteral("qrPendingCountProvider"),
    [](state::ProviderContainer& container) { return pendingOf(container, QrSource::qr); }};
const state::Provider<state::StateNotifier<int>> sitePendingCountProvider{
    QStringLiteral("sitePendingCountProvider"),
    [](state::ProviderContainer& container) { return pendingOf(container, QrSource::site); }};
const state::Provider<state::StateNotifier<int>> deliveryPendingCountProvider{
    QStringLiteral("deliveryPendingCountProvider"), [](state::ProviderContainer& container) {
        if (!deliveryOrdersAvailable()) return noOrdersWaiting(container);
        DeliveryNotifier& delivery = container.read(deliveryProvider);
        return std::shared_ptr<state::StateNotifier<int>>(
            std::make_shared<state::DerivedNotifier<int>>([&delivery] { return delivery.state().pendingCount(); }, delivery));
    }};

}  // namespace quenla
