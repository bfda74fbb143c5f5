#include "core/network/change_routes.h"

#include <QStringList>

namespace quenla {

namespace {

const QString kTicket = QStringLiteral("GET /tickets/<uuid>");
const QString kRegisters = QStringLiteral("GET /cashRegisters");
const QString kStaffShifts = QStringLiteral("GET /staffShifts");
const QString kBookings = QStringLiteral("POST /bookings/search");
const QString kQrOrders = QStringLiteral("GET /pos/qr-orders");
const QString kDeliveryOrders = QStringLiteral("GET /pos/delivery/orders");

ChangeRoute query(const char* method, const char* path) { return {method, QString::fromLatin1(path), Evidence::query, {}}; }
ChangeRoute repeatable(const char* method, const char* path) {
    return {method, QString::fromLatin1(path), Evidence::repeatable, {}};
}
ChangeRoute readBy(const char* method, const char* path, const QString& read) {
    return {method, QString::fromLatin1(path), Evidence::readBack, read};
}
// A state any till may set: the read shows one like it, never this request's.
ChangeRoute alikeBy(const char* method, const char* path, const QString& read) {
    return {method, QString::fromLatin1(path), Evidence::alike, read};
}

// A path segment of a declared route: "<...>" stands for any one segment.
bool segmentMatches(const QString& declared, const QString& sent) {
    if (declared.startsWith(u'<') && declared.endsWith(u'>')) return !sent.isEmpty();
    return declared == sent;
}

}  // namespace

const QList<ChangeRoute>& changeRoutes() {
    static const QList<ChangeRoute> routes = {
        // Auth: a login or logout sent again does no more than the first.
        repeatable("POST", "/auth/login-by-pin"),
        repeatable("POST", "/auth/logout"),
        // Shifts and reports. A shift opened or closed on the register shows the same whichever
        // till of the register did it.
        alikeBy("POST", "/shifts/open", kRegisters),
        alikeBy("POST", "/shifts/reuse-fiscal", kRegisters),
        alikeBy("POST", "/shifts/close", kRegisters),
        repeatable("POST", "/reports/z-report"),
        query("POST", "/shifts/pending-fiscal-count"),
        repeatable("POST", "/shifts/sync-pending-fiscal"),
        query("POST", "/shifts/prro-oflajn"),
        query("POST", "/reports/sales-report"),
        alikeBy("POST", "/staffShifts/close", kStaffShifts),
        // From the lock screen, with the institution alone (no login to read the staff shifts
        // with): sent again it closes what is still open and answers the fiscal shifts left.
        repeatable("POST", "/staffShifts/close-all"),
        // A repeat of a close made is refused as a shift not found; the register list, which the
        // institution alone may read, tells.
        alikeBy("POST", "/shifts/force-close-fiscal", kRegisters),
        // Tickets.
        readBy("POST", "/tickets", kTicket),
        readBy("POST", "/tickets/<uuid>/guests", kTicket),
        readBy("DELETE", "/tickets/<uuid>/guests/<guest>", kTicket),
        readBy("POST", "/tickets/<uuid>/guests/<guest>/products", kTicket),
        readBy("PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/quantity", kTicket),
        readBy("DELETE", "/tickets/<uuid>/guests/<guest>/products/<line>", kTicket),
        readBy("PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/move-to-guest", kTicket),
        readBy("POST", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/bulk", kTicket),
        readBy("DELETE", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/<modifier>", kTicket),
        readBy("PATCH", "/tickets/<uuid>/guests/<guest>/products/<line>/modifiers/<modifier>/quantity", kTicket),
        readBy("PATCH", "/tickets/<uuid>/fields", kTicket),
        readBy("PATCH", "/tickets/<uuid>/table", kTicket),
        readBy("PATCH", "/tickets/<uuid>/complete", kTicket),
        readBy("PATCH", "/tickets/<uuid>/complete-without-pay", kTicket),
        readBy("PATCH", "/tickets/<uuid>/refund", kTicket),
        readBy("PATCH", "/tickets/<uuid>/split", kTicket),
        readBy("POST", "/tickets/<uuid>/runners", QStringLiteral("GET /tickets/<uuid>/runners/sent")),
        // The check tells a stamp used on any ticket, never on which.
        alikeBy("PATCH", "/tickets/<uuid>/exciseStamps", QStringLiteral("POST /tickets/<uuid>/exciseStamps/check")),
        query("POST", "/tickets/<uuid>/exciseStamps/check"),
        query("POST", "/tickets/<uuid>/ticket-fs"),
        // Tables and bookings.
        query("POST", "/tables/table-hierarchy-search"),
        query("POST", "/bookings/search"),
        readBy("POST", "/bookings", kBookings),
        repeatable("PUT", "/bookings/<id>"),
        // A booking's status, or its absence, is the same whichever till set it.
        alikeBy("PATCH", "/bookings/<id>/accept", kBookings),
        alikeBy("PATCH", "/bookings/<id>/cancel", kBookings),
        alikeBy("DELETE", "/bookings/<id>", kBookings),
        // Clients and loyalty.
        // A client with the phone (or the name) may be another till's.
        alikeBy("POST", "/clients", QStringLiteral("GET /clients")),
        query("POST", "/clients/customer-qr"),
        // Under the idempotency key the till made: a repeat is answered as the first.
        {"POST", QStringLiteral("/loyalty/redeem"), Evidence::sameKey, {}},
        // Payments, certificates and tips.
        // A hold shows only as the balance's fall: another till's hold of the amount falls alike.
        {"POST", QStringLiteral("/certificates/hold"), Evidence::alike, QStringLiteral("GET /certificates/<code>")},
        // A tip is the ticket, the amount and the method: the one tip of a ticket that held none
        // before the send is this one; beside others, one like it may be another till's.
        {"POST", QStringLiteral("/tips"), Evidence::alike, QStringLiteral("GET /tips/ticket/<id>")},
        // Cash accounts.
        {"POST", QStringLiteral("/accounts/transactions"), Evidence::sameKey, {}},
        // Fiscal.
        repeatable("POST", "/fiscal-pending/resend"),
        // QR orders.
        // An order's status is the same whichever till set it.
        alikeBy("PATCH", "/pos/qr-orders/<uuid>/accept", kQrOrders),
        repeatable("PATCH", "/pos/qr-orders/<uuid>/status"),
        alikeBy("PATCH", "/pos/qr-orders/<uuid>/reject", kQrOrders),
        // Removing the same items again removes nothing more, and the transport leaves a DELETE
        // to be sent again on a dropped connection: the repeat tells.
        repeatable("DELETE", "/pos/qr-orders/<uuid>/items"),
        // Delivery and couriers.
        alikeBy("POST", "/pos/delivery/orders/<id>/accept", kDeliveryOrders),
        alikeBy("POST", "/pos/delivery/orders/<id>/prepare", kDeliveryOrders),
        alikeBy("POST", "/pos/delivery/orders/<id>/ready", kDeliveryOrders),
        alikeBy("POST", "/pos/delivery/orders/<id>/reject", kDeliveryOrders),
        alikeBy("POST", "/pos/delivery/orders/<id>/cancel", kDeliveryOrders),
        repeatable("PATCH", "/couriers/order/<uuid>"),
        repeatable("PATCH", "/couriers/order/<uuid>/status"),
        // Kitchen board.
        {"POST", QStringLiteral("/kds/pair"), Evidence::none, {}},
        repeatable("POST", "/kds/items/status"),
        repeatable("POST", "/kds/items/dismiss"),
    };
    return routes;
}

bool changesSomething(const QByteArray& method) {
    const QByteArray upper = method.toUpper();
    return upper != "GET" && upper != "HEAD";
}

const ChangeRoute* changeRouteOf(const QByteArray& method, const QString& path) {
    const QByteArray upper = method.toUpper();
    QString bare = path;
    if (const qsizetype query = bare.indexOf(u'?'); query >= 0) bare.truncate(query);
    const QStringList sent = bare.split(u'/', Qt::SkipEmptyParts);
    for (const ChangeRoute& route : changeRoutes()) {
        if (route.method != upper) continue;
        const QStringList declared = route.path.split(u'/', Qt::SkipEmptyParts);
        if (declared.size() != sent.size()) continue;
        bool same = true;
        for (qsizetype i = 0; same && i < declared.size(); ++i) same = segmentMatches(declared[i], sent[i]);
        if (same) return &route;
    }
    return nullptr;
}

}  // namespace quenla
