#pragma once

#include "channel/method_channel.h"
#include "core/utils/logger.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quenla {

// One line of the Bluetooth debug log.
struct NativeLogMessage {
    QString message;
    QDateTime timestamp;

    // "message" (missing: empty) and "timestamp" (ms since the epoch, missing: now).
    static NativeLogMessage fromMap(const QVariantMap& map);
    // hh:mm:ss.zzz in local time.
    QString formattedTime() const;
    bool operator==(const NativeLogMessage&) const = default;
};

// A Bluetooth log line marked as failed, and as done.
inline QString crossedLogLine(const QString& text) { return QString::fromUtf8("\xE2\x9D\x8C ") + text; }
inline QString tickedLogLine(const QString& text) { return QString::fromUtf8("\xE2\x9C\x85 ") + text; }

// A Bluetooth device as the host lists it.
struct DeviceInfoBle {
    QString deviceName;
    QString macAddress;
    std::optional<int> majDeviceCl;
    std::optional<int> deviceCl;

    static DeviceInfoBle fromMap(const QVariantMap& map);
    bool operator==(const DeviceInfoBle&) const = default;
};

struct DeviceInfoUsbInterface {
    int id = 0;
    std::optional<int> interfaceClass;
    std::optional<int> interfaceSubclass;
    std::optional<int> interfaceProtocol;

    static DeviceInfoUsbInterface fromMap(const QVariantMap& map);
    bool operator==(const DeviceInfoUsbInterface&) const = default;
};

struct DeviceInfoUsb {
    std::optional<QString> deviceName;
    std::optional<int> vendorId;
    int productId = 0;
    std::optional<int> deviceClass;
    QList<DeviceInfoUsbInterface> interfaces;

    static DeviceInfoUsb fromMap(const QVariantMap& map);
    bool operator==(const DeviceInfoUsb&) const = default;
};

struct PrintResultEvent {
    std::optional<QString> printerUuid;
    std::optional<QString> jobUuid;
    std::optional<int> errorCode;
    std::optional<QString> errorMessage;

    static PrintResultEvent fromMap(const QVariantMap& map);
    bool operator==(const PrintResultEvent&) const = default;
};

// A failed "setup" call.
class NativeSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's side of the host program's thermal-printer channel: the five host calls the
// till uses, the calls the host makes back, and the Bluetooth debug log. Only setup() throws;
// every other failure ends in false or an empty list.
class NativeThermalPrinter : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("com.quenla.pos/thermal_printer");
    static constexpr int kConnectLimitMs = 8000;
    // Longer than the host's own limits: its connect and a 15 s send run in one call.
    static constexpr int kPrintLimitMs = 35000;
    static constexpr int kMaxLogs = 500;
    // Starts the lines the application adds to the debug log.
    static inline const QString kAppTag = QStringLiteral("[APP] ");

    // The messenger must outlive the client.
    explicit NativeThermalPrinter(channel::Messenger& messenger);
    ~NativeThermalPrinter() override;

    // The process's client, on the link to the host program.
    static std::shared_ptr<NativeThermalPrinter> process();

    bool isSetUp() const { return _isSetUp; }

    // Once per process; a failure throws NativeSetupError and the next call tries again.
    [[nodiscard]] QCoro::Task<void> setup();
    // A leading "NATIVE:" is dropped from the address.
    [[nodiscard]] QCoro::Task<bool> connectBle(QString address);
    [[nodiscard]] QCoro::Task<bool> printRawBle(QByteArray bytes, QString jobUuid, QString address, QString printerUuid);
    enum class PrintAnswer { printed, notPrinted, mayHavePrinted };
    // As printRawBle, with a failure told apart: mayHavePrinted when the host did not answer in
    // time or says part of the job went out before its send failed.
    [[nodiscard]] QCoro::Task<PrintAnswer> printRawBleAnswer(QByteArray bytes, QString jobUuid, QString address,
                                                             QString printerUuid);
    [[nodiscard]] QCoro::Task<QList<DeviceInfoBle>> getBleDevices();
    [[nodiscard]] QCoro::Task<bool> checkBleEnabled();

    // Adds a line of the application (with its tag) to the debug log.
    void addLog(const QString& text);
    void clearDebugLogs() { _debugLogs.clear(); }
    QString getLogsAsText() const;
    QList<NativeLogMessage> debugLogs() const { return _debugLogs; }

signals:
    void onLogMessage(const quenla::NativeLogMessage& entry);
    void bleDeviceFound(const quenla::DeviceInfoBle& device);
    void bleDiscoveryStarted();
    void bleDiscoveryFinished();
    void usbDeviceAttached(const quenla::DeviceInfoUsb& device);
    void usbDeviceDetached(const quenla::DeviceInfoUsb& device);
    void printSucceeded(const quenla::PrintResultEvent& event);
    void printFailed(const quenla::PrintResultEvent& event);

private:
    // The host's answer, or nothing when limitMs passed first (limitMs < 0: no limit).
    [[nodiscard]] QCoro::Task<std::optional<channel::MethodResult>> invoke(QString method, QVariant arguments, int limitMs);
    void handleMethodCall(const channel::MethodCall& call, channel::Responder responder);
    void append(NativeLogMessage entry);

    channel::MethodChannel _channel;
    bool _isSetUp = false;
    bool _handlerInstalled = false;
    QList<NativeLogMessage> _debugLogs;
    // Running calls hold a weak copy and stop once the client is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("NativeThermalPrinter")};
};

// The text of a failed answer, for logs.
QString describeResult(const channel::MethodResult& result, const QString& method);

}  // namespace quenla
