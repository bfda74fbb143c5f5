/*
 * Reads and writes the till's printer records. members() lists a device's keys and values once, in
 * order; toJson, toJsonText and toString walk that list, and qHash hashes the resulting text, so a
 * field added there reaches all four. fromJson is the way back and needs its own line for a new
 * field. Statuses pass through one table of names in both directions.
 */
#include "data/models/pos_printer_device.h"

#include "core/errors/exceptions.h"
#include "data/models/json_fields.h"
#include "data/models/record_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <utility>

namespace quenla {

namespace {

using Members = QList<std::pair<QString, QJsonValue>>;

// A PrinterStatus without a row here is written as an empty text, which fromJson then refuses as
// unknown, so a new value needs its row.
const QList<std::pair<PrinterStatus, QString>>& statusNames() {
    static const QList<std::pair<PrinterStatus, QString>> names{
        {PrinterStatus::disconnected, QStringLiteral("disconnected")},
        {PrinterStatus::connecting, QStringLiteral("connecting")},
        {PrinterStatus::connected, QStringLiteral("connected")},
        {PrinterStatus::printing, QStringLiteral("printing")},
        {PrinterStatus::error, QStringLiteral("error")},
    };
    return names;
}

// Written with its UTC offset, so that reading it back is exact.
QString timeText(const QDateTime& time) {
    // A plain local time prints in ISO form without an offset. Moving it to a fixed offset adds
    // one, as in 2024-05-01T12:00:00.000+03:00.
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The order of this list is the key order of toJsonText and toString, and through the text it also
// shapes the hash. Absent values stay in as null, so their keys remain; systemName alone is left
// out when not set.
Members members(const PosPrinterDevice& d) {
    QJsonArray workShops;
    for (const PrinterWorkshop& link : d.workShops) workShops.append(link.toJson());
    Members out{
        {QStringLiteral("id"), d.id},
        {QStringLiteral("name"), d.name},
        {QStringLiteral("connectionType"), printerConnectionTypeName(d.connectionType)},
        {QStringLiteral("address"), json::orNull(d.address)},
        {QStringLiteral("port"), d.port ? QJsonValue(*d.port) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), printerStatusName(d.status)},
        {QStringLiteral("errorMessage"), json::orNull(d.errorMessage)},
        {QStringLiteral("isDefault"), d.isDefault},
        {QStringLiteral("lastConnected"),
         d.lastConnected ? QJsonValue(timeText(*d.lastConnected)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("printTicket"), d.printTicket},
        {QStringLiteral("workShops"), workShops},
        {QStringLiteral("printRunnerComment"), d.printRunnerComment},
        {QStringLiteral("printerWidthMM"), d.printerWidthMM},
        {QStringLiteral("isAvailable"), json::orNull(d.isAvailable)},
        {QStringLiteral("useCyrillicImages"), d.useCyrillicImages},
        {QStringLiteral("compactMode"), d.compactMode},
    };
    if (d.systemName) out.append({QStringLiteral("systemName"), *d.systemName});
    return out;
}

QString shown(const QJsonValue& value) {
    if (value.isNull()) return QStringLiteral("null");
    return json::textForm(value);
}

}  // namespace

QString printerStatusName(PrinterStatus status) {
    for (const auto& [value, name] : statusNames())
        if (value == status) return name;
    return {};
}

std::optional<PrinterStatus> printerStatusFromName(const QString& name) {
    for (const auto& [value, text] : statusNames())
        if (text == name) return value;
    return std::nullopt;
}

PrinterWorkshop PrinterWorkshop::fromJson(const QJsonObject& json) {
    PrinterWorkshop out;
    const auto id = json::read<qint64>(json, "workShopId", json::truncated);
    // missingKey has to throw: the next line dereferences the optional without another check.
    if (!id) json::missingKey(QStringLiteral("workShopId"));
    out.workShopId = *id;
    out.active = json::read<bool>(json, "active", json::flag).value_or(false);
    return out;
}

QJsonObject PrinterWorkshop::toJson() const {
    return {{QStringLiteral("workShopId"), workShopId}, {QStringLiteral("active"), active}};
}

QString PrinterWorkshop::toString() const {
    return QStringLiteral("PrinterWorkshop(workShopId: %1, active: %2)")
        .arg(QString::number(workShopId), active ? QStringLiteral("true") : QStringLiteral("false"));
}

size_t qHash(const PrinterWorkshop& value, size_t seed) {
    return detail::hashMix(seed, detail::hashMix(::qHash(value.workShopId), ::qHash(value.active)));
}

// id, name and connectionType must be there. An unknown connectionType, an unknown status or an
// unreadable lastConnected throws FormatException. Absent flags read as false, except
// printRunnerComment, which reads as true, and isAvailable, which stays empty so that "not known"
// differs from false. An absent width reads as 80.
PosPrinterDevice PosPrinterDevice::fromJson(const QJsonObject& json) {
    PosPrinterDevice d;
    // Relies on missingKey throwing, since the value is dereferenced right after it.
    const auto required = [&](const char* key) {
        const auto value = json::read<QString>(json, key, json::text);
        if (!value) json::missingKey(QString::fromLatin1(key));
        return *value;
    };
    d.id = required("id");
    d.name = required("name");
    const QString type = required("connectionType");
    const auto connectionType = printerConnectionTypeFromName(type);
    if (!connectionType) throw FormatException(QStringLiteral("Unknown connectionType \"%1\"").arg(type));
    d.connectionType = *connectionType;
    d.address = json::read<QString>(json, "address", json::text);
    d.port = json::read<qint64>(json, "port", json::truncated);
    // No status leaves the struct's disconnected in place.
    if (const auto status = json::read<QString>(json, "status", json::text)) {
        const auto known = printerStatusFromName(*status);
        if (!known) throw FormatException(QStringLiteral("Unknown status \"%1\"").arg(*status));
        d.status = *known;
    }
    d.errorMessage = json::read<QString>(json, "errorMessage", json::text);
    d.isDefault = json::read<bool>(json, "isDefault", json::flag).value_or(false);
    if (const auto text = json::read<QString>(json, "lastConnected", json::text)) {
        // Text with an offset keeps it; text without one is taken as local time.
        const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (!time.isValid()) throw FormatException(QStringLiteral("Unreadable lastConnected \"%1\"").arg(*text));
        d.lastConnected = time;
    }
    d.printTicket = json::read<bool>(json, "printTicket", json::flag).value_or(false);
    if (const auto links = json::present(json, "workShops"))
        d.workShops = record::listOf<PrinterWorkshop>(*links, QStringLiteral("workShops"));
    d.printRunnerComment = json::read<bool>(json, "printRunnerComment", json::flag).value_or(true);
    d.printerWidthMM = json::read<qint64>(json, "printerWidthMM", json::truncated).value_or(80);
    d.isAvailable = json::read<bool>(json, "isAvailable", json::flag);
    d.useCyrillicImages = json::read<bool>(json, "useCyrillicImages", json::flag).value_or(false);
    d.compactMode = json::read<bool>(json, "compactMode", json::flag).value_or(false);
    d.systemName = json::read<QString>(json, "systemName", json::text);
    return d;
}

QJsonObject PosPrinterDevice::toJson() const {
    QJsonObject out;
    // QJsonObject sorts its keys, so the order of members() is lost here; toJsonText is the one
    // that keeps it.
    for (const auto& [key, value] : members(*this)) out.insert(key, value);
    return out;
}

QByteArray PosPrinterDevice::toJsonText() const {
    QByteArray text("{");
    bool first = true;
    for (const auto& [key, value] : members(*this)) {
        if (!first) text += ',';
        first = false;
        // Each pair is serialised as an object of its own, which leaves the escaping to Qt.
        // Cutting the first and last character then turns {"id":"p1"} into "id":"p1". This needs
        // the Compact form, where the braces are exactly the outermost two characters.
        const QByteArray pair = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
        text += pair.mid(1, pair.size() - 2);
    }
    return text + '}';
}

QString PosPrinterDevice::toString() const {
    QStringList parts;
    for (const auto& [key, value] : members(*this)) {
        if (key == QLatin1String("workShops")) {
            QStringList links;
            // The links are printed from the device's own list, not from the JSON array that
            // members() made of them.
            for (const PrinterWorkshop& link : workShops) links << link.toString();
            parts << key + QStringLiteral(": [") + links.join(QStringLiteral(", ")) + u']';
        } else {
            parts << key + QStringLiteral(": ") + shown(value);
        }
    }
    return QStringLiteral("PosPrinterDevice(") + parts.join(QStringLiteral(", ")) + u')';
}

size_t qHash(const PosPrinterDevice& value, size_t seed) {
    // Needs the fixed key order of toJsonText. Two lastConnected values for the same moment but
    // with different offsets compare equal, and timeText brings both to the same local text, so
    // they add the same to the hash.
    return detail::hashMix(seed, ::qHash(value.toJsonText()));
}

}  // namespace quenla
