// Entry points that QML calls must never let an exception reach Qt, which ends the process on
// one: the body's error is logged and what is shown stays.

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "core/theme/theme_mode.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/auth/institution_login_controller.h"
#include "presentation/screens/home/home_screen_controller.h"
#include "presentation/screens/privacy/privacy_policy_controller.h"
#include "presentation/shell.h"
#include "services/storage/storage_service.h"
#include "support/log_capture.h"
#include "support/waits.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quenla {
namespace {

// Not derived from std::exception: handlers that catch only those let it through.
struct OddError {};

// Preferences that can be read but not written, like a full disk or a read-only folder.
class UnwritablePreferences final : public prefs::PreferencesStore {
public:
    // Reads go to an in-memory store that stays empty, since every setter ends in refuse(). A
    // getter therefore returns an empty optional, as on a first start.
    std::optional<QString> getString(const QString& key) const override { return _inner.getString(key); }
    std::optional<bool> getBool(const QString& key) const override { return _inner.getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { return _inner.getInt(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return _inner.getStringList(key); }
    void setString(const QString&, const QString&) override { refuse(); }
    void setBool(const QString&, bool) override { refuse(); }
    void setInt(const QString&, qint64) override { refuse(); }
    void setStringList(const QString&, const QStringList&) override { refuse(); }
    void remove(const QString&) override { refuse(); }
    bool contains(const QString& key) const override { return _inner.contains(key); }
    QStringList keys() const override { return _inner.keys(); }

    // Picks what refuse() throws. It is read at each write, so a test may set it after the store
    // has been handed to the code under test.
    bool oddError = false;

private:
    // Has no normal return: a write ends in PreferencesError, or in OddError when the flag is set,
    // which a catch of std::exception does not see.
    void refuse() const {
        if (oddError) throw OddError{};
        throw prefs::PreferencesError("the preferences file is read-only");
    }
    prefs::MemoryPreferencesStore _inner;
};

// A staff member logged in, until the login state can no longer be read: then every navigation
// fails in the redirect.
class BrokenLoginState final : public LoginStateSource {
public:
    // The flag is looked at on each call, so a row can first navigate with a readable login state
    // and break it afterwards.
    bool isLoading() const override {
        if (broken) throw std::runtime_error("login state unreadable");
        return false;
    }
    bool isAuthenticated() const override { return true; }
    bool broken = false;
};

// Throws instead of returning false, so the caller meets an exception and not the ordinary answer
// that the link could not be opened.
class ThrowingLinkOpener final : public LinkOpener {
public:
    bool openUrl(const QUrl&) override { throw OddError{}; }
};

// Calls an entry point as QML does, by name through the meta-object system.
bool callAsQml(QObject* object, const char* method) { return QMetaObject::invokeMethod(object, method); }

// Drives the real path: a mouse click in a QML scene calls Theme.setMode(2), the store refuses the
// write, and the notifier and the bound property must both hold dark afterwards. The refusal here
// is the PreferencesError kind, as oddError stays false.
TEST(EntryPoints, PickingAThemeThatCannotBeSavedKeepsItShownAndTheProcessAlive) {
    UnwritablePreferences preferences;
    state::ProviderContainer container;
    auto theme = std::make_shared<ThemeModeNotifier>(preferences);
    container.overrideWith(themeModeProvider, theme);
    // Set before any QML is created, because the scene names Theme directly and is handed no
    // container.
    setAppContainer(&container);
    test::LogCapture log;
    {
        // The inner block destroys the scene, its component and the view, in that order, before
        // the container is withdrawn below. No binding is left to read Theme without it.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(200, 200);
        QQmlComponent component(view.engine());
        component.setData(R"(
import QtQuick
import Quenla
Rectangle {
    property int shownMode: Theme.mode
    color: Theme.background
    MouseArea { anchors.fill: parent; onClicked: Theme.setMode(2) }
}
)",
                          QUrl(QStringLiteral("qrc:/qt/qml/Quenla/ThemePickHost.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* root = qobject_cast<QQuickItem*>(object.get());
        root->setParentItem(view.contentItem());
        // Fills the 200 by 200 view, so the click at (100, 100) lands in the middle of the
        // MouseArea.
        root->setSize({200, 200});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The start must be light, or finding dark after the click would prove nothing.
        ASSERT_EQ(root->property("shownMode").toInt(), static_cast<int>(ThemeMode::light));

        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
        EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("shownMode").toInt() == static_cast<int>(ThemeMode::dark); },
                                    test::kWaitBoundMs));
        EXPECT_EQ(root->property("shownMode").toInt(), static_cast<int>(ThemeMode::dark));
        EXPECT_EQ(theme->state(), ThemeMode::dark);
        // Shows that the write really was refused: the new mode lives in memory and not in the
        // store.
        EXPECT_FALSE(preferences.getString(kThemeModeKey).has_value());
        EXPECT_TRUE(log.contains(QStringLiteral("Theme.setMode failed"))) << log.lines().join('\n').toStdString();
    }
    setAppContainer(nullptr);
}

// One container per row, with the piece that fails in it.
struct Broken {
    // Overrides are in place before the container becomes the application's, so whatever reads it
    // finds the failing pieces. The login state still works at this point; a row that needs it
    // broken sets the flag itself.
    Broken() {
        // The provider gets the base type, while the fixture keeps the derived pointer so that a
        // row can flip broken later.
        container.overrideWith(loginStateProvider, std::static_pointer_cast<LoginStateSource>(login));
        container.overrideWith(linkOpenerProvider, std::static_pointer_cast<LinkOpener>(std::make_shared<ThrowingLinkOpener>()));
        container.overrideWith(storageServiceProvider, std::make_shared<StorageService>(secure, preferences));
        preferences.oddError = true;
        setAppContainer(&container);
    }
    ~Broken() { setAppContainer(nullptr); }

    // Members are destroyed in reverse order: the container goes first, while the stores its
    // storage service was built on still exist. Keep it last.
    std::shared_ptr<BrokenLoginState> login = std::make_shared<BrokenLoginState>();
    securestore::MemorySecureStore secure;
    UnwritablePreferences preferences;
    state::ProviderContainer container;
};

// Each row gets a fresh Broken and its own log capture, so neither a broken flag nor a logged line
// carries over to the next row.
TEST(EntryPoints, RiskyCallsFromQmlLogTheirErrorAndReturn) {
    struct Row {
        const char* name;
        // Logged as "<where> failed"; empty where the entry point logs in its own words.
        QString where;
        std::function<void(Broken&)> call;
    };
    const QList<Row> rows = {
        {"shell navigation with the login state unreadable", "Shell.go",
         [](Broken& b) {
             // go takes an argument, so it is invoked here directly; callAsQml passes none.
             // invokeMethod returns false when no such method exists, which makes a renamed entry
             // point fail the row.
             Shell shell;
             b.login->broken = true;
             ASSERT_TRUE(QMetaObject::invokeMethod(&shell, "go", Q_ARG(QString, QStringLiteral("/home"))));
         }},
        {"home lock button", "Home.goToLock",
         [](Broken& b) {
             // Navigation needs a readable login state, so the router is brought to home first and
             // the state broken after. The unchanged path then shows that the failed navigation
             // moved nothing.
             b.container.read(routerProvider).go(paths::home);
             HomeScreenController home(b.container);
             b.login->broken = true;
             ASSERT_TRUE(callAsQml(&home, "lock"));
             EXPECT_EQ(b.container.read(routerProvider).path(), paths::home);
         }},
        {"kitchen pairing link on the institution login", "InstitutionLogin.openKitchenPairing",
         [](Broken& b) {
             // Taken while the login state can still be read, for comparison after the call.
             const QString before = b.container.read(routerProvider).path();
             InstitutionLoginController login(b.container);
             b.login->broken = true;
             ASSERT_TRUE(callAsQml(&login, "openKitchenPairing"));
             EXPECT_EQ(b.container.read(routerProvider).path(), before);
         }},
        {"full policy link whose opener throws an odd error", "PrivacyPolicy.openFullPolicy",
         [](Broken& b) {
             PrivacyPolicyController policy(b.container);
             ASSERT_TRUE(callAsQml(&policy, "openFullPolicy"));
         }},
        {"policy accepted while the preferences refuse with an odd error", "",
         [](Broken& b) {
             // Puts the router on the policy page, so that staying there is a real result:
             // accepting must not move on when the acceptance could not be stored.
             b.container.read(routerProvider).go(paths::privacyPolicy);
             PrivacyPolicyController policy(b.container);
             ASSERT_TRUE(callAsQml(&policy, "accept"));
             EXPECT_FALSE(policy.busy());  // the user may try again
             EXPECT_EQ(b.container.read(routerProvider).path(), paths::privacyPolicy);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Broken broken;
        test::LogCapture log;
        // Catches OddError as well, so a leaking entry point fails its own row and the others
        // still run. An ASSERT inside a row leaves just that row's lambda, and the log check below
        // is still made.
        EXPECT_NO_THROW(row.call(broken));
        if (!row.where.isEmpty()) {
            EXPECT_TRUE(log.contains(row.where + QStringLiteral(" failed"))) << log.lines().join('\n').toStdString();
        }
    }
}

}  // namespace
}  // namespace quenla
