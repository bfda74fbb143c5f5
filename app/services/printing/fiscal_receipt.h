#pragma once

#include "data/models/receipt_data.h"
#include "data/models/receipt_tax_group.h"
#include "data/models/receipt_template.h"

#include <QList>
#include <QString>

#include <utility>

namespace quenla {

class ReceiptComposer;

// One printed tax line of a fiscal receipt.
struct FiscalTaxLine {
    // "fiscalReceipt.excise" for type 1, else "fiscalReceipt.vat".
    QString labelKey;
    QString letter;
    // Two decimals.
    QString rate;
    QString amount;

    bool operator==(const FiscalTaxLine&) const = default;
};

QList<FiscalTaxLine> buildFiscalTaxLines(const QList<ReceiptTaxGroup>& groups);

// Any card detail that the card block shows or that opens it (the terminal id).
bool hasCardPaymentData(const ReceiptData& data);
// The card block's rows, each a label key and its value, of the details present, in order:
// bank, card type, card number, approval code, RRN and, when asked, the terminal.
QList<std::pair<QString, QString>> cardPaymentRows(const ReceiptData& data, bool withTerminal);

// The fiscal layout, from the first empty line to the last line feed before the cut. Of the
// template only "custom_header", "client" (option "bonus") and "footer" count; a template of
// another kind is replaced by the default fiscal one.
void writeFiscalLayout(ReceiptComposer& job, const ReceiptData& data, const ReceiptConfig& config,
                       const QString& language, const ReceiptTemplate& given);

}  // namespace quenla
