#pragma once

#include <QString>

namespace quenla {

struct SessionInstitution;

// The currency of the institution, chosen from its time-zone name.
class CurrencyService {
public:
    QString symbol() const { return _symbol; }
    QString code() const { return _code; }

    // Sets symbol and code by the time-zone table; the institution's `timezone`.
    void updateFromTimezone(const QString& timezone);
    void updateFromInstitution(const SessionInstitution& institution);

private:
    QString _symbol = QStringLiteral("$");
    QString _code = QStringLiteral("USD");
};

// The one instance of the process.
CurrencyService& currencyService();

// Money text: two decimals, grouped, in the separators and digits of the language of the texts; the
// hryvnia sign after the amount, any other before it. `forceMinus` writes a minus before any amount
// (a sum taken away); an amount that shows as zero never carries one.
QString formatMoney(double amount, const QString& code, const QString& symbol, bool forceMinus = false);

// Money on paper: two decimals with a point, no grouping, no currency sign, rounded to kopecks;
// the minus as in formatMoney.
QString paperMoney(double amount, bool forceMinus = false);

// An amount added, on paper: a plus before it, never before a zero.
QString paperPlus(double amount);

// In a currency named by its code: its sign where the code is known, else the code.
QString moneyInCurrency(double amount, const QString& code);

// In the current currency.
QString toCurrency(double amount);
QString formatNegative(double amount);
QString toNegativeCurrency(double amount);
// An amount added: a plus before it, whatever sign it was booked with; never before a zero.
QString toPositiveCurrency(double amount);

// The price of 100 of the small unit of `amountType` (grams, or millilitres for volume kinds), as
// the weight sheets write it: "80,00 ₴ / 100g".
QString pricePer100Text(double price, const QString& amountType);

}  // namespace quenla
