#pragma once

#include "data/models/receipt_tax_group.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What one printed receipt is built from: the sale (ReceiptData) and the receipt printer's
// settings (ReceiptConfig). Written only; nothing reads them back.
namespace quenla {

// One add-on of a receipt line.
struct ReceiptAddOn {
    QString name;
    // For the whole line: the line's pieces times the modifier's own count.
    qint64 count = 0;
    // Price of one add-on.
    double price = 0;

    bool operator==(const ReceiptAddOn&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

struct ReceiptItem {
    // For weight goods the name and the weight in brackets.
    QString name;
    // Pieces; 1 for weight goods.
    qint64 quantity = 0;
    // One piece; for weight goods the weighed quantity.
    double price = 0;
    std::optional<double> discount;
    std::optional<QStringList> modifiers;
    QList<ReceiptAddOn> addOns;
    std::optional<QString> notes;
    std::optional<double> taxPercent;
    std::optional<QString> taxLetter;

    // The add-ons of the whole line: price x count summed in order.
    double addOnsSum() const;

    bool operator==(const ReceiptItem&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

struct ReceiptData {
    QString receiptNumber;
    QDateTime timestamp;
    QString cashierName;
    std::optional<QString> registerName;
    QList<ReceiptItem> items;
    double subtotal = 0;
    double tax = 0;
    double discount = 0;
    double discountPercent = 0;
    double total = 0;
    double bonusPaid = 0;
    QString paymentMethod;
    double amountPaid = 0;
    double change = 0;
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    std::optional<QString> notes;
    bool isRefund = false;
    // An open ticket's bill: nothing paid yet, so no payment lines and no receipt QR code.
    bool isBill = false;
    std::optional<qint64> bonusPointsEarned;
    std::optional<qint64> clientTotalPoints;
    std::optional<QString> fiscalUrl;
    std::optional<QString> fiscalNumber;
    std::optional<QString> fiscalCheckNumber;
    bool isFiscal = false;
    std::optional<QString> businessName;
    // Set only when it differs from businessName.
    std::optional<QString> legalEntityName;
    std::optional<QString> businessAddress;
    std::optional<QString> tin;
    QList<ReceiptTaxGroup> taxGroups;
    std::optional<QString> cardIssuerName;
    std::optional<QString> cardPan;
    std::optional<QString> cardApprovalCode;
    std::optional<QString> cardRrn;
    std::optional<QString> cardTerminalId;
    std::optional<QString> cardBankName;
    std::optional<QString> cardMerchantId;

    bool operator==(const ReceiptData&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

// The print settings of one receipt printer for one receipt.
struct ReceiptConfig {
    // Characters per line: 24, 32 or 48.
    qint64 paperWidth = 48;
    bool showLogo = true;
    bool showQrCode = true;
    bool showBarcode = true;
    bool showFooter = true;
    bool autoCut = true;
    qint64 copies = 1;
    std::optional<QString> headerText;
    std::optional<QString> footerText;
    std::optional<QString> logoPath;
    // Cyrillic drawn as pictures instead of the CP866 code table.
    bool useCyrillicImages = false;
    bool compactMode = false;

    bool operator==(const ReceiptConfig&) const = default;
    QJsonObject toJson() const;
    QString toString() const;
};

size_t qHash(const ReceiptAddOn& value, size_t seed = 0);
size_t qHash(const ReceiptItem& value, size_t seed = 0);
size_t qHash(const ReceiptData& value, size_t seed = 0);
size_t qHash(const ReceiptConfig& value, size_t seed = 0);

}  // namespace quenla
