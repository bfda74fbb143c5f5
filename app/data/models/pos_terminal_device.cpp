/*
 * Converts card-terminal devices to and from JSON, judges a terminal's answer to a purchase, and
 * gives these types and the purchase request their text and hash. Enums pass through name tables
 * shared by reading and writing. A raw answer enters through
 * PosTerminalPurchaseResponse::fromJson, which settles success and the error text; fieldsJson and
 * fromFieldsJson then carry the settled response out and back without judging it again.
 * kResponseTexts drives all of these and the hash, so a text field added to it takes part in each.
 * Both readers mask the card number and drop the track before returning.
 */
#include "data/models/pos_terminal_device.h"

#include "core/utils/outside_text.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"

#include <QHash>
#include <QJsonDocument>

#include <array>
#include <utility>

namespace quenla {

using ::qHash;

namespace {

// These tables pair enum values with their words in JSON. A value without a row is written as an
// empty text, and a record holding a word that is no longer listed reads as the fallback, so
// renaming a word changes how existing records are read.
constexpr std::array kProviders{std::pair{PosTerminalProvider::privatbank, "privatbank"},
                                std::pair{PosTerminalProvider::abank, "abank"},
                                std::pair{PosTerminalProvider::pumb, "pumb"},
                                std::pair{PosTerminalProvider::ssi, "ssi"}};
constexpr std::array kConnectionTypes{std::pair{PosTerminalConnectionType::bluetooth, "bluetooth"},
                                      std::pair{PosTerminalConnectionType::network, "network"},
                                      std::pair{PosTerminalConnectionType::usb, "usb"}};
constexpr std::array kStatuses{std::pair{PosTerminalStatus::disconnected, "disconnected"},
                               std::pair{PosTerminalStatus::connecting, "connecting"},
                               std::pair{PosTerminalStatus::connected, "connected"},
                               std::pair{PosTerminalStatus::error, "error"}};

template <class E, size_t N>
QString nameIn(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return QString::fromLatin1(name);
    return {};
}

// The first value whose wire name equals the text; anything else gives the fallback.
template <class E, size_t N>
E fromWire(const std::array<std::pair<E, const char*>, N>& table, const QJsonValue& value, E fallback) {
    if (!value.isString()) return fallback;
    const QString text = value.toString();
    // The match is exact: "USB" is not "usb" and gives the fallback.
    for (const auto& [v, name] : table)
        if (text == QLatin1String(name)) return v;
    return fallback;
}

std::optional<QString> optionalText(const QJsonObject& json, const char* key) {
    return json::read<QString>(json, key, json::text);
}

// Local time written with its UTC offset, so reading it back gives the same moment.
QString isoWithOffset(const QDateTime& moment) {
    // The ISO text of a plain local time has no offset, so a change of time zone between writing
    // and reading would shift the moment. With a fixed offset, 09:00 UTC in a +03:00 zone is
    // written as 12:00:00.000+03:00.
    const QDateTime local = moment.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Text that neither ISO form can read counts as absent instead of failing the device. The result
// is in local time: 2024-05-01T09:00:00Z becomes 12:00 where the offset is +03:00.
std::optional<QDateTime> readMoment(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    const QString text = json::textForm(value).trimmed();
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toLocalTime();
}

QJsonValue orNull(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The seed is shifted into the sum as well as XORed with it, so the order of mixing matters:
// callers must feed the parts in a fixed order.
size_t mix(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

template <class T>
size_t hashOptional(const std::optional<T>& value) {
    // An absent value hashes as 0, while a present one is mixed with seed 1, which helps to tell
    // an empty text from none.
    return value ? mix(1, qHash(*value)) : 0;
}

}  // namespace

QString wireName(PosTerminalProvider value) { return nameIn(kProviders, value); }
QString wireName(PosTerminalConnectionType value) { return nameIn(kConnectionTypes, value); }
QString wireName(PosTerminalStatus value) { return nameIn(kStatuses, value); }

QString label(PosTerminalProvider value) {
    // Names for display; the JSON words come from wireName. There is no default case, so a
    // compiler that checks enum switches can point out a provider left out here.
    switch (value) {
    case PosTerminalProvider::privatbank: return QStringLiteral("Privatbank");
    case PosTerminalProvider::abank: return QStringLiteral("A-Bank");
    case PosTerminalProvider::pumb: return QStringLiteral("PUMB");
    case PosTerminalProvider::ssi: return QStringLiteral("SSI");
    }
    return {};
}

QString toString(PosTerminalProvider value) { return QStringLiteral("PosTerminalProvider.") + wireName(value); }
QString toString(PosTerminalConnectionType value) {
    return QStringLiteral("PosTerminalConnectionType.") + wireName(value);
}
QString toString(PosTerminalStatus value) { return QStringLiteral("PosTerminalStatus.") + wireName(value); }

// An absent or unknown provider, connection type or status does not fail the record: it reads as
// privatbank, network or disconnected. An absent id or name keeps the struct's initial value.
PosTerminalDevice PosTerminalDevice::fromJson(const QJsonObject& json) {
    PosTerminalDevice device;
    if (auto id = optionalText(json, "id")) device.id = *id;
    if (auto name = optionalText(json, "name")) device.name = *name;
    device.provider = fromWire(kProviders, json.value(QStringLiteral("provider")), PosTerminalProvider::privatbank);
    device.connectionType =
        fromWire(kConnectionTypes, json.value(QStringLiteral("connectionType")), PosTerminalConnectionType::network);
    device.status = fromWire(kStatuses, json.value(QStringLiteral("status")), PosTerminalStatus::disconnected);
    device.host = optionalText(json, "host");
    device.port = json::read<qint64>(json, "port", json::integer);
    device.macAddress = optionalText(json, "macAddress");
    device.terminalId = optionalText(json, "terminalId");
    device.merchantId = optionalText(json, "merchantId");
    device.lastConnected = readMoment(json.value(QStringLiteral("lastConnected")));
    return device;
}

QJsonObject PosTerminalDevice::toJson() const {
    // Absent optionals are written as null, so each device has the same set of keys.
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("provider"), wireName(provider)},
        {QStringLiteral("connectionType"), wireName(connectionType)},
        {QStringLiteral("status"), wireName(status)},
        {QStringLiteral("host"), json::orNull(host)},
        {QStringLiteral("port"), orNull(port)},
        {QStringLiteral("macAddress"), json::orNull(macAddress)},
        {QStringLiteral("terminalId"), json::orNull(terminalId)},
        {QStringLiteral("merchantId"), json::orNull(merchantId)},
        {QStringLiteral("lastConnected"),
         lastConnected ? QJsonValue(isoWithOffset(*lastConnected)) : QJsonValue(QJsonValue::Null)},
    };
}

// The address has to suit the connection: a host counts only for a network terminal, a MAC address
// only for a Bluetooth one. Host "pos1" with port 2000 gives "pos1:2000", and "pos1" alone without
// a port. A USB terminal gives "Unknown" even when a host is stored.
QString PosTerminalDevice::displayAddress() const {
    if (connectionType == PosTerminalConnectionType::network && host && !host->isEmpty())
        return port ? *host + QLatin1Char(':') + QString::number(*port) : *host;
    if (connectionType == PosTerminalConnectionType::bluetooth && macAddress && !macAddress->isEmpty())
        return *macAddress;
    return QStringLiteral("Unknown");
}

QString PosTerminalDevice::toString() const {
    const auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    // The quenla:: qualifier is needed on the enum calls: inside this method a bare toString means
    // the member, which takes no argument and hides the free functions.
    return QStringLiteral("PosTerminalDevice(id: ") + id + QStringLiteral(", name: ") + name +
           QStringLiteral(", provider: ") + quenla::toString(provider) + QStringLiteral(", connectionType: ") +
           quenla::toString(connectionType) + QStringLiteral(", status: ") + quenla::toString(status) +
           QStringLiteral(", host: ") + opt(host) + QStringLiteral(", port: ") +
           (port ? QString::number(*port) : QStringLiteral("null")) + QStringLiteral(", macAddress: ") +
           opt(macAddress) + QStringLiteral(", terminalId: ") + opt(terminalId) + QStringLiteral(", merchantId: ") +
           opt(merchantId) + QStringLiteral(", lastConnected: ") +
           (lastConnected ? isoWithOffset(*lastConnected) : QStringLiteral("null")) + QLatin1Char(')');
}

size_t qHash(const PosTerminalDevice& v, size_t seed) {
    // The type's name goes in first, so two types with equal parts start from different values.
    // Enums are hashed as their int.
    size_t h = mix(seed, qHash(QStringLiteral("PosTerminalDevice")));
    for (size_t part : {qHash(v.id), qHash(v.name), qHash(int(v.provider)), qHash(int(v.connectionType)),
                        qHash(int(v.status)), hashOptional(v.host), hashOptional(v.port), hashOptional(v.macAddress),
                        hashOptional(v.terminalId), hashOptional(v.merchantId), hashOptional(v.lastConnected)})
        h = mix(h, part);
    return h;
}

QString PosTerminalPurchaseRequest::toString() const {
    const auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("PosTerminalPurchaseRequest(amount: ") + amount + QStringLiteral(", ticketNumber: ") +
           opt(ticketNumber) + QStringLiteral(", orderId: ") + opt(orderId) + QLatin1Char(')');
}

size_t qHash(const PosTerminalPurchaseRequest& v, size_t seed) {
    size_t h = mix(seed, qHash(QStringLiteral("PosTerminalPurchaseRequest")));
    for (size_t part : {qHash(v.amount), hashOptional(v.ticketNumber), hashOptional(v.orderId)}) h = mix(h, part);
    return h;
}

namespace {

using Response = PosTerminalPurchaseResponse;

// The text fields in declaration order, each under its own name.
constexpr std::array<std::pair<const char*, std::optional<QString> Response::*>, 30> kResponseTexts{{
    {"errorMessage", &Response::errorMessage},
    {"responseCode", &Response::responseCode},
    {"approvalCode", &Response::approvalCode},
    {"rrn", &Response::rrn},
    {"rrnExt", &Response::rrnExt},
    {"invoiceNumber", &Response::invoiceNumber},
    {"captureReference", &Response::captureReference},
    {"trnStatus", &Response::trnStatus},
    {"amount", &Response::amount},
    {"discount", &Response::discount},
    {"pan", &Response::pan},
    {"cardHolderName", &Response::cardHolderName},
    {"cardExpiryDate", &Response::cardExpiryDate},
    {"posEntryMode", &Response::posEntryMode},
    {"paymentSystem", &Response::paymentSystem},
    {"bankAcquirer", &Response::bankAcquirer},
    {"issuerName", &Response::issuerName},
    {"receipt", &Response::receipt},
    {"terminalId", &Response::terminalId},
    {"merchantId", &Response::merchantId},
    {"date", &Response::date},
    {"time", &Response::time},
    {"posConditionCode", &Response::posConditionCode},
    {"processingCode", &Response::processingCode},
    {"signVerif", &Response::signVerif},
    {"txnType", &Response::txnType},
    {"adv", &Response::adv},
    {"adv2p", &Response::adv2p},
    {"track1", &Response::track1},
    {"hstFld63Sf89", &Response::hstFld63Sf89},
}};

// A value as text; missing and null are absent.
std::optional<QString> textOf(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return json::textForm(value);
}

}  // namespace

// The message is kept word for word, so a failure made with one of the class's constants can be
// recognised by the equality checks at the end.
PosTerminalPurchaseResponse PosTerminalPurchaseResponse::failure(const QString& message) {
    PosTerminalPurchaseResponse response;
    response.errorMessage = message;
    return response;
}

// The payment fields are looked up under "params"; the error flag is read from the top level, and
// the code and error description may come from either. A "params" that is there but not null goes
// through json::object.
PosTerminalPurchaseResponse PosTerminalPurchaseResponse::fromJson(const QJsonObject& m) {
    const QJsonValue paramsValue = m.value(QStringLiteral("params"));
    std::optional<QJsonObject> p;
    // Without "params" each param() lookup comes back empty, leaving the verdict to the top-level
    // code and error flag.
    if (!paramsValue.isNull() && !paramsValue.isUndefined()) p = json::object(paramsValue, QStringLiteral("params"));
    const auto param = [&p](const char* key) -> std::optional<QString> {
        return p ? textOf(p->value(QLatin1String(key))) : std::nullopt;
    };

    const QJsonValue errorValue = m.value(QStringLiteral("error"));
    // Only the boolean true or the exact text "true" raises the flag; "True" or the number 1 does
    // not.
    const bool errorFlag =
        (errorValue.isBool() && errorValue.toBool()) || (errorValue.isString() && errorValue.toString() == QLatin1String("true"));

    QString code;
    // The first one present wins: "params" before the top level, responseCode before code. Only
    // missing and null count as absent, so an empty responseCode still ends the search and leaves
    // no code.
    if (auto c = param("responseCode")) code = *c;
    else if (auto c2 = param("code")) code = *c2;
    else if (auto c3 = textOf(m.value(QStringLiteral("responseCode")))) code = *c3;
    else if (auto c4 = textOf(m.value(QStringLiteral("code")))) code = *c4;
    const bool codeApproves = code == QLatin1String("0000") || code == QLatin1String("00") || code == QLatin1String("0");

    const QString status = param("trnStatus").value_or(QString());
    // A status can only veto. An absent or empty one, "0", "1" and "approved" in any case leave
    // the verdict to the code and the approval.
    const bool statusDeclines = !status.isEmpty() && status != QLatin1String("0") && status != QLatin1String("1") &&
                                status.toLower() != QLatin1String("approved");
    const auto approval = param("approvalCode");
    const auto rrn = param("rrn");
    // Approval code and rrn must both be filled to stand in for an approving code.
    const bool authorised = approval && !approval->isEmpty() && rrn && !rrn->isEmpty();

    PosTerminalPurchaseResponse r;
    // The loop copies the raw values, pan and track1 included, so the lines that mask, clear or
    // replace fields must stay after it.
    for (const auto& [key, member] : kResponseTexts) r.*member = param(key);
    // No record keeps a whole card number: the number masked, the track (which holds it) dropped.
    r.pan = maskCardNumber(r.pan);
    r.track1.reset();
    // Code "0000" with trnStatus "2" is no success, because the status vetoes it. No code and no
    // status, but a filled approval code and rrn, is one.
    r.success = !errorFlag && (codeApproves || authorised) && !statusDeclines;
    // With the flag raised, the top-level description goes before the one in "params", and the
    // text stays absent when neither exists. Otherwise success clears what the loop copied, a
    // refusal quotes the code, and no code at all gives the constant that outcomeUnknown looks
    // for.
    if (errorFlag) {
        r.errorMessage = textOf(m.value(QStringLiteral("errorDescription")));
        if (!r.errorMessage) r.errorMessage = param("errorDescription");
    } else if (r.success) {
        r.errorMessage = std::nullopt;
    } else if (!code.isEmpty()) {
        r.errorMessage = QStringLiteral("Transaction declined: ") + code;
    } else {
        r.errorMessage = QString::fromLatin1(kOutcomeUnknown);
    }
    // The terminal's words, cut where they come in.
    if (r.errorMessage) r.errorMessage = boundedText(*r.errorMessage);
    // Replaces the loop's value, which came from "params" alone, with the code chosen above. It is
    // set even when empty, so after this reader responseCode is always present.
    r.responseCode = code;
    // The raw answer has the merchant under "merchant"; "merchantId" is the key of fieldsJson.
    // Whatever the loop found is replaced, by nothing if "merchant" is absent.
    r.merchantId = param("merchant");
    return r;
}

// Absent fields are left out, not written as null, so fromFieldsJson brings them back absent while
// an empty text stays an empty text.
QJsonObject PosTerminalPurchaseResponse::fieldsJson() const {
    QJsonObject out{{QStringLiteral("success"), success}};
    for (const auto& [key, member] : kResponseTexts)
        if (this->*member) out.insert(QLatin1String(key), *(this->*member));
    return out;
}

// Reads what fieldsJson wrote and takes the verdict as it stands. A missing or non-boolean
// "success" reads as false, and a field that is not text is left absent.
PosTerminalPurchaseResponse PosTerminalPurchaseResponse::fromFieldsJson(const QJsonObject& fields) {
    PosTerminalPurchaseResponse r;
    r.success = fields.value(QStringLiteral("success")).toBool();
    for (const auto& [key, member] : kResponseTexts) {
        const QJsonValue v = fields.value(QLatin1String(key));
        if (v.isString()) r.*member = v.toString();
    }
    // The loop fills pan and track1 from their table rows, so the masking is repeated here for
    // records that hold them whole.
    r.pan = maskCardNumber(r.pan);
    r.track1.reset();
    return r;
}

QString PosTerminalPurchaseResponse::toString() const {
    // Fields can also be set directly, without passing either reader, so the text is made through
    // cardSafeText and not from the members themselves.
    return QStringLiteral("PosTerminalPurchaseResponse") + cardSafeText(fieldsJson());
}

size_t qHash(const PosTerminalPurchaseResponse& v, size_t seed) {
    size_t h = mix(seed, qHash(QStringLiteral("PosTerminalPurchaseResponse")));
    h = mix(h, qHash(v.success));
    // An absent field still mixes in its 0, keeping each field's place, so the same text under
    // another name leads to another hash.
    for (const auto& [key, member] : kResponseTexts) h = mix(h, hashOptional(v.*member));
    return h;
}

// Like the two checks below, this compares the whole message with a constant, so a message with
// anything added is not recognised. An absent message equals none of them.
bool earlierSaleUnresolved(const PosTerminalPurchaseResponse& response) {
    return !response.success &&
           response.errorMessage == QLatin1String(PosTerminalPurchaseResponse::kEarlierSaleUnresolved);
}

bool approvedOtherAmount(const PosTerminalPurchaseResponse& response) {
    return !response.success && response.errorMessage == QLatin1String(PosTerminalPurchaseResponse::kApprovedOtherAmount);
}

bool outcomeUnknown(const PosTerminalPurchaseResponse& response) {
    // fromJson gives this message to an answer that is no success and has neither a raised error
    // flag nor a code.
    return !response.success && response.errorMessage == QLatin1String(PosTerminalPurchaseResponse::kOutcomeUnknown);
}

}  // namespace quenla
