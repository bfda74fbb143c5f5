/*
 * Holds the TCP links to network card terminals, with one record per device id in _svyazi for the
 * socket, stream splitter, timers and the device to return to. connect() opens a socket, sends an
 * identify message and a ping, then starts the keepalive timer. Incoming bytes pass through
 * prinyat(), which cuts them into JSON objects and emits messageReceived; the ping check listens
 * to that same signal. A lost link goes through handleDisconnection(), which clears the record,
 * reports the loss and schedules a reconnect while a device is kept. Code that resumes after a
 * wait must check the record again, because a disconnect or a newer connect may have changed it.
 */
#include "services/terminals/bank_terminaly.h"

#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "core/utils/strict_utf8.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/odnorazovyj_signal.h"
#include "services/terminals/razbor_potoka_terminala.h"
#include "services/terminals/ssi_ochered.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("PosTerminalService"));

QString adresOf(const PosTerminalDevice& device) {
    return device.host.value_or(QString()) + QLatin1Char(':') +
           (device.port ? QString::number(*device.port) : QString());
}

// A timer may be dropped from inside its own timeout: it is stopped now and freed later.
void ubrat(std::unique_ptr<AppTimer>& timer) {
    if (!timer) return;
    timer->stop();
    // release() leaves the caller's pointer null, so a repeated call returns at the check above
    // and a new timer can be assigned at once.
    timer.release()->deleteLater();
}

// The owner's handlers are cut before abort(), because abort() can emit disconnected at once and
// would lead back into the loss handling. Deletion waits for the event loop, since the call may
// come from one of the socket's own signals.
void unichtozhit(QTcpSocket* socket, QObject* owner) {
    if (!socket) return;
    socket->disconnect(owner);
    socket->abort();
    socket->deleteLater();
}

}  // namespace

// Returns a null string on success and an error text otherwise; callers test the result with
// isNull(). Success means that the socket took the bytes, not that the terminal received them.
QString zapisatVSocket(QTcpSocket* socket, const QByteArray& bytes) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return QStringLiteral("Socket is not connected");
    // Handlers run by a failing write may get the socket deleted, so from here on it is reached
    // through a pointer that turns null.
    QPointer<QTcpSocket> guard(socket);
    const qint64 written = socket->write(bytes);
    if (guard && written == bytes.size()) guard->flush();
    // A failed write aborts the socket (its error handlers may already have run).
    if (!guard) return QStringLiteral("Socket closed while writing");
    if (written != bytes.size() || guard->state() != QAbstractSocket::ConnectedState) {
        const QString error = guard->errorString();
        // The fallback text keeps a failure from looking like success when the socket has no error
        // text of its own.
        return error.isEmpty() ? QStringLiteral("Write failed") : error;
    }
    return {};
}

// Opens a socket within `ms` on the application clock; a null text when connected.
QCoro::Task<QString> otkrytSoedinenie(QPointer<QTcpSocket> socket, QString host, int port, int ms) {
    // The range is checked before the cast to quint16, which would wrap: 70000 would become 4464.
    // connect() passes 0 for a port out of range, so the message then reads "Invalid port 0".
    if (port < 1 || port > 65535) co_return QStringLiteral("Invalid port ") + QString::number(port);
    auto settled = std::make_shared<OdnorazovyjSignal>();
    OdnorazovyjSignal* target = settled.get();
    // The signal object is the context of both connections, so they end with it and the raw
    // pointer in the lambdas does not outlive it.
    QObject::connect(socket.data(), &QTcpSocket::connected, target, [target] { target->complete(); });
    QObject::connect(socket.data(), &QTcpSocket::errorOccurred, target, [target] { target->complete(); });
    socket->connectToHost(host, quint16(port));
    // Success, failure and the time limit all end this wait in the same way; the socket's state
    // below tells them apart.
    co_await podozhdatNaChasah(ms, settled);
    if (!socket) co_return QStringLiteral("Socket closed while connecting");
    socket->disconnect(target);
    if (socket->state() == QAbstractSocket::ConnectedState) co_return QString();
    // A socket that has reported no error still holds UnknownSocketError, so this value at this
    // point is taken as the time limit.
    const QString error = socket->error() == QAbstractSocket::UnknownSocketError
                              ? QStringLiteral("Connection timed out after %1 ms").arg(ms)
                              : socket->errorString();
    // Stops an attempt that may still be in progress, so that it can't connect after the caller
    // was told it failed.
    socket->abort();
    co_return error;
}

BankTerminaly::BankTerminaly(QObject* parent) : QObject(parent) { qRegisterMetaType<PosTerminalMessage>(); }

// The sockets are children of this object and are freed later by QObject's destructor. Cutting
// their signals here keeps their closing from reaching handlers that use the map.
BankTerminaly::~BankTerminaly() {
    for (auto& [id, s] : _svyazi) {
        if (s.keepalive) s.keepalive->stop();
        if (s.reconnect) s.reconnect->stop();
        if (s.socket) s.socket->disconnect(this);
    }
}

void BankTerminaly::debugLog(const QString& line) { emit debugLine(line); }

// Uses find() so that a query does not create a record. Null stands both for an unknown id and for
// a record without a socket.
QTcpSocket* BankTerminaly::socketOf(const QString& id) const {
    const auto found = _svyazi.find(id);
    return found == _svyazi.end() ? nullptr : found->second.socket.data();
}

// Turns true as soon as connect() stores the socket, which is before the ping check ends and
// before connectionChanged is emitted.
bool BankTerminaly::isConnected(const QString& id) const { return socketOf(id) != nullptr; }

// True from the moment connect() accepts a device until disconnect() clears it, so also while the
// link is up and no retry is pending.
bool BankTerminaly::isAutoReconnectActive(const QString& id) const {
    const auto found = _svyazi.find(id);
    return found != _svyazi.end() && found->second.kept.has_value();
}

QByteArray BankTerminaly::createCommand(const OrderedJson& message, Terminator terminator) {
    QByteArray bytes = message.toCompactJson();
    switch (terminator) {
    // The char overload adds one zero byte; an empty C string would add nothing.
    case Terminator::nul: bytes.append('\0'); break;
    case Terminator::newline: bytes.append('\n'); break;
    case Terminator::crlf: bytes.append("\r\n"); break;
    case Terminator::none: break;
    }
    return bytes;
}

void BankTerminaly::updateActivity(const QString& id) { _svyazi[id].lastActivity = appClock().now(); }

// Gives true when the link is up and still current at the end, even if the ping got no answer. The
// device is taken by value because the coroutine outlives the call that started it. A reconnect
// passes isReconnect to bypass the shortcut for a link that already exists.
QCoro::Task<bool> BankTerminaly::connect(PosTerminalDevice device, bool isReconnect) {
    const QString id = device.id;
    kLog.info(QString::fromLatin1(isReconnect ? "RECONNECTING" : "CONNECTING") + QStringLiteral(" TO POS TERMINAL"));
    kLog.info(QStringLiteral("Device ID: ") + id);
    kLog.info(QStringLiteral("Device Name: ") + device.name);
    kLog.info(QStringLiteral("Target IP: ") + device.host.value_or(QStringLiteral("null")));
    kLog.info(QStringLiteral("Target Port: ") + (device.port ? QString::number(*device.port) : QStringLiteral("null")));
    if (device.connectionType != PosTerminalConnectionType::network) {
        kLog.warning(QStringLiteral("Only network terminals can be connected: ") + id);
        co_return false;
    }
    // Refusals up to here leave the record alone, so an existing link under the same id goes on
    // working.
    if (!device.host || device.host->isEmpty() || !device.port) {
        kLog.error(QStringLiteral("No host or port for ") + id);
        co_return false;
    }
    const QString host = *device.host;
    const qint64 port = *device.port;
    const QString adres = adresOf(device);

    {
        Svyaz& s = _svyazi[id];
        // A link to the same host and port is reused: listeners get the event again, but no new
        // socket is opened. A changed host or port falls through and replaces the link.
        if (!isReconnect && s.socket && s.kept && s.kept->host == device.host && s.kept->port == device.port) {
            emit connectionChanged(id, true, std::nullopt);
            co_return true;
        }
        ubrat(s.reconnect);
        // Stored before the socket opens, so a failed first attempt is retried as well.
        s.kept = device;
    }
    // Numbers this attempt. disconnect() and later connects raise the counter, so if this one took
    // 1 and a disconnect made it 2 during the wait, the comparison below fails and the attempt
    // gives up.
    const quint64 mine = ++_svyazi[id].pokolenie;
    closeSocket(id);
    // closeSocket() resets the splitter only when there was a socket; this covers the other case,
    // so the new stream starts with an empty buffer.
    _svyazi[id].razbor.sbrosit();

    QPointer<BankTerminaly> self(this);
    kLog.info(QStringLiteral("Step 1/3 - Opening TCP socket to ") + adres + QStringLiteral("..."));
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    const int wantedPort = port >= 1 && port <= 65535 ? int(port) : 0;
    QCoro::Task<QString> opening = otkrytSoedinenie(socket, host, wantedPort, kTajmautPodklyucheniyaMs);
    const QString error = co_await std::move(opening);
    // The object may be destroyed during the wait, so this test must come before members are
    // touched.
    if (!self) co_return false;
    if (_svyazi[id].pokolenie != mine) {
        // A disconnect or a newer connect came while this one was opening.
        kLog.info(QStringLiteral("Connect to ") + adres + QStringLiteral(" overtaken; its socket is closed"));
        // The new socket is not in the record yet, so whoever overtook this attempt could not
        // close it; it has to be closed here.
        unichtozhit(socket, this);
        co_return false;
    }
    if (!error.isNull() || !socket) {
        kLog.error(QStringLiteral("❌ Connection to ") + adres + QStringLiteral(" failed - ") + error);
        unichtozhit(socket, this);
        if (_svyazi[id].kept) scheduleReconnect(id);
        co_return false;
    }
    // Turns off the gathering of small packets, so short commands leave without delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    {
        Svyaz& s = _svyazi[id];
        s.socket = socket;
        s.attempts = 0;
    }
    QTcpSocket* raw = socket.data();
    // Each handler carries the socket it was made for and compares it with the current one, so
    // late signals from a replaced socket are ignored.
    QObject::connect(raw, &QTcpSocket::readyRead, this, [this, id, raw] { prinyat(id, raw); });
    QObject::connect(raw, &QTcpSocket::errorOccurred, this, [this, id, raw] { onSocketError(id, raw); });
    QObject::connect(raw, &QTcpSocket::disconnected, this, [this, id, raw] { onSocketClosed(id, raw); });
    kLog.info(QStringLiteral("Step 2/3 - Socket connected to ") + adres + QStringLiteral(" ✅"));

    const QString identifyError = zapisatVSocket(
        raw, createCommand(OrderedJson::object({{QStringLiteral("method"), "ServiceMessage"},
                                                {QStringLiteral("step"), 0},
                                                {QStringLiteral("params"), OrderedJson::object({{"msgType", "identify"}})}})));
    // A failed identify does not end the attempt here. If the write also cost the socket, its
    // handlers have cleared the record and the checks below return false.
    if (!identifyError.isNull()) kLog.warning(QStringLiteral("Failed to send identify - ") + identifyError);

    QCoro::Task<bool> check = verifyConnectionWithPing(id, socket);
    const bool answered = co_await std::move(check);
    if (!self) co_return false;
    // Both tests are needed: the counter shows a disconnect or a newer connect, while a lost link
    // leaves the counter as it was and shows only as a missing socket.
    if (_svyazi[id].pokolenie != mine || socketOf(id) != raw) {
        // Lost (its own event went out), disconnected or replaced during the check.
        co_return false;
    }
    if (!answered) {
        kLog.warning(QStringLiteral("No answer to ping from ") + adres);
        kLog.warning(QStringLiteral("Keeping the connection to ") + adres + QStringLiteral(" anyway"));
    }
    updateActivity(id);
    startKeepalive(id);
    emit connectionChanged(id, true, std::nullopt);
    kLog.info(QStringLiteral("✅ Connected to ") + adres);
    kLog.info(QStringLiteral("✅ CONNECTED TO ") + adres);
    co_return true;
}

// Waits for a reply by listening to this object's own messageReceived, so the reply takes the
// normal way through prinyat() and other listeners see it too.
QCoro::Task<bool> BankTerminaly::verifyConnectionWithPing(QString id, QPointer<QTcpSocket> socket) {
    if (!socket || socketOf(id) != socket.data()) co_return false;
    // The wait's own time limit completes the signal too: the flag tells an answer apart.
    auto answered = std::make_shared<OdnorazovyjSignal>();
    auto gotAnswer = std::make_shared<bool>(false);
    OdnorazovyjSignal* target = answered.get();
    // Subscribed before the ping is written, so that a quick reply is not missed.
    const QMetaObject::Connection listener = QObject::connect(
        this, &BankTerminaly::messageReceived, target, [id, target, gotAnswer](const PosTerminalMessage& m) {
            // ServiceMessage counts as well, because connect() has just sent an identify message
            // of that kind and its reply proves the link equally well.
            if (m.deviceId == id && (m.method == QLatin1String("PingDevice") || m.method == QLatin1String("ServiceMessage"))) {
                *gotAnswer = true;
                target->complete();
            }
        });
    const QString error = zapisatVSocket(
        socket.data(), createCommand(OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}})));
    if (!error.isNull()) {
        QObject::disconnect(listener);
        kLog.error(QStringLiteral("Ping verification failed - ") + error);
        co_return false;
    }
    QCoro::Task<void> waiting = podozhdatNaChasah(kTajmautPingaMs, answered);
    co_await std::move(waiting);
    QObject::disconnect(listener);
    co_return *gotAnswer;
}

void BankTerminaly::prinyat(const QString& id, QTcpSocket* socket) {
    if (!socket || socketOf(id) != socket) return;
    const QByteArray chunk = socket->readAll();
    // Only the size: a chunk may carry card data.
    kLog.debug(QStringLiteral("[") + appClock().now().toLocalTime().toString(Qt::ISODateWithMs) +
               QStringLiteral("] Received ") + QString::number(chunk.size()) + QStringLiteral(" bytes"));
    // Received bytes count as activity even when they don't complete a message, which puts off the
    // next keepalive ping.
    updateActivity(id);
    Svyaz& s = _svyazi[id];
    const QStringList texts = s.razbor.dobavit(chunk);
    // Checked after the finished texts were taken out, so only the unfinished rest is dropped and
    // complete messages from the same chunk are still delivered.
    if (s.razbor.buffered() > kMaxNezakonchennyj) {
        kLog.warning(QStringLiteral("Dropped an unfinished message of %1 bytes from %2").arg(s.razbor.buffered()).arg(id));
        s.razbor.sbrosit();
    }
    for (const QString& text : texts) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject()) {
            kLog.warning(QStringLiteral("Failed to parse message - not a JSON object"));
            continue;
        }
        const QJsonObject object = document.object();
        kLog.debug(QStringLiteral("📨 ") + cardSafeText(object).left(100) + QStringLiteral("..."));
        const QJsonValue method = object.value(QStringLiteral("method"));
        // An object without a method, or with a null one, is still delivered, with a null method
        // string; other values are turned into text.
        PosTerminalMessage message{id, (method.isUndefined() || method.isNull()) ? QString() : json::textForm(method), object};
        emit messageReceived(message);
    }
}

void BankTerminaly::onSocketError(const QString& id, QTcpSocket* socket) {
    if (!socket || socketOf(id) != socket) return;
    // A close by the other side arrives as an error first. It is sent to the close handler, so
    // listeners get that reason and not a socket error.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onSocketClosed(id, socket);
        return;
    }
    kLog.error(QStringLiteral("Socket error - ") + socket->errorString());
    handleDisconnection(id, QStringLiteral("Socket error: ") + socket->errorString());
}

void BankTerminaly::onSocketClosed(const QString& id, QTcpSocket* socket) {
    // After an error was handled the socket is no longer the current one, so a following
    // disconnected signal stops here and the loss is reported once.
    if (!socket || socketOf(id) != socket) return;
    kLog.info(QStringLiteral("Connection closed for ") + id);
    handleDisconnection(id, QStringLiteral("Connection closed by terminal"));
}

void BankTerminaly::handleDisconnection(const QString& id, const QString& reason) {
    kLog.warning(QStringLiteral("Handling disconnection for ") + id + QStringLiteral(" - ") + reason);
    Svyaz& s = _svyazi[id];
    ubrat(s.keepalive);
    QTcpSocket* socket = s.socket.data();
    // The record is emptied before the event goes out, so a slot that asks isConnected() already
    // gets false.
    s.socket = nullptr;
    s.razbor.sbrosit();
    s.lastActivity.reset();
    unichtozhit(socket, this);
    emit connectionChanged(id, false, reason);
    // Looked up again after the event, because a slot may have called disconnect(), which clears
    // the kept device and must prevent the retry.
    if (_svyazi[id].kept) scheduleReconnect(id);
}

// Retries use the same pause each time and have no limit: a failed connect() comes back here until
// one succeeds or disconnect() clears the kept device. The attempt count only feeds the log.
void BankTerminaly::scheduleReconnect(const QString& id) {
    Svyaz& s = _svyazi[id];
    ++s.attempts;
    kLog.info(QStringLiteral("Scheduling reconnect for %1 (attempt %2)").arg(id).arg(s.attempts));
    // Replaces a pending timer, so a device has at most one reconnect waiting.
    ubrat(s.reconnect);
    s.reconnect = appClock().createTimer();
    s.reconnect->setSingleShot(true);
    QObject::connect(s.reconnect.get(), &AppTimer::timeout, this, [this, id] {
        const auto found = _svyazi.find(id);
        if (found == _svyazi.end() || !found->second.kept) return;
        kLog.info(QStringLiteral("Auto-reconnecting to ") + id + QStringLiteral("..."));
        // connect() drops this very timer while its timeout is still running, which works because
        // ubrat() defers the deletion.
        startDetached(connect(*found->second.kept, true), QStringLiteral("bank terminal reconnect"));
    });
    s.reconnect->start(kPauzaPeredPodklyucheniemMs);
}

// The timer repeats, but a tick is only a check; sendKeepalive() decides whether a ping is due.
void BankTerminaly::startKeepalive(const QString& id) {
    Svyaz& s = _svyazi[id];
    ubrat(s.keepalive);
    s.keepalive = appClock().createTimer();
    s.keepalive->setSingleShot(false);
    QObject::connect(s.keepalive.get(), &AppTimer::timeout, this, [this, id] { sendKeepalive(id); });
    s.keepalive->start(kKeepaliveMs);
    kLog.info(QStringLiteral("Started keepalive timer for ") + id);
}

void BankTerminaly::sendKeepalive(const QString& id) {
    Svyaz& s = _svyazi[id];
    QTcpSocket* socket = s.socket.data();
    if (!socket) {
        kLog.warning(QStringLiteral("Keepalive skipped - no socket for ") + id);
        ubrat(s.keepalive);
        if (s.kept) scheduleReconnect(id);
        return;
    }
    const QDateTime now = appClock().now();
    // Traffic within the quiet limit already shows that the link is alive, so no ping is sent on
    // this tick.
    if (s.lastActivity && s.lastActivity->msecsTo(now) < kTishinaDoPingaMs) {
        kLog.debug(QStringLiteral("Skipping keepalive - recent activity %1s ago").arg(s.lastActivity->secsTo(now)));
        return;
    }
    const QString error = zapisatVSocket(
        socket, createCommand(OrderedJson::object({{QStringLiteral("method"), "PingDevice"}, {QStringLiteral("step"), 0}})));
    if (error.isNull()) {
        // A sent ping counts as activity itself. No reply is awaited here; a dead link shows up as
        // a write or socket error.
        updateActivity(id);
        return;
    }
    kLog.warning(QStringLiteral("Keepalive ping failed - ") + error);
    // The socket's own error handler may have handled the loss already.
    if (socketOf(id) == socket) handleDisconnection(id, QStringLiteral("Keepalive failed: ") + error);
}

// Closes without an event and without a retry, unlike handleDisconnection(); the callers decide
// what to report and whether to connect again.
void BankTerminaly::closeSocket(const QString& id) {
    Svyaz& s = _svyazi[id];
    ubrat(s.keepalive);
    if (QTcpSocket* socket = s.socket.data()) {
        s.socket = nullptr;
        s.razbor.sbrosit();
        s.lastActivity.reset();
        unichtozhit(socket, this);
    }
}

// Clears the kept device first, so that nothing started earlier can bring the link back. The event
// is sent even when there was no link.
void BankTerminaly::disconnect(const PosTerminalDevice& device) {
    const QString id = device.id;
    Svyaz& s = _svyazi[id];
    s.kept.reset();
    s.attempts = 0;
    // Makes a connect() that is still waiting see a different number and discard its socket.
    ++s.pokolenie;
    ubrat(s.reconnect);
    closeSocket(id);
    emit connectionChanged(id, false, QStringLiteral("Disconnected by user"));
}

}  // namespace quenla
