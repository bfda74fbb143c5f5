/*
 * Normalises a typed certificate code and tells whether a certificate covers an amount; a missing
 * certificate covers nothing.
 */
#include "domain/payment/certificate.h"

#include "domain/catalogue/parsed_code.h"

namespace quenla {

QString certificateCode(const QString& typed) { return codeInLatin(typed.trimmed()).toUpper(); }

bool coversAmount(const std::optional<GiftCertificate>& certificate, money::Kopecks amount) {
    return certificate && certificate->covers(amount);
}

}  // namespace quenla
