/*
 * Looks for receipt printers over USB, network and Bluetooth and passes the resulting list to
 * registered listeners. scanPrinters runs the scan for one connection type, and the scans take
 * their sources from the Platform given to the constructor, where an unset source is skipped.
 * Errors are logged inside the scans and mostly cost only the source that failed, so a short or
 * empty list does not prove that no printer is there. The network scan tries a few likely hosts
 * one after another and then sweeps the rest of the local subnet in parallel. The USB inventories
 * for Linux and Windows, the choice of the local address and the check made before printing follow
 * at the end.
 */
#include "services/printing/pos_printer_service.h"

#include "core/errors/exceptions.h"
#include "services/printing/bluetooth_discovery.h"
#include "services/printing/native_thermal_printer.h"
#include "services/printing/print_wait.h"
#include "services/printing/printer_rows.h"
#include "services/printing/usb_ids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpSocket>

#include <exception>

namespace quenla {

namespace {

QString typeName(PrinterConnectionType type) { return printerConnectionTypeName(type); }

// Reads at most 256 bytes and strips the line end. A file that cannot be opened gives the same
// empty string as an empty one, so callers test only for emptiness.
QString firstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

// Compares addresses alone; id and name play no part. Two devices that both lack an address count
// as the same.
bool hasAddress(const QList<PosPrinterDevice>& devices, const PosPrinterDevice& device) {
    for (const PosPrinterDevice& known : devices) {
        if (known.address == device.address) return true;
    }
    return false;
}

}  // namespace

// Last octets to try first, in this order. scanSubnetForPrinters also leaves them out of its
// sweep, so a host added here moves from the parallel pass to the sequential one and lengthens the
// latter by up to one probe limit.
const QList<int>& PosPrinterService::priorityHosts() {
    static const QList<int> hosts{1, 100, 200, 10, 20, 50, 101, 102, 150, 254, 253};
    return hosts;
}

// Builds the sources for the system the program runs on. pluginDiscovery is not set here, so it
// keeps the default of Platform.
PosPrinterService::Platform PosPrinterService::systemPlatform() {
    Platform platform;
#ifdef _WIN32
    platform.usbInventory = std::make_shared<WindowsUsbInventory>();
#else
    platform.usbInventory = std::make_shared<LinuxUsbInventory>();
#endif
    // The address is looked up when a scan runs, not when the platform is built, so a change of
    // network is seen by the next scan.
    platform.localIp = [] { return localIpAmong(systemInterfaces()); };
    platform.nativeBluetooth = [] { return NativeThermalPrinter::process(); };
#ifdef _WIN32
    // The process runner is created once with the lambda and shared by the scans that call it.
    platform.legacyBluetooth = [runner = std::make_shared<ProcessRunner>()] {
        return scanBluetoothInventory(runner, windowsBluetoothQueries());
    };
#else
    // The lambda captures nothing, so its coroutine does not depend on the closure object while
    // suspended.
    platform.legacyBluetooth = []() -> QCoro::Task<QList<PosPrinterDevice>> {
        co_return serialPortCandidates(systemSerialPorts());
    };
#endif
    return platform;
}

PosPrinterService::PosPrinterService(Platform platform) : _platform(std::move(platform)) {
    _log.info(QStringLiteral("Printer service created"));
}

// Returns the id that unlistenDevices needs. Ids count upward and are not handed out again, so a
// stale id cannot remove a later listener.
int PosPrinterService::listenDevices(DevicesListener listener) {
    const int id = _nextListenerId++;
    _listeners.emplace(id, std::move(listener));
    return id;
}

void PosPrinterService::unlistenDevices(int id) { _listeners.erase(id); }

void PosPrinterService::publish(const QList<PosPrinterDevice>& devices) {
    // The loop runs over a copy, so a listener may add or remove listeners, itself included,
    // without breaking the iteration. One that is added during the call first hears of the next
    // scan.
    const auto listeners = _listeners;
    for (const auto& [id, listener] : listeners) {
        // Skips a listener that an earlier one removed during this same round.
        if (_listeners.contains(id)) listener(devices);
    }
}

// A scan that ends normally is published even when it found nothing, so listeners can drop an
// outdated list. A scan that throws publishes nothing and returns an empty list, which the caller
// cannot tell from a scan without results.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanPrinters(PrinterConnectionType type) {
    _log.info(QStringLiteral("Scanning for %1 printers...").arg(typeName(type)));
    QList<PosPrinterDevice> found;
    std::exception_ptr failure;
    try {
        switch (type) {
        case PrinterConnectionType::usb:
            found = co_await scanUsbPrinters();
            break;
        case PrinterConnectionType::network:
            found = co_await scanNetworkPrinters();
            break;
        case PrinterConnectionType::bluetooth:
            found = co_await scanBluetoothPrinters();
            break;
        }
    } catch (...) {
        // The three scans handle std::exception themselves and still return a list, which is then
        // published. What reaches this point is an exception of another type.
        failure = std::current_exception();
    }
    if (failure) {
        _log.error(QStringLiteral("Scan error: %1").arg(describeError(failure)));
        co_return QList<PosPrinterDevice>{};
    }
    _log.info(QStringLiteral("Found %1 printers").arg(found.size()));
    publish(found);
    co_return found;
}

// Gives the same answer whatever the printers' state, without contacting one.
QCoro::Task<bool> PosPrinterService::verifyConnection() {
    _log.warning(QStringLiteral("verifyConnection: no single-printer connection; use the connection pool"));
    co_return false;
}

// Merges two sources: printers reported by the plugin come first, then those of the system
// inventory that are not yet listed. Each source has its own try block, so a failure in one keeps
// the results of the other.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanUsbPrinters() {
    QList<PosPrinterDevice> devices;
    try {
        if (_platform.pluginDiscovery) {
            try {
                const QList<PluginPrinter> reported = co_await _platform.pluginDiscovery(PrinterConnectionType::usb);
                for (const PluginPrinter& printer : reported) {
                    _log.info(QStringLiteral("USB device: name=%1, address=%2").arg(printer.name, printer.address));
                    // The name is lowered before the test, here and for the system inventory
                    // below, so both sources are filtered alike.
                    if (isVirtualPrinter(printer.name.toLower())) {
                        _log.info(QStringLiteral("Skipping virtual printer: %1").arg(printer.name));
                        continue;
                    }
                    PosPrinterDevice device;
                    // The plugin's name doubles as the id, and the address is the fixed text
                    // "USB", so neither tells two printers of the same name apart.
                    device.id = printer.name;
                    device.name = printer.name.isEmpty() ? QStringLiteral("USB Printer") : printer.name;
                    device.connectionType = PrinterConnectionType::usb;
                    device.address = QStringLiteral("USB");
                    device.isAvailable = true;
                    devices.append(device);
                }
            } catch (const std::exception& e) {
                _log.warning(QStringLiteral("Platform USB discovery: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        if (_platform.usbInventory) {
            QList<PosPrinterDevice> system;
            try {
                system = co_await _platform.usbInventory->usbPrinters();
            } catch (const std::exception& e) {
                _log.error(QStringLiteral("System USB scan error: %1").arg(QString::fromUtf8(e.what())));
            }
            for (const PosPrinterDevice& device : system) {
                if (isVirtualPrinter(device.name.toLower())) continue;
                // A match on either name or id is enough, because the two sources may give one
                // printer different ids. The list searched includes system devices added in this
                // loop, so a second system device with the same name is left out too.
                const bool known = std::any_of(devices.cbegin(), devices.cend(), [&](const PosPrinterDevice& d) {
                    return d.name == device.name || d.id == device.id;
                });
                if (!known) devices.append(device);
            }
        }
        _log.info(QStringLiteral("USB discovery complete. Found %1 real printers.").arg(devices.size()));
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("USB scan error: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return devices;
}

QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanNetworkPrinters() {
    QList<PosPrinterDevice> devices;
    try {
        if (_platform.pluginDiscovery) {
            try {
                // Plugin reports for the network go to the log; the returned list is filled from
                // the subnet probe below.
                const QList<PluginPrinter> reported = co_await _platform.pluginDiscovery(PrinterConnectionType::network);
                for (const PluginPrinter& printer : reported) {
                    _log.info(QStringLiteral("Found Network device via platform: name=%1, address=%2")
                                  .arg(printer.name, printer.address));
                }
            } catch (const std::exception& e) {
                _log.warning(QStringLiteral("Platform network discovery: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        const QList<PosPrinterDevice> probed = co_await scanSubnetForPrinters();
        for (const PosPrinterDevice& device : probed) {
            if (!hasAddress(devices, device)) devices.append(device);
        }
        _log.info(QStringLiteral("Network discovery complete. Found %1 printers.").arg(devices.size()));
    } catch (const std::exception& e) {
        _log.error(QStringLiteral("Network scan error: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return devices;
}

// Tries sources in order and stops at the first that yields printers: the native client, the
// legacy query, then the plugin. The first two sit behind scanBluetoothWindows.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanBluetoothPrinters() {
    QList<PosPrinterDevice> devices;
    QString failure;
    try {
        // This step is not limited to Windows: with systemPlatform on another system, its legacy
        // source lists serial ports instead.
        devices = co_await scanBluetoothWindows();
        if (!devices.isEmpty()) {
            _log.info(QStringLiteral("Found %1 Bluetooth devices on Windows").arg(devices.size()));
            co_return devices;
        }
        if (_platform.pluginDiscovery) {
            try {
                const QList<PluginPrinter> reported = co_await _platform.pluginDiscovery(PrinterConnectionType::bluetooth);
                for (const PluginPrinter& printer : reported) {
                    _log.info(QStringLiteral("Bluetooth device: name=%1, address=%2").arg(printer.name, printer.address));
                    if (!isLikelyPrinter(printer.name)) {
                        _log.info(QStringLiteral("Skipping non-printer device: %1").arg(printer.name));
                        continue;
                    }
                    // The id is the reported name, so several reports under one name become a
                    // single entry.
                    const bool known = std::any_of(devices.cbegin(), devices.cend(),
                                                   [&](const PosPrinterDevice& d) { return d.id == printer.name; });
                    if (known) continue;
                    PosPrinterDevice device;
                    device.id = printer.name;
                    device.name = printer.name;
                    device.connectionType = PrinterConnectionType::bluetooth;
                    // A fixed text rather than a hardware address, so a device from this source is
                    // identified by its name alone. The native scan stores the MAC address in both
                    // id and address.
                    device.address = QStringLiteral("Bluetooth");
                    devices.append(device);
                }
            } catch (const std::exception& e) {
                _log.warning(QStringLiteral("Platform Bluetooth discovery: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        if (devices.isEmpty()) _log.warning(QStringLiteral("No Bluetooth devices found"));
        else _log.info(QStringLiteral("Found %1 Bluetooth devices").arg(devices.size()));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Unlike the USB scan, an error that gets this far discards what was collected.
    if (!failure.isEmpty()) {
        _log.error(QStringLiteral("Bluetooth scan error: %1").arg(failure));
        devices.clear();
    }
    co_return devices;
}

// Asks the native client for paired devices and falls back to the legacy source when the client is
// absent, fails, reports Bluetooth as off or knows no likely printer. Results of the two are not
// merged.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanBluetoothWindows() {
    QList<PosPrinterDevice> printers;
    QString failure;
    try {
        try {
            const std::shared_ptr<NativeThermalPrinter> native =
                _platform.nativeBluetooth ? _platform.nativeBluetooth() : nullptr;
            // Throwing sends a missing client down the same path as a failing one: the catch below
            // logs it and the legacy scan follows.
            if (!native) throw NativeSetupError("no Bluetooth client of the host program");
            // Setup comes before the other calls on the client; if it throws, they are skipped.
            co_await native->setup();
            const bool enabled = co_await native->checkBleEnabled();
            if (enabled) {
                const QList<DeviceInfoBle> paired = co_await native->getBleDevices();
                _log.info(QStringLiteral("Native API found %1 paired devices").arg(paired.size()));
                for (const DeviceInfoBle& device : paired) {
                    // Paired devices include headsets, phones and the like, so the name decides
                    // whether one is offered as a printer.
                    if (!isLikelyPrinter(device.deviceName)) {
                        _log.info(QStringLiteral("Skipping non-printer: %1").arg(device.deviceName));
                        continue;
                    }
                    PosPrinterDevice candidate;
                    candidate.id = device.macAddress;
                    candidate.name = device.deviceName;
                    candidate.connectionType = PrinterConnectionType::bluetooth;
                    candidate.address = device.macAddress;
                    candidate.isAvailable = true;
                    printers.append(candidate);
                    _log.info(QStringLiteral("[Native] Found printer: %1 (%2)").arg(device.deviceName, device.macAddress));
                }
                // An empty result does not end the scan here, so the legacy source still gets its
                // turn.
                if (!printers.isEmpty()) {
                    _log.info(QStringLiteral("Native scan complete. Found %1 printers").arg(printers.size()));
                    co_return printers;
                }
            } else {
                _log.warning(QStringLiteral("Bluetooth is not enabled on this computer"));
            }
        } catch (const std::exception& e) {
            _log.warning(QStringLiteral("Native Bluetooth API failed: %1, falling back to legacy method")
                             .arg(QString::fromUtf8(e.what())));
        }
        // The fallback stands after the catch block because C++ does not allow co_await inside a
        // handler. The assignment replaces anything the native part had gathered before it threw.
        printers = co_await scanBluetoothWindowsLegacy();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        _log.error(QStringLiteral("Windows Bluetooth scan error: %1").arg(failure));
        printers.clear();
    }
    co_return printers;
}

// Handles its own errors, so a failing legacy source looks to scanBluetoothWindows like one that
// found nothing, and the plugin is asked next.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanBluetoothWindowsLegacy() {
    QList<PosPrinterDevice> devices;
    if (!_platform.legacyBluetooth) co_return devices;
    QString failure;
    try {
        devices = co_await _platform.legacyBluetooth();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        _log.error(QStringLiteral("Windows Bluetooth scan error: %1").arg(failure));
        devices.clear();
    }
    co_return devices;
}

// The address has the form host:port and the id is the same text behind "network_". networkTarget
// in the transport takes both forms apart again, so a change of format here must be matched there.
// For host "till" and probe port 9100 the id is "network_till:9100", which resolves to host "till"
// and port 9100.
PosPrinterDevice PosPrinterService::networkDevice(const QString& ip) const {
    const QString address = ip + u':' + QString::number(_platform.probePort);
    PosPrinterDevice device;
    device.id = QStringLiteral("network_") + address;
    device.name = QStringLiteral("RAW Printer (%1)").arg(ip);
    device.connectionType = PrinterConnectionType::network;
    device.address = address;
    device.port = _platform.probePort;
    device.isAvailable = true;
    return device;
}

// Takes a host for a printer as soon as it accepts a connection on the probe port; nothing is
// asked of it. Refusal, error and expiry all give nullopt. The ip is passed by value because the
// sweep starts many of these tasks from a loop variable that is gone before they finish.
QCoro::Task<std::optional<PosPrinterDevice>> PosPrinterService::checkPrinterAtAddress(QString ip, int connectTimeoutMs) {
    auto socket = std::make_unique<QTcpSocket>();
    auto latch = std::make_shared<Latch>();
    QObject::connect(socket.get(), &QTcpSocket::connected, latch->signal(), [latch] { latch->settle(true); });
    QObject::connect(socket.get(), &QTcpSocket::errorOccurred, latch->signal(), [latch] { latch->settle(false); });
    socket->connectToHost(ip, _platform.probePort);
    std::optional<bool> connected;
    if (socket->state() == QAbstractSocket::ConnectedState) connected = true;
    else connected = co_await latch->wait(connectTimeoutMs);
    if (!connected.value_or(false)) {
        socket->abort();
        co_return std::nullopt;
    }
    // Nothing is sent: the connection is closed as soon as it is up.
    socket->disconnectFromHost();
    // The close is awaited so that the socket is not destroyed halfway through it. The outcome
    // does not change the result: the host has already answered.
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        auto closed = std::make_shared<Latch>();
        QObject::connect(socket.get(), &QTcpSocket::disconnected, closed->signal(), [closed] { closed->settle(true); });
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, closed->signal(), [closed] { closed->settle(false); });
        // The full limit applies again to the close, so one probe can last nearly twice
        // connectTimeoutMs.
        const std::optional<bool> done = co_await closed->wait(connectTimeoutMs);
        // An empty result means the limit passed. A settled latch, true or false, means the socket
        // has closed or failed by itself.
        if (!done) socket->abort();
    }
    co_return networkDevice(ip);
}

// Probes the hosts that share the first three octets of the local address. The likely hosts are
// tried one by one with their own limit, then the others at once. The result lists priority hits
// in priority order, followed by sweep hits in ascending order of the last octet.
QCoro::Task<QList<PosPrinterDevice>> PosPrinterService::scanSubnetForPrinters() {
    QList<PosPrinterDevice> found;
    try {
        const std::optional<QString> own = _platform.localIp ? _platform.localIp() : std::nullopt;
        if (!own) {
            _log.warning(QStringLiteral("No local IPv4 address: the network is not scanned"));
            co_return found;
        }
        _log.info(QStringLiteral("Local IP: %1, scanning subnet...").arg(*own));
        const QStringList parts = own->split(u'.');
        // Anything but four dotted parts is not an IPv4 address, and the indexing below relies on
        // having them.
        if (parts.size() != 4) co_return found;
        // The range follows from the first three octets alone, not from the netmask: an address
        // w.x.y.z gives the prefix "w.x.y." and hosts 1 to 254.
        const QString prefix = parts[0] + u'.' + parts[1] + u'.' + parts[2] + u'.';
        const QList<int>& priority = priorityHosts();

        for (int octet : priority) {
            const QString ip = prefix + QString::number(octet);
            // The computer itself is not probed, in either pass.
            if (ip == *own) continue;
            const std::optional<PosPrinterDevice> device = co_await checkPrinterAtAddress(ip, kPriorityProbeMs);
            if (device) {
                _log.info(QStringLiteral("✅ Found printer at %1:%2").arg(ip).arg(_platform.probePort));
                found.append(*device);
            }
        }
        if (!found.isEmpty()) _log.info(QStringLiteral("Found %1 printer(s) in priority scan").arg(found.size()));

        _log.info(QStringLiteral("Scanning remaining %11-254 on port %2...").arg(prefix).arg(_platform.probePort));
        // Tasks start at once: every probe of the sweep is under way before any is read.
        std::vector<QCoro::Task<std::optional<PosPrinterDevice>>> probes;
        // Of 254 hosts the 11 priority ones are left out, which leaves 243. A local address ending
        // in 37 lowers that to 242; one ending in 100 is already among the priority hosts, so 243
        // remain.
        for (int octet = 1; octet <= 254; ++octet) {
            const QString ip = prefix + QString::number(octet);
            if (ip == *own || priority.contains(octet)) continue;
            probes.push_back(checkPrinterAtAddress(ip, kSweepProbeMs));
        }
        const int total = int(probes.size());
        _log.info(QStringLiteral("Starting scan of %1 addresses...").arg(total));
        // Groups shape only the reading and the progress log, since the probes are already
        // running. Their size does not limit how many sockets are open at once.
        for (int start = 0, group = 0; start < total; start += kSweepGroup, ++group) {
            const int end = std::min(total, start + kSweepGroup);
            QList<std::optional<PosPrinterDevice>> answers;
            // Awaiting in index order keeps the answers in address order, whichever host replied
            // first. A group is complete when its slowest probe is. Moving the task out leaves a
            // spent entry in the vector, so each index may be awaited only once.
            for (int i = start; i < end; ++i) answers.append(co_await std::move(probes[size_t(i)]));
            for (const std::optional<PosPrinterDevice>& device : answers) {
                if (device && !hasAddress(found, *device)) {
                    _log.info(QStringLiteral("✅ Found printer at %1").arg(device->address.value_or(QString())));
                    found.append(*device);
                }
            }
            // Group counts from zero, so progress is logged after the third, sixth and ninth group
            // and so on. In a shorter last group end equals total.
            if ((group + 1) % 3 == 0) _log.info(QStringLiteral("Scan progress: %1/%2 addresses checked").arg(end).arg(total));
        }
        _log.info(QStringLiteral("Subnet scan complete. Found %1 printer(s).").arg(found.size()));
    } catch (const std::exception& e) {
        // Printers found before the error are still returned.
        _log.error(QStringLiteral("Subnet scan error: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return found;
}

// An interface without a usable IPv4 address still appears, with an empty list, and localIpAmong
// passes over it.
QList<InterfaceAddresses> systemInterfaces() {
    QList<InterfaceAddresses> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        InterfaceAddresses entry;
        entry.name = interface.humanReadableName();
        for (const QNetworkAddressEntry& address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            // Loopback reaches only this computer and link-local addresses are self-assigned, so
            // neither points to a subnet worth scanning.
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
            entry.ipv4.append(ip.toString());
        }
        result.append(entry);
    }
    return result;
}

// Chooses the address whose subnet is scanned, in two rounds. The first accepts only interfaces
// whose name suggests ordinary Wi-Fi or Ethernet. The second takes the first address outside
// loopback on an interface of whatever name. Within a round the order of the given list decides.
std::optional<QString> localIpAmong(const QList<InterfaceAddresses>& interfaces) {
    static const QStringList skipped{QStringLiteral("loopback"), QStringLiteral("virtual"), QStringLiteral("docker")};
    static const QStringList preferred{QStringLiteral("wi-fi"), QStringLiteral("wifi"), QStringLiteral("wlan"),
                                       QStringLiteral("eth"), QStringLiteral("en0")};
    // Matches parts of a name, which callers lower first: "Ethernet 2" becomes "ethernet 2" and
    // matches "eth".
    const auto containsAny = [](const QString& name, const QStringList& words) {
        return std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return name.contains(w); });
    };
    for (const InterfaceAddresses& interface : interfaces) {
        const QString name = interface.name.toLower();
        // Tested before the preferred words, so a name such as "Virtual Ethernet" is passed over
        // although it contains "eth".
        if (containsAny(name, skipped)) continue;
        for (const QString& ip : interface.ipv4) {
            if (ip.startsWith(QLatin1String("127."))) continue;
            if (containsAny(name, preferred)) return ip;
            // The name test gives the same answer for the interface's other addresses, so one
            // address outside loopback settles it.
            break;
        }
    }
    // Interfaces skipped above are allowed here, so a computer with nothing but a virtual adapter
    // still gets an address.
    for (const InterfaceAddresses& interface : interfaces) {
        for (const QString& ip : interface.ipv4) {
            if (!ip.startsWith(QLatin1String("127."))) return ip;
        }
    }
    return std::nullopt;
}

// Starts from the printer nodes, such as lp0, follows the matching "device" link in the class
// folder to the USB interface, and reads the ids from there or from the folder above. A node whose
// ids cannot be found is left out.
QCoro::Task<QList<PosPrinterDevice>> LinuxUsbInventory::usbPrinters() {
    QList<PosPrinterDevice> devices;
    QSet<QString> taken;
    const QDir deviceDir(_deviceFolder);
    const QDir classes(_classFolder);
    // QDir::System is needed because device nodes are not regular files. Sorting by name keeps the
    // order of the result stable between scans.
    for (const QString& name : deviceDir.entryList({QStringLiteral("lp*")}, QDir::System | QDir::Files, QDir::Name)) {
        // The canonical path resolves the link, so the parent taken below is the real USB device
        // folder and not the class folder. It is empty when the target does not exist.
        const QString interfaceDir = QFileInfo(classes.filePath(name + QStringLiteral("/device"))).canonicalFilePath();
        if (interfaceDir.isEmpty()) continue;
        // The ids and names sit on the USB device above its interface.
        for (const QString& dir : {interfaceDir, QFileInfo(interfaceDir).path()}) {
            const QString vendorHex = firstLine(dir + QStringLiteral("/idVendor"));
            const QString productHex = firstLine(dir + QStringLiteral("/idProduct"));
            // Missing ids move the search on to the parent folder, while the breaks below end it
            // for this node.
            if (vendorHex.isEmpty() || productHex.isEmpty()) continue;
            // The ids are put into the form Windows uses, so one parser serves both systems:
            // "0abc" and "01f2" become "VID_0ABC&PID_01F2".
            const auto ids = usbVendorProductFromText(QStringLiteral("VID_%1&PID_%2").arg(vendorHex.toUpper(), productHex.toUpper()));
            if (!ids) break;
            const QString key = QStringLiteral("usb_%1_%2").arg(ids->vendorId, ids->productId);
            // The key holds vendor and product only, so nodes with equal ids yield one entry, the
            // first by name.
            if (taken.contains(key)) break;
            taken.insert(key);
            // Trimming removes the joining space when the manufacturer or the product is missing,
            // and leaves an empty label when both are.
            const QString label = (firstLine(dir + QStringLiteral("/manufacturer")) + u' ' +
                                   firstLine(dir + QStringLiteral("/product"))).trimmed();
            devices.append(systemUsbDevice(label.isEmpty() ? QStringLiteral("USB Printer") : label, ids->vendorId,
                                           ids->productId));
            break;
        }
    }
    co_return devices;
}

// Runs two PowerShell queries in turn: installed printer queues on USB, then plugged-in USB
// devices, which also covers printers that have no queue. Built for another system, it returns an
// empty list.
QCoro::Task<QList<PosPrinterDevice>> WindowsUsbInventory::usbPrinters() {
    QList<PosPrinterDevice> devices;
#ifdef _WIN32
    static const Logger log(QStringLiteral("PosPrinterService"));
    // One set goes to both conversions, queues first, to keep track of devices already listed.
    QSet<QString> taken;
    // A failed query keeps what the earlier one found.
    try {
    const QString program = QStringLiteral("powershell");
    // Without a profile or prompts, user scripts cannot add to the output and the process does not
    // stop to wait for input. ConvertTo-Json writes a bare object for a single row and an array
    // for several, so parseRows has to cope with both.
    const QStringList queues{
        QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
        QStringLiteral("Get-WmiObject -Class Win32_Printer -ErrorAction SilentlyContinue | Where-Object { "
                       "($_.PortName -match 'USB' -or $_.DeviceID -match 'USB') -and $_.Name -notmatch "
                       "'^Fax$|Microsoft Print|Microsoft XPS|OneNote|AnyDesk Printer|PDF|Virtual Printer|Send to' } | "
                       "Select-Object Name, PortName, DeviceID | ConvertTo-Json -Compress")};
    const ProcessResult printers = co_await _runner->run(program, queues, kQueryLimitMs);
    // A nonzero exit code is only logged; whatever output there is still gets parsed, and the
    // second query runs as well.
    if (printers.exitCode != 0)
        log.warning(QStringLiteral("Win32_Printer query failed (%1): %2").arg(printers.exitCode).arg(printers.errors));
    devices += devicesFromPrinterQueues(parseRows(QStringLiteral("Win32_Printer"), printers.output), taken);
    // The four backslashes reach PowerShell as two, which its regular expression reads as one, so
    // the pattern matches instance ids that begin with USB\VID_.
    const QStringList pnp{
        QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
        QStringLiteral("Get-PnpDevice -ErrorAction SilentlyContinue | Where-Object { ($_.Class -eq 'Printer' -or "
                       "$_.Class -eq 'USB' -or $_.FriendlyName -match 'Printer|POS|Thermal|Receipt') -and "
                       "$_.InstanceId -match '^USB\\\\VID_' -and $_.Status -eq 'OK' } | Select-Object FriendlyName, "
                       "InstanceId, Class, Status | ConvertTo-Json -Compress")};
    const ProcessResult plugged = co_await _runner->run(program, pnp, kQueryLimitMs);
    if (plugged.exitCode != 0)
        log.warning(QStringLiteral("Get-PnpDevice query failed (%1): %2").arg(plugged.exitCode).arg(plugged.errors));
    const QList<QVariantMap> rows = parseRows(QStringLiteral("Get-PnpDevice"), plugged.output);
    log.info(QStringLiteral("Get-PnpDevice rows: %1").arg(rows.size()));
    devices += devicesFromPnpRows(rows, taken);
    } catch (const std::exception& e) {
        log.error(QStringLiteral("Windows USB scan error: %1").arg(QString::fromUtf8(e.what())));
    }
#endif
    co_return devices;
}

QString printAssistantAddress() { return QString().trimmed(); }

// The address is trimmed before this test, so one made of blanks counts as not configured.
bool printAssistantConfigured() { return !printAssistantAddress().isEmpty(); }

bool printingFromPageAvailable() { return printAssistantConfigured(); }

// Either way of printing is enough, so the user is asked for a printer only when the page cannot
// print and no printer is connected. The || binds tighter than the ?:, so the choice applies to
// both conditions together.
BeforePrinting beforePrinting(bool printerConnected) {
    return printingFromPageAvailable() || printerConnected ? BeforePrinting::print
                                                          : BeforePrinting::askForPrinter;
}

}  // namespace quenla
