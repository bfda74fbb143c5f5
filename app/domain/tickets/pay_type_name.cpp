/*
 * Finds a display name for a payment by trying sources from the most specific to the least: the
 * typed value, the payment methods, the raw code, then a fixed text.
 */
#include "domain/tickets/pay_type_name.h"

#include "core/localization/localization.h"

namespace quenla {

QString payTypeName(std::optional<TicketPayType> payType, const std::optional<QString>& code,
                    const QList<PaymentMethod>& methods) {
    // A value outside the four cases leaves the switch and is looked up by its code.
    if (payType) {
        switch (*payType) {
        case TicketPayType::CASH: return translate(QStringLiteral("tickets.payTypeCash"));
        case TicketPayType::CARD: return translate(QStringLiteral("tickets.payTypeCard"));
        case TicketPayType::MIXED: return translate(QStringLiteral("tickets.payTypeMixed"));
        case TicketPayType::INSTITUTION_PAY: return translate(QStringLiteral("tickets.payTypeInstitution"));
        }
    }
    // This lookup comes before the case-insensitive scan, so its match wins. A method with an
    // empty name is passed over, which avoids a blank label.
    if (const auto method = methodByCode(code, methods); method && !method->name.isEmpty()) return method->name;
    // The completion sends the code in lower case: a method spelled otherwise is still named.
    if (code && !code->isEmpty())
        for (const PaymentMethod& method : methods)
            if (!method.name.isEmpty() && method.code.compare(*code, Qt::CaseInsensitive) == 0) return method.name;
    if (code && !code->isEmpty()) return *code;
    return translate(QStringLiteral("tickets.payTypeUnknown"));
}

}  // namespace quenla
