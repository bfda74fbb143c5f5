/*
 * Decides whether a terminal's approval belongs to the operation the till asked for, and turns one
 * that does not into a failure. approvalOf compares the name, the transaction uid and the amount
 * in that order and reports the first mismatch; judgedApproval turns that finding into a response
 * and a logged warning.
 */
#include "services/terminals/terminal_verdict.h"

#include "core/utils/logger.h"

namespace quenla {

namespace {
const Logger kTerminalVerdictLog(QStringLiteral("TerminalVerdict"));
}  // namespace

ApprovalOf approvalOf(const AskedOperation& asked, const AnsweredOperation& answered) {
    // Case is ignored, so "purchase" answers "Purchase"; an answer without a name goes on to the
    // next test.
    if (answered.operation && answered.operation->compare(asked.operation, Qt::CaseInsensitive) != 0)
        return ApprovalOf::anotherOperation;
    if (answered.uid && asked.uid && *answered.uid != *asked.uid) return ApprovalOf::anotherOperation;
    // When the till asked no amount, as for a void, one in the answer is not looked at, not even
    // an unreadable one.
    if (answered.kopecks && asked.kopecks) {
        if (!*answered.kopecks) return ApprovalOf::anUnreadableAmount;
        if (**answered.kopecks != *asked.kopecks) return ApprovalOf::anotherAmount;
    }
    // The transaction and the amount asked are this operation's own marks; its name is not.
    const bool namesItsAmount = answered.kopecks && asked.kopecks;
    // An amount still counted here has already matched. With a uid asked, an answer giving only
    // "Purchase" ends as nothingOfIt, while one adding the right amount passes; without a uid
    // asked, even an empty answer passes.
    if (asked.uid && !answered.uid && !namesItsAmount) return ApprovalOf::nothingOfIt;
    return ApprovalOf::theOperationAsked;
}

PosTerminalPurchaseResponse judgedApproval(const AskedOperation& asked, const AnsweredOperation& answered,
                                           PosTerminalPurchaseResponse approval, const QString& otherOperation) {
    if (!approval.success) return approval;
    switch (approvalOf(asked, answered)) {
    case ApprovalOf::theOperationAsked: return approval;
    case ApprovalOf::anotherOperation:
        kTerminalVerdictLog.warning(QStringLiteral("%1: an approval of another operation, not taken").arg(asked.operation));
        return PosTerminalPurchaseResponse::failure(otherOperation);
    case ApprovalOf::anUnreadableAmount:
        kTerminalVerdictLog.warning(QStringLiteral("%1: an approval whose amount cannot be read - outcome unknown").arg(asked.operation));
        return PosTerminalPurchaseResponse::failure(QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown));
    case ApprovalOf::nothingOfIt:
        kTerminalVerdictLog.warning(
            QStringLiteral("%1: an approval naming neither its transaction nor its amount - outcome unknown").arg(asked.operation));
        return PosTerminalPurchaseResponse::failure(QString::fromLatin1(PosTerminalPurchaseResponse::kOutcomeUnknown));
    case ApprovalOf::anotherAmount: break;
    }
    // Only anotherAmount reaches this point, and approvalOf returns it only when both amounts are
    // present and readable, so these dereferences hold.
    const qint64 charged = **answered.kopecks;
    kTerminalVerdictLog.warning(QStringLiteral("%1: approval for another amount (%2 kopecks, asked %3): no sale, kept as money taken")
                                    .arg(asked.operation)
                                    .arg(charged)
                                    .arg(*asked.kopecks));
    PosTerminalPurchaseResponse other = approval;
    other.success = false;
    other.errorMessage = QString::fromLatin1(PosTerminalPurchaseResponse::kApprovedOtherAmount);
    // 12305 kopecks become "123.05": the remainder 5 is padded to two digits.
    other.amount = QStringLiteral("%1.%2").arg(charged / 100).arg(charged % 100, 2, 10, QLatin1Char('0'));
    return other;
}

}  // namespace quenla
