/*
 * Collects a four-digit PIN, has it checked asynchronously and gives the caller a single yes or
 * no. The controller holds the state that QML shows: tsyfra starts perevirka on the last digit,
 * and perevirka either closes with true, shows a refusal or begins a timed pause. pidtverdytyPinom
 * creates the dialog, connects the controller's answer and the dialog's destruction to one
 * Ochikuvannya, and sleeps until the first of them arrives.
 */
#include "presentation/widgets/auth/pidtverdzhennya_pinom.h"

#include "core/errors/entry_guard.h"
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
const Logger kLog(QStringLiteral("PidtverdzhennyaPinom"));

// Resumes the waiting caller once: with the dialog's answer, or false when the dialog went away.
class Ochikuvannya : public QObject {
    Q_OBJECT
public:
    void zavershyty(bool result) {
        if (_done) return;
        // Set before the signal, so a second call made while done is being delivered is already
        // ignored.
        _done = true;
        emit done(result);
    }
signals:
    void done(bool result);

private:
    bool _done = false;
};
QString refusalKey(VerdyktPinu verdykt) {
    switch (verdykt) {
        case VerdyktPinu::bezPrava: return QStringLiteral("pinPidtverdzhennya.bezPrava");
        case VerdyktPinu::nevidomyj: return QStringLiteral("pinPidtverdzhennya.pinNevidomyj");
        // An allowed PIN closes the dialog before any text is looked up, so this case only
        // completes the switch.
        case VerdyktPinu::dozvoleno:
        case VerdyktPinu::nevirnyj: break;
    }
    return QStringLiteral("pinPidtverdzhennya.nevirnyj");
}
}  // namespace

PidtverdzhennyaPinomController::PidtverdzhennyaPinomController(QObject* parent)
    : QObject(parent), _perevirka(perevirkaPinuZaZamovchuvannyam) {}

PidtverdzhennyaPinomController::~PidtverdzhennyaPinomController() = default;

void PidtverdzhennyaPinomController::tsyfra(const QString& digit) {
    guardEntry("PinConfirmation.digit", [&] {
        if (_busy || waiting() || _zakryto || _tsyfry.size() >= kDovzhyna) return;
        // The size is tested first because front() needs a non-empty string. Only ASCII 0 to 9
        // pass, not digits of other scripts.
        if (digit.size() != 1 || digit.front() < u'0' || digit.front() > u'9') return;
        _tsyfry += digit;
        _pomylka.clear();
        if (_tsyfry.size() == kDovzhyna) {
            _busy = true;
            emit changed();
            // The coroutine gets its own copy of the digits, since _tsyfry is cleared when the
            // check is refused.
            startDetached(perevirka(_tsyfry), QStringLiteral("PinConfirmation: checking the PIN"));
            return;
        }
        emit changed();
    });
}

void PidtverdzhennyaPinomController::steret() {
    // No test for the pause is needed: the digits are cleared before it starts and tsyfra adds
    // none while it lasts.
    if (_busy || _tsyfry.isEmpty()) return;
    _tsyfry.chop(1);
    emit changed();
}

void PidtverdzhennyaPinomController::cancel() {
    guardEntry("PinConfirmation.cancel", [&] {
     zakryty(false); 
    });
}

void PidtverdzhennyaPinomController::zakryty(bool result) {
    if (_zakryto) return;
    _zakryto = true;
    // Destroying the timer ends a running pause, so its handler can't change the state after
    // closing.
    _waitTimer.reset();
    emit zavershen(result);
}

QCoro::Task<> PidtverdzhennyaPinomController::perevirka(QString pin) {
    QPointer<PidtverdzhennyaPinomController> self(this);
    // Starting from a refusal means that a check that throws can never count as allowed.
    VerdyktPinu verdykt = VerdyktPinu::nevirnyj;
    std::optional<qint64> pauza;
    try {
        verdykt = co_await _perevirka(pin);
    } catch (const OflajnPinZaderzhka& wait) {
        pauza = wait.ozhidanieMs();
    } catch (const std::exception& error) {
        kLog.warning(QStringLiteral("PIN check failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        kLog.warning(QStringLiteral("PIN check failed"));
    }
    // The dialog may have been destroyed or cancelled during the check. Members may be touched
    // only after self is tested, and a late answer is dropped.
    if (!self || _zakryto) co_return;
    if (!pauza && verdykt == VerdyktPinu::dozvoleno) {
        zakryty(true);
        co_return;
    }
    _busy = false;
    _tsyfry.clear();
    if (pauza) {
        zachekaty(*pauza);
    } else {
        _pomylka = translate(refusalKey(verdykt));
    }
    emit changed();
}

void PidtverdzhennyaPinomController::zachekaty(qint64 ms) {
    // Rounded up so that the text never promises too short a wait: 1000 ms gives 1 s, 1001 ms
    // gives 2 s.
    const qint64 seconds = (ms + 999) / 1000;
    _pomylka = translate(QStringLiteral("pinPidtverdzhennya.zachekajte"), {{QStringLiteral("seconds"), QString::number(seconds)}});
    _waitTimer = appClock().createTimer();
    _waitTimer->setSingleShot(true);
    connect(_waitTimer.get(), &AppTimer::timeout, this, [this] {
        // The timer is still emitting, so it must not be deleted here. release() also makes
        // waiting() false before changed is emitted.
        _waitTimer.release()->deleteLater();
        _pomylka.clear();
        emit changed();
    });
    _waitTimer->start(static_cast<int>(ms));
}

QCoro::Task<bool> pidtverdytyPinom(QQuickItem* context, QString purpose) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!engine || !window) {
        kLog.error(QStringLiteral("No window to show the PIN confirmation in"));
        co_return false;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/PidtverdzhennyaPinomDialog.qml")));
    // context and window are used only before the wait below, so neither has to outlive it.
    QPointer<QObject> dialog = component.createWithInitialProperties(
        {{QStringLiteral("purpose"), purpose}, {QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = dialog ? dialog->findChild<PidtverdzhennyaPinomController*>() : nullptr;
    if (!controller) {
        kLog.error(QStringLiteral("PIN confirmation dialog failed: ") + component.errorString());
        delete dialog;
        co_return false;
    }
    // The content item now owns the dialog and deletes it along with itself, which ends the wait
    // with false.
    dialog->setParent(window->contentItem());
    Ochikuvannya ochikuvannya;
    QObject::connect(controller, &PidtverdzhennyaPinomController::zavershen, &ochikuvannya, &Ochikuvannya::zavershyty);
    // With ochikuvannya as the context object, the connection ends with it, so the later deletion
    // of the dialog can't call into a finished coroutine.
    QObject::connect(dialog, &QObject::destroyed, &ochikuvannya, [&ochikuvannya] { ochikuvannya.zavershyty(false); });
    QMetaObject::invokeMethod(dialog, "open");
    const bool result = co_await qCoro(&ochikuvannya, &Ochikuvannya::done);
    // Null when the dialog's destruction was what ended the wait.
    if (dialog) {
        QMetaObject::invokeMethod(dialog, "close");
        dialog->deleteLater();
    }
    co_return result;
}

}  // namespace quenla

#include "pidtverdzhennya_pinom.moc"
