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

// The one notice on screen. A notice of lower rank than the shown one is dropped; an equal or
// higher rank replaces it and restarts the time. The toast host in the root view draws it.
class ToastNotification : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(int type READ typeIndex NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    // The label of the notice's action; empty for none.
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
public:
    static ToastNotification& instance();

    // The message is a text already translated.
    static void show(const QString& message, ToastType type, const QString& icon = {},
                     std::optional<int> durationMs = std::nullopt);
    static void success(const QString& message, const QString& icon = {});
    static void error(const QString& message);
    static void info(const QString& message, const QString& icon = {});
    static void warning(const QString& message);
    static void dismiss();
    // Dismisses the notice only while it is still the one of this serial.
    static void dismissIfStill(int serial);
    // A notice with an action: it stays until dismissed or acted on; acting dismisses it first.
    static void showWithAction(const QString& message, ToastType type, const QString& icon,
                               const QString& actionLabel, std::function<void()> action);

    bool shown() const { return _type.has_value(); }
    std::optional<ToastType> type() const { return _type; }
    int typeIndex() const { return _type ? static_cast<int>(*_type) : -1; }
    QString message() const { return _message; }
    QString icon() const { return _icon; }
    // Grows with every notice shown, so the view replays its entry animation.
    int serial() const { return _serial; }
    QString actionLabel() const { return _actionLabel; }
    Q_INVOKABLE void act();

    // A horizontal swipe that ends faster than 100 units per second dismisses.
    Q_INVOKABLE void swipeEnded(qreal velocity);
    Q_INVOKABLE void userDismiss() { dismiss(); }

    static QString defaultIcon(ToastType type);

signals:
    void changed();

private:
    // Shows what the state holders publish on the notice board.
    ToastNotification();
    // No duration: the notice stays until dismissed.
    bool showNow(const QString& message, ToastType type, const QString& icon, std::optional<int> durationMs);
    void dismissNow();
    void dropTimer();

    std::optional<ToastType> _type;
    QString _message;
    QString _icon;
    int _serial = 0;
    QString _actionLabel;
    std::function<void()> _action;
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
