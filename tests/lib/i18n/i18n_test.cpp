#include "i18n/translator.h"

#include <QJsonDocument>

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
    EXPECT_EQ(t.translate("a.b", {{"name", "Оля"}}), QStringLiteral("Привіт Оля"));
    EXPECT_EQ(t.translate("a.only"), QStringLiteral("English"));
    EXPECT_EQ(t.translate("missing.key"), QStringLiteral("missing.key"));
    EXPECT_EQ(t.translate("a.b"), QStringLiteral("Привіт {name}"));
    EXPECT_TRUE(t.contains("top"));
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
    const QList<Case> cases = {{1, "1 чек"}, {2, "2 чеки"}, {5, "5 чеків"}, {11, "11 чеків"}, {21, "21 чек"}, {22, "22 чеки"}};
    for (const Case& c : cases) EXPECT_EQ(t.translate("n", {}, c.count), c.expected) << c.count;
    t.setLocale("en_US");
    EXPECT_EQ(t.translate("n", {}, 1), QStringLiteral("1 ticket"));
    EXPECT_EQ(t.translate("n", {}, 0), QStringLiteral("0 tickets"));
    EXPECT_EQ(Translator::pluralCategory("ar_SA", 3), QStringLiteral("few"));
    EXPECT_EQ(Translator::pluralCategory("ar_SA", 0), QStringLiteral("zero"));
}

}  // namespace
}  // namespace quenla::i18n
