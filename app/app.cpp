#include "app.h"

#include "channel/messenger.h"

#include "composition/dependency_injection.h"
#include "composition/startup.h"
#include "core/config/app_version.h"
#include "core/di/service_locator.h"
#include "core/errors/crash_trail.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "presentation/providers/locale_provider.h"
#include "core/network/trust_roots.h"
#include "core/network/network_info_service.h"
#include "core/utils/logger.h"
#include "data/datasources/local/retry_keys.h"
#include "domain/tickets/refund_retry.h"
#include "domain/tickets/runner_delta_calculator.h"
#include "presentation/providers/app_container.h"
#include "presentation/widgets/common/qml_engine_guard.h"
#include "presentation/widgets/common/wheel_routing.h"
#include "presentation/widgets/ticket_panel/split_ticket_modal_controller.h"
#include "services/images/image_cache.h"
#include "services/notifications/order_notification_service.h"
#include "data/datasources/local/box_store_service.h"
#include "services/storage/local_stores.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QLockFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <cstdio>

namespace quenla {

namespace {

const Logger kAppLog(QStringLiteral("App"));

// The start-up of the till inside the host's window.
class AppStartup final : public StartupSteps {
public:
    explicit AppStartup(QQuickView& view) : _view(view) {}

    void bindToolkit() override {
        QQmlEngine& engine = *_view.engine();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        guardQmlEngine(engine);
        engine.addImageProvider(QStringLiteral("cached"), new CachedImageProvider(NetworkImageCache::instance()));
    }
    void installCrashHooks() override {
        installCrashHandlers();
        installQmlCrashHandler(*_view.engine());
    }
    // Merging the roots makes Qt parse every system root (a quarter of a second), and nothing
    // connects before the splash has waited, so it runs after the first frame (or 1 s at most).
    void addTrustedRoots() override {
        afterFirstFrame([] {
            try {
                trustBuiltInRoots();
            } catch (const std::exception& error) {
                kAppLog.error(QStringLiteral("Trusted roots not added: ") + QString::fromUtf8(error.what()));
            }
        });
    }
    std::shared_ptr<prefs::PreferencesStore> openPreferences() override {
        _preferences = std::shared_ptr<prefs::PreferencesStore>(openPreferencesStore());
        return _preferences;
    }
    void initLocalization(const prefs::PreferencesStore& store) override {
        loadTranslations();
        switchLocale(startLocale(store, QLocale::system().name()));
        installQmlTranslations(*_view.engine());
    }
    void loadVersion() override { AppVersion::load(); }
    // The splash reads no box: the boxes open after the first frame, one a turn, behind the
    // splash's wait; a read that comes first opens its own box.
    void initBoxStoreFolder() override {
        BoxStoreService& boxes = BoxStoreService::instance();
        boxes.init();
        afterFirstFrame([&boxes, view = &_view] { boxes.openBoxesInTurns(view); });
        // The refunds and splits tried and not yet made are kept with the boxes; read on first use.
        RefundRetry::keepIn(&boxes);
        SplitTicketModalController::keepTriesIn(&boxes);
        RetryKeys::keepIn(&boxes);
    }
    // The kitchen-runner memory is read before any screen can send to the kitchen; the
    // load completes at once (the preferences are in memory) and never throws.
    void loadRunnerBookkeeping() override {
        if (serviceLocator().isRegistered<RunnerDeltaCalculator>() || !_preferences) return;
        _runners = std::make_shared<RunnerDeltaCalculator>(*_preferences);
        QCoro::waitFor(_runners->ensureLoaded());
    }
    void setupDependencyInjection(const std::shared_ptr<prefs::PreferencesStore>& store) override {
        if (serviceLocator().isRegistered<prefs::PreferencesStore>()) return;
        DependencyInputs inputs;
        inputs.preferences = store;
        inputs.secureStore = std::shared_ptr<securestore::SecureStore>(openSecureStore());
        inputs.boxes = &BoxStoreService::instance();
        inputs.runnerDelta = _runners;
        // The platform's network backend loads after the first frame.
        inputs.connectivitySource = [this] {
            auto source = std::make_unique<DeferredPlatformSource>();
            afterFirstFrame([started = QPointer<DeferredPlatformSource>(source.get())] {
                if (started) started->start();
            });
            return source;
        };
        quenla::setupDependencyInjection(inputs);
    }
    void initOrderAlert() override { OrderNotificationService::instance().initialize(); }
    void buildStateHolders(prefs::PreferencesStore& store, const std::optional<AppLocale>& saved) override {
        state::ProviderContainer& container = appContainer();
        if (!container.exists(localeProvider)) quenla::buildStateHolders(container, store, saved);
    }
    bool showRoot() override {
        _view.setResizeMode(QQuickView::SizeRootObjectToView);
        routeWheelToTopPopup(_view);
        _view.setSource(rootViewUrl());
        if (_view.status() != QQuickView::Ready) {
            kAppLog.error(QStringLiteral("Root view failed to load"));
            return false;
        }
        kAppLog.info(QStringLiteral("Root view shown"));
        return true;
    }
    bool showStartFailure(const QString& reason) override {
        _view.setResizeMode(QQuickView::SizeRootObjectToView);
        _view.setInitialProperties({{QStringLiteral("reason"), reason}});
        _view.setSource(startFailedViewUrl());
        if (_view.status() != QQuickView::Ready) return false;
        kAppLog.error(QStringLiteral("Start failed, the error page is shown: ") + reason);
        return true;
    }

private:
    // Runs `work` once, after the window's first frame or 1 s after start-up, whichever is first.
    void afterFirstFrame(std::function<void()> work) {
        auto done = std::make_shared<bool>(false);
        auto once = [done, work = std::move(work)] {
            if (!std::exchange(*done, true)) work();
        };
        QObject::connect(&_view, &QQuickWindow::frameSwapped, &_view, once,
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        QTimer::singleShot(1000, &_view, once);
    }

    QQuickView& _view;
    std::shared_ptr<prefs::PreferencesStore> _preferences;
    std::shared_ptr<RunnerDeltaCalculator> _runners;
};

}  // namespace

QUrl rootViewUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Quenla/RootView.qml")); }

QUrl startFailedViewUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Quenla/StartFailed.qml")); }

std::unique_ptr<QLockFile> lockProfile() {
    const QString folder = appDataFolder();
    const QString path = QDir(folder).filePath(QStringLiteral("quenla_pos.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);  // stale only when its process is gone
    try {
        makePrivateFolder(folder);
        if (lock->tryLock(0)) {
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            removeLeftoverTempFiles(folder);
            return lock;
        }
        if (lock->error() == QLockFile::LockFailedError) return nullptr;
    } catch (const std::exception& error) {
        kAppLog.error(errorText(error));
    }
    std::fprintf(stderr, "Quenla POS: cannot lock the profile at %s; starting without the lock\n",
                 QFile::encodeName(path).constData());
    return lock;
}

channel::Messenger& hostMessenger() { return channel::processLink().host(); }

bool startApp(QQuickView& view, const QStringList& arguments) {
    // The application defines no options of its own; what it was given is logged.
    QStringList quoted;
    for (const QString& argument : arguments) quoted << u'"' + argument + u'"';
    kAppLog.info(QStringLiteral("Arguments: [%1]").arg(quoted.join(QStringLiteral(", "))));
    AppStartup steps(view);
    return runStartup(steps);
}

}  // namespace quenla
