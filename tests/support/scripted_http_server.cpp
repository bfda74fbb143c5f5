/*
 * Turns bytes from loopback connections into recorded requests and answers them by script. Each
 * socket's bytes gather in `_buffers` until onReadyRead can cut a whole request off the front; it
 * is then stored, signalled and passed to respond, which picks a reply and writes it at once or
 * after its delay. All of this runs from signals and timers, so a test has to keep the event loop
 * turning, as waitForRequests does.
 */
#include "support/scripted_http_server.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace quenla::test {

// Undefined, not null, stands for a body that is empty, malformed or a bare value.
QJsonValue RecordedRequest::json() const {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return QJsonValue(QJsonValue::Undefined);
}

ScriptedReply ScriptedReply::json(int status, const QJsonValue& body) {
    QByteArray bytes;
    // QJsonDocument takes only an object or an array at its top, so another value is wrapped in an
    // array and the brackets are cut off: true becomes [true], then true.
    if (body.isObject()) bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray()) bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else bytes = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    ScriptedReply reply;
    reply.status = status;
    reply.body = bytes;
    reply.headers = {{"Content-Type", "application/json"}};
    return reply;
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent) : QObject(parent) {
    connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            _buffers.insert(socket, {});
            socket->setProperty("connection", ++_connections);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The entry goes first, so the destructor, which deletes the sockets in
                // `_buffers`, can't meet this one again. deleteLater is needed because the socket
                // is still emitting.
                _buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system pick a free port, so servers running side by side don't collide.
    _server.listen(QHostAddress::LocalHost, 0);
}

ScriptedHttpServer::~ScriptedHttpServer() {
    _server.close();
    for (QTcpSocket* socket : _buffers.keys()) {
        // Deleting a connected socket emits disconnected, whose handler would change `_buffers`
        // and call deleteLater on it.
        socket->disconnect(this);
        delete socket;
    }
}

QUrl ScriptedHttpServer::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

bool ScriptedHttpServer::waitForRequests(int count, int timeoutMs) {
    // Counts from the server's start: after two requests, waiting for one more takes a `count` of
    // 3. False on timeout.
    return QTest::qWaitFor([&] { return _requests.size() >= count; }, timeoutMs);
}

void ScriptedHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    while (true) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        // An unfinished head stays in the buffer until more bytes arrive.
        if (headerEnd < 0) return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.connection = socket->property("connection").toInt();
        request.method = requestLine.value(0);
        const QUrl target(QString::fromUtf8(requestLine.value(1)));
        request.path = target.path(QUrl::FullyEncoded);
        request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Only the first colon splits, so a value like host:8080 stays whole; a repeated name
            // keeps its last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing header gives 0, so no body. With the head ending at 100 and a length of 20,
        // the request is complete at 124 bytes; what follows is left for the next turn.
        const qsizetype length = request.header("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length) return;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        _requests.append(request);
        emit requestReceived();
        respond(socket, request);
    }
}

void ScriptedHttpServer::respond(QTcpSocket* socket, const RecordedRequest& request) {
    ScriptedReply reply;
    // A queued reply serves one request, and the handler is asked only once the queue is empty.
    if (!_queue.isEmpty()) reply = _queue.takeFirst();
    else if (_handler) reply = _handler(request);
    else reply = ScriptedReply::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}});

    // The client may hang up during a delay; the guard is then null and the reply is dropped.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, reply] {
        if (!guard) return;
        if (reply.drop) {
            if (reply.graceful) guard->disconnectFromHost();
            else guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        // The length is computed here, so the client finds the end of the answer while the
        // connection stays open.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        guard->write(out);
        guard->flush();
    };
    if (reply.delayMs > 0) QTimer::singleShot(reply.delayMs, this, send);
    else send();
}

}  // namespace quenla::test
