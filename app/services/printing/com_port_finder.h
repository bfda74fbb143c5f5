#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quenla {

// Finds the serial port that the system made for a paired Bluetooth printer.
class ComPortFinder {
public:
    virtual ~ComPortFinder() = default;
    // The port of the device with this MAC address, or nothing. Never throws.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> find(QString macAddress) = 0;
};

// Windows: one PowerShell query for the COM port whose Bluetooth device id holds the MAC.
// Elsewhere nothing is searched: Bluetooth goes through the host's channel, and a port bound
// by hand (/dev/rfcommN) is given as the printer's address.
std::shared_ptr<ComPortFinder> platformComPortFinder();

// The MAC as 12 upper-case hex digits (separators ":" and "-" dropped), or nothing when it is
// not a MAC. Only such a text ever enters a search script.
std::optional<QString> macForSearch(const QString& address);

// The PowerShell script that writes "COM<n>" for the Bluetooth port of that MAC (from
// macForSearch), or nothing.
QString comPortSearchScript(const QString& mac);

// The port named on the first line of the script's output, when it is a port name.
std::optional<QString> portFromSearchOutput(const QString& output);

// Whether a saved address may be opened as a port of this platform: "COM1".."COM999" on
// Windows, /dev/rfcommN, ttyUSBN, ttyACMN or ttySN elsewhere.
bool isPlatformPortName(const QString& name);

}  // namespace quenla
