#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// How the fiscal receipt says the money was taken.
enum class FiscalForm { cash, card, none };

// "cash" and "card" in any case; anything else, absent or null is none.
FiscalForm fiscalFormFrom(const QString& text);

// A payment method of the institution.
struct PaymentMethod {
    QString code;
    QString name;
    FiscalForm fiscalForm = FiscalForm::none;
    // The amount paid this way is charged through the card terminal.
    bool usesTerminal = false;

    bool operator==(const PaymentMethod&) const = default;

    // Throws FormatException when "fiscal_form" is neither text nor null; "uses_terminal" counts
    // only as the JSON boolean true.
    static PaymentMethod fromJson(const QJsonObject& json);
    // Cash and card, named in the current language: offered when the back office gives none.
    static QList<PaymentMethod> fallbacks();
};

// The first method with this code; nothing for an absent or empty code.
std::optional<PaymentMethod> methodByCode(const std::optional<QString>& code,
                                          const QList<PaymentMethod>& methods);

}  // namespace quenla
