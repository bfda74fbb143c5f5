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

// `session` with an open shift, as a till that sells has it.
inline SessionContext selling(SessionContext session, qint64 shiftId = 901) {
    session.shift = openShift(shiftId);
    return session;
}

}  // namespace quenla::test
