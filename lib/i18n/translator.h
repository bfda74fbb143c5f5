#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quenla::i18n {

// Message keys resolved from one dictionary per locale, with a fallback locale.
// A dictionary is a JSON object; nested objects give dotted keys ("errors.timeout").
// A value that is an object of CLDR plural categories ("one", "few", "many", "other", ...)
// is chosen by the count passed in; "{name}" placeholders are filled from the parameters,
// and "{count}" from the count.
class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Flattens a dictionary into dotted keys; plural objects stay whole.
    static QHash<QString, QJsonValue> flatten(const QJsonObject& dictionary);

    void setDictionary(const QString& locale, const QJsonObject& dictionary);
    void setFallbackLocale(const QString& locale);
    void setLocale(const QString& locale);
    QString locale() const;
    QString fallbackLocale() const;
    bool hasDictionary(const QString& locale) const;

    // True when the key exists in the current locale or the fallback.
    bool contains(const QString& key) const;

    // The translated text; the key itself when no dictionary has it.
    QString translate(const QString& key, const QHash<QString, QString>& params = {},
                      std::optional<qint64> count = std::nullopt) const;

    // The CLDR plural category of a count in a locale ("one", "few", ...).
    static QString pluralCategory(const QString& locale, qint64 count);

private:
    std::optional<QString> lookup(const QString& locale, const QString& key,
                                  std::optional<qint64> count) const;

    QHash<QString, QHash<QString, QJsonValue>> _dictionaries;
    QString _locale = QStringLiteral("en_US");
    QString _fallback = QStringLiteral("en_US");
};

// Fills "{name}" placeholders; unknown placeholders stay as written.
QString fillPlaceholders(QString text, const QHash<QString, QString>& params);

}  // namespace quenla::i18n
