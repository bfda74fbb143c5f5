/*
 * Shows what a record gets from its field table, a constant that pairs members with JSON keys and
 * options. Part and Order have a table each, and Part passes its own calls on to its table so that
 * Order's table can read, write, print and hash a list of parts. The tests go from JSON to a
 * record and back to JSON and text, then through input that must be refused, then through single
 * changes that must alter the hash.
 */
#include "core/errors/exceptions.h"
#include "data/models/record_table.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace quenla {
namespace {

// A small record of the kind the tables are for: a nested list, spellings, a secret, a field the
// table leaves alone.
struct Part {
    qint64 id = 0;

    // Order's defaulted comparison compares its parts element by element and needs this operator.
    bool operator==(const Part&) const = default;
    static Part fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct Order {
    QString number;
    std::optional<QList<Part>> parts;
    QList<qint64> tags;
    std::optional<QString> pin;
    // Starts non-empty so that a field left alone can be told from one read as empty.
    QString note = QStringLiteral("kept");

    bool operator==(const Order&) const = default;
};

using namespace record;

constexpr auto kPart = table("Part", field("id", &Part::id, "id", integer, required));
// Key spellings are tried in order and the first is the one written. A truncated list cuts 4.7 to
// 4. A secret is read and hashed, yet written as null and left out of the text. The note names no
// kind of value: it is written, printed and hashed but not read.
constexpr auto kOrder = table("Order",
    field("number", &Order::number, {"orderNumber", "order_number"}, text, required),
    field("parts", &Order::parts, "parts", listOf<Part>),
    field("tags", &Order::tags, "tags", truncatedList),
    field("pin", &Order::pin, "pin", text, secret),
    field("note", &Order::note, "note"));

Part Part::fromJson(const QJsonObject& json) { return kPart.fromJson(json); }
QJsonObject Part::toJson() const { return kPart.toJson(*this); }
QString Part::toString() const { return kPart.toString(*this); }
// Qt hashes a list through the qHash of its element type, found in the element's namespace.
size_t qHash(const Part& value, size_t seed = 0) { return kPart.hash(value, seed); }

// Bad JSON marks the test as failed but does not stop it; the caller then gets an empty object.
QJsonObject obj(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.constData();
    return document.object();
}

TEST(RecordTable, ReadsWritesAndShowsWhatItDeclares) {
    struct Case {
        const char* name;
        QByteArray json;
        QByteArray written;
        QString text;
    };
    const QList<Case> cases = {
        {"bare", R"({"orderNumber": "A1"})",
         R"({"orderNumber": "A1", "parts": null, "tags": [], "pin": null, "note": "kept"})",
         "Order(number: A1, parts: null, tags: [], note: kept)"},
        {"second spelling, empty list, a note the table does not read",
         R"({"orderNumber": null, "order_number": "A2", "parts": [], "tags": [3, 4.7], "note": "x"})",
         R"({"orderNumber": "A2", "parts": [], "tags": [3, 4], "pin": null, "note": "kept"})",
         "Order(number: A2, parts: [], tags: [3, 4], note: kept)"},
        {"nested records and a secret",
         R"({"orderNumber": "A3", "order_number": "ignored", "parts": [{"id": 1}, {"id": 2.0}], "pin": "1234"})",
         R"({"orderNumber": "A3", "parts": [{"id": 1}, {"id": 2}], "tags": [], "pin": null, "note": "kept"})",
         "Order(number: A3, parts: [Part(id: 1), Part(id: 2)], tags: [], note: kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Order order = kOrder.fromJson(obj(c.json));
        // Both sides are parsed objects, so key order and spacing do not count.
        EXPECT_EQ(kOrder.toJson(order), obj(c.written));
        EXPECT_EQ(kOrder.toString(order), c.text);
    }
    // Neither output shows the pin, so the member itself has to prove that it was read.
    EXPECT_EQ(kOrder.fromJson(obj(R"({"orderNumber": "A3", "pin": "1234"})")).pin, "1234");
}

TEST(RecordTable, RefusalsNameTheKey) {
    struct Case {
        QByteArray json;
        const char* key;
    };
    // Null or absent moves on to the next spelling, but a wrong type does not: 5 under orderNumber
    // is refused although order_number holds a good text. With no value at all, the first spelling
    // is named. In a nested record it is the inner key, "id".
    const QList<Case> cases = {
        {R"({})", "\"orderNumber\""},
        {R"({"orderNumber": null, "order_number": null})", "\"orderNumber\""},
        {R"({"orderNumber": 5, "order_number": "A"})", "\"orderNumber\""},
        {R"({"order_number": 5})", "\"order_number\""},
        {R"({"orderNumber": "A", "parts": {}})", "\"parts\""},
        {R"({"orderNumber": "A", "parts": [{"id": "1"}]})", "\"id\""},
        {R"({"orderNumber": "A", "tags": ["1"]})", "\"tags\""},
        {R"({"orderNumber": "A", "pin": 1234})", "\"pin\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.constData());
        try {
            kOrder.fromJson(obj(c.json));
            // Reached only when the reading did not throw.
            ADD_FAILURE() << "read";
        } catch (const FormatException& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.key))) << e.message().toStdString();
        }
    }
}

TEST(RecordTable, HashFollowsEveryFieldSecretsIncluded) {
    const Order base = kOrder.fromJson(obj(R"({"orderNumber": "A", "parts": [{"id": 1}], "tags": [2], "pin": "1"})"));
    EXPECT_EQ(kOrder.hash(base, 0), kOrder.hash(Order(base), 0));
    EXPECT_NE(kOrder.hash(base, 0), kOrder.hash(base, 1));

    struct Change {
        const char* what;
        std::function<void(Order&)> apply;
    };
    // An absent list and an empty one must hash differently, and so must {2} and {2, 2}.
    const QList<Change> changes = {
        {"number", [](Order& o) { o.number = "B"; }},
        {"parts absent", [](Order& o) { o.parts.reset(); }},
        {"parts empty", [](Order& o) { o.parts = QList<Part>{}; }},
        {"nested id", [](Order& o) { (*o.parts)[0].id = 5; }},
        {"tag repeated", [](Order& o) { o.tags = {2, 2}; }},
        {"secret", [](Order& o) { o.pin.reset(); }},
        {"field not read", [](Order& o) { o.note = "other"; }},
    };
    for (const Change& change : changes) {
        // A fresh copy for each change, so one field at a time differs from the base.
        Order changed = base;
        change.apply(changed);
        EXPECT_NE(kOrder.hash(changed, 0), kOrder.hash(base, 0)) << change.what;
    }
}

}  // namespace
}  // namespace quenla
