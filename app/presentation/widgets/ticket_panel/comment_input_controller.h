#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quenla {

class TicketNotifier;

// The ticket comment field of the order step. It stores the comment only on the done key or its
// save button, trimmed, and only when it differs from the stored one; a failed save keeps the
// typed text. Another ticket, or a new stored comment while nothing is being typed, resets it.
class ModernCommentInputController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the order step")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    // `shown` tells whether the field is still on screen after a save has answered.
    ModernCommentInputController(TicketNotifier* store, std::function<bool()> shown, QObject* parent = nullptr);
    ~ModernCommentInputController() override;

    QString text() const { return _text; }
    // Typing: starts an edit.
    void setText(const QString& text);
    bool editing() const { return _editing; }
    bool saving() const { return _saving; }
    std::optional<QString> savedComment() const { return _savedComment; }

    // The order step's inputs after each change of the ticket store.
    void setInputs(const QString& ticketUuid, const std::optional<QString>& comment);

    Q_INVOKABLE void tapped();
    // The done key or the save button.
    Q_INVOKABLE void save();
    [[nodiscard]] QCoro::Task<void> saveComment();

signals:
    void changed();
    // A save has answered; for tests.
    void saveEnded();

private:
    void reset(const std::optional<QString>& comment);

    TicketNotifier* _store;
    std::function<bool()> _shown;
    bool _hasInputs = false;
    QString _ticketUuid;
    std::optional<QString> _comment;
    std::optional<QString> _savedComment;
    QString _text;
    bool _editing = false;
    bool _saving = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace quenla
