// Long lists on screen: the modifier sheet of a 500-modifier group and the kitchen board of
// 2 000 dishes, each until its first drawn frame and by the memory it takes while shown, against
// the same screen with 20 (the floor: what a screenful costs); and a burst of 50 change events
// of the kitchen board, each past the debounce, during one slow read: the reads made, against
// the reads one event makes. Offscreen with the software renderer, as the tests draw; medians of
// five rounds (one with --quick).
#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "data/models/kitchen_board.h"
#include "data/models/product_model.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kitchen_board_provider.h"
#include "presentation/providers/kitchen_providers.h"
#include "presentation/providers/promotions_provider.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/kitchen/kitchen_board_screen_controller.h"
#include "presentation/widgets/products/modifiers_modal_controller.h"
#include "services/storage/storage_service.h"
#include "support/fake_clock.h"
#include "support/kitchen_boards.h"
#include "support/program_end.h"
#include "support/rows.h"
#include "support/scripted_http_server.h"
#include "support/window.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace {

using namespace quenla;

// Resident memory now, in MiB; 0 where the system does not say.
double residentMib() {
#if __has_include(<unistd.h>)
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return 0;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
#else
    return 0;
#endif
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Runs the loop until `done` holds; false after 30 s.
bool runUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Lets go of what a closed screen left: deferred deletes and the engine's garbage.
void letGo(QQmlEngine& engine) {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();
}

QQuickItem* named(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

using bench::nextFrame;
using bench::Window;

struct Figure {
    double firstFrameMs = 0;
    // Resident memory of the process at that frame.
    double residentMib = 0;
};

// ---- the modifier sheet ----

ProductModel groupOf(int count) {
    QJsonArray modifiers;
    for (int i = 0; i < count; ++i)
        modifiers.append(QJsonObject{{"id", QString::number(1000 + i)}, {"name", QStringLiteral("Topping %1").arg(i)}, {"price", i % 3 == 0 ? 2 : 0}});
    return ProductModel::fromJson(QJsonObject{{"id", "70"}, {"name", "Pizza"}, {"price", 120}, {"categoryId", "3"},
                                              {"modifierGroups", QJsonArray{QJsonObject{{"id", "top"}, {"name", "Toppings"},
                                                                                        {"allowMultiple", true}, {"modifiers", modifiers}}}}});
}

class NoPromotions final : public state::StateNotifier<QList<Promotion>> {
public:
    NoPromotions() : StateNotifier({}) {}
};

// The sheet made, set up and opened, until its first frame; then closed and let go.
Figure sheetShown(Window& window, const ProductModel& product) {
    Figure figure;
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(window.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/ModifiersModal.qml")));
    QObject* sheet = component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window.view.contentItem())}});
    auto* controller = sheet ? sheet->findChild<ModifiersModalController*>() : nullptr;
    if (!controller) {
        std::fprintf(stderr, "bench_views: the modifier sheet did not load: %s\n", qPrintable(component.errorString()));
        return figure;
    }
    controller->setup(product, {});
    QMetaObject::invokeMethod(sheet, "open");
    nextFrame(window.view);
    figure.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    figure.residentMib = residentMib();
    QMetaObject::invokeMethod(sheet, "close");
    runUntil([&] { return !sheet->property("visible").toBool(); });
    delete sheet;
    letGo(*window.view.engine());
    return figure;
}

// ---- the kitchen board ----

// A loopback server on a thread of its own, answering every board read with `body`: what it
// costs to send is not the screen's.
class BoardServer final : public QThread {
public:
    explicit BoardServer(QByteArray body) : _body(std::move(body)) {
        start();
        _ready.acquire();
    }
    ~BoardServer() override {
        quit();
        wait();
    }
    QUrl baseUrl() const { return _url; }

protected:
    void run() override {
        test::ScriptedHttpServer server;
        const QByteArray body = _body;
        server.setHandler([body](const test::RecordedRequest& r) {
            test::ScriptedReply reply;
            if (r.path.endsWith(QStringLiteral("/kds/board"))) {
                reply.body = body;
                reply.headers = {{"Content-Type", "application/json"}};
            } else {
                reply.status = 404;
            }
            return reply;
        });
        _url = server.baseUrl();
        _ready.release();
        exec();
    }

private:
    QByteArray _body;
    QUrl _url;
    QSemaphore _ready;
};

class NoDisplay final : public KeepAwake {
public:
    void hold() override {}
    void release() override {}
};

// The till's stores in memory, a kitchen key, and the kitchen server given.
struct KitchenRig {
    explicit KitchenRig(const QUrl& server) {
        container.overrideWith(loginStateProvider, std::static_pointer_cast<LoginStateSource>(login));
        container.overrideWith(storageServiceProvider, std::shared_ptr<StorageService>(&storage, [](StorageService*) {}));
        ApiSettings api{QUrl(server.toString() + QStringLiteral("/pos-api")), 15000, 15000};
        container.overrideWith(kitchenServerProvider, std::make_shared<KitchenServer>(KitchenServer{api, KitchenSocket::Settings{server, 200, 400}}));
        container.overrideWith(keepAwakeProvider, std::static_pointer_cast<KeepAwake>(std::make_shared<NoDisplay>()));
        storage.saveKitchenKey(QStringLiteral("k-bench"));
        container.read(routerProvider).go(paths::kitchen);
        setAppContainer(&container);
    }
    ~KitchenRig() { setAppContainer(nullptr); }
    std::shared_ptr<SimpleLoginState> login = std::make_shared<SimpleLoginState>();
    securestore::MemorySecureStore secure;
    prefs::MemoryPreferencesStore prefs;
    StorageService storage{secure, prefs};
    state::ProviderContainer container;
};

// The board screen made until its first frame with cards; then let go.
Figure boardShown(Window& window, const QUrl& server) {
    Figure figure;
    KitchenRig rig(server);
    QElapsedTimer clock;
    clock.start();
    QQmlComponent component(window.view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/KitchenBoardScreen.qml")));
    std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(component.create()));
    if (!screen) {
        std::fprintf(stderr, "bench_views: the board did not load: %s\n", qPrintable(component.errorString()));
        return figure;
    }
    screen->setParentItem(window.root.get());
    screen->setSize(QSizeF(1280, 720));
    if (!runUntil([&] { return named(screen.get(), QStringLiteral("kitchenCard")) != nullptr; }))
        std::fprintf(stderr, "bench_views: no card was drawn\n");
    nextFrame(window.view);
    figure.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    figure.residentMib = residentMib();
    screen.reset();
    letGo(*window.view.engine());
    bench::settleTasks();
    return figure;
}

// ---- the board's reads on a burst of change events ----

// A kitchen socket the measure speaks for.
class BurstSocket final : public KitchenSocket {
public:
    BurstSocket() : KitchenSocket(Settings{QUrl(QStringLiteral("http://127.0.0.1:9"))}) {}
    void connectScreen(const QString&, std::function<void()> change, std::function<void(bool)>) override { onChange = std::move(change); }
    void disconnectScreen() override { onChange = nullptr; }
    std::function<void()> onChange;
};

// Reads of the board made for `events` change events 260 ms apart on the till's clock (each past
// the debounce) that come while a read that takes a second is under way.
double readsFor(test::ScriptedHttpServer& server, int events) {
    test::FakeClock clock;
    auto socket = std::make_shared<BurstSocket>();
    KitchenBoardDeps deps;
    deps.key = QStringLiteral("k-burst");
    deps.api = std::make_shared<KitchenApi>([] { return std::optional<QString>(QStringLiteral("k-burst")); },
                                            ApiSettings{QUrl(server.baseUrl().toString() + QStringLiteral("/pos-api")), 60000, 60000});
    deps.socket = socket;
    KitchenBoardController controller(deps);
    controller.start();
    runUntil([&] { return controller.state().board.has_value() && runningDetachedTasks() == 0; });
    const qsizetype before = server.requests().size();
    for (int i = 0; i < events; ++i) {
        if (socket->onChange) socket->onChange();
        clock.advance(KitchenBoardController::kDebounceMs + 10);
        QCoreApplication::processEvents();
    }
    runUntil([&] { return runningDetachedTasks() == 0; });
    controller.dispose();
    return double(server.requests().size() - before);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    quenla::loadTranslations();
    quenla::switchLocale(quenla::kFallbackLocale);
    Logger::setSink([](Logger::Level, const QString&) {});
    bool quick = false;
    for (int i = 1; i < argc; ++i) quick = quick || QByteArray(argv[i]) == "--quick";
    const int rounds = quick ? 1 : 5;

    // The theme's background, as the till's.
    Window window("import QtQuick\nimport Quenla\nRectangle { color: Theme.background }\n");
    if (!window.root || !nextFrame(window.view)) return 1;

    // The modifier sheet: one round of each untimed first, so that both find the types compiled.
    state::ProviderContainer sheetContainer;
    sheetContainer.overrideWith(promotionsProvider, std::static_pointer_cast<PromotionsHolder>(std::make_shared<NoPromotions>()));
    setAppContainer(&sheetContainer);
    const ProductModel few = groupOf(20);
    const ProductModel many = groupOf(500);
    sheetShown(window, few);
    sheetShown(window, many);
    const double beforeSheets = residentMib();
    std::vector<double> sheetFrames, sheetFloorFrames, sheetResident, sheetFloorResident;
    for (int r = 0; r < rounds; ++r) {
        const Figure floor = sheetShown(window, few);
        const Figure till = sheetShown(window, many);
        sheetFloorFrames.push_back(floor.firstFrameMs);
        sheetFrames.push_back(till.firstFrameMs);
        sheetFloorResident.push_back(floor.residentMib);
        sheetResident.push_back(till.residentMib);
    }
    const double afterSheets = residentMib();
    setAppContainer(nullptr);

    // The kitchen board, served whole by a loopback server.
    const QByteArray small = QJsonDocument(test::kitchenBoardOf(20)).toJson(QJsonDocument::Compact);
    const QByteArray large = QJsonDocument(test::kitchenBoardOf(2000)).toJson(QJsonDocument::Compact);
    const auto serving = [](const QByteArray* body, int delayMs) {
        return [body, delayMs](const test::RecordedRequest& r) {
            test::ScriptedReply reply;
            if (r.path.endsWith(QStringLiteral("/kds/board"))) {
                reply.body = *body;
                reply.headers = {{"Content-Type", "application/json"}};
                reply.delayMs = delayMs;
            } else {
                reply.status = 404;
            }
            return reply;
        };
    };
    BoardServer smallServer(small);
    BoardServer largeServer(large);
    boardShown(window, smallServer.baseUrl());
    boardShown(window, largeServer.baseUrl());
    const double beforeBoards = residentMib();
    std::vector<double> boardFrames, boardFloorFrames, boardResident, boardFloorResident;
    for (int r = 0; r < rounds; ++r) {
        const Figure floor = boardShown(window, smallServer.baseUrl());
        const Figure till = boardShown(window, largeServer.baseUrl());
        boardFloorFrames.push_back(floor.firstFrameMs);
        boardFrames.push_back(till.firstFrameMs);
        boardFloorResident.push_back(floor.residentMib);
        boardResident.push_back(till.residentMib);
    }
    const double afterBoards = residentMib();

    // The burst: reads that take a second each.
    test::ScriptedHttpServer slowServer;
    slowServer.setHandler(serving(&large, 1000));
    const double burstReads = readsFor(slowServer, 50);
    const double oneReads = readsFor(slowServer, 1);

    bench::printRow("modifier sheet, 500-modifier group, first frame (floor: 20)", median(sheetFrames), median(sheetFloorFrames), "ms");
    bench::printRow("modifier sheet, 500-modifier group, resident memory while shown (floor: 20)", median(sheetResident),
                    median(sheetFloorResident), "MiB");
    bench::printRow("modifier sheets of 500 closed, resident memory (floor: before they opened)", afterSheets, beforeSheets, "MiB");
    bench::printRow("kitchen board of 2000 dishes, first frame (floor: 20)", median(boardFrames), median(boardFloorFrames), "ms");
    bench::printRow("kitchen board of 2000 dishes, resident memory while shown (floor: 20)", median(boardResident),
                    median(boardFloorResident), "MiB");
    bench::printRow("kitchen boards of 2000 closed, resident memory (floor: before they opened)", afterBoards, beforeBoards, "MiB");
    bench::printRow("50 board events during a read, reads made (floor: one event)", burstReads, oneReads, "reads");
    return bench::endProgram("bench_views", 0);
}
