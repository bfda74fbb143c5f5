/*
 * Runs a modal QML dialog as a coroutine that yields the answer of the controller found inside it.
 * showShiftDialog creates the dialog, lets the caller prepare the controller, opens it and
 * suspends on a DialogWait. The controller finishing, the dialog closing and the dialog being
 * destroyed all end that wait, and the first to arrive decides the result.
 */
#include "presentation/widgets/common/shift_dialog_base.h"

#include "core/localization/localization.h"
#include "core/utils/logger.h"
#include "core/utils/money_input.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace quenla {

namespace {
const Logger kShiftDialogBaseLog(QStringLiteral("ShiftDialogs"));

// Resumes the waiting caller once: with the answer, or nothing when the dialog went away.
class DialogWait : public QObject {
    Q_OBJECT
public:
    // Later calls are ignored, since one dialog can report several ways: the close() after an
    // answer, for example, may raise closed() as well.
    void end(std::optional<bool> answer) {
        if (_done) return;
        _done = true;
        _answer = answer;
        emit done();
    }
    std::optional<bool> answer() const { return _answer; }
    bool isDone() const { return _done; }
    QPointer<ShiftDialogController> controller;
public slots:
    // Closed: with the controller's answer when it gave one first.
    void closedWithoutAnswer() { end(controller && controller->isFinished() ? controller->answer() : std::nullopt); }
signals:
    void done();

private:
    bool _done = false;
    std::optional<bool> _answer;
};
}  // namespace

QString ShiftNotice::text() const { return translate(key, params); }

// The checks go from missing to unreadable to negative, so one text yields one message. Zero
// passes.
QString amountRuleKey(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("common.required");
    const std::optional<double> value = MoneyInput::parse(text);
    if (!value) return QStringLiteral("common.invalidNumber");
    if (*value < 0) return QStringLiteral("shift.amountCannotBeNegative");
    return {};
}

QString ShiftDialogController::filterMoney(const QString& text) {
    return MoneyInput::apply(MoneyInput::formatters(), text);
}

void ShiftDialogController::finish(bool answer) {
    if (_finished) return;
    _finished = true;
    // The state is set before the signal, so a slot that reads isFinished() or answer() already
    // sees the result.
    _answer = answer;
    emit finished(answer ? 1 : 0);
}

QCoro::Task<std::optional<bool>> showShiftDialog(QQuickItem* host, QString qmlFile,
                                                 std::function<void(ShiftDialogController&)> prepare) {
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    if (!engine || !window) {
        kShiftDialogBaseLog.error(QStringLiteral("No window to show %1 in").arg(qmlFile));
        co_return std::nullopt;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + qmlFile));
    // Qt 6.4 crashes creating from a component that failed to compile.
    if (component.isError()) {
        kShiftDialogBaseLog.error(QStringLiteral("%1 failed: %2").arg(qmlFile, component.errorString()));
        co_return std::nullopt;
    }
    // A guarded pointer, because the dialog can be destroyed while the coroutine is suspended.
    QPointer<QObject> dialog =
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = dialog ? dialog->findChild<ShiftDialogController*>() : nullptr;
    if (!controller) {
        kShiftDialogBaseLog.error(QStringLiteral("%1 failed: %2").arg(qmlFile, component.errorString()));
        delete dialog;
        co_return std::nullopt;
    }
    // The initial property set only the visual parent. This gives the dialog an owner, so it goes
    // when the window's content does, and its destroyed() signal then ends the wait.
    dialog->setParent(window->contentItem());
    if (prepare) prepare(*controller);
    DialogWait wait;
    wait.controller = controller;
    QObject::connect(controller, &ShiftDialogController::finished, &wait, [&wait](int answer) { wait.end(answer != 0); });
    QObject::connect(dialog, &QObject::destroyed, &wait, [&wait] { wait.end(std::nullopt); });
    // Connected by name because the dialog is handled here as a plain QObject, with no C++ type
    // that declares closed().
    QObject::connect(dialog, SIGNAL(closed()), &wait, SLOT(closedWithoutAnswer()));
    QMetaObject::invokeMethod(dialog, "open");
    // If opening already ended the wait, done() has been emitted and will not come again; awaiting
    // it would hang the caller.
    if (!wait.isDone()) co_await qCoro(&wait, &DialogWait::done);
    if (dialog) {
        QMetaObject::invokeMethod(dialog, "close");
        // Deletion is deferred because the coroutine may be resuming from inside a signal of the
        // controller, which is part of this dialog.
        dialog->deleteLater();
    }
    co_return wait.answer();
}

}  // namespace quenla

#include "shift_dialog_base.moc"
