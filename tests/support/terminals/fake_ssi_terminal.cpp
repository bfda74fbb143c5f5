/*
 * Plays an SSI terminal on a loopback socket and supplies the frames, card answers and unreachable
 * ports that tests build on. Incoming bytes are cut into frames, each payload is recorded, and a
 * reaction is chosen and played at once. Answers leave as lists of byte chunks, the next one
 * written from a zero timer, so the till has to join them itself. One client is served at a time;
 * recorded payloads and unused reactions carry over to the next connection.
 */
#include "terminals/fake_ssi_terminal.h"

#include <QJsonDocument>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quenla::test {

// The check byte is the XOR of the payload alone, without the header. The payload {} gives 7B ^ 7D
// = 06, so the frame is 02 66 01 00 02 7B 7D 06. An empty payload gives 0.
QByteArray ssiFrameBytes(const QByteArray& payload, std::optional<quint8> checkByte) {
    quint8 lrc = 0;
    for (const char byte : payload) lrc ^= quint8(byte);
    QByteArray frame;
    frame.append(char(0x02)).append(char(0x66)).append(char(0x01));
    // Length in two bytes, high byte first: 300 is written as 01 2C. A payload must stay within
    // 65535 bytes, as higher bits are cut off.
    frame.append(char((payload.size() >> 8) & 0xFF)).append(char(payload.size() & 0xFF));
    frame.append(payload);
    frame.append(char(checkByte.value_or(lrc)));
    return frame;
}

QByteArray ssiFrameOf(const QJsonObject& object) {
    return ssiFrameBytes(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The amount goes in as the string given. The receipt is fixed text that says 1.00 whatever the
// amount, and "errorCode" is the number 0 here but a string in errorReply().
QJsonObject approvalWithTestCard(const QString& method, const QString& amountKopecks) {
    return QJsonObject{
        {QStringLiteral("method"), method},
        {QStringLiteral("error"), false},
        {QStringLiteral("errorCode"), 0},
        {QStringLiteral("errorDescription"), QString()},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("amount"), amountKopecks},
                     {QStringLiteral("approvalCode"), QStringLiteral("A12345")},
                     {QStringLiteral("rrn"), QStringLiteral("123456789012")},
                     {QStringLiteral("responseCode"), QStringLiteral("00")},
                     {QStringLiteral("pan"), QString::fromLatin1(TestCard::pan)},
                     {QStringLiteral("cardHolderName"), QString::fromLatin1(TestCard::holder)},
                     {QStringLiteral("cardExpiryDate"), QString::fromLatin1(TestCard::expiry)},
                     {QStringLiteral("track1"), QString::fromLatin1(TestCard::track1)},
                     {QStringLiteral("receipt"), QString::fromLatin1(TestCard::receipt)}}},
    };
}

QJsonObject FakeSsiTerminal::reply(const QString& method, const QJsonObject& params) {
    return QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("error"), false}, {QStringLiteral("params"), params}};
}

QJsonObject FakeSsiTerminal::errorReply(const QString& method, const QString& code, const QString& description) {
    return QJsonObject{{QStringLiteral("method"), method},
                       {QStringLiteral("error"), true},
                       {QStringLiteral("errorCode"), code},
                       {QStringLiteral("errorDescription"), description}};
}

// The status code sits at the top level of the object, not inside "params".
FakeSsiTerminal::Reaction FakeSsiTerminal::status(const QString& code) {
    return answer(QJsonObject{{QStringLiteral("method"), QStringLiteral("GetStatus")},
                              {QStringLiteral("error"), false},
                              {QStringLiteral("status"), code}});
}

QStringList FakeSsiTerminal::methods() const {
    QStringList out;
    for (const QJsonObject& request : requests()) out.append(request.value(QStringLiteral("method")).toString());
    return out;
}

quint16 freedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Read before closing, because a closed server reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

SilentPort::SilentPort() {
    // A backlog of 0 holds one finished handshake; the filler takes it and is never accepted.
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the system picks one; getsockname() then writes the
    // real port into `address`, which the filler's connect below uses as it stands.
    if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(_listener, 0) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("SilentPort: cannot listen on 127.0.0.1");
    _port = ntohs(address.sin_port);
    _filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This blocking connect ends without an accept(), since the kernel completes the handshake on
    // its own.
    if (_filler < 0 || ::connect(_filler, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("SilentPort: the filler did not connect");
    // Readable once the filler's handshake sits in the queue.
    pollfd queued{_listener, POLLIN, 0};
    // The filler's connect can return before the listener's queue holds the connection. Without
    // this wait of up to 30 seconds, a test's own connect might take the free place and succeed.
    if (::poll(&queued, 1, 30000) != 1) throw std::runtime_error("SilentPort: the queue did not fill");
}

SilentPort::~SilentPort() {
    if (_filler >= 0) ::close(_filler);
    if (_listener >= 0) ::close(_listener);
}

FakeSsiTerminal::FakeSsiTerminal(quint16 listenPort) {
    // A function rather than a fixed answer, so that the reply names the method of the request it
    // answers.
    _default = [](const QJsonObject& request) {
        return answer(QJsonObject{{QStringLiteral("method"), request.value(QStringLiteral("method"))},
                                  {QStringLiteral("error"), false},
                                  {QStringLiteral("params"), QJsonObject{}}});
    };
    connect(&_server, &QTcpServer::newConnection, this, &FakeSsiTerminal::accept);
    _server.listen(QHostAddress::LocalHost, listenPort);
}

FakeSsiTerminal::~FakeSsiTerminal() {
    // Aborting a live connection emits its disconnected signal, so clientGone() is still sent from
    // here.
    if (_client) _client->abort();
}

QList<QJsonObject> FakeSsiTerminal::requests() const {
    QList<QJsonObject> out;
    // A payload that is not a JSON object gives an empty object, which keeps the positions in step
    // with payloads().
    for (const QByteArray& payload : _payloads) out.append(QJsonDocument::fromJson(payload).object());
    return out;
}

void FakeSsiTerminal::push(const QByteArray& bytes) {
    if (!_client) return;
    _client->write(bytes);
    _client->flush();
}

void FakeSsiTerminal::accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_connections;
        // Dropping the old client emits clientGone() for it before the new socket takes its place.
        if (_client) _client->abort();
        _client = socket;
        _buffer.clear();
        connect(socket, &QTcpSocket::readyRead, this, &FakeSsiTerminal::read);
        connect(socket, &QTcpSocket::disconnected, this, &FakeSsiTerminal::clientGone);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Whole frames only: 02 66 01, length, payload, check byte (not checked: the till's frames are
// compared byte for byte by the tests).
void FakeSsiTerminal::read() {
    // Works only as a slot: called directly, there is no sender and nothing is read. Late data
    // from a replaced socket is ignored, so it cannot get into the new client's buffer.
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != _client) return;
    _buffer.append(socket->readAll());
    for (;;) {
        const qsizetype start = _buffer.indexOf(QByteArrayView("\x02\x66\x01", 3));
        // The bytes stay in the buffer, as they may end with the first part of a marker. Once a
        // marker is found, whatever stands before it is dropped.
        if (start < 0) return;
        _buffer.remove(0, start);
        // Three marker bytes and two length bytes are needed before the length can be read.
        if (_buffer.size() < 5) return;
        // The casts keep bytes from 80 up from turning negative where char is signed. For 01 2C
        // this gives 1 * 256 + 44 = 300, and the whole frame is 306 bytes: 5 of header, the
        // payload and 1 check byte.
        const qsizetype n = qsizetype(quint8(_buffer[3])) * 256 + quint8(_buffer[4]);
        if (_buffer.size() < n + 6) return;
        const QByteArray payload = _buffer.mid(5, n);
        _buffer.remove(0, n + 6);
        _payloads.append(payload);
        const QJsonObject request = QJsonDocument::fromJson(payload).object();
        const QString method = request.value(QStringLiteral("method")).toString();
        Reaction reaction;
        // The method's own queue comes first, then the script, then the standing reaction, then
        // the default. A script entry is used up by whatever request comes next, so a standing
        // reaction has no effect until the script is empty.
        if (auto own = _byMethod.find(method); own != _byMethod.end() && !own->second.empty()) {
            reaction = own->second.front();
            own->second.pop_front();
        } else if (!_script.empty()) {
            reaction = _script.front();
            _script.pop_front();
        } else if (auto always = _alwaysByMethod.find(method); always != _alwaysByMethod.end()) {
            reaction = always->second;
        } else {
            reaction = _default(request);
        }
        // The first chunk is written before the signal goes out, so a test that hears of the
        // request must not expect to act ahead of the answer.
        react(reaction);
        emit requestReceived();
    }
}

void FakeSsiTerminal::react(const Reaction& reaction) {
    switch (reaction.kind) {
    case Reaction::Kind::silence: return;
    case Reaction::Kind::closeConnection:
        if (_client) _client->disconnectFromHost();
        return;
    case Reaction::Kind::send: writeChunks(reaction.chunks, reaction.closeAfter); return;
    }
}

// Each call writes one chunk and hands the rest to the next call. Two chunks take three calls; the
// last finds the list empty and closes if asked, so the close comes a turn after the final bytes.
void FakeSsiTerminal::writeChunks(QList<QByteArray> chunks, bool closeAfter) {
    // With the client gone, the remaining chunks are dropped and no further call is scheduled.
    if (!_client) return;
    if (chunks.isEmpty()) {
        if (closeAfter) _client->disconnectFromHost();
        return;
    }
    _client->write(chunks.takeFirst());
    _client->flush();
    // Passing `this` as the context cancels the pending call if the terminal is destroyed first.
    QTimer::singleShot(0, this, [this, chunks, closeAfter] { writeChunks(chunks, closeAfter); });
}

}  // namespace quenla::test
