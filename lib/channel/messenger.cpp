/*
 * Queues each message on a context object that both sides share. When the event loop runs it, the
 * peer looks up its handler and passes it a one-shot reply function, whose answer takes a second
 * queued turn back to the sender. The context also marks the link as alive: queued work does
 * nothing once it is gone.
 */
#include "channel/messenger.h"

#include <QMetaObject>
#include <QPointer>

namespace quenla::channel {

class InProcessLink::Side final : public Messenger {
public:
    explicit Side(QObject* context) : _context(context) {}

    void setPeer(Side* peer) { _peer = peer; }

    void setMessageHandler(const QString& channel, Handler handler) override {
        if (handler) _handlers.insert(channel, std::make_shared<Handler>(std::move(handler)));
        else _handlers.remove(channel);
    }

    void send(const QString& channel, const QByteArray& message, Reply onReply) override {
        QPointer<QObject> context = _context;
        Side* peer = _peer;
        Side* self = this;
        QMetaObject::invokeMethod(
            _context,
            [context, peer, self, channel, message, onReply] {
                // peer and self are raw pointers, valid here because the link destroys the context
                // before either side.
                if (!context) return;
                peer->deliver(channel, message, self->replier(onReply));
            },
            Qt::QueuedConnection);
    }

private:
    void deliver(const QString& channel, const QByteArray& message, Reply reply) {
        // Looked up at delivery, not at sending. The shared pointer keeps the handler alive while
        // it runs, even if it removes or replaces itself.
        const std::shared_ptr<Handler> handler = _handlers.value(channel);
        if (!handler) {
            reply({});
            return;
        }
        (*handler)(message, std::move(reply));
    }

    // A reply function that posts the answer back once; later calls are ignored.
    Reply replier(Reply onReply) {
        // Shared by the copies of the returned function, so an answer through one copy silences
        // the others.
        auto answered = std::make_shared<bool>(false);
        QPointer<QObject> context = _context;
        return [context, onReply, answered](const QByteArray& reply) {
            if (*answered || !context) return;
            *answered = true;
            if (!onReply) return;
            QMetaObject::invokeMethod(
                context.data(),
                [context, onReply, reply] {
                    if (context) onReply(reply);
                },
                Qt::QueuedConnection);
        };
    }

    QObject* _context;
    Side* _peer = nullptr;
    QHash<QString, std::shared_ptr<Handler>> _handlers;
};

InProcessLink::InProcessLink()
    : _context(std::make_unique<QObject>()),
      _application(std::make_unique<Side>(_context.get())),
      _host(std::make_unique<Side>(_context.get())) {
    _application->setPeer(_host.get());
    _host->setPeer(_application.get());
}

InProcessLink::~InProcessLink() {
    // Queued deliveries check the context, which goes first.
    _context.reset();
}

Messenger& InProcessLink::application() { return *_application; }
Messenger& InProcessLink::host() { return *_host; }

InProcessLink& processLink() {
    // The context belongs to the thread that calls this first, so that thread's event loop makes
    // the deliveries.
    static InProcessLink link;
    return link;
}

}  // namespace quenla::channel
