#pragma once

// The runner comment asked before a kitchen send.

#include "presentation/widgets/common/shift_dialog_base.h"

#include <QCoroTask>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class RunnerCommentPromptController : public ShiftDialogController {
    Q_OBJECT
    QML_ELEMENT
    // What the box holds when the prompt opens: the comment typed for a send that failed.
    Q_PROPERTY(QString shown READ shown NOTIFY shownChanged)
public:
    using ShiftDialogController::ShiftDialogController;

    // Where the answer goes; it outlives the prompt.
    void setSink(std::shared_ptr<QString> sink) { _sink = std::move(sink); }
    QString shown() const { return _shown; }
    void setShown(const QString& text) {
        if (text == _shown) return;
        _shown = text;
        emit shownChanged();
    }
    // Closes with the text trimmed.
    Q_INVOKABLE void send(const QString& text);
    Q_INVOKABLE void cancel() { finish(false); }

signals:
    void shownChanged();

private:
    std::shared_ptr<QString> _sink;
    QString _shown;
};

// Opens the prompt over the window of `host`, its box holding `shown`: the trimmed comment
// (maybe empty), or none when the cashier cancelled or dismissed it.
[[nodiscard]] QCoro::Task<std::optional<QString>> promptRunnerComment(QQuickItem* host, QString shown = {});

}  // namespace quenla
