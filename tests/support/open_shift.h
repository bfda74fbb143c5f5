#pragma once

#include "data/models/session_context.h"

namespace quenla::test {

// The shift of a session that sells: open, Z report not filed.
inline Shift openShift(qint64 id = 901) {
    Shift shift;
    shift.id = id;
    shift.status = QStringLiteral("OPEN");
    shift.startTime = QStringLiteral("2026-12-17T08:00:00.000Z");
    return shift;
}

// The role of a cashier who may do what a till offers: every right but the owner's. A role
// built without values grants nothing.
inline StaffRole cashierRole() {
    StaffRole role;
    role.joinPos = true;
    role.openShift = true;
    role.manageTicket = true;
    role.manualDiscount = true;
    role.legalEntityKeys = true;
    return role;
}

// `session` with an open shift, as a till that sells has it.
inline SessionContext selling(SessionContext session, qint64 shiftId = 901) {
    session.shift = openShift(shiftId);
    return session;
}

}  // namespace quenla::test
