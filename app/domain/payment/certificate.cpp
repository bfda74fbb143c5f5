#include "domain/payment/certificate.h"

#include "domain/catalogue/parsed_code.h"

namespace quenla {

QString certificateCode(const QString& typed) { return codeInLatin(typed.trimmed()).toUpper(); }

bool coversAmount(const std::optional<GiftCertificate>& certificate, money::Kopecks amount) {
    return certificate && certificate->isValid() && amount.amount() <= certificate->balance + 0.0001;
}

LostHold lostHoldReadBack(money::Kopecks before, const std::optional<GiftCertificate>& now, money::Kopecks amount) {
    if (!now || !now->hasBalance) return LostHold::unknown;
    const std::optional<money::Kopecks> after = money::Kopecks::fromAmount(now->balance);
    if (!after) return LostHold::unknown;
    if (*after == before) return LostHold::notHeld;
    if (*after == before - amount) return LostHold::alike;
    return LostHold::unknown;
}

}  // namespace quenla
