#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace quenla {

// The kinds of notice, in order; each has a rank (success 0, info 1, warning 2, error 3).
enum class ToastType { success, error, info, warning };

int toastRank(ToastType type);
// Without a given duration: an error stays 4 s, any other kind 2.5 s.
int defaultToastDurationMs(ToastType type);

// The one notice on screen. A notice that asks the person to do something about money
// (`asksAboutMoney`) or offers an action stays until the person dismisses it (or acts); any
// other goes after its time. A timed notice of lower rank than the timed one shown is dropped; an
// equal or higher rank replaces it and restarts the time. A timed notice shows over one that
// stays, which comes back when it goes; of several that stay the newest shows, and the next
// comes back when it is dismissed. The toast host in the root view draws it.
class ToastNotification : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int type READ typeIndex NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    // The label of the notice's action; empty for none.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    // The notice shown stays until dismissed.
    Q_PROPERTY(bool stays READ stays NOTIFY changed)
public:
    static ToastNotification& instance();

    // The message is a text already translated. Each answers the new notice's serial, 0 when it
    // was dropped.
    static int show(const QString& message, ToastType type, const QString& icon = {},
                    std::optional<int> durationMs = std::nullopt);
    static int success(const QString& message, const QString& icon = {});
    static int error(const QString& message);
    static int info(const QString& message, const QString& icon = {});
    static int warning(const QString& message);
    // Takes the shown notice down, as the person's tap does; code withdraws only a notice of its
    // own (`dismissIfStill`).
    static void dismiss();
    // Withdraws the notice of this serial while it is still there, shown or waiting.
    static void dismissIfStill(int serial);
    // Takes every notice down, those waiting too (between test cases).
    static void dismissAll();
    // A notice with an action: it stays until dismissed or acted on; acting dismisses it first.
    static int showWithAction(const QString& message, ToastType type, const QString& icon,
                              const QString& actionLabel, std::function<void()> action);

    bool shown() const { return current() != nullptr; }
    std::optional<ToastType> type() const;
    int typeIndex() const { return type() ? static_cast<int>(*type()) : -1; }
    QString message() const;
    QString icon() const;
    // The shown notice's number: new for every notice, so the view replays its entry animation
    // also when a notice that stays comes back.
    int serial() const;
    QString actionLabel() const;
    bool stays() const;
    // How many notices that stay are behind the one shown.
    int waiting() const;
    Q_INVOKABLE void act();

    // A horizontal swipe that ends faster than 100 units per second dismisses.
    Q_INVOKABLE void swipeEnded(qreal velocity);
    Q_INVOKABLE void userDismiss() { dismissNow(); }

    static QString defaultIcon(ToastType type);

signals:
    void changed();

private:
    struct Notice {
        int serial = 0;
        ToastType type = ToastType::info;
        QString message;
        QString icon;
        QString actionLabel;
        std::function<void()> action;
    };

    // Shows what the state holders publish on the notice board.
    ToastNotification();
    // No duration, or a text about money: the notice stays until dismissed.
    int showNow(const QString& message, ToastType type, const QString& icon, std::optional<int> durationMs,
                const QString& actionLabel = {}, std::function<void()> action = nullptr);
    const Notice* current() const;
    void dismissNow();
    void dropTimed();

    int _serial = 0;
    std::optional<Notice> _timed;
    // Newest last; bounded.
    QList<Notice> _staying;
    std::unique_ptr<AppTimer> _timer;
};

// The older entry point: a success for 3 s, an error for 4 s.
class SnackBarUtils {
public:
    static void showSuccess(const QString& message) { showSnackBar(ToastType::success, message, 3000); }
    static void showError(const QString& message) { showSnackBar(ToastType::error, message, 4000); }

private:
    static void showSnackBar(ToastType type, const QString& message, int durationMs) {
        ToastNotification::show(message, type, ToastNotification::defaultIcon(type), durationMs);
    }
};

// Notices for QML: Toast.success(text), Toast.error(text), ...; the host binds to `current`.
class Toast : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(quenla::ToastNotification* current READ current CONSTANT)
public:
    using QObject::QObject;
    static Toast* create(QQmlEngine*, QJSEngine*) { return new Toast; }
    ToastNotification* current() const { return &ToastNotification::instance(); }

    Q_INVOKABLE void success(const QString& message) { ToastNotification::success(message); }
    Q_INVOKABLE void error(const QString& message) { ToastNotification::error(message); }
    Q_INVOKABLE void info(const QString& message) { ToastNotification::info(message); }
    Q_INVOKABLE void warning(const QString& message) { ToastNotification::warning(message); }
    Q_INVOKABLE void showSuccess(const QString& message) { SnackBarUtils::showSuccess(message); }
    Q_INVOKABLE void showError(const QString& message) { SnackBarUtils::showError(message); }
    Q_INVOKABLE void dismiss() { ToastNotification::dismiss(); }

    // Where a notice of this size goes in `layer` (the window's content item): the first place
    // that covers no enabled action, trying the top centre, the bottom centre, then down the
    // window; while a popup is open only its actions count. `notice` itself is left out. Items
    // that set `toastKeepsClear` count whole, and when no place is free the notice sits above
    // those in the lower half of the window.
    Q_INVOKABLE QPointF place(QQuickItem* layer, QQuickItem* notice, qreal width, qreal height) const;
    // Whether `notice` lies over an enabled action of `layer` that takes input now (while a popup
    // is open, only the popup's).
    Q_INVOKABLE bool coversAction(QQuickItem* layer, QQuickItem* notice) const;
};

// The scene rectangles of the enabled, visible actions (buttons, drop-downs, mouse areas, text
// inputs) under `root`, leaving out `skip` and what lies under it.
QList<QRectF> actionRects(QQuickItem* root, const QQuickItem* skip);

}  // namespace quenla
