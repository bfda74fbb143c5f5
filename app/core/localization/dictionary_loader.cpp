/*
 * Loads the JSON dictionary of one locale from the loader's folder. Each way to fail ends in
 * nullopt, so a caller can skip that locale and go on.
 */
#include "core/localization/dictionary_loader.h"

#include "core/utils/logger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

namespace {
const Logger kDictionaryLoaderLog(QStringLiteral("ZagruzchikSlovarej"));
}

std::optional<QJsonObject> DictionaryLoader::load(const QString& path, const AppLocale& locale) const {
    Q_UNUSED(path);
    if (locale.country.isEmpty()) return std::nullopt;
    // For uk_UA the file is uk_UA.json in the folder, so file names must follow
    // AppLocale::toString().
    QFile file(_folder + u'/' + locale.toString() + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        kDictionaryLoaderLog.error(QStringLiteral("Missing translations for ") + locale.toString());
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON whose root is not an object, such as an array, is refused as well; the logged
    // parser text then reports no error.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        kDictionaryLoaderLog.error(QStringLiteral("Unreadable translations for ") + locale.toString() + QStringLiteral(": ") +
                   error.errorString());
        return std::nullopt;
    }
    return document.object();
}

}  // namespace quenla
