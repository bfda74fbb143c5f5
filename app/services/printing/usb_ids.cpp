/*
 * Turns the spellings a USB printer's ids come in into decimal text, so that equal ids compare
 * equal as strings. The device lookup tries its sources from the most explicit to the vaguest and
 * stops at the first that fits.
 */
#include "services/printing/usb_ids.h"

#include <QRegularExpression>
#include <QStringList>

namespace quenla {

QString normalizeUsbId(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        // "0x" alone or a value past 64 bits fails to parse, and the trimmed text is returned as
        // it stands.
        const qulonglong value = trimmed.mid(2).toULongLong(&ok, 16);
        if (ok) return QString::number(value);
    }
    return trimmed;
}

std::optional<UsbIds> usbVendorProductFromText(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("VID_([0-9A-Fa-f]{4})[^\\r\\n]*PID_([0-9A-Fa-f]{4})"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // The pattern admits exactly four hex digits, so the conversion cannot fail: "04b8" gives
    // "1208".
    const auto decimal = [&](int group) { return QString::number(match.captured(group).toUpper().toUInt(nullptr, 16)); };
    return UsbIds{decimal(1), decimal(2)};
}

UsbIds deviceUsbIds(const PosPrinterDevice& device) {
    const QString text = device.address.value_or(QString());
    if (text.contains(u'|')) {
        const QStringList parts = text.split(u'|');
        // An empty half or a second '|' sends the text on to the VID/PID search.
        if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty())
            return {normalizeUsbId(parts[0]), normalizeUsbId(parts[1])};
    }
    if (auto ids = usbVendorProductFromText(text)) return *ids;
    if (auto ids = usbVendorProductFromText(device.id)) return *ids;
    return {normalizeUsbId(text), normalizeUsbId(device.id)};
}

}  // namespace quenla
