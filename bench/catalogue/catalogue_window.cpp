// The till as the host starts it, with a saved institution: the PIN typed on the lock screen
// until the first product card is drawn, then the products tab opened again until its cards
// are drawn, then two searches until their results are drawn. Prints a mark for each and the
// peak resident memory at the end.
#include "app.h"
#include "core/routing/app_router.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/product_provider.h"
#include "presentation/screens/auth/lock_screen_controller.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "support/marks.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using namespace quenla;

// The peak resident set of this process in KiB.
qint64 peakKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// A visible product card under `item`.
bool cardShown(QQuickItem* item) {
    if (!item || !item->isVisible()) return false;
    if (item->objectName().startsWith(QLatin1String("product_")) && item->width() > 0) return true;
    for (QQuickItem* child : item->childItems())
        if (cardShown(child)) return true;
    return false;
}

// The first object of type T held by `item` or an item under it.
template <class T>
T* find(QQuickItem* item) {
    if (!item) return nullptr;
    if (T* found = item->findChild<T*>(QString(), Qt::FindDirectChildrenOnly)) return found;
    for (QQuickItem* child : item->childItems())
        if (T* found = find<T>(child)) return found;
    return nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    bench::printMark("main", bench::monotonicNs());
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    QQuickView window;
    window.setGeometry(10, 10, 1280, 720);
    if (!startApp(window, application.arguments())) return 1;
    // No shift dialog stands between the PIN and the home page.
    appContainer().overrideWith(shiftDialogsProvider, std::static_pointer_cast<ShiftDialogs>(std::make_shared<NoShiftDialogs>()));

    router::Router& router = appContainer().read(routerProvider);
    // What the next drawn frame is awaited for: a check and the mark printed when it holds.
    std::function<bool()> awaited;
    const char* awaitedMark = nullptr;
    std::function<void()> then;
    const auto await = [&](const char* mark, std::function<bool()> check, std::function<void()> next) {
        awaited = std::move(check);
        awaitedMark = mark;
        then = std::move(next);
        window.update();
    };
    const auto homeController = [&] { return find<HomeScreenController>(window.contentItem()); };
    const auto searchDrawn = [&](QString query) {
        return [&, query] {
            const auto at = bench::monotonicNs();
            appContainer().read(productProvider).searchProducts(query);
            bench::printMark(query.size() == 1 ? "searchBroadStart" : "searchNarrowStart", at);
        };
    };
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&] {
        const qint64 now = bench::monotonicNs();
        if (!awaited || !awaited()) {
            window.update();
            return;
        }
        bench::printMark(awaitedMark, now);
        awaited = nullptr;
        if (then) {
            auto next = std::move(then);
            then = nullptr;
            QTimer::singleShot(50, &application, next);
        }
    }, Qt::DirectConnection);

    const auto cards = [&] { return cardShown(window.contentItem()); };
    const auto finish = [&] {
        std::printf("peak %lld %lld\n", static_cast<long long>(bench::monotonicNs()), static_cast<long long>(peakKib()));
        std::fflush(stdout);
        // The figures are out; the process ends without its teardown.
        std::_Exit(0);
    };
    const auto narrowSearch = [&] {
        searchDrawn(QStringLiteral("Spicy Bur"))();
        await("searchNarrow", [] { return true; }, finish);
    };
    const auto broadSearch = [&] {
        searchDrawn(QStringLiteral("a"))();
        await("searchBroad", [] { return true; }, narrowSearch);
    };
    const auto reopenTab = [&] {
        HomeScreenController* home = homeController();
        if (!home) {
            QCoreApplication::exit(4);
            return;
        }
        home->selectTab(0);
        QTimer::singleShot(200, &application, [&, home] {
            bench::printMark("tabStart", bench::monotonicNs());
            home->selectTab(1);
            await("tab", cards, broadSearch);
        });
    };
    bool typed = false;
    const auto onLocation = [&] {
        if (router.path() != paths::lock || typed) return;
        typed = true;
        // The lock screen is built after the route changes.
        QTimer::singleShot(300, &application, [&] {
            auto* lock = find<LockScreenController>(window.contentItem());
            if (!lock) {
                QCoreApplication::exit(5);
                return;
            }
            const QString pin = qEnvironmentVariable("QUENLA_BENCH_PIN");
            for (const QChar digit : pin) lock->onNumberTap(QString(digit));
            bench::printMark("pin", bench::monotonicNs());
            await("card", cards, reopenTab);
        });
    };
    QObject::connect(&router, &router::Router::locationChanged, &application, onLocation);
    onLocation();
    QTimer::singleShot(120000, &application, [] { QCoreApplication::exit(3); });

    window.show();
    return application.exec();
}
