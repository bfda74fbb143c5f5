// The till as the host starts it, with a saved institution: the PIN typed on the lock screen
// until the first product card is drawn, then the products tab opened again until its cards
// are drawn, then two searches until their results are published and drawn. Prints a mark for each and the
// peak resident memory. The frames after the router reaches "/lock" and "/home" are marked too.
// Then the home screen goes from the products tab to tab 3 and back, once untimed and once
// timed, and the same two tab files are loaded in turn into a bare Loader over the tab view.
#include "app.h"
#include "core/routing/app_router.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/product_provider.h"
#include "presentation/screens/auth/lock_screen_controller.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "presentation/screens/products/products_tab_controller.h"
#include "presentation/shell.h"
#include "support/marks.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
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

// The item named `name` at or under `item`.
QQuickItem* named(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = named(child, name)) return found;
    return nullptr;
}

// True when `loader` holds a shown view other than `before`.
bool viewShown(QQuickItem* loader, const QObject* before) {
    const auto* view = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    return view && view != before && view->isVisible() && view->width() > 0 && view->height() > 0;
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

// Prints `mark` once the view the catalogue works out aside is in its state.
QCoro::Task<void> markWhenShown(ProductNotifier& catalogue, const char* mark) {
    QCoro::Task<void> shown = catalogue.viewShown();
    co_await std::move(shown);
    bench::printMark(mark, bench::monotonicNs());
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
            ProductNotifier& catalogue = appContainer().read(productProvider);
            const auto at = bench::monotonicNs();
            catalogue.searchProducts(query);
            bench::printMark(query.size() == 1 ? "searchBroadStart" : "searchNarrowStart", at);
            // Published: the result, made aside, is in the state.
            startDetached(markWhenShown(catalogue, query.size() == 1 ? "searchBroadPublished" : "searchNarrowPublished"),
                          QStringLiteral("bench: search published"));
        };
    };
    // The search's result is in the state and in the grid's models.
    const auto searchShown = [&] {
        const auto* tab = find<ProductsTabController>(window.contentItem());
        return !appContainer().read(productProvider).viewPending() && tab && !tab->gridPending();
    };
    // The page the router went to, awaited in a drawn frame by its object name, and its mark.
    const char* routePage = nullptr;
    const char* routeMark = nullptr;
    bool lockTimed = false;
    bool homeTimed = false;
    // The route is marked before the shell builds its page, so the build is timed: the shell's
    // own link to the router is made again after this one.
    auto* shell = window.engine()->singletonInstance<Shell*>(qmlTypeId("Quenla", 1, 0, "Shell"));
    if (!shell || !QObject::disconnect(&router, &router::Router::locationChanged, shell, &Shell::locationChanged))
        return 6;
    QObject::connect(&router, &router::Router::locationChanged, &application, [&] {
        const qint64 at = bench::monotonicNs();
        const QString path = router.path();
        if (path == paths::lock && !lockTimed) {
            lockTimed = true;
            routePage = "lockScreen";
            routeMark = "lockFrame";
            bench::printMark("lockRoute", at);
        } else if (path == paths::home && !homeTimed) {
            homeTimed = true;
            routePage = "homeScreen";
            routeMark = "homeFrame";
            bench::printMark("homeRoute", at);
        } else {
            return;
        }
        window.update();
    });
    QObject::connect(&router, &router::Router::locationChanged, shell, &Shell::locationChanged);

    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&] {
        const qint64 now = bench::monotonicNs();
        if (routePage) {
            const QQuickItem* page = named(window.contentItem(), QString::fromLatin1(routePage));
            if (page && page->isVisible()) {
                bench::printMark(routeMark, now);
                routePage = nullptr;
            } else {
                window.update();
            }
        }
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

    // A check that `loader` shows a view made after the check was, with its product cards when
    // `withCards`.
    const auto viewDrawn = [&](std::function<QQuickItem*()> loader, bool withCards) -> std::function<bool()> {
        QQuickItem* held = loader();
        const QPointer<QObject> before = held ? held->property("item").value<QObject*>() : nullptr;
        return [loader, before, withCards] {
            QQuickItem* shown = loader();
            return viewShown(shown, before.data()) && (!withCards || cardShown(shown));
        };
    };
    const auto tabView = [&] { return named(window.contentItem(), QStringLiteral("homeTabView")); };
    // The floor of a tab switch: a Loader alone over the tab view, given the same file.
    QQuickItem* bare = nullptr;
    const auto bareLoader = [&] { return bare; };
    QString pendingSource;
    QString productsSource;
    QVariantMap pendingProperties;
    const auto bareShow = [&](const char* start, const char* mark, const QString& source, const QVariantMap& properties,
                              bool withCards, std::function<void()> next) {
        auto check = viewDrawn(bareLoader, withCards);
        const auto at = bench::monotonicNs();
        QMetaObject::invokeMethod(bare, "show", Q_ARG(QVariant, source), Q_ARG(QVariant, properties));
        bench::printMark(start, at);
        await(mark, std::move(check), std::move(next));
    };
    const auto bareTimed = [&] {
        bareShow("barePendingStart", "barePending", pendingSource, pendingProperties, false, [&] {
            // The figures are out; the process ends without its teardown.
            bareShow("bareProductsStart", "bareProducts", productsSource, {}, true, [] { std::_Exit(0); });
        });
    };
    const auto bareRound = [&] {
        const QQuickItem* view = tabView();
        QQmlComponent component(window.engine());
        component.setData("import QtQuick\nLoader { function show(url, properties) { setSource(url, properties) } }", QUrl());
        bare = qobject_cast<QQuickItem*>(component.create());
        if (!view || !bare) {
            QCoreApplication::exit(7);
            return;
        }
        bare->setParentItem(window.contentItem());
        bare->setPosition(view->mapToItem(window.contentItem(), QPointF(0, 0)));
        bare->setSize(view->size());
        bare->setZ(1000);
        // Once untimed, as the tab switch.
        bareShow("bareWarmPendingStart", "bareWarmPending", pendingSource, pendingProperties, false, [&] {
            bareShow("bareWarmProductsStart", "bareWarmProducts", productsSource, {}, true, bareTimed);
        });
    };
    // Tab `index` chosen on the home screen, awaited drawn in its tab view.
    const auto switchTab = [&](int index, const char* start, const char* mark, std::function<void()> next) {
        HomeScreenController* home = homeController();
        if (!home) {
            QCoreApplication::exit(4);
            return;
        }
        auto check = viewDrawn(tabView, index == 1);
        const auto at = bench::monotonicNs();
        home->selectTab(index);
        bench::printMark(start, at);
        await(mark, std::move(check), std::move(next));
    };
    const auto tabTimed = [&] {
        switchTab(3, "tab3Start", "tab3", [&] {
            HomeScreenController* home = homeController();
            pendingSource = home->tabSource();
            pendingProperties = {{QStringLiteral("tabIndex"), 3}, {QStringLiteral("home"), QVariant::fromValue(home)}};
            switchTab(1, "tab1Start", "tab1", [&] {
                productsSource = homeController()->tabSource();
                bareRound();
            });
        });
    };
    const auto finish = [&] {
        std::printf("peak %lld %lld\n", static_cast<long long>(bench::monotonicNs()), static_cast<long long>(peakKib()));
        std::fflush(stdout);
        // From the products tab to tab 3 and back: once untimed, then timed.
        switchTab(3, "warmTab3Start", "warmTab3", [&] { switchTab(1, "warmTab1Start", "warmTab1", tabTimed); });
    };
    const auto narrowSearch = [&] {
        searchDrawn(QStringLiteral("Spicy Bur"))();
        await("searchNarrow", searchShown, finish);
    };
    const auto broadSearch = [&] {
        searchDrawn(QStringLiteral("a"))();
        await("searchBroad", searchShown, narrowSearch);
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
