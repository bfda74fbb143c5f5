/*
 * Keeps the tip total of one ticket current and opens the dialog that adds another tip. Setting
 * the id replaces the watch on ticketTipsProvider; its listener only emits changed(), so total()
 * reads the watch's state afresh. When the dialog ends with a tip saved or possibly saved,
 * openDialog() invalidates that ticket's entry.
 */
#include "presentation/widgets/ticket_panel/tip_button_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/toast_notification.h"
#include "presentation/widgets/ticket_panel/tip_dialog_controller.h"

#include <QPointer>
#include <QQuickItem>

#include <cmath>

namespace quenla {

TipButtonController::TipButtonController(QObject* parent) : TipButtonController(appContainer(), parent) {}

TipButtonController::TipButtonController(state::ProviderContainer& container, QObject* parent)
    : QObject(parent), _container(container) {}

void TipButtonController::setTicketId(qint64 ticketId) {
    guardEntry("KnopkaChaevyh.ticketId", [&] {
        if (ticketId == _ticketId) return;
        // The listener goes before the watch it hangs on, so nothing from the old ticket is
        // announced under the new id.
        _subscription.cancel();
        _watch = {};
        _ticketId = ticketId;
        if (_ticketId > 0) {
            _watch = _container.read(ticketTipsProvider).watch(_ticketId);
            _subscription = _watch.entry().listen([this](const auto&, const auto&) { emit changed(); });
        }
        // Needed for id 0 too: no listener is left then to say that the total has dropped to zero.
        emit changed();
    });
}

void TipButtonController::setTicketIdNumber(double ticketId) {
    // The range is tested before the cast, since converting a double outside qint64 is undefined.
    // 12.5 fails the trunc test and becomes id 0.
    const bool whole = std::isfinite(ticketId) && ticketId > 0 && ticketId <= 9007199254740991.0 &&
                       std::trunc(ticketId) == ticketId;
    setTicketId(whole ? qint64(ticketId) : 0);
}

money::Kopecks TipButtonController::total() const {
    // Both no watch and a watch without a value yet read as zero.
    if (!_watch || !_watch.state().value) return {};
    return *_watch.state().value;
}

void TipButtonController::open(QQuickItem* host) {
    guardEntry("KnopkaChaevyh.open", [&] { startDetached(openDialog(host), QStringLiteral("show the tips dialog")); });
}

QCoro::Task<void> TipButtonController::openDialog(QQuickItem* host) {
    if (_ticketId <= 0) co_return;
    QPointer<TipButtonController> self(this);
    // Id and family are taken before the wait, because this button may be destroyed or given
    // another ticket while the dialog is open.
    const qint64 ticketId = _ticketId;
    TicketTips* family = &_container.read(ticketTipsProvider);
    const TipDialogEnd end = co_await showTipDialog(host, ticketId);
    if (end == TipDialogEnd::nothing) co_return;
    // Other watchers of the ticket see the new total too, a tip that may have been saved
    // included; the container outlives its screens.
    family->invalidate(ticketId);
    // Only a definite save is announced; maybeSaved refreshes the total silently.
    if (!self || end != TipDialogEnd::saved) co_return;
    ToastNotification::success(translate(QStringLiteral("tips.saved")));
}

}  // namespace quenla
