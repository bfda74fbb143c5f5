#include "presentation/providers/table_provider.h"

#include "core/localization/localization.h"

#include <algorithm>

namespace quenla {

QCoro::Task<void> EmptyFloorPlan::loadTableHierarchy(bool) { co_return; }

const state::Provider<TableHolder> tableProvider{
    QStringLiteral("tableProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<TableHolder> { return std::make_shared<EmptyFloorPlan>(); }};

QString imyaStola(const QString& label) {
    const QString trimmed = label.trimmed();
    const bool number =
        !trimmed.isEmpty() && std::ranges::all_of(trimmed, [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!number) return trimmed;
    return translate(QStringLiteral("tables.table"), {{QStringLiteral("number"), trimmed}});
}

}  // namespace quenla
