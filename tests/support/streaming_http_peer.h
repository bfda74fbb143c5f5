#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace quenla::test {

// A loopback HTTP peer whose answers never end on their own: "trickle" writes one byte every
// few milliseconds, "flood" writes as fast as the client reads. Both stop at `limitBytes`
// (the test's own bound; then the peer hangs up) or when the client hangs up. `declaredLength` is put in the
// headers when set; otherwise the answer runs until the connection closes.
class StreamingHttpPeer {
public:
    enum class Mode { trickle, flood };

    StreamingHttpPeer(Mode mode, qint64 limitBytes, std::optional<qint64> declaredLength = std::nullopt)
        : _mode(mode), _limit(limitBytes), _declared(declaredLength) {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                socket->setParent(&_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { _closed = true; });
            }
        });
    }

    // Bodiless requests whose request line contains `part` get `answer` (a whole HTTP answer).
    void answerFixed(const QByteArray& part, const QByteArray& answer) { _fixed.append({part, answer}); }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }
    int requests() const { return _requests; }
    qint64 sent() const { return _sent; }
    // True once a connection has ended, from either side.
    bool closed() const { return _closed; }

private:
    void onRequest(QTcpSocket* socket) {
        const QByteArray head = socket->readAll();
        if (socket->property("streaming").toBool()) return;  // the rest of a request being answered
        ++_requests;
        const QByteArray requestLine = head.left(head.indexOf("\r\n"));
        for (const auto& [part, answer] : _fixed) {
            if (!requestLine.contains(part)) continue;
            socket->write(answer);
            return;
        }
        socket->setProperty("streaming", true);
        QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        headers += _declared ? "Content-Length: " + QByteArray::number(*_declared) + "\r\n" : QByteArray("Connection: close\r\n");
        socket->write(headers + "\r\n");
        QPointer<QTcpSocket> guard(socket);
        if (_mode == Mode::flood) {
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, guard] { pump(guard); });
            pump(guard);
            return;
        }
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [this, guard, timer] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            if (_sent >= _limit) {
                timer->stop();
                guard->disconnectFromHost();
                return;
            }
            guard->write(_sent == 0 ? QByteArray("[") : QByteArray(" "));
            ++_sent;
        });
        timer->start(10);
    }

    void pump(QPointer<QTcpSocket> socket) {
        static const QByteArray chunk(64 * 1024, ' ');
        while (socket && socket->state() == QAbstractSocket::ConnectedState && _sent < _limit &&
               socket->bytesToWrite() < 4 * chunk.size()) {
            socket->write(chunk);
            _sent += chunk.size();
        }
        if (socket && socket->state() == QAbstractSocket::ConnectedState && _sent >= _limit) socket->disconnectFromHost();
    }

    QTcpServer _server;
    Mode _mode;
    qint64 _limit;
    std::optional<qint64> _declared;
    int _requests = 0;
    qint64 _sent = 0;
    bool _closed = false;
    QList<std::pair<QByteArray, QByteArray>> _fixed;
};

}  // namespace quenla::test
