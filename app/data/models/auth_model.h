#pragma once

#include "data/models/legal_entity.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The body of a PIN login. Copy-with: copy the value and assign the fields.
struct PinLoginRequest {
    QString pin;
    QString institution;
    qint64 cashRegisterId = 0;
    std::optional<QString> deviceToken;

    bool operator==(const PinLoginRequest&) const = default;
    // All four keys; "deviceToken" null when absent.
    QJsonObject toJson() const;
};

// The staff member's rights. A right is granted only where the role says so: a key that is
// missing (or null) refuses it, as a role built without values does. The one reading of a
// role, wherever one is read: the login answer, the session kept on the till, the staff records
// of the offline checks.
struct StaffRole {
    bool joinPos = false;
    bool openShift = false;
    bool manageTicket = false;
    bool isOwner = false;
    bool manualDiscount = false;
    std::optional<double> manualDiscountMax;
    bool legalEntityKeys = false;

    bool operator==(const StaffRole&) const = default;
    static StaffRole fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};

// A percentage: a number as it is, text parsed as a real number; nothing for null or missing.
// Anything else, or text that is no finite number, throws FormatException.
std::optional<double> procentIliNull(const QJsonValue& value);

struct StaffUser {
    qint64 id = 0;
    QString name;
    QString surname;
    StaffRole role;
    QList<qint64> excludingProducts;

    bool operator==(const StaffUser&) const = default;
    static StaffUser fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// A cash-register shift. The reader takes every key variant the back office sends; the writer
// always writes the six canonical keys.
struct Shift {
    qint64 id = 0;
    std::optional<QString> status;
    std::optional<QString> startTime;
    std::optional<QString> endTime;
    bool zReportFiled = false;
    std::optional<QString> closedAt;

    bool operator==(const Shift&) const = default;
    static Shift fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    // `status` when present; otherwise "OPEN" without a closing time and "CLOSED" with one.
    QString effectiveStatus() const;
    bool isOpen() const { return effectiveStatus() == QStringLiteral("OPEN"); }
};

struct CashRegisterShift {
    qint64 id = 0;

    bool operator==(const CashRegisterShift&) const = default;
    static CashRegisterShift fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

struct CashRegister {
    qint64 id = 0;
    QString name;
    bool isFiscal = false;
    QList<CashRegisterShift> shifts;

    bool operator==(const CashRegister&) const = default;
    static CashRegister fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool hasActiveShift() const { return !shifts.isEmpty(); }
};

// How a register list names a register: with the given shift, with another open shift, with
// none, or not at all (an empty or partial list).
enum class RegisterListing { ours, other, none, unlisted };
RegisterListing listingOf(const QList<CashRegister>& registers, qint64 cashRegisterId, qint64 shiftId);

// The registers of an answer of GET "/cashRegisters": a list, or a map with the list under
// "data" (none without one). Throws FormatException for anything else.
QList<CashRegister> cashRegistersOf(const QJsonValue& answer);

struct InstitutionCheckResponse {
    qint64 id = 0;
    QString title;
    QString timezone;
    std::optional<QString> currency;
    bool isInTheInstitution = true;
    bool isTakeaway = true;
    bool isDelivery = true;
    bool isTables = true;
    bool workWithKitchen = false;
    bool preOrders = false;

    bool operator==(const InstitutionCheckResponse&) const = default;
    static InstitutionCheckResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The answer of a PIN login, online or rebuilt from stored data.
struct PinLoginResponse {
    StaffUser user;
    std::optional<Shift> shift;
    QString accessToken;
    std::optional<InstitutionCheckResponse> institution;
    // Absent (not empty) when the answer has none.
    std::optional<QList<LegalEntity>> legalEntities;
    std::optional<QString> deviceToken;

    bool operator==(const PinLoginResponse&) const = default;
    static PinLoginResponse fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

size_t qHash(const StaffRole& value, size_t seed = 0);
size_t qHash(const Shift& value, size_t seed = 0);

}  // namespace quenla
