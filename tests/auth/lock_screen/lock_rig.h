/*
 * Builds the lock screen of a till for tests: real services, data sources and state holders talk
 * to one back office, while the dialogs a person would answer are fakes by default. LockRig puts
 * its members into the provider container, lockScreen starts a controller on that container, and
 * typePin and choose act as the cashier and return once the controller signals the end. Tests set
 * the fakes' answers beforehand and read afterwards what was asked. The toast is shared by all of
 * them, so it is dismissed before a step whose notice counts.
 */
#pragma once

#include "auth_fixture.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "data/datasources/remote/session_remote_data_source.h"
#include "data/datasources/remote/staff_shift_remote_data_source.h"
#include "domain/usecases/shift/close_shift_use_case.h"
#include "domain/usecases/shift/open_shift_use_case.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/auto_lock_provider.h"
#include "presentation/providers/fiscal_receipt_provider.h"
#include "presentation/providers/session_provider.h"
#include "presentation/providers/shift_provider.h"
#include "presentation/providers/staff_shifts_provider.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/auth/fiscal_shift_close_controller.h"
#include "presentation/screens/auth/lock_prompts.h"
#include "presentation/screens/auth/lock_screen_controller.h"
#include "presentation/screens/auth/shift_dialogs.h"
#include "presentation/widgets/common/toast_notification.h"
#include "services/session/session_service.h"
#include "services/websocket/websocket_service.h"

#include <QCoroSignal>
#include <gtest/gtest.h>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quenla::test {

// Wraps an object owned elsewhere in a shared_ptr whose deleter does nothing, for providers that
// take shared ownership. The object must outlive every copy of the pointer, since the count keeps
// nothing alive.
template <class T>
std::shared_ptr<T> borrow(T& object) {
    return std::shared_ptr<T>(&object, [](T*) {});
}

// The lock screen's dialogs, answered by the test.
class FakeLockPrompts final : public LockPrompts {
public:
    QCoro::Task<bool> ask(QQuickItem*, Question question, std::optional<ShiftLeftOpen> open) override {
        // Question and shift are noted before the possible throw, so a test can see that a failed
        // question was asked. The exception reaches the caller when it awaits the task.
        questions << question;
        shiftsNamed << open;
        if (askFails) throw std::runtime_error("the question could not be shown");
        co_return askAnswer;
    }
    QCoro::Task<bool> confirmPin(QQuickItem*, QString purpose) override {
        purposes << purpose;
        co_return pinAnswer;
    }
    // Types each of `amounts` in turn and presses close; skips once they run out.
    QCoro::Task<bool> closeFiscalShift(QQuickItem*, FiscalShiftCloseController& dialog) override {
        dialogs << QStringLiteral("%1/%2 %3").arg(dialog.position()).arg(dialog.total()).arg(dialog.cashRegisterName());
        // The dialog belongs to the caller and may be destroyed while this coroutine waits; the
        // guard then turns null and the dialog is not touched again.
        QPointer<FiscalShiftCloseController> guard(&dialog);
        // With amounts {"", "150"} the first pass leaves the dialog open with the notice to enter
        // an amount, the second closes the shift, and the task returns true without reaching skip.
        while (!amounts.isEmpty()) {
            ToastNotification::dismiss();
            dialog.setAmountText(amounts.takeFirst());
            QSignalSpy attempt(&dialog, &FiscalShiftCloseController::attemptEnded);
            dialog.submit();
            // Awaited only if submit has not already ended the attempt; otherwise the coroutine
            // would wait for a signal that has passed.
            if (attempt.isEmpty()) co_await qCoro(&dialog, &FiscalShiftCloseController::attemptEnded);
            if (!guard) co_return false;
            // Read now, as the next pass dismisses the toast.
            notices << ToastNotification::instance().message();
            if (dialog.isFinished()) co_return true;
        }
        dialog.skip();
        co_return false;
    }

    bool askAnswer = true;
    bool askFails = false;
    bool pinAnswer = true;
    QList<Question> questions;
    // The shift each question named as left open.
    QList<std::optional<ShiftLeftOpen>> shiftsNamed;
    QStringList purposes;
    QStringList dialogs;
    QStringList amounts;
    QStringList notices;
};

// The shift dialogs: opening and closing go through the real shift holder when told to.
class FakeShiftDialogs final : public ShiftDialogs {
public:
    explicit FakeShiftDialogs(state::ProviderContainer& container) : _container(container) {}
    QCoro::Task<bool> offerOpenShift(QQuickItem*) override {
        // Counted before the answer is looked at, so offers also tells of dialogs that were shown
        // and declined.
        ++offers;
        if (!openOnOffer) co_return false;
        QList<qint64> legalEntities;
        legalEntities.append(1);
        // Opens with 500 for legal entity 1 through the container's shift holder, so the session
        // sees the shift as after the real dialog.
        const bool opened = co_await _container.read(shiftProvider).openShift(500, legalEntities);
        co_return opened;
    }
    QCoro::Task<bool> closeShift(QQuickItem*, bool navigateAfterClose) override {
        // The flag is recorded for the test and not acted on: this fake never navigates.
        closes << navigateAfterClose;
        if (!closeOnAsk) co_return false;
        const std::optional<QString> comment;
        const bool closed = co_await _container.read(shiftProvider).closeShift(false, comment, 700);
        co_return closed;
    }

    bool openOnOffer = true;
    bool closeOnAsk = true;
    int offers = 0;
    QList<bool> closes;

private:
    state::ProviderContainer& _container;
};

// The preferences of the till as the lock screen reads them, with the keys read while watched.
class WatchedPreferences final : public prefs::PreferencesStore {
public:
    explicit WatchedPreferences(prefs::PreferencesStore& inner) : _inner(inner) {}
    // Reads are noted and then passed on; writes and keys() pass through unnoted.
    std::optional<QString> getString(const QString& key) const override {
        seen(key);
        return _inner.getString(key);
    }
    std::optional<bool> getBool(const QString& key) const override {
        seen(key);
        return _inner.getBool(key);
    }
    std::optional<qint64> getInt(const QString& key) const override {
        seen(key);
        return _inner.getInt(key);
    }
    std::optional<QStringList> getStringList(const QString& key) const override {
        seen(key);
        return _inner.getStringList(key);
    }
    void setString(const QString& key, const QString& value) override { _inner.setString(key, value); }
    void setBool(const QString& key, bool value) override { _inner.setBool(key, value); }
    void setInt(const QString& key, qint64 value) override { _inner.setInt(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { _inner.setStringList(key, value); }
    void remove(const QString& key) override { _inner.remove(key); }
    bool contains(const QString& key) const override {
        seen(key);
        return _inner.contains(key);
    }
    QStringList keys() const override { return _inner.keys(); }

    bool watching = false;
    // Mutable, as the const getters add to it. A key read twice stands here twice.
    mutable QStringList read;

private:
    void seen(const QString& key) const {
        if (watching) read << key;
    }
    prefs::PreferencesStore& _inner;
};

// Which shift dialogs the lock screen gets: the fakes below, or the real dialog windows.
enum class ShiftDialogKind { fake, real };

// Where the main push channel goes: a closed port, or the back office as in the app.
enum class PushChannel { off, backOffice };

// The lock screen's services wired as at start-up, against one back office, with memory stores.
struct LockRig {
    // With push off the socket gets a reconnection delay of 60000 ms, longer than the 10 and 15
    // second waits of the helpers below.
    explicit LockRig(const QUrl& base, ShiftDialogKind dialogKind = ShiftDialogKind::fake,
                     PushChannel push = PushChannel::off)
        : auth(base),
          socket(push == PushChannel::backOffice
                     ? WebSocketService::Settings{base, WebSocketService::Settings::fromConfig().reconnectionDelayMs}
                     : WebSocketService::Settings{QUrl(QStringLiteral("http://127.0.0.1:9")), 60000}) {
        container.overrideWith(authServiceProvider, borrow(auth.auth));
        container.overrideWith(storageServiceProvider, borrow(screenStorage));
        container.overrideWith(staffShiftDataSourceProvider, std::static_pointer_cast<StaffShiftRemoteDataSource>(borrow(staff)));
        container.overrideWith(sessionServiceProvider, borrow(service));
        // One channel, as in the app: the session holder opens it, the push listeners read it.
        container.overrideWith(webSocketServiceProvider, borrow(socket));
        // The lambda keeps this, so the rig must stay at the address where it was built; LockRoad
        // holds it by unique_ptr.
        container.overrideWith(sessionProvider, std::make_shared<SessionNotifier>(
                                                    service, socket, auth.auth,
                                                    [this]() -> SessionRemoteDataSource& { return shifts; }));
        container.overrideWith(autoLockSettingsProvider, std::make_shared<AutoLockSettingsNotifier>(auth.prefs));
        container.overrideWith(lockPromptsProvider, std::static_pointer_cast<LockPrompts>(prompts));
        // For the real kind the provider keeps its own value, and the counts in dialogs stay at
        // zero.
        if (dialogKind == ShiftDialogKind::fake)
            container.overrideWith(shiftDialogsProvider, std::static_pointer_cast<ShiftDialogs>(dialogs));
        container.overrideWith(sessionCutOffProvider, borrow(auth.cutOff));
        // Reads sessionProvider while it is being built, so it has to follow that override: the
        // shift holder must work on the same session holder as the screen.
        container.overrideWith(shiftProvider, std::make_shared<ShiftNotifier>(open, close, shifts, container.read(sessionProvider),
                                                                              registerListOf(auth.auth)));
    }

    router::Router& router() { return container.read(routerProvider); }

    // A lock screen on `path`, started, with its register list loaded.
    std::unique_ptr<LockScreenController> lockScreen(const QString& path = paths::lock) {
        router().go(path);
        auto controller = std::make_unique<LockScreenController>(container);
        // Watched from before start, since the list may be loaded before start returns; the wait
        // is needed only if it was not. A timeout fails the test but still returns the controller.
        QSignalSpy loaded(controller.get(), &LockScreenController::registersLoaded);
        controller->start();
        if (loaded.isEmpty()) {
            EXPECT_TRUE(loaded.wait(10000));
        }
        return controller;
    }

    // Types a PIN and waits until the login it starts has ended.
    static void typePin(LockScreenController& controller, const QString& pin) {
        ToastNotification::dismiss();
        // Set up before the first tap, because the login starts inside the loop, with the last
        // digit of a four-digit PIN, and may end there.
        QSignalSpy ended(&controller, &LockScreenController::loginEnded);
        for (const QChar digit : pin) controller.onNumberTap(QString(digit));
        if (ended.isEmpty()) {
            EXPECT_TRUE(ended.wait(15000));
        }
    }

    // Returns when the switch has ended, also when it was refused: after a declined PIN the old
    // register is still selected, so callers check selectedCashRegister.
    static void choose(LockScreenController& controller, qint64 registerId) {
        QSignalSpy ended(&controller, &LockScreenController::switchEnded);
        // A copy, because the switch can reload the list the entry came from. An id that is not
        // listed leaves it empty, and the controller is told of no register.
        std::optional<CashRegister> chosen;
        for (const CashRegister& r : controller.cashRegisters())
            if (r.id == registerId) chosen = r;
        controller.onCashRegisterChanged(chosen);
        if (ended.isEmpty()) {
            EXPECT_TRUE(ended.wait(15000));
        }
    }

    // Declared first because the members below are built from its stores and API client, and
    // members are made in the order they stand here.
    AuthRig auth;
    // The same stores as the services use, read by the screen through a watch.
    WatchedPreferences screenPrefs{auth.prefs};
    StorageService screenStorage{auth.secure, screenPrefs};
    StaffShiftRemoteDataSourceImpl staff{auth.api};
    SessionRemoteDataSourceImpl shifts{auth.api};
    OpenShiftUseCase open{shifts};
    CloseShiftUseCase close{shifts};
    // Works on auth.storage, not on screenStorage, so its own reads do not show up in the watched
    // keys.
    SessionService service{auth.storage};
    WebSocketService socket;
    // Stands after the services it borrows, so it is destroyed before them and no provider is left
    // pointing at a dead one.
    state::ProviderContainer container;
    std::shared_ptr<FakeLockPrompts> prompts = std::make_shared<FakeLockPrompts>();
    // Needs the container above it, whose shift holder it opens and closes shifts with.
    std::shared_ptr<FakeShiftDialogs> dialogs = std::make_shared<FakeShiftDialogs>(container);
};

inline QString notice() { return ToastNotification::instance().message(); }

}  // namespace quenla::test
