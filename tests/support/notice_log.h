#pragma once

#include "presentation/widgets/common/toast_notification.h"

#include <QStringList>

namespace quenla::test {

// Every notice shown, as "<kind>: <text>".
class NoticeLog {
public:
    NoticeLog() {
        ToastNotification::dismissAll();
        _connection = QObject::connect(&ToastNotification::instance(), &ToastNotification::changed, [this] {
            const ToastNotification& t = ToastNotification::instance();
            if (!t.shown() || t.serial() == _lastSerial) return;
            _lastSerial = t.serial();
            static const char* kKinds[] = {"success", "error", "info", "warning"};
            seen << QString::fromLatin1(kKinds[t.typeIndex()]) + QStringLiteral(": ") + t.message();
        });
    }
    ~NoticeLog() {
        QObject::disconnect(_connection);
        ToastNotification::dismissAll();
    }
    // Forgets what was seen and takes every notice down, so a notice of lower rank shows.
    void clear() {
        seen.clear();
        ToastNotification::dismissAll();
    }
    QStringList seen;

private:
    QMetaObject::Connection _connection;
    int _lastSerial = -1;
};

}  // namespace quenla::test
