#pragma once

#include "core/di/service_locator.h"
#include "core/network/api_client.h"
#include "data/datasources/remote/fiscal_resend_api.h"
#include "state/provider.h"

#include <memory>

namespace quenla {

// The client of the receipts waiting for fiscalisation, over the shared REST client.
extern const state::Provider<FiscalResendApi> fiscalResendApiProvider;

}  // namespace quenla
