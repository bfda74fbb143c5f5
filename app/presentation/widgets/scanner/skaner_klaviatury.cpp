/*
 * Turns the fast typing of a scanner into one signal that carries the code. A filter on the whole
 * application picks out the key events that reach a window; each fresh press then either empties
 * the burst buffer, when the page may not listen, or goes into it with its timestamp. The buffer
 * is built on first use from the two settings.
 */
#include "presentation/widgets/scanner/skaner_klaviatury.h"

#include "core/errors/entry_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace quenla {

SkanerKlaviatury::SkanerKlaviatury(QQuickItem* parent) : QQuickItem(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

SkanerKlaviatury::~SkanerKlaviatury() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void SkanerKlaviatury::setMaksPauza(int ms) {
    if (ms == _maksPauzaMs) return;
    _maksPauzaMs = ms;
    // The buffer takes its limits only when built, so it is dropped here and the next key builds
    // one with the new pause. A burst in progress is lost.
    _nakopychuvach.reset();
    emit nastrojkyChanged();
}

void SkanerKlaviatury::setMinDovzhyna(int length) {
    if (length == _minDovzhyna) return;
    _minDovzhyna = length;
    _nakopychuvach.reset();
    emit nastrojkyChanged();
}

NakopychuvachSkanu& SkanerKlaviatury::nakopychuvach() {
    if (!_nakopychuvach) _nakopychuvach.emplace(std::chrono::milliseconds(_maksPauzaMs), _minDovzhyna);
    return *_nakopychuvach;
}

bool SkanerKlaviatury::_kursorVPoli() {
    // The focus object may be a part inside a text field, so the search climbs through the visual
    // parents until one is a text input or there are none left.
    for (QObject* object = QGuiApplication::focusObject(); object;) {
        if (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit")) return true;
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) return false;
        object = item->parentItem();
    }
    return false;
}

bool SkanerKlaviatury::_verkhnyaStorinka(QObject* receiver) const {
    QQuickWindow* own = window();
    if (receiver != own) return false;  // another window (a dialog of its own) has the keys
    // Popups, dialogs and sheets live in the window's overlay while they are open.
    for (QQuickItem* child : own->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay")) continue;
        for (QQuickItem* popup : child->childItems())
            if (popup->isVisible()) return false;
    }
    return true;
}

bool SkanerKlaviatury::eventFilter(QObject* watched, QEvent* event) {
    // Each key reaches the window first and then its items: the window's copy counts once.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
        return false;
    return guardEntry("SkanerKlaviatury.klavisha", false,
                      [&] { return _klavisha(watched, static_cast<QKeyEvent*>(event)); });
}

bool SkanerKlaviatury::_klavisha(QObject* receiver, QKeyEvent* event) {
    // Releases and the repeats of a held key return before they touch the buffer, so they neither
    // add characters nor renew the time of the last key.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    // The window is tested first because _verkhnyaStorinka uses it without a check of its own.
    if (!window() || !isVisible() || _kursorVPoli() || !_verkhnyaStorinka(receiver)) {
        nakopychuvach().skynuty();
        return false;
    }
    const int key = event->key();
    const bool kinec = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
    const std::optional<QString> symvol = event->text().isEmpty() ? std::nullopt : std::optional(event->text());
    const auto chas = std::chrono::duration_cast<NakopychuvachSkanu::Chas>(
        std::chrono::milliseconds(static_cast<qint64>(event->timestamp())));
    const std::optional<QString> kod = nakopychuvach().klavisha(kinec, chas, symvol);
    if (!kod) return false;
    // Only the end key is held back, so that Enter or Tab does not also act on the page; the
    // characters before it have already passed on.
    emit skanovano(*kod);
    return true;
}

}  // namespace quenla
