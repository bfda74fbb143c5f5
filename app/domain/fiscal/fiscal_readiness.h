#pragma once

#include "data/models/session_context.h"

#include <optional>

namespace quenla {

enum class FiscalReadiness { notConfigured, notFiscal, ready, unknown };

// Whether a shift of the session's register can be fiscal: no session or no legal-entity list
// gives unknown; a register that is not fiscal gives notFiscal; ready when every active legal
// entity has a cashier key (and there is at least one); else notConfigured.
FiscalReadiness fiscalReadiness(const std::optional<SessionContext>& session);

// The session's active legal entities in its order; none without a session or a list.
QList<LegalEntity> activeLegalEntities(const std::optional<SessionContext>& session);

// The session user's name and surname joined by a blank, trimmed; empty without a session.
QString staffFullName(const std::optional<SessionContext>& session);

}  // namespace quenla
