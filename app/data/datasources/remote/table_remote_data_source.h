#pragma once

#include "core/network/api_client.h"
#include "core/utils/logger.h"
#include "data/models/table_models.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace quenla {

// The floor plan's REST client. Failures arrive as the typed exceptions; an unexpected one as
// ServerException "Unexpected error occurred while fetching ...".
class TableRemoteDataSource {
public:
    virtual ~TableRemoteDataSource() = default;
    // Floors, rooms and elements, each element marked free, occupied (by this or another cash
    // register) or reserved, from the open tickets and the bookings of today.
    virtual QCoro::Task<TableHierarchyResponse> getTableHierarchy() = 0;
    virtual QCoro::Task<QList<FloorModel>> getFloors() = 0;
    // The rows of one hierarchy load, flattened; `status` compares without case.
    virtual QCoro::Task<QList<TableModel>> getTables(std::optional<QString> floorId = std::nullopt,
                                                    std::optional<QString> status = std::nullopt) = 0;
    // The open tickets at one table as the back office has them now, from the hierarchy search
    // alone (one request). A source that cannot ask names none.
    virtual QCoro::Task<QList<TableOccupant>> getTableOccupants(qint64 tableId);
};

class TableRemoteDataSourceImpl : public TableRemoteDataSource {
public:
    // The till's own cash register, or none (StorageService::getCashRegisterId).
    using CashRegisterIdReader = std::function<std::optional<qint64>()>;

    // The bookings whose guests this till has seated (BookingRepository::seatedBookingIds).
    using SeatedBookingsReader = std::function<QSet<QString>()>;

    TableRemoteDataSourceImpl(ApiClient& client, CashRegisterIdReader cashRegisterId, SeatedBookingsReader seatedBookings = {})
        : _client(client), _cashRegisterId(std::move(cashRegisterId)), _seatedBookings(std::move(seatedBookings)) {}

    QCoro::Task<TableHierarchyResponse> getTableHierarchy() override;
    QCoro::Task<QList<FloorModel>> getFloors() override;
    QCoro::Task<QList<TableModel>> getTables(std::optional<QString> floorId = std::nullopt,
                                            std::optional<QString> status = std::nullopt) override;
    QCoro::Task<QList<TableOccupant>> getTableOccupants(qint64 tableId) override;

    // The texts of a failed request (transportFailure).
    static const FailureTexts& failureTexts();

    // The days a load asks for: from yesterday's local midnight to the midnight after tomorrow
    // (each day 86 400 s); `today` is the local date of `now`.
    struct Window {
        QDateTime start;
        QDateTime end;
        QDate today;
    };
    static Window windowAt(const QDateTime& now);
    // A local date-time as the requests carry it: ISO-8601 to the millisecond, no zone.
    static QString windowText(const QDateTime& time);

    // The bookings of the local day `today`, and those of an earlier day still running into it
    // (for their own length, as BookingModel::minutes gives it); one without a time, or whose
    // time does not parse, passes. Items that are not objects fail.
    static QList<QJsonObject> bookingsOfDay(const QJsonArray& bookings, const QDate& today);

    // What a load has gathered before it marks the plan.
    struct MarkInputs {
        QList<FloorHierarchy> floors;
        QList<QJsonObject> tickets;
        QList<QJsonObject> bookings;
        std::optional<qint64> ownCashRegisterId;
        QHash<qint64, QString> cashRegisterNames;
        QDateTime now;
        // Bookings whose guests this till seated: they reserve nothing any more.
        QSet<QString> seatedBookingIds;
    };
    // Marks occupancy from the active tickets (by table id) and reservations from the bookings
    // that start within two hours or are running (by element id); occupied wins. An open ticket
    // at a table holds it even when its other fields are odd; a ticket without a readable table
    // and a malformed booking are logged and passed over.
    static TableHierarchyResponse markHierarchy(MarkInputs inputs, const Logger& log);

    // One row per element, floors, rooms and elements in order, optionally filtered.
    static QList<TableModel> flatten(const TableHierarchyResponse& hierarchy, const std::optional<QString>& floorId,
                                     const std::optional<QString>& status);

private:
    Logger _log{QStringLiteral("TableRemoteDataSource")};
    ApiClient& _client;
    CashRegisterIdReader _cashRegisterId;
    SeatedBookingsReader _seatedBookings;
};

}  // namespace quenla
