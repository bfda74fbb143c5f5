#pragma once

#include "data/models/payment_line.h"
#include "data/models/ticket_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// What this till sent to complete a ticket: the evidence by which the back office's copy tells
// whether it holds this completion or another one.
struct CompletionSent {
    QString payType;
    // The payment lines as sent (only two or more go on the wire).
    QList<PaymentLine> payments;
    // The closing time sent; the back office keeps it as given.
    QString closeAt;
};

// How the back office holds a ticket this till tried to complete.
enum class CompletionThere {
    open,       // not closed: the completion did not take effect
    ours,       // completed by this completion, or nothing there tells it from this one
    another,    // completed by another sale: another pay type or another closing time
    cancelled,  // closed without payment
};

CompletionThere completionThere(const TicketModel& there, const CompletionSent& sent);

// How the back office holds a ticket this till tried to cancel with the closing time `closeAt`:
// cancelled at that instant, by this cancel; closed otherwise (paid, or cancelled at another
// instant), by another till; open, not cancelled.
CompletionThere cancelThere(const TicketModel& there, const QString& closeAt);

// A completion's answer that shows another sale's completion (the back office answers a
// repeated completion with its first one): its pay type or its payment lines are not these.
// The text says what it shows; none when it shows nothing else.
std::optional<QString> otherCompletionIn(const QJsonObject& answer, const CompletionSent& sent);

}  // namespace quenla
