/*
 * Keeps one TCP link per device id and trades JSON objects with the terminal over it. A connect
 * opens the socket, introduces itself, and reports success only after the terminal answers; a
 * repeating timer then probes the link when it falls silent. Incoming bytes pass through the
 * link's stream reader and leave as messageReceived, the same signal the connection check listens
 * to. Losses end in one handler that clears the link, announces it and plans another attempt while
 * the device is still kept. The coroutines share the link table with the socket handlers, so after
 * each wait in connect they must confirm that the link is still theirs.
 */
#include "services/terminals/bank_terminals.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/strict_utf8.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/one_shot_signal.h"
#include "services/terminals/terminal_stream_reader.h"
#include "services/terminals/ssi_queue.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

namespace {

const Logger kBankTerminalsLog(QStringLiteral("PosTerminalService"));

// Text for the log only. A missing host or port leaves its side empty, so a device with neither
// gives ":".
QString addressOf(const PosTerminalDevice& device) {
    return device.host.value_or(QString()) + QLatin1Char(':') +
           (device.port ? QString::number(*device.port) : QString());
}

// A timer may be dropped from inside its own timeout: it is stopped now and freed later.
void drop(std::unique_ptr<AppTimer>& timer) {
    if (!timer) return;
    timer->stop();
    // Releasing first empties the caller's pointer, so a new timer can be stored there at once
    // while the old one waits for the event loop to free it.
    timer.release()->deleteLater();
}

void destroy(QTcpSocket* socket, QObject* owner) {
    if (!socket) return;
    // Must come before abort(), which can emit disconnected at once and would re-enter the owner's
    // loss handling. The deletion is deferred because this may run inside one of the socket's own
    // signals.
    socket->disconnect(owner);
    socket->abort();
    socket->deleteLater();
}

}  // namespace

QString writeToSocket(QTcpSocket* socket, const QByteArray& bytes) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return QStringLiteral("Socket is not connected");
    // Writing and flushing can emit signals whose handlers delete the socket, so from here on the
    // pointer is tested before it is used.
    QPointer<QTcpSocket> guard(socket);
    const qint64 written = socket->write(bytes);
    if (guard && written == bytes.size()) guard->flush();
    // A failed write aborts the socket (its error handlers may already have run).
    if (!guard) return QStringLiteral("Socket closed while writing");
    if (written != bytes.size() || guard->state() != QAbstractSocket::ConnectedState) {
        const QString error = guard->errorString();
        return error.isEmpty() ? QStringLiteral("Write failed") : error;
    }
    // A null text, not just an empty one: callers tell success by isNull().
    return {};
}

// Opens a socket within `ms` on the application clock; a null text when connected.
QCoro::Task<QString> openConnection(QPointer<QTcpSocket> socket, QString host, int port, int ms) {
    // Checked before the socket is touched. connect() passes 0 for a port outside 1 to 65535, so
    // that case ends here too.
    if (port < 1 || port > 65535) co_return QStringLiteral("Invalid port ") + QString::number(port);
    auto settled = std::make_shared<OneShotSignal>();
    // The signal object is the context of both connections, so they end with it. The lambdas hold
    // a plain pointer and do not keep it alive.
    OneShotSignal* target = settled.get();
    QObject::connect(socket.data(), &QTcpSocket::connected, target, [target] { target->complete(); });
    QObject::connect(socket.data(), &QTcpSocket::errorOccurred, target, [target] { target->complete(); });
    socket->connectToHost(host, quint16(port));
    // Resumes on success, on a socket error or when the time is up; the socket's own state below
    // tells which.
    co_await waitOnClock(ms, settled);
    if (!socket) co_return QStringLiteral("Socket closed while connecting");
    socket->disconnect(target);
    if (socket->state() == QAbstractSocket::ConnectedState) co_return QString();
    // UnknownSocketError is the value a socket has before any error occurs, so here it means that
    // time ran out. The text is taken before abort() ends the attempt.
    const QString error = socket->error() == QAbstractSocket::UnknownSocketError
                              ? QStringLiteral("Connection timed out after %1 ms").arg(ms)
                              : socket->errorString();
    socket->abort();
    co_return error;
}

// The message type must be registered to travel through queued signal connections.
BankTerminals::BankTerminals(QObject* parent) : QObject(parent) { qRegisterMetaType<PosTerminalMessage>(); }

// Silences timers and sockets before the members are destroyed, so no handler works on a dying
// table. The sockets are children of this object and are freed with it.
BankTerminals::~BankTerminals() {
    for (auto& [id, s] : _links) {
        if (s.keepalive) s.keepalive->stop();
        if (s.reconnect) s.reconnect->stop();
        if (s.socket) s.socket->disconnect(this);
    }
}

void BankTerminals::debugLog(const QString& line) { emit debugLine(line); }

// Null for an unknown id as well as for a link without a socket. Uses find() because indexing the
// map would create an empty link.
QTcpSocket* BankTerminals::socketOf(const QString& id) const {
    const auto found = _links.find(id);
    return found == _links.end() ? nullptr : found->second.socket.data();
}

bool BankTerminals::isConnected(const QString& id) const { return socketOf(id) != nullptr; }

// True from the first accepted connect until disconnect(), so also while the link is up and no
// retry is pending.
bool BankTerminals::isAutoReconnectActive(const QString& id) const {
    const auto found = _links.find(id);
    return found != _links.end() && found->second.kept.has_value();
}

QByteArray BankTerminals::createCommand(const OrderedJson& message, Terminator terminator) {
    QByteArray bytes = message.toCompactJson();
    switch (terminator) {
    // The char overload adds one zero byte; a string literal holding only a zero would add
    // nothing.
    case Terminator::nul: bytes.append('\0'); break;
    case Terminator::newline: bytes.append('\n'); break;
    case Terminator::crlf: bytes.append("\r\n"); break;
    case Terminator::none: break;
    }
    return bytes;
}

// Called for received data, after a passed connection check and after a written keep-alive ping,
// so silence is measured from the latest of these.
void BankTerminals::updateActivity(const QString& id) { _links[id].lastActivity = appClock().now(); }

QCoro::Task<bool> BankTerminals::connect(PosTerminalDevice device, bool isReconnect) {
    const QString id = device.id;
    kBankTerminalsLog.info(QString::fromLatin1(isReconnect ? "RECONNECTING" : "CONNECTING") + QStringLiteral(" TO POS TERMINAL"));
    kBankTerminalsLog.info(QStringLiteral("Device ID: ") + id);
    kBankTerminalsLog.info(QStringLiteral("Device Name: ") + device.name);
    kBankTerminalsLog.info(QStringLiteral("Target IP: ") + device.host.value_or(QStringLiteral("null")));
    kBankTerminalsLog.info(QStringLiteral("Target Port: ") + (device.port ? QString::number(*device.port) : QStringLiteral("null")));
    if (device.connectionType != PosTerminalConnectionType::network) {
        kBankTerminalsLog.warning(QStringLiteral("Only network terminals can be connected: ") + id);
        co_return false;
    }
    if (!device.host || device.host->isEmpty() || !device.port) {
        kBankTerminalsLog.error(QStringLiteral("No host or port for ") + id);
        co_return false;
    }
    const QString host = *device.host;
    const qint64 port = *device.port;
    const QString address = addressOf(device);

    {
        Link& s = _links[id];
        // A repeated request for the same host and port keeps the open socket and only announces
        // it again. A reconnect, or a changed address, goes on to build a new one.
        if (!isReconnect && s.socket && s.kept && s.kept->host == device.host && s.kept->port == device.port) {
            emit connectionChanged(id, true, std::nullopt);
            co_return true;
        }
        drop(s.reconnect);
        // Stored before the attempt, so a first connect that fails is retried as well. The pending
        // retry is dropped above so that it cannot start a second attempt alongside this one.
        s.kept = device;
    }
    // This attempt's ticket. If it takes 1 and a second connect takes 2 during the wait, the first
    // resumes, sees 2 instead of 1 and gives up.
    const quint64 mine = ++_links[id].generation;
    closeSocket(id);
    // closeSocket() resets the reader only when there was a socket; this covers the other case, so
    // no old partial text precedes the new stream.
    _links[id].reader.reset();

    // This object may be destroyed during a wait, so it is tested before any member is used again.
    QPointer<BankTerminals> self(this);
    kBankTerminalsLog.info(QStringLiteral("Step 1/3 - Opening TCP socket to ") + address + QStringLiteral("..."));
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    // The range is checked on the 64-bit value before narrowing: 4294967297 cast straight to int
    // would turn into port 1.
    const int wantedPort = port >= 1 && port <= 65535 ? int(port) : 0;
    QCoro::Task<QString> opening = openConnection(socket, host, wantedPort, kConnectTimeoutMs);
    const QString error = co_await std::move(opening);
    if (!self) co_return false;
    if (_links[id].generation != mine) {
        // A disconnect or a newer connect came while this one was opening.
        kBankTerminalsLog.info(QStringLiteral("Connect to ") + address + QStringLiteral(" overtaken; its socket is closed"));
        // Only this attempt's own socket, which was never stored in the link; the link may already
        // hold a newer one.
        destroy(socket, this);
        co_return false;
    }
    if (!error.isNull() || !socket) {
        kBankTerminalsLog.error(QStringLiteral("❌ Connection to ") + address + QStringLiteral(" failed - ") + error);
        destroy(socket, this);
        if (_links[id].kept) scheduleReconnect(id);
        co_return false;
    }
    // Sends small commands at once instead of letting TCP gather them into larger packets.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        Link& s = _links[id];
        s.socket = socket;
        s.attempts = 0;
    }
    QTcpSocket* raw = socket.data();
    // The handlers are attached only now, so a failure while opening is reported by
    // openConnection() alone. Each carries its socket pointer, letting the slot ignore a socket
    // that is no longer the link's current one.
    QObject::connect(raw, &QTcpSocket::readyRead, this, [this, id, raw] { receive(id, raw); });
    QObject::connect(raw, &QTcpSocket::errorOccurred, this, [this, id, raw] { onSocketError(id, raw); });
    QObject::connect(raw, &QTcpSocket::disconnected, this, [this, id, raw] { onSocketClosed(id, raw); });
    kBankTerminalsLog.info(QStringLiteral("Step 2/3 - Socket connected to ") + address + QStringLiteral(" ✅"));

    const QString identifyError = writeToSocket(
        raw, createCommand(OrderedJson::object({{QStringLiteral("method"), "ServiceMessage"},
                                                {QStringLiteral("step"), 0},
                                                {QStringLiteral("params"), OrderedJson::object({{"msgType", "identify"}})}})));
    // Not fatal by itself: the ping check decides. If the write cost the link its socket, that
    // check returns false at once.
    if (!identifyError.isNull()) kBankTerminalsLog.warning(QStringLiteral("Failed to send identify - ") + identifyError);

    QCoro::Task<bool> check = verifyConnectionWithPing(id, socket);
    const bool answered = co_await std::move(check);
    if (!self) co_return false;
    // Two tests are needed because handleDisconnection() clears the socket without changing the
    // generation. It has also planned the retry already, so none is planned here.
    if (_links[id].generation != mine || socketOf(id) != raw) {
        // Lost (its own event went out), disconnected or replaced during the check.
        co_return false;
    }
    if (!answered) {
        // Connected means answered: a device that takes the connection but does not speak this
        // protocol (another bank's terminal, an SSI one) is no terminal of this kind.
        kBankTerminalsLog.warning(QStringLiteral("No answer to ping from ") + address + QStringLiteral(": not connected"));
        // Closes without a signal, since this attempt has not announced a connection.
        closeSocket(id);
        if (_links[id].kept) scheduleReconnect(id);
        co_return false;
    }
    updateActivity(id);
    // Starts only after the check has passed, so no keep-alive ping mixes with the one that tests
    // the link.
    startKeepalive(id);
    emit connectionChanged(id, true, std::nullopt);
    kBankTerminalsLog.info(QStringLiteral("✅ Connected to ") + address);
    kBankTerminalsLog.info(QStringLiteral("✅ CONNECTED TO ") + address);
    co_return true;
}

QCoro::Task<bool> BankTerminals::verifyConnectionWithPing(QString id, QPointer<QTcpSocket> socket) {
    if (!socket || socketOf(id) != socket.data()) co_return false;
    // The wait's own time limit completes the signal too: the flag tells an answer apart.
    auto answered = std::make_shared<OneShotSignal>();
    auto gotAnswer = std::make_shared<bool>(false);
    OneShotSignal* target = answered.get();
    // Attached before the ping is written, so an early answer is not missed.
    const QMetaObject::Connection listener = QObject::connect(
        this, &BankTerminals::messageReceived, target, [id, target, gotAnswer](const PosTerminalMessage& m) {
            // A ServiceMessage counts too, so a reply to the identify message sent just before is
            // enough.
            if (m.deviceId == id && (m.method == QLatin1String("PingDevice") || m.method == QLatin1String("ServiceMessage"))) {
                *gotAnswer = true;
                target->complete();
            }
        });
    const QString error = writeToSocket(
        socket.data(), createCommand(OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}})));
    if (!error.isNull()) {
        QObject::disconnect(listener);
        kBankTerminalsLog.error(QStringLiteral("Ping verification failed - ") + error);
        co_return false;
    }
    QCoro::Task<void> waiting = waitOnClock(kPingTimeoutMs, answered);
    co_await std::move(waiting);
    // Nothing after the wait touches a member: the flag lives in shared memory and the connection
    // handle is local. So this can finish even if the object is gone, and connect() tests for that
    // itself.
    QObject::disconnect(listener);
    co_return *gotAnswer;
}

void BankTerminals::receive(const QString& id, QTcpSocket* socket) {
    if (!socket || socketOf(id) != socket) return;
    const QByteArray chunk = socket->readAll();
    // Only the size: a chunk may carry card data.
    kBankTerminalsLog.debug(QStringLiteral("[") + appClock().now().toLocalTime().toString(Qt::ISODateWithMs) +
               QStringLiteral("] Received ") + QString::number(chunk.size()) + QStringLiteral(" bytes"));
    updateActivity(id);
    Link& s = _links[id];
    // Yields the texts completed by this chunk; an unfinished rest stays in the reader for the
    // next one.
    const QStringList texts = s.reader.add(chunk);
    // Exactly 65536 buffered is still kept, one more is dropped. Texts already completed by the
    // same chunk are handled below all the same.
    if (s.reader.buffered() > kMaxUnfinished) {
        kBankTerminalsLog.warning(QStringLiteral("Dropped an unfinished message of %1 bytes from %2").arg(s.reader.buffered()).arg(id));
        s.reader.reset();
    }
    for (const QString& text : texts) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        // Arrays and broken text are skipped one by one; later texts of the chunk still go out.
        if (!document.isObject()) {
            kBankTerminalsLog.warning(QStringLiteral("Failed to parse message - not a JSON object"));
            continue;
        }
        const QJsonObject object = document.object();
        kBankTerminalsLog.debug(QStringLiteral("📨 ") + cardSafeText(object).left(100) + QStringLiteral("..."));
        const QJsonValue method = object.value(QStringLiteral("method"));
        PosTerminalMessage message{id, (method.isUndefined() || method.isNull()) ? QString() : json::textForm(method), object};
        // Slots run inside this call and may close the link. The loop goes over its own list and
        // no longer uses the link, so that does not disturb it.
        emit messageReceived(message);
    }
}

void BankTerminals::onSocketError(const QString& id, QTcpSocket* socket) {
    if (!socket || socketOf(id) != socket) return;
    // The terminal hanging up is reported as an ordinary close, not as a socket error. The
    // disconnected signal that may follow finds the link's socket cleared, so one loss gives one
    // event.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onSocketClosed(id, socket);
        return;
    }
    kBankTerminalsLog.error(QStringLiteral("Socket error - ") + socket->errorString());
    handleDisconnection(id, QStringLiteral("Socket error: ") + socket->errorString());
}

void BankTerminals::onSocketClosed(const QString& id, QTcpSocket* socket) {
    if (!socket || socketOf(id) != socket) return;
    kBankTerminalsLog.info(QStringLiteral("Connection closed for ") + id);
    handleDisconnection(id, QStringLiteral("Connection closed by terminal"));
}

// Clears the link before destroying the socket and emitting, so slots already see the device as
// not connected. May run inside the keep-alive timer's timeout or a socket signal, which is why
// both are freed later.
void BankTerminals::handleDisconnection(const QString& id, const QString& reason) {
    kBankTerminalsLog.warning(QStringLiteral("Handling disconnection for ") + id + QStringLiteral(" - ") + reason);
    Link& s = _links[id];
    drop(s.keepalive);
    QTcpSocket* socket = s.socket.data();
    s.socket = nullptr;
    s.reader.reset();
    s.lastActivity.reset();
    destroy(socket, this);
    emit connectionChanged(id, false, reason);
    // Looked up again after the signal: a slot may have called disconnect(), and then no retry
    // must follow.
    if (_links[id].kept) scheduleReconnect(id);
}

void BankTerminals::scheduleReconnect(const QString& id) {
    Link& s = _links[id];
    // The count only feeds the log; the pause is the same 5000 ms each time. A failed attempt
    // comes back here from connect(), so retries go on until disconnect().
    ++s.attempts;
    kBankTerminalsLog.info(QStringLiteral("Scheduling reconnect for %1 (attempt %2)").arg(id).arg(s.attempts));
    drop(s.reconnect);
    s.reconnect = appClock().createTimer();
    s.reconnect->setSingleShot(true);
    QObject::connect(s.reconnect.get(), &AppTimer::timeout, this, [this, id] {
        const auto found = _links.find(id);
        // Checked when the timer fires, since the device may have been given up after it was set.
        if (found == _links.end() || !found->second.kept) return;
        kBankTerminalsLog.info(QStringLiteral("Auto-reconnecting to ") + id + QStringLiteral("..."));
        // The device is passed by value, so connect() can overwrite the kept one and drop this
        // very timer while its timeout is still running.
        startDetached(connect(*found->second.kept, true), QStringLiteral("bank terminal reconnect"));
    });
    s.reconnect->start(kReconnectPauseMs);
}

void BankTerminals::startKeepalive(const QString& id) {
    Link& s = _links[id];
    drop(s.keepalive);
    s.keepalive = appClock().createTimer();
    s.keepalive->setSingleShot(false);
    QObject::connect(s.keepalive.get(), &AppTimer::timeout, this, [this, id] { sendKeepalive(id); });
    s.keepalive->start(kKeepaliveMs);
    kBankTerminalsLog.info(QStringLiteral("Started keepalive timer for ") + id);
}

void BankTerminals::sendKeepalive(const QString& id) {
    Link& s = _links[id];
    QTcpSocket* socket = s.socket.data();
    if (!socket) {
        kBankTerminalsLog.warning(QStringLiteral("Keepalive skipped - no socket for ") + id);
        // Without a socket there is nothing to probe, so the timer ends itself and leaves the work
        // to the reconnect.
        drop(s.keepalive);
        if (s.kept) scheduleReconnect(id);
        return;
    }
    const QDateTime now = appClock().now();
    // On an otherwise silent link, the tick 5000 ms after the last activity is skipped and the one
    // at 10000 ms sends a ping, as only shorter silences pass this test.
    if (s.lastActivity && s.lastActivity->msecsTo(now) < kSilenceBeforePingMs) {
        kBankTerminalsLog.debug(QStringLiteral("Skipping keepalive - recent activity %1s ago").arg(s.lastActivity->secsTo(now)));
        return;
    }
    const QString error = writeToSocket(
        socket, createCommand(OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}})));
    if (error.isNull()) {
        // The written ping itself counts as activity, which restarts the 10-second silence.
        updateActivity(id);
        return;
    }
    kBankTerminalsLog.warning(QStringLiteral("Keepalive ping failed - ") + error);
    // The socket's own error handler may have handled the loss already.
    if (socketOf(id) == socket) handleDisconnection(id, QStringLiteral("Keepalive failed: ") + error);
}

// The quiet way to close: no signal and no retry, and the kept device stays. Callers decide what
// follows, unlike handleDisconnection(), which does both.
void BankTerminals::closeSocket(const QString& id) {
    Link& s = _links[id];
    drop(s.keepalive);
    if (QTcpSocket* socket = s.socket.data()) {
        s.socket = nullptr;
        s.reader.reset();
        s.lastActivity.reset();
        destroy(socket, this);
    }
}

void BankTerminals::disconnect(const PosTerminalDevice& device) {
    const QString id = device.id;
    Link& s = _links[id];
    // Cleared first, so that nothing triggered below finds a device to reconnect.
    s.kept.reset();
    s.attempts = 0;
    // Makes a connect that is still waiting return false when it resumes; one still opening its
    // socket destroys it then.
    ++s.generation;
    drop(s.reconnect);
    closeSocket(id);
    // Sent even when no socket was open, so listeners always get an answer to the request.
    emit connectionChanged(id, false, QStringLiteral("Disconnected by user"));
}

}  // namespace quenla
