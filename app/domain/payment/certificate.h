#pragma once

#include "core/utils/kopecks.h"
#include "data/datasources/remote/certificate_api.h"

#include <QString>

#include <optional>

namespace quenla {

// The certificate's code as typed or scanned: trimmed, letters of a Cyrillic keyboard layout
// read as the Latin letters of the same keys, upper case.
QString certificateCode(const QString& typed);

// The certificate can pay `amount` (GiftCertificate::covers).
bool coversAmount(const std::optional<GiftCertificate>& certificate, money::Kopecks amount);

}  // namespace quenla
