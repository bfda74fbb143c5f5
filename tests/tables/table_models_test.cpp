/*
 * Checks how floor-plan JSON becomes records and goes back to JSON, how transport errors turn into
 * exceptions, and how open tickets mark tables. Everything runs in memory: small builders make an
 * answer, the readers under test turn it into floors, rooms and elements, and tables of cases
 * compare the result. The reading tests set two levels of strictness apart, since a bad element is
 * dropped and reported while a bad room or floor fails the whole answer. The mark tests pass one
 * ticket at a time through the remote source's marking step. No test depends on another having
 * run.
 */
#include "core/errors/exceptions.h"
#include "data/datasources/remote/table_remote_data_source.h"
#include "data/models/table_models.h"
#include "session/shifts/shift_test_support.h"
#include "support/log_capture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Text that does not parse comes back as an empty object, so a typo in a literal shows up as
// absent fields, not as a parse error. Keep this in mind for cases that expect an exception.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

// An element of a hierarchy answer; `extra` replaces properties, `drop` removes them.
QJsonObject elementJson(qint64 id, qint64 tableId, const char* type, const QJsonObject& extra = {},
                        const QStringList& drop = {}) {
    // The element id and the table id inside the properties are separate numbers. Callers pair
    // them as 101 with 1 or 103 with 3, so code that takes one for the other is noticed. Numbering
    // and label both follow the table id.
    QJsonObject properties{{"id", tableId}, {"x", 10}, {"y", 20}, {"width", 100}, {"height", 80}, {"numbering", tableId},
                           {"label", QString::number(tableId)}};
    // Replacement runs before removal, so a key given in both arguments ends up absent.
    for (auto it = extra.begin(); it != extra.end(); ++it) properties.insert(it.key(), it.value());
    for (const QString& key : drop) properties.remove(key);
    return QJsonObject{{"id", id}, {"type", type}, {"properties", properties}};
}

// An empty seat count means that the answer gave none, which is a different case from a count of
// 0. Fields other than type and seats keep their defaults.
TableElement element(const char* type, std::optional<qint64> seats) {
    TableElement e;
    e.type = QString::fromLatin1(type);
    e.properties.numberOfGuests = seats;
    return e;
}

// A seat count that is present is used as it stands, even 0. Without one, a bar has capacity 0 and
// every other type here 4, unknown words included. The type word is matched without regard to
// case, so "BAR" with 6 seats is a bar of capacity 6.
TEST(FloorPlanRecords, CapacityTypeAndStatusRules) {
    const struct {
        const char* name;
        TableElement element;
        qint64 capacity;
        bool bar;
        bool round;
        TableElementType type;
    } cases[] = {
        {"bar without seats", element("bar", std::nullopt), 0, true, false, TableElementType::bar},
        {"square without seats", element("square", std::nullopt), 4, false, false, TableElementType::square},
        {"round without seats", element("Round", std::nullopt), 4, false, true, TableElementType::round},
        {"zero seats kept", element("square", 0), 0, false, false, TableElementType::square},
        {"bar with seats", element("BAR", 6), 6, true, false, TableElementType::bar},
        {"mixed-case bar", element("Bar", std::nullopt), 0, true, false, TableElementType::bar},
        {"empty type", element("", std::nullopt), 4, false, false, TableElementType::unknown},
        {"other word", element("sofa", std::nullopt), 4, false, false, TableElementType::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.element.capacity(), c.capacity);
        EXPECT_EQ(c.element.isBar(), c.bar);
        EXPECT_EQ(c.element.isRound(), c.round);
        EXPECT_EQ(c.element.elementType(), c.type);
    }

    // Case does not matter here either, and a word that is not recognised, such as "busy" or the
    // empty text, reads as free and does not fail.
    const struct {
        const char* text;
        TableStatus status;
    } statuses[] = {{"OCCUPIED", TableStatus::occupied}, {"reserved", TableStatus::reserved}, {"Dirty", TableStatus::dirty},
                    {"FREE", TableStatus::free},         {"", TableStatus::free},             {"busy", TableStatus::free}};
    for (const auto& s : statuses) EXPECT_EQ(TableStatusX::fromString(QString::fromLatin1(s.text)), s.status) << s.text;
    // These names carry the type as a prefix. The text form of a record uses them, while its JSON
    // holds the bare word, as the equality test further down shows.
    EXPECT_EQ(TableStatusX::name(TableStatus::reserved), QStringLiteral("TableStatus.reserved"));
    EXPECT_EQ(TableElementTypeX::name(TableElementType::round), QStringLiteral("TableElementType.round"));
}

TEST(FloorPlanRecords, TreeDefaultsAndCounts) {
    // The first floor has id 1 but number 2 and no name, so a default name built from the id
    // instead of the number would be caught. Its second element gives null for angle and radius
    // and a number for its label; the second floor has null in place of its room list.
    const QJsonObject answer = object(R"({"floors": [
        {"id": 1, "floor": 2, "rooms": [{"id": 7, "elements": [
            {"id": 101, "type": "square", "properties": {"id": 1, "x": 1, "y": 2, "width": 3, "height": 4, "numbering": 1}},
            {"id": 102, "type": "bar", "properties": {"id": 2, "x": 1, "y": 2, "width": 3, "height": 4, "numbering": 2,
                                                       "angle": null, "radius": null, "label": 12}}]}]},
        {"id": 2, "floor": 3, "floorName": "Roof", "rooms": null}]})");
    // Reading fills the defaults in at once, so the records compared below already hold them and
    // no later step has to add them.
    const QList<FloorHierarchy> floors = TableHierarchyResponse::readFloors(answer);
    ASSERT_EQ(floors.size(), 2);
    EXPECT_EQ(floors[0].floorName, QStringLiteral("Floor 2"));
    // A room without a title gets this fixed word, with no number in it.
    EXPECT_EQ(floors[0].rooms[0].title, QStringLiteral("Room"));
    const TableElement& square = floors[0].rooms[0].elements[0];
    EXPECT_EQ(square.properties.angle, 0);
    // An absent radius becomes 5, not 0, whereas an absent angle becomes 0.
    EXPECT_EQ(square.properties.radius, 5);
    // The label stays empty when the answer has none; the numbering, 1 here, is not copied into
    // it.
    EXPECT_EQ(square.properties.label, QString());
    EXPECT_EQ(square.status, TableStatus::free);
    // A numeric label is accepted and kept as text, unlike the numbering, which must not arrive as
    // text.
    EXPECT_EQ(floors[0].rooms[0].elements[1].properties.label, QStringLiteral("12"));
    EXPECT_EQ(floors[1].floorName, QStringLiteral("Roof"));
    // Null counts as having no rooms. A value of another type, such as the text "Hall", makes the
    // read throw in the next test.
    EXPECT_TRUE(floors[1].rooms.isEmpty());

    TableHierarchyResponse hierarchy{floors, {}, {}};
    // The first floor holds a square and a bar, and bars are not counted as tables: two elements
    // in all, one table.
    EXPECT_EQ(hierarchy.tableCount(), 1);
    EXPECT_EQ(floors[0].allElements().size(), 2);
    EXPECT_EQ(floors[0].tables().size(), 1);
    EXPECT_EQ(TableHierarchyResponse{}.tableCount(), 0);
    // The copy is changed so that the floors read above stay whole. Dropping the first element
    // removes the square and leaves just the bar, which brings the count from 1 to 0.
    TableHierarchyResponse onlyBars = hierarchy;
    onlyBars.floors[0].rooms[0].elements.removeFirst();
    EXPECT_EQ(onlyBars.tableCount(), 0);
    // An answer without the "floors" key is an empty plan and no error. The key with a value that
    // is not a list is refused.
    EXPECT_TRUE(TableHierarchyResponse::readFloors(object("{}")).isEmpty());
}

TEST(FloorPlanRecords, BadElementsAreSkippedBadRoomsAndFloorsFail) {
    // Each row spoils one thing: a required key is dropped, a number comes as text or with a
    // fraction, or a position or size lies beyond the plan's bound. An element id of 102 lets the
    // checks tell the bad element from its neighbours 101 and 103.
    const struct {
        const char* name;
        QJsonObject element;
    } badElements[] = {
        {"no numbering", elementJson(102, 2, "square", {}, {"numbering"})},
        {"no width", elementJson(102, 2, "square", {}, {"width"})},
        {"numbering as text", elementJson(102, 2, "square", {{"numbering", "2"}})},
        {"fractional properties id", elementJson(102, 2, "square", {{"id", 2.5}})},
        {"properties id as text", elementJson(102, 2, "square", {{"id", "2"}})},
        {"x as text", elementJson(102, 2, "square", {{"x", "10"}})},
        {"no properties", QJsonObject{{"id", 102}, {"type", "square"}}},
        {"no type", QJsonObject{{"id", 102}, {"properties", elementJson(0, 2, "")["properties"]}}},
        {"element id as text", QJsonObject{{"id", "102"}, {"type", "round"}, {"properties", elementJson(0, 2, "")["properties"]}}},
        {"element not an object", QJsonObject{{"not", "used"}}},
        {"x far past the plan", elementJson(102, 2, "square", {{"x", 5e6}})},
        {"x far before the plan", elementJson(102, 2, "square", {{"x", -5e6}})},
        {"y far past the plan", elementJson(102, 2, "square", {{"y", 1e9}})},
        {"width wider than a plan", elementJson(102, 2, "square", {{"width", 5e6}})},
        {"height taller than a plan", elementJson(102, 2, "square", {{"height", 2e5}})},
        {"radius larger than a plan", elementJson(102, 2, "round", {{"radius", 1e300}})},
    };
    for (const auto& c : badElements) {
        SCOPED_TRACE(c.name);
        // The table can hold only objects, so the case of an element that is a plain number is
        // chosen by its name and replaced with 7. If that row is renamed, this comparison must
        // change with it, or an ordinary object is tested instead.
        const QJsonValue bad = QString::fromLatin1(c.name) == QLatin1String("element not an object") ? QJsonValue(7)
                                                                                                      : QJsonValue(c.element);
        // The bad element stands between two good ones. That shows that reading goes on after it
        // and that the order of the rest is kept; at the end of the list, a reader that simply
        // stopped would pass too.
        const QJsonObject room{{"id", 1}, {"elements", QJsonArray{elementJson(101, 1, "square"), bad, elementJson(103, 3, "round")}}};
        QStringList skipped;
        const RoomModel read = RoomModel::fromJson(room, [&](const QString& error) { skipped << error; });
        // This has to stop the test when it fails, because the next two lines index into the list.
        ASSERT_EQ(read.elements.size(), 2);
        EXPECT_EQ(read.elements[0].id, 101);
        EXPECT_EQ(read.elements[1].id, 103);
        // One dropped element gives exactly one report, so a caller can count or log what was left
        // out.
        EXPECT_EQ(skipped.size(), 1);
    }
    // The list is filled inside a lambda that is called on the spot, so that it can be const
    // afterwards. The element has an id and a type but no properties at all.
    const QStringList properties = [] {
        QStringList out;
        RoomModel::fromJson(QJsonObject{{"id", 1}, {"elements", QJsonArray{QJsonObject{{"id", 1}, {"type", "bar"}}}}},
                            [&](const QString& error) { out << error; });
        return out;
    }();
    ASSERT_EQ(properties.size(), 1);
    // The report says what was found in place of the object. For an absent key that is
    // "undefined", which keeps it apart from a value of the wrong type.
    EXPECT_TRUE(properties[0].contains(QStringLiteral("Expected a JSON object but got undefined"))) << properties[0].toStdString();

    // Above the element level nothing is skipped. A room or floor without a whole-number id, a
    // fractional floor number, or a value that is not a list where a list belongs makes the
    // complete read throw, even if other parts could be read.
    const struct {
        const char* name;
        const char* answer;
    } badTrees[] = {
        {"room without id", R"({"floors": [{"id": 1, "floor": 1, "rooms": [{"title": "Hall", "elements": []}]}]})"},
        {"room id as text", R"({"floors": [{"id": 1, "floor": 1, "rooms": [{"id": "1", "elements": []}]}]})"},
        {"elements not a list", R"({"floors": [{"id": 1, "floor": 1, "rooms": [{"id": 1, "elements": {}}]}]})"},
        {"rooms not a list", R"({"floors": [{"id": 1, "floor": 1, "rooms": "Hall"}]})"},
        {"floor without id", R"({"floors": [{"floor": 1}]})"},
        {"floor number fractional", R"({"floors": [{"id": 1, "floor": 1.5}]})"},
        {"floors not a list", R"({"floors": {"id": 1}})"},
        {"floor not an object", R"({"floors": [1]})"},
    };
    for (const auto& c : badTrees)
        EXPECT_THROW(TableHierarchyResponse::readFloors(object(c.answer)), FormatException) << c.name;
}

// A coordinate or size past the plan's bound is refused with its field named; up to the bound
// the element is read as it is.
TEST(FloorPlanRecords, GeometryIsReadWithinThePlansBound) {
    // The bound itself is still inside on both sides: kPlanBound and -kPlanBound are kept for x,
    // while one more in either direction is refused. The last rows go far past it, and a radius of
    // 0 is accepted.
    const struct {
        const char* key;
        double value;
        bool kept;
    } cases[] = {
        {"x", kPlanBound, true},         {"x", -kPlanBound, true},      {"y", kPlanBound, true},
        {"width", kPlanBound, true},     {"radius", 0, true},           {"x", kPlanBound + 1, false},
        {"y", -kPlanBound - 1, false},   {"width", 5e6, false},         {"height", kPlanBound * 2, false},
        {"radius", -kPlanBound * 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        QStringList skipped;
        const RoomModel read = RoomModel::fromJson(
            QJsonObject{{"id", 1}, {"elements", QJsonArray{elementJson(101, 1, "square", {{QLatin1String(c.key), c.value}})}}},
            [&](const QString& error) { skipped << error; });
        EXPECT_EQ(read.elements.size(), c.kept ? 1 : 0);
        if (c.kept) {
            ASSERT_EQ(read.elements.size(), 1);
            // Going back through JSON lets one line look up whichever field the row names, with no
            // branch for x, y, width or radius. It also shows that the value was neither clamped
            // nor rounded.
            EXPECT_EQ(read.elements[0].properties.toJson().value(QLatin1String(c.key)).toDouble(), c.value);
        } else {
            ASSERT_EQ(skipped.size(), 1);
            // The report must hold the field name in quotes, for example "x" with its quote marks,
            // so that a stray letter x elsewhere in the text does not satisfy the check.
            EXPECT_TRUE(skipped[0].contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.key)))) << skipped[0].toStdString();
        }
    }
}

TEST(FloorPlanRecords, FlatRowsReadWriteAndRefuse) {
    // Flat rows are looser with fractions than the hierarchy: a capacity of 4.7 becomes 4 and a
    // properties id of 5.9 becomes 5, both cut and not rounded. Ids are texts here, and a null
    // date reads as not set.
    const TableModel row = TableModel::fromJson(object(R"({"id": "101", "name": "5", "number": "5", "capacity": 4.7,
        "status": "free", "floorId": "1", "posX": 10, "posY": 20.5, "created_at": null, "propertiesId": 5.9})"));
    EXPECT_EQ(row.capacity, 4);
    EXPECT_EQ(row.propertiesId, 5);
    EXPECT_FALSE(row.createdAt);
    EXPECT_EQ(row.posY, 20.5);
    EXPECT_FALSE(row.width);

    // Starts from the short row and fills in optional fields it left unset, so that the round trip
    // below covers them as well.
    TableModel full = row;
    full.floorName = QStringLiteral("Ground floor");
    full.width = 100;
    full.height = 80;
    full.shape = QStringLiteral("round");
    full.currentTicketId = QStringLiteral("uuid-1");
    full.currentTicketNumber = QStringLiteral("T1");
    full.angle = 45;
    full.radius = 5;
    full.roomId = QStringLiteral("2");
    full.roomName = QStringLiteral("VIP hall");
    // The 250 milliseconds are deliberate: a written form that stops at whole seconds would make
    // the round trip unequal.
    full.createdAt = QDateTime(QDate(2026, 3, 13), QTime(10, 15, 30, 250), Qt::UTC);
    // This time has an offset of 7200 seconds, so 12:00 here is 10:00 UTC. QDateTime compares the
    // moment, so the copy that is read back may carry another offset and still be equal.
    full.updatedAt = QDateTime(QDate(2026, 3, 13), QTime(12, 0), QTimeZone(7200));
    const QJsonObject written = full.toJson();
    // The two dates are written with underscores in their keys, unlike floorId or posX. Rows
    // already stored are read by these keys.
    EXPECT_TRUE(written.contains(QStringLiteral("created_at")));
    EXPECT_TRUE(written.contains(QStringLiteral("updated_at")));
    EXPECT_EQ(TableModel::fromJson(written), full);
    // The first round trip stays within JSON objects. This one also goes through the serialised
    // text, which is the form in which numbers and dates could lose detail.
    EXPECT_EQ(TableModel::fromJson(QJsonDocument::fromJson(QJsonDocument(written).toJson()).object()), full);

    // Every row but one gives a field the wrong type; the remaining one leaves out floorId. Width
    // is optional, yet it must be a number once it is there, so being optional does not mean that
    // a bad value is ignored.
    const struct {
        const char* name;
        const char* json;
    } unreadable[] = {
        {"capacity as text", R"({"id": "1", "name": "1", "number": "1", "capacity": "4", "status": "free", "floorId": "1", "posX": 1, "posY": 1})"},
        {"no floorId", R"({"id": "1", "name": "1", "number": "1", "capacity": 4, "status": "free", "posX": 1, "posY": 1})"},
        {"id as number", R"({"id": 1, "name": "1", "number": "1", "capacity": 4, "status": "free", "floorId": "1", "posX": 1, "posY": 1})"},
        {"date-time not a date", R"({"id": "1", "name": "1", "number": "1", "capacity": 4, "status": "free", "floorId": "1", "posX": 1, "posY": 1, "created_at": "soon"})"},
        {"width as text", R"({"id": "1", "name": "1", "number": "1", "capacity": 4, "status": "free", "floorId": "1", "posX": 1, "posY": 1, "width": "9"})"},
    };
    for (const auto& c : unreadable) EXPECT_THROW(TableModel::fromJson(object(c.json)), FormatException) << c.name;

    FloorModel floor;
    floor.id = QStringLiteral("1");
    floor.name = QStringLiteral("Ground floor");
    floor.sortOrder = 1;
    floor.tables = {full};
    // Floor equality takes in the nested tables, so this also fails if the filled row loses a
    // field on its way through the floor.
    EXPECT_EQ(FloorModel::fromJson(floor.toJson()), floor);
    // The table list is required, though it may be empty, as the last check shows. An entry that
    // is not an object fails the whole floor, whereas a room skips a bad element.
    EXPECT_THROW(FloorModel::fromJson(object(R"({"id": "1", "name": "G", "sortOrder": 1, "isActive": true})")), FormatException);
    EXPECT_THROW(FloorModel::fromJson(object(R"({"id": "1", "name": "G", "sortOrder": 1, "isActive": true, "tables": [3]})")),
                 FormatException);
    EXPECT_EQ(FloorModel::fromJson(object(R"({"id": "1", "name": "G", "sortOrder": 2.9, "isActive": false, "tables": []})")).sortOrder, 2);
}

TEST(FloorPlanRecords, EqualityFollowsEveryField) {
    // The same answer is read twice, which gives two separate values whose equality can only come
    // from their contents.
    const QJsonObject answer{{"floors", QJsonArray{QJsonObject{
                                            {"id", 1}, {"floor", 1}, {"rooms", QJsonArray{QJsonObject{
                                                                                  {"id", 1},
                                                                                  {"elements", QJsonArray{elementJson(101, 1, "square")}}}}}}}}};
    const FloorHierarchy one = TableHierarchyResponse::readFloors(answer).first();
    const FloorHierarchy two = TableHierarchyResponse::readFloors(answer).first();
    EXPECT_EQ(one, two);
    // Equal values must hash alike, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(one), qHash(two));
    FloorHierarchy changed = two;
    // The change sits three levels down, in an element of a room of the floor, so comparing ids or
    // list sizes alone would not notice it.
    changed.rooms[0].elements[0].status = TableStatus::occupied;
    EXPECT_NE(one, changed);
    EXPECT_TRUE(one.toString().startsWith(QStringLiteral("FloorHierarchy(id: 1, floor: 1, floorName: Floor 1, rooms: [RoomModel(")));
    EXPECT_TRUE(changed.toString().contains(QStringLiteral("status: TableStatus.occupied")));
    const QJsonObject written = changed.rooms[0].elements[0].toJson();
    EXPECT_EQ(written[QStringLiteral("status")], QStringLiteral("occupied"));
    // An unset booking id is written as an explicit null. For an absent key isNull would be false,
    // so this also proves that the key is there.
    EXPECT_TRUE(written[QStringLiteral("bookingId")].isNull());
    // The answer gave no radius, so the default of 5 that was filled in while reading is now
    // written out like a given value.
    EXPECT_EQ(written[QStringLiteral("properties")].toObject()[QStringLiteral("radius")], 5);
}

// ---- transport mapping ----

TEST(FloorPlanTransport, EveryKindMapsToItsException) {
    using Kind = ApiError::Kind;
    // The kind of error does not settle the result alone: a connection error made with unsent()
    // becomes a NetworkException, the same kind made with apiError() a TimeoutException. For
    // answered errors the body's message is preferred, then the transport's text, then "Unknown
    // error". A status number is expected only with ServerException.
    const struct {
        const char* name;
        ApiError error;
        Thrown expected;
    } cases[] = {
        // Nothing went: the offline road.
        {"connect time-out", apiError(Kind::connectTimeout), {"NetworkException", "Request timeout: transport says no", std::nullopt}},
        {"certificate", apiError(Kind::badCertificate), {"NetworkException", "SSL certificate error", std::nullopt}},
        {"connection refused", unsent(Kind::connectionError), {"NetworkException", "Network error: transport says no", std::nullopt}},
        {"connection refused without text", unsent(Kind::connectionError, QString()),
         {"NetworkException", "Network error: No connection", std::nullopt}},
        // It went and no whole answer came.
        {"send time-out", apiError(Kind::sendTimeout), {"TimeoutException", "Request timeout: transport says no", std::nullopt}},
        {"receive time-out", apiError(Kind::receiveTimeout), {"TimeoutException", "Request timeout: transport says no", std::nullopt}},
        {"cancelled after it went", apiError(Kind::cancel), {"TimeoutException", "Request cancelled", std::nullopt}},
        {"connection closed after it went", apiError(Kind::connectionError),
         {"TimeoutException", "Network error: transport says no", std::nullopt}},
        {"other kind", apiError(Kind::unknown), {"TimeoutException", "Network error: transport says no", std::nullopt}},
        {"answer too large", apiError(Kind::tooLarge), {"TimeoutException", "Server error: transport says no", std::nullopt}},
        {"401 with message", apiError(Kind::badResponse, 401, R"({"message": "Token expired"})"),
         {"UnauthorizedException", "Unauthorized: Token expired", std::nullopt}},
        {"404 without body", apiError(Kind::badResponse, 404), {"ServerException", "Table not found: transport says no", 404}},
        {"422", apiError(Kind::badResponse, 422, R"({"message": "Bad window"})"),
         {"ValidationException", "Validation error: Bad window", std::nullopt}},
        {"500 text body", apiError(Kind::badResponse, 500, "<html>"), {"ServerException", "Server error: transport says no", 500}},
        {"503 without any text", apiError(Kind::badResponse, 503, {}, QString()), {"ServerException", "Server error: Unknown error", 503}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The wording comes from the table source's own set of texts. The exception is unpacked
        // into type name, message and status, so one row can describe any of the exception
        // classes.
        const Thrown got = thrown(transportFailure(c.error, TableRemoteDataSourceImpl::failureTexts()));
        EXPECT_EQ(got.type, c.expected.type);
        EXPECT_EQ(got.message, c.expected.message);
        EXPECT_EQ(got.status, c.expected.status);
    }
}

// ---- marks, without the back office ----

// One floor: element 103 with table id 3, element 104 with table id 4.
QList<FloorHierarchy> twoTables() {
    // The order of the two elements matters, because markedTable hands back the first one, which
    // is table 3.
    return TableHierarchyResponse::readFloors(QJsonObject{
        {"floors", QJsonArray{QJsonObject{
                       {"id", 1},
                       {"floor", 1},
                       {"rooms", QJsonArray{QJsonObject{
                                     {"id", 1},
                                     {"elements", QJsonArray{elementJson(103, 3, "square"), elementJson(104, 4, "round")}}}}}}}}});
}

// Runs a single ticket through the marking step and returns table 3 afterwards. The till's own
// register is 5 unless told otherwise, so a ticket from register 5 counts as its own and one from
// register 9 as somebody else's. A ticket that names no table leaves the result free.
TableElement markedTable(const QJsonObject& ticket, std::optional<qint64> own = 5) {
    TableRemoteDataSourceImpl::MarkInputs inputs;
    inputs.floors = twoTables();
    inputs.tickets = {ticket};
    inputs.ownCashRegisterId = own;
    // A fixed time keeps the marks independent of the day on which the tests run.
    inputs.now = QDateTime(QDate(2026, 3, 13), QTime(12, 0), Qt::UTC);
    return TableRemoteDataSourceImpl::markHierarchy(inputs, Logger(QStringLiteral("TableRemoteDataSource")))
        .floors[0]
        .rooms[0]
        .elements[0];
}

TEST(FloorPlanMarks, TicketStatusDecidesWhetherItHoldsTheTable) {
    // Only a finished or cancelled ticket lets the table go, in either spelling of cancelled and
    // in lower case too. Whatever else the status says, or if it says nothing, the ticket holds
    // the table; a ticket wrongly taken for closed would offer an occupied table to new guests.
    const struct {
        const char* name;
        QJsonValue status;
        bool occupies;
    } cases[] = {
        {"OPEN", "OPEN", true},           {"open in lower case", "open", true}, {"DRAFT", "DRAFT", true},
        {"no status", QJsonValue(QJsonValue::Undefined), true},               {"null status", QJsonValue(), true},
        {"empty status", "", true},       {"COMPLETED", "COMPLETED", false},     {"cancelled", "cancelled", false},
        {"CANCELED", "CANCELED", false},  {"PAID counts as active", "PAID", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject ticket{{"uuid", "u-1"}, {"number", "T7"}, {"tableId", 3}, {"cashRegisterId", 5}};
        // Undefined stands for a ticket without the status key. The row with null does insert the
        // key, so both forms are tested.
        if (!c.status.isUndefined()) ticket.insert(QStringLiteral("status"), c.status);
        const TableElement table = markedTable(ticket);
        EXPECT_EQ(table.status, c.occupies ? TableStatus::occupied : TableStatus::free);
        // The ticket comes from register 5, the till's own, so its id appears on the table. A
        // ticket that does not hold the table must leave no id behind either.
        EXPECT_EQ(table.currentTicketId, c.occupies ? std::optional<QString>(QStringLiteral("u-1")) : std::nullopt);
    }
}

// An open ticket that names a table holds it whatever its other fields say; only a ticket
// without a readable table is passed over, and a table id that is there but unreadable warns.
TEST(FloorPlanMarks, AnOpenTicketHoldsItsTableEvenWithOddFields) {
    // An unreadable register id is treated as none and the table stays taken. A table id of 0
    // means no table and passes silently, while "3", 3.5 and -3 are present but unusable and are
    // logged. Register 9 differs from the till's own 5, so it is the one row that reports a
    // register.
    const struct {
        const char* name;
        QJsonObject ticket;
        bool occupies;
        const char* warning;  // "": none
        std::optional<qint64> register_;
    } cases[] = {
        {"register id as text", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", 3}, {"cashRegisterId", "5"}}, true,
         "Ticket u-1: cashRegisterId read as none", std::nullopt},
        {"fractional register id", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", 3}, {"cashRegisterId", 5.5}}, true,
         "Ticket u-1: cashRegisterId read as none", std::nullopt},
        {"staff id as text", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", 3}, {"cashRegisterId", 9}, {"staff", QJsonObject{{"id", "2"}}}},
         true, "Ticket u-1: id read as none", 9},
        {"table id as text", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", "3"}}, false, "Skipped ticket u-1", std::nullopt},
        {"fractional table id", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", 3.5}}, false, "Skipped ticket u-1", std::nullopt},
        {"negative table id", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", -3}}, false, "Skipped ticket u-1", std::nullopt},
        {"no table", {{"uuid", "u-1"}, {"status", "OPEN"}}, false, "", std::nullopt},
        {"table 0", {{"uuid", "u-1"}, {"status", "OPEN"}, {"tableId", 0}}, false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so that a warning from an earlier ticket cannot satisfy or
        // spoil the check of a later one.
        LogCapture log;
        const TableElement table = markedTable(c.ticket);
        EXPECT_EQ(table.status, c.occupies ? TableStatus::occupied : TableStatus::free);
        EXPECT_EQ(table.occupiedByCashRegisterId, c.register_);
        // An empty text ends at once, so its first character is zero and the row takes the branch
        // that expects no warning.
        if (*c.warning) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.warning))) << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(log.levels().contains(Logger::Level::Warning));
        } else {
            EXPECT_FALSE(log.levels().contains(Logger::Level::Warning)) << log.lines().join(u'\n').toStdString();
        }
    }
    // The staff value that is no object names nobody but keeps the mark.
    const TableElement table = markedTable(
        {{"uuid", "u-2"}, {"status", "OPEN"}, {"tableId", 3}, {"cashRegisterId", 9}, {"staff", "Ivan"}});
    EXPECT_EQ(table.status, TableStatus::occupied);
    // No register names are passed in, so the name is built from the number. The table is still
    // shown as held by someone else.
    EXPECT_EQ(table.occupiedByCashRegisterName, QStringLiteral("Cash Register #9"));
    EXPECT_FALSE(table.occupiedByStaffName);
}

}  // namespace
