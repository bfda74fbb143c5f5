#pragma once

#include "data/models/session_context.h"
#include "presentation/providers/session_provider.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <memory>
#include <optional>

namespace quenla {

// The current session as holders outside the session service read it: nothing while nobody
// is logged in or the session holder is loading. It is the session holder's own
// `currentSessionProvider`; tests may override it with a holder of their own.
using SessionSource = state::StateNotifier<std::optional<SessionContext>>;

extern const state::Provider<SessionSource> sessionSourceProvider;

}  // namespace quenla
