/*
 * Turns the text printed by the system's printer queries into row maps, and those rows into USB
 * printer devices. parseRows tries Qt's JSON parser first; only text which that parser refuses
 * goes to the hand-written splitter, which cuts at top-level commas and checks little else. The
 * two device builders then read the rows by key and find the vendor and product ids inside free
 * text. They share the caller's `taken` set, so for one id pair the builder that runs first
 * decides the name.
 */
#include "services/printing/printer_rows.h"

#include "core/utils/logger.h"
#include "services/printing/print_text.h"
#include "services/printing/usb_ids.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <array>

namespace quenla {

namespace {

QVariantMap parseJsonObject(const QString& input);

// Adds one `key:value` member to the map. A member without a colon is dropped, and a repeated key
// replaces the earlier value.
void parseKeyValue(const QString& member, QVariantMap& map) {
    // The first colon ends the key, so a value may hold more of them: `"Port":"a:b"` gives the key
    // Port and the value `"a:b"`.
    const qsizetype colon = member.indexOf(u':');
    if (colon < 0) return;
    QString key = member.left(colon).trimmed();
    if (key.startsWith(u'"')) key.remove(0, 1);
    if (key.endsWith(u'"')) key.chop(1);
    const QString value = member.mid(colon + 1).trimmed();
    if (value == QLatin1String("null")) {
        // The key stays in the map with an invalid value, which text() later treats like a missing
        // key.
        map.insert(key, QVariant());
    } else if (value == QLatin1String("true") || value == QLatin1String("false")) {
        map.insert(key, value == QLatin1String("true"));
    } else if (value.startsWith(u'"')) {
        QString text = value.mid(1);
        if (text.endsWith(u'"')) text.chop(1);
        map.insert(key, text);
    } else {
        // Whole numbers are tried first so that they stay integers: 3 becomes a qlonglong and 3.5
        // a double. A whole number too large for qlonglong falls to double, and a nested object or
        // array fits neither and is kept as raw text.
        bool whole = false;
        const qlonglong integer = value.toLongLong(&whole);
        bool real = false;
        const double number = value.toDouble(&real);
        if (whole) map.insert(key, integer);
        else if (real) map.insert(key, number);
        else map.insert(key, value);
    }
}

// Either outer brace may be absent. In `"a":1,"b":[2,3]` the comma at index 5 ends the first
// member; the one inside the brackets is at depth 1 and does not split.
QVariantMap parseJsonObject(const QString& input) {
    QString text = input.trimmed();
    if (text.startsWith(u'{')) text.remove(0, 1);
    if (text.endsWith(u'}')) text.chop(1);
    text = text.trimmed();
    QVariantMap map;
    if (text.isEmpty()) return map;
    bool inString = false;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Quotes are tested before the inString skip below, or the quote that closes a string
        // would never be seen.
        if (c == u'"' && (i == 0 || text[i - 1] != u'\\')) {
            inString = !inString;
            continue;
        }
        if (inString) continue;
        if (c == u'{' || c == u'[') ++depth;
        else if (c == u'}' || c == u']') --depth;
        else if (c == u',' && depth == 0) {
            parseKeyValue(text.mid(start, i - start).trimmed(), map);
            start = i + 1;
        }
    }
    // No comma follows the last member, so it is added here. After a trailing comma this text is
    // empty and parseKeyValue drops it.
    parseKeyValue(text.mid(start).trimmed(), map);
    return map;
}

// Expects the text with both brackets, as parseJson has checked. In `[{"a":1,"b":2},{"a":3}]` the
// first comma is inside an object, at depth 1; the second is at depth 0 and separates the two
// rows.
QVariantList parseJsonArray(const QString& input) {
    const QString text = input.mid(1, input.size() - 2).trimmed();
    QVariantList list;
    // Brackets with only blanks between them get past the `[]` test in parseJson; without this
    // return they would give one empty row.
    if (text.isEmpty()) return list;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{') ++depth;
        else if (c == u'}') --depth;
        else if (c == u',' && depth == 0) {
            list.append(parseJsonObject(text.mid(start, i - start).trimmed()));
            start = i + 1;
        }
    }
    list.append(parseJsonObject(text.mid(start).trimmed()));
    return list;
}

// Looks only at the first and last characters, so the text must be trimmed beforehand. What lies
// between them is not validated.
QVariant parseJson(const QString& text) {
    if (text.startsWith(u'[')) {
        if (text == QLatin1String("[]")) return QVariantList();
        if (text.size() < 2 || !text.endsWith(u']')) throw LenientJsonError("unterminated array");
        return parseJsonArray(text);
    }
    if (!text.startsWith(u'{') || !text.endsWith(u'}')) throw LenientJsonError("neither an array nor an object");
    return parseJsonObject(text);
}

QString text(const QVariantMap& row, const char* key, const QString& fallback) {
    const QVariant value = row.value(QLatin1String(key));
    if (!value.isValid() || value.isNull()) return fallback;
    return value.toString();
}

// Matched against the whole name, so entries must be lower case. The two fax names are the ones
// that no entry of kFragments would catch.
const std::array<const char*, 7> kExactNames{
    "microsoft print to pdf", "microsoft xps document writer", "send to onenote", "onenote for windows 10",
    "onenote (desktop)",      "microsoft shared fax driver",   "windows fax and scan",
};
// Matched anywhere in the name. The array size must be changed with the list: a slot left over
// would be a null pointer, read as an empty string, which every name contains.
const std::array<const char*, 28> kFragments{
    "microsoft print", "microsoft xps",  "print to pdf",     "xps document writer",       "onenote",
    "anydesk printer", "teamviewer",     "snagit",           "cutepdf",                   "bullzip",
    "dopdf",           "foxit reader pdf", "foxit phantompdf", "adobe pdf",               "primopdf",
    "pdfcreator",      "pdf24",          "nitro pdf",        "nuance pdf",                "pdf writer",
    "pdf printer",     "virtual printer", "document writer", "remote desktop easy print", "rdp printer",
    "citrix universal", "vmware virtual", "google cloud print",
};

}  // namespace

QVariant parseJsonSafe(const QString& input) {
    try {
        return parseJson(input);
    } catch (const LenientJsonError&) {
        QString cleaned;
        cleaned.reserve(input.size());
        for (const QChar c : input) {
            // Tabs and line breaks go too. The retry happens once, and if it fails as well its
            // exception reaches the caller.
            if (c.unicode() > 0x1F) cleaned.append(c);
        }
        return parseJson(cleaned.trimmed());
    }
}

QList<QVariantMap> parseRows(const QString& label, const QString& input) {
    const QString trimmed = input.trimmed();
    QList<QVariantMap> rows;
    if (trimmed.isEmpty()) return rows;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isArray()) {
            for (const QJsonValue& element : document.array()) {
                if (element.isObject()) rows.append(element.toObject().toVariantMap());
            }
        } else if (document.isObject()) {
            // ConvertTo-Json prints a single piped row without array brackets, so a lone object
            // counts as one row.
            rows.append(document.object().toVariantMap());
        } else {
            printerServiceLog().warning(QStringLiteral("%1 returned unsupported JSON type: scalar").arg(label));
        }
        // Valid JSON ends here even when it gave no rows; the lenient reader is for refused text
        // only.
        return rows;
    }
    printerServiceLog().warning(QStringLiteral("Failed to parse %1 JSON with jsonDecode: %2").arg(label, error.errorString()));
    try {
        const QVariant parsed = parseJsonSafe(trimmed);
        if (parsed.typeId() == QMetaType::QVariantList) {
            for (const QVariant& element : parsed.toList()) {
                if (element.typeId() == QMetaType::QVariantMap) rows.append(element.toMap());
            }
        } else if (parsed.typeId() == QMetaType::QVariantMap) {
            rows.append(parsed.toMap());
        }
    } catch (const LenientJsonError&) {
        printerServiceLog().warning(QStringLiteral("Legacy parser also failed for %1").arg(label));
    }
    if (rows.isEmpty()) printerServiceLog().warning(QStringLiteral("Raw %1 output: %2").arg(label, trimmed));
    return rows;
}

// Trimming matters only for the whole-name comparison; the fragments match at any position, so "my
// pdf printer (copy 1)" is caught by "pdf printer".
bool isVirtualPrinter(const QString& lowerName) {
    const QString trimmed = lowerName.trimmed();
    for (const char* exact : kExactNames) {
        if (lowerName == QLatin1String(exact) || trimmed == QLatin1String(exact)) return true;
    }
    for (const char* fragment : kFragments) {
        if (lowerName.contains(QLatin1String(fragment))) return true;
    }
    return false;
}

// Ids 1234 and 5678 give the id `usb_1234_5678` and the address `1234|5678`. The id has the same
// form as the keys in `taken`, so the two must change together.
PosPrinterDevice systemUsbDevice(const QString& name, const QString& vendorId, const QString& productId) {
    PosPrinterDevice device;
    device.id = QStringLiteral("usb_%1_%2").arg(vendorId, productId);
    device.name = name;
    device.connectionType = PrinterConnectionType::usb;
    device.address = vendorId + u'|' + productId;
    device.isAvailable = true;
    return device;
}

QList<PosPrinterDevice> devicesFromPrinterQueues(const QList<QVariantMap>& rows, QSet<QString>& taken) {
    QList<PosPrinterDevice> devices;
    for (const QVariantMap& row : rows) {
        const QString name = text(row, "Name", QStringLiteral("USB Printer"));
        const QString port = text(row, "PortName", {});
        const QString deviceId = text(row, "DeviceID", {});
        // The ids may be in either field. The space keeps the end of the port from running into
        // the device id.
        const auto ids = usbVendorProductFromText(port + u' ' + deviceId);
        if (!ids) {
            printerServiceLog().info(QStringLiteral("Skipping WMI USB queue without VID/PID: %1 (port=%2, deviceId=%3)")
                           .arg(name, port, deviceId));
            continue;
        }
        const QString key = QStringLiteral("usb_%1_%2").arg(ids->vendorId, ids->productId);
        // The first row with an id pair wins; later rows with the same pair are dropped without a
        // log line, whatever their name.
        if (taken.contains(key)) continue;
        taken.insert(key);
        devices.append(systemUsbDevice(name, ids->vendorId, ids->productId));
    }
    return devices;
}

QList<PosPrinterDevice> devicesFromPnpRows(const QList<QVariantMap>& rows, QSet<QString>& taken) {
    QList<PosPrinterDevice> devices;
    for (const QVariantMap& row : rows) {
        const QString name = text(row, "FriendlyName", QStringLiteral("USB Printer"));
        const QString instance = text(row, "InstanceId", {});
        // A missing name has already become "USB Printer", so the blank test is for names that are
        // present but empty. The name is lower-cased because isVirtualPrinter compares it as
        // given.
        if (name.trimmed().isEmpty() || isVirtualPrinter(name.toLower())) continue;
        const auto ids = usbVendorProductFromText(instance);
        if (!ids) {
            printerServiceLog().info(QStringLiteral("Skipping PnP device without VID/PID: %1 (%2)").arg(name, instance));
            continue;
        }
        const QString key = QStringLiteral("usb_%1_%2").arg(ids->vendorId, ids->productId);
        if (taken.contains(key)) continue;
        taken.insert(key);
        printerServiceLog().info(QStringLiteral("Found Windows USB PnP printer: %1 (%2, %3|%4, %5)")
                       .arg(name, text(row, "Class", {}), ids->vendorId, ids->productId, text(row, "Status", {})));
        devices.append(systemUsbDevice(name, ids->vendorId, ids->productId));
    }
    return devices;
}

}  // namespace quenla
