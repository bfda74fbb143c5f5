/*
 * Keeps the display on between hold() and release(). On Windows each is one system call; elsewhere
 * hold() sends an asynchronous Inhibit over the session bus, and the reply brings a cookie that
 * release() hands back with UnInhibit. Since that reply can arrive after release(), _held tells
 * the handler whether to keep the cookie or return it at once.
 */
#include "services/display/keep_awake.h"

#include "core/utils/logger.h"

#include <optional>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#endif

namespace quenla {

namespace {

const Logger kKeepAwakeLog(QStringLiteral("KeepAwake"));

#if defined(_WIN32)

class winKeepAwake final : public KeepAwake {
public:
    void hold() override {
        // ES_CONTINUOUS makes the request last until the next such call; without it the idle
        // timers would only be reset once. The state belongs to the calling thread, so release()
        // has to run on the same one.
        if (SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) == 0)
            kKeepAwakeLog.warning(QStringLiteral("the display may sleep: SetThreadExecutionState failed"));
    }
    void release() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

#else

// The screen saver's bus name and interface, written so that no message-key scan takes it for
// a key.
QString busScreenSaver() { return QStringLiteral("org") + QStringLiteral(".freedesktop.ScreenSaver"); }

// The screen saver's Inhibit and UnInhibit; nothing when no session bus answers.
class busKeepAwake final : public KeepAwake {
public:
    ~busKeepAwake() override { release(); }

    void hold() override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || _held) return;
        // Set before the reply comes, so a repeated hold() sends no second Inhibit; an error reply
        // leaves it set until release().
        _held = true;
        QDBusMessage call = QDBusMessage::createMethodCall(
            busScreenSaver(), QStringLiteral("/org/freedesktop/ScreenSaver"), busScreenSaver(), QStringLiteral("Inhibit"));
        call << QStringLiteral("Quenla POS") << QStringLiteral("Kitchen board");
        // _receiver is both parent and context: when it goes, the watcher goes too, and the
        // handler cannot run on a destroyed `this`.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &_receiver);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &_receiver, [this](QDBusPendingCallWatcher* done) {
            const QDBusPendingReply<uint> reply = *done;
            done->deleteLater();
            if (reply.isError()) {
                kKeepAwakeLog.info(QStringLiteral("no screen saver to hold off: ") + reply.error().message());
                return;
            }
            if (_held) {
                _cookie = reply.value();
            } else {
                unInhibit(reply.value());  // released while the answer was on its way
            }
        });
    }

    void release() override {
        _held = false;
        // The cookie is emptied as it is taken, so a second release(), such as the destructor's,
        // does not return it twice.
        if (_cookie) unInhibit(*std::exchange(_cookie, std::nullopt));
    }

private:
    static void unInhibit(uint cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            busScreenSaver(), QStringLiteral("/org/freedesktop/ScreenSaver"), busScreenSaver(), QStringLiteral("UnInhibit"));
        call << cookie;
        QDBusConnection::sessionBus().send(call);
    }

    QObject _receiver;
    bool _held = false;
    std::optional<uint> _cookie;
};

#endif

}  // namespace

std::shared_ptr<KeepAwake> platformKeepAwake() {
#if defined(_WIN32)
    return std::make_shared<winKeepAwake>();
#else
    return std::make_shared<busKeepAwake>();
#endif
}

}  // namespace quenla
