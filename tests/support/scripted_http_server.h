#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QTcpSocket;

namespace quenla::test {

struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    int connection = 0;  // which of the server's connections it came on: 1 for the first, ...

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    QJsonValue json() const;
};

struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool drop = false;      // close the connection without answering: a reset (RST)...
    bool graceful = false;  // ... or, with this, an orderly close (FIN)

    static ScriptedReply json(int status, const QJsonValue& body);
    static ScriptedReply dropped() {
        ScriptedReply reply;
        reply.drop = true;
        return reply;
    }
    static ScriptedReply hungUp() {
        ScriptedReply reply = dropped();
        reply.graceful = true;
        return reply;
    }
};

// A loopback HTTP/1.1 server for REST-client tests: records every request and answers
// from a queue of scripted replies, then from the handler, else 404.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    quint16 port() const { return _server.serverPort(); }
    QUrl baseUrl() const;

    void enqueue(const ScriptedReply& reply) { _queue.append(reply); }
    void setHandler(Handler handler) { _handler = std::move(handler); }

    const QList<RecordedRequest>& requests() const { return _requests; }
    // Runs the event loop until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived();

private:
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer _server;
    QHash<QTcpSocket*, QByteArray> _buffers;
    QList<ScriptedReply> _queue;
    Handler _handler;
    QList<RecordedRequest> _requests;
    int _connections = 0;
};

}  // namespace quenla::test
