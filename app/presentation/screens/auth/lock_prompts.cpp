/*
 * Shows the lock screen's questions as dialogs and turns each into an awaitable yes or no.
 * QmlLockPrompts picks the QML file and its properties; showDialog() creates the dialog over the
 * host's window, opens it and waits until it answers or is destroyed. PIN confirmation goes to
 * confirmWithPin() instead. A dialog that showDialog() cannot create counts as false, so a caller
 * that acts only on true does nothing then.
 */
#include "presentation/screens/auth/lock_prompts.h"

#include "core/utils/logger.h"
#include "presentation/screens/auth/fiscal_shift_close_controller.h"
#include "presentation/widgets/auth/pin_confirmation_dialog.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace quenla {

namespace {
const Logger kLockPromptsLog(QStringLiteral("LockScreen"));

// Resumes the waiting caller once: with the dialog's answer, or false when it went away.
class Answer : public QObject {
    Q_OBJECT
public slots:
    // Both the answer and the destruction of the dialog lead here; the first to arrive decides and
    // the later one is ignored.
    void give(bool result) {
        if (_given) return;
        _given = true;
        emit given(result);
    }
signals:
    void given(bool result);

private:
    bool _given = false;
};

// Opens a dialog of the module over the window of `host` and waits for its answered(bool).
QCoro::Task<bool> showDialog(QQuickItem* host, QString file, QVariantMap properties) {
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    if (!engine || !window) {
        kLockPromptsLog.error(QStringLiteral("No window to show %1 in").arg(file));
        co_return false;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + file));
    properties.insert(QStringLiteral("parent"), QVariant::fromValue(window->contentItem()));
    QPointer<QObject> dialog = component.createWithInitialProperties(properties);
    if (!dialog) {
        kLockPromptsLog.error(QStringLiteral("%1 failed: %2").arg(file, component.errorString()));
        co_return false;
    }
    // The caller owns a created object. With the content item as QObject parent the dialog is
    // deleted along with it, and the destroyed handler below then ends the wait.
    dialog->setParent(window->contentItem());
    Answer answer;
    // Connected by name because the signal is declared in QML and C++ has no type for it; this
    // needs give() to be a real slot.
    QObject::connect(dialog, SIGNAL(answered(bool)), &answer, SLOT(give(bool)));
    // With the answer as context object the connection ends with it, so the captured reference is
    // not used after the coroutine's frame is gone.
    QObject::connect(dialog, &QObject::destroyed, &answer, [&answer] { answer.give(false); });
    QMetaObject::invokeMethod(dialog, "open");
    const bool result = co_await qCoro(&answer, &Answer::given);
    // Empty when the dialog was destroyed during the wait.
    if (dialog) {
        QMetaObject::invokeMethod(dialog, "close");
        dialog->deleteLater();
    }
    co_return result;
}
}  // namespace

std::optional<ShiftLeftOpen> shiftLeftOpen(const std::optional<SessionContext>& session) {
    if (!session || !session->shift || !session->shift->isOpen()) return std::nullopt;
    return ShiftLeftOpen{session->cashRegister.name, session->shift->id};
}

QCoro::Task<bool> QmlLockPrompts::ask(QQuickItem* host, Question question, std::optional<ShiftLeftOpen> open) {
    const QString kind = question == Question::logout       ? QStringLiteral("logout")
                         : question == Question::menuLogout ? QStringLiteral("menuLogout")
                                                            : QStringLiteral("forceLogoutAll");
    QVariantMap properties{{QStringLiteral("kind"), kind}};
    if (open) {
        properties.insert(QStringLiteral("shiftRegister"), open->registerName);
        properties.insert(QStringLiteral("shiftNumber"), QString::number(open->shiftId));
    }
    return showDialog(host, QStringLiteral("LockQuestionDialog.qml"), properties);
}

QCoro::Task<bool> QmlLockPrompts::confirmPin(QQuickItem* host, QString purpose) {
    return confirmWithPin(host, std::move(purpose));
}

QCoro::Task<bool> QmlLockPrompts::closeFiscalShift(QQuickItem* host, FiscalShiftCloseController& controller) {
    // The dialog gets a bare pointer, so the caller must keep the controller until the dialog is
    // done with it.
    return showDialog(host, QStringLiteral("FiscalShiftCloseDialog.qml"),
                      {{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
}

const state::Provider<LockPrompts> lockPromptsProvider{
    QStringLiteral("lockPromptsProvider"),
    [](state::ProviderContainer&) -> std::shared_ptr<LockPrompts> { return std::make_shared<QmlLockPrompts>(); }};
const state::Provider<SessionCutOff> sessionCutOffProvider{
    QStringLiteral("sessionCutOffProvider"), [](state::ProviderContainer&) {
        // The service locator owns the signal; the empty deleter keeps the shared pointer from
        // destroying it.
        return std::shared_ptr<SessionCutOff>(&serviceLocator().get<SessionCutOff>(), [](SessionCutOff*) {});
    }};

}  // namespace quenla

#include "lock_prompts.moc"
