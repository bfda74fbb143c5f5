/*
 * Composes the PowerShell command lines that list Bluetooth devices and serial ports; nothing is
 * run here. Each query prints one result per line, either a bare MAC or a name and a value joined
 * by '|'. The shared fragments fix the output encoding and the MAC format, so that addresses from
 * different queries can be compared as text.
 */
#ifdef _WIN32

#include "services/printing/bluetooth_discovery.h"

namespace quenla {

namespace {

// Output in UTF-8, as the process runner reads it.
const QString kUtf8 = QStringLiteral("[Console]::OutputEncoding = [System.Text.Encoding]::UTF8; ");

// The instance id without its service GUID, whose last group is itself 12 hex digits
// ({00001101-0000-1000-8000-00805F9B34FB}): the first 12 hex digits left are the MAC.
const QString kIdWithoutGuid = QStringLiteral("($_.InstanceId -replace '\\{[^}]*\\}', '')");

// "AABBCCDDEEFF" in $h as "AA:BB:CC:DD:EE:FF".
const QString kMacOfHex = QStringLiteral("(($h -replace '(.{2})', '$1:').TrimEnd(':')).ToUpper()");

// Completes a device pipeline so that it prints MACs. An instance id ending in
// "&0&AABBCCDDEEFF_C00000000" loses its GUID, matches "AABBCCDDEEFF" and prints
// "AA:BB:CC:DD:EE:FF". The replace in kMacOfHex leaves a colon after the last pair, which TrimEnd
// removes. A device without 12 hex digits in a row prints nothing.
QString macsOf(const QString& devices) {
    return kUtf8 + devices +
           QStringLiteral(" | ForEach-Object { if (") + kIdWithoutGuid +
           QStringLiteral(" -match '([0-9A-Fa-f]{12})') { $h = $Matches[1]; ") +
           kMacOfHex + QStringLiteral(" } }");
}

}  // namespace

BluetoothQueries windowsBluetoothQueries() {
    BluetoothQueries queries;
    queries.connectedByEnumerator = macsOf(QStringLiteral(
        "Get-PnpDevice -ErrorAction SilentlyContinue | Where-Object { $_.InstanceId -match 'BTHENUM' -and "
        "$_.Status -eq 'OK' -and $_.Class -ne 'Bluetooth' }"));
    queries.connectedByClass = macsOf(QStringLiteral(
        "Get-PnpDevice -Class BTH -ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'OK' }"));
    // "Printer link (COM5)" prints "Printer link|COM5". A name with a COM number outside
    // parentheses passes the first filter but prints nothing.
    queries.comPorts = kUtf8 + QStringLiteral(
        "Get-WmiObject -Class Win32_PnPEntity -ErrorAction SilentlyContinue | Where-Object { $_.Name -match 'COM\\d+' -and "
        "($_.DeviceID -match 'BTHENUM' -or $_.Name -match 'Bluetooth|Serial') } | ForEach-Object { "
        "if ($_.Name -match '\\(COM(\\d+)\\)') { $p = 'COM' + $Matches[1]; "
        "($_.Name -replace '\\s*\\(COM\\d+\\)', '') + '|' + $p } }");
    // The registry key's own name holds the MAC digits, and its Name value holds bytes, not a
    // string. They are decoded as UTF-8 and stripped of zero characters at both ends; a device
    // with no name is skipped.
    queries.pairedDevices = kUtf8 + QStringLiteral(
        "Get-ChildItem -Path 'HKLM:\\SYSTEM\\CurrentControlSet\\Services\\BTHPORT\\Parameters\\Devices' "
        "-ErrorAction SilentlyContinue | ForEach-Object { "
        "$b = (Get-ItemProperty -Path $_.PSPath -Name Name -ErrorAction SilentlyContinue).Name; "
        "if ($b -and $b.Length -gt 0) { $n = [System.Text.Encoding]::UTF8.GetString($b).Trim([char]0); "
        "$h = $_.PSChildName; $n + '|' + ") +
                            kMacOfHex + QStringLiteral(" } }");
    // The excluded words are matched without regard to case and anywhere in the name, which keeps
    // the computer's own Bluetooth hardware out of the list.
    queries.bluetoothDevices = kUtf8 + QStringLiteral(
        "Get-PnpDevice -Class Bluetooth -ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'OK' -and "
        "$_.FriendlyName -and $_.FriendlyName -notmatch 'Generic|Radio|Adapter|Host' } | ForEach-Object { "
        "if (") + kIdWithoutGuid + QStringLiteral(" -match '([0-9A-Fa-f]{12})') { $h = $Matches[1]; "
        "$_.FriendlyName + '|' + ") + kMacOfHex + QStringLiteral(" } }");
    // DeviceID is the port name here, such as "COM3", so the line has the same name and port
    // layout as the comPorts query.
    queries.serialPorts = kUtf8 + QStringLiteral(
        "Get-WmiObject -Class Win32_SerialPort -ErrorAction SilentlyContinue | ForEach-Object { "
        "$_.Description + '|' + $_.DeviceID }");
    return queries;
}

}  // namespace quenla

#endif
