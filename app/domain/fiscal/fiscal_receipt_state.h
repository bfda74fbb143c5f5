#pragma once

#include "data/models/receipt_tax_group.h"

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The fiscal data of the last ticket waited for. Readers test belongsTo before using them.
struct FiscalReceiptState {
    bool isSuccess = false;
    std::optional<QString> receiptNumber;
    std::optional<QString> fiscalNumber;
    std::optional<QString> fiscalUrl;
    std::optional<QString> error;
    QList<ReceiptTaxGroup> taxGroups;
    std::optional<QString> ticketUuid;

    bool belongsTo(const QString& uuid) const { return ticketUuid && *ticketUuid == uuid; }

    // A copy that keeps the fiscal data and the ticket and replaces the error (none clears it).
    FiscalReceiptState withError(bool success, std::optional<QString> newError) const {
        FiscalReceiptState copy = *this;
        copy.isSuccess = success;
        copy.error = std::move(newError);
        return copy;
    }
};

}  // namespace quenla
