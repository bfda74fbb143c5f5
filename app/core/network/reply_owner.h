#pragma once

#include <QNetworkReply>
#include <QPointer>

namespace quenla {

// Owns a reply for the rest of the coroutine that asked for it. The reply is deleted later, as
// the coroutine may end inside one of its signals, and only while it is there: its manager may
// go first and take it along while the coroutine waits on something else (a worker).
class ReplyOwner {
public:
    explicit ReplyOwner(QNetworkReply* reply) : _reply(reply) {}
    ~ReplyOwner() { reset(); }
    ReplyOwner(const ReplyOwner&) = delete;
    ReplyOwner& operator=(const ReplyOwner&) = delete;

    // Lets the reply go now.
    void reset() {
        if (_reply) _reply->deleteLater();
        _reply.clear();
    }

private:
    QPointer<QNetworkReply> _reply;
};

}  // namespace quenla
