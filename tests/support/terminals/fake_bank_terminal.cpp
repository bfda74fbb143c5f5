/*
 * Plays a bank terminal over a real loopback socket, driven by the event loop. Bytes from the till
 * gather in one buffer, are cut at each terminator and parsed, and every request then picks its
 * reaction: one queued for its method, else a standing one, else the built-in answer. Answer
 * objects are framed, joined and cut into chunks in a shared outbox, which empties by one chunk
 * per turn. One client is served at a time, and a newer connection replaces it. The record of
 * requests outlives connections, so a test can look across reconnects.
 */
#include "terminals/fake_bank_terminal.h"

#include <QJsonDocument>
#include <QMetaObject>

#include <sys/socket.h>

namespace quenla::test {

namespace {

// A missing or non-string method gives an empty string, which matches no built-in answer.
QString methodOf(const QJsonObject& object) { return object.value(QStringLiteral("method")).toString(); }

}  // namespace

FakeBankTerminal::FakeBankTerminal(Dialect dialect, QString tid) : _dialect(dialect), _tid(std::move(tid)) {
    connect(&_server, &QTcpServer::newConnection, this, &FakeBankTerminal::accept);
    _server.listen(QHostAddress::LocalHost, 0);
    // Kept in a field because a closed server reports port 0, while tests still need the number
    // after stopListening().
    _port = _server.serverPort();
}

FakeBankTerminal::~FakeBankTerminal() {
    if (_client) _client->abort();
}

// Any code but "00" gives params with just the response code (plus `extra`) and "error" true. The
// flag follows the `code` argument, so a "responsecode" put in `extra` does not change it.
QJsonObject FakeBankTerminal::purAnswer(const QJsonObject& request, const QString& code, const QJsonObject& extra) {
    const QJsonObject asked = request.value(QStringLiteral("params")).toObject();
    QJsonObject params{{QStringLiteral("responsecode"), code}};
    if (code == QLatin1String("00")) {
        params.insert(QStringLiteral("approvalcode"), QStringLiteral("A12345"));
        params.insert(QStringLiteral("rrn"), QStringLiteral("123456789012"));
        params.insert(QStringLiteral("invoicenumber"), QStringLiteral("77"));
        // Echoes the asked amount with its JSON type unchanged, so the approval matches the
        // request.
        params.insert(QStringLiteral("transactionamount"), asked.value(QStringLiteral("transactionamount")));
        params.insert(QStringLiteral("pan"), QString::fromLatin1(TestCard::pan));
        params.insert(QStringLiteral("cardholdername"), QString::fromLatin1(TestCard::holder));
        params.insert(QStringLiteral("cardexpirydate"), QString::fromLatin1(TestCard::expiry));
        params.insert(QStringLiteral("track1"), QString::fromLatin1(TestCard::track1));
        params.insert(QStringLiteral("namebank"), QStringLiteral("TEST BANK"));
        params.insert(QStringLiteral("terminalId"), QStringLiteral("12345678"));
        params.insert(QStringLiteral("merchantid"), QStringLiteral("M-1"));
    }
    // Goes in last so that a test can override a field: an `extra` of {"rrn": "1"} replaces
    // 123456789012 and leaves the rest.
    for (auto it = extra.begin(); it != extra.end(); ++it) params.insert(it.key(), it.value());
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("PUR")},
                       {QStringLiteral("step"), 0},
                       {QStringLiteral("reference"), request.value(QStringLiteral("reference"))},
                       {QStringLiteral("error"), code != QLatin1String("00")},
                       {QStringLiteral("params"), params}};
}

// Step 1 marks the final answer; the intermediate "Purchase" object in builtIn() carries step 0.
QJsonObject FakeBankTerminal::purchaseApproval(const QString& amount) {
    return QJsonObject{
        {QStringLiteral("method"), QStringLiteral("Purchase")},
        {QStringLiteral("step"), 1},
        {QStringLiteral("error"), false},
        {QStringLiteral("params"),
         QJsonObject{{QStringLiteral("responseCode"), QStringLiteral("0000")},
                     {QStringLiteral("approvalCode"), QStringLiteral("A12345")},
                     {QStringLiteral("rrn"), QStringLiteral("123456789012")},
                     {QStringLiteral("amount"), amount},
                     {QStringLiteral("pan"), QString::fromLatin1(TestCard::pan)},
                     {QStringLiteral("cardHolderName"), QString::fromLatin1(TestCard::holder)},
                     {QStringLiteral("cardExpiryDate"), QString::fromLatin1(TestCard::expiry)},
                     {QStringLiteral("track1"), QString::fromLatin1(TestCard::track1)},
                     {QStringLiteral("receipt"), QString::fromLatin1(TestCard::receipt)}}},
    };
}

// Only computes the answer and changes no state, so a test's own reaction can call it and alter
// the result. An empty list means that nothing is written.
QList<QJsonObject> FakeBankTerminal::builtIn(const QJsonObject& request) const {
    const QString method = methodOf(request);
    const QJsonObject params = request.value(QStringLiteral("params")).toObject();
    if (method == QLatin1String("ServiceMessage")) {
        const QString type = params.value(QStringLiteral("msgType")).toString();
        if (type == QLatin1String("identify"))
            return {QJsonObject{{QStringLiteral("method"), QStringLiteral("ServiceMessage")},
                                {QStringLiteral("step"), 0},
                                {QStringLiteral("params"), QJsonObject{{QStringLiteral("msgType"), QStringLiteral("identify")},
                                                                       {QStringLiteral("model"), QStringLiteral("FAKE-1")}}}}};
        // The answer is shaped as the end of the remembered purchase, not as a service message.
        // With no purchase remembered, the interrupt gets no answer.
        if (type == QLatin1String("interrupt") && !_pending.isEmpty()) {
            // Built from the purchase, not from the interrupt, so that it carries the reference
            // the till is waiting for.
            if (methodOf(_pending) == QLatin1String("PUR")) return {purAnswer(_pending, QStringLiteral("E01"))};
            return {QJsonObject{{QStringLiteral("method"), QStringLiteral("Purchase")},
                                {QStringLiteral("step"), 1},
                                {QStringLiteral("error"), true},
                                {QStringLiteral("errorDescription"), QStringLiteral("Operation cancelled")}}};
        }
        return {};
    }
    if (method == QLatin1String("PingDevice"))
        return {QJsonObject{{QStringLiteral("method"), QStringLiteral("PingDevice")},
                            {QStringLiteral("step"), 0},
                            {QStringLiteral("error"), false}}};
    // The order is what the till sees: waiting for the card, an intermediate step 0, then the
    // approval. The amount must be a JSON string: "100" comes back as "100", but the number 100
    // would come back as an empty string.
    if (method == QLatin1String("Purchase"))
        return {QJsonObject{{QStringLiteral("method"), QStringLiteral("ServiceMessage")},
                            {QStringLiteral("step"), 0},
                            {QStringLiteral("params"), QJsonObject{{QStringLiteral("msgType"), QStringLiteral("waiting_for_card")}}}},
                QJsonObject{{QStringLiteral("method"), QStringLiteral("Purchase")},
                            {QStringLiteral("step"), 0},
                            {QStringLiteral("params"), QJsonObject{}}},
                purchaseApproval(params.value(QStringLiteral("amount")).toString())};
    if (method == QLatin1String("TID"))
        return {QJsonObject{{QStringLiteral("method"), QStringLiteral("TID")},
                            {QStringLiteral("step"), 0},
                            {QStringLiteral("reference"), request.value(QStringLiteral("reference"))},
                            {QStringLiteral("params"), QJsonObject{{QStringLiteral("tid"), _tid}}}}};
    if (method == QLatin1String("PUR") && !params.contains(QStringLiteral("status")))
        return {purAnswer(request, QStringLiteral("00"))};
    return {};
}

QList<QJsonObject> FakeBankTerminal::requests() const {
    QList<QJsonObject> out;
    // Taken by value, since chop() would otherwise strip the terminator from the stored bytes. A
    // request that is not a JSON object becomes an empty object, so positions still match
    // rawRequests().
    for (QByteArray raw : _raw) {
        raw.chop(1);
        out.append(QJsonDocument::fromJson(raw).object());
    }
    return out;
}

QStringList FakeBankTerminal::methods() const {
    QStringList out;
    for (const QJsonObject& request : requests()) out.append(methodOf(request));
    return out;
}

QByteArray FakeBankTerminal::frame(const QJsonObject& object) const {
    // Compact form holds no raw line feed or NUL, as JSON escapes them inside strings; the
    // terminator therefore occurs only at the end.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (_dialect == Dialect::nul) bytes.append('\0');
    else bytes.append('\n');
    return bytes;
}

// Bypasses the outbox and adds no terminator, so these bytes can land between two chunks of an
// answer still being written.
void FakeBankTerminal::push(const QByteArray& bytes) {
    if (!_client) return;
    _client->write(bytes);
    _client->flush();
}

void FakeBankTerminal::send(const QList<QJsonObject>& objects) {
    static const QList<QByteArray> separators{QByteArray(1, '\0'), QByteArray("\r\n"), QByteArray("}")};
    QByteArray stream;
    for (const QJsonObject& object : objects) {
        // The counter runs on across calls. A first purchase answer of three objects has two gaps,
        // NUL and "\r\n"; the next one starts with "}" and then NUL.
        if (!stream.isEmpty()) stream.append(separators[_separator++ % separators.size()]);
        stream.append(frame(object));
    }
    // Cuts ignore object borders, so one chunk can hold the end of one object and the start of the
    // next. With the default size of 9, a stream of 20 bytes becomes 9, 9 and 2. The size must be
    // above zero or the loop would not advance.
    for (qsizetype at = 0; at < stream.size(); at += _chunkSize) _outbox.append(stream.mid(at, _chunkSize));
    // While a chain of posted calls is running, it picks up the new chunks by itself; a second
    // chain would write two chunks per turn.
    if (!_pumping) pump();
}

// One chunk per event-loop turn, in order, whoever queued them.
void FakeBankTerminal::pump() {
    // Clearing the flag lets the next send() start a new chain. Chunks queued with no client stay
    // here until accept() clears them.
    if (!_client || _outbox.isEmpty()) {
        _pumping = false;
        return;
    }
    _pumping = true;
    _client->write(_outbox.takeFirst());
    _client->flush();
    // A posted call, not a zero timer: the next turn of the loop, whatever the timers do.
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
}

void FakeBankTerminal::closeClient() {
    if (_client) _client->disconnectFromHost();
}

void FakeBankTerminal::resetClient() {
    if (!_client) return;
    // Lingering switched on with a time of 0 makes the close send a reset instead of an orderly
    // end of stream. It must be set before abort(), which closes the descriptor.
    const linger hard{1, 0};
    ::setsockopt(int(_client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    _client->abort();
}

// Closes only the listening socket; a client already connected keeps its connection.
void FakeBankTerminal::stopListening() { _server.close(); }

void FakeBankTerminal::readNow() {
    if (!_client) return;
    // Waits at most 100 ms, and only when nothing is buffered. The wait can itself emit readyRead
    // and so run read(); the call below then finds nothing new and does no harm.
    if (_client->bytesAvailable() == 0) _client->waitForReadyRead(100);
    read();
}

void FakeBankTerminal::accept() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_connections;
        // The old client is dropped before the pointer moves on, so the newest connection wins.
        if (_client) _client->abort();
        _client = socket;
        // Half a request or unsent chunks of the old client must not mix with the new one's. The
        // remembered purchase is kept, so it can be interrupted over a new connection.
        _buffer.clear();
        _outbox.clear();
        // Small chunks go out at once (no Nagle wait in real time while the fake clock runs).
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &FakeBankTerminal::read);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// One request per terminator (NUL or line feed), read by hand.
void FakeBankTerminal::read() {
    if (!_client) return;
    _buffer.append(_client->readAll());
    // One read can bring several requests or part of one. From {"a":1}, a line feed and {"b", the
    // first 8 bytes are taken as a request and the last 4 wait for more. Both terminators are
    // accepted in either dialect, which governs writing only.
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < _buffer.size(); ++i) {
            if (_buffer[i] == '\0' || _buffer[i] == '\n') {
                end = i;
                break;
            }
        }
        if (end < 0) return;
        const QByteArray raw = _buffer.left(end + 1);
        _buffer.remove(0, end + 1);
        // Recorded before parsing and reacting, so requests that are malformed or left unanswered
        // are listed too.
        _raw.append(raw);
        const QJsonObject request = QJsonDocument::fromJson(raw.left(raw.size() - 1)).object();
        // Runs before the signal, so a test woken by requestReceived() finds the reaction already
        // begun.
        react(request);
        emit requestReceived();
    }
}

void FakeBankTerminal::react(const QJsonObject& request) {
    const QString method = methodOf(request);
    const bool isPurchase = method == QLatin1String("Purchase") ||
                            (method == QLatin1String("PUR") &&
                             !request.value(QStringLiteral("params")).toObject().contains(QStringLiteral("status")));
    // Remembered even when the terminal is silent or a test's own reaction answers, so a later
    // interrupt can still cancel it.
    if (isPurchase) _pending = request;
    // Returns before the queues are touched: reactions queued for a method are still there when
    // silence is lifted.
    if (_silent) return;
    Reaction reaction{Reaction::Kind::send, [this](const QJsonObject& r) { return builtIn(r); }};
    // A queued reaction serves one request and is copied out before it is popped. With one queued
    // and one standing, the first request gets the queued one and later ones the standing one.
    if (auto own = _byMethod.find(method); own != _byMethod.end() && !own->second.empty()) {
        reaction = own->second.front();
        own->second.pop_front();
    } else if (auto always = _always.find(method); always != _always.end()) {
        reaction = always->second;
    }
    switch (reaction.kind) {
    case Reaction::Kind::silence: return;
    case Reaction::Kind::closeConnection: closeClient(); return;
    case Reaction::Kind::send: send(reaction.objects(request)); return;
    }
}

}  // namespace quenla::test
