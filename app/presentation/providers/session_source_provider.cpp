/*
 * Hands out the session holder's current-session notifier under a second provider, through a
 * shared pointer that does not own it.
 */
#include "presentation/providers/session_source_provider.h"

namespace quenla {

const state::Provider<SessionSource> sessionSourceProvider{
    QStringLiteral("sessionSourceProvider"), [](state::ProviderContainer& container) -> std::shared_ptr<SessionSource> {
        return detail::borrowed(container.read(currentSessionProvider));
    }};

}  // namespace quenla
