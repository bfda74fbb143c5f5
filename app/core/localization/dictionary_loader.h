#pragma once

#include "core/localization/app_locale.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quenla {

// Reads one locale's translation file. A locale without a country gets nothing and no
// file is read, so only the four locale files are ever loaded.
class DictionaryLoader {
public:
    explicit DictionaryLoader(QString folder = QStringLiteral(":/qt/qml/Quenla/assets/translations"))
        : _folder(std::move(folder)) {}

    // `path` is accepted for the translation service's sake and not used.
    std::optional<QJsonObject> load(const QString& path, const AppLocale& locale) const;

private:
    QString _folder;
};

}  // namespace quenla
