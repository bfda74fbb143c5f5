/*
 * Checks that OrderedJsonObject keeps members in written order through parsing, rewriting and
 * serialising, and that text other than one whole object throws FormatException.
 */
#include "core/errors/exceptions.h"
#include "core/utils/ordered_json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Nothing is sorted or deduplicated here, so comparing the result with a list checks order as well
// as content.
QStringList keysOf(const OrderedJsonObject& object) {
    QStringList keys;
    for (const auto& member : object.members()) keys << member.first;
    return keys;
}

TEST(OrderedJson, KeysKeepTheOrderTheyWereWrittenIn) {
    const struct Row {
        const char* name;
        QString text;
        QStringList keys;
    } rows[] = {
        {"not sorted", R"({"7":["a"],"0":[],"12":["b","c"]})", {"7", "0", "12"}},
        {"blanks and nested values", " { \"b\" : {\"z\":1,\"a\":[1,{\"q\":\"}\"}]} , \"a\" : \"x,y\" } ", {"b", "a"}},
        {"escaped and non-Latin keys", R"({"к\"ey":1,"\u0041":2,"ключ":3})", {"к\"ey", "A", "ключ"}},
        {"empty", "{}", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OrderedJsonObject object = OrderedJsonObject::parse(row.text);
        EXPECT_EQ(keysOf(object), row.keys);
        // Written back compact, the same members in the same order.
        EXPECT_EQ(keysOf(OrderedJsonObject::parse(object.toJson())), row.keys);
    }
}

TEST(OrderedJson, ARewrittenKeyKeepsItsPlace) {
    OrderedJsonObject object = OrderedJsonObject::parse(R"({"7":["1"],"0":["2"]})");
    // An existing key gets its new value in place; the unknown "5" goes last, giving 7, 0, 5.
    object.set("7", QJsonArray{"3", "ї"});
    object.set("5", QJsonArray{});
    EXPECT_EQ(object.toJson(), R"({"7":["3","ї"],"0":["2"],"5":[]})");
    EXPECT_EQ(object.value("0"), QJsonValue(QJsonArray{"2"}));
    EXPECT_TRUE(object.value("none").isUndefined());
}

TEST(OrderedJson, AnythingButAnObjectIsRefused) {
    // Covers valid JSON of another type, an object cut short, and a complete object with text
    // after it.
    for (const char* text : {"", "[1]", "\"x\"", "{\"a\":", "{\"a\":1}x", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(OrderedJsonObject::parse(QString::fromUtf8(text)), FormatException);
    }
}

}  // namespace
