#pragma once

#include "data/models/auth_model.h"
#include "data/models/session_context.h"

#include <QString>

#include <optional>

namespace quenla {

// The largest manual discount, in percent, this role may give. No role grants nothing (0);
// an owner may give 100; without the manual-discount right 0; else the maximum clamped into
// 0..100, or 100 when the role sets none.
double manualDiscountLimit(const std::optional<StaffRole>& role);

// Whether this session may open and close cash-register shifts. Nobody signed in, or a role
// without the right, may not.
bool mayOpenShifts(const std::optional<SessionContext>& session);

// Why this session may not open a ticket, as a message key; nothing when it may. Nobody signed
// in, or a role without the manage-ticket right, is refused.
std::optional<QString> ticketOpeningRefusal(const std::optional<SessionContext>& session);

// Why nothing may be sold in this session now, as a message key: no shift, a shift that is
// closed, or one whose Z report is filed. Nothing while its shift is open.
std::optional<QString> shiftSaleRefusal(const std::optional<SessionContext>& session);

// Whether this role may replace the program by a new build: the right to open a shift, as the
// PIN confirmation asks, or the owner. Nobody signed in may not.
bool mayInstallUpdate(const std::optional<StaffRole>& role);

}  // namespace quenla
