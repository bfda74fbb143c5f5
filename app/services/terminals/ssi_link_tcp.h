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
    // The most bytes one read takes from the connection: one whole frame. What is left waits for
    // the next turn of the event loop, and the socket holds at most a few reads' worth (the peer
    // waits for the rest), so a flood never holds the loop nor fills the memory.
    static constexpr qint64 kReadBytes = kSsiMaxPayload + 6;
    static constexpr qint64 kSocketBufferBytes = 4 * kReadBytes;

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
    // The most bytes one read took (tests).
    qint64 mostReadAtOnce() const { return _mostReadAtOnce; }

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
    // Only a waiting request keeps a message, and only the first that belongs to it: the rest is
    // dropped as it comes, and what comes while nobody waits is skipped without being decoded.
    std::optional<Awaited> _awaited;
    std::optional<QJsonObject> _answer;
    std::shared_ptr<OneShotSignal> _wake;  // completed by data or a reset
    bool _receiveQueued = false;  // a read of what is left waits for the event loop
    qint64 _mostReadAtOnce = 0;
};

// A new link to that address; nothing is opened yet.
std::unique_ptr<SsiLinkTcp> makeSsiLink(const QString& host, int port);

}  // namespace quenla
