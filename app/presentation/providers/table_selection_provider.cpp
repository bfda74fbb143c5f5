#include "presentation/providers/table_selection_provider.h"

namespace quenla {

const state::Provider<TableSelection> tableSelectionProvider{
    QStringLiteral("tableSelectionProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<TableSelection> { return std::make_shared<BezStoliv>(); }};

}  // namespace quenla
