#pragma once

#include <QObject>
#include <QString>

namespace quenla {

enum class NoticeKind { success, error, info, warning };

// The notices state holders give the person at the till. A holder publishes one here; the
// shell's notice widget shows it. No holder reaches a widget itself.
class NoticeBoard : public QObject {
    Q_OBJECT
public:
    static NoticeBoard& instance();
    // The message is a text already translated.
    static void publish(const QString& message, NoticeKind kind);

signals:
    void published(const QString& message, quenla::NoticeKind kind);

private:
    NoticeBoard() = default;
};

}  // namespace quenla
