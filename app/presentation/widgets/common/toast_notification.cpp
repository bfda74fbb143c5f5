#include "presentation/widgets/common/toast_notification.h"

#include <QtMath>

namespace quenla {

namespace {
constexpr qreal kSwipeVelocity = 100;
}

int toastRank(ToastType type) {
    switch (type) {
        case ToastType::success: return 0;
        case ToastType::info: return 1;
        case ToastType::warning: return 2;
        case ToastType::error: return 3;
    }
    return 0;
}

int defaultToastDurationMs(ToastType type) { return type == ToastType::error ? 4000 : 2500; }

QString ToastNotification::defaultIcon(ToastType type) {
    switch (type) {
        case ToastType::success: return QStringLiteral("\u2714");
        case ToastType::info: return QStringLiteral("\u24D8");
        case ToastType::warning: return QStringLiteral("\u26A0");
        case ToastType::error: return QStringLiteral("\u2716");
    }
    return {};
}

ToastNotification& ToastNotification::instance() {
    static ToastNotification* notice = new ToastNotification;  // lives for the process
    return *notice;
}

void ToastNotification::show(const QString& message, ToastType type, const QString& icon,
                             std::optional<int> durationMs) {
    instance().showNow(message, type, icon.isEmpty() ? defaultIcon(type) : icon,
                       durationMs.value_or(defaultToastDurationMs(type)));
}

void ToastNotification::success(const QString& message, const QString& icon) { show(message, ToastType::success, icon); }
void ToastNotification::error(const QString& message) { show(message, ToastType::error); }
void ToastNotification::info(const QString& message, const QString& icon) { show(message, ToastType::info, icon); }
void ToastNotification::warning(const QString& message) { show(message, ToastType::warning); }
void ToastNotification::dismiss() { instance().dismissNow(); }

void ToastNotification::showNow(const QString& message, ToastType type, const QString& icon, int durationMs) {
    if (_type && toastRank(type) < toastRank(*_type)) return;
    dropTimer();
    _type = type;
    _message = message;
    _icon = icon;
    ++_serial;
    _timer = appClock().createTimer();
    _timer->setSingleShot(true);
    connect(_timer.get(), &AppTimer::timeout, this, [this] { dismissNow(); });
    _timer->start(durationMs);
    emit changed();
}

void ToastNotification::dropTimer() {
    if (!_timer) return;
    _timer->stop();
    _timer.release()->deleteLater();  // may be the timer now firing
}

void ToastNotification::dismissNow() {
    dropTimer();
    if (!_type) return;
    _type.reset();
    _message.clear();
    _icon.clear();
    emit changed();
}

void ToastNotification::swipeEnded(qreal velocity) {
    if (qAbs(velocity) > kSwipeVelocity) dismissNow();
}

}  // namespace quenla
