#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The floor plan: floors hold rooms, rooms hold drawable elements (square and round tables,
// bars), each with its geometry, its label and the state the hierarchy load gave it. Beside
// the tree, the flat rows of the "floors" and "tables" boxes.
namespace quenla {

enum class TableStatus { free, occupied, reserved, dirty };
enum class TableElementType { square, round, bar, unknown };

struct TableStatusX {
    // Lower-cased: "occupied", "reserved" and "dirty" give their values, anything else free.
    static TableStatus fromString(const QString& text);
    // The wire string: the name in lower case.
    static QString wire(TableStatus status);
    // "TableStatus.free".
    static QString name(TableStatus status);
};

struct TableElementTypeX {
    // Lower-cased: "square", "round" and "bar" give their values, anything else unknown.
    static TableElementType fromString(const QString& text);
    // "TableElementType.square".
    static QString name(TableElementType type);
    // The localised name ("tables.tableType.square", ...).
    static QString displayName(TableElementType type);
};

// Called with the error of an element that breaks a rule; the element is left out.
using SkippedElement = std::function<void(const QString& error)>;

// The farthest a coordinate or size of an element may lie from the plan's origin, in either
// direction; an element past it is refused as it is read.
inline constexpr double kPlanBound = 100000;

// Geometry and label of an element. `id` is the table id that tickets carry, apart from the
// element's own id.
struct TableElementProperties {
    qint64 id = 0;
    double x = 0;
    double y = 0;
    double angle = 0;
    double width = 0;
    double height = 0;
    QString label;
    double radius = 5;
    qint64 numbering = 0;
    std::optional<qint64> numberOfGuests;

    bool operator==(const TableElementProperties&) const = default;
    static TableElementProperties fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const TableElementProperties& value, size_t seed = 0);

// One drawable element and its state. The occupant and booking fields are filled by the
// hierarchy load and the table state holder only; a read element is free.
struct TableElement {
    qint64 id = 0;
    QString type;
    TableElementProperties properties;
    TableStatus status = TableStatus::free;
    // Set only for a ticket of this cash register.
    std::optional<QString> currentTicketId;
    std::optional<QString> currentTicketNumber;
    std::optional<qint64> occupiedByCashRegisterId;
    std::optional<QString> occupiedByCashRegisterName;
    std::optional<qint64> occupiedByStaffId;
    std::optional<QString> occupiedByStaffName;
    std::optional<QString> bookingId;
    std::optional<QString> bookingTime;
    std::optional<QString> bookingCustomerName;
    std::optional<QString> bookingCustomerPhone;
    std::optional<qint64> bookingGuests;
    std::optional<qint64> bookingDuration;
    std::optional<QString> bookingStatus;

    bool isBar() const;
    bool isRound() const;
    // Seats: the properties' count when given (0 included), else 0 for a bar and 4 otherwise.
    qint64 capacity() const;
    TableElementType elementType() const;

    bool operator==(const TableElement&) const = default;
    // An element of a hierarchy answer: "properties", "id" and "type"; throws FormatException.
    static TableElement fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const TableElement& value, size_t seed = 0);

struct RoomModel {
    qint64 id = 0;
    QString title;
    QList<TableElement> elements;

    bool operator==(const RoomModel&) const = default;
    // Throws FormatException for a room without an integer "id" or with "elements" not a list.
    static RoomModel fromJson(const QJsonObject& json, const SkippedElement& skipped = {});
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const RoomModel& value, size_t seed = 0);

struct FloorHierarchy {
    qint64 id = 0;
    // The floor's number, also its sort position.
    qint64 floor = 0;
    QString floorName;
    QList<RoomModel> rooms;

    // Every room's elements, rooms in order.
    QList<TableElement> allElements() const;
    // The elements that are not bars.
    QList<TableElement> tables() const;

    bool operator==(const FloorHierarchy&) const = default;
    static FloorHierarchy fromJson(const QJsonObject& json, const SkippedElement& skipped = {});
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const FloorHierarchy& value, size_t seed = 0);

// One open ticket at one table. A ticket matches the table whose properties id is `tableId`,
// never an element id.
struct TableOccupant {
    QString ticketId;
    QString ticketNumber;
    qint64 tableId = 0;
    // Another register's ticket shows its register and staff, not its id.
    bool fromOtherRegister = false;
    std::optional<qint64> cashRegisterId{};
    std::optional<QString> cashRegisterName{};
    std::optional<qint64> staffId{};
    std::optional<QString> staffName{};

    bool operator==(const TableOccupant&) const = default;
};

// One hierarchy load: the marked floors and the tickets and bookings it considered (empty when
// rebuilt from the cache).
struct TableHierarchyResponse {
    QList<FloorHierarchy> floors;
    QList<QJsonObject> tickets;
    QList<QJsonObject> bookings;
    // Who sits where: the open tickets at tables, in the order met (a table may hold several).
    // Derived from `tickets` and the till's own tickets; not written by toJson.
    QList<TableOccupant> occupants{};

    // Elements that are not bars, over every floor.
    qsizetype tableCount() const;

    bool operator==(const TableHierarchyResponse&) const = default;
    // The floors of a hierarchy answer (absent or null "floors": none); tickets and bookings are
    // left to the caller. Throws FormatException for a floor or room that breaks its rules.
    static QList<FloorHierarchy> readFloors(const QJsonObject& answer, const SkippedElement& skipped = {});
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const TableHierarchyResponse& value, size_t seed = 0);

// The flat row of one element (the "tables" box, the rows of a FloorModel).
struct TableModel {
    // The properties id in rows flattened from a load, the element id in rows cached from a
    // hierarchy (with `propertiesId` then).
    QString id;
    QString name;
    QString number;
    qint64 capacity = 0;
    QString status;
    QString floorId;
    std::optional<QString> floorName;
    double posX = 0;
    double posY = 0;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<QString> shape;
    std::optional<QString> currentTicketId;
    std::optional<QString> currentTicketNumber;
    std::optional<double> angle;
    std::optional<double> radius;
    std::optional<QString> roomId;
    std::optional<QString> roomName;
    std::optional<qint64> propertiesId;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    // Another register's ticket at the table: that register and its staff member, so that the
    // plan rebuilt offline still shows whose table it is.
    std::optional<qint64> occupiedByCashRegisterId;
    std::optional<QString> occupiedByCashRegisterName;
    std::optional<qint64> occupiedByStaffId;
    std::optional<QString> occupiedByStaffName;

    bool operator==(const TableModel&) const = default;
    static TableModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const TableModel& value, size_t seed = 0);

// The flat row of one floor (the "/tables/floors" answer and the "floors" box).
struct FloorModel {
    QString id;
    QString name;
    std::optional<QString> description;
    qint64 sortOrder = 0;
    bool isActive = true;
    QList<TableModel> tables;

    bool operator==(const FloorModel&) const = default;
    static FloorModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const FloorModel& value, size_t seed = 0);

}  // namespace quenla
