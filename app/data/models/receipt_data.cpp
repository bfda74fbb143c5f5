/*
 * Turns a receipt, its lines and the printer settings into JSON, debug text and hash values,
 * driven by one constexpr table per struct. The methods and qHash overloads at the end forward to
 * these tables. Nested lists take the same path: writing a receipt calls toJson on its items, and
 * each item on its add-ons. No field names a reading rule, so a table's fromJson would return a
 * record left at its defaults.
 */
#include "data/models/receipt_data.h"

#include "data/models/record_table.h"

namespace quenla {

namespace record {
namespace {

// The first string is the name in the debug text, the last the JSON key, and here the two differ.
// Two teas at 1.5 give {"nazvanie": "Tea", "skolko": 2, "cena": 1.5} in JSON but
// ReceiptAddOn(name: Tea, count: 2, price: 1.5) as text.
constexpr auto kAddOnTable = table("ReceiptAddOn",
    field("name", &ReceiptAddOn::name, "nazvanie"),
    field("count", &ReceiptAddOn::count, "skolko"),
    field("price", &ReceiptAddOn::price, "cena"));

// An absent optional is written as null with its key kept, so no discount stays distinct from a
// discount of 0. An empty addOns list is written as an empty array under "dobavki".
constexpr auto kItem = table("ReceiptItem",
    field("name", &ReceiptItem::name, "name"),
    field("quantity", &ReceiptItem::quantity, "quantity"),
    field("price", &ReceiptItem::price, "price"),
    field("discount", &ReceiptItem::discount, "discount"),
    field("modifiers", &ReceiptItem::modifiers, "modifiers"),
    field("addOns", &ReceiptItem::addOns, "dobavki"),
    field("notes", &ReceiptItem::notes, "notes"),
    field("taxPercent", &ReceiptItem::taxPercent, "taxPercent"),
    field("taxLetter", &ReceiptItem::taxLetter, "taxLetter"));

// A new member of ReceiptData needs a line here too: the defaulted operator== compares it at once,
// but JSON, debug text and hash cover just what the table lists. The order of the lines shapes the
// debug text and the hash value, not the JSON, since QJsonObject sorts its keys. An invalid
// timestamp is written as null.
constexpr auto kData = table("ReceiptData",
    field("receiptNumber", &ReceiptData::receiptNumber, "receiptNumber"),
    field("timestamp", &ReceiptData::timestamp, "timestamp"),
    field("cashierName", &ReceiptData::cashierName, "cashierName"),
    field("registerName", &ReceiptData::registerName, "registerName"),
    field("items", &ReceiptData::items, "items"),
    field("subtotal", &ReceiptData::subtotal, "subtotal"),
    field("tax", &ReceiptData::tax, "tax"),
    field("discount", &ReceiptData::discount, "discount"),
    field("discountPercent", &ReceiptData::discountPercent, "discountPercent"),
    field("total", &ReceiptData::total, "total"),
    field("bonusPaid", &ReceiptData::bonusPaid, "bonusPaid"),
    field("paymentMethod", &ReceiptData::paymentMethod, "paymentMethod"),
    field("amountPaid", &ReceiptData::amountPaid, "amountPaid"),
    field("change", &ReceiptData::change, "change"),
    field("customerName", &ReceiptData::customerName, "customerName"),
    field("customerPhone", &ReceiptData::customerPhone, "customerPhone"),
    field("notes", &ReceiptData::notes, "notes"),
    field("isRefund", &ReceiptData::isRefund, "isRefund"),
    field("isBill", &ReceiptData::isBill, "isBill"),
    field("bonusPointsEarned", &ReceiptData::bonusPointsEarned, "bonusPointsEarned"),
    field("clientTotalPoints", &ReceiptData::clientTotalPoints, "clientTotalPoints"),
    field("fiscalUrl", &ReceiptData::fiscalUrl, "fiscalUrl"),
    field("fiscalNumber", &ReceiptData::fiscalNumber, "fiscalNumber"),
    field("fiscalCheckNumber", &ReceiptData::fiscalCheckNumber, "fiscalCheckNumber"),
    field("isFiscal", &ReceiptData::isFiscal, "isFiscal"),
    field("businessName", &ReceiptData::businessName, "businessName"),
    field("legalEntityName", &ReceiptData::legalEntityName, "legalEntityName"),
    field("businessAddress", &ReceiptData::businessAddress, "businessAddress"),
    field("tin", &ReceiptData::tin, "tin"),
    field("taxGroups", &ReceiptData::taxGroups, "taxGroups"),
    field("cardIssuerName", &ReceiptData::cardIssuerName, "cardIssuerName"),
    field("cardPan", &ReceiptData::cardPan, "cardPan"),
    field("cardApprovalCode", &ReceiptData::cardApprovalCode, "cardApprovalCode"),
    field("cardRrn", &ReceiptData::cardRrn, "cardRrn"),
    field("cardTerminalId", &ReceiptData::cardTerminalId, "cardTerminalId"),
    field("cardBankName", &ReceiptData::cardBankName, "cardBankName"),
    field("cardMerchantId", &ReceiptData::cardMerchantId, "cardMerchantId"));

constexpr auto kConfig = table("ReceiptConfig",
    field("paperWidth", &ReceiptConfig::paperWidth, "paperWidth"),
    field("showLogo", &ReceiptConfig::showLogo, "showLogo"),
    field("showQrCode", &ReceiptConfig::showQrCode, "showQrCode"),
    field("showBarcode", &ReceiptConfig::showBarcode, "showBarcode"),
    field("showFooter", &ReceiptConfig::showFooter, "showFooter"),
    field("autoCut", &ReceiptConfig::autoCut, "autoCut"),
    field("copies", &ReceiptConfig::copies, "copies"),
    field("headerText", &ReceiptConfig::headerText, "headerText"),
    field("footerText", &ReceiptConfig::footerText, "footerText"),
    field("logoPath", &ReceiptConfig::logoPath, "logoPath"),
    field("useCyrillicImages", &ReceiptConfig::useCyrillicImages, "useCyrillicImages"),
    field("compactMode", &ReceiptConfig::compactMode, "compactMode"));

}  // namespace
}  // namespace record

double ReceiptItem::addOnsSum() const {
    double sum = 0.0;
    // count already covers the whole line, so multiplying by quantity as well would count the
    // pieces twice. Two pieces with 3 add-ons each at 1.5 carry count 6 and give 9.0. An empty
    // list gives 0.0.
    for (const ReceiptAddOn& addOn : addOns) sum += addOn.price * double(addOn.count);
    return sum;
}

// record::jsonValue and record::debugText choose their record overloads by the presence of toJson
// and toString, which is how a QList of one struct can be a field of another.
QJsonObject ReceiptAddOn::toJson() const { return record::kAddOnTable.toJson(*this); }
QString ReceiptAddOn::toString() const { return record::kAddOnTable.toString(*this); }
QJsonObject ReceiptItem::toJson() const { return record::kItem.toJson(*this); }
QString ReceiptItem::toString() const { return record::kItem.toString(*this); }
QJsonObject ReceiptData::toJson() const { return record::kData.toJson(*this); }
QString ReceiptData::toString() const { return record::kData.toString(*this); }
QJsonObject ReceiptConfig::toJson() const { return record::kConfig.toJson(*this); }
QString ReceiptConfig::toString() const { return record::kConfig.toString(*this); }

// detail::hashOf finds these overloads through the argument's namespace, so they must stay in the
// one that holds the structs. Nested records are hashed with the default seed 0; a seed passed in
// is mixed in after the fields.
size_t qHash(const ReceiptAddOn& value, size_t seed) { return record::kAddOnTable.hash(value, seed); }
size_t qHash(const ReceiptItem& value, size_t seed) { return record::kItem.hash(value, seed); }
size_t qHash(const ReceiptData& value, size_t seed) { return record::kData.hash(value, seed); }
size_t qHash(const ReceiptConfig& value, size_t seed) { return record::kConfig.hash(value, seed); }

}  // namespace quenla
