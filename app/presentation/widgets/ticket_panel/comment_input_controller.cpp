/*
 * Keeps the typed comment apart from the stored one and sends it to the ticket store on request.
 * Inputs from the order step refill the field unless an edit on the same ticket is under way, and
 * typing is ignored while a save runs. The save resumes after the store answers, when the field
 * may already have been destroyed or left the screen.
 */
#include "presentation/widgets/ticket_panel/comment_input_controller.h"

#include "core/errors/entry_guard.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/ticket/ticket_provider.h"
#include "presentation/widgets/common/toast_notification.h"

namespace quenla {

ModernCommentInputController::ModernCommentInputController(TicketNotifier* store, std::function<bool()> shown, QObject* parent)
    : QObject(parent), _store(store), _shown(std::move(shown)) {}

ModernCommentInputController::~ModernCommentInputController() { *_alive = false; }

void ModernCommentInputController::setText(const QString& text) {
    if (_saving) return;
    // The same text still signals when no edit was open, because the editing state changes.
    const bool same = text == _text && _editing;
    _text = text;
    _editing = true;
    if (!same) emit changed();
}

void ModernCommentInputController::tapped() {
    if (_saving || _editing) return;
    _editing = true;
    emit changed();
}

void ModernCommentInputController::reset(const std::optional<QString>& comment) {
    _editing = false;
    _savedComment = comment;
    _text = comment.value_or(QString());
}

void ModernCommentInputController::setInputs(const QString& ticketUuid, const std::optional<QString>& comment) {
    const bool first = !_hasInputs;
    const bool otherTicket = ticketUuid != _ticketUuid;
    const bool newComment = comment != _comment;
    _hasInputs = true;
    _ticketUuid = ticketUuid;
    _comment = comment;
    // During an edit a newer comment is noted but the typed text stays; another ticket replaces it
    // regardless.
    if (first || otherTicket || (newComment && !_editing)) {
        reset(comment);
        emit changed();
    }
}

void ModernCommentInputController::save() {
    guardEntry("ModernCommentInputController::save", [&] {
        if (_saving) return;
        startDetached(saveComment(), QStringLiteral("ticket comment save"));
    });
}

QCoro::Task<void> ModernCommentInputController::saveComment() {
    if (_saving || !_store) co_return;
    const QString text = _text.trimmed();
    // A missing comment counts as empty, so typing only spaces there ends the edit without a store
    // call.
    if (text == _savedComment.value_or(QString())) {
        _editing = false;
        emit changed();
        emit saveEnded();
        co_return;
    }
    _saving = true;
    emit changed();
    // Expires with this object, so the code after the await can tell without touching a member.
    std::weak_ptr<bool> alive = _alive;
    const QString ticketUuid = _ticketUuid;
    auto saving = _store->changeComment(ticketUuid, text);
    const bool stored = co_await std::move(saving);
    if (alive.expired()) co_return;
    _saving = false;
    _editing = false;
    if (stored) {
        _savedComment = text;
        _text = text;
    } else if (!_shown || _shown()) {
        // Reached without a `shown` callback too: its absence counts as on screen.
        ToastNotification::error(translate(QStringLiteral("ticketPanel.commentSaveFailed")));
    }
    emit changed();
    emit saveEnded();
}

}  // namespace quenla
