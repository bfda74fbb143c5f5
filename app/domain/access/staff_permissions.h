#pragma once

#include "data/models/auth_model.h"

#include <optional>

namespace quenla {

// The largest manual discount, in percent, this role may give. No role grants nothing (0);
// an owner may give 100; without the manual-discount right 0; else the maximum clamped into
// 0..100, or 100 when the role sets none.
double predelRuchnojSkidki(const std::optional<StaffRole>& role);

}  // namespace quenla
