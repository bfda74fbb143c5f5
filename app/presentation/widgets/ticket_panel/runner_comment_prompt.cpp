/*
 * Shows a prompt for a runner comment and returns the text through a shared string, because the
 * dialog itself answers only yes or no.
 */
#include "presentation/widgets/ticket_panel/runner_comment_prompt.h"

#include <QQuickItem>

namespace quenla {

void RunnerCommentPromptController::send(const QString& text) {
    // Stored before finish(), since the waiting coroutine reads the string once the dialog has
    // answered.
    if (_sink) *_sink = text.trimmed();
    finish(true);
}

QCoro::Task<std::optional<QString>> promptRunnerComment(QQuickItem* host, QString shown) {
    auto text = std::make_shared<QString>();
    // A named function: a lambda inside the awaited call is destroyed twice by g++ 12.
    const std::function<void(ShiftDialogController&)> prepare = [text, shown](ShiftDialogController& c) {
        if (auto* prompt = qobject_cast<RunnerCommentPromptController*>(&c)) {
            prompt->setSink(text);
            prompt->setShown(shown);
        }
    };
    QCoro::Task<std::optional<bool>> showing = showShiftDialog(host, QStringLiteral("RunnerCommentPrompt.qml"), prepare);
    const std::optional<bool> answer = co_await std::move(showing);
    // An empty optional and false both differ from true.
    if (answer != true) co_return std::nullopt;
    const QString comment = *text;
    co_return comment;
}

}  // namespace quenla
