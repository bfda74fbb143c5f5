/*
 * Flattens each locale's JSON dictionary into dotted keys once, when it is set, so that a
 * translation is a plain hash lookup. translate() tries the current locale, then the fallback, and
 * returns the key if neither yields a text. Plural objects survive flattening whole, and lookup()
 * picks one of their forms by the count. Placeholders are filled last, in whichever text was
 * found.
 */
#include "translator.h"

#include <QJsonArray>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

namespace quenla::i18n {

namespace {

const QStringList kPluralCategories = {QStringLiteral("zero"), QStringLiteral("one"),
                                       QStringLiteral("two"),  QStringLiteral("few"),
                                       QStringLiteral("many"), QStringLiteral("other")};

bool isPluralObject(const QJsonObject& object) {
    // The "other" form is required because lookup() falls back to it. One foreign key or
    // non-string value makes the object a plain group: {"other": "x", "title": "y"} is flattened
    // into two keys.
    if (!object.contains(QStringLiteral("other"))) return false;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!kPluralCategories.contains(it.key()) || !it.value().isString()) return false;
    }
    return true;
}

void flattenInto(const QJsonObject& object, const QString& prefix,
                 QHash<QString, QJsonValue>& out) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
        if (it.value().isObject() && !isPluralObject(it.value().toObject())) {
            flattenInto(it.value().toObject(), key, out);
        } else {
            // Values of other types, such as arrays, are stored as well, but lookup() gives no
            // text for them.
            out.insert(key, it.value());
        }
    }
}

}  // namespace

Translator::Translator() = default;
Translator::~Translator() = default;

QHash<QString, QJsonValue> Translator::flatten(const QJsonObject& dictionary) {
    QHash<QString, QJsonValue> out;
    flattenInto(dictionary, QString(), out);
    return out;
}

void Translator::setDictionary(const QString& locale, const QJsonObject& dictionary) {
    // Replaces the locale's earlier dictionary as a whole; keys are not merged.
    _dictionaries.insert(locale, flatten(dictionary));
}

void Translator::setFallbackLocale(const QString& locale) { _fallback = locale; }
void Translator::setLocale(const QString& locale) { _locale = locale; }
QString Translator::locale() const { return _locale; }
QString Translator::fallbackLocale() const { return _fallback; }
bool Translator::hasDictionary(const QString& locale) const {
    return _dictionaries.contains(locale);
}

bool Translator::contains(const QString& key) const {
    // A locale without a dictionary yields an empty hash here, so the key counts as missing.
    return _dictionaries.value(_locale).contains(key) ||
           _dictionaries.value(_fallback).contains(key);
}

QString Translator::pluralCategory(const QString& locale, qint64 count) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.toUtf8().constData());
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icuLocale, status));
    // Every plural object has an "other" form, so this answer still leads to a text.
    if (U_FAILURE(status) || !rules) return QStringLiteral("other");
    const icu::UnicodeString category = rules->select(static_cast<int32_t>(count));
    std::string utf8;
    category.toUTF8String(utf8);
    return QString::fromStdString(utf8);
}

std::optional<QString> Translator::lookup(const QString& locale, const QString& key,
                                          std::optional<qint64> count) const {
    const auto dictionary = _dictionaries.constFind(locale);
    if (dictionary == _dictionaries.constEnd()) return std::nullopt;
    const auto value = dictionary->constFind(key);
    if (value == dictionary->constEnd()) return std::nullopt;
    if (value->isString()) return value->toString();
    if (value->isObject()) {
        const QJsonObject forms = value->toObject();
        // Uses the rules of the dictionary being read, so a fallback text follows the fallback's
        // grammar. In Ukrainian, 21 gives "one" and 2 gives "few". A missing count is treated as 0
        // for the category.
        const QString category = pluralCategory(locale, count.value_or(0));
        // A "zero" form wins for an explicit count of 0 even where the language's rules say
        // otherwise: English puts 0 under "other".
        if (count && *count == 0 && forms.contains(QStringLiteral("zero")))
            return forms.value(QStringLiteral("zero")).toString();
        if (forms.contains(category)) return forms.value(category).toString();
        return forms.value(QStringLiteral("other")).toString();
    }
    return std::nullopt;
}

QString Translator::translate(const QString& key, const QHash<QString, QString>& params,
                              std::optional<qint64> count) const {
    std::optional<QString> text = lookup(_locale, key, count);
    if (!text) text = lookup(_fallback, key, count);
    if (!text) return key;
    QHash<QString, QString> all = params;
    // A "count" among the parameters wins, so a caller can pass the number already formatted while
    // count still picks the plural form.
    if (count && !all.contains(QStringLiteral("count")))
        all.insert(QStringLiteral("count"), QString::number(*count));
    return fillPlaceholders(*text, all);
}

QString fillPlaceholders(QString text, const QHash<QString, QString>& params) {
    for (auto it = params.begin(); it != params.end(); ++it) {
        // Replaces every occurrence of the placeholder; a parameter the text does not mention
        // changes nothing.
        text.replace(u'{' + it.key() + u'}', it.value());
    }
    return text;
}

}  // namespace quenla::i18n
