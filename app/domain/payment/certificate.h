#pragma once

#include "core/utils/kopecks.h"
#include "data/datasources/remote/certificate_api.h"

#include <QString>

#include <optional>

namespace quenla {

// The certificate's code as typed or scanned: trimmed, letters of a Cyrillic keyboard layout
// read as the Latin letters of the same keys, upper case.
QString certificateCode(const QString& typed);

// The certificate can pay `amount`: it is valid and the amount is not above its balance plus
// 0.0001.
bool coversAmount(const std::optional<GiftCertificate>& certificate, money::Kopecks amount);

// What a hold of `amount` whose answer was lost did, read back from the balance the certificate
// had right before the hold went out (`before`) and what it reports now: held only when the
// balance fell by exactly the amount; not held when it did not move; any other movement (another
// till's hold), a certificate not found or an answer without a balance may have been held.
enum class LostHold { held, notHeld, unknown };
LostHold lostHoldReadBack(money::Kopecks before, const std::optional<GiftCertificate>& now, money::Kopecks amount);

}  // namespace quenla
