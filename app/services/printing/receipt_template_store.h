#pragma once

#include "core/utils/logger.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "data/models/receipt_template.h"
#include "prefs/preferences_store.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quenla {

// The current printout templates of the process: the defaults until use() finds the
// institution's own in the cache or from the back office. One cache slot, for the
// institution fetched last.
class ReceiptTemplateStore {
public:
    static inline const QString kCacheKey = QStringLiteral("receipt_templates_v1");

    // Without a preferences store nothing is cached.
    explicit ReceiptTemplateStore(std::shared_ptr<prefs::PreferencesStore> preferences);

    // The process's store, over the registered preferences store.
    static ReceiptTemplateStore& instance();

    // Read by the printing code every time it builds a printout.
    const ReceiptTemplates& templates() const { return _templates; }

    // The cached (or default) templates at once, then the fetched ones, which are cached.
    // Never throws.
    [[nodiscard]] QCoro::Task<void> use(qint64 institutionId, ReceiptTemplateRemoteDataSource& source);

private:
    std::optional<ReceiptTemplates> fromCache(qint64 institutionId) const;
    void save(qint64 institutionId);
    prefs::PreferencesStore* preferences() const;

    std::shared_ptr<prefs::PreferencesStore> _preferences;
    bool _fromLocator = false;
    Logger _log{QStringLiteral("ReceiptTemplateStore")};
    ReceiptTemplates _templates = ReceiptTemplates::builtIn();
};

}  // namespace quenla
