#pragma once

#include "data/models/pos_printer_device.h"

#include <QString>

#include <optional>

namespace quenla {

// A USB printer's vendor and product ids, each the decimal text when it could be read as a number.
struct UsbIds {
    QString vendorId;
    QString productId;

    bool operator==(const UsbIds&) const = default;
};

// From "vendor|product" in the address, else "VID_xxxx...PID_xxxx" in the address or the id,
// else the plain address and id.
UsbIds deviceUsbIds(const PosPrinterDevice& device);
// The first "VID_xxxx" followed on the same line by "PID_xxxx" (hex, upper-case prefixes only).
std::optional<UsbIds> usbVendorProductFromText(const QString& text);
// Trimmed; "0x04B8" becomes "1208".
QString normalizeUsbId(const QString& text);

}  // namespace quenla
