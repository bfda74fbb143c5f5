/*
 * Picks scanner codes out of the application's key events. An event filter on the application
 * object passes each fresh key press at a window to the scan buffer, provided the page is free to
 * receive it, and the buffer decides when a burst makes a complete code. Keys pass on as usual
 * except the one that completes a code.
 */
#include "presentation/widgets/scanner/keyboard_scanner.h"

#include "core/errors/entry_guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

namespace quenla {

KeyboardScanner::KeyboardScanner(QQuickItem* parent) : QQuickItem(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

KeyboardScanner::~KeyboardScanner() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void KeyboardScanner::setMaxPause(int ms) {
    if (ms == _maxPauseMs) return;
    _maxPauseMs = ms;
    // The buffer takes its limits when it is made, so it is dropped here and scanBuffer() makes a
    // new one at the next use. A half-read code is lost.
    _scanBuffer.reset();
    emit settingsChanged();
}

void KeyboardScanner::setMinLength(int length) {
    if (length == _minLength) return;
    _minLength = length;
    _scanBuffer.reset();
    emit settingsChanged();
}

ScanBuffer& KeyboardScanner::scanBuffer() {
    if (!_scanBuffer) _scanBuffer.emplace(std::chrono::milliseconds(_maxPauseMs), _minLength);
    return *_scanBuffer;
}

bool KeyboardScanner::_textFieldFocused() {
    // Walks up from the focus object, since the focus may lie on an item inside the text field.
    // Class names are compared as strings, so Qt's private headers aren't needed.
    for (QObject* object = QGuiApplication::focusObject(); object;) {
        if (object->inherits("QQuickTextInput") || object->inherits("QQuickTextEdit")) return true;
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) return false;
        object = item->parentItem();
    }
    return false;
}

bool KeyboardScanner::_pageOnTop(QObject* receiver) const {
    // The caller has checked that window() is not null, which the loop below relies on.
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

bool KeyboardScanner::eventFilter(QObject* watched, QEvent* event) {
    // Each key reaches the window first and then its items: the window's copy counts once.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
        return false;
    return guardEntry("SkanerKlaviatury.klavisha", false,
                      [&] { return _keyPress(watched, static_cast<QKeyEvent*>(event)); });
}

bool KeyboardScanner::_keyPress(QObject* receiver, QKeyEvent* event) {
    // Releases and auto-repeats leave the buffer as it is, so they neither extend nor break a
    // burst.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    if (!window() || !isVisible() || _textFieldFocused() || !_pageOnTop(receiver)) {
        scanBuffer().reset();
        return false;
    }
    const int key = event->key();
    const bool isEnd = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab;
    const std::optional<QString> text = event->text().isEmpty() ? std::nullopt : std::optional(event->text());
    // The event's own timestamp is used, so a busy event loop doesn't stretch the pauses between
    // keys.
    const auto time = std::chrono::duration_cast<ScanBuffer::Time>(
        std::chrono::milliseconds(static_cast<qint64>(event->timestamp())));
    const std::optional<QString> code = scanBuffer().press(isEnd, time, text);
    // Without a complete code the key goes on to the page, so an ordinary Enter still works.
    if (!code) return false;
    emit scanned(*code);
    return true;
}

}  // namespace quenla
