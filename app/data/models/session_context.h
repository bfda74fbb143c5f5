#pragma once

#include "data/models/auth_model.h"
#include "data/models/legal_entity.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

struct SessionUser {
    qint64 id = 0;
    QString name;
    QString surname;
    StaffRole role;
    std::optional<QString> email;
    std::optional<QString> phone;
    QList<qint64> excludingProducts;

    bool operator==(const SessionUser&) const = default;
    static SessionUser fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // Id, names, role and closed products of the login's staff member; no email or phone.
    static SessionUser fromStaffUser(const StaffUser& staff);
};

struct SessionCashRegister {
    qint64 id = 0;
    QString name;
    bool isFiscal = false;
    std::optional<qint64> shiftId;

    bool operator==(const SessionCashRegister&) const = default;
    static SessionCashRegister fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

struct SessionInstitution {
    qint64 id = 0;
    QString title;
    QString timezone;
    // Held in memory only: written as null and left out of the debug text.
    std::optional<QString> token;
    bool isInTheInstitution = true;
    bool isTakeaway = true;
    bool isDelivery = true;
    bool isTables = true;
    bool workWithKitchen = false;
    bool preOrders = false;

    bool operator==(const SessionInstitution&) const = default;
    static SessionInstitution fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    static SessionInstitution fromCheckResponse(const InstitutionCheckResponse& check, const QString& token);
};

// Who works at the till, on which register, for which institution, in which shift.
// Copy-with: copy the value and assign `shift` and `lastSyncTime`.
struct SessionContext {
    SessionUser user;
    SessionCashRegister cashRegister;
    SessionInstitution institution;
    std::optional<Shift> shift;
    // The register's shift closed last, kept through a PIN login that names no shift so that its
    // X and Z stay within reach; none after a login that names a shift.
    std::optional<Shift> lastClosedShift;
    // Absent (not empty) when the back office gave none.
    std::optional<QList<LegalEntity>> legalEntities;
    bool isOnline = false;
    std::optional<QString> lastSyncTime;

    bool operator==(const SessionContext&) const = default;
    // The stored form; fails as a whole on a missing required key or a value of the wrong kind.
    static SessionContext fromJson(const QJsonObject& json);
    // The stored form; the institution token is never written.
    QJsonObject toJson() const;
    QString toString() const;
};

size_t qHash(const SessionUser& value, size_t seed = 0);
size_t qHash(const SessionCashRegister& value, size_t seed = 0);
size_t qHash(const SessionInstitution& value, size_t seed = 0);
size_t qHash(const SessionContext& value, size_t seed = 0);

}  // namespace quenla
