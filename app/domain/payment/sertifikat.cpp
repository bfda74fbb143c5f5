/*
 * Brings a typed code to trimmed upper case, and tests whether a balance covers a sum, allowing
 * 0.0001 for binary fractions.
 */
#include "domain/payment/sertifikat.h"

#include "domain/catalogue/rozibranyj_kod.h"

namespace quenla {

QString kodSertifikata(const QString& typed) { return kodLatinicej(typed.trimmed()).toUpper(); }

bool hvataet(const std::optional<SertifikatNaKasse>& sertifikat, money::Kopecks summa) {
    return sertifikat && sertifikat->dejstvuet() && summa.amount() <= sertifikat->ostatok + 0.0001;
}

}  // namespace quenla
