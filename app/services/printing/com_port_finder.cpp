/*
 * Turns a printer's address into a search for its serial port and the search's answer back into a
 * port name. The address is first reduced to bare hex digits, which then fill the placeholder in a
 * PowerShell query; the text that comes back counts only when its first line looks like a port
 * name. Outside Windows the finder built here answers with nothing at once.
 */
#include "services/printing/com_port_finder.h"

#include <QRegularExpression>

namespace quenla {

std::optional<QString> macForSearch(const QString& address) {
    // Separators go wherever they stand and the case is folded before the test, so one pattern
    // serves the usual spellings; fewer or more than 12 digits give nothing.
    QString mac = address;
    mac.remove(u':');
    mac.remove(u'-');
    mac = mac.toUpper();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{12}$"));
    if (!hex.match(mac).hasMatch()) return std::nullopt;
    return mac;
}

QString comPortSearchScript(const QString& mac) {
    // mac is 12 hex digits (macForSearch), so it cannot end the quoted text.
    return QStringLiteral(
               "Get-WmiObject -Class Win32_PnPEntity -ErrorAction SilentlyContinue | "
               "Where-Object { $_.Name -match '\\(COM\\d+\\)' -and $_.DeviceID -match 'BTHENUM' -and "
               "$_.DeviceID.ToUpper().Contains('%1') } | "
               "ForEach-Object { if ($_.Name -match '\\(COM(\\d+)\\)') { 'COM' + $Matches[1] } } | "
               "Select-Object -First 1")
        .arg(mac);
}

std::optional<QString> portFromSearchOutput(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // With CRLF line ends the cut at the line feed leaves a carriage return, as in "COM5\r";
    // without this second trim the pattern would refuse the name.
    const QString first = trimmed.section(u'\n', 0, 0).trimmed();
    static const QRegularExpression port(QStringLiteral("^COM[0-9]{1,3}$"));
    if (!port.match(first).hasMatch()) return std::nullopt;
    return first;
}

bool isPlatformPortName(const QString& name) {
#ifdef _WIN32
    static const QRegularExpression port(QStringLiteral("^COM[0-9]{1,3}$"));
#else
    static const QRegularExpression port(QStringLiteral("^/dev/(rfcomm|ttyUSB|ttyACM|ttyS)[0-9]{1,3}$"));
#endif
    return port.match(name).hasMatch();
}

#ifndef _WIN32

namespace {

class NoComPortFinder final : public ComPortFinder {
public:
    QCoro::Task<std::optional<QString>> find(QString) override { co_return std::nullopt; }
};

}  // namespace

std::shared_ptr<ComPortFinder> platformComPortFinder() { return std::make_shared<NoComPortFinder>(); }

#endif

}  // namespace quenla
