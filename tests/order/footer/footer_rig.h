#pragma once

// The ticket store against the demo back office with the printer holder over raw-TCP fake
// printers: the bar (workshop 2) and the kitchen (workshop 1). Notices are recorded as shown.
#include "order/ticket_store/ticket_store_rig.h"

#include "presentation/providers/printer_provider.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/printing/network_printer_transport.h"
#include "services/printing/pool_rig.h"
#include "support/fake_printer.h"
#include "support/memory_printer_store.h"
#include "support/notice_log.h"

#include <QSet>
#include <QTest>

#include <memory>
#include <vector>

namespace quenla::test {

// Adds the printer holder over raw-TCP fake printers to a rig with the fake clock.
template <class Rig>
class WithPrinters : public Rig {
protected:
    void SetUp() override {
        Rig::SetUp();
        if (this->HasFatalFailure()) return;
        auto network = std::make_shared<NetworkPrinterTransport>();
        printers = std::make_unique<PrinterNotifier>(printerService, printerStore,
                                                     PrinterConnectionPool::Transports{network, network, network});
        ASSERT_TRUE(driveUntil(this->clock, [&] { return printers->isLoaded(); }, 5000));
        printers->setWorkshopSource([]() -> QCoro::Task<QList<WorkshopModel>> {
            co_return QList<WorkshopModel>{{1, QStringLiteral("Kitchen"), {}, QStringLiteral("active")},
                                           {2, QStringLiteral("Bar"), {}, QStringLiteral("active")}};
        });
    }
    void TearDown() override {
        if (printers) printers->dispose();
        printers.reset();
        letRun();
        Rig::TearDown();
    }
    // Connects a fake printer linked to one workshop.
    FakePrinter& printerFor(qint64 workshop, const QString& id) {
        peers.push_back(std::make_unique<FakePrinter>());
        FakePrinter& peer = *peers.back();
        EXPECT_TRUE(peer.listen());
        PosPrinterDevice d;
        d.id = id;
        d.name = QStringLiteral("Printer ") + id;
        d.connectionType = PrinterConnectionType::network;
        d.address = peer.address();
        d.workShops = {{workshop, true}};
        auto connected = started(printers->connect(d));
        EXPECT_TRUE(driveUntil(this->clock, [&] { return connected->has_value(); }, 10000));
        EXPECT_TRUE(connected->value_or(false));
        return peer;
    }
    // Lets a task run to its end on the fake clock.
    bool finish(QCoro::Task<void> task, qint64 limitMs = 60000) {
        auto ended = startedVoid(std::move(task));
        return driveUntil(this->clock, [&] { return *ended; }, limitMs);
    }
    // The same with the fake clock standing still: for answers the back office holds back in
    // real time, which would otherwise run into the client's time-out.
    bool finishStill(QCoro::Task<void> task, int limitMs = 10000) {
        auto ended = startedVoid(std::move(task));
        return QTest::qWaitFor([&] { return *ended; }, limitMs);
    }

    MemoryPrinterStore printerStore;
    PosPrinterService printerService{PosPrinterService::Platform{}};
    std::unique_ptr<PrinterNotifier> printers;
    std::vector<std::unique_ptr<FakePrinter>> peers;
};

using PrintingStoreRig = WithPrinters<StoreRig>;

}  // namespace quenla::test
