#include "data/models/payment_method.h"

namespace quenla {

std::optional<PaymentMethod> sposibZaKodom(const std::optional<QString>& code,
                                           const QList<PaymentMethod>& methods) {
    if (!code || code->isEmpty()) return std::nullopt;
    for (const PaymentMethod& method : methods) {
        if (method.code == *code) return method;
    }
    return std::nullopt;
}

}  // namespace quenla
