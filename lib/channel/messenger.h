#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quenla::channel {

// Carries encoded messages between the two sides of named channels. A side installs a handler
// per channel; a message to a channel nobody handles gets an empty reply.
class Messenger {
public:
    using Reply = std::function<void(const QByteArray& reply)>;
    // The handler answers through reply, at once or later, at most once.
    using Handler = std::function<void(const QByteArray& message, Reply reply)>;

    virtual ~Messenger() = default;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, Handler handler) = 0;
    // onReply may be empty when no answer is wanted.
    virtual void send(const QString& channel, const QByteArray& message, Reply onReply = {}) = 0;
};

// Two sides in one process: what one side sends reaches the other's handler, and replies come
// back, each delivered from the event loop of the link's thread, never inside the call that
// sent it. Messages and replies are copies. Nothing is delivered after the link is gone.
class InProcessLink {
public:
    InProcessLink();
    ~InProcessLink();
    InProcessLink(const InProcessLink&) = delete;
    InProcessLink& operator=(const InProcessLink&) = delete;

    // The application's side and the host program's side.
    Messenger& application();
    Messenger& host();

private:
    class Side;
    std::unique_ptr<QObject> _context;
    std::unique_ptr<Side> _application;
    std::unique_ptr<Side> _host;
};

// The link between the till's application and its host program, made on first use.
InProcessLink& processLink();

}  // namespace quenla::channel
