#include "core/localization/localization.h"
#include "i18n/translator.h"
#include "presentation/widgets/common/phone_countries.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quenla {
namespace {

QHash<QString, QJsonValue> dictionary(const QString& locale) {
    QFile file((test::sourceDir() + QStringLiteral("/app/assets/translations/%1.json")).arg(locale));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << locale.toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << locale.toStdString() << " " << error.errorString().toStdString();
    return i18n::Translator::flatten(document.object());
}

// Message keys written in the application's sources: qsTr("...") and dotted key literals.
QSet<QString> keysUsedInSources() {
    static const QRegularExpression literal(QStringLiteral("\"([a-z][A-Za-z0-9]*(?:\\.[A-Za-z][A-Za-z0-9_]*)+)\""));
    static const QRegularExpression qsTr(QStringLiteral("qsTr\\(\\s*\"([^\"]+)\""));
    static const QRegularExpression fileName(QStringLiteral("\\.(png|svg|jpg|json|qml|js|mp3|wav|html|h|cpp|ttf|exe)$"));
    static const QRegularExpression datePattern(QStringLiteral("^[dMyHhms.: ]+$"));
    QSet<QString> keys;
    QDirIterator it(test::sourceDir() + QStringLiteral("/app"), {"*.cpp", "*.h", "*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto& rx : {literal, qsTr}) {
            auto matches = rx.globalMatch(text);
            while (matches.hasNext()) {
                const QString key = matches.next().captured(1);
                if (!fileName.match(key).hasMatch() && !datePattern.match(key).hasMatch()) keys.insert(key);
            }
        }
    }
    return keys;
}

QSet<QString> placeholders(const QJsonValue& value) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QSet<QString> names;
    QStringList texts;
    if (value.isString()) texts << value.toString();
    else for (const QJsonValue& form : value.toObject()) texts << form.toString();
    for (const QString& text : texts) {
        auto it = placeholder.globalMatch(text);
        while (it.hasNext()) names.insert(it.next().captured(1));
    }
    return names;
}

TEST(Translations, EveryUsedKeyExistsInEveryLocale) {
    const QSet<QString> used = keysUsedInSources();
    ASSERT_TRUE(used.contains(QStringLiteral("errors.timeout")));
    ASSERT_TRUE(used.contains(QStringLiteral("app.subtitle")));
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        for (const QString& key : used) EXPECT_TRUE(dict.contains(key)) << locale.toStdString() << " lacks " << key.toStdString();
    }
}

TEST(Translations, LocalesAgreeOnKeysPlaceholdersAndPluralForms) {
    const auto reference = dictionary(kFallbackLocale);
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        EXPECT_EQ(QSet<QString>(dict.keyBegin(), dict.keyEnd()), QSet<QString>(reference.keyBegin(), reference.keyEnd()))
            << locale.toStdString();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            EXPECT_EQ(placeholders(it.value()), placeholders(reference.value(it.key())))
                << locale.toStdString() << " " << it.key().toStdString();
            if (it.value().isString()) {
                EXPECT_FALSE(it.value().toString().trimmed().isEmpty()) << locale.toStdString() << " " << it.key().toStdString();
                continue;
            }
            // A counted text has every category the language uses.
            const QJsonObject forms = it.value().toObject();
            for (qint64 n : {0, 1, 2, 3, 5, 11, 21, 100, 101}) {
                EXPECT_TRUE(forms.contains(i18n::Translator::pluralCategory(locale, n)))
                    << locale.toStdString() << " " << it.key().toStdString() << " n=" << n;
            }
        }
    }
}

// The phone field names each country by a key made from its code, which no source spells out.
TEST(Translations, EveryPhoneCountryIsNamed) {
    for (const QString& locale : kSupportedLocales) {
        const auto dict = dictionary(locale);
        for (const Country& country : phoneCountries)
            EXPECT_TRUE(dict.contains(QStringLiteral("countries.") + country.code)) << locale.toStdString() << " " << country.code.toStdString();
    }
}

TEST(Translations, LoadedIntoTheApplication) {
    ASSERT_TRUE(switchLocale(QStringLiteral("uk_UA")));
    EXPECT_EQ(translate(QStringLiteral("tickets.payTypeCash")), QStringLiteral("Готівка"));
    EXPECT_FALSE(switchLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(translator().locale(), QStringLiteral("uk_UA"));
    ASSERT_TRUE(switchLocale(kFallbackLocale));
}

}  // namespace
}  // namespace quenla
