#include "presentation/providers/table_selection_provider.h"

#include "presentation/widgets/tables/table_selection_sheet.h"

namespace quenla {

const state::Provider<TableSelection> tableSelectionProvider{
    QStringLiteral("tableSelectionProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<TableSelection> { return std::make_shared<TableSelectionSheet>(); }};

}  // namespace quenla
