#pragma once

#include "data/models/pos_terminal_device.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quenla {

// The one verdict on a terminal's approval, whichever dialect gave it: an approval is for the
// operation the till asked only when what it names of its operation (the operation's name, the
// transaction uid, the amount) is what was asked. What an answer leaves out is not compared, but
// in a dialect that names its operations (the till gave a transaction uid) an approval must name
// the transaction or the amount: one that names neither names nothing of this operation.

struct AskedOperation {
    QString operation;              // "Purchase", "Refund", "Void"
    std::optional<qint64> kopecks;  // none: the operation carries no amount (a void)
    std::optional<QString> uid;     // none: the dialect names no operation of its own
};

struct AnsweredOperation {
    std::optional<QString> operation;
    std::optional<QString> uid;
    // The amount it names, in kopecks; none inside when it names one that does not read as one.
    std::optional<std::optional<qint64>> kopecks;
};

enum class ApprovalOf { theOperationAsked, anotherOperation, anotherAmount, anUnreadableAmount, nothingOfIt };

ApprovalOf approvalOf(const AskedOperation& asked, const AnsweredOperation& answered);

// An approval as the verdict leaves it. Of the operation asked: as it is. For another amount: no
// sale (kApprovedOtherAmount) that keeps what the terminal answered (the amount, the references),
// so that the charge is kept as money taken and refunded. Of an amount that cannot be read, or
// naming nothing of the operation: the unknown outcome. Of another operation: its dialect's own failure, `otherOperation`. Anything
// but an approval is left as it is.
PosTerminalPurchaseResponse judgedApproval(const AskedOperation& asked, const AnsweredOperation& answered,
                                           PosTerminalPurchaseResponse approval, const QString& otherOperation);

}  // namespace quenla
