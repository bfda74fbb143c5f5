#pragma once

#include "data/models/pos_printer_device.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

namespace quenla {

// The lenient reader could not make sense of the text.
class LenientJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows of the flat JSON that the system's printer queries print: an array of objects, or one
// object. Text that standard JSON refuses (a stray control character, say) goes through the
// lenient reader; anything else gives no rows. Never throws.
QList<QVariantMap> parseRows(const QString& label, const QString& text);

// The lenient reader of "ConvertTo-Json -Compress" output: a list of maps or one map, escapes
// left as they are and nested values as raw text. Throws LenientJsonError.
QVariant parseJsonSafe(const QString& text);

// Software printers (PDF, XPS, fax, remote-desktop queues), given the lower-cased name.
bool isVirtualPrinter(const QString& lowerName);

// Devices from the rows of the printer-queue query ("Name", "PortName", "DeviceID") and of the
// device query ("FriendlyName", "InstanceId", "Class", "Status"). One device per vendor and
// product id over both: `taken` holds the "usb_<vid>_<pid>" keys already used.
QList<PosPrinterDevice> devicesFromPrinterQueues(const QList<QVariantMap>& rows, QSet<QString>& taken);
QList<PosPrinterDevice> devicesFromPnpRows(const QList<QVariantMap>& rows, QSet<QString>& taken);

// A USB printer of the system's own inventory.
PosPrinterDevice systemUsbDevice(const QString& name, const QString& vendorId, const QString& productId);

}  // namespace quenla
