/*
 * Pins how two list parsers treat a bad row: the strict one goes through the whole list and then
 * throws, naming the failures, while the lenient one drops the row and counts it. JSON literals
 * become arrays through a helper, and Rec::fromJson throws FormatException to mark a row as bad.
 * Where log lines are checked, the capture is created before the parser runs. The last test covers
 * the object check on single values.
 */
#include "core/utils/json_readers.h"
#include "support/log_capture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace quenla {
namespace {

struct Rec {
    QString name;
    static Rec fromJson(const QJsonObject& json) {
        const QJsonValue name = json.value(QStringLiteral("name"));
        // An absent key gives an undefined value, so this one test catches both a missing name and
        // one of another type.
        if (!name.isString()) throw FormatException(QStringLiteral("name missing"));
        return {name.toString()};
    }
};

// Malformed text gives an empty array rather than an error, so a typo in a literal shows up as a
// wrong record count.
QJsonArray array(const char* json) { return QJsonDocument::fromJson(json).array(); }

TEST(ParseListStrict, ReturnsAllRecordsInOrder) {
    const auto records = parseListStrict<Rec>(QStringLiteral("ticket"), array(R"([{"name":"a"},{"name":"b"}])"), Rec::fromJson);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].name, QStringLiteral("b"));
}

TEST(ParseListStrict, OneBadRecordRefusesTheList) {
    struct Case {
        const char* list;
        QString expectedName;
    };
    // The name of a bad record is taken from uuid, then id, then number, then its zero-based
    // position: a null uuid falls through to "N-2", and the middle record without any of them is
    // "#1".
    const QList<Case> cases = {
        {R"([{"name":"a"},{"uuid":"a1","id":7},{"name":"c"}])", QStringLiteral("a1")},
        {R"([{"name":"a"},{"id":7,"number":"N"},{"name":"c"}])", QStringLiteral("7")},
        {R"([{"name":"a"},{"uuid":null,"number":"N-2"},{"name":"c"}])", QStringLiteral("N-2")},
        {R"([{"name":"a"},{"other":1},{"name":"c"}])", QStringLiteral("#1")},
        {R"([{"name":"a"},"text",{"name":"c"}])", QStringLiteral("#1")},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps the count of one line below independent of the earlier
        // cases.
        test::LogCapture log;
        try {
            parseListStrict<Rec>(QStringLiteral("ticket"), array(c.list), Rec::fromJson);
            ADD_FAILURE() << "a partial list came back for " << c.list;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Failed to parse 1 of 3 ticket records (id: %1). Refusing to return a "
                                                  "partial list: a dropped record is a lost sale.")
                                       .arg(c.expectedName));
        }
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("ticket: failed to parse record ") + c.expectedName + QStringLiteral(" - ")))
            << log.lines()[0].toStdString();
        EXPECT_EQ(log.levels()[0], Logger::Level::Error);
    }
}

TEST(ParseListStrict, NamesEveryFailedRecord) {
    try {
        // Records 0 and 2 fail around a good one, so parsing has to go on after the first failure
        // to name both.
        parseListStrict<Rec>(QStringLiteral("booking"), array(R"([{"id":1},{"name":"ok"},{"uuid":"u"}])"), Rec::fromJson);
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to parse 2 of 3 booking records (id: 1, u).")));
    }
}

TEST(ParseListLenient, SkipsAndCountsBadRows) {
    test::LogCapture log;
    const auto [skipped, records] =
        parseListLenient<Rec>(QStringLiteral("ProductModel"), array(R"(["text",{"name":"a"},{"name":"b"}])"), Rec::fromJson);
    EXPECT_EQ(skipped, 1);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].name, QStringLiteral("a"));
    ASSERT_EQ(log.lines().size(), 1);
    // The text row fails the object check before Rec::fromJson sees it, hence this message and not
    // "name missing".
    EXPECT_EQ(log.lines()[0], QStringLiteral("ProductModel: skipped unparsable row - FormatException: Expected a JSON object but got string"));
}

TEST(AsJsonMap, AcceptsOnlyObjects) {
    EXPECT_EQ(asJsonMap(QJsonObject{{QStringLiteral("1"), 2}}).value(QStringLiteral("1")).toInt(), 2);
    // Null means absent here, while another non-object, such as the string below, still throws.
    EXPECT_FALSE(asJsonMapOrNull(QJsonValue::Null).has_value());
    try {
        asJsonMap(QJsonArray{1, 2});
        FAIL();
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Expected a JSON object but got array"));
    }
    EXPECT_THROW(asJsonMapOrNull(QStringLiteral("x")), FormatException);
}

}  // namespace
}  // namespace quenla
