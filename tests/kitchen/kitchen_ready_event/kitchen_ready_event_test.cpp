#include "core/errors/exceptions.h"
#include "data/models/kitchen_ready_event.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace quenla {
namespace {

QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

TEST(KitchenReadyEvent, ReadsAFullPayload) {
    const KitchenReadyEvent event = KitchenReadyEvent::fromJson(json(R"({
        "ticketUuid": " 7f1c ", "nomerCheka": "T1714550000123", "stolId": 12, "stol": "Стол 5",
        "oficiantId": 3, "at": "2024-05-01T12:00:00Z",
        "pozicii": [{"nazvanie": "Борщ", "kolichestvo": 2},
                    {"nazvanie": "Сыр", "kolichestvo": 250, "vesovoj": true},
                    {"nazvanie": "Хлеб"}]})"));
    const KitchenReadyEvent expected{QStringLiteral("7f1c"), QStringLiteral("T1714550000123"), QStringLiteral("Стол 5"), 3,
                                     {{QStringLiteral("Борщ"), 2.0, false},
                                      {QStringLiteral("Сыр"), 250.0, true},
                                      {QStringLiteral("Хлеб"), std::nullopt, false}}};
    EXPECT_EQ(event, expected);
}

TEST(KitchenReadyEvent, RefusesAnythingButAnObject) {
    for (const char* payload : {"[]", "[{\"nazvanie\":\"x\"}]", "\"text\"", "42", "null", "true"}) {
        try {
            KitchenReadyEvent::fromJson(json(payload));
            ADD_FAILURE() << "accepted " << payload;
        } catch (const FormatException& error) {
            EXPECT_EQ(error.message(), QStringLiteral("kitchenReady: ожидался объект")) << payload;
        }
    }
    EXPECT_THROW(KitchenReadyEvent::fromJson(QJsonValue(QJsonValue::Undefined)), FormatException);
}

struct FieldCase {
    const char* payload;
    std::optional<QString> nomerCheka;
    std::optional<qint64> oficiantId;
};

class KitchenReadyFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(KitchenReadyFields, ReadsTextAndWholeNumbers) {
    const KitchenReadyEvent event = KitchenReadyEvent::fromJson(json(GetParam().payload));
    EXPECT_EQ(event.nomerCheka, GetParam().nomerCheka) << GetParam().payload;
    EXPECT_EQ(event.oficiantId, GetParam().oficiantId) << GetParam().payload;
    EXPECT_TRUE(event.pozicii.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, KitchenReadyFields,
    ::testing::Values(FieldCase{R"({"nomerCheka": 42, "oficiantId": "7"})", "42", 7},
                      FieldCase{R"({"nomerCheka": 42.5, "oficiantId": 7.5})", "42.5", std::nullopt},
                      FieldCase{R"({"nomerCheka": "   ", "oficiantId": "seven"})", std::nullopt, std::nullopt},
                      FieldCase{R"({"nomerCheka": null, "oficiantId": 7.0})", std::nullopt, 7},
                      FieldCase{R"({"nomerCheka": true, "oficiantId": true})", std::nullopt, std::nullopt},
                      FieldCase{R"({"nomerCheka": {}, "oficiantId": " 12 "})", std::nullopt, 12},
                      FieldCase{R"({"nomerCheka": ["T1"], "oficiantId": "1e300"})", std::nullopt, std::nullopt},
                      FieldCase{R"({"nomerCheka": -3, "oficiantId": -3})", "-3", -3},
                      FieldCase{R"({"pozicii": "Борщ", "oficiantId": "nan"})", std::nullopt, std::nullopt},
                      FieldCase{R"({"pozicii": {"nazvanie": "x"}, "oficiantId": "inf"})", std::nullopt, std::nullopt}));

TEST(KitchenReadyItem, SkipsUnreadableEntriesAndKeepsOrder) {
    const KitchenReadyEvent event = KitchenReadyEvent::fromJson(json(R"({"pozicii": [
        "Борщ", {"kolichestvo": 1}, {"nazvanie": "  "}, {"nazvanie": "Чай", "kolichestvo": "2,5"},
        null, {"nazvanie": 7, "kolichestvo": " 1.5 ", "vesovoj": "true"}, {"nazvanie": "Сыр", "vesovoj": 1}]})"));
    const QList<KitchenReadyItem> expected{{QStringLiteral("Чай"), std::nullopt, false},
                                           {QStringLiteral("7"), 1.5, false},
                                           {QStringLiteral("Сыр"), std::nullopt, false}};
    EXPECT_EQ(event.pozicii, expected);
}

TEST(KolichestvoBezNulej, WritesQuantitiesWithoutTrailingZeros) {
    const std::pair<double, const char*> cases[] = {{2, "2"},         {2.000, "2"},       {1.5, "1.5"},   {0.33333, "0.333"},
                                                    {-2.5, "-2.5"},   {-2, "-2"},         {0, "0"},       {250, "250"},
                                                    {0.0004, "0"},    {0.6667, "0.667"}, {1e20, "100000000000000000000"},
                                                    {-0.0, "0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(kolichestvoBezNulej(value), QString::fromUtf8(text)) << value;
}

}  // namespace
}  // namespace quenla
