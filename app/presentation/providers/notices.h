#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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

// The message keys of the notices that ask the person to do something about money: money taken
// and not settled, a return to make by hand, an outcome to check before trying again.
const QStringList& moneyNoticeKeys();

// Whether a notice (a translated text, maybe joined to others) holds the text of one of those
// keys in the current language, whatever its placeholders were filled with. Such a notice stays
// until the person dismisses it, whichever road shows it.
bool asksAboutMoney(const QString& message);

}  // namespace quenla
