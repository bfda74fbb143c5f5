#pragma once

#include "data/models/session_context.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>
#include <optional>

namespace quenla {

// The current session as holders outside the session service read it: nothing while nobody
// is logged in. The session holder publishes through this provider once it exists; until then
// it stays without a session.
using SessionSource = state::StateNotifier<std::optional<SessionContext>>;

inline const state::Provider<SessionSource> sessionSourceProvider{
    QStringLiteral("sessionSourceProvider"), [](state::ProviderContainer&) -> std::shared_ptr<SessionSource> {
        return std::make_shared<state::ValueNotifier<std::optional<SessionContext>>>(std::nullopt);
    }};

}  // namespace quenla
