#pragma once

#include <QList>

namespace quenla {

enum class PrinterConnectionType { bluetooth, network, usb };

// The connection kinds the printer connection dialog offers, in this order.
QList<PrinterConnectionType> vidyPrinterov();

}  // namespace quenla
