/*
 * Shows the tips total of one ticket and opens the dialog that changes it. Setting a ticket id
 * replaces the watch on the provider; the watched entry's notifications are passed on as changed,
 * and the total is read from the watch on request. When the dialog reports a save, the provider's
 * entry is invalidated, which is how the new total comes back to this and other watchers.
 */
#include "presentation/widgets/ticket_panel/knopka_chaevyh_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/okno_chaevyh_controller.h"

#include <QPointer>
#include <QQuickItem>

#include <cmath>

namespace quenla {

KnopkaChaevyhController::KnopkaChaevyhController(QObject* parent) : KnopkaChaevyhController(appContainer(), parent) {}

KnopkaChaevyhController::KnopkaChaevyhController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

void KnopkaChaevyhController::setTicketId(qint64 ticketId) {
    guardEntry("KnopkaChaevyh.ticketId", [&] {
        if (ticketId == _ticketId) return;
        // The old listener goes before its watch is replaced, so no news of the former ticket
        // reaches this button.
        _subscription.cancel();
        _watch = {};
        _ticketId = ticketId;
        if (_ticketId > 0) {
            _watch = _container.read(chaevyeChekaProvider).watch(_ticketId);
            _subscription = _watch.entry().listen([this](const auto&, const auto&) { emit changed(); });
        }
        emit changed();
    });
}

void KnopkaChaevyhController::setTicketIdNumber(double ticketId) {
    // Takes whole numbers from 1 to 2^53 - 1, the range in which a double holds every integer
    // exactly. 12.5, NaN and -3 all become 0, which means no ticket.
    const bool whole = std::isfinite(ticketId) && ticketId > 0 && ticketId <= 9007199254740991.0 &&
                       std::trunc(ticketId) == ticketId;
    setTicketId(whole ? qint64(ticketId) : 0);
}

money::Kopecks KnopkaChaevyhController::total() const {
    // Also empty while the watch has no value yet.
    if (!_watch || !_watch.state().value) return {};
    return *_watch.state().value;
}

void KnopkaChaevyhController::open(QQuickItem* host) {
    guardEntry("KnopkaChaevyh.open", [&] { startDetached(otkryt(host), QStringLiteral("show the tips dialog")); });
}

QCoro::Task<void> KnopkaChaevyhController::otkryt(QQuickItem* host) {
    if (_ticketId <= 0) co_return;
    QPointer<KnopkaChaevyhController> self(this);
    const qint64 ticketId = _ticketId;
    // Fetched before the wait, because the invalidation below runs even if this controller is gone
    // by then.
    ChaevyeCheka* family = &_container.read(chaevyeChekaProvider);
    const bool saved = co_await pokazatOknoChaevyh(host, ticketId);
    if (!saved) co_return;
    // Other watchers of the ticket see the new total too; the container outlives its screens.
    family->invalidate(ticketId);
    if (!self) co_return;
    ToastNotification::success(translate(QStringLiteral("tips.saved")));
}

}  // namespace quenla
