/*
 * Judges from the session whether its register can work fiscally, and supplies the active legal
 * entities that judgement rests on. Missing data gives unknown or an empty result.
 */
#include "domain/fiscal/fiscal_readiness.h"

#include <algorithm>

namespace quenla {

FiscalReadiness fiscalReadiness(const std::optional<SessionContext>& session) {
    if (!session) return FiscalReadiness::unknown;
    // Tested before the entity list, so a register that is not fiscal gets its answer even when no
    // list is present.
    if (!session->cashRegister.isFiscal) return FiscalReadiness::notFiscal;
    if (!session->legalEntities) return FiscalReadiness::unknown;
    const QList<LegalEntity> active = activeLegalEntities(session);
    // std::all_of is true for an empty list, which would otherwise count as ready.
    if (active.isEmpty()) return FiscalReadiness::notConfigured;
    const bool allKeys = std::all_of(active.begin(), active.end(), [](const LegalEntity& e) { return e.cashier.has_value(); });
    return allKeys ? FiscalReadiness::ready : FiscalReadiness::notConfigured;
}

QList<LegalEntity> activeLegalEntities(const std::optional<SessionContext>& session) {
    QList<LegalEntity> active;
    if (!session || !session->legalEntities) return active;
    for (const LegalEntity& entity : *session->legalEntities)
        if (entity.active) active << entity;
    return active;
}

QString staffFullName(const std::optional<SessionContext>& session) {
    if (!session) return {};
    return (session->user.name + u' ' + session->user.surname).trimmed();
}

}  // namespace quenla
