#pragma once

#include "data/datasources/remote/sertifikat_api.h"
#include "state/provider.h"

namespace quenla {

// The gift-certificate client on the service locator's REST client; tests override it.
extern const state::Provider<SertifikatApi> sertifikatApiProvider;

}  // namespace quenla
