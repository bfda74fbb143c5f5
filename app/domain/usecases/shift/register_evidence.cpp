/*
 * Reads the register list afresh to decide whether a shift open or close went through when its own
 * answer left that in doubt. Both checks compare what is listed now with the shift known before
 * the change, and a register absent from the list throws instead of counting as either outcome.
 */
#include "domain/usecases/shift/register_evidence.h"

#include "core/errors/exceptions.h"

namespace quenla {

namespace {

// The result refers into the caller's list, which must outlive it.
const CashRegister& listed(const QList<CashRegister>& registers, qint64 cashRegisterId) {
    for (const CashRegister& r : registers)
        if (r.id == cashRegisterId) return r;
    throw FormatException(QStringLiteral("The register list does not name register %1").arg(cashRegisterId));
}

}  // namespace

QCoro::Task<std::optional<Shift>> shiftOpenedThere(RegisterEvidence evidence) {
    if (!evidence.registers) throw StateError(QStringLiteral("No register list to read back from"));
    const QList<CashRegister> registers = co_await evidence.registers();
    const CashRegister& there = listed(registers, evidence.cashRegisterId);
    // Only the first listed shift is compared. With 7 open before, a first id of 7 gives nothing
    // and 9 gives shift 9; with none open before, whatever is listed counts as new.
    if (there.shifts.isEmpty() || there.shifts.first().id == evidence.openBefore) co_return std::nullopt;
    Shift shift;
    // The other fields keep their defaults.
    shift.id = there.shifts.first().id;
    shift.status = QStringLiteral("OPEN");
    co_return shift;
}

QCoro::Task<std::optional<bool>> shiftClosedThere(RegisterEvidence evidence) {
    if (!evidence.registers || !evidence.openBefore) throw StateError(QStringLiteral("No register list to read back from"));
    const QList<CashRegister> registers = co_await evidence.registers();
    switch (listingOf(registers, evidence.cashRegisterId, *evidence.openBefore)) {
    // Still open gives no value rather than false.
    case RegisterListing::ours: co_return std::nullopt;
    case RegisterListing::other:
    case RegisterListing::none: co_return true;
    case RegisterListing::unlisted: break;
    }
    throw FormatException(QStringLiteral("The register list does not name register %1").arg(evidence.cashRegisterId));
}

}  // namespace quenla
