#pragma once

#include "data/models/legal_entity.h"
#include "domain/fiscal/fiscal_receipt_state.h"
#include "data/models/oflajn_prro_stan.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// Why a fiscal register prints a non-fiscal receipt: a message key, none when the receipt can be
// fiscal (or the register is not fiscal). Needs one active fiscal entity with a cashier key.
std::optional<QString> prichinaNefiskalnogo(bool kasaFiskalna, const std::optional<QList<LegalEntity>>& entities);

// An offline receipt number: digits.digits.digits, blanks around it allowed.
bool jeOflajnovyjNomer(const std::optional<QString>& nomer);

// The offline flag a fetched fiscal receipt gives: none unless it succeeded with a number.
std::optional<bool> oflajnZaStanom(const FiscalReceiptState& state);

enum class VidProblemyPrro { oflajn, zminaChekaye, nefiskalni, neVdalosPereviryty };

struct ProblemyPrro {
    QList<VidProblemyPrro> vydy;
    bool terminovo = false;

    bool isNotEmpty() const { return !vydy.isEmpty(); }
    bool operator==(const ProblemyPrro&) const = default;
};

// What the fiscal problems read of the shift holder's state.
struct ShiftFiscalChecks {
    bool hasPendingFiscalShifts = false;
    bool fiscalCheckFailed = false;
    // The failed check found no network.
    bool fiscalCheckBezSeti = false;
};

// The till's fiscal problems of the moment, in a fixed order, and whether any is urgent.
ProblemyPrro problemyPrro(int nefiskalnych, const OflajnPrroStan& stan, bool oflajnovyjNomer,
                          const ShiftFiscalChecks& shift);

}  // namespace quenla
