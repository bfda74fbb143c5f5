/*
 * Keeps the notices of the process and works out where the visible one goes. Every notice enters
 * through showNow, which puts it either in the single timed slot or in the list of those that
 * stay; current() picks which one is seen, and the getters read from it. The `changed` signal
 * tells the view to read them again. The Toast methods at the end compare scene rectangles of the
 * window's actions with the notice's spot.
 */
#include "presentation/widgets/common/toast_notification.h"

#include "core/errors/entry_guard.h"
#include "presentation/providers/notices.h"

#include <QQuickItem>
#include <QtMath>

#include <algorithm>

namespace quenla {

namespace {
constexpr qreal kSwipeVelocity = 100;
}

// The rank is spelled out because the enum's own order differs: error is declared second but ranks
// highest.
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
        case ToastType::success: return QStringLiteral("check_circle");
        case ToastType::info: return QStringLiteral("info");
        case ToastType::warning: return QStringLiteral("warning");
        case ToastType::error: return QStringLiteral("error");
    }
    return {};
}

ToastNotification::ToastNotification() {
    // The connection is made on the first call of instance(); what the board publishes before that
    // is not shown here.
    connect(&NoticeBoard::instance(), &NoticeBoard::published, this, [](const QString& message, NoticeKind kind) {
        switch (kind) {
            case NoticeKind::success: success(message); return;
            case NoticeKind::error: error(message); return;
            case NoticeKind::info: info(message); return;
            case NoticeKind::warning: warning(message); return;
        }
    });
}

ToastNotification& ToastNotification::instance() {
    static ToastNotification* notice = new ToastNotification;  // lives for the process
    return *notice;
}

int ToastNotification::show(const QString& message, ToastType type, const QString& icon, std::optional<int> durationMs) {
    // A duration is always filled in on this path, so only a text about money makes such a notice
    // stay.
    return instance().showNow(message, type, icon.isEmpty() ? defaultIcon(type) : icon,
                              durationMs.value_or(defaultToastDurationMs(type)));
}

int ToastNotification::success(const QString& message, const QString& icon) { return show(message, ToastType::success, icon); }
int ToastNotification::error(const QString& message) { return show(message, ToastType::error); }
int ToastNotification::info(const QString& message, const QString& icon) { return show(message, ToastType::info, icon); }
int ToastNotification::warning(const QString& message) { return show(message, ToastType::warning); }
void ToastNotification::dismiss() { instance().dismissNow(); }

void ToastNotification::dismissIfStill(int serial) {
    ToastNotification& notice = instance();
    const int before = notice.serial();
    if (notice._timed && notice._timed->serial == serial) notice.dropTimed();
    notice._staying.removeIf([serial](const Notice& n) { return n.serial == serial; });
    // Withdrawing a notice that waits behind another does not change what is seen, so no signal is
    // sent.
    if (notice.serial() != before) emit notice.changed();
}

void ToastNotification::dismissAll() {
    ToastNotification& notice = instance();
    const bool was = notice.shown();
    notice.dropTimed();
    notice._staying.clear();
    if (was) emit notice.changed();
}

int ToastNotification::showWithAction(const QString& message, ToastType type, const QString& icon,
                                      const QString& actionLabel, std::function<void()> action) {
    return instance().showNow(message, type, icon.isEmpty() ? defaultIcon(type) : icon, std::nullopt, actionLabel,
                              std::move(action));
}

// The pointer leads into the slot or the list, so it is good only until either changes.
const ToastNotification::Notice* ToastNotification::current() const {
    if (_timed) return &*_timed;
    return _staying.isEmpty() ? nullptr : &_staying.last();
}

std::optional<ToastType> ToastNotification::type() const {
    const Notice* n = current();
    return n ? std::optional(n->type) : std::nullopt;
}

QString ToastNotification::message() const { return current() ? current()->message : QString(); }
QString ToastNotification::icon() const { return current() ? current()->icon : QString(); }
int ToastNotification::serial() const { return current() ? current()->serial : 0; }
QString ToastNotification::actionLabel() const { return current() ? current()->actionLabel : QString(); }
bool ToastNotification::stays() const { return !_timed && !_staying.isEmpty(); }
// With two staying notices this gives 2 while a timed one covers them, and 1 when the newest of
// them is itself shown.
int ToastNotification::waiting() const { return static_cast<int>(_staying.size()) - (stays() ? 1 : 0); }

int ToastNotification::showNow(const QString& message, ToastType type, const QString& icon, std::optional<int> durationMs,
                               const QString& actionLabel, std::function<void()> action) {
    // Bounds the notices that stay: the oldest goes when yet another comes.
    constexpr qsizetype kMostStaying = 16;
    // Must be read before `action` is moved into the notice below.
    const bool staying = !durationMs || action || asksAboutMoney(message);
    // Of timed notices, the lower rank gives way; one that stays waits behind it.
    const bool behind = _timed && toastRank(type) < toastRank(_timed->type);
    // Leaves before the serial is raised, so a dropped notice uses no number. Example: a timed
    // success (0) arriving while a timed warning (2) shows.
    if (behind && !staying) return 0;
    Notice notice{++_serial, type, message, icon, actionLabel, std::move(action)};
    if (staying) {
        // The same notice again is one notice, now the newest.
        _staying.removeIf([&](const Notice& n) { return n.type == type && n.message == message; });
        // The repeated notice brings its own serial and action; the old serial no longer matches
        // anything, so withdrawing by it does nothing.
        _staying.append(std::move(notice));
        if (_staying.size() > kMostStaying) _staying.removeFirst();
        // A staying error removes a timed info and shows at once, while a staying info leaves a
        // timed error up and appears when that one ends.
        if (!behind) dropTimed();
    } else {
        dropTimed();
        _timed = std::move(notice);
        _timer = appClock().createTimer();
        _timer->setSingleShot(true);
        connect(_timer.get(), &AppTimer::timeout, this, [this] {
            dropTimed();
            emit changed();
        });
        // The duration is present here, since a notice without one counts as staying.
        _timer->start(*durationMs);
    }
    emit changed();
    return _serial;
}

void ToastNotification::act() {
    const Notice* shownNow = current();
    // Copied first, because dismissNow destroys the notice that `shownNow` points to. Dismissing
    // before the call also means that a notice the action shows is not the one taken down.
    std::function<void()> action = shownNow ? shownNow->action : nullptr;
    dismissNow();
    if (action) guardEntry("Toast.act", action);
}

void ToastNotification::dropTimed() {
    _timed.reset();
    if (!_timer) return;
    _timer->stop();
    // Ownership is released and deletion left to the event loop, since deleting a timer inside its
    // own timeout would pull it from under the running signal.
    _timer.release()->deleteLater();  // may be the timer now firing
}

void ToastNotification::dismissNow() {
    // Removes just the notice on show, by the same order as current(): the timed one first, else
    // the newest that stays.
    if (_timed)
        dropTimed();
    else if (!_staying.isEmpty())
        _staying.removeLast();
    else
        return;
    emit changed();
}

void ToastNotification::swipeEnded(qreal velocity) {
    // Either direction counts; a speed of exactly 100 does not dismiss.
    if (qAbs(velocity) > kSwipeVelocity) dismissNow();
}

namespace {

// Checked by class name through the meta-object, which also matches types derived from these.
bool isAction(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
           item->inherits("QQuickMouseArea") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

// An item that sets `toastKeepsClear` (a bottom bar, a total row) is kept clear whole.
bool keepsClear(const QQuickItem* item) { return item->property("toastKeepsClear").toBool(); }

void collectActions(QQuickItem* item, const QQuickItem* skip, QList<QRectF>& rects, QList<QRectF>* kept = nullptr) {
    // Returning here leaves out the whole subtree, so a button inside a hidden or disabled panel
    // does not count.
    if (item == skip || !item->isVisible() || !item->isEnabled() || item->opacity() <= 0) return;
    if ((isAction(item) || keepsClear(item)) && item->width() > 0 && item->height() > 0) {
        // Scene coordinates make items from different parents comparable.
        rects << item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (kept && keepsClear(item)) *kept << rects.last();
    }
    for (QQuickItem* child : item->childItems()) collectActions(child, skip, rects, kept);
}

// The popups' layer when a popup is open in it.
QQuickItem* openPopupLayer(QQuickItem* layer) {
    // Only direct children of the layer are searched for the overlay, and an overlay without a
    // visible popup does not count.
    for (QQuickItem* child : layer->childItems()) {
        if (!child->inherits("QQuickOverlay") || !child->isVisible()) continue;
        for (QQuickItem* popup : child->childItems())
            if (popup->inherits("QQuickPopupItem") && popup->isVisible()) return child;
    }
    return nullptr;
}

}  // namespace

QList<QRectF> actionRects(QQuickItem* root, const QQuickItem* skip) {
    QList<QRectF> rects;
    if (root) collectActions(root, skip, rects);
    return rects;
}

bool Toast::coversAction(QQuickItem* layer, QQuickItem* notice) const {
    if (!layer || !notice || !notice->isVisible()) return false;
    try {
        QQuickItem* popups = openPopupLayer(layer);
        QList<QRectF> actions;
        // The notice is skipped because its own buttons would otherwise count as covered by it.
        collectActions(popups ? popups : layer, notice, actions);
        const QRectF spot = notice->mapRectToScene(QRectF(0, 0, notice->width(), notice->height()));
        return std::any_of(actions.begin(), actions.end(), [&spot](const QRectF& action) { return action.intersects(spot); });
    } catch (...) {
        return false;
    }
}

QPointF Toast::place(QQuickItem* layer, QQuickItem* notice, qreal width, qreal height) const {
    constexpr qreal kMargin = 16;
    constexpr qreal kStep = 8;
    if (!layer) return {kMargin, kMargin};
    try {
        QQuickItem* popups = openPopupLayer(layer);
        QList<QRectF> actions;
        QList<QRectF> kept;
        collectActions(popups ? popups : layer, notice, actions, &kept);
        // Centred, but never closer than the margin to the left edge: in a layer 400 wide, a
        // notice of 300 starts at 50 and one of 390 at 16 rather than 5.
        const qreal x = qMax<qreal>(kMargin, (layer->width() - width) / 2);
        // Above what keeps clear in the lower half (the bottom bar, the total row).
        qreal floor = layer->height();
        for (const QRectF& rect : kept) {
            const qreal top = layer->mapFromScene(rect.topLeft()).y();
            // An item in the upper half is not a floor to sit on; taking it as one would push the
            // bottom place up to the top of the window.
            if (top > layer->height() / 2) floor = qMin(floor, top);
        }
        // In a layer 800 high, a notice of 60 gets 800 - 60 - 16 = 724; a bottom bar starting at
        // 700 makes it 624. The margin is the least value, however little room there is.
        const qreal bottom = qMax<qreal>(kMargin, floor - height - kMargin);
        QList<qreal> tops{kMargin, bottom};
        // The list order is the order of preference: 16, the bottom place, then 24, 32 and so on
        // in steps of 8, stopping short of the bottom place.
        for (qreal y = kMargin + kStep; y < bottom; y += kStep) tops << y;
        for (const qreal y : tops) {
            const QRectF spot = layer->mapRectToScene(QRectF(x, y, width, height));
            const bool free = std::none_of(actions.begin(), actions.end(),
                                           [&spot](const QRectF& action) { return action.intersects(spot); });
            if (free) return {x, y};
        }
        // Nothing was free, so the notice may cover an action here; coversAction can tell the view
        // so.
        return {x, bottom};
    } catch (...) {
        return {kMargin, kMargin};
    }
}

}  // namespace quenla
