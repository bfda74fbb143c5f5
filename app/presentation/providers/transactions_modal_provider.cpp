#include "presentation/providers/transactions_modal_provider.h"

#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

TransactionsModalOpener::~TransactionsModalOpener() = default;

void CashOperationsNotReady::show(QQuickItem*) {
    ToastNotification::info(translate(QStringLiteral("common.notReady")));
}

const state::Provider<TransactionsModalOpener> transactionsModalProvider{
    QStringLiteral("transactionsModalProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<TransactionsModalOpener> {
        return std::make_shared<CashOperationsNotReady>();
    }};

}  // namespace quenla
