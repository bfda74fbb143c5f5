#pragma once

#include "presentation/widgets/scanner/scan_buffer.h"

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QKeyEvent;

namespace quenla {

// Wraps the home screen's content and listens to every key press of the application for the
// bursts a keyboard-wedge scanner types. A complete code is consumed and told by `scanned`;
// everything else passes on. While a text field has the focus or a dialog lies over the page,
// keys are left alone and the burst starts over.
class KeyboardScanner : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The longest pause between two keys of one code, in milliseconds.
    Q_PROPERTY(int maxPause READ maxPause WRITE setMaxPause NOTIFY settingsChanged)
    // The shortest code.
    Q_PROPERTY(int minLength READ minLength WRITE setMinLength NOTIFY settingsChanged)
public:
    explicit KeyboardScanner(QQuickItem* parent = nullptr);
    ~KeyboardScanner() override;

    int maxPause() const { return _maxPauseMs; }
    void setMaxPause(int ms);
    int minLength() const { return _minLength; }
    void setMinLength(int length);

    // True while an editable text has the input focus.
    static bool _textFieldFocused();

signals:
    void settingsChanged();
    // A complete code.
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the event was consumed.
    bool _keyPress(QObject* receiver, QKeyEvent* event);
    // Nothing lies over the page: no open popup in this item's window.
    bool _pageOnTop(QObject* receiver) const;
    ScanBuffer& scanBuffer();

    int _maxPauseMs = 60;
    int _minLength = 4;
    std::optional<ScanBuffer> _scanBuffer;
};

}  // namespace quenla
