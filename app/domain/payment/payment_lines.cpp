/*
 * Adds up payment lines in whole kopecks to find the terminal's share and the change, and also
 * reads and names the lines. Sums go through kopecksOf and plus, so an invalid amount counts as 0
 * and a total out of bounds isn't used. changeOfSplitPayment finds the change of a mixed payment,
 * which paymentsWithoutChange can then take out of the cash lines. Whether a line is cash or uses
 * the terminal is looked up in the method list by its code.
 */
#include "domain/payment/payment_lines.h"

#include "core/utils/kopecks.h"
#include "core/utils/money_limits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

namespace quenla {
namespace {

using money::Kopecks;

qint64 kopecksOf(double amount) {
    const auto k = Kopecks::fromAmount(amount);
    return k ? k->value : 0;
}

// A sum of amounts, or nothing once it lies beyond the money bounds.
std::optional<qint64> plus(std::optional<qint64> sum, qint64 amount) {
    const auto next = money::checkedAdd(sum, amount);
    if (!next || double(*next < 0 ? -*next : *next) > money::kMaxCents) return std::nullopt;
    return next;
}

bool isCash(const QString& code, const QList<PaymentMethod>& methods) {
    // A code not in the list counts as not cash, so no change is given against it.
    const auto method = methodByCode(code, methods);
    return method && method->fiscalForm == FiscalForm::cash;
}

QString nameOf(const QString& code, const QList<PaymentMethod>& methods) {
    const auto method = methodByCode(code, methods);
    return method && !method->name.isEmpty() ? method->name : code;
}

}  // namespace

double terminalAmount(const QList<PaymentLine>& lines, const QList<PaymentMethod>& methods) {
    std::optional<qint64> total = 0;
    for (const PaymentLine& line : lines) {
        const auto method = methodByCode(line.payType, methods);
        if (method && method->usesTerminal) total = plus(total, kopecksOf(line.sum));
    }
    return total ? Kopecks{*total}.amount() : 0.0;
}

bool paidThroughTerminal(const std::optional<TicketPayType>& payType, const std::optional<QString>& payTypeCode,
                         const QList<PaymentMethod>& methods, const std::optional<QList<PaymentLine>>& lines) {
    // CARD settles it without the method list; MIXED is judged by its lines and ignores
    // payTypeCode; other types go by the method of payTypeCode.
    if (payType == TicketPayType::CARD) return true;
    if (payType == TicketPayType::MIXED) {
        if (!lines) return true;
        return std::ranges::any_of(*lines, [&](const PaymentLine& line) {
            const auto method = methodByCode(line.payType, methods);
            // The code "card" counts even when the list has no such method. Lines that are known
            // but empty give false.
            return line.payType == QLatin1String("card") || (method && method->usesTerminal);
        });
    }
    const auto method = methodByCode(payTypeCode, methods);
    return method && method->usesTerminal;
}

double changeOfSplitPayment(const QList<PaymentLine>& lines, const QList<PaymentMethod>& splitMethods, double due) {
    const auto dueK = Kopecks::fromAmount(due);
    if (!dueK) return 0;
    std::optional<qint64> paid = 0;
    std::optional<qint64> cash = 0;
    for (const PaymentLine& line : lines) {
        const qint64 amount = kopecksOf(line.sum);
        paid = plus(paid, amount);
        if (isCash(line.payType, splitMethods)) cash = plus(cash, amount);
    }
    if (!paid || !cash) return 0;
    // Due 100.00 with card 60.00 and cash 50.00: 11000 - 10000 leaves 1000 kopecks, the 6000 not
    // in cash is within the due, and the change is 10.00.
    const auto change = money::checkedAdd(*paid, -dueK->value);
    if (!change || *change <= 0) return 0;
    // Card and other money that is not cash is never given back.
    const auto nonCash = money::checkedAdd(*paid, -*cash);
    // With card 120.00 and cash 10.00 for a due of 100.00, 12000 exceeds 10000 and the result is
    // 0.
    if (!nonCash || *nonCash > dueK->value) return 0;
    if (*change > *cash) return 0;
    return Kopecks{*change}.amount();
}

QList<PaymentLine> paymentsWithoutChange(const QList<PaymentLine>& lines, const QList<PaymentMethod>& splitMethods,
                                         double change) {
    const auto changeK = Kopecks::fromAmount(change);
    if (!changeK || changeK->value <= 0) return lines;
    qint64 left = changeK->value;
    QList<PaymentLine> out;
    // Runs backwards and prepends, which keeps the order. Taking 70.00 from cash 100.00, card
    // 200.00, cash 50.00 drops the last line, leaves the card alone and cuts the first to 80.00.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const PaymentLine& line = lines.at(i);
        if (left <= 0 || !isCash(line.payType, splitMethods)) {
            out.prepend(line);
            continue;
        }
        // A negative amount taken as it stands would raise what is left to take.
        const qint64 amount = std::max<qint64>(kopecksOf(line.sum), 0);
        const qint64 taken = std::min(left, amount);
        left -= taken;
        if (const qint64 rest = amount - taken; rest > 0) out.prepend(PaymentLine{line.payType, Kopecks{rest}.amount()});
    }
    return out;
}

QString paymentName(const QString& payType, const QList<PaymentLine>& lines, const QList<PaymentMethod>& methods) {
    if (lines.size() >= 2) {
        QStringList names;
        for (const PaymentLine& line : lines) names.append(nameOf(line.payType, methods));
        return names.join(QStringLiteral(", "));
    }
    return nameOf(payType, methods);
}

QList<PaymentLine> paymentLinesFromAnswer(const QJsonValue& body) {
    if (!body.isObject()) return {};
    QJsonObject root = body.toObject();
    if (const QJsonValue data = root.value(QLatin1String("data")); data.isObject()) root = data.toObject();
    const QJsonValue payments = root.value(QLatin1String("payments"));
    if (!payments.isArray()) return {};
    QList<PaymentLine> lines;
    for (const QJsonValue& element : payments.toArray()) {
        if (!element.isObject()) continue;
        const PaymentLine line = PaymentLine::fromJson(element.toObject());
        // kopecksOf turns an invalid sum into 0, so such lines are dropped here as well.
        if (kopecksOf(line.sum) > 0) lines.append(line);
    }
    return lines;
}

QList<PaymentLine> paymentLinesFromAnswer(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Bytes that don't parse, or whose root isn't an object, become a null value and give an empty
    // list.
    return paymentLinesFromAnswer(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

}  // namespace quenla
