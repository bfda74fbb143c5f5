/*
 * Holds the current templates in memory and mirrors them in one preferences entry marked with the
 * institution's id. use() first sets the cached or built-in templates, then fetches, and a
 * successful fetch replaces both memory and cache. Failures along the way are logged and leave the
 * templates that are already set.
 */
#include "services/printing/receipt_template_store.h"

#include "core/di/service_locator.h"
#include "core/errors/exceptions.h"

#include <QJsonDocument>

#include <exception>

namespace quenla {

ReceiptTemplateStore::ReceiptTemplateStore(std::shared_ptr<prefs::PreferencesStore> preferences)
    : _preferences(std::move(preferences)) {}

ReceiptTemplateStore& ReceiptTemplateStore::instance() {
    static ReceiptTemplateStore store = [] {
        ReceiptTemplateStore created(nullptr);
        created._fromLocator = true;
        return created;
    }();
    return store;
}

prefs::PreferencesStore* ReceiptTemplateStore::preferences() const {
    if (_preferences) return _preferences.get();
    // The process's store may be created before start-up registers the preferences.
    if (_fromLocator && serviceLocator().isRegistered<prefs::PreferencesStore>())
        return &serviceLocator().get<prefs::PreferencesStore>();
    return nullptr;
}

// No store, no entry and another institution's entry all give nullopt without a log line; damaged
// text gives nullopt with a warning.
std::optional<ReceiptTemplates> ReceiptTemplateStore::fromCache(qint64 institutionId) const {
    try {
        prefs::PreferencesStore* store = preferences();
        if (!store) return std::nullopt;
        const std::optional<QString> text = store->getString(kCacheKey);
        if (!text) return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        // Thrown to reach the catch below, so that unreadable text is logged in the same place as
        // other failures.
        if (error.error != QJsonParseError::NoError) throw FormatException(error.errorString());
        if (!document.isObject()) return std::nullopt;
        const QJsonValue owner = document.object().value(QStringLiteral("institutionId"));
        // The slot may hold another institution's templates, which must not be used here. The ids
        // are compared as doubles, the way the JSON number is read.
        if (!owner.isDouble() || owner.toDouble() != double(institutionId)) return std::nullopt;
        return ReceiptTemplates::fromJson(document.object().value(QStringLiteral("templates")));
    } catch (...) {
        _log.warning(QStringLiteral("the template cache is damaged: ") + describeError(std::current_exception()));
        return std::nullopt;
    }
}

// Writes _templates as it stands, so the new templates must be assigned before the call. It
// overwrites the slot whoever owned it.
void ReceiptTemplateStore::save(qint64 institutionId) {
    try {
        prefs::PreferencesStore* store = preferences();
        if (!store) return;
        const QJsonObject cache{{QStringLiteral("institutionId"), institutionId},
                                {QStringLiteral("templates"), _templates.toJson()}};
        store->setString(kCacheKey, QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact)));
    } catch (...) {
        _log.warning(QStringLiteral("the template cache was not written: ") + describeError(std::current_exception()));
    }
}

QCoro::Task<void> ReceiptTemplateStore::use(qint64 institutionId, ReceiptTemplateRemoteDataSource& source) {
    // Set before the fetch is awaited, so a printout built meanwhile does not use the previous
    // institution's templates.
    _templates = fromCache(institutionId).value_or(ReceiptTemplates::builtIn());
    std::optional<ReceiptTemplates> fetched;
    try {
        fetched = co_await source.getTemplates();
    } catch (...) {
        _log.warning(QStringLiteral("templates not updated: ") + describeError(std::current_exception()));
    }
    // A failed fetch keeps the templates set above and leaves the cache as it was.
    if (!fetched) co_return;
    _templates = *fetched;
    save(institutionId);
}

}  // namespace quenla
