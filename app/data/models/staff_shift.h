#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// One staff member's working shift. Dates and times are the back office's UTC texts.
// The record's "jwt" (a credential of another staff member) is read past and never kept.
struct StaffShift {
    qint64 id = 0;
    QString openDate;
    QString openTime;
    std::optional<QString> closeDate;
    std::optional<QString> closeTime;
    qint64 staffId = 0;
    QString name;
    QString surname;
    std::optional<qint64> cashRegisterId;

    bool operator==(const StaffShift&) const = default;
    static StaffShift fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    QString fullName() const { return (name + u' ' + surname).trimmed(); }
    bool isOpen() const { return !closeDate && !closeTime; }
};

struct CloseStaffShiftRequest {
    qint64 staffShiftId = 0;

    bool operator==(const CloseStaffShiftRequest&) const = default;
    QJsonObject toJson() const;
};

// A fiscal cash-register shift left open after all staff shifts were closed.
struct FiscalShiftInfo {
    qint64 shiftId = 0;
    qint64 cashRegisterId = 0;
    QString cashRegisterName;
    QString openDate;
    QString openTime;
    double startAmount = 0;

    bool operator==(const FiscalShiftInfo&) const = default;
    // Logs a warning when an id comes out 0 and still returns the record.
    static FiscalShiftInfo fromJson(const QJsonObject& json);
    QString toString() const;
};

struct CloseAllShiftsResponse {
    qint64 closedCount = 0;
    QList<qint64> cashRegisterIds;
    QList<FiscalShiftInfo> fiscalShiftsRequiringClosure;

    bool operator==(const CloseAllShiftsResponse&) const = default;
    static CloseAllShiftsResponse fromJson(const QJsonObject& json);

    bool hasFiscalShiftsRequiringClosure() const { return !fiscalShiftsRequiringClosure.isEmpty(); }
};

}  // namespace quenla
