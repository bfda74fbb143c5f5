/*
 * Checks how an HTTP status and a JSON body turn into an access-loss reason, and which strings
 * each reason produces. The first test runs a table of replies through accessLoss: a reason is
 * expected only for status 403 with an object whose message is a number from 2 to 5, or such a
 * number as text. The second test pins the text keys and the printed forms of a reason and of the
 * exception that carries it.
 */
#include "core/errors/access_loss.h"
#include "core/errors/failure_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

// Wrapping the text in an array lets a bare value such as "4" go through the parser like an object
// does. Text that does not parse gives an undefined value, not an empty optional, so the case
// without a body passes std::nullopt itself.
std::optional<QJsonValue> body(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().at(0);
}

TEST(AccessLoss, ReadsTheReasonOfA403) {
    struct Case {
        std::optional<int> status;
        std::optional<QJsonValue> body;
        std::optional<AccessLoss> expected;
    };
    // The text " 4 " still counts as 4 despite its spaces, while 4.5 is not cut down to 4 and a 4
    // inside an array or object is not searched for.
    const QList<Case> cases = {
        {403, body(R"({"message": 2})"), AccessLoss::notActive},
        {403, body(R"({"message": 3})"), AccessLoss::waiting},
        {403, body(R"({"message": 4})"), AccessLoss::blocked},
        {403, body(R"({"message": 5})"), AccessLoss::noLoginRight},
        {403, body(R"({"message": " 4 "})"), AccessLoss::blocked},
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
        // A missing status prints as -1. The body goes back into an array because QJsonDocument is
        // built from an array or an object, not from a bare value.
        EXPECT_EQ(accessLoss(c.status, c.body), c.expected)
            << c.status.value_or(-1) << " " << (c.body ? QJsonDocument(QJsonArray{*c.body}).toJson(QJsonDocument::Compact).toStdString() : "none");
    }
}

TEST(AccessLoss, KeysAndTextForms) {
    // The key for noLoginRight ends in noJoinPos, so keys cannot be derived from the enumerator
    // names.
    const QList<std::pair<AccessLoss, QString>> keys = {
        {AccessLoss::notActive, "auth.dostup.notActive"},
        {AccessLoss::waiting, "auth.dostup.waiting"},
        {AccessLoss::blocked, "auth.dostup.blocked"},
        {AccessLoss::noLoginRight, "auth.dostup.noJoinPos"},
    };
    for (const auto& [reason, key] : keys) EXPECT_EQ(accessLossKey(reason), key);
    EXPECT_EQ(toString(AccessLoss::blocked), QStringLiteral("PoteryaDostupa.zablokirovan"));
    const AccessClosedException error(AccessLoss::waiting);
    EXPECT_EQ(error.toString(), QStringLiteral("DostupZakrytException: PoteryaDostupa.ozhidaet"));
    EXPECT_EQ(error.reason(), AccessLoss::waiting);
}

}  // namespace
}  // namespace quenla
