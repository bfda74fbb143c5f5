#include "presentation/widgets/common/sale_refusal_notice.h"

#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

void saySaleRefusal(const SaleRefusal& refusal, OpenShiftOpener* opener, QPointer<QQuickItem> host) {
    const QString text = translate(refusal.key);
    if (!refusal.offersOpenShift || !opener || !host) {
        ToastNotification::error(text);
        return;
    }
    ToastNotification::showWithAction(text, ToastType::error, QStringLiteral("schedule"),
                                      translate(QStringLiteral("shift.openShift")), [opener, host] {
                                          if (host) startDetached(opener->show(host.data()), QStringLiteral("open shift"));
                                      });
}

}  // namespace quenla
