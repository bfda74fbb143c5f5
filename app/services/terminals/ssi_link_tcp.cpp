/*
 * Carries SSI requests over one TCP connection, opened by the first request that needs it and kept
 * for later ones. `call` puts each request in a queue, whose turn starts `runCall`: it opens the
 * socket, sets `_awaited`, writes the frame and sleeps on `_wake`. `receive` stores the matching
 * message in `_answer` and completes the waiter; `reset` drops the socket and completes it too.
 * The woken loop therefore tells an answer from a cut by looking at `_answer` first and `_socket`
 * second.
 */
#include "services/terminals/ssi_link_tcp.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/one_shot_signal.h"

#include <QCoroSignal>
#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace quenla {

namespace {

const Logger kSsiLinkTcpLog(QStringLiteral("SsiSvyazTcp"));

// The "method" of a message as lower-case text; empty when missing.
QString methodOf(const QJsonValue& value) {
    return (value.isUndefined() || value.isNull()) ? QString() : json::textForm(value).toLower();
}

}  // namespace

// `PosTerminalService::connect` shows the part after the last dot in its status text, so the dot
// must stay.
QString toString(SsiFailure kind) {
    switch (kind) {
    case SsiFailure::noAnswer: return QStringLiteral("SsiSboj.adresNeOtvechaet");
    case SsiFailure::portClosed: return QStringLiteral("SsiSboj.portZakryt");
    case SsiFailure::silent: return QStringLiteral("SsiSboj.molchit");
    case SsiFailure::cutOff: return QStringLiteral("SsiSboj.oborvano");
    case SsiFailure::other: return QStringLiteral("SsiSboj.drugoe");
    }
    return {};
}

// The base class is built before the members, so `text` is still whole when the message for
// `what()` is made and is moved from only afterwards.
SsiLinkError::SsiLinkError(QString text, SsiFailure kind, bool beforeSending)
    : std::runtime_error((QStringLiteral("SSI: нет связи — ") + text).toStdString()),
      _text(std::move(text)),
      _kind(kind),
      _beforeSending(beforeSending) {}

QString SsiLinkError::toString() const { return QStringLiteral("SSI: нет связи — ") + _text; }

SsiFailure ssiConnectFailureKind(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::ConnectionRefusedError ? SsiFailure::portClosed : SsiFailure::noAnswer;
}

// A request without a method takes the first message that comes. Otherwise case is ignored, except
// for "Unknown", which must match exactly: a request "Purchase" takes "purchase" and "Unknown" but
// not "unknown".
bool SsiLinkTcp::Awaited::takes(const QJsonObject& message) const {
    if (!hasMethod) return true;
    const QJsonValue answered = message.value(QStringLiteral("method"));
    return methodOf(answered) == method || (answered.isString() && answered.toString() == QLatin1String("Unknown"));
}

SsiLinkTcp::SsiLinkTcp(QString host, int port, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port) {}

// A request still waiting is woken and fails as cut, since it finds either the socket or the link
// gone.
SsiLinkTcp::~SsiLinkTcp() { reset(); }

QString SsiLinkTcp::addressText() const { return _host + QLatin1Char(':') + QString::number(_port); }

QCoro::Task<QJsonObject> SsiLinkTcp::call(OrderedJson request, std::chrono::milliseconds timeLimit) {
    QPointer<SsiLinkTcp> self(this);
    // Built as a named local: g++ 12 destroys a lambda written inside co_await twice.
    std::function<QCoro::Task<QJsonObject>()> task = [self, request, timeLimit]() -> QCoro::Task<QJsonObject> {
        if (!self) throw SsiLinkError(QStringLiteral("терминал закрыл соединение"), SsiFailure::cutOff);
        return self->runCall(request, timeLimit);
    };
    QJsonObject answer = co_await _queue.run(task);
    co_return answer;
}

QCoro::Task<void> SsiLinkTcp::close() {
    reset();
    co_return;
}

QCoro::Task<void> SsiLinkTcp::open() {
    // `_socket` is set only once connected and cleared by `reset`, so a non-null one can be used
    // as it is.
    if (_socket) co_return;
    QPointer<SsiLinkTcp> self(this);
    const QString address = addressText();
    if (_port < 1 || _port > 65535)
        throw SsiLinkError(address + QStringLiteral(" не отвечает (invalid port)"), SsiFailure::noAnswer, true);

    // Owned by the link: a link destroyed while connecting takes the socket with it.
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    // Completed by success or by error, whichever comes first; if neither does, the wait ends at
    // the connect time limit.
    auto settled = std::make_shared<OneShotSignal>();
    OneShotSignal* target = settled.get();
    connect(socket.data(), &QTcpSocket::connected, target, [target] { target->complete(); });
    connect(socket.data(), &QTcpSocket::errorOccurred, target, [target] { target->complete(); });
    socket->connectToHost(_host, quint16(_port));
    co_await waitOnClock(kConnectTimeoutMs, settled);

    if (!self || !socket) {
        if (socket) socket->deleteLater();
        throw SsiLinkError(address + QStringLiteral(" не отвечает (link closed)"), SsiFailure::noAnswer, true);
    }
    socket->disconnect(target);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        // `UnknownSocketError` is the value of a socket that has reported no error, so here it
        // means that the time ran out.
        const bool timedOut = socket->error() == QAbstractSocket::UnknownSocketError;
        const QString detail = timedOut ? QStringLiteral("connection timed out") : socket->errorString();
        const SsiFailure kind = timedOut ? SsiFailure::noAnswer : ssiConnectFailureKind(socket->error());
        socket->abort();
        socket->deleteLater();
        kSsiLinkTcpLog.warning(address + QStringLiteral(" did not connect: ") + detail);
        throw SsiLinkError(address + QStringLiteral(" не отвечает (") + detail + QLatin1Char(')'), kind, true);
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Limits what Qt holds unread, as `receive` takes only one portion per turn.
    socket->setReadBufferSize(kSocketBufferBytes);
    // A new connection starts with an empty reader, so half a frame left from the last one is not
    // joined to its first bytes.
    _reader = SsiFrameReader();
    _socket = socket;
    connect(socket.data(), &QTcpSocket::readyRead, this, &SsiLinkTcp::receive);
    connect(socket.data(), &QTcpSocket::errorOccurred, this, [this] { reset(); });
    connect(socket.data(), &QTcpSocket::disconnected, this, [this] { reset(); });
    // Bytes that came before `readyRead` was connected would otherwise wait for the next arrival
    // to be noticed.
    if (socket->bytesAvailable() > 0) receive();
}

void SsiLinkTcp::receive() {
    _receiveQueued = false;
    if (!_socket) return;
    const QByteArray bytes = _socket->read(kReadBytes);
    _mostReadAtOnce = std::max(_mostReadAtOnce, qint64(bytes.size()));
    // Frames are decoded only while a request waits for its answer.
    const QList<QJsonObject> objects = _reader.add(bytes, _awaited && !_answer);
    bool taken = false;
    for (const QJsonObject& object : objects) {
        // The first matching message wins; later ones in the same read are skipped.
        if (_answer || !_awaited || !_awaited->takes(object)) continue;
        kSsiLinkTcpLog.debug(QStringLiteral("<- ") + cardSafeText(object));
        _answer = object;
        taken = true;
    }
    if (taken && _wake) {
        // Taken out of `_wake` first, because completing it may resume `runCall`, which can store
        // a new waiter there.
        std::shared_ptr<OneShotSignal> waiter = std::move(_wake);
        _wake.reset();
        waiter->complete();
    }
    // The socket is looked at again, since the resumed code may have dropped it. The rest is read
    // on a later turn so that the event loop is not held, and the flag keeps a single call
    // pending.
    if (_socket && _socket->bytesAvailable() > 0 && !_receiveQueued) {
        _receiveQueued = true;
        QMetaObject::invokeMethod(this, &SsiLinkTcp::receive, Qt::QueuedConnection);
    }
}

// The pointer is cleared and the handlers are disconnected before `abort`, whose `disconnected`
// signal would otherwise call `reset` again. `deleteLater` is needed because this can run inside a
// signal of that same socket. Calling it twice does no harm.
void SsiLinkTcp::reset() {
    if (QTcpSocket* socket = _socket.data()) {
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (_wake) {
        std::shared_ptr<OneShotSignal> waiter = std::move(_wake);
        _wake.reset();
        waiter->complete();
    }
}

QCoro::Task<QJsonObject> SsiLinkTcp::runCall(OrderedJson request, std::chrono::milliseconds timeLimit) {
    QPointer<SsiLinkTcp> self(this);
    co_await open();
    if (!self) throw SsiLinkError(QStringLiteral("терминал закрыл соединение"), SsiFailure::cutOff);

    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const bool hasMethod = !methodValue.isUndefined();
    const QString methodShown = hasMethod ? json::textForm(methodValue) : QString();
    // Messages that came before the request are not its answer.
    _answer.reset();
    _awaited = Awaited{hasMethod, methodOf(methodValue)};
    // Whatever way the request ends, nobody waits any more.
    const auto stopWaiting = qScopeGuard([self] {
        if (self) self->_awaited.reset();
    });

    QString writeError;
    try {
        const QByteArray frame = ssiFrame(request);
        if (!_socket) {
            writeError = QStringLiteral("connection closed");
        } else if (_socket->write(frame) != frame.size()) {
            writeError = _socket->errorString();
        } else {
            _socket->flush();
        }
    } catch (const SsiArgumentError& e) {
        writeError = e.text();
    }
    if (!writeError.isNull()) {
        // Drops the connection, so the next request does not follow a partly written frame.
        reset();
        kSsiLinkTcpLog.warning(addressText() + QStringLiteral(" request not sent: ") + writeError);
        throw SsiLinkError(QStringLiteral("запрос не ушёл (") + writeError + QLatin1Char(')'), SsiFailure::other);
    }
    kSsiLinkTcpLog.debug(QStringLiteral("-> ") + cardSafeText(request.toJsonValue()));

    // Fixed once, so waking early does not extend the limit: of 20000 ms, a wake after 5000 leaves
    // 15000.
    const QDateTime deadline = appClock().now().addMSecs(timeLimit.count());
    for (;;) {
        // Checked before the socket, so an answer that arrived just before the terminal closed is
        // still returned.
        if (_answer) {
            QJsonObject answer = std::move(*_answer);
            _answer.reset();
            co_return answer;
        }
        if (!_socket) {
            kSsiLinkTcpLog.warning(addressText() + QStringLiteral(" closed while waiting for ") + methodShown);
            throw SsiLinkError(QStringLiteral("терминал закрыл соединение"), SsiFailure::cutOff);
        }
        const qint64 left = appClock().now().msecsTo(deadline);
        if (left <= 0) {
            // Closing here keeps a late answer from being taken for that of a later request with
            // the same method.
            reset();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeLimit).count();
            kSsiLinkTcpLog.warning(addressText() + QStringLiteral(" no answer to ") + methodShown);
            throw SsiLinkError(QStringLiteral("нет ответа на %1 за %2 с").arg(methodShown).arg(seconds), SsiFailure::silent);
        }
        if (!_wake) _wake = std::make_shared<OneShotSignal>();
        // This copy keeps the waiter alive while `receive` or `reset` empties `_wake`.
        std::shared_ptr<OneShotSignal> waiter = _wake;
        co_await waitOnClock(left, waiter);
        if (!self) throw SsiLinkError(QStringLiteral("терминал закрыл соединение"), SsiFailure::cutOff);
        if (_wake == waiter) _wake.reset();
    }
}

std::unique_ptr<SsiLinkTcp> makeSsiLink(const QString& host, int port) {
    return std::make_unique<SsiLinkTcp>(host, port);
}

}  // namespace quenla
