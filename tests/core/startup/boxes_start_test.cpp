#include "app.h"
#include "core/di/service_locator.h"
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/pos_terminal_local_datasource.h"

#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace quenla {
namespace {

bool allBoxesOpen(BoxStoreService& boxes) {
    const QStringList& names = BoxStoreService::boxNames();
    return std::all_of(names.begin(), names.end(), [&](const QString& name) { return boxes.store().isOpen(name); });
}

// In a process of its own (an entry of its own): nothing opened the boxes before its start-up.
// The first frame does not wait for the boxes; a screen that reads one before they are open
// (right after the splash, or earlier) still gets what was stored.
TEST(StartUpBoxes, TheyOpenAfterTheFirstFrameAndAnEarlierReadStillFindsItsData) {
    BoxStoreService& boxes = BoxStoreService::instance();
    boxes.store().closeAll();
    PosTerminalDevice saved;
    saved.id = QStringLiteral("t-1");
    saved.name = QStringLiteral("Counter terminal");
    saved.host = QStringLiteral("127.0.0.1");
    saved.port = 2000;
    {
        BoxStoreService writer;
        writer.init();
        writer.openBoxes();
        PosTerminalLocalDataSourceImpl(writer).save(saved);
        writer.store().closeAll();
    }

    QQuickView view;
    view.resize(1280, 720);
    ASSERT_TRUE(startApp(view, {}));
    EXPECT_FALSE(boxes.store().isOpen(QStringLiteral("tickets")));  // nothing drawn yet, nothing opened

    auto& terminals = dynamic_cast<PosTerminalLocalDataSourceImpl&>(serviceLocator().get<PosTerminalLocalDataSource>());
    EXPECT_EQ(terminals.savedTerminals(), QList<PosTerminalDevice>{saved});

    view.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return allBoxesOpen(boxes); }, 20000));
    EXPECT_EQ(terminals.savedTerminals(), QList<PosTerminalDevice>{saved});
    terminals.clear();
}

}  // namespace
}  // namespace quenla
