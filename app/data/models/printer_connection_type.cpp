/*
 * Lists the printer connection kinds and converts each to its text name and back, with one switch
 * as the sole source of the names.
 */
#include "data/models/printer_connection_type.h"

namespace quenla {

QList<PrinterConnectionType> printerKinds() {
    return {PrinterConnectionType::bluetooth, PrinterConnectionType::network, PrinterConnectionType::usb};
}

QString printerConnectionTypeName(PrinterConnectionType type) {
    switch (type) {
    case PrinterConnectionType::bluetooth: return QStringLiteral("bluetooth");
    case PrinterConnectionType::network: return QStringLiteral("network");
    case PrinterConnectionType::usb: return QStringLiteral("usb");
    }
    // Reached just for a value outside the enumeration; the result is then a null text.
    return {};
}

std::optional<PrinterConnectionType> printerConnectionTypeFromName(const QString& name) {
    // Matches exactly, so "USB" finds nothing. A new kind needs a place in printerKinds() as well
    // as in the switch.
    for (PrinterConnectionType type : printerKinds())
        if (printerConnectionTypeName(type) == name) return type;
    return std::nullopt;
}

}  // namespace quenla
