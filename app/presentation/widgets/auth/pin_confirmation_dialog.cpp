/*
 * Asks for a four-digit PIN in a QML dialog and returns the outcome to a waiting coroutine. Digits
 * gather in the controller until the last one starts runCheck; a refusal empties them for another
 * try, a pause blocks the keys through waitFor, and an allowed PIN leads to close(true).
 * confirmWithPin owns one showing of the dialog from creation to deletion, and pinGiven wraps it,
 * or a replacement, so that failures become a plain false.
 */
#include "presentation/widgets/auth/pin_confirmation_dialog.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <exception>

namespace quenla {

namespace {
const Logger kPinConfirmationLog(QStringLiteral("PidtverdzhennyaPinom"));

// Resumes the waiting caller once: with the dialog's answer, or false when the dialog went away.
class Waiting : public QObject {
    Q_OBJECT
public:
    void finish(bool result) {
        // The controller's answer and the dialog's destruction can both arrive; the first one
        // decides.
        if (_done) return;
        _done = true;
        emit done(result);
    }
signals:
    void done(bool result);

private:
    bool _done = false;
};
QString refusalKey(PinVerdict verdict) {
    switch (verdict) {
        case PinVerdict::noRight: return QStringLiteral("pinPidtverdzhennya.bezPrava");
        case PinVerdict::unknown: return QStringLiteral("pinPidtverdzhennya.pinNevidomyj");
        // Also the text after a check that threw, since runCheck then keeps its initial verdict of
        // wrong.
        case PinVerdict::allowed:
        case PinVerdict::wrong: break;
    }
    return QStringLiteral("pinPidtverdzhennya.nevirnyj");
}
}  // namespace

PinConfirmationController::PinConfirmationController(QObject* parent)
    : QObject(parent), _check(defaultPinCheck) {}

PinConfirmationController::~PinConfirmationController() = default;

void PinConfirmationController::digit(const QString& digit) {
    guardEntry("PinConfirmation.digit", [&] {
        // Keys are ignored during a check or a pause and after closing, so at most one check runs
        // at a time.
        if (_busy || waiting() || _closed || _digits.size() >= kLength) return;
        if (digit.size() != 1 || digit.front() < u'0' || digit.front() > u'9') return;
        _digits += digit;
        _error.clear();
        if (_digits.size() == kLength) {
            _busy = true;
            // Announced before the check starts, so the view can show the fourth digit and the
            // busy state first.
            emit changed();
            startDetached(runCheck(_digits), QStringLiteral("PinConfirmation: checking the PIN"));
            return;
        }
        emit changed();
    });
}

void PinConfirmationController::erase() {
    // The digits under check stay as they are until runCheck clears them.
    if (_busy || _digits.isEmpty()) return;
    _digits.chop(1);
    emit changed();
}

void PinConfirmationController::cancel() {
    guardEntry("PinConfirmation.cancel", [&] {
     close(false); 
    });
}

void PinConfirmationController::close(bool result) {
    if (_closed) return;
    // Set before finished is emitted, so a cancel made in response to it does nothing. A check
    // still running sees the flag and drops its result.
    _closed = true;
    _waitTimer.reset();
    emit finished(result);
}

QCoro::Task<> PinConfirmationController::runCheck(QString pin) {
    // Guards against the controller being destroyed while the check is awaited.
    QPointer<PinConfirmationController> self(this);
    PinVerdict verdict = PinVerdict::wrong;
    std::optional<qint64> pause;
    try {
        verdict = co_await _check(pin);
    } catch (const OfflinePinPause& wait) {
        // A pause is not a verdict: it takes precedence below and shows the remaining time instead
        // of a refusal.
        pause = wait.waitMs();
    } catch (const std::exception& error) {
        kPinConfirmationLog.warning(QStringLiteral("PIN check failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        kPinConfirmationLog.warning(QStringLiteral("PIN check failed"));
    }
    if (!self || _closed) co_return;
    if (!pause && verdict == PinVerdict::allowed) {
        close(true);
        co_return;
    }
    // Busy, digits and error text all change before the single changed signal below, so QML never
    // reads a half-updated state.
    _busy = false;
    _digits.clear();
    if (pause) {
        waitFor(*pause);
    } else {
        _error = translate(refusalKey(verdict));
    }
    emit changed();
}

void PinConfirmationController::waitFor(qint64 ms) {
    // Whole seconds, rounded up: 2500 ms becomes 3499 / 1000 = 3.
    const qint64 seconds = (ms + 999) / 1000;
    _error = translate(QStringLiteral("pinPidtverdzhennya.zachekajte"), {{QStringLiteral("seconds"), QString::number(seconds)}});
    _waitTimer = appClock().createTimer();
    _waitTimer->setSingleShot(true);
    connect(_waitTimer.get(), &AppTimer::timeout, this, [this] {
        // Ownership leaves the unique_ptr first, which ends waiting(); the timer itself is deleted
        // later because this handler runs inside its signal.
        _waitTimer.release()->deleteLater();
        _error.clear();
        emit changed();
    });
    _waitTimer->start(static_cast<int>(ms));
}

QCoro::Task<bool> confirmWithPin(QQuickItem* context, QString purpose) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!engine || !window) {
        kPinConfirmationLog.error(QStringLiteral("No window to show the PIN confirmation in"));
        co_return false;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/PinConfirmationDialog.qml")));
    QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("purpose"), purpose}, {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = dialog ? dialog->findChild<PinConfirmationController*>() : nullptr;
    // Reached both when the component could not be created, with dialog null, and when the created
    // object contains no controller.
    if (!controller) {
        kPinConfirmationLog.error(QStringLiteral("PIN confirmation dialog failed: ") + component.errorString());
        delete dialog;
        co_return false;
    }
    // Ties the dialog's life to the window's content, so a closing window can't leave it behind.
    dialog->setParent(window->contentItem());
    Waiting waiting;
    QObject::connect(controller, &PinConfirmationController::finished, &waiting, &Waiting::finish);
    // Without this, a dialog destroyed unanswered would leave the caller suspended forever.
    QObject::connect(dialog, &QObject::destroyed, &waiting, [&waiting] { waiting.finish(false); });
    QMetaObject::invokeMethod(dialog, "open");
    const bool result = co_await qCoro(&waiting, &Waiting::done);
    if (dialog) {
        QMetaObject::invokeMethod(dialog, "close");
        // Deletion is left to the event loop, so code of the dialog that may still be running can
        // finish.
        dialog->deleteLater();
    }
    co_return result;
}

// The context is a QPointer because the item may be gone by now; confirmWithPin then gets null,
// logs it and returns false.
QCoro::Task<bool> pinGiven(PinCheck check, QPointer<QQuickItem> context, QString purpose) {
    // Covers both starting the question and awaiting it, so an exception from either one counts as
    // a PIN not given.
    try {
        QCoro::Task<bool> asking = check ? check(context.data(), purpose) : confirmWithPin(context.data(), purpose);
        const bool given = co_await std::move(asking);
        co_return given;
    } catch (...) {
        kPinConfirmationLog.error(QStringLiteral("The PIN could not be asked: ") + describeError(std::current_exception()));
    }
    co_return false;
}

}  // namespace quenla

#include "pin_confirmation_dialog.moc"
