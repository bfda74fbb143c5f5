/*
 * Reads the floor plan from JSON, both as a tree of floors, rooms and elements and as flat floor
 * and table rows, and writes it back as JSON, debug text and hashes. Field tables in the record
 * namespace drive these conversions, so a field's key and reader stand in one place. The tree is
 * read from the top: readFloors calls the floor reader, which calls the room reader, which calls
 * the element reader. An error inside an element is caught by its room and reported through the
 * skipped callback, while an error in a room or floor goes up to the caller. Fields without a
 * reader in their table are filled in by the fromJson methods after the table has been read.
 */
#include "data/models/table_models.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/json_readers.h"
#include "data/models/record_table.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <utility>

namespace quenla {

// The status in the record tables: written as its wire string, shown by name, hashed by value.
QJsonValue jsonValue(TableStatus value) { return TableStatusX::wire(value); }
QString debugText(TableStatus value) { return TableStatusX::name(value); }
size_t qHash(TableStatus value, size_t seed = 0) { return ::qHash(int(value), seed); }

namespace record {
namespace {

// "created_at" and "updated_at": an ISO-8601 text; one that does not parse makes the row unreadable.
QDateTime tableRowMoment(const QJsonValue& value, const QString& key) {
    // The text is tried with milliseconds first and then without them. An empty text fails both
    // attempts, so it throws rather than standing for no moment.
    const QString text = json::text(value, key);
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("Expected an ISO-8601 date-time under \"%1\" but got %2").arg(key, text));
    return parsed;
}

// The list under `key`: absent or null gives none; anything but an array fails.
QJsonArray treeList(const QJsonObject& json, const char* key) {
    const std::optional<QJsonValue> value = json::present(json, key);
    if (!value) return {};
    return json::array(*value, QString::fromLatin1(key));
}

// The id, position, size and numbering are marked required, while angle, label, radius and guest
// count may be missing. The label goes through textForm, which also turns a number into text, so a
// label sent as 12 reads as "12".
constexpr auto kTableProperties = table("TableElementProperties",
    field("id", &TableElementProperties::id, "id", integer, required),
    field("x", &TableElementProperties::x, "x", number, required),
    field("y", &TableElementProperties::y, "y", number, required),
    field("angle", &TableElementProperties::angle, "angle", number),
    field("width", &TableElementProperties::width, "width", number, required),
    field("height", &TableElementProperties::height, "height", number, required),
    field("label", &TableElementProperties::label, "label", textForm),
    field("radius", &TableElementProperties::radius, "radius", number),
    field("numbering", &TableElementProperties::numbering, "numbering", integer, required),
    field("numberOfGuests", &TableElementProperties::numberOfGuests, "numberOfGuests", integer));

// Only "id" and "type" come from an answer; "properties" is read by hand and the state is the
// load's own.
constexpr auto kTableElement = table("TableElement",
    field("id", &TableElement::id, "id", integer, required),
    field("type", &TableElement::type, "type", text, required),
    field("properties", &TableElement::properties, "properties"),
    field("status", &TableElement::status, "status"),
    field("currentTicketId", &TableElement::currentTicketId, "currentTicketId"),
    field("currentTicketNumber", &TableElement::currentTicketNumber, "currentTicketNumber"),
    field("occupiedByCashRegisterId", &TableElement::occupiedByCashRegisterId, "occupiedByCashRegisterId"),
    field("occupiedByCashRegisterName", &TableElement::occupiedByCashRegisterName, "occupiedByCashRegisterName"),
    field("occupiedByStaffId", &TableElement::occupiedByStaffId, "occupiedByStaffId"),
    field("occupiedByStaffName", &TableElement::occupiedByStaffName, "occupiedByStaffName"),
    field("bookingId", &TableElement::bookingId, "bookingId"),
    field("bookingTime", &TableElement::bookingTime, "bookingTime"),
    field("bookingCustomerName", &TableElement::bookingCustomerName, "bookingCustomerName"),
    field("bookingCustomerPhone", &TableElement::bookingCustomerPhone, "bookingCustomerPhone"),
    field("bookingGuests", &TableElement::bookingGuests, "bookingGuests"),
    field("bookingDuration", &TableElement::bookingDuration, "bookingDuration"),
    field("bookingStatus", &TableElement::bookingStatus, "bookingStatus"));

// Title and elements have no reader here because RoomModel::fromJson supplies both: the title
// needs a fallback, and the elements need a handler for each failure.
constexpr auto kRoomRecord = table("RoomModel",
    field("id", &RoomModel::id, "id", integer, required),
    field("title", &RoomModel::title, "title"),
    field("elements", &RoomModel::elements, "elements"));

// As with rooms, floorName and rooms carry no reader; FloorHierarchy::fromJson sets them after
// this table has read the id and the floor number.
constexpr auto kFloorHierarchy = table("FloorHierarchy",
    field("id", &FloorHierarchy::id, "id", integer, required),
    field("floor", &FloorHierarchy::floor, "floor", integer, required),
    field("floorName", &FloorHierarchy::floorName, "floorName"),
    field("rooms", &FloorHierarchy::rooms, "rooms"));

// The row keeps its ids and its status as plain text, unlike the tree, which has integer ids and a
// TableStatus. A status word that TableStatusX does not know therefore stays as it is in the row
// instead of becoming free. The keys match the member names except for created_at and updated_at,
// which TableModel::toJson must spell the same way.
constexpr auto kTableRow = table("TableModel",
    field("id", &TableModel::id, "id", text, required),
    field("name", &TableModel::name, "name", text, required),
    field("number", &TableModel::number, "number", text, required),
    field("capacity", &TableModel::capacity, "capacity", truncated, required),
    field("status", &TableModel::status, "status", text, required),
    field("floorId", &TableModel::floorId, "floorId", text, required),
    field("floorName", &TableModel::floorName, "floorName", text),
    field("posX", &TableModel::posX, "posX", number, required),
    field("posY", &TableModel::posY, "posY", number, required),
    field("width", &TableModel::width, "width", number),
    field("height", &TableModel::height, "height", number),
    field("shape", &TableModel::shape, "shape", text),
    field("currentTicketId", &TableModel::currentTicketId, "currentTicketId", text),
    field("currentTicketNumber", &TableModel::currentTicketNumber, "currentTicketNumber", text),
    field("angle", &TableModel::angle, "angle", number),
    field("radius", &TableModel::radius, "radius", number),
    field("roomId", &TableModel::roomId, "roomId", text),
    field("roomName", &TableModel::roomName, "roomName", text),
    field("propertiesId", &TableModel::propertiesId, "propertiesId", truncated),
    field("createdAt", &TableModel::createdAt, "created_at", tableRowMoment),
    field("updatedAt", &TableModel::updatedAt, "updated_at", tableRowMoment),
    field("occupiedByCashRegisterId", &TableModel::occupiedByCashRegisterId, "occupiedByCashRegisterId", truncated),
    field("occupiedByCashRegisterName", &TableModel::occupiedByCashRegisterName, "occupiedByCashRegisterName", text),
    field("occupiedByStaffId", &TableModel::occupiedByStaffId, "occupiedByStaffId", truncated),
    field("occupiedByStaffName", &TableModel::occupiedByStaffName, "occupiedByStaffName", text));

// The floor's table rows are nested in it and marked required. There is no skipped callback on
// this path, in contrast to the elements of a room.
constexpr auto kFloorRow = table("FloorModel",
    field("id", &FloorModel::id, "id", text, required),
    field("name", &FloorModel::name, "name", text, required),
    field("description", &FloorModel::description, "description", text),
    field("sortOrder", &FloorModel::sortOrder, "sortOrder", truncated, required),
    field("isActive", &FloorModel::isActive, "isActive", flag, required),
    field("tables", &FloorModel::tables, "tables", listOf<TableModel>, required));

}  // namespace
}  // namespace record

// The text is not trimmed: "Occupied" gives occupied, but "occupied " with a trailing space falls
// through to free. An unknown word never raises an error.
TableStatus TableStatusX::fromString(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("occupied")) return TableStatus::occupied;
    if (lower == QLatin1String("reserved")) return TableStatus::reserved;
    if (lower == QLatin1String("dirty")) return TableStatus::dirty;
    return TableStatus::free;
}

// The free case leaves the switch for the shared return, so a value outside the enum is also
// written as "free". With no default label, a compiler can still warn when a new status is not
// handled here. A new word needs a matching line in fromString, or it would read back as free.
QString TableStatusX::wire(TableStatus status) {
    switch (status) {
    case TableStatus::occupied: return QStringLiteral("occupied");
    case TableStatus::reserved: return QStringLiteral("reserved");
    case TableStatus::dirty: return QStringLiteral("dirty");
    case TableStatus::free: break;
    }
    return QStringLiteral("free");
}

QString TableStatusX::name(TableStatus status) { return QStringLiteral("TableStatus.") + wire(status); }

// Mapping to unknown loses nothing, since TableElement keeps the original word in its type member
// and derives this enum from it on request.
TableElementType TableElementTypeX::fromString(const QString& text) {
    const QString lower = text.toLower();
    if (lower == QLatin1String("square")) return TableElementType::square;
    if (lower == QLatin1String("round")) return TableElementType::round;
    if (lower == QLatin1String("bar")) return TableElementType::bar;
    return TableElementType::unknown;
}

namespace {
QString typeWord(TableElementType type) {
    switch (type) {
    case TableElementType::square: return QStringLiteral("square");
    case TableElementType::round: return QStringLiteral("round");
    case TableElementType::bar: return QStringLiteral("bar");
    case TableElementType::unknown: break;
    }
    return QStringLiteral("unknown");
}
}  // namespace

QString TableElementTypeX::name(TableElementType type) { return QStringLiteral("TableElementType.") + typeWord(type); }

// The text is looked up on each call and not stored, and an unknown type has a translation key of
// its own.
QString TableElementTypeX::displayName(TableElementType type) {
    switch (type) {
    case TableElementType::square: return translate(QStringLiteral("tables.tableType.square"));
    case TableElementType::round: return translate(QStringLiteral("tables.tableType.round"));
    case TableElementType::bar: return translate(QStringLiteral("tables.tableType.bar"));
    case TableElementType::unknown: break;
    }
    return translate(QStringLiteral("tables.tableType.unknown"));
}

// The bound is checked after the whole record is read, and the first offending value in the listed
// order is the one named in the error. The limit itself is allowed: an x of 100000 or -100000
// passes, while 100000.5 throws. Angle is not part of the check. When this runs under
// RoomModel::fromJson, the throw costs the plan one element and not the room.
TableElementProperties TableElementProperties::fromJson(const QJsonObject& json) {
    TableElementProperties read = record::kTableProperties.fromJson(json);
    // A value past the bound would stretch the canvas's surface without end.
    for (const auto& [key, value] : {std::pair{"x", read.x}, std::pair{"y", read.y}, std::pair{"width", read.width},
                                     std::pair{"height", read.height}, std::pair{"radius", read.radius}}) {
        // The finite test is needed beside the comparison, because NaN compares false with
        // everything and would pass the bound.
        if (!std::isfinite(value) || std::abs(value) > kPlanBound)
            throw FormatException(QStringLiteral("\"%1\" is %2, past the plan's bound of %3")
                                      .arg(QLatin1String(key), QString::number(value), QString::number(kPlanBound)));
    }
    return read;
}
QJsonObject TableElementProperties::toJson() const { return record::kTableProperties.toJson(*this); }
QString TableElementProperties::toString() const { return record::kTableProperties.toString(*this); }
size_t qHash(const TableElementProperties& value, size_t seed) { return record::kTableProperties.hash(value, seed); }

// The comparison ignores case, which keeps it in step with elementType: "BAR" is a bar in both.
bool TableElement::isBar() const { return type.compare(QLatin1String("bar"), Qt::CaseInsensitive) == 0; }
bool TableElement::isRound() const { return type.compare(QLatin1String("round"), Qt::CaseInsensitive) == 0; }

// What counts is whether a guest count is present, not its value, so a stated 0 stays 0 and does
// not become 4. Without a count, a type that is not recognised gets 4 seats like a square or round
// table.
qint64 TableElement::capacity() const {
    if (properties.numberOfGuests) return *properties.numberOfGuests;
    return isBar() ? 0 : 4;
}

TableElementType TableElement::elementType() const { return TableElementTypeX::fromString(type); }

// The geometry is read first, so properties that break a rule throw before the element is built.
// The result is assigned after the record read because the table has no reader for "properties".
TableElement TableElement::fromJson(const QJsonObject& json) {
    const TableElementProperties properties = TableElementProperties::fromJson(asJsonMap(json.value(QLatin1String("properties"))));
    TableElement element = record::kTableElement.fromJson(json);
    element.properties = properties;
    return element;
}

// The state is part of the written record, but fromJson reads none of it back: an element written
// as occupied comes back free until occupants are seated again.
QJsonObject TableElement::toJson() const { return record::kTableElement.toJson(*this); }
QString TableElement::toString() const { return record::kTableElement.toString(*this); }
size_t qHash(const TableElement& value, size_t seed) { return record::kTableElement.hash(value, seed); }

// The list and the room's own record are read outside the try block, so "elements" that is no list
// or a missing id fails the whole room. Elements are read before the id, so the callback may
// already have reported some of them when the room itself fails.
RoomModel RoomModel::fromJson(const QJsonObject& json, const SkippedElement& skipped) {
    QList<TableElement> elements;
    for (const QJsonValue& item : record::treeList(json, "elements")) {
        // The try block encloses a single element, so the loop goes on with the next one: of three
        // elements with a bad second, the first and third are kept in order.
        try {
            elements.append(TableElement::fromJson(asJsonMap(item)));
        } catch (...) {
            // The callback defaults to an empty function, and calling that would throw out of the
            // handler, hence the test. Without a callback the element is dropped silently.
            if (skipped) skipped(describeError(std::current_exception()));
        }
    }
    RoomModel room = record::kRoomRecord.fromJson(json);
    room.title = json::read(json, "title", json::textForm).value_or(QStringLiteral("Room"));
    room.elements = std::move(elements);
    return room;
}

QJsonObject RoomModel::toJson() const { return record::kRoomRecord.toJson(*this); }
QString RoomModel::toString() const { return record::kRoomRecord.toString(*this); }
size_t qHash(const RoomModel& value, size_t seed) { return record::kRoomRecord.hash(value, seed); }

// The list holds copies, so changing an element in it does not change the plan; edits have to go
// through rooms.
QList<TableElement> FloorHierarchy::allElements() const {
    QList<TableElement> out;
    for (const RoomModel& room : rooms) out.append(room.elements);
    return out;
}

QList<TableElement> FloorHierarchy::tables() const {
    QList<TableElement> out;
    for (const RoomModel& room : rooms)
        for (const TableElement& element : room.elements)
            if (!element.isBar()) out.append(element);
    return out;
}

// Nothing is caught here, so one room that breaks its rules fails the floor, and through
// readFloors the whole answer. The skipped callback is merely passed down to the rooms.
FloorHierarchy FloorHierarchy::fromJson(const QJsonObject& json, const SkippedElement& skipped) {
    QList<RoomModel> rooms;
    for (const QJsonValue& item : record::treeList(json, "rooms")) rooms.append(RoomModel::fromJson(asJsonMap(item), skipped));
    FloorHierarchy floor = record::kFloorHierarchy.fromJson(json);
    const std::optional<QString> name = json::read(json, "floorName", json::textForm);
    // The fallback name is built from the floor number and not from the id: "floor" 2 without a
    // "floorName" gives "Floor 2".
    floor.floorName = name ? *name : QStringLiteral("Floor ") + json::textForm(json.value(QLatin1String("floor")));
    floor.rooms = std::move(rooms);
    return floor;
}

QJsonObject FloorHierarchy::toJson() const { return record::kFloorHierarchy.toJson(*this); }
QString FloorHierarchy::toString() const { return record::kFloorHierarchy.toString(*this); }
size_t qHash(const FloorHierarchy& value, size_t seed) { return record::kFloorHierarchy.hash(value, seed); }

// Uses the same test as FloorHierarchy::tables, so the count equals the summed sizes of those
// lists without copying any element.
qsizetype TableHierarchyResponse::tableCount() const {
    qsizetype count = 0;
    for (const FloorHierarchy& floor : floors)
        for (const RoomModel& room : floor.rooms)
            for (const TableElement& element : room.elements)
                if (!element.isBar()) ++count;
    return count;
}

// Floors stay in the order of the answer; they are not sorted by floor number here.
QList<FloorHierarchy> TableHierarchyResponse::readFloors(const QJsonObject& answer, const SkippedElement& skipped) {
    QList<FloorHierarchy> floors;
    for (const QJsonValue& item : record::treeList(answer, "floors"))
        floors.append(FloorHierarchy::fromJson(asJsonMap(item), skipped));
    return floors;
}

namespace {
// Shared by toJson and toString, so both show tickets and bookings in the same form. An empty list
// gives an empty array, not null.
QJsonArray objectArray(const QList<QJsonObject>& list) {
    QJsonArray out;
    for (const QJsonObject& item : list) out.append(item);
    return out;
}
}  // namespace

QJsonObject TableHierarchyResponse::toJson() const {
    return {{QStringLiteral("floors"), record::jsonValue(floors)},
            {QStringLiteral("tickets"), objectArray(tickets)},
            {QStringLiteral("bookings"), objectArray(bookings)}};
}

QString TableHierarchyResponse::toString() const {
    const auto compact = [](const QList<QJsonObject>& list) {
        return QString::fromUtf8(QJsonDocument(objectArray(list)).toJson(QJsonDocument::Compact));
    };
    return QStringLiteral("TableHierarchyResponse(floors: ") + record::debugText(floors) + QStringLiteral(", tickets: ") +
           compact(tickets) + QStringLiteral(", bookings: ") + compact(bookings) + u')';
}

// Occupants take part in the equality but not in the hash. That keeps the rule that equal values
// hash equally; two loads that differ in occupants alone merely share a hash. A new member may be
// left out in the same way, but nothing that equality ignores may be mixed in.
size_t qHash(const TableHierarchyResponse& value, size_t seed) {
    size_t h = detail::hashOf(QStringLiteral("TableHierarchyResponse"));
    h = detail::hashMix(h, detail::hashOf(value.floors));
    for (const QJsonObject& ticket : value.tickets) h = detail::hashMix(h, ::qHash(ticket));
    for (const QJsonObject& booking : value.bookings) h = detail::hashMix(h, ::qHash(booking));
    return detail::hashMix(seed, h);
}

TableModel TableModel::fromJson(const QJsonObject& json) { return record::kTableRow.fromJson(json); }
namespace {
// Milliseconds kept: the table's shared writer drops them, and a row must read back equal.
QJsonValue tableRowMomentText(const std::optional<QDateTime>& moment) {
    // A moment that is absent and one that is invalid both become null.
    if (!moment || !moment->isValid()) return QJsonValue(QJsonValue::Null);
    // Qt writes no offset for a local time, so the moment is first turned into one with a fixed
    // offset. Noon local time at two hours ahead of UTC then ends in "T12:00:00.000+02:00", and it
    // names the same instant when read in another time zone.
    return moment->toOffsetFromUtc(moment->offsetFromUtc()).toString(Qt::ISODateWithMs);
}
}  // namespace

// The two inserts must follow the table's writer, because insert replaces the value already stored
// under a key. Both keys are present in the result, with null for a missing moment.
QJsonObject TableModel::toJson() const {
    QJsonObject json = record::kTableRow.toJson(*this);
    json.insert(QStringLiteral("created_at"), tableRowMomentText(createdAt));
    json.insert(QStringLiteral("updated_at"), tableRowMomentText(updatedAt));
    return json;
}
QString TableModel::toString() const { return record::kTableRow.toString(*this); }
size_t qHash(const TableModel& value, size_t seed) { return record::kTableRow.hash(value, seed); }

FloorModel FloorModel::fromJson(const QJsonObject& json) { return record::kFloorRow.fromJson(json); }
QJsonObject FloorModel::toJson() const { return record::kFloorRow.toJson(*this); }
QString FloorModel::toString() const { return record::kFloorRow.toString(*this); }
size_t qHash(const FloorModel& value, size_t seed) { return record::kFloorRow.hash(value, seed); }

}  // namespace quenla
