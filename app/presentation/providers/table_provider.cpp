/*
 * Gives the rest of the till its floor plan and its table names. The provider serves the real
 * notifier once the table classes are registered, else an empty plan; the one-argument naming
 * looks up the translated text and leaves the work to the two-argument form.
 */
#include "presentation/providers/table_provider.h"

#include "core/localization/localization.h"
#include "presentation/providers/table_notifier.h"

#include <i18n/translator.h>

#include <algorithm>

namespace quenla {

QCoro::Task<void> EmptyFloorPlan::loadTableHierarchy(bool) { co_return; }

const state::Provider<TableHolder> tableProvider{
    QStringLiteral("tableProvider"),
    [](state::ProviderContainer& container) -> std::shared_ptr<TableHolder> {
        // A view loaded without start-up has no table classes: no floor plan there.
        if (!tableClassesRegistered()) return std::make_shared<EmptyFloorPlan>();
        // The notifier stays owned by its own provider, so the deleter does nothing; a real one
        // would destroy it twice.
        return std::shared_ptr<TableHolder>(&container.read(tableNotifierProvider), [](TableHolder*) {});
    }};

QString tableDisplayName(const QString& label) { return tableDisplayName(label, translate(QStringLiteral("tables.table"))); }

QString tableDisplayName(const QString& label, const QString& tableText) {
    const QString trimmed = label.trimmed();
    const bool number =
        !trimmed.isEmpty() && std::ranges::all_of(trimmed, [](QChar c) { return c >= u'0' && c <= u'9'; });
    // "VIP 2" stays as it is, and so does an empty label.
    if (!number) return trimmed;
    return i18n::fillPlaceholders(tableText, {{QStringLiteral("number"), trimmed}});
}

}  // namespace quenla
