#pragma once

// The Bluetooth log dialog: the host client's log followed live, copied, cleared. The printers
// dialog shows it with `co_await showBluetoothDebugDialog(host);`.

#include "presentation/widgets/common/shift_dialog_base.h"
#include "services/printing/native_thermal_printer.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQuickItem;

namespace quenla {

// Shows the dialog over the window of `host` and completes when it is closed.
QCoro::Task<void> showBluetoothDebugDialog(QQuickItem* host,
                                           std::shared_ptr<NativeThermalPrinter> client = NativeThermalPrinter::process());

// What a log line is about, from the words it holds; it picks the line's colour.
class BluetoothLogTone : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an enum")
public:
    enum Tone { Plain, Error, Warning, Success, Progress };
    Q_ENUM(Tone)
};

// Case-sensitive, the first rule that holds: "error", "failed", "Error"; "warning", "Warning";
// "success", "Success", "✅"; "Connecting", "Starting"; else plain.
BluetoothLogTone::Tone bluetoothLogTone(const QString& message);

// The dialog's own copy of the log, oldest first, at most NativeThermalPrinter::kMaxLogs lines.
class BluetoothLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TimeRole = Qt::UserRole + 1, MessageRole, ToneRole };
    Q_ENUM(Role)
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_entries.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(QList<NativeLogMessage> entries);
    // Appends, then drops the oldest beyond the limit.
    void append(const NativeLogMessage& entry);
    const QList<NativeLogMessage>& entries() const { return _entries; }

private:
    QList<NativeLogMessage> _entries;
};

class BluetoothDebugController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool autoScroll READ autoScroll NOTIFY autoScrollChanged)
public:
    explicit BluetoothDebugController(QObject* parent = nullptr);
    ~BluetoothDebugController() override;

    // Copies the client's log and follows its new lines until closed.
    void bind(std::shared_ptr<NativeThermalPrinter> client);

    QAbstractItemModel* entries() { return &_model; }
    const BluetoothLogModel& model() const { return _model; }
    int count() const { return _model.rowCount(); }
    bool autoScroll() const { return _autoScroll; }

    Q_INVOKABLE void toggleAutoScroll();
    // The client's export on the clipboard, and a notice.
    Q_INVOKABLE void copyLogs();
    // Empties the client's log and this list.
    Q_INVOKABLE void clearLogs();
    // Stops following the log and ends the dialog.
    Q_INVOKABLE void close();

signals:
    void countChanged();
    void autoScrollChanged();
    // The view scrolls to the last line after its next frame.
    void scrollToEndRequested();

private:
    void received(const NativeLogMessage& entry);

    BluetoothLogModel _model;
    std::shared_ptr<NativeThermalPrinter> _client;
    QMetaObject::Connection _subscription;
    bool _autoScroll = true;
};

}  // namespace quenla
