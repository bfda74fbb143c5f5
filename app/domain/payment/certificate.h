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
// had right before the hold went out (`before`) and what it reports now: not held when it did not
// move; fallen by exactly the amount, a hold like it was made, this one or another till's of the
// same amount (the balance carries nothing of the request), so it may have been held, as with any
// other movement, a certificate not found or an answer without a balance.
enum class LostHold { alike, notHeld, unknown };
LostHold lostHoldReadBack(money::Kopecks before, const std::optional<GiftCertificate>& now, money::Kopecks amount);

}  // namespace quenla
