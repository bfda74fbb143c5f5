/*
 * Turns a back-office customer record into a ClientModel and a new customer into a request body.
 * Reading goes field by field through the json readers; the phone falls back to the contacts, the
 * discount is held within its range and an unreadable creation time is dropped. Equality, hash and
 * text form work on the same set of fields, so a new field has to be added to the hash and the
 * text by hand, while the defaulted equality picks it up by itself.
 */
#include "data/models/client_model.h"

#include "core/errors/exceptions.h"
#include "core/utils/logger.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenla {

namespace {

std::optional<QString> clientText(const QJsonObject& json, const json::Keys& keys) {
    return json::read<QString>(json, keys, json::text);
}

// A "value" member of a contact: text, none when missing or null.
std::optional<QString> clientContactValue(const QJsonValue& contact) {
    if (!contact.isObject()) return std::nullopt;
    return json::read<QString>(contact.toObject(), "value", json::text);
}

// The phone of a "contacts" member: a list of {contact_type, value} or an object of numbers.
std::optional<QString> clientPhoneOfContacts(const QJsonValue& contacts) {
    if (contacts.isArray()) {
        const QJsonArray list = contacts.toArray();
        if (list.isEmpty()) return std::nullopt;
        for (const QJsonValue& contact : list) {
            if (!contact.isObject()) continue;
            // The type must be exactly "PHONE"; another case does not match.
            if (contact.toObject().value(QStringLiteral("contact_type")) != QJsonValue(QStringLiteral("PHONE"))) continue;
            // The first contact marked as a phone decides: when it has no value the search ends
            // there, and the first contact of the list is used instead.
            if (std::optional<QString> value = clientContactValue(contact)) return value;
            break;
        }
        // No phone marked: the first contact, whatever it is.
        return clientContactValue(list.first());
    }
    if (contacts.isObject()) {
        const QJsonObject map = contacts.toObject();
        if (map.isEmpty()) return std::nullopt;
        // A "phone" member wins over the key order; with only "mobile" and "home" present, "home"
        // is taken because it sorts first.
        if (std::optional<QString> phone = clientText(map, "phone")) return phone;
        // Qt keeps members sorted by key: "first" is the first in that order.
        const QJsonValue first = map.begin().value();
        if (first.isNull() || first.isUndefined()) return std::nullopt;
        return json::textForm(first);
    }
    return std::nullopt;
}

// ISO-8601; a time without a zone is the server's UTC.
std::optional<QDateTime> clientDateTime(const QJsonValue& value) {
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    // This relabels the clock reading and does not convert it: "2025-03-14T18:30:00" becomes 18:30
    // UTC whatever the till's zone. A text with "Z" or an offset does not parse as local time and
    // keeps what it names.
    if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeSpec(Qt::UTC);
    return parsed;
}

// Dart-like numbers in the text form: 5 as "5.0".
QString clientNumberForm(double value) {
    // Whole numbers from 1e15 up take the shortest form below, as do fractions: 12.5 stays "12.5".
    if (value == std::trunc(value) && std::abs(value) < 1e15) return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString clientOrNull(const std::optional<QString>& value) { return value.value_or(QStringLiteral("null")); }

const Logger kClientModelLog(QStringLiteral("ClientModel"));

// A personal discount is a percent of the sale: one outside 0..100 is read as its limit.
double clientPercent(double percent, qint64 id) {
    // 120 is held at 100 and -5 at 0, each with a warning; a value already in range passes
    // unchanged and silently.
    const double held = std::clamp(percent, 0.0, 100.0);
    if (held != percent)
        kClientModelLog.warning(QStringLiteral("client %1: personal discount %2 %% read as %3 %%")
                               .arg(id)
                               .arg(clientNumberForm(percent), clientNumberForm(held)));
    return held;
}

}  // namespace

std::optional<ClientSex> clientSexFromString(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString lower = text->toLower();
    if (lower == QLatin1String("male") || lower == QLatin1String("m")) return ClientSex::male;
    if (lower == QLatin1String("female") || lower == QLatin1String("f")) return ClientSex::female;
    if (lower == QLatin1String("other")) return ClientSex::other;
    return std::nullopt;
}

QString clientSexName(ClientSex sex) {
    switch (sex) {
    case ClientSex::male: return QStringLiteral("male");
    case ClientSex::female: return QStringLiteral("female");
    case ClientSex::other: break;
    }
    return QStringLiteral("other");
}

QString toString(ClientSex sex) { return QStringLiteral("ClientSex.") + clientSexName(sex); }

ClientModel ClientModel::fromJson(const QJsonObject& json) {
    ClientModel client;
    const std::optional<qint64> id = json::read<qint64>(json, "id", json::integer);
    // The next line dereferences the id, so missingKey has to throw and must not return.
    if (!id) json::missingKey(QStringLiteral("id"));
    client.id = *id;
    client.name = clientText(json, {"firstName", "name"}).value_or(QString());
    client.surname = clientText(json, {"lastName", "surname"});
    client.phone = clientText(json, "phone");
    // The contacts are consulted only when no phone was read from the record itself.
    if (!client.phone) client.phone = clientPhoneOfContacts(json.value(QStringLiteral("contacts")));
    client.email = clientText(json, "email");
    client.uuid = clientText(json, "uuid");
    client.sex = clientSexFromString(clientText(json, "sex"));
    const double discount =
        json::read<double>(json, {"personal_discount", "personalDiscount", "discount"}, json::number).value_or(0);
    // Needs client.id to be set already, since the warning names the customer by it.
    client.personalDiscount = clientPercent(discount, client.id);
    client.bonusPoints = json::read<qint64>(json, {"bonus_points", "bonusPoints"}, json::truncated).value_or(0);
    client.comment = clientText(json, "comment");
    client.balance = json::read<double>(json, "balance", json::number).value_or(0);
    // A creation time that does not parse leaves createdAt unset and does not fail the whole
    // record.
    if (const std::optional<QJsonValue> created = json::present(json, {"createdAt", "created_at"}))
        client.createdAt = clientDateTime(*created);
    return client;
}

QString ClientModel::toString() const {
    // Texts are appended and not passed through arg, so a "%1" in a name or comment stays as
    // typed. The sex needs the qualified quenla::toString because this member function hides the
    // free one.
    const QStringList fields{
        QStringLiteral("id: %1").arg(id),
        QStringLiteral("name: ") + name,
        QStringLiteral("surname: ") + clientOrNull(surname),
        QStringLiteral("phone: ") + clientOrNull(phone),
        QStringLiteral("email: ") + clientOrNull(email),
        QStringLiteral("uuid: ") + clientOrNull(uuid),
        QStringLiteral("sex: ") + (sex ? quenla::toString(*sex) : QStringLiteral("null")),
        QStringLiteral("personalDiscount: ") + clientNumberForm(personalDiscount),
        QStringLiteral("bonusPoints: %1").arg(bonusPoints),
        QStringLiteral("comment: ") + clientOrNull(comment),
        QStringLiteral("balance: ") + clientNumberForm(balance),
        QStringLiteral("createdAt: ") +
            (createdAt ? createdAt->toString(Qt::ISODateWithMs) : QStringLiteral("null")),
    };
    return QStringLiteral("ClientModel(") + fields.join(QStringLiteral(", ")) + u')';
}

QString ClientModel::fullName() const {
    QStringList parts;
    if (!name.isEmpty()) parts << name;
    if (surname && !surname->isEmpty()) parts << *surname;
    return parts.join(u' ');
}

// Equal clients must hash alike, so this covers the fields that the defaulted equality compares.
// The creation time goes in as its instant, because QDateTime equality also compares instants:
// 18:30 at +02:00 and 16:30 UTC are equal and hash the same.
size_t qHash(const ClientModel& c, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    // The marker gives an absent text another input than an empty one or the literal word "null",
    // which equality also keeps apart.
    const auto text = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("\x01null")); };
    seed = combine(seed, c.id);
    seed = combine(seed, c.name);
    seed = combine(seed, text(c.surname));
    seed = combine(seed, text(c.phone));
    seed = combine(seed, text(c.email));
    seed = combine(seed, text(c.uuid));
    // -1 stands for no sex, as the enum's own values start at 0.
    seed = combine(seed, c.sex ? int(*c.sex) : -1);
    seed = combine(seed, c.personalDiscount);
    seed = combine(seed, c.bonusPoints);
    seed = combine(seed, text(c.comment));
    seed = combine(seed, c.balance);
    seed = combine(seed, c.createdAt ? c.createdAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    return seed;
}

// The two names and the phone are written even when empty; the other members depend on their
// value.
QJsonObject CreateClientPayload::toJson() const {
    QJsonObject json;
    json.insert(QStringLiteral("firstName"), firstName);
    json.insert(QStringLiteral("lastName"), lastName);
    json.insert(QStringLiteral("phone"), phone);
    // The sex is sent under "gender", although fromJson reads it from "sex".
    if (sex) json.insert(QStringLiteral("gender"), clientSexName(*sex));
    // A discount set to 0 is still written, since the test is for presence. It goes out as given;
    // only fromJson holds it within 0 to 100.
    if (personalDiscount) json.insert(QStringLiteral("personalDiscount"), *personalDiscount);
    if (comment && !comment->isEmpty()) json.insert(QStringLiteral("comment"), *comment);
    if (marketingConsent) json.insert(QStringLiteral("marketingConsent"), true);
    return json;
}

}  // namespace quenla
