#pragma once

#include "data/models/payment_line.h"
#include "data/models/payment_method.h"
#include "data/models/ticket_enums.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Sums over the lines of a payment, in whole kopecks. A line whose amount is not a finite amount
// within the money bounds counts as nothing, and a total past the bounds gives no change (and no
// terminal part) rather than a wrong one.
namespace quenla {

// The part of the payment charged through the terminal: lines whose method (the first with the
// line's code) uses it.
double terminalAmount(const QList<PaymentLine>& lines, const QList<PaymentMethod>& methods);

// Whether money of a closed ticket was taken through the card terminal, so that a refund of it is
// made there: paid by card, by a method that uses the terminal, or in lines one of which does; a
// mixed payment whose lines are not known counts, as it may have.
bool paidThroughTerminal(const std::optional<TicketPayType>& payType, const std::optional<QString>& payTypeCode,
                         const QList<PaymentMethod>& methods, const std::optional<QList<PaymentLine>>& lines);

// The change of a mixed payment: what is paid over `due`, when the cash lines cover it and the
// money that is not cash does not exceed `due` on its own; 0 otherwise.
double changeOfSplitPayment(const QList<PaymentLine>& lines, const QList<PaymentMethod>& splitMethods, double due);

// The lines with `change` taken out of the cash lines, last line first; a line left with nothing
// is dropped. The order of the rest stays.
QList<PaymentLine> paymentsWithoutChange(const QList<PaymentLine>& lines, const QList<PaymentMethod>& splitMethods,
                                         double change);

// How a ticket was paid: the method names of two or more lines joined with ", ", else the name of
// the `payType` method; a code no method names stands for itself.
QString paymentName(const QString& payType, const QList<PaymentLine>& lines, const QList<PaymentMethod>& methods);

// The payment lines of a closed ticket's answer (its "payments", under "data" when that is an
// object); only lines above 0.
QList<PaymentLine> paymentLinesFromAnswer(const QJsonValue& body);
QList<PaymentLine> paymentLinesFromAnswer(const QByteArray& body);

}  // namespace quenla
