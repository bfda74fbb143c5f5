/*
 * Shows a sale refusal as an error notice, with an "open shift" action when that can help, and
 * remembers its serial so that withdrawSaleRefusal can take it down once a shift opens. The serial
 * is shared by the whole process, so only the latest refusal can be withdrawn.
 */
#include "presentation/widgets/common/sale_refusal_notice.h"

#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

namespace {
// The serial of the last refusal notice shown; 0 for none.
int lastRefusalNotice = 0;
}  // namespace

void saySaleRefusal(const SaleRefusal& refusal, OpenShiftOpener* opener, QPointer<QQuickItem> host) {
    const QString text = translate(refusal.key);
    // A refusal by the staff member's rights stands whatever shift opens.
    const bool forWantOfShift = !refusal.key.startsWith(QStringLiteral("permissions."));
    if (!refusal.offersOpenShift || !opener || !host) {
        const int shown = ToastNotification::error(text);
        // Storing 0 for a permission refusal keeps a later withdrawal from removing it.
        lastRefusalNotice = forWantOfShift ? shown : 0;
        return;
    }
    lastRefusalNotice = ToastNotification::showWithAction(text, ToastType::error, QStringLiteral("schedule"),
                                                          translate(QStringLiteral("shift.openShift")), [opener, host] {
                                                              // The tap may come long after the notice was shown,
                                                              // when the host item is gone.
                                                              if (host) startDetached(opener->show(host.data()), QStringLiteral("open shift"));
                                                          });
}

void withdrawSaleRefusal() {
    if (lastRefusalNotice != 0) ToastNotification::dismissIfStill(lastRefusalNotice);
    lastRefusalNotice = 0;
}

}  // namespace quenla
