#pragma once

// A made-up till network for discovery and holder tests: addresses such as 192.168.1.N:P lead
// to peers on 127.0.0.1, everything else is refused (or, when asked, stays silent until the
// connect limit), so no scan touches the real network. SSI links to 127.0.0.1 itself go there.

#include "services/terminals/ssi_queue.h"
#include "services/terminals/ssi_link_tcp.h"
#include "services/terminals/terminal_network.h"

#include "support/fake_clock.h"
#include "support/task_result.h"
#include "terminals/fake_ssi_terminal.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace quenla::test {

class MappedNetwork final : public TerminalNetwork {
public:
    QList<NetworkInterfaceEntry> nics;
    bool listingFails = false;
    // Unmapped addresses wait for the connect limit instead of being refused at once.
    bool unmappedHang = false;
    // Every address:port asked for, and the most connects that were in flight together.
    QStringList asked;
    int inFlight = 0;
    int mostInFlight = 0;

    void map(const QString& host, int port, quint16 loopbackPort) { _peers[key(host, port)] = loopbackPort; }

    QList<NetworkInterfaceEntry> interfaces() const override {
        if (listingFails) throw std::runtime_error("interfaces unavailable");
        return nics;
    }

    QCoro::Task<std::unique_ptr<QTcpSocket>> open(QString host, quint16 port, int timeoutMs) override {
        asked.append(key(host, port));
        ++inFlight;
        mostInFlight = std::max(mostInFlight, inFlight);
        std::unique_ptr<QTcpSocket> socket;
        const auto found = _peers.find(key(host, port));
        if (found != _peers.end()) {
            QCoro::Task<std::unique_ptr<QTcpSocket>> opening =
                TerminalNetwork::open(QStringLiteral("127.0.0.1"), found->second, timeoutMs);
            socket = co_await std::move(opening);
        } else if (unmappedHang) {
            QCoro::Task<void> waiting = waitOnClock(timeoutMs);
            co_await std::move(waiting);
        }
        --inFlight;
        co_return socket;
    }

    // Terminals set up on 127.0.0.1 itself reach their peers there.
    std::unique_ptr<SsiLink> ssiLink(const QString& host, int port) override {
        const auto found = _peers.find(key(host, port));
        if (found == _peers.end() && host == QLatin1String("127.0.0.1")) return makeSsiLink(host, port);
        return makeSsiLink(QStringLiteral("127.0.0.1"), found != _peers.end() ? found->second : freedPort());
    }

    static NetworkInterfaceEntry nic(const QString& name, const QStringList& addresses) {
        NetworkInterfaceEntry entry{name, {}};
        for (const QString& a : addresses) entry.addresses.append(QHostAddress(a));
        return entry;
    }

private:
    static QString key(const QString& host, int port) { return host + u':' + QString::number(port); }
    std::map<QString, quint16> _peers;
};

// A host on loopback that answers the first bytes it gets with `reply` (nothing when empty)
// and keeps everything it received.
class TalkingPeer : public QObject {
public:
    explicit TalkingPeer(QByteArray reply = {}) : _reply(std::move(reply)) {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    received += s->readAll();
                    if (!_reply.isEmpty()) s->write(_reply);
                });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    QByteArray received;

private:
    QByteArray _reply;
    QTcpServer _server;
};

// A host on loopback that, once connected, writes `chunk` again and again and never ends it.
class StreamingPeer : public QObject {
public:
    explicit StreamingPeer(QByteArray chunk) : _chunk(std::move(chunk)) {
        _server.listen(QHostAddress::LocalHost);
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) {
                s->setParent(this);
                _clients.append(s);
            }
        });
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            for (const QPointer<QTcpSocket>& s : std::as_const(_clients))
                if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 4096) s->write(_chunk);
        });
        _timer.start(1);
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QByteArray _chunk;
    QTcpServer _server;
    QTimer _timer;
    QList<QPointer<QTcpSocket>> _clients;
};

// A void task as one that gives true when it ends, for Driver::start and finish.
inline QCoro::Task<bool> asBool(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

// Runs tasks on the event loop while the fake clock moves on in small steps.
class Driver {
public:
    explicit Driver(FakeClock& clock) : _clock(clock) {}

    static void settle() {
        for (int i = 0; i < 30; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    template <class T>
    T drive(QCoro::Task<T> task) {
        auto got = std::make_shared<std::optional<Got<T>>>();
        _tasks.push_back(keep(std::move(task), got));
        for (int steps = 0; !got->has_value() && steps < 20000; ++steps) {
            settle();
            if (!got->has_value()) _clock.advance(50);
        }
        settle();
        if (!got->has_value() || (*got)->error) {
            ADD_FAILURE() << "the operation did not end with a value";
            return T{};
        }
        return *(*got)->value;
    }

    void driveVoid(QCoro::Task<void> task) {
        auto finished = std::make_shared<std::optional<Finished>>();
        _tasks.push_back(keepVoid(std::move(task), finished));
        for (int steps = 0; !finished->has_value() && steps < 20000; ++steps) {
            settle();
            if (!finished->has_value()) _clock.advance(50);
        }
        settle();
        EXPECT_TRUE(finished->has_value() && !(*finished)->error) << "the operation did not end cleanly";
    }

    // Starts a task and leaves it running; `done` tells when it has ended.
    template <class T>
    std::shared_ptr<std::optional<Got<T>>> start(QCoro::Task<T> task) {
        auto got = std::make_shared<std::optional<Got<T>>>();
        _tasks.push_back(keep(std::move(task), got));
        return got;
    }

    // Moves the clock on until a started task has ended.
    template <class T>
    T finish(const std::shared_ptr<std::optional<Got<T>>>& got) {
        for (int steps = 0; !got->has_value() && steps < 20000; ++steps) {
            settle();
            if (!got->has_value()) _clock.advance(50);
        }
        settle();
        if (!got->has_value() || (*got)->error) {
            ADD_FAILURE() << "the operation did not end with a value";
            return T{};
        }
        return *(*got)->value;
    }

private:
    template <class T>
    static QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<Got<T>>> out) {
        *out = co_await capture(std::move(task));
    }
    static QCoro::Task<void> keepVoid(QCoro::Task<void> task, std::shared_ptr<std::optional<Finished>> out) {
        *out = co_await captureVoid(std::move(task));
    }

    FakeClock& _clock;
    std::vector<QCoro::Task<void>> _tasks;
};

}  // namespace quenla::test
