/*
 * Answers what a role or session may do, testing for an empty one before anything in it is read,
 * so nobody signed in is refused or gets 0. Nothing is stored: each call judges the value passed
 * to it.
 */
#include "domain/access/staff_permissions.h"

#include <algorithm>
#include <cmath>

namespace quenla {

double manualDiscountLimit(const std::optional<StaffRole>& role) {
    if (!role) return 0.0;
    if (role->isOwner) return 100.0;
    if (!role->manualDiscount) return 0.0;
    if (role->manualDiscountMax) {
        const double max = *role->manualDiscountMax;
        // NaN fails the comparisons in std::clamp and would come out as NaN; numbers are clamped,
        // 120 to 100 and -5 to 0.
        if (std::isnan(max)) return 0.0;
        return std::clamp(max, 0.0, 100.0);
    }
    return 100.0;
}

bool mayOpenShifts(const std::optional<SessionContext>& session) { return session && session->user.role.openShift; }

std::optional<QString> ticketOpeningRefusal(const std::optional<SessionContext>& session) {
    if (!session || !session->user.role.manageTicket) return QStringLiteral("permissions.noManageTicket");
    return std::nullopt;
}

std::optional<QString> shiftSaleRefusal(const std::optional<SessionContext>& session) {
    if (!session || !session->shift) return QStringLiteral("sale.noShift");
    if (!session->shift->isOpen()) return QStringLiteral("sale.shiftClosed");
    // Only an open shift gets this far; a closed one has already been refused as closed, filed or
    // not.
    if (session->shift->zReportFiled) return QStringLiteral("errors.zReportFiled");
    return std::nullopt;
}

bool mayInstallUpdate(const std::optional<StaffRole>& role) { return role && (role->openShift || role->isOwner); }

}  // namespace quenla
