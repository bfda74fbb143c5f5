#pragma once

#include "data/models/printer_connection_type.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// Live connection state of a printer; stored always as "disconnected".
enum class PrinterStatus { disconnected, connecting, connected, printing, error };

QString printerStatusName(PrinterStatus status);
std::optional<PrinterStatus> printerStatusFromName(const QString& name);

// A link from a printer to a kitchen workshop; only active links route runners to it.
struct PrinterWorkshop {
    qint64 workShopId = 0;
    bool active = false;

    bool operator==(const PrinterWorkshop&) const = default;
    // Throws FormatException without "workShopId"; a missing "active" reads as false.
    static PrinterWorkshop fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const PrinterWorkshop& value, size_t seed = 0);

// One printer the till knows: how it is reached, what it prints and its paper layout.
struct PosPrinterDevice {
    QString id;
    // Shown to the user only.
    QString name;
    PrinterConnectionType connectionType = PrinterConnectionType::network;
    // Network: host or host:port; USB: a system device text or "vendor|product"; falls back to id.
    std::optional<QString> address;
    // TCP port of a network printer; none means 9100.
    std::optional<qint64> port;
    PrinterStatus status = PrinterStatus::disconnected;
    std::optional<QString> errorMessage;
    bool isDefault = false;
    std::optional<QDateTime> lastConnected;
    bool printTicket = false;
    QList<PrinterWorkshop> workShops;
    bool printRunnerComment = true;
    qint64 printerWidthMM = 80;
    std::optional<bool> isAvailable;
    bool useCyrillicImages = false;
    bool compactMode = false;
    // The name the operating system knows a USB printer by; stored only when set.
    std::optional<QString> systemName;

    bool operator==(const PosPrinterDevice&) const = default;

    // The system's name of the printer: systemName, else name.
    QString systemPrinterName() const { return systemName.value_or(name); }

    // Throws FormatException for a record that cannot be read (see the cpp for the rules).
    static PosPrinterDevice fromJson(const QJsonObject& json);
    // Every key (none as null); "systemName" only when set.
    QJsonObject toJson() const;
    // The same as compact JSON text with the keys in their declared order.
    QByteArray toJsonText() const;
    QString toString() const;
};
size_t qHash(const PosPrinterDevice& value, size_t seed = 0);

}  // namespace quenla
