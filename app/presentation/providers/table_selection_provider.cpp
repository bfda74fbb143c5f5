#include "presentation/providers/table_selection_provider.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
// Before the composition root gives the sheet: no table is chosen, and the log says why.
class NoTableSelection final : public TableSelection {
public:
    QCoro::Task<std::optional<qint64>> show(QQuickItem*, bool) override {
        Logger(QStringLiteral("TableSelection")).warning(QStringLiteral("No table choice in this build"));
        co_return std::nullopt;
    }
};
}  // namespace

const state::Provider<TableSelection> tableSelectionProvider{
    QStringLiteral("tableSelectionProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<TableSelection> { return std::make_shared<NoTableSelection>(); }};

}  // namespace quenla
