#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// A payment method of the institution.
struct PaymentMethod {
    QString code;
    std::optional<QString> name;
    bool operator==(const PaymentMethod&) const = default;
};

// The first method with this code; nothing for an absent or empty code.
std::optional<PaymentMethod> sposibZaKodom(const std::optional<QString>& code,
                                           const QList<PaymentMethod>& methods);

}  // namespace quenla
