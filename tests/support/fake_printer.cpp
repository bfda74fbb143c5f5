/*
 * Takes print jobs over TCP. Each accepted connection that is not hung up gets an entry in _jobs,
 * whose index stays valid because entries are never removed, and is paired with its socket in
 * _open until it ends. The socket's signals lead through readFrom(), which collects the bytes, to
 * finishJob(), which writes the file. listen() has to come first, since accept() reuses its host
 * and port.
 */
#include "support/fake_printer.h"

#include "core/utils/clock.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>

namespace quenla::test {

namespace {
// Qt fills a socket's own buffer even if nobody reads it; this cap makes it stop, so that the
// system's buffers fill in turn.
constexpr int kStalledBuffer = 2048;
}

FakePrinter::FakePrinter(QObject* parent) : QObject(parent) {
    QObject::connect(&_server, &QTcpServer::newConnection, this, &FakePrinter::onNewConnection);
}

FakePrinter::~FakePrinter() {
    for (const auto& [socket, index] : _open) socket->abort();
}

bool FakePrinter::listen(const QHostAddress& host, quint16 port) {
    _host = host;
    if (port != 0) {
        if (!_server.listen(host, port)) return false;
        _port = port;
        return true;
    }
    // The upper bound is exclusive, so candidates run from 2000 to 10000. A port in use just costs
    // one of the 200 attempts.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto candidate = quint16(QRandomGenerator::global()->bounded(2000, 10001));
        if (_server.listen(host, candidate)) {
            _port = candidate;
            return true;
        }
    }
    return false;
}

void FakePrinter::refuse() { _server.close(); }

void FakePrinter::accept() {
    // The same port again, so address() stays valid across a refusal.
    if (!_server.isListening()) _server.listen(_host, _port);
}

void FakePrinter::stall() { _stalled = true; }

bool FakePrinter::limitReceiveBuffer(int bytes) {
    // Accepted connections take the listening socket's size, and with it their window.
    return ::setsockopt(int(_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

void FakePrinter::resume() {
    // Cleared first, because readFrom() does nothing while stalled. Bytes already buffered may
    // bring no new readyRead, hence the read by hand; size 0 then lifts the cap.
    _stalled = false;
    for (const auto& [socket, index] : _open) {
        readFrom(socket, index);
        socket->setReadBufferSize(0);
    }
}

void FakePrinter::onNewConnection() {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
        ++_connections;
        // A hung-up connection counts in connections() but gets no job, and leaves a pending
        // closeAfter() for the next one.
        if (_hangUps > 0) {
            --_hangUps;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = int(_jobs.size());
        _jobs.append(Job{});
        _open.append({socket, index});
        if (_stalled) {
            socket->setReadBufferSize(kStalledBuffer);
        }
        // Moved into this connection and reset, so later ones are unaffected. The limit is checked
        // after a read: with 100 set and two reads of 60, the socket closes with 120 bytes kept.
        const qint64 closeAfter = _closeAfter;
        _closeAfter = -1;
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, index, closeAfter] {
            readFrom(socket, index);
            if (closeAfter >= 0 && _jobs[index].bytes.size() >= closeAfter) socket->abort();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
            readFrom(socket, index);
            finishJob(index);
        });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, index] { finishJob(index); });
        // Picks up bytes that were there before readyRead was connected.
        readFrom(socket, index);
    }
}

void FakePrinter::readFrom(QTcpSocket* socket, int index) {
    if (_stalled || !socket->isOpen()) return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty()) return;
    Job& job = _jobs[index];
    const QDateTime now = appClock().now();
    // Reads at the same clock time form one piece: 30 and then 20 bytes under a standing clock
    // give a single piece of 50.
    if (!job.pieces.isEmpty() && job.pieces.last().at == now) job.pieces.last().bytes += bytes;
    else job.pieces.append({now, bytes});
    job.bytes += bytes;
    emit received();
}

void FakePrinter::setOutputFolder(const QString& folder) {
    _outputFolder = folder;
    _written = 0;
    static const QRegularExpression jobName(QStringLiteral("^job-(\\d+)\\.bin$"));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = jobName.match(name);
        // With job-3.bin and job-7.bin present, the next file is job-8.bin.
        if (match.hasMatch()) _written = std::max(_written, match.captured(1).toInt());
    }
}

void FakePrinter::finishJob(int index) {
    Job& job = _jobs[index];
    // A closing socket can report both an error and a disconnect; only the first one ends the job,
    // so it gets one file.
    if (job.finished) return;
    job.finished = true;
    for (qsizetype i = 0; i < _open.size(); ++i) {
        if (_open[i].second == index) {
            // Deleted later because this runs inside one of the socket's own signals.
            _open[i].first->deleteLater();
            _open.removeAt(i);
            break;
        }
    }
    if (_outputFolder.isEmpty() || job.bytes.isEmpty()) return;
    QDir().mkpath(_outputFolder);
    QFile file(QDir(_outputFolder).filePath(QStringLiteral("job-%1.bin").arg(++_written)));
    if (file.open(QIODevice::WriteOnly) && file.write(job.bytes) == job.bytes.size()) {
        // Closed before the signal, so a listener that opens the path finds all the bytes.
        file.close();
        emit jobSaved(file.fileName(), job.bytes);
    }
}

QList<FakePrinter::Job> FakePrinter::jobs() const {
    QList<Job> out;
    for (const Job& job : _jobs)
        if (!job.bytes.isEmpty()) out.append(job);
    return out;
}

qint64 FakePrinter::bytesReceived() const {
    qint64 total = 0;
    for (const Job& job : _jobs) total += job.bytes.size();
    return total;
}

}  // namespace quenla::test
