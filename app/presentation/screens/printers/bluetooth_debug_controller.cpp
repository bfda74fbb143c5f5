/*
 * Keeps a bounded copy of a printer client's log and offers it to QML as a list model with a tone
 * for every line. Binding a client first copies the lines it already holds, then subscribes to new
 * ones, which go through `received` into the model and on to the view as count and scroll signals.
 * The client and the model hold separate lists, so clearing has to empty both. Rebinding, closing
 * and destroying the controller each end the subscription.
 */
#include "presentation/screens/printers/bluetooth_debug_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "presentation/widgets/common/toast_notification.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace quenla {

namespace {
constexpr int kCopiedNoticeMs = 2000;

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char16_t* w) { return text.contains(QStringView(w)); });
}
}  // namespace

BluetoothLogTone::Tone bluetoothLogTone(const QString& message) {
    // The error words come first, so a line with words of several groups takes the gravest tone:
    // "Connecting failed" holds both "Connecting" and "failed" and comes out as Error, not
    // Progress.
    if (containsAny(message, {u"error", u"failed", u"Error"})) return BluetoothLogTone::Error;
    if (containsAny(message, {u"warning", u"Warning"})) return BluetoothLogTone::Warning;
    if (containsAny(message, {u"success", u"Success", u"\u2705"})) return BluetoothLogTone::Success;
    if (containsAny(message, {u"Connecting", u"Starting"})) return BluetoothLogTone::Progress;
    return BluetoothLogTone::Plain;
}

QVariant BluetoothLogModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end gives an empty QVariant, so the lookup below stays
    // within the list.
    if (!index.isValid() || index.row() >= _entries.size()) return {};
    const NativeLogMessage& entry = _entries[index.row()];
    switch (role) {
    case TimeRole: return entry.formattedTime();
    case MessageRole:
    case Qt::DisplayRole: return entry.message;
    case ToneRole: return int(bluetoothLogTone(entry.message));
    default: return {};
    }
}

QHash<int, QByteArray> BluetoothLogModel::roleNames() const {
    return {{TimeRole, "time"}, {MessageRole, "message"}, {ToneRole, "tone"}};
}

void BluetoothLogModel::reset(QList<NativeLogMessage> entries) {
    beginResetModel();
    // The list is replaced and trimmed inside one model reset, so views never see more than
    // kMaxLogs lines.
    _entries = std::move(entries);
    while (_entries.size() > NativeThermalPrinter::kMaxLogs) _entries.removeFirst();
    endResetModel();
}

void BluetoothLogModel::append(const NativeLogMessage& entry) {
    const int row = int(_entries.size());
    beginInsertRows({}, row, row);
    _entries.append(entry);
    endInsertRows();
    // `reset` trims and this method adds one line at a time, so the list is at most one over the
    // limit here and removing row 0 once is enough.
    if (_entries.size() <= NativeThermalPrinter::kMaxLogs) return;
    beginRemoveRows({}, 0, 0);
    _entries.removeFirst();
    endRemoveRows();
}

BluetoothDebugController::BluetoothDebugController(QObject* parent) : ShiftDialogController(parent) {}

// The client is shared and may outlive this controller.
BluetoothDebugController::~BluetoothDebugController() { QObject::disconnect(_subscription); }

void BluetoothDebugController::bind(std::shared_ptr<NativeThermalPrinter> client) {
    // Dropped before the client changes, so lines of the former client do not land in the new
    // one's list.
    QObject::disconnect(_subscription);
    _client = std::move(client);
    _model.reset(_client ? _client->debugLogs() : QList<NativeLogMessage>{});
    if (_client)
        _subscription = connect(_client.get(), &NativeThermalPrinter::onLogMessage, this,
                                [this](const NativeLogMessage& entry) { received(entry); });
    emit countChanged();
}

void BluetoothDebugController::received(const NativeLogMessage& entry) {
    guardEntry("BluetoothDebugController.received", [&] {
        // The line is in the model before the signals go out, so a handler reads the new count and
        // can scroll to the new row.
        _model.append(entry);
        emit countChanged();
        if (_autoScroll) emit scrollToEndRequested();
    });
}

void BluetoothDebugController::toggleAutoScroll() {
    _autoScroll = !_autoScroll;
    emit autoScrollChanged();
}

void BluetoothDebugController::copyLogs() {
    guardEntry("BluetoothDebugController.copyLogs", [&] {
        if (!_client) return;
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(_client->getLogsAsText());
        ToastNotification::show(translate(QStringLiteral("common.logsCopied")), ToastType::success, {}, kCopiedNoticeMs);
    });
}

void BluetoothDebugController::clearLogs() {
    guardEntry("BluetoothDebugController.clearLogs", [&] {
        if (_client) _client->clearDebugLogs();
        _model.reset({});
        emit countChanged();
    });
}

void BluetoothDebugController::close() {
    // Unsubscribing first keeps late lines from reaching a dialog that is ending.
    QObject::disconnect(_subscription);
    finish(false);
}

QCoro::Task<void> showBluetoothDebugDialog(QQuickItem* host, std::shared_ptr<NativeThermalPrinter> client) {
    // A named function: a lambda inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [client](ShiftDialogController& c) {
        // The lambda owns a share of the client, which keeps it alive until the dialog's
        // controller has been bound to it.
        if (auto* controller = qobject_cast<BluetoothDebugController*>(&c)) controller->bind(client);
    };
    const QString file = QStringLiteral("BluetoothDebugDialog.qml");
    co_await showShiftDialog(host, file, prepare);
}

}  // namespace quenla
