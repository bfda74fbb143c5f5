#pragma once

#include "core/utils/logger.h"
#include "data/models/pos_printer_device.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

namespace quenla {

class BoxStoreService;

// The printers the till knows (box "printers", one JSON map per printer under its id) and the
// ids of those connected at the last run (entry "_connected_printer_ids").
class PrinterLocalDataSource {
public:
    virtual ~PrinterLocalDataSource() = default;

    // Unreadable records are skipped; a box that cannot be read gives an empty list.
    [[nodiscard]] virtual QCoro::Task<QList<PosPrinterDevice>> getSavedPrinters() = 0;
    // These three throw when the box cannot be written.
    [[nodiscard]] virtual QCoro::Task<void> savePrinter(PosPrinterDevice printer) = 0;
    [[nodiscard]] virtual QCoro::Task<void> removePrinter(QString printerId) = 0;
    // Forgets the connected ids too.
    [[nodiscard]] virtual QCoro::Task<void> clearAllPrinters() = 0;
    // Best effort: a failure is logged only.
    [[nodiscard]] virtual QCoro::Task<void> saveConnectedPrinterIds(QList<QString> ids) = 0;
    // Empty when missing or unreadable.
    [[nodiscard]] virtual QCoro::Task<QSet<QString>> getConnectedPrinterIds() = 0;
};

class PrinterLocalDataSourceImpl final : public PrinterLocalDataSource {
public:
    static constexpr auto kBox = "printers";
    static constexpr auto kConnectedIdsKey = "_connected_printer_ids";
    // A value holding this key is never a printer.
    static constexpr auto kConnectedMarker = "_isConnectedIds";

    explicit PrinterLocalDataSourceImpl(BoxStoreService& boxes) : _boxes(boxes) {}

    QCoro::Task<QList<PosPrinterDevice>> getSavedPrinters() override;
    QCoro::Task<void> savePrinter(PosPrinterDevice printer) override;
    QCoro::Task<void> removePrinter(QString printerId) override;
    QCoro::Task<void> clearAllPrinters() override;
    QCoro::Task<void> saveConnectedPrinterIds(QList<QString> ids) override;
    QCoro::Task<QSet<QString>> getConnectedPrinterIds() override;

private:
    BoxStoreService& _boxes;
    Logger _log{QStringLiteral("PrinterLocalDataSource")};
};

}  // namespace quenla
