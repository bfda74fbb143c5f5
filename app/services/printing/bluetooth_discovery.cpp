/*
 * Builds a list of Bluetooth and serial printer candidates, either from the text that system
 * queries print or from the serial ports Qt lists. scanBluetoothInventory runs its queries one
 * after another through queryLines and feeds each answer to one LegacyBluetoothScan;
 * serialPortCandidates uses just the last step of such a scan. The steps share state, so their
 * order matters: connected MACs come first because later steps look them up, and COM ports come
 * before the paired devices that rename them. A port or MAC once taken is not offered again.
 */
#include "services/printing/bluetooth_discovery.h"

#include "core/utils/outside_text.h"
#include "services/printing/pos_printer_service.h"

#include <QRegularExpression>
#ifndef _WIN32
#include <QSerialPortInfo>
#endif

#include <algorithm>
#include <exception>

namespace quenla {

namespace {

// Names of things that pair over Bluetooth but print nothing.
const QStringList& notPrinterFragments() {
    static const QStringList fragments{
        // cars
        QStringLiteral("kia"), QStringLiteral("hyundai"), QStringLiteral("toyota"), QStringLiteral("honda"),
        QStringLiteral("bmw"), QStringLiteral("mercedes"), QStringLiteral("audi"), QStringLiteral("ford"),
        QStringLiteral("chevrolet"), QStringLiteral("nissan"), QStringLiteral("mazda"), QStringLiteral("subaru"),
        QStringLiteral("volkswagen"), QStringLiteral("elantra"), QStringLiteral("sonata"), QStringLiteral("tucson"),
        QStringLiteral("sportage"), QStringLiteral("sorento"), QStringLiteral("motors"),
        // sound
        QStringLiteral("airpods"), QStringLiteral("soundcore"), QStringLiteral("jbl"), QStringLiteral("bose"),
        QStringLiteral("sony wh"), QStringLiteral("sony wf"), QStringLiteral("beats"), QStringLiteral("buds"),
        QStringLiteral("earbuds"), QStringLiteral("headphone"), QStringLiteral("earphone"), QStringLiteral("speaker"),
        QStringLiteral("soundbar"), QStringLiteral("audio"), QStringLiteral("a2dp"),
        // phones, tablets, wearables
        QStringLiteral("iphone"), QStringLiteral("galaxy"), QStringLiteral("pixel"), QStringLiteral("oneplus"),
        QStringLiteral("xiaomi"), QStringLiteral("huawei"), QStringLiteral("ipad"), QStringLiteral("tablet"),
        QStringLiteral("watch"), QStringLiteral("band"), QStringLiteral("fitbit"), QStringLiteral("garmin"),
        // input devices
        QStringLiteral("keyboard"), QStringLiteral("mouse"), QStringLiteral("logitech"), QStringLiteral("mx master"),
        QStringLiteral("controller"), QStringLiteral("gamepad"), QStringLiteral("xbox"), QStringLiteral("playstation"),
        QStringLiteral("dualshock"),
        // home
        QStringLiteral("tv"), QStringLiteral("smart"), QStringLiteral("home"), QStringLiteral("light"),
        QStringLiteral("bulb"), QStringLiteral("plug"), QStringLiteral("camera")};
    return fragments;
}

QString availabilityText(const std::optional<bool>& available) {
    if (!available) return QStringLiteral("null");
    return *available ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

// Fragments match anywhere, inside a word too: "JBL Flip" fails on "jbl", while "XP-58" holds none
// of them and passes. A new fragment must be in lower case, since it is compared with the
// lower-cased name. The scan steps below do not call this, so their candidates are not filtered by
// name.
bool isLikelyPrinter(const QString& name) {
    if (name.isEmpty()) return false;
    const QString lower = name.toLower();
    const QStringList& fragments = notPrinterFragments();
    return std::none_of(fragments.cbegin(), fragments.cend(), [&](const QString& f) { return lower.contains(f); });
}

QString serialPortDisplayName(const QString& description, const QString& port) {
    const QString lower = description.toLower();
    // Tested first, so "Standard Serial over Bluetooth link" on COM5 becomes "Bluetooth (COM5)"
    // and the long description is dropped.
    if (lower.contains(QLatin1String("bluetooth")) || lower.contains(QLatin1String("serial over")))
        return QStringLiteral("Bluetooth (%1)").arg(port);
    if (description.isEmpty() || description == QLatin1String("Serial Port")) return QStringLiteral("Serial Port (%1)").arg(port);
    // "USB Serial" on COM7 gives "USB Serial (COM7)". Passing both texts to one arg call fills
    // both places in a single pass, so a "%2" inside the description stays as it is.
    return QStringLiteral("%1 (%2)").arg(description, port);
}

LegacyBluetoothScan::LegacyBluetoothScan(PortRule isPort) : _isPort(std::move(isPort)) {}

// Fields after the second are dropped, and either of the two may come back empty: "|COM4" gives an
// empty name and "COM4". Each caller decides for itself whether an empty field is acceptable.
std::optional<std::pair<QString, QString>> LegacyBluetoothScan::fields(const QString& line) {
    const QStringList parts = line.split(u'|');
    if (parts.size() < 2) return std::nullopt;
    // The name is the one a device in radio range gives itself.
    return std::pair(boundedText(parts[0].trimmed()), parts[1].trimmed());
}

// The id doubles as the address, so it must be something a connection can be opened with: a port
// such as COM4, or a MAC. An availability of nullopt means unknown, which differs from false,
// known to be offline.
PosPrinterDevice LegacyBluetoothScan::candidate(const QString& id, const QString& name,
                                                std::optional<bool> available) const {
    PosPrinterDevice device;
    device.id = id;
    device.name = name;
    device.connectionType = PrinterConnectionType::bluetooth;
    device.address = id;
    device.status = PrinterStatus::disconnected;
    device.isAvailable = available;
    return device;
}

void LegacyBluetoothScan::addConnected(const QStringList& lines, const QString& source) {
    for (const QString& line : lines) {
        // Upper case is the form in which addPaired and addBluetoothDevices look a MAC up, so the
        // set must hold it that way.
        const QString mac = line.toUpper();
        // Six pairs of digits and five colons make 17 characters; blank lines and shorter text are
        // passed over.
        if (!mac.contains(u':') || mac.size() < 17) continue;
        _connected.insert(mac);
        _log.info(QStringLiteral("Found connected Bluetooth device (%1): %2").arg(source, mac));
    }
}

void LegacyBluetoothScan::addComPorts(const QStringList& lines) {
    for (const QString& line : lines) {
        const auto parts = fields(line);
        if (!parts) continue;
        const auto& [name, port] = *parts;
        // The same port listed twice yields one candidate, the first.
        if (!port.startsWith(QLatin1String("COM")) || _taken.contains(port)) continue;
        _taken.insert(port);
        auto known = std::find_if(_comPortsByName.begin(), _comPortsByName.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        // Two ports with the same name both stay candidates, but the name then leads to the later
        // one: after "XP-58|COM3" and "XP-58|COM4", a paired "XP-58" updates COM4 and leaves COM3
        // unknown.
        if (known != _comPortsByName.end()) known->second = port;
        else _comPortsByName.append({name, port});
        _log.info(QStringLiteral("Found Bluetooth COM port: %1 -> %2").arg(name, port));
        // A COM port alone does not tell whether its device is on, so availability stays unknown
        // until addPaired finds the device behind it. A port without a name is offered as, for
        // example, "Bluetooth Serial (COM4)".
        _candidates.append(candidate(port, name.isEmpty() ? QStringLiteral("Bluetooth Serial (%1)").arg(port) : name,
                                     std::nullopt));
    }
}

// Joins paired devices to the COM ports already found, so a printer that has both shows up once,
// under its port. It needs the results of addConnected and addComPorts; run earlier, it would find
// no port to join and would report connected devices as offline.
void LegacyBluetoothScan::addPaired(const QStringList& lines) {
    for (const QString& line : lines) {
        const auto parts = fields(line);
        if (!parts) continue;
        const auto& [name, mac] = *parts;
        if (name.isEmpty() || mac.isEmpty() || _taken.contains(mac)) continue;
        // Taken even when the device is merged into a COM port below, which keeps
        // addBluetoothDevices from listing it a second time under its MAC.
        _taken.insert(mac);
        const QString lowerName = name.toLower();
        // The COM name must contain the paired name, not the reverse: paired "XP-58" matches the
        // COM device "XP-58 Serial". The first match in list order wins. The paired name is not
        // empty here; an empty one would match every entry.
        const auto match = std::find_if(_comPortsByName.cbegin(), _comPortsByName.cend(),
                                        [&](const auto& entry) { return entry.first.toLower().contains(lowerName); });
        const bool connected = _connected.contains(mac.toUpper());
        const QString port = match != _comPortsByName.cend() ? match->second : QStringLiteral("null");
        _log.info(QStringLiteral("Found paired device: %1 (MAC: %2, COM: %3, connected: %4)")
                      .arg(name, mac, port, connected ? QStringLiteral("true") : QStringLiteral("false")));
        // With no COM port to use, the device is offered under its MAC, with a known true or false
        // availability.
        if (match == _comPortsByName.cend()) {
            _candidates.append(candidate(mac, name, connected));
            continue;
        }
        // The candidate keeps the port as its id and address, and takes only the name and the
        // connected state from the paired device.
        for (PosPrinterDevice& device : _candidates) {
            if (device.id != match->second) continue;
            device.name = name;
            device.isAvailable = connected;
            _log.info(QStringLiteral("Updated COM port %1 availability to %2")
                          .arg(match->second, connected ? QStringLiteral("true") : QStringLiteral("false")));
            break;
        }
    }
}

// Adds only devices whose MAC the paired step has not taken. The connected state goes into the log
// line but does not decide the availability.
void LegacyBluetoothScan::addBluetoothDevices(const QStringList& lines) {
    for (const QString& line : lines) {
        const auto parts = fields(line);
        if (!parts) continue;
        const auto& [name, mac] = *parts;
        if (name.isEmpty() || mac.isEmpty() || _taken.contains(mac)) continue;
        _taken.insert(mac);
        _log.info(QStringLiteral("Found PnP Bluetooth device: %1 (%2) - connected: %3")
                      .arg(name, mac, _connected.contains(mac.toUpper()) ? QStringLiteral("true") : QStringLiteral("false")));
        // Listed as working by the system: offered as available whether connected or not.
        _candidates.append(candidate(mac, name, true));
    }
}

void LegacyBluetoothScan::addSerialPorts(const QList<SerialPortRow>& rows) {
    for (const SerialPortRow& row : rows) {
        // Ports from addComPorts are already taken, so they keep their device name and
        // availability instead of being replaced by a generic serial entry.
        if (!_isPort(row.port) || _taken.contains(row.port)) continue;
        _taken.insert(row.port);
        const QString name = serialPortDisplayName(row.description, row.port);
        _log.info(QStringLiteral("Found COM port: %1 (available)").arg(name));
        _candidates.append(candidate(row.port, name, true));
    }
}

QList<PosPrinterDevice> LegacyBluetoothScan::finish() {
    // Comparing optionals keeps the three states apart: nullopt equals only nullopt, so the
    // unknown ones are not counted as offline.
    const auto count = [&](std::optional<bool> state) {
        return std::count_if(_candidates.cbegin(), _candidates.cend(),
                             [&](const PosPrinterDevice& d) { return d.isAvailable == state; });
    };
    _log.info(QStringLiteral("Windows Bluetooth scan complete. Found %1 devices (online: %2, offline: %3, unknown: %4)")
                  .arg(_candidates.size())
                  .arg(count(true))
                  .arg(count(false))
                  .arg(count(std::nullopt)));
    for (const PosPrinterDevice& device : _candidates)
        _log.info(QStringLiteral("  - \"%1\" id=%2 available=%3").arg(device.name, device.id, availabilityText(device.isAvailable)));
    QList<PosPrinterDevice> result = _candidates;
    return result;
}

QCoro::Task<QStringList> queryLines(std::shared_ptr<ProcessRunner> runner, QString program, QString script) {
    const QStringList arguments{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                                script};
    const ProcessResult result = co_await runner->run(program, arguments, WindowsUsbInventory::kQueryLimitMs);
    QStringList lines;
    const QString output = result.output.trimmed();
    // A script that fails or prints nothing counts as no lines, and the scan goes on with its next
    // query. Only an exception from the runner ends the scan.
    if (result.exitCode != 0 || output.isEmpty()) co_return lines;
    // Trimming each line also removes the carriage return that Windows line ends leave after a
    // split at "\n".
    for (const QString& line : output.split(u'\n')) lines << line.trimmed();
    co_return lines;
}

// The runner and the queries are taken by value, so they live in the coroutine's frame across
// every wait. The reference to the program name below relies on that.
QCoro::Task<QList<PosPrinterDevice>> scanBluetoothInventory(std::shared_ptr<ProcessRunner> runner,
                                                           BluetoothQueries queries) {
    const Logger log(QStringLiteral("PosPrinterService"));
    LegacyBluetoothScan scan([](const QString& port) { return port.startsWith(QLatin1String("COM")); });
    QString failure;
    try {
        // Each awaited call takes named values only (g++ 12 and temporaries in co_await).
        const QString& program = queries.program;
        const QString byEnumerator = QStringLiteral("BTHENUM");
        const QString byClass = QStringLiteral("BTH");
        QStringList lines = co_await queryLines(runner, program, queries.connectedByEnumerator);
        scan.addConnected(lines, byEnumerator);
        lines = co_await queryLines(runner, program, queries.connectedByClass);
        scan.addConnected(lines, byClass);
        log.info(QStringLiteral("Found %1 actually connected Bluetooth devices").arg(scan.connectedCount()));
        lines = co_await queryLines(runner, program, queries.comPorts);
        scan.addComPorts(lines);
        lines = co_await queryLines(runner, program, queries.pairedDevices);
        scan.addPaired(lines);
        lines = co_await queryLines(runner, program, queries.bluetoothDevices);
        scan.addBluetoothDevices(lines);
        lines = co_await queryLines(runner, program, queries.serialPorts);
        QList<SerialPortRow> ports;
        for (const QString& line : lines) {
            // Lines without a "|" are skipped; in the others the first field is the description
            // and the second the port.
            if (const auto parts = LegacyBluetoothScan::fields(line)) ports.append({parts->first, parts->second});
        }
        scan.addSerialPorts(ports);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        log.error(QStringLiteral("Windows Bluetooth scan error: %1").arg(failure));
        // The steps finished before the failure still count: if the paired query throws, the COM
        // ports already found are returned, without the summary that finish logs.
        QList<PosPrinterDevice> gathered = scan.candidates();
        co_return gathered;
    }
    co_return scan.finish();
}

// Accepts the full device path with one to three digits: "/dev/rfcomm0" and "/dev/ttyUSB12" pass,
// "/dev/ttyS0" and "/dev/rfcomm1000" do not. The expression is static, so it is built once.
bool isBluetoothSerialCandidate(const QString& port) {
    static const QRegularExpression rule(QStringLiteral("^/dev/(rfcomm|ttyUSB|ttyACM)[0-9]{1,3}$"));
    return rule.match(port).hasMatch();
}

// Starts a fresh scan with nothing taken, so each accepted port appears once and is marked
// available.
QList<PosPrinterDevice> serialPortCandidates(const QList<SerialPortRow>& rows) {
    LegacyBluetoothScan scan(isBluetoothSerialCandidate);
    scan.addSerialPorts(rows);
    return scan.finish();
}

QList<SerialPortRow> systemSerialPorts() {
    QList<SerialPortRow> rows;
#ifndef _WIN32
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        rows.append({info.description().trimmed(), info.systemLocation()});
    // Gives a stable order by text, not by number: "/dev/ttyUSB10" comes before "/dev/ttyUSB2".
    std::sort(rows.begin(), rows.end(), [](const SerialPortRow& a, const SerialPortRow& b) { return a.port < b.port; });
#endif
    return rows;
}

}  // namespace quenla
