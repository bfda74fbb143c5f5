/*
 * Runs a QML sheet from creation to close as one awaitable task. showChoiceSheet creates the
 * sheet, finds the controller inside it, lets the caller prepare it and waits. A confirmation
 * stores a callback and asks for the close; sheetClosed then queues the callback and emits ended,
 * which completes the wait. The sheet therefore has to report its close through sheetClosed; if it
 * is destroyed without doing so, the wait still ends but the callback is dropped.
 */
#include "presentation/widgets/products/choice_sheet.h"

#include "core/utils/logger.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <exception>

namespace quenla {

namespace {
const Logger kChoiceSheetLog(QStringLiteral("ChoiceSheet"));

// Resumes the waiting caller once.
class SheetWait : public QObject {
    Q_OBJECT
public:
    // Reached from ended, from destroyed and by a direct call; the flag lets the first one through
    // and stays readable for a caller that has not begun to wait.
    void end() {
        if (_done) return;
        _done = true;
        emit done();
    }
    bool isDone() const { return _done; }
signals:
    void done();

private:
    bool _done = false;
};
}  // namespace

void ChoiceSheetController::confirmWith(std::function<void()> handOver) {
    if (_confirmed || _closed) return;
    _confirmed = true;
    // Stored before closeRequested, because a sheet that closes at once calls sheetClosed inside
    // that emit, and the callback must already be there.
    _handOver = std::move(handOver);
    emit confirmedChanged();
    emit closeRequested();
}

void ChoiceSheetController::sheetClosed() {
    if (_closed) return;
    _closed = true;
    if (_handOver) {
        // Owned by the application: the sheet may be gone by the time it runs.
        QTimer::singleShot(0, QCoreApplication::instance(), [handOver = std::exchange(_handOver, {})] {
            // An exception must not escape into Qt's event loop, so it ends here in the log.
            try {
                handOver();
            } catch (const std::exception& e) {
                kChoiceSheetLog.error(QStringLiteral("The confirm action failed: %1").arg(QString::fromUtf8(e.what())));
            } catch (...) {
                kChoiceSheetLog.error(QStringLiteral("The confirm action failed"));
            }
        });
    }
    emit ended();
}

QCoro::Task<void> showChoiceSheet(QQuickItem* host, QString qmlFile, std::function<void(ChoiceSheetController&)> prepare) {
    QQmlEngine* engine = host ? qmlEngine(host) : nullptr;
    QQuickWindow* window = host ? host->window() : nullptr;
    if (!engine || !window) {
        kChoiceSheetLog.error(QStringLiteral("No window to show %1 in").arg(qmlFile));
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + qmlFile));
    // Qt 6.4 crashes creating from a component that failed to compile.
    if (component.isError()) {
        kChoiceSheetLog.error(QStringLiteral("%1 failed: %2").arg(qmlFile, component.errorString()));
        co_return;
    }
    QPointer<QObject> sheet =
        component.createWithInitialProperties({{QStringLiteral("parent"), QVariant::fromValue(window->contentItem())}});
    auto* controller = sheet ? sheet->findChild<ChoiceSheetController*>() : nullptr;
    if (!controller) {
        kChoiceSheetLog.error(QStringLiteral("%1 failed: %2").arg(qmlFile, component.errorString()));
        delete sheet;
        co_return;
    }
    // The parent property set at creation is the visual one; this makes the window's content own
    // the sheet, so closing down the window destroys it and ends the wait.
    sheet->setParent(window->contentItem());
    if (prepare) prepare(*controller);
    // Ends when the controller has seen the close, or when the sheet is destroyed first.
    SheetWait wait;
    QObject::connect(controller, &ChoiceSheetController::ended, &wait, &SheetWait::end);
    QObject::connect(sheet, &QObject::destroyed, &wait, &SheetWait::end);
    QMetaObject::invokeMethod(sheet, "open");
    if (controller->isClosed()) wait.end();
    // A signal emitted before the wait begins would never resume it, so an already finished wait
    // is skipped.
    if (!wait.isDone()) co_await qCoro(&wait, &SheetWait::done);
    if (sheet) sheet->deleteLater();
}

}  // namespace quenla

#include "choice_sheet.moc"
