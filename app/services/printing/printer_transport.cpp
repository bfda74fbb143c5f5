#include "services/printing/printer_transport.h"

namespace quenla {

QCoro::Task<bool> UnavailableTransport::connect(PosPrinterDevice, std::shared_ptr<PrinterConnection> entry) {
    entry->setError(QStringLiteral("Bluetooth printing is not available"));
    co_return false;
}

}  // namespace quenla
