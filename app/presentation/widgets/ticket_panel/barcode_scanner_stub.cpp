/*
 * Shows the no-camera notice and answers at once with no code, so a caller waiting for a scan goes
 * on while the dialog is still open.
 */
#include "presentation/widgets/ticket_panel/barcode_scanner_stub.h"

#include "core/utils/detached_task.h"

#include <QQuickItem>

namespace quenla {

QCoro::Task<std::optional<QString>> openBarcodeScanner(QQuickItem* host, QString title) {
    // The title is captured by copy, since the dialog is not waited for.
    const std::function<void(ShiftDialogController&)> prepare = [title](ShiftDialogController& c) {
        if (auto* stub = qobject_cast<BarcodeScannerStubController*>(&c)) stub->setTitle(title);
    };
    startDetached(showShiftDialog(host, QStringLiteral("BarcodeScannerStubDialog.qml"), prepare),
                  QStringLiteral("show the camera scanner notice"));
    co_return std::nullopt;
}

}  // namespace quenla
