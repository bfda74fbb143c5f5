/*
 * Converts the ticket records to and from JSON and gives them their debug text and hash, driven by
 * one constexpr table per record. A row ties a member to its JSON keys and its reading rule, and
 * fromJson, toJson, toString and qHash go through the same table, so a change to a row reaches all
 * of them. What a row cannot express is done by hand around the table call: a made-up modifier
 * uuid, a second key for modifiers, returnToStock and tableLabel. The last functions are small
 * rules on ticket state.
 */
#include "data/models/ticket_model.h"

#include "core/utils/json_readers.h"
#include "data/models/record_table.h"

#include <QVariant>

namespace quenla {

// Enumerations in the record tables: written as their wire text, shown by it, hashed by value.
QJsonValue jsonValue(TicketStatus value) { return toWire(value); }
QJsonValue jsonValue(TicketType value) { return toWire(value); }
QJsonValue jsonValue(TicketPayType value) { return toWire(value); }
QJsonValue jsonValue(TicketCompletedType value) { return toWire(value); }
// These overloads have to stay in quenla, the namespace of the enums: templates in the
// record_table.h included above can find functions declared after them only through the namespace
// of the argument.
QString debugText(TicketStatus value) { return toWire(value); }
QString debugText(TicketType value) { return toWire(value); }
QString debugText(TicketPayType value) { return toWire(value); }
QString debugText(TicketCompletedType value) { return toWire(value); }
// The leading :: is needed: inside quenla these overloads hide the global qHash, and none of them
// accepts the int, since a scoped enum takes no implicit conversion.
size_t qHash(TicketStatus value, size_t seed = 0) { return ::qHash(int(value), seed); }
size_t qHash(TicketType value, size_t seed = 0) { return ::qHash(int(value), seed); }
size_t qHash(TicketPayType value, size_t seed = 0) { return ::qHash(int(value), seed); }
size_t qHash(TicketCompletedType value, size_t seed = 0) { return ::qHash(int(value), seed); }

namespace record {
namespace {


// Only changes the return type, to fit optional members such as closeAt; it never gives nullopt
// itself.
std::optional<QString> textFormOptional(const QJsonValue& value, const QString& key) { return textForm(value, key); }

// A number, or a text that reads as one; anything else is 0.
double lenientReal(const QJsonValue& value, const QString&) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : 0.0;
    }
    return 0.0;
}

// A whole number or a text that parses as one; a fraction, a flag or anything else is 0.
qint64 lenientInteger(const QJsonValue& value, const QString&) {
    if (value.isString()) {
        bool ok = false;
        // Text with a fraction ("4.2") or beyond 64 bits fails to parse and so ends as 0, not as a
        // cut-off number.
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    // isDouble holds for every JSON number, whole or not; the variant tells them apart, being
    // LongLong only for a whole one. So 7 is kept and 7.5 falls through to 0.
    if (value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong) return value.toInteger();
    return 0;
}

// An unknown status becomes DRAFT, which isFinal does not count as final, so such a ticket never
// reads as closed.
TicketStatus statusRule(const QJsonValue& value, const QString& key) {
    return ticketStatusFromWire(textForm(value, key)).value_or(TicketStatus::DRAFT);
}
// Here an unknown text leaves the member empty, as there is no neutral kind of service to fall
// back on; leaveTableUnlessDineIn then keeps the table.
std::optional<TicketType> typeRule(const QJsonValue& value, const QString& key) {
    return ticketTypeFromWire(textForm(value, key));
}
std::optional<TicketCompletedType> completedTypeRule(const QJsonValue& value, const QString& key) {
    return ticketCompletedTypeFromWire(textForm(value, key));
}
// Upper case first, because ticketPayTypeFromWire compares exactly: "card" is read as CARD only
// thanks to this step.
std::optional<TicketPayType> payTypeRule(const QJsonValue& value, const QString& key) {
    return ticketPayTypeFromWire(textForm(value, key).toUpper());
}
// Kept only when it is a JSON flag.
std::optional<bool> flagOrNothing(const QJsonValue& value, const QString&) {
    // A 1 or the text "true" counts as nothing, so fiscalized keeps three states: yes, no and not
    // told.
    if (value.isBool()) return value.toBool();
    return std::nullopt;
}

constexpr auto kTicketModifier = table("TicketModifierModel",
    field("uuid", &TicketModifierModel::uuid, "uuid", text),
    field("modifierId", &TicketModifierModel::modifierId, {"modifierId", "id", "modifier_id"}, truncated),
    field("title", &TicketModifierModel::title, {"title", "name"}, text),
    field("price", &TicketModifierModel::price, "price", number),
    field("quantity", &TicketModifierModel::quantity, {"quantity", "qty"}, truncated));

// The five rows marked required are the ones a line cannot do without. "productModifiers" is
// unknown to this table; TicketProductModel::fromJson moves it under "modifiers" beforehand.
constexpr auto kTicketProduct = table("TicketProductModel",
    field("uuid", &TicketProductModel::uuid, "uuid", text, required),
    field("productId", &TicketProductModel::productId, "productId", truncated, required),
    field("title", &TicketProductModel::title, "title", text, required),
    field("price", &TicketProductModel::price, "price", number, required),
    field("quantity", &TicketProductModel::quantity, "quantity", truncated, required),
    field("comment", &TicketProductModel::comment, "comment", words),
    field("workShop", &TicketProductModel::workShop, "workShop", truncated),
    field("isWeightGoods", &TicketProductModel::isWeightGoods, "isWeightGoods", flag),
    field("amountType", &TicketProductModel::amountType, "amountType", text),
    field("modifiers", &TicketProductModel::modifiers, "modifiers", listOf<TicketModifierModel>));

constexpr auto kGuest = table("TicketGuestModel",
    field("uuid", &TicketGuestModel::uuid, "uuid", text, required),
    field("products", &TicketGuestModel::products, "products", listOf<TicketProductModel>));

constexpr auto kStaff = table("TicketStaffModel",
    field("id", &TicketStaffModel::id, "id", truncated),
    field("name", &TicketStaffModel::name, "name", textForm),
    field("surname", &TicketStaffModel::surname, "surname", textForm));

constexpr auto kRunner = table("TicketRunnerModel",
    field("uuid", &TicketRunnerModel::uuid, "uuid", textForm),
    field("status", &TicketRunnerModel::status, "status", textForm),
    field("createdAt", &TicketRunnerModel::createdAt, "createdAt", textForm));

// returnToStock is read by hand: either spelling holding true.
constexpr auto kRefundProduct = table("TicketRefundProductModel",
    field("uuid", &TicketRefundProductModel::uuid, "uuid", textForm),
    field("productUuid", &TicketRefundProductModel::productUuid, "productUuid", textForm),
    field("quantity", &TicketRefundProductModel::quantity, "quantity", truncated),
    field("returnToStock", &TicketRefundProductModel::returnToStock, "returnToStock"));

constexpr auto kRefund = table("TicketRefundModel",
    field("uuid", &TicketRefundModel::uuid, "uuid", textForm),
    field("reasonType", &TicketRefundModel::reasonType, {"reasonType", "reason"}, textForm),
    field("comment", &TicketRefundModel::comment, "comment", textForm),
    field("actionAt", &TicketRefundModel::actionAt, "actionAt", textForm),
    field("products", &TicketRefundModel::products, "products", listOf<TicketRefundProductModel>),
    field("fiscalized", &TicketRefundModel::fiscalized, "fiscalized", flagOrNothing));

// tableLabel stays out of the table: it is never read or written.
constexpr auto kTicket = table("TicketModel",
    field("uuid", &TicketModel::uuid, "uuid", textForm),
    field("number", &TicketModel::number, "number", textForm),
    field("status", &TicketModel::status, "status", statusRule),
    field("type", &TicketModel::type, "type", typeRule),
    field("tableId", &TicketModel::tableId, {"tableId", "table_id"}, truncated),
    field("cashRegisterId", &TicketModel::cashRegisterId, {"cashRegisterId", "cash_register_id"}, truncated),
    field("ticketId", &TicketModel::ticketId, {"ticketId", "id"}, truncated),
    field("staffId", &TicketModel::staffId, "staffId", lenientInteger),
    field("clientId", &TicketModel::clientId, {"clientId", "client_id"}, truncated),
    field("completedType", &TicketModel::completedType, {"completedType", "completed_type"}, completedTypeRule),
    field("payType", &TicketModel::payType, {"payType", "pay_type"}, payTypeRule),
    field("payTypeCode", &TicketModel::payTypeCode, {"payTypeCode", "payType", "pay_type"}, textFormOptional),
    field("comment", &TicketModel::comment, "comment", words),
    field("discountPercent", &TicketModel::discountPercent, "discountPercent", lenientReal),
    field("price", &TicketModel::price, "price", lenientReal),
    field("bonusDiscount", &TicketModel::bonusDiscount, {"bonusDiscount", "bonus_discount"}, lenientReal),
    field("createdAt", &TicketModel::createdAt, {"createdAt", "created_at"}, textForm),
    field("closeAt", &TicketModel::closeAt, {"closeAt", "close_at"}, textFormOptional),
    field("fsAt", &TicketModel::fsAt, "fs_at", text),
    field("guests", &TicketModel::guests, "guests", listOf<TicketGuestModel>),
    field("refunds", &TicketModel::refunds, "refunds", listOf<TicketRefundModel>),
    field("runners", &TicketModel::runners, "runners", listOf<TicketRunnerModel>),
    field("staff", &TicketModel::staff, "staff", object<TicketStaffModel>));

}  // namespace
}  // namespace record

TicketModifierModel TicketModifierModel::fromJson(const QJsonObject& json) {
    TicketModifierModel out = record::kTicketModifier.fromJson(json);
    // Has to follow the table read, since it uses the modifierId found there: id 17 without a uuid
    // gives "mod_17". Reading the same JSON again gives the same uuid, but two such modifiers with
    // one id also share it, so it does not tell them apart.
    if (!json::present(json, "uuid")) out.uuid = QStringLiteral("mod_") + QString::number(out.modifierId);
    return out;
}
QJsonObject TicketModifierModel::toJson() const { return record::kTicketModifier.toJson(*this); }
QString TicketModifierModel::toString() const { return record::kTicketModifier.toString(*this); }

TicketProductModel TicketProductModel::fromJson(const QJsonObject& json) {
    const QJsonValue modifiers = json.value(QLatin1String("modifiers"));
    const QJsonValue alternative = json.value(QLatin1String("productModifiers"));
    // A null "modifiers" counts as missing, an empty array does not: with "modifiers": [] the
    // alternative is ignored and the line has no modifiers.
    if ((modifiers.isNull() || modifiers.isUndefined()) && !alternative.isNull() && !alternative.isUndefined()) {
        // The list is moved under the usual key in a copy, so the same table row reads it and the
        // caller's object stays as it was.
        QJsonObject normalized = json;
        normalized.insert(QLatin1String("modifiers"), alternative);
        return record::kTicketProduct.fromJson(normalized);
    }
    return record::kTicketProduct.fromJson(json);
}
QJsonObject TicketProductModel::toJson() const { return record::kTicketProduct.toJson(*this); }
QString TicketProductModel::toString() const { return record::kTicketProduct.toString(*this); }

TicketGuestModel TicketGuestModel::fromJson(const QJsonObject& json) { return record::kGuest.fromJson(json); }
QJsonObject TicketGuestModel::toJson() const { return record::kGuest.toJson(*this); }
QString TicketGuestModel::toString() const { return record::kGuest.toString(*this); }

TicketStaffModel TicketStaffModel::fromJson(const QJsonObject& json) { return record::kStaff.fromJson(json); }
QJsonObject TicketStaffModel::toJson() const { return record::kStaff.toJson(*this); }
QString TicketStaffModel::toString() const { return record::kStaff.toString(*this); }

TicketRunnerModel TicketRunnerModel::fromJson(const QJsonObject& json) { return record::kRunner.fromJson(json); }
QJsonObject TicketRunnerModel::toJson() const { return record::kRunner.toJson(*this); }
QString TicketRunnerModel::toString() const { return record::kRunner.toString(*this); }

TicketRefundProductModel TicketRefundProductModel::fromJson(const QJsonObject& json) {
    TicketRefundProductModel out = record::kRefundProduct.fromJson(json);
    // Replaces whatever the table left in the member. Only a JSON true counts, not 1 or "true"; a
    // missing key compares as undefined and so as false. One true is enough: false under one
    // spelling and true under the other gives true.
    out.returnToStock = json.value(QLatin1String("return_to_stock")) == QJsonValue(true) ||
                        json.value(QLatin1String("returnToStock")) == QJsonValue(true);
    return out;
}
QJsonObject TicketRefundProductModel::toJson() const { return record::kRefundProduct.toJson(*this); }
QString TicketRefundProductModel::toString() const { return record::kRefundProduct.toString(*this); }

TicketRefundModel TicketRefundModel::fromJson(const QJsonObject& json) { return record::kRefund.fromJson(json); }
QJsonObject TicketRefundModel::toJson() const { return record::kRefund.toJson(*this); }
QString TicketRefundModel::toString() const { return record::kRefund.toString(*this); }

// One "payType" key can feed two members: with no "payTypeCode" beside it, a code that names no
// TicketPayType leaves payType empty while payTypeCode still holds the text.
TicketModel TicketModel::fromJson(const QJsonObject& json) { return record::kTicket.fromJson(json); }
QJsonObject TicketModel::toJson() const { return record::kTicket.toJson(*this); }
QString TicketModel::toString() const {
    // The table leaves tableLabel out; the debug text shows it after tableId.
    const QString text = record::kTicket.toString(*this);
    // Ties this method to the table's text: the label goes in front of the first match, so the
    // cashRegisterId row must keep its name and its place right after tableId.
    const QString anchor = QStringLiteral(", cashRegisterId: ");
    // Replacing zero characters is an insertion; it works on a copy because replace changes the
    // string in place and text is const.
    return QString(text).replace(text.indexOf(anchor), 0,
                                 QStringLiteral(", tableLabel: ") + record::debugText(tableLabel));
}

// Gives a copy of the first match, so changes made to it do not reach the ticket.
std::optional<TicketGuestModel> TicketModel::guestByUuid(const QString& uuid) const {
    for (const TicketGuestModel& guest : guests)
        if (guest.uuid == uuid) return guest;
    return std::nullopt;
}

QList<TicketModel> TicketModel::parseListStrict(const QJsonArray& list) {
    // The quenla:: is needed, as the member of the same name hides the free template here.
    return quenla::parseListStrict<TicketModel>(QStringLiteral("ticket"), list, &TicketModel::fromJson);
}

size_t qHash(const TicketModifierModel& value, size_t seed) { return record::kTicketModifier.hash(value, seed); }
size_t qHash(const TicketProductModel& value, size_t seed) { return record::kTicketProduct.hash(value, seed); }
size_t qHash(const TicketGuestModel& value, size_t seed) { return record::kGuest.hash(value, seed); }
size_t qHash(const TicketStaffModel& value, size_t seed) { return record::kStaff.hash(value, seed); }
size_t qHash(const TicketRunnerModel& value, size_t seed) { return record::kRunner.hash(value, seed); }
size_t qHash(const TicketRefundProductModel& value, size_t seed) { return record::kRefundProduct.hash(value, seed); }
size_t qHash(const TicketRefundModel& value, size_t seed) { return record::kRefund.hash(value, seed); }
size_t qHash(const TicketModel& value, size_t seed) {
    // operator== compares tableLabel but the table does not know it, so it is mixed into the seed.
    // Without this, tickets that differ only in their label would still compare correctly but
    // share a hash.
    return record::kTicket.hash(value, detail::hashMix(seed, detail::hashOf(value.tableLabel)));
}

TicketCompletionLoyalty TicketCompletionLoyalty::fromJson(const QJsonObject& json) {
    TicketCompletionLoyalty out;
    out.pointsEarned = json::read<qint64>(json, "points_earned", json::integer);
    out.newBalance = json::read<qint64>(json, "new_balance", json::integer);
    // Checked for their kinds only.
    json::read<bool>(json, "tier_updated", json::flag);
    json::read<double>(json, "new_discount", json::number);
    json::read<QString>(json, "tier_name", json::text);
    return out;
}

// Local PAID against server OPEN is true. PAID against CANCELED is false, since both are final,
// and so is OPEN against PAID: an unfinished local copy never outranks.
bool localOutranksServer(TicketStatus local, TicketStatus server) { return isFinal(local) && !isFinal(server); }

void TicketModel::leaveTableUnlessDineIn() {
    // Not only dine-in tickets stop here: QR_SERVICE and a ticket without a type keep their table
    // too.
    if (type != TicketType::TAKEAWAY && type != TicketType::DELIVERY) return;
    tableId.reset();
    // The label goes together with the id, or the ticket would still show the name of a table it
    // has left.
    tableLabel.reset();
}

}  // namespace quenla
