#pragma once

#include "data/datasources/remote/certificate_api.h"
#include "state/provider.h"

namespace quenla {

// The gift-certificate client on the service locator's REST client; tests override it.
extern const state::Provider<CertificateApi> certificateApiProvider;

}  // namespace quenla
