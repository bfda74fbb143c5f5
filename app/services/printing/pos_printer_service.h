#pragma once

#include "core/utils/logger.h"
#include "data/models/pos_printer_device.h"
#include "services/printing/process_runner.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quenla {

class NativeThermalPrinter;

// A printer as the printer plug-in's discovery reports it.
struct PluginPrinter {
    QString name;
    QString address;
};

// USB printers of the system's inventory, one per vendor and product id.
class UsbInventory {
public:
    virtual ~UsbInventory() = default;
    // Devices as systemUsbDevice makes them. May throw; the scan then keeps what it had.
    [[nodiscard]] virtual QCoro::Task<QList<PosPrinterDevice>> usbPrinters() = 0;
};

// Linux: the usblp devices (/dev/usb/lpN) with ids and names read from sysfs.
class LinuxUsbInventory final : public UsbInventory {
public:
    explicit LinuxUsbInventory(QString classFolder = QStringLiteral("/sys/class/usbmisc"),
                               QString deviceFolder = QStringLiteral("/dev/usb"))
        : _classFolder(std::move(classFolder)), _deviceFolder(std::move(deviceFolder)) {}
    QCoro::Task<QList<PosPrinterDevice>> usbPrinters() override;

private:
    QString _classFolder;
    QString _deviceFolder;
};

// Windows: the printer queues and the plug-and-play devices, asked through PowerShell.
class WindowsUsbInventory final : public UsbInventory {
public:
    static constexpr int kQueryLimitMs = 30000;
    explicit WindowsUsbInventory(std::shared_ptr<ProcessRunner> runner = std::make_shared<ProcessRunner>())
        : _runner(std::move(runner)) {}
    QCoro::Task<QList<PosPrinterDevice>> usbPrinters() override;

private:
    std::shared_ptr<ProcessRunner> _runner;
};

// The one printing service of the process: finds printers over USB and the local network and
// tells listeners what each scan found. It never connects or stores a printer.
class PosPrinterService {
public:
    static constexpr quint16 kProbePort = 9100;
    static constexpr int kPriorityProbeMs = 2000;
    static constexpr int kSweepProbeMs = 1500;
    static constexpr int kSweepGroup = 30;
    static constexpr int kPluginUsbIdleMs = 8000;
    static constexpr int kPluginNetworkIdleMs = 5000;
    // The plug-in's Bluetooth discovery ends after this long without a further device.
    static constexpr int kPluginBluetoothIdleMs = 12000;
    // Last octets probed one by one before the sweep, in this order.
    static const QList<int>& priorityHosts();

    // The parts of the platform the scans use; tests replace them.
    struct Platform {
        // The plug-in's discovery of one connection kind; none here, so empty by default.
        std::function<QCoro::Task<QList<PluginPrinter>>(PrinterConnectionType)> pluginDiscovery;
        std::shared_ptr<UsbInventory> usbInventory;
        // The till's IPv4 address, or none.
        std::function<std::optional<QString>()> localIp;
        quint16 probePort = kProbePort;
        // The host program's Bluetooth client; none: the inventory scan runs at once.
        std::function<std::shared_ptr<NativeThermalPrinter>()> nativeBluetooth;
        // The inventory scan of Bluetooth printers: the system's device queries on Windows,
        // the serial ports elsewhere. May throw; the scan then has nothing from it.
        std::function<QCoro::Task<QList<PosPrinterDevice>>()> legacyBluetooth;
    };
    // The platform of this build: the system's USB inventory, the interface listing, the host's
    // Bluetooth client and the Bluetooth inventory.
    static Platform systemPlatform();

    using DevicesListener = std::function<void(const QList<PosPrinterDevice>&)>;

    explicit PosPrinterService(Platform platform = systemPlatform());
    PosPrinterService(const PosPrinterService&) = delete;
    PosPrinterService& operator=(const PosPrinterService&) = delete;

    // Never fails: a failed scan logs and answers an empty list without publishing it.
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanPrinters(PrinterConnectionType type);
    // The former single-printer check: always false.
    [[nodiscard]] QCoro::Task<bool> verifyConnection();

    // Every completed scan's list, empty or not; a listener hears only later scans.
    // The returned id ends the subscription through unlisten.
    int listenDevices(DevicesListener listener);
    void unlistenDevices(int id);

    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanUsbPrinters();
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanNetworkPrinters();
    // The host's paired devices that look like printers, else the inventory scan, else the
    // plug-in's discovery. Never throws.
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanBluetoothPrinters();
    // The host's paired devices that look like printers, else the inventory scan.
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanBluetoothWindows();
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanBluetoothWindowsLegacy();
    [[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanSubnetForPrinters();
    // A device when something accepts a TCP connection at ip on the probe port within the time.
    [[nodiscard]] QCoro::Task<std::optional<PosPrinterDevice>> checkPrinterAtAddress(QString ip, int connectTimeoutMs);
    PosPrinterDevice networkDevice(const QString& ip) const;

private:
    void publish(const QList<PosPrinterDevice>& devices);

    Platform _platform;
    int _nextListenerId = 0;
    std::map<int, DevicesListener> _listeners;
    Logger _log{QStringLiteral("PosPrinterService")};
};

// One network interface with its IPv4 addresses (no loopback or link-local ones).
struct InterfaceAddresses {
    QString name;
    QStringList ipv4;
};
// The system's interfaces in listing order.
QList<InterfaceAddresses> systemInterfaces();
// The till's IPv4 address among these interfaces: the first of an interface named like Wi-Fi or
// Ethernet that is no loopback, virtual or docker interface, else the first outside 127/8.
std::optional<QString> localIpAmong(const QList<InterfaceAddresses>& interfaces);

// The address of the till's local print assistant, fixed at build time; empty in this system.
QString printAssistantAddress();
bool printAssistantConfigured();
bool printingFromPageAvailable();

// What the ticket panel does before printing a receipt.
enum class BeforePrinting { print, askForPrinter };
BeforePrinting beforePrinting(bool printerConnected);

}  // namespace quenla
