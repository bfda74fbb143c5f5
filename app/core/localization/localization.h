#pragma once

#include "i18n/translator.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace quenla {

inline const QStringList kSupportedLocales = {QStringLiteral("en_US"), QStringLiteral("ar_SA"),
                                              QStringLiteral("ru_RU"), QStringLiteral("uk_UA")};
inline const QString kFallbackLocale = QStringLiteral("en_US");

// The process-wide translation service.
i18n::Translator& translator();

// The text of a message key in the current locale (en_US fallback).
QString translate(const QString& key, const QHash<QString, QString>& params = {},
                  std::optional<qint64> count = std::nullopt);

// Reads the four translation files from the application's assets.
void loadTranslations();

// Switches the texts of the process to a supported locale; returns false for any other.
bool switchLocale(const QString& locale);

// Makes qsTr(<message key>) in QML resolve message keys and re-evaluate on locale change.
void installQmlTranslations(QQmlEngine& engine);

// Helpers for QML: I18n.fill(qsTr(<message key>), {name: value}).
class I18n : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)
    // The invisible mark of the reading direction (right-to-left or left-to-right mark): put in
    // front of a text, it makes a leading sign ("+ Oat milk") sit at the start of that direction
    // whatever script the rest is written in.
    Q_PROPERTY(QString directionMark READ directionMark NOTIFY localeChanged)
public:
    explicit I18n(QObject* parent = nullptr);
    QString locale() const;
    bool rightToLeft() const;
    QString directionMark() const;
    Q_INVOKABLE QString fill(const QString& text, const QVariantMap& params) const;

signals:
    void localeChanged();
};

}  // namespace quenla
