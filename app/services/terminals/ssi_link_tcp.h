#pragma once

#include "services/terminals/ssi_queue.h"
#include "services/terminals/ssi_protocol.h"
#include "services/terminals/ssi_link.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace quenla {

class OneShotSignal;

// The SSI link over TCP. A request opens the connection when none is open; it stays open until
// the terminal closes it, an error, a failed write, a time-out or close(). It never reconnects
// by itself.
class SsiLinkTcp final : public QObject, public SsiLink {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 5000;

    SsiLinkTcp(QString host, int port, QObject* parent = nullptr);
    ~SsiLinkTcp() override;

    QCoro::Task<QJsonObject> call(OrderedJson request, std::chrono::milliseconds timeLimit = kTimeLimit) override;
    QCoro::Task<void> close() override;

    const QString& host() const { return _host; }
    int port() const { return _port; }
    bool isOpen() const { return _socket != nullptr; }
    // The current connection's frame reader and the messages kept for a request (tests).
    const SsiFrameReader& frameReader() const { return _reader; }
    qsizetype keptMessages() const { return _answer ? 1 : 0; }

private:
    QCoro::Task<QJsonObject> runCall(OrderedJson request, std::chrono::milliseconds timeLimit);
    QCoro::Task<void> open();
    void receive();
    void reset();
    QString addressText() const;

    QString _host;
    int _port;
    SsiQueue _queue;
    QPointer<QTcpSocket> _socket;
    // What the waiting request takes: its method in lower case, or any message when it names none.
    struct Awaited {
        bool hasMethod = false;
        QString method;
        bool takes(const QJsonObject& message) const;
    };

    SsiFrameReader _reader;
    // Only a waiting request keeps a message, and only the first that belongs to it: the rest,
    // and everything sent while nobody waits, is dropped as it comes.
    std::optional<Awaited> _awaited;
    std::optional<QJsonObject> _answer;
    std::shared_ptr<OneShotSignal> _wake;  // completed by data or a reset
};

// A new link to that address; nothing is opened yet.
std::unique_ptr<SsiLinkTcp> makeSsiLink(const QString& host, int port);

}  // namespace quenla
