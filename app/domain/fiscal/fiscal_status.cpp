#include "domain/fiscal/fiscal_status.h"

#include <QRegularExpression>

#include <algorithm>

namespace quenla {

std::optional<QString> prichinaNefiskalnogo(bool kasaFiskalna, const std::optional<QList<LegalEntity>>& entities) {
    if (!kasaFiskalna) return std::nullopt;
    QList<LegalEntity> fiscal;
    if (entities)
        for (const LegalEntity& entity : *entities)
            if (entity.active && entity.isFiscal) fiscal << entity;
    if (fiscal.isEmpty()) return QStringLiteral("ticketPanel.fiscalNoLegalEntity");
    const bool anyKey = std::any_of(fiscal.begin(), fiscal.end(), [](const LegalEntity& e) { return e.cashier.has_value(); });
    if (!anyKey) return QStringLiteral("ticketPanel.fiscalNoCashierKey");
    return std::nullopt;
}

bool jeOflajnovyjNomer(const std::optional<QString>& nomer) {
    if (!nomer) return false;
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return pattern.match(nomer->trimmed()).hasMatch();
}

std::optional<bool> oflajnZaStanom(const FiscalReceiptState& state) {
    if (!state.isSuccess || !state.receiptNumber || state.receiptNumber->isEmpty()) return std::nullopt;
    return jeOflajnovyjNomer(state.receiptNumber);
}

ProblemyPrro problemyPrro(int nefiskalnych, const OflajnPrroStan& stan, bool oflajnovyjNomer,
                          const ShiftFiscalChecks& shift) {
    const bool oflajn = stan.izvestno ? stan.oflajn : oflajnovyjNomer;
    ProblemyPrro problemy;
    if (oflajn) problemy.vydy << VidProblemyPrro::oflajn;
    if (shift.hasPendingFiscalShifts) problemy.vydy << VidProblemyPrro::zminaChekaye;
    if (nefiskalnych > 0) problemy.vydy << VidProblemyPrro::nefiskalni;
    if (shift.fiscalCheckFailed) problemy.vydy << VidProblemyPrro::neVdalosPereviryty;
    const bool maloHvylyn = oflajn && stan.izvestno && stan.zalyshylosHvylyn && *stan.zalyshylosHvylyn < 180;
    problemy.terminovo = maloHvylyn || nefiskalnych > 0 || (shift.fiscalCheckFailed && !shift.fiscalCheckBezSeti);
    return problemy;
}

}  // namespace quenla
