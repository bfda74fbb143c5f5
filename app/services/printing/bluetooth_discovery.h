#pragma once

#include "core/utils/logger.h"
#include "data/models/pos_printer_device.h"
#include "services/printing/process_runner.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quenla {

// False for an empty name and for names of cars, headsets, phones, watches, input devices and
// home appliances (a fragment anywhere in the lower-cased name); true otherwise.
bool isLikelyPrinter(const QString& name);

// One serial port as the system lists it.
struct SerialPortRow {
    QString description;
    QString port;
};

// The name a serial port is offered under: "Bluetooth (<port>)" for a Bluetooth or
// "serial over" description, "Serial Port (<port>)" for "Serial Port" or none, else
// "<description> (<port>)".
QString serialPortDisplayName(const QString& description, const QString& port);

// One run of the inventory-based Bluetooth scan: the candidates in the order found, the COM
// devices by name, the ports and MACs already taken and the MACs that are connected now. Each
// step takes the lines a query wrote ("name|MAC", "name|COMn", or one MAC a line).
class LegacyBluetoothScan {
public:
    using PortRule = std::function<bool(const QString&)>;
    // `isPort` decides which serial ports are offered (Windows: names beginning with "COM").
    explicit LegacyBluetoothScan(PortRule isPort);

    // Steps 1 and 2: connected devices, one MAC a line; `source` names the query in the log.
    void addConnected(const QStringList& lines, const QString& source);
    // Step 3: Bluetooth COM ports as "name|COMn".
    void addComPorts(const QStringList& lines);
    // Step 4: paired devices as "name|MAC"; a name inside a COM device's name renames that port.
    void addPaired(const QStringList& lines);
    // Step 5: Bluetooth-class devices as "name|MAC".
    void addBluetoothDevices(const QStringList& lines);
    // Step 6: serial ports.
    void addSerialPorts(const QList<SerialPortRow>& rows);
    // Logs the counts by availability and each candidate, and hands the list over.
    QList<PosPrinterDevice> finish();

    const QList<PosPrinterDevice>& candidates() const { return _candidates; }
    int connectedCount() const { return int(_connected.size()); }

    // A line's first two "|" fields, trimmed; nothing for fewer than two.
    static std::optional<std::pair<QString, QString>> fields(const QString& line);

private:
    PosPrinterDevice candidate(const QString& id, const QString& name, std::optional<bool> available) const;

    PortRule _isPort;
    QList<PosPrinterDevice> _candidates;
    QList<std::pair<QString, QString>> _comPortsByName;
    QSet<QString> _taken;
    QSet<QString> _connected;
    Logger _log{QStringLiteral("PosPrinterService")};
};

// The six inventory queries of the scan, each a script for PowerShell's -Command.
struct BluetoothQueries {
    QString program = QStringLiteral("powershell");
    QString connectedByEnumerator;
    QString connectedByClass;
    QString comPorts;
    QString pairedDevices;
    QString bluetoothDevices;
    QString serialPorts;
};

#ifdef _WIN32
// The queries of the Windows build; fixed texts, no device text enters them.
BluetoothQueries windowsBluetoothQueries();
#endif

// The lines of a query that ended with code 0 and wrote something: the output trimmed, split at
// "\n", each line trimmed. Throws ProcessError when the program cannot run.
[[nodiscard]] QCoro::Task<QStringList> queryLines(std::shared_ptr<ProcessRunner> runner, QString program,
                                                 QString script);

// The six queries one after another, merged. Never throws: a failure logs and ends the scan with
// the candidates gathered so far.
[[nodiscard]] QCoro::Task<QList<PosPrinterDevice>> scanBluetoothInventory(std::shared_ptr<ProcessRunner> runner,
                                                                         BluetoothQueries queries);

// Elsewhere than Windows: Bluetooth serial bindings and USB serial adapters (/dev/rfcommN,
// /dev/ttyUSBN, /dev/ttyACMN) offered like the last query's ports.
bool isBluetoothSerialCandidate(const QString& port);
QList<PosPrinterDevice> serialPortCandidates(const QList<SerialPortRow>& rows);
// The serial ports the system lists now (none on Windows, where the queries list them).
QList<SerialPortRow> systemSerialPorts();

}  // namespace quenla
