/*
 * Makes a job start with the reset command, so that an empty job becomes the reset alone, and
 * gives the refusing transport its error text.
 */
#include "services/printing/printer_transport.h"

namespace quenla {

QByteArray startingWithReset(QByteArray bytes) {
    static const QByteArray kReset("\x1b\x40", 2);
    if (!bytes.startsWith(kReset)) bytes.prepend(kReset);
    return bytes;
}

QCoro::Task<bool> UnavailableTransport::connect(PosPrinterDevice, std::shared_ptr<PrinterConnection> entry) {
    entry->setError(QStringLiteral("Bluetooth printing is not available"));
    co_return false;
}

}  // namespace quenla
