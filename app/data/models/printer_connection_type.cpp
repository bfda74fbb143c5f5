#include "data/models/printer_connection_type.h"

namespace quenla {

QList<PrinterConnectionType> vidyPrinterov() {
    return {PrinterConnectionType::bluetooth, PrinterConnectionType::network, PrinterConnectionType::usb};
}

}  // namespace quenla
