#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace quenla::test {

// A raw-TCP receipt printer on a loopback address: every connection is one job, and what
// arrives is kept with the app clock's time of arrival. It can refuse connections (closed port),
// hang up on connections, stall (stop reading) and close a connection early.
class FakePrinter : public QObject {
    Q_OBJECT
public:
    // Bytes that arrived together.
    struct Piece {
        QDateTime at;
        QByteArray bytes;
    };
    struct Job {
        QByteArray bytes;
        QList<Piece> pieces;
        bool finished = false;
    };

    explicit FakePrinter(QObject* parent = nullptr);
    ~FakePrinter() override;

    // Port 0 takes a free port of at most 10000 (the till treats higher ports as 9100).
    bool listen(const QHostAddress& host = QHostAddress::LocalHost, quint16 port = 0);
    QHostAddress host() const { return _host; }
    quint16 port() const { return _port; }
    QString address() const { return _host.toString() + u':' + QString::number(_port); }

    // A folder where every connection that sent bytes becomes job-N.bin when it ends. The jobs
    // the folder already holds stay; new ones are numbered after the highest of them.
    void setOutputFolder(const QString& folder);

    // Closed port: connections are refused until accept() is called.
    void refuse();
    void accept();
    // The next n connections are reset as soon as they arrive.
    void hangUpOnNext(int n) { _hangUps = n; }
    // Stop reading: the system's buffers fill and the sender has to wait. resume() reads on.
    void stall();
    void resume();
    // Connections from now on get a receive buffer of this size from the system, as a printer's
    // small one: a stalled printer then holds up its sender after a few pieces.
    bool limitReceiveBuffer(int bytes);
    // The next connection is closed once it has delivered this many bytes.
    void closeAfter(qint64 bytes) { _closeAfter = bytes; }

    // Connections accepted (hung-up ones included) and jobs with bytes, in order of arrival.
    int connections() const { return _connections; }
    QList<Job> jobs() const;
    // Every byte received, all jobs together.
    qint64 bytesReceived() const;

signals:
    void received();
    // A job file was written to the output folder.
    void jobSaved(const QString& path, const QByteArray& bytes);

private:
    void onNewConnection();
    void readFrom(QTcpSocket* socket, int jobIndex);
    void finishJob(int jobIndex);

    QTcpServer _server;
    QHostAddress _host;
    quint16 _port = 0;
    QString _outputFolder;
    int _hangUps = 0;
    bool _stalled = false;
    qint64 _closeAfter = -1;
    int _connections = 0;
    int _written = 0;
    QList<Job> _jobs;
    QList<std::pair<QTcpSocket*, int>> _open;
};

}  // namespace quenla::test
