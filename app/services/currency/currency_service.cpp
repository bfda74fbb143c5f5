/*
 * Picks the currency from the institution's time zone and writes amounts as text. The chosen
 * symbol and code live in one shared CurrencyService, which the functions without a currency
 * parameter read at each call, so the zone has to be set before they are used. Screen text goes
 * through formatMoney with the separators and digits of the interface language, while the paper
 * variants write plain Latin digits without a symbol.
 */
#include "services/currency/currency_service.h"

#include "core/localization/localization.h"
#include "core/utils/money_input.h"
#include "core/utils/unit_utils.h"
#include "data/models/session_context.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace quenla {

namespace {

struct CurrencyRule {
    QStringList any;
    QString unless;
    QString symbol;
    QString code;
};

// First matching rule wins. Every Ukrainian zone is the hryvnia, including the old names.
const QList<CurrencyRule>& rules() {
    // The order matters, because "Europe/" also matches Europe/Kiev, Europe/London and
    // Europe/Warsaw; their rules must stay above it. Europe/Moscow is kept out of the euro rule by
    // its exclusion and reaches the rouble rule.
    static const QList<CurrencyRule> table = {
        {{QStringLiteral("Kiev"), QStringLiteral("Kyiv"), QStringLiteral("Uzhgorod"),
          QStringLiteral("Zaporozhye"), QStringLiteral("Simferopol")},
         {}, QStringLiteral("₴"), QStringLiteral("UAH")},
        {{QStringLiteral("Europe/London")}, {}, QStringLiteral("£"), QStringLiteral("GBP")},
        {{QStringLiteral("Warsaw"), QStringLiteral("Poland")}, {}, QStringLiteral("zł"), QStringLiteral("PLN")},
        {{QStringLiteral("Europe/")}, QStringLiteral("Moscow"), QStringLiteral("€"), QStringLiteral("EUR")},
        {{QStringLiteral("Moscow"), QStringLiteral("Russia")}, {}, QStringLiteral("₽"), QStringLiteral("RUB")},
        {{QStringLiteral("America/")}, {}, QStringLiteral("$"), QStringLiteral("USD")},
        {{QStringLiteral("Asia/Riyadh")}, {}, QString(QChar(0xFDFC)), QStringLiteral("SAR")},
        {{QStringLiteral("Asia/Dubai")}, {}, QStringLiteral("د.إ"), QStringLiteral("AED")},
    };
    return table;
}

// The exact decimal digits of |amount| rounded to two places, halves up.
QString twoDecimals(double amount) {
    if (!std::isfinite(amount)) return QStringLiteral("0.00");
    // The largest double has 309 digits before the point; with the point, 60 decimals and the
    // terminator that makes 371 characters.
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.60f", std::fabs(amount));
    QString digits = QString::fromLatin1(exact);
    const qsizetype point = digits.indexOf(u'.');
    QString whole = digits.left(point);
    QString cents = digits.mid(point + 1, 2);
    // The third decimal alone decides, as the digits are those of the stored double: 0.125 gives
    // 0.13, but 1.005 is stored slightly below that value and gives 1.00.
    const bool roundUp = digits.at(point + 3) >= u'5';
    QString number = whole + cents;
    if (roundUp) {
        // The carry runs through trailing nines: 9.999 gives "999", which becomes "000" and then
        // "1000", so the result is 10.00.
        qsizetype i = number.size() - 1;
        while (i >= 0 && number[i] == u'9') number[i--] = u'0';
        if (i < 0) number.prepend(u'1');
        else number[i] = QChar(number[i].unicode() + 1);
    }
    return number.left(number.size() - 2) + u'.' + number.right(2);
}

QString group(const QString& whole, const QString& separator) {
    QString out;
    const qsizetype n = whole.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counts from the right end: with seven digits the separator falls before indexes 1 and 4,
        // as in 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += whole[i];
    }
    return out;
}

// Latin digits in the digits of `locale` (Arabic-Indic ones for Arabic).
QString localDigits(QString text, const QLocale& locale) {
    const QString zero = locale.zeroDigit();
    // A zero that takes two UTF-16 units cannot replace a single QChar, so such locales keep Latin
    // digits.
    if (zero.size() != 1 || zero == QStringLiteral("0")) return text;
    for (QChar& c : text)
        if (c >= u'0' && c <= u'9') c = QChar(zero.at(0).unicode() + (c.unicode() - u'0'));
    return text;
}

// The minus of money text: before an amount taken away or below zero, never before a zero.
QString moneyMinus(double amount, bool shownAsZero, bool forceMinus) {
    return (amount < 0 || forceMinus) && !shownAsZero ? QStringLiteral("-") : QString();
}

}  // namespace

void CurrencyService::updateFromTimezone(const QString& timezone) {
    for (const CurrencyRule& rule : rules()) {
        const bool hit = std::any_of(rule.any.begin(), rule.any.end(),
                                     [&](const QString& part) { return timezone.contains(part); });
        // A rule refused by its exclusion does not end the search; later rules still get their
        // turn.
        if (hit && (rule.unless.isEmpty() || !timezone.contains(rule.unless))) {
            _symbol = rule.symbol;
            _code = rule.code;
            return;
        }
    }
    // Reached for an empty or unmatched zone, so symbol and code never keep the values of an
    // earlier institution.
    _symbol = QStringLiteral("$");
    _code = QStringLiteral("USD");
}

void CurrencyService::updateFromInstitution(const SessionInstitution& institution) {
    updateFromTimezone(institution.timezone);
}

CurrencyService& currencyService() {
    static CurrencyService instance;
    return instance;
}

QString formatMoney(double amount, const QString& code, const QString& symbol, bool forceMinus) {
    const QString fixed = twoDecimals(amount);
    const qsizetype point = fixed.indexOf(u'.');
    const QString whole = fixed.left(point);
    const QString cents = fixed.mid(point + 1);
    const bool hryvnia = code == QStringLiteral("UAH");
    // Separators and digits of the language of the texts; the currency keeps its sign's place.
    const QLocale locale(translator().locale());
    const QString number = localDigits(group(whole, locale.groupSeparator()) + locale.decimalPoint() + cents, locale);
    // The zero test uses the rounded text before its digits are localized, so -0.004 shows no
    // minus.
    const QString sign = moneyMinus(amount, fixed == QStringLiteral("0.00"), forceMinus);
    // The hryvnia sign follows the number after a no-break space, which keeps both on one line;
    // other symbols stand between the minus and the number.
    if (hryvnia) return sign + number + QChar(0x00A0) + symbol;
    return sign + symbol + number;
}

QString paperMoney(double amount, bool forceMinus) {
    const double cents = MoneyInput::roundToKopecks(amount);
    // The sign is taken from the original amount and added by hand, so abs() is needed to avoid a
    // second minus or a "-0.00".
    return moneyMinus(amount, cents == 0, forceMinus) + QString::number(std::abs(cents), 'f', 2);
}

QString toCurrency(double amount) {
    return formatMoney(amount, currencyService().code(), currencyService().symbol());
}

QString moneyInCurrency(double amount, const QString& code) {
    for (const CurrencyRule& rule : rules())
        if (rule.code == code) return formatMoney(amount, code, rule.symbol);
    // A code outside the table serves as its own symbol: 12 in CHF gives "CHF 12.00" with English
    // separators.
    return formatMoney(amount, code, code + QChar(0x00A0));
}

QString pricePer100Text(double price, const QString& amountType) {
    return toCurrency(price) + QStringLiteral(" / 100") +
           UnitUtils::getLocalizedUnit(UnitUtils::getUnitPair(amountType).value(0));
}

QString formatNegative(double amount) {
    // The forced minus does not flip the sign: 5 and -5 both come out with one minus, and an
    // amount shown as zero has none.
    return formatMoney(amount, currencyService().code(), currencyService().symbol(), true);
}

QString toNegativeCurrency(double amount) { return formatNegative(amount); }

QString toPositiveCurrency(double amount) {
    // The sign of the input is dropped, so -5 also comes out with a plus.
    const QString text = toCurrency(std::abs(amount));
    return MoneyInput::roundToKopecks(amount) == 0 ? text : QStringLiteral("+") + text;
}

QString paperPlus(double amount) {
    const QString text = paperMoney(std::abs(amount));
    return MoneyInput::roundToKopecks(amount) == 0 ? text : QStringLiteral("+") + text;
}

}  // namespace quenla
