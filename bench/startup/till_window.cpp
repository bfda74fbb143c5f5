// The till as the host starts it, reporting when the root view's first frame is out, when
// the splash's wait starts and ends, and when the lock screen's first frame is out (then it
// ends).
#include "app.h"
#include "core/routing/app_router.h"
#include "core/utils/clock.h"
#include "presentation/providers/app_container.h"
#include "presentation/screens/splash/splash_controller.h"
#include "support/marks.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

namespace {

using namespace quenla;

// A timer of the system clock's kind that marks the splash's wait: the first single-shot
// timer of its length, when it starts and when it fires. A coarse timer may end that wait up
// to 5 % early or late, so the driver takes the wait as it ran.
class MarkingTimer final : public AppTimer {
public:
    MarkingTimer() {
        connect(&_timer, &QTimer::timeout, this, [this] {
            if (_marks) {
                _marks = false;
                bench::printMark("wait-end", bench::monotonicNs());
            }
            emit timeout();
        });
    }
    void start(int intervalMs) override {
        static bool seen = false;
        if (!seen && _timer.isSingleShot() && intervalMs == SplashController::kDelayMs) {
            seen = _marks = true;
            bench::printMark("wait-start", bench::monotonicNs());
        }
        _timer.start(intervalMs);
    }
    void stop() override { _timer.stop(); }
    bool isActive() const override { return _timer.isActive(); }
    void setSingleShot(bool singleShot) override { _timer.setSingleShot(singleShot); }

private:
    QTimer _timer;
    bool _marks = false;
};

class MarkingClock final : public Clock {
public:
    MarkingClock() { _steady.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::unique_ptr<AppTimer> createTimer() override { return std::make_unique<MarkingTimer>(); }
    qint64 steadyMs() const override { return _steady.elapsed(); }

private:
    QElapsedTimer _steady;
};

}  // namespace

int main(int argc, char* argv[]) {
    bench::printMark("main", bench::monotonicNs());
    MarkingClock clock;
    setAppClock(&clock);
    QGuiApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Quenla POS"));
    application.setOrganizationName(QStringLiteral("Quenla"));

    QQuickView window;
    window.setTitle(QStringLiteral("Quenla POS"));
    window.setGeometry(10, 10, 1280, 720);
    if (!startApp(window, application.arguments())) return 1;

    router::Router& router = appContainer().read(routerProvider);
    bool firstFrame = true;
    bool lockFrame = false;
    bool lockSeen = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &application, [&] {
        const qint64 now = bench::monotonicNs();
        if (firstFrame) {
            firstFrame = false;
            bench::printMark("frame", now);
        }
        if (lockFrame) {
            lockFrame = false;
            bench::printMark("lock", now);
            QCoreApplication::exit(0);
        }
    }, Qt::DirectConnection);
    // The frame after the router reaches the lock screen shows it.
    const auto onLocation = [&] {
        if (router.path() == paths::lock && !lockSeen) lockFrame = lockSeen = true;
    };
    QObject::connect(&router, &router::Router::locationChanged, &application, onLocation);
    onLocation();
    QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(3); });

    window.show();
    return application.exec();
}
