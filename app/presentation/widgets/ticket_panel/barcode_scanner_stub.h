#pragma once

// Scanning with a camera: this till has none, so it says so and yields no code.

#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace quenla {

class BarcodeScannerStubController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
public:
    using ShiftDialogController::ShiftDialogController;
    QString title() const { return _title; }
    void setTitle(const QString& title) {
        _title = title;
        emit titleChanged();
    }
    Q_INVOKABLE void ok() { finish(true); }

signals:
    void titleChanged();

private:
    QString _title;
};

// Opens the not-supported dialog over the window of `host` without waiting for it and
// completes at once with no code.
[[nodiscard]] QCoro::Task<std::optional<QString>> openBarcodeScanner(QQuickItem* host, QString title);

}  // namespace quenla
