/*
 * Holds the translator shared by the process and connects it to QML. C++ code asks it through
 * translate(), while qsTr() reaches it through an installed QTranslator that treats the source
 * text as a message key. Engines and I18n objects register themselves in two lists, and
 * switchLocale walks both so that what is on screen follows the new locale. loadTranslations has
 * to run before keys can resolve.
 */
#include "core/localization/localization.h"

#include "core/errors/entry_guard.h"
#include "core/localization/dictionary_loader.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTranslator>

namespace quenla {

namespace {

// Answers qsTr() lookups with message keys.
class KeyTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char*, const char* sourceText, const char*, int n) const override {
        // Called from QML bindings: a failed look-up shows the key.
        return guardEntry("I18n.translate", QString(), [&] {
            const QString key = QString::fromUtf8(sourceText);
            // A null string tells Qt that this translator has no answer, so ordinary source texts
            // pass through unchanged.
            if (!translator().contains(key)) return QString();
            // Qt passes -1 when qsTr() is called without a number; 0 is a real count and goes on
            // as one.
            return quenla::translate(key, {}, n >= 0 ? std::optional<qint64>(n) : std::nullopt);
        });
    }
    // The base class counts as empty until a translation file is loaded into it, and this one
    // never loads any.
    bool isEmpty() const override { return false; }
};

// Entries are not removed when an engine is destroyed; its QPointer turns null, hence the test
// before each use.
QList<QPointer<QQmlEngine>>& engines() {
    static QList<QPointer<QQmlEngine>> list;
    return list;
}

QList<QPointer<I18n>>& singletons() {
    static QList<QPointer<I18n>> list;
    return list;
}

}  // namespace

i18n::Translator& translator() {
    static i18n::Translator instance;
    return instance;
}

QString translate(const QString& key, const QHash<QString, QString>& params,
                  std::optional<qint64> count) {
    return translator().translate(key, params, count);
}

void loadTranslations() {
    auto& t = translator();
    t.setFallbackLocale(kFallbackLocale);
    const DictionaryLoader loader;
    for (const QString& locale : kSupportedLocales) {
        // A locale that fails to load is passed over, and the others still get their dictionaries.
        if (auto dictionary = loader.load(QStringLiteral("assets/translations"), AppLocale::parse(locale)))
            t.setDictionary(locale, *dictionary);
    }
}

bool switchLocale(const QString& locale) {
    if (!kSupportedLocales.contains(locale)) return false;
    if (translator().locale() == locale) return true;
    // Must come before the two loops: bindings re-evaluated there read the locale and the texts
    // from the translator at once.
    translator().setLocale(locale);
    for (const auto& engine : engines()) {
        if (engine) engine->retranslate();
    }
    // I18n keeps no locale of its own, so this signal is what makes bindings on its properties
    // read the new values.
    for (const auto& singleton : singletons()) {
        if (singleton) emit singleton->localeChanged();
    }
    return true;
}

void installQmlTranslations(QQmlEngine& engine) {
    // One translator serves the whole process, however many engines are added. The application
    // object must exist by the first call, since it becomes the parent.
    static KeyTranslator* keyTranslator = nullptr;
    if (!keyTranslator) {
        keyTranslator = new KeyTranslator(QCoreApplication::instance());
        QCoreApplication::installTranslator(keyTranslator);
    }
    engines().append(&engine);
}

I18n::I18n(QObject* parent) : QObject(parent) { singletons().append(this); }

QString I18n::locale() const { return translator().locale(); }

bool I18n::rightToLeft() const { return locale().startsWith(QStringLiteral("ar")); }

QString I18n::directionMark() const { return rightToLeft() ? QStringLiteral("\u200F") : QStringLiteral("\u200E"); }

QString I18n::fill(const QString& text, const QVariantMap& params) const {
    return guardEntry("I18n.fill", text, [&] {
        QHash<QString, QString> values;
        // Values become text through QVariant, so 3 fills in as "3", while a type without a text
        // form, such as a map, fills in as nothing.
        for (auto it = params.begin(); it != params.end(); ++it) values.insert(it.key(), it.value().toString());
        return i18n::fillPlaceholders(text, values);
    });
}

}  // namespace quenla
