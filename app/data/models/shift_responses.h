#pragma once

#include "data/models/auth_model.h"
#include "data/models/legal_entity.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace quenla {

// The answer to opening or taking over a shift.
struct ShiftOpenResponse {
    Shift shift;
    QString message;

    bool operator==(const ShiftOpenResponse&) const = default;
    // `data` is the answer's "data" object, or the body itself. The shift is its "shift" object, or
    // `data` itself. A shift without a start time is taken as opened at `now`, "OPEN" when it has no
    // status, with no end or closing time.
    static ShiftOpenResponse fromJson(const QJsonObject& data, const QDateTime& now);
};

// The answer to closing a shift; a 200 or 201 always means the shift is closed.
struct ShiftCloseResponse {
    std::optional<Shift> shift;

    bool operator==(const ShiftCloseResponse&) const = default;
    // `body` is the decoded answer: undefined or null for none. Anything but nothing, text or an
    // object throws FormatException.
    static ShiftCloseResponse fromBody(const QJsonValue& body);
};

struct FiscalResponse {
    bool success = false;
    QString message;
    // The tax server had this shift's Z report already.
    bool alreadyRegistered = false;

    bool operator==(const FiscalResponse&) const = default;
};

struct PendingFiscalCountResponse {
    bool hasPending = false;
    qint64 count = 0;

    bool operator==(const PendingFiscalCountResponse&) const = default;
    static PendingFiscalCountResponse fromJson(const QJsonObject& json);
};

struct FiscalSyncResponse {
    bool success = false;
    qint64 synced = 0;
    qint64 failed = 0;
    qint64 pendingCount = 0;
    QString message;

    bool operator==(const FiscalSyncResponse&) const = default;
    static FiscalSyncResponse fromJson(const QJsonObject& json);
};

// What the cashier entered for one legal entity when opening a fiscal shift.
struct FiscalShiftEntityData {
    LegalEntity legalEntity;
    // The service deposit exactly as typed.
    QString amount;

    bool operator==(const FiscalShiftEntityData&) const = default;
    QJsonObject toJson() const;
};

}  // namespace quenla
