/*
 * Reads the institution's payment methods and finds them by code. The fiscal form passes through
 * fiscalFormFrom, so an unfamiliar word becomes none, while a value of the wrong JSON kind stops
 * the read. The built-in cash and card methods have the same shape as read ones, so methodByCode
 * works on either list.
 */
#include "data/models/payment_method.h"

#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "data/models/json_fields.h"

namespace quenla {

FiscalForm fiscalFormFrom(const QString& text) {
    const QString word = text.toLower();
    if (word == QLatin1String("cash")) return FiscalForm::cash;
    if (word == QLatin1String("card")) return FiscalForm::card;
    return FiscalForm::none;
}

PaymentMethod PaymentMethod::fromJson(const QJsonObject& json) {
    const QJsonValue form = json.value(QLatin1String("fiscal_form"));
    if (!form.isString() && !form.isNull() && !form.isUndefined())
        throw FormatException(QStringLiteral("fiscal_form is neither text nor null"));
    PaymentMethod out;
    out.code = json::textForm(json.value(QLatin1String("code")));
    out.name = json::textForm(json.value(QLatin1String("name")));
    // A null or absent form gives an empty text here, which maps to none.
    out.fiscalForm = fiscalFormFrom(form.toString());
    const QJsonValue terminal = json.value(QLatin1String("uses_terminal"));
    out.usesTerminal = terminal.isBool() && terminal.toBool();
    return out;
}

QList<PaymentMethod> PaymentMethod::fallbacks() {
    // Built anew on each call, so the names follow a change of language.
    return {
        {QStringLiteral("cash"), translate(QStringLiteral("tickets.payTypeCash")), FiscalForm::cash, false},
        {QStringLiteral("card"), translate(QStringLiteral("tickets.payTypeCard")), FiscalForm::card, true},
    };
}

std::optional<PaymentMethod> methodByCode(const std::optional<QString>& code,
                                          const QList<PaymentMethod>& methods) {
    if (!code || code->isEmpty()) return std::nullopt;
    for (const PaymentMethod& method : methods) {
        // Case counts here, unlike in fiscalFormFrom: "Cash" does not find "cash".
        if (method.code == *code) return method;
    }
    return std::nullopt;
}

}  // namespace quenla
