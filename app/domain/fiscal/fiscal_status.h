#pragma once

#include "data/models/legal_entity.h"
#include "domain/fiscal/fiscal_receipt_state.h"
#include "data/models/fiscal_offline_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// Why a fiscal register prints a non-fiscal receipt: a message key, none when the receipt can be
// fiscal (or the register is not fiscal). Needs one active fiscal entity with a cashier key.
std::optional<QString> nonFiscalReasonOf(bool registerIsFiscal, const std::optional<QList<LegalEntity>>& entities);

// An offline receipt number: digits.digits.digits, blanks around it allowed.
bool isOfflineNumber(const std::optional<QString>& number);

// The offline flag a fetched fiscal receipt gives: none unless it succeeded with a number.
std::optional<bool> offlineFromState(const FiscalReceiptState& state);

enum class FiscalProblemKind { offline, shiftWaiting, nonFiscal, checkFailed };

struct FiscalProblems {
    QList<FiscalProblemKind> kinds;
    bool urgent = false;

    bool isNotEmpty() const { return !kinds.isEmpty(); }
    bool operator==(const FiscalProblems&) const = default;
};

// What the fiscal problems read of the shift holder's state.
struct ShiftFiscalChecks {
    bool hasPendingFiscalShifts = false;
    bool fiscalCheckFailed = false;
    // The failed check found no network.
    bool fiscalCheckOffline = false;
};

// The till's fiscal problems of the moment, in a fixed order, and whether any is urgent.
FiscalProblems fiscalProblems(int nonFiscalCount, const FiscalOfflineState& state, bool offlineNumber,
                              const ShiftFiscalChecks& shift);

}  // namespace quenla
