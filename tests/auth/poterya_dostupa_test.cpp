/*
 * Tables of HTTP statuses and JSON bodies check how a refusal is read into a reason, and how each
 * reason becomes a translation key and a text. A reason comes only from a 403 whose body is an
 * object with a `message` of 2 to 5; the other rows expect none.
 */
#include "core/errors/poterya_dostupa.h"
#include "core/errors/tekst_otkaza.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Wraps the text in an array and takes out its only element, so that a bare value such as "4" can
// be parsed like an object.
std::optional<QJsonValue> body(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().at(0);
}

TEST(PoteryaDostupa, ReadsTheReasonOfA403) {
    struct Case {
        std::optional<int> status;
        std::optional<QJsonValue> body;
        std::optional<PoteryaDostupa> expected;
    };
    // The code may be a number or a text with spaces around it: " 4 " reads as 4. A fraction such
    // as 4.5, a nested value or a neighbouring number such as 1 or 6 gives no reason.
    const QList<Case> cases = {
        {403, body(R"({"message": 2})"), PoteryaDostupa::neAktiven},
        {403, body(R"({"message": 3})"), PoteryaDostupa::ozhidaet},
        {403, body(R"({"message": 4})"), PoteryaDostupa::zablokirovan},
        {403, body(R"({"message": 5})"), PoteryaDostupa::netPravaVhoda},
        {403, body(R"({"message": " 4 "})"), PoteryaDostupa::zablokirovan},
        {403, body(R"({"message": 6})"), std::nullopt},
        {403, body(R"({"message": 1})"), std::nullopt},
        {403, body(R"({"message": "blocked"})"), std::nullopt},
        {403, body(R"({"message": 4.5})"), std::nullopt},
        {403, body(R"({"message": null})"), std::nullopt},
        {403, body(R"({"message": [4]})"), std::nullopt},
        {403, body(R"({"message": {"code": 4}})"), std::nullopt},
        {403, body(R"({})"), std::nullopt},
        {403, body(R"("4")"), std::nullopt},
        {403, body(R"([4])"), std::nullopt},
        {403, std::nullopt, std::nullopt},
        {401, body(R"({"message": 2})"), std::nullopt},
        {404, body(R"({"message": 2})"), std::nullopt},
        {std::nullopt, body(R"({"message": 2})"), std::nullopt},
    };
    for (const Case& c : cases) {
        // For the failure message only: a missing status prints as -1, and the body goes back into
        // an array because a JSON document needs an array or object at its top.
        EXPECT_EQ(poteryaDostupa(c.status, c.body), c.expected)
            << c.status.value_or(-1) << " " << (c.body ? QJsonDocument(QJsonArray{*c.body}).toJson(QJsonDocument::Compact).toStdString() : "none");
    }
}

TEST(PoteryaDostupa, KeysAndTextForms) {
    const QList<std::pair<PoteryaDostupa, QString>> keys = {
        {PoteryaDostupa::neAktiven, "auth.dostup.notActive"},
        {PoteryaDostupa::ozhidaet, "auth.dostup.waiting"},
        {PoteryaDostupa::zablokirovan, "auth.dostup.blocked"},
        {PoteryaDostupa::netPravaVhoda, "auth.dostup.noJoinPos"},
    };
    for (const auto& [reason, key] : keys) EXPECT_EQ(klyuchPoteri(reason), key);
    EXPECT_EQ(toString(PoteryaDostupa::zablokirovan), QStringLiteral("PoteryaDostupa.zablokirovan"));
    const DostupZakrytException error(PoteryaDostupa::ozhidaet);
    EXPECT_EQ(error.toString(), QStringLiteral("DostupZakrytException: PoteryaDostupa.ozhidaet"));
    EXPECT_EQ(error.reason(), PoteryaDostupa::ozhidaet);
}

}  // namespace
}  // namespace quenla
