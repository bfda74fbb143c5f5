/*
 * Resolves where a network printer listens and talks to it over plain TCP to test, probe or print.
 * networkTarget turns a device record into host and port, and connectWithin opens the socket under
 * a time limit for connect, print and probe alike. No socket outlives the call that made it, so
 * the connected state in a PrinterConnection means the printer was reachable, not that a link is
 * open. print feeds its data piece by piece and uses drained to wait for one piece to leave before
 * the next is written.
 */
#include "services/printing/network_printer_transport.h"

#include "services/printing/print_wait.h"

#include <QTcpSocket>

#include <memory>

namespace quenla {

namespace {

// Connects within the limit; false on refusal, error or expiry.
QCoro::Task<bool> connectWithin(QTcpSocket& socket, const NetworkTarget& target, int limitMs) {
    // The handlers share ownership of the latch, so a signal that arrives after the limit has
    // passed still finds it alive.
    auto latch = std::make_shared<Latch>();
    QObject::connect(&socket, &QTcpSocket::connected, latch->signal(), [latch] { latch->settle(true); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, latch->signal(), [latch] { latch->settle(false); });
    socket.connectToHost(target.host, quint16(target.port));
    // A socket that is already connected at this point needs no wait.
    if (socket.state() == QAbstractSocket::ConnectedState) co_return true;
    const std::optional<bool> connected = co_await latch->wait(limitMs);
    // An expired wait holds no value and counts as not connected. Callers tell it from a refusal
    // by the socket's error, which is then still UnknownSocketError.
    co_return connected.value_or(false);
}

// Waits until Qt has handed every written byte to the system: true, false when the connection
// fails, nothing when the limit passes first.
QCoro::Task<std::optional<bool>> drained(QTcpSocket& socket, int limitMs) {
    // With nothing pending no bytesWritten signal would come to end the wait, so the answer is
    // taken from the socket state.
    if (socket.bytesToWrite() == 0) co_return socket.state() == QAbstractSocket::ConnectedState;
    auto latch = std::make_shared<Latch>();
    QTcpSocket* s = &socket;
    // One piece may leave in several parts, with a signal for each part, so the latch settles only
    // when the buffer is empty.
    QObject::connect(&socket, &QTcpSocket::bytesWritten, latch->signal(), [latch, s] {
        if (s->bytesToWrite() == 0) latch->settle(true);
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, latch->signal(), [latch] { latch->settle(false); });
    QObject::connect(&socket, &QTcpSocket::disconnected, latch->signal(), [latch] { latch->settle(false); });
    const std::optional<bool> done = co_await latch->wait(limitMs);
    co_return done;
}

QString describe(const NetworkTarget& target) { return target.host + u':' + QString::number(target.port); }

}  // namespace

// The record "network_till:9200" gives host "till" and port 9200. With "till:abc" and a record
// port of 9300, a connect uses 9300 and a print uses 9100. With "till:70000", givenPort keeps
// 70000 while port becomes 9100 and portReplaced is set.
NetworkTarget networkTarget(const PosPrinterDevice& device, NetworkTargetUse use) {
    NetworkTarget target;
    target.host = device.address.value_or(device.id);
    // The port is held in 64 bits until the range check, so a number too large for int is still
    // compared and reported as given.
    qint64 port = device.port.value_or(NetworkPrinterTransport::kDefaultPort);
    const qsizetype colon = target.host.indexOf(u':');
    if (colon >= 0) {
        bool isNumber = false;
        const qint64 given = target.host.mid(colon + 1).toLongLong(&isNumber);
        target.host = target.host.left(colon);
        if (isNumber) port = given;
        else if (use == NetworkTargetUse::print) port = NetworkPrinterTransport::kDefaultPort;
    }
    if (target.host.startsWith(QLatin1String("network_"))) target.host = target.host.mid(8);
    target.givenPort = port;
    if (port < 1 || port > 10000) {
        port = NetworkPrinterTransport::kDefaultPort;
        target.portReplaced = true;
    }
    target.port = int(port);
    return target;
}

NetworkTarget NetworkPrinterTransport::printTarget(const PosPrinterDevice& device) const {
    const NetworkTarget target = networkTarget(device, NetworkTargetUse::print);
    if (target.portReplaced)
        _log.warning(QStringLiteral("Invalid port %1 detected, using default 9100").arg(target.givenPort));
    return target;
}

// The arguments are taken by value because the coroutine may still be suspended after the caller's
// own copies are gone.
QCoro::Task<bool> NetworkPrinterTransport::connect(PosPrinterDevice device, std::shared_ptr<PrinterConnection> entry) {
    const NetworkTarget target = networkTarget(device, NetworkTargetUse::connect);
    QTcpSocket socket;
    const bool reached = co_await connectWithin(socket, target, kConnectLimitMs);
    if (reached) {
        entry->setConnected(true);
        socket.abort();
        co_return true;
    }
    // UnknownSocketError is what a socket reports when no error was raised, so here it means that
    // the limit ran out. The text is built before abort, while the socket still describes the
    // failed attempt.
    const QString error = socket.error() == QAbstractSocket::UnknownSocketError
        ? QStringLiteral("no answer within %1 s").arg(kConnectLimitMs / 1000)
        : socket.errorString();
    socket.abort();
    entry->setError(QStringLiteral("Printer %1 is not reachable").arg(describe(target)));
    _log.error(QStringLiteral("Network connection error: %1").arg(error));
    co_return false;
}

QCoro::Task<bool> NetworkPrinterTransport::print(std::shared_ptr<PrinterConnection> entry, QByteArray bytes) {
    const NetworkTarget target = printTarget(entry->device);
    auto socket = std::make_unique<QTcpSocket>();
    const QByteArray data = startingWithReset(std::move(bytes));
    // An empty failure text stands for success up to the end of the method, so a step that gives
    // up must fill it.
    QString failure;
    const bool connected = co_await connectWithin(*socket, target, kPrintConnectLimitMs);
    if (!connected) {
        failure = socket->error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("connect timed out")
                                                                          : socket->errorString();
    } else {
        // Turns off the system's gathering of small writes, so a short last piece is not held
        // back.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A small system buffer: bytes it took are close to the printer, and a printer that stops
        // reading holds up the pieces within the write limit.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
        // For 2500 bytes the pieces are 1024, 1024 and 452, with two pauses between them; mid cuts
        // the last piece at the end of the data.
        for (qsizetype offset = 0; offset < data.size(); offset += kPieceBytes) {
            if (offset > 0) co_await pauseFor(kPieceGapMs);
            // The state is tested again after the pause, as the connection can drop during it.
            if (socket->state() != QAbstractSocket::ConnectedState || socket->write(data.mid(offset, kPieceBytes)) < 0) {
                failure = socket->errorString();
                break;
            }
            // Starts sending now instead of on the next turn of the event loop.
            socket->flush();
            const std::optional<bool> written = co_await drained(*socket, kWriteLimitMs);
            if (!written) {
                // The printer stopped taking bytes; what it took may print.
                failure = QStringLiteral("no bytes taken for %1 s").arg(kWriteLimitMs / 1000);
                entry->mayHavePrinted = true;
                break;
            }
            if (!*written) {
                failure = socket->errorString();
                break;
            }
        }
        if (failure.isEmpty()) {
            // The connection stays open for this delay, which gives a late close or reset time to
            // show before the print is reported as done.
            co_await pauseFor(kCloseDelayMs);
            // A printer that closed or reset the connection may not have taken everything.
            if (socket->state() != QAbstractSocket::ConnectedState || socket->error() != QAbstractSocket::UnknownSocketError)
                failure = QStringLiteral("connection closed by the printer: ") + socket->errorString();
        }
    }
    if (!failure.isEmpty()) {
        _log.error(QStringLiteral("Direct network print failed to %1 - %2").arg(describe(target), failure));
        socket->abort();
        co_return false;
    }
    _log.info(QStringLiteral("Direct network print to %1 completed (%2 bytes)").arg(describe(target)).arg(data.size()));
    socket->disconnectFromHost();
    // Nothing is left to send by now, so a close that has not finished is cut short.
    if (socket->state() != QAbstractSocket::UnconnectedState) socket->abort();
    co_return true;
}

// Opens and drops a connection without sending a byte, and leaves the state and error of the entry
// as they were.
QCoro::Task<bool> NetworkPrinterTransport::probe(std::shared_ptr<PrinterConnection> entry) {
    const NetworkTarget target = printTarget(entry->device);
    QTcpSocket socket;
    const bool reached = co_await connectWithin(socket, target, kProbeLimitMs);
    socket.abort();
    co_return reached;
}

}  // namespace quenla
