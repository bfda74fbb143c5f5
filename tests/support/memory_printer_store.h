/*
 * Keeps saved printers in a list and connected ids in a set, so code that needs a printer store
 * runs against memory. None of the coroutines awaits anything, and the public fields let a test
 * fill or read the state directly.
 */
#pragma once

// The printer store in memory: saved printers and the ids last saved as connected.
#include "data/datasources/local/printer_local_data_source.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <stdexcept>

namespace quenla::test {

class MemoryPrinterStore final : public PrinterLocalDataSource {
public:
    QList<PosPrinterDevice> printers;
    QSet<QString> connectedIds;
    bool failClear = false;

    QCoro::Task<QList<PosPrinterDevice>> getSavedPrinters() override {
        QList<PosPrinterDevice> copy = printers;  // a member in co_return would be moved out
        co_return copy;
    }
    QCoro::Task<void> savePrinter(PosPrinterDevice p) override {
        // Whatever status the caller passes, a printer is stored as disconnected; which ones were
        // connected is kept apart, in connectedIds.
        p.status = PrinterStatus::disconnected;
        for (PosPrinterDevice& known : printers) {
            // A known id is overwritten in place, so it keeps its position and is not listed
            // twice.
            if (known.id == p.id) {
                known = p;
                co_return;
            }
        }
        printers.append(p);
    }
    QCoro::Task<void> removePrinter(QString id) override {
        printers.removeIf([&](const PosPrinterDevice& p) { return p.id == id; });
        co_return;
    }
    QCoro::Task<void> clearAllPrinters() override {
        // Throws before either container is touched, so a failed clear leaves both as they were.
        if (failClear) throw std::runtime_error("box is read-only");
        printers.clear();
        connectedIds.clear();
        co_return;
    }
    QCoro::Task<void> saveConnectedPrinterIds(QList<QString> ids) override {
        connectedIds = QSet<QString>(ids.cbegin(), ids.cend());
        co_return;
    }
    QCoro::Task<QSet<QString>> getConnectedPrinterIds() override {
        QSet<QString> copy = connectedIds;
        co_return copy;
    }
};

}  // namespace quenla::test
