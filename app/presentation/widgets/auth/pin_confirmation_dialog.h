#pragma once

#include "services/auth/pin_confirmation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QQuickItem;

namespace quenla {

class AppTimer;

// The state of the PIN confirmation dialog: up to 4 digits, the refusal text, and whether a
// check or a wrong-PIN pause is running. Closes with true only for an allowed PIN.
class PinConfirmationController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int digitCount READ digitCount NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
public:
    static constexpr int kLength = 4;
    using Check = std::function<QCoro::Task<PinVerdict>(QString pin)>;

    explicit PinConfirmationController(QObject* parent = nullptr);
    ~PinConfirmationController() override;

    int digitCount() const { return static_cast<int>(_digits.size()); }
    QString errorText() const { return _error; }
    bool busy() const { return _busy; }
    // Offline checks are paused after too many wrong PINs; the keys rest until the pause ends.
    bool waiting() const { return _waitTimer != nullptr; }

    // Replaces the default check (tests).
    void setCheck(Check runCheck) { _check = std::move(runCheck); }

    Q_INVOKABLE void digit(const QString& digit);
    Q_INVOKABLE void erase();
    // Closes with false unless the dialog has already closed.
    Q_INVOKABLE void cancel();

signals:
    void changed();
    void finished(bool allowed);

private:
    QCoro::Task<> runCheck(QString pin);
    void close(bool result);
    void waitFor(qint64 ms);

    Check _check;
    QString _digits;
    QString _error;
    bool _busy = false;
    bool _closed = false;
    std::unique_ptr<AppTimer> _waitTimer;
};

// Shows the PIN confirmation over the window of `context` with the purpose text (already
// translated) and the default check; true only when an allowed PIN closed it.
QCoro::Task<bool> confirmWithPin(QQuickItem* context, QString purpose);

// What asks a PIN: `confirmWithPin`, or a test's stand-in.
using PinCheck = std::function<QCoro::Task<bool>(QQuickItem* context, QString purpose)>;
// The PIN asked through `check` (`confirmWithPin` when empty): false when it was refused, or
// could not be asked at all (logged).
QCoro::Task<bool> pinGiven(PinCheck check, QPointer<QQuickItem> context, QString purpose);

}  // namespace quenla
