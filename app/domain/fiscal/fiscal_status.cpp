/*
 * Works out why a fiscal register gives a non-fiscal receipt and which fiscal problems the till
 * has. offlineFromState judges a fetched receipt through isOfflineNumber, while fiscalProblems
 * combines the offline state, a non-fiscal count and the shift checks into an ordered list. The
 * functions keep no data between calls.
 */
#include "domain/fiscal/fiscal_status.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenla {

std::optional<QString> nonFiscalReasonOf(bool registerIsFiscal, const std::optional<QList<LegalEntity>>& entities) {
    if (!registerIsFiscal) return std::nullopt;
    QList<LegalEntity> fiscal;
    // A missing list counts as an empty one, so both give the no-legal-entity reason.
    if (entities)
        for (const LegalEntity& entity : *entities)
            if (entity.active && entity.isFiscal) fiscal << entity;
    if (fiscal.isEmpty()) return QStringLiteral("ticketPanel.fiscalNoLegalEntity");
    const bool anyKey = std::any_of(fiscal.begin(), fiscal.end(), [](const LegalEntity& e) { return e.cashier.has_value(); });
    if (!anyKey) return QStringLiteral("ticketPanel.fiscalNoCashierKey");
    return std::nullopt;
}

bool isOfflineNumber(const std::optional<QString>& number) {
    if (!number) return false;
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return pattern.match(number->trimmed()).hasMatch();
}

std::optional<bool> offlineFromState(const FiscalReceiptState& state) {
    if (!state.isSuccess || !state.receiptNumber || state.receiptNumber->isEmpty()) return std::nullopt;
    return isOfflineNumber(state.receiptNumber);
}

FiscalProblems fiscalProblems(int nonFiscalCount, const FiscalOfflineState& state, bool offlineNumber,
                              const ShiftFiscalChecks& shift) {
    // A known state outranks the number, so a state known to be online hides an offline-looking
    // number.
    const bool offline = state.known ? state.offline : offlineNumber;
    FiscalProblems problems;
    if (offline) problems.kinds << FiscalProblemKind::offline;
    if (shift.hasPendingFiscalShifts) problems.kinds << FiscalProblemKind::shiftWaiting;
    if (nonFiscalCount > 0) problems.kinds << FiscalProblemKind::nonFiscal;
    if (shift.fiscalCheckFailed) problems.kinds << FiscalProblemKind::checkFailed;
    // The limit is strict: 179 minutes left is urgent, 180 is not.
    const bool fewMinutesLeft = offline && state.known && state.minutesLeft && *state.minutesLeft < 180;
    // Being offline or having a shift waiting is listed but isn't urgent by itself; nor is a check
    // that failed for want of network.
    problems.urgent = fewMinutesLeft || nonFiscalCount > 0 || (shift.fiscalCheckFailed && !shift.fiscalCheckOffline);
    return problems;
}

}  // namespace quenla
