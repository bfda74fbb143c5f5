/*
 * Follows a kitchen-ready notification from its JSON payload to the text a waiter reads. Parsing
 * is strict about the outermost value, which must be an object, and lenient inside it, where a
 * field of the wrong kind becomes an empty optional or a skipped item. The parsed event then feeds
 * the text checks, which pick a template, fill it and name the table in the current locale. Many
 * checks are tables of rows, so a new case is usually one more row.
 */
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "data/models/kitchen_ready_event.h"
#include "presentation/providers/kitchen_ready_provider.h"
#include "presentation/providers/table_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace quenla {
namespace {

// Qt parses only an object or an array at the top level, so the text is wrapped in brackets and
// taken out again; that lets bare values such as 42 or null reach the parser. Malformed text gives
// an empty array, and at(0) then yields Undefined.
QJsonValue json(const char* text) {
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// The id loses its surrounding blanks, "stolId" and "at" have no counterpart in the expected
// event, and the bread without a quantity keeps an empty optional rather than 0 or 1.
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
        // Caught by hand rather than with EXPECT_THROW because the message is compared too.
        // ADD_FAILURE does not stop the loop, so the remaining payloads are still tried.
        try {
            KitchenReadyEvent::fromJson(json(payload));
            ADD_FAILURE() << "accepted " << payload;
        } catch (const FormatException& error) {
            EXPECT_EQ(error.message(), QStringLiteral("kitchenReady: ожидался объект")) << payload;
        }
    }
    // Undefined is what Qt returns for a missing key. No JSON text spells it, so it is built
    // directly.
    EXPECT_THROW(KitchenReadyEvent::fromJson(QJsonValue(QJsonValue::Undefined)), FormatException);
}

// An empty optional means that the field must read as absent although the payload may hold
// something under its name.
struct FieldCase {
    const char* payload;
    std::optional<QString> ticketNumber;
    std::optional<qint64> waiterId;
};

class KitchenReadyFields : public ::testing::TestWithParam<FieldCase> {};

// The item list must be empty in each row, including the two where "pozicii" is a string or an
// object instead of an array.
TEST_P(KitchenReadyFields, ReadsTextAndWholeNumbers) {
    const KitchenReadyEvent event = KitchenReadyEvent::fromJson(json(GetParam().payload));
    EXPECT_EQ(event.ticketNumber, GetParam().ticketNumber) << GetParam().payload;
    EXPECT_EQ(event.waiterId, GetParam().waiterId) << GetParam().payload;
    EXPECT_TRUE(event.items.isEmpty());
}

// Ticket numbers accept strings and numbers, so 42.5 becomes "42.5", while a blank string, a
// boolean or a container gives nothing. Waiter ids must be whole: 7.0 and " 12 " pass, 7.5 does
// not, and "1e300" is whole but far beyond what qint64 holds.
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

// Seven entries leave three items. An entry that is no object or has no usable name is dropped,
// but a bad quantity such as "2,5" only empties the quantity. The weighed flag needs a real JSON
// true: both "true" and 1 read as false.
TEST(KitchenReadyItem, SkipsUnreadableEntriesAndKeepsOrder) {
    const KitchenReadyEvent event = KitchenReadyEvent::fromJson(json(R"({"pozicii": [
        "Борщ", {"kolichestvo": 1}, {"nazvanie": "  "}, {"nazvanie": "Чай", "kolichestvo": "2,5"},
        null, {"nazvanie": 7, "kolichestvo": " 1.5 ", "vesovoj": "true"}, {"nazvanie": "Сыр", "vesovoj": 1}]})"));
    const QList<KitchenReadyItem> expected{{QStringLiteral("Чай"), std::nullopt, false},
                                           {QStringLiteral("7"), 1.5, false},
                                           {QStringLiteral("Сыр"), std::nullopt, false}};
    EXPECT_EQ(event.items, expected);
}

// At most three decimals are kept, rounded, so 0.6667 gives 0.667 and 0.0004 gives 0. Large values
// must not switch to an exponent, and negative zero must lose its sign.
TEST(QuantityWithoutZeros, WritesQuantitiesWithoutTrailingZeros) {
    const std::pair<double, const char*> cases[] = {{2, "2"},         {2.000, "2"},       {1.5, "1.5"},   {0.33333, "0.333"},
                                                    {-2.5, "-2.5"},   {-2, "-2"},         {0, "0"},       {250, "250"},
                                                    {0.0004, "0"},    {0.6667, "0.667"}, {1e20, "100000000000000000000"},
                                                    {-0.0, "0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(quantityWithoutZeros(value), QString::fromUtf8(text)) << value;
}

// An empty quantity makes the text show the name alone, without a multiplication sign.
KitchenReadyItem byPiece(const char* name, std::optional<double> quantity) {
    return {QString::fromUtf8(name), quantity, false};
}

KitchenReadyItem weighed(const char* name, double grams) { return {QString::fromUtf8(name), grams, true}; }

struct TextCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    KitchenReadyEvent event;
    // The three templates from which readyText chooses: the table one if the event has a table,
    // else the number one if it has a ticket number, else this one.
    const char* plain;
    const char* number;
    const char* table;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ReadyText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadyText, FillsTheChosenTemplateInOnePass) {
    const TextCase& c = GetParam();
    EXPECT_EQ(readyText(c.event, QString::fromUtf8(c.plain), QStringLiteral("g"), QString::fromUtf8(c.number),
                          QString::fromUtf8(c.table)),
              QString::fromUtf8(c.expected));
}

// Has neither table nor ticket number, so the rows using it get the plain template.
const KitchenReadyEvent kBorscht{std::nullopt, std::nullopt, std::nullopt, std::nullopt, {byPiece("Борщ", 2)}};

KitchenReadyEvent withItems(QList<KitchenReadyItem> items) {
    KitchenReadyEvent event;
    event.items = std::move(items);
    return event;
}

KitchenReadyEvent forTable(const char* table, QList<KitchenReadyItem> items) {
    KitchenReadyEvent event = withItems(std::move(items));
    event.table = QString::fromUtf8(table);
    return event;
}

// A long ticket number is cut to its last five characters: T1702000123456 shows as 23456. A known
// placeholder without a value becomes empty, while an unknown one such as {soon} stays as written.
// Inserted values are not scanned again, so a dish called "{table} salad" keeps its braces. The
// expected "Table 5" needs the English texts to be active.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadyText,
    ::testing::Values(
        TextCase{"TableBeatsNumber",
                  KitchenReadyEvent{std::nullopt, QStringLiteral("T1702000123456"), QStringLiteral("5"), 3,
                                    {byPiece("Борщ", 2)}},
                  "P {items}", "N {number}: {items}", "T {table} {number}: {items}", "T Table 5 23456: Борщ ×2"},
        TextCase{"NumberWithoutTable",
                  KitchenReadyEvent{std::nullopt, QStringLiteral("T1702000123456"), std::nullopt, 3,
                                    {byPiece("Борщ", 2)}},
                  "P {items}", "N {number} {table}: {items}", "T {table}", "N 23456 : Борщ ×2"},
        TextCase{"PlainWithoutEither", kBorscht, "P {items}{number}{table}", "N", "T", "P Борщ ×2"},
        TextCase{"ItemsTwice", kBorscht, "{items} / {items}", "", "", "Борщ ×2 / Борщ ×2"},
        TextCase{"NoPlaceholders", kBorscht, "Ready {soon} {", "", "", "Ready {soon} {"},
        TextCase{"PieceAndWeighed", withItems({byPiece("Борщ", 2), weighed("Сыр", 250)}), "{items}", "", "",
                  "Борщ ×2, Сыр 250 g"},
        TextCase{"Quantities",
                  withItems({byPiece("A", 1.5), byPiece("B", 0.33333), byPiece("C", 2.000),
                             byPiece("D", -2.5), weighed("E", 0.5), byPiece("F", std::nullopt),
                             {QStringLiteral("G"), std::nullopt, true}}),
                  "{items}", "", "", "A ×1.5, B ×0.333, C ×2, D ×-2.5, E 0.5 g, F, G"},
        TextCase{"PlaceholderInADishNameStays", forTable("7", {byPiece("{table} salad", 1)}), "", "",
                  "{items} for {table}", "{table} salad ×1 for Table 7"},
        TextCase{"InsertedValueIsNotFilledAgain", forTable("{items}", {byPiece("Борщ", 1)}), "", "",
                  "{table} / {items}", "{items} / Борщ ×1"},
        TextCase{"NoItems", forTable(" Terrace ", {}), "", "", "[{table}] {items}.", "[Terrace] ."}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// Switches the texts to a locale for one scope.
class InLocale {
public:
    explicit InLocale(const QString& locale) { EXPECT_TRUE(switchLocale(locale)); }
    // Returns to the fallback locale, not to the one active before, so these scopes must not be
    // nested.
    ~InLocale() { switchLocale(kFallbackLocale); }
    // A copy would switch the locale back when it died, while the first object was still in use.
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
};

// Only a label made wholly of digits after trimming gets the localized word: " 7 " becomes "Table
// 7" or "Стіл 7". "12A", "7 8" and "-7" are kept as labels, and a blank label gives an empty
// string.
TEST(TableName, NamesNumberedTablesAndKeepsOtherLabels) {
    struct Case {
        const char* locale;
        const char* label;
        const char* expected;
    };
    const Case cases[] = {{"en_US", " 7 ", "Table 7"}, {"uk_UA", " 7 ", "Стіл 7"},   {"en_US", "12", "Table 12"},
                          {"en_US", "Terrace", "Terrace"}, {"uk_UA", " 12A ", "12A"}, {"en_US", "", ""},
                          {"en_US", "   ", ""},            {"en_US", "7 8", "7 8"},   {"en_US", "-7", "-7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " \"" + c.label + "\"");
        // Must be a named object: a temporary would restore the fallback locale before the name is
        // asked for.
        const InLocale locale(QString::fromUtf8(c.locale));
        EXPECT_EQ(tableDisplayName(QString::fromUtf8(c.label)), QString::fromUtf8(c.expected));
    }
}

}  // namespace
}  // namespace quenla
