/*
 * Checks how texts are looked up for a locale and how dates are written for it. The translator
 * tests load small JSON dictionaries into a Translator of their own, pick a locale and compare
 * what comes back. The date test runs a table of moments, skeletons and locales through
 * formatSkeleton twice, so a text wrongly reused for another row would show.
 */
#include "i18n/date_skeleton.h"
#include "i18n/translator.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace quenla::i18n {
namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(Translator, NestedKeysFallbackAndPlaceholders) {
    Translator t;
    t.setDictionary("en_US", json(R"({"a":{"b":"Hello {name}","only":"English"},"top":"T"})"));
    t.setDictionary("uk_UA", json(R"({"a":{"b":"Привіт {name}"}})"));
    t.setFallbackLocale("en_US");
    t.setLocale("uk_UA");
    // The dots in a key walk the nested objects of the dictionary. a.b is found in uk_UA itself,
    // while a.only is absent there and comes from en_US.
    EXPECT_EQ(t.translate("a.b", {{"name", "Оля"}}), QStringLiteral("Привіт Оля"));
    EXPECT_EQ(t.translate("a.only"), QStringLiteral("English"));
    EXPECT_EQ(t.translate("missing.key"), QStringLiteral("missing.key"));
    // A placeholder that gets no value stays in the text as written.
    EXPECT_EQ(t.translate("a.b"), QStringLiteral("Привіт {name}"));
    EXPECT_TRUE(t.contains("top"));
    // Here a is an object that holds other keys, not a text, so it does not count as contained.
    EXPECT_FALSE(t.contains("a"));
}

TEST(Translator, PluralFormsFollowTheLocale) {
    Translator t;
    t.setDictionary("uk_UA", json(R"({"n":{"one":"{count} чек","few":"{count} чеки","many":"{count} чеків","other":"{count} чека"}})"));
    t.setDictionary("en_US", json(R"({"n":{"one":"{count} ticket","other":"{count} tickets"}})"));
    t.setLocale("uk_UA");
    struct Case {
        qint64 count;
        QString expected;
    };
    // Ukrainian goes by the last digits: 21 takes one like 1, and 22 takes few like 2. 11 is an
    // exception and takes many, like 5.
    const QList<Case> cases = {{1, "1 чек"}, {2, "2 чеки"}, {5, "5 чеків"}, {11, "11 чеків"}, {21, "21 чек"}, {22, "22 чеки"}};
    for (const Case& c : cases) EXPECT_EQ(t.translate("n", {}, c.count), c.expected) << c.count;
    t.setLocale("en_US");
    EXPECT_EQ(t.translate("n", {}, 1), QStringLiteral("1 ticket"));
    EXPECT_EQ(t.translate("n", {}, 0), QStringLiteral("0 tickets"));
    EXPECT_EQ(Translator::pluralCategory("ar_SA", 3), QStringLiteral("few"));
    EXPECT_EQ(Translator::pluralCategory("ar_SA", 0), QStringLiteral("zero"));
}

// Formatters are kept between calls: each locale, skeleton and zone still gets its own text,
// in whatever order they come.
TEST(DateSkeleton, EachLocaleSkeletonAndZoneKeepsItsOwnText) {
    const QDateTime utc(QDate(2026, 3, 13), QTime(23, 30), QTimeZone("UTC"));
    // Tokyo is nine hours ahead, so 23:30 on 13 March becomes 08:30 on 14 March: one instant, two
    // different texts.
    const QDateTime tokyo = utc.toTimeZone(QTimeZone("Asia/Tokyo"));
    const struct {
        QDateTime time;
        const char* skeleton;
        const char* locale;
        QString text;
    } cases[] = {
        {utc, "MMMd", "en_US", QStringLiteral("Mar 13")},
        {tokyo, "MMMd", "en_US", QStringLiteral("Mar 14")},
        {utc, "Hm", "en_US", QStringLiteral("23:30")},
        {tokyo, "Hm", "en_US", QStringLiteral("08:30")},
        {utc, "MMMd", "uk_UA", QStringLiteral("13 бер.")},
        {utc, "yMMMMd", "en_US", QStringLiteral("March 13, 2026")},
    };
    // The second round meets formatters already kept from the first.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.skeleton) + " " + c.locale + " " + c.time.timeZone().id().toStdString());
            EXPECT_EQ(formatSkeleton(c.time, QString::fromLatin1(c.skeleton), QString::fromLatin1(c.locale)), c.text);
        }
    // An invalid date gives an empty text.
    EXPECT_EQ(formatSkeleton(QDateTime(), QStringLiteral("MMMd"), QStringLiteral("en_US")), QString());
}

}  // namespace
}  // namespace quenla::i18n
