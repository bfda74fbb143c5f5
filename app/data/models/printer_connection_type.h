#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The transport of a printer; its position picks the transport wherever code switches on it.
enum class PrinterConnectionType { bluetooth, network, usb };

// The connection kinds the printer connection dialog offers, in this order.
QList<PrinterConnectionType> printerKinds();

// "bluetooth", "network", "usb".
QString printerConnectionTypeName(PrinterConnectionType type);
// The type of one of those texts; nothing for any other.
std::optional<PrinterConnectionType> printerConnectionTypeFromName(const QString& name);

}  // namespace quenla
