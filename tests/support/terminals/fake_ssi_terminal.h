#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <functional>
#include <map>
#include <optional>

// A fake SSI terminal on 127.0.0.1 for the link's tests. Frames are built and read here by
// hand, byte for byte, independently of the till's own code. It logs nothing.
namespace quenla::test {

// A frame around raw payload bytes; `checkByte` replaces the correct XOR.
QByteArray ssiFrameBytes(const QByteArray& payload, std::optional<quint8> checkByte = std::nullopt);
// A frame of an object (compact JSON, keys sorted).
QByteArray ssiFrameOf(const QJsonObject& object);

// The test card every approval carries.
struct TestCard {
    static constexpr const char* pan = "0000111122223333";
    static constexpr const char* holder = "TEST/CARDHOLDER";
    static constexpr const char* expiry = "12/30";
    static constexpr const char* track1 = "%B0000111122223333^TEST/CARDHOLDER^3012101000000000000?";
    static constexpr const char* receipt = "TEST TERMINAL\nSALE 1.00\nCARD ****3333\nAPPROVED";
};
// An approved answer to `method` with the test card in its params.
QJsonObject approvalWithTestCard(const QString& method, const QString& amountKopecks = QStringLiteral("100"));

// A port that was just listened on and then freed: connecting is refused.
quint16 freedPort();

// A port on 127.0.0.1 where a connect is neither taken nor refused: its listener's queue is
// full, so the kernel drops the caller's handshake, as at an address where nothing answers.
class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    quint16 port() const { return _port; }

private:
    int _listener = -1;
    int _filler = -1;  // the one connection the queue holds
    quint16 _port = 0;
};

class FakeSsiTerminal : public QObject {
    Q_OBJECT
public:
    // What the terminal does with one request.
    struct Reaction {
        enum class Kind { send, silence, closeConnection };
        Kind kind = Kind::silence;
        QList<QByteArray> chunks;  // bytes written one event-loop turn apart
        bool closeAfter = false;
    };
    static Reaction answer(const QJsonObject& object) { return {Reaction::Kind::send, {ssiFrameOf(object)}, false}; }
    static Reaction bytes(QList<QByteArray> chunks) { return {Reaction::Kind::send, std::move(chunks), false}; }
    static Reaction silence() { return {}; }
    static Reaction closeConnection() { return {Reaction::Kind::closeConnection, {}, false}; }

    // On a free port unless one is given (the demo program).
    explicit FakeSsiTerminal(quint16 listenPort = 0);
    ~FakeSsiTerminal() override;

    quint16 port() const { return _server.serverPort(); }

    // Reactions for the next requests, in order; after them, every request gets the default:
    // an answer naming its method, without error.
    void script(Reaction reaction) { _script.push_back(std::move(reaction)); }
    void setDefault(std::function<Reaction(const QJsonObject& request)> reaction) { _default = std::move(reaction); }
    // Reactions for the next requests of one method, in order; they come before the script.
    void onMethod(const QString& method, Reaction reaction) { _byMethod[method].push_back(std::move(reaction)); }
    // What every further request of that method gets once its own reactions are used up.
    void alwaysOnMethod(const QString& method, Reaction reaction) { _alwaysByMethod[method] = std::move(reaction); }

    // An answer to `method`: {"method", "error": false, "params"}; error answers name their code.
    static QJsonObject reply(const QString& method, const QJsonObject& params = {});
    static QJsonObject errorReply(const QString& method, const QString& code, const QString& description);
    // A "GetStatus" answer with that status code.
    static Reaction status(const QString& code);
    // The methods of the requests that arrived, in order.
    QStringList methods() const;

    // What arrived: request payloads as raw bytes and as objects, and connections accepted.
    const QList<QByteArray>& payloads() const { return _payloads; }
    QList<QJsonObject> requests() const;
    int connections() const { return _connections; }
    bool clientConnected() const { return _client && _client->state() == QAbstractSocket::ConnectedState; }

    // Writes bytes to the connected client at once (answers nobody asked for).
    void push(const QByteArray& bytes);

signals:
    void requestReceived();
    void clientGone();

private:
    void accept();
    void read();
    void react(const Reaction& reaction);
    void writeChunks(QList<QByteArray> chunks, bool closeAfter);

    QTcpServer _server;
    QPointer<QTcpSocket> _client;
    QByteArray _buffer;
    QList<QByteArray> _payloads;
    int _connections = 0;
    std::deque<Reaction> _script;
    std::map<QString, std::deque<Reaction>> _byMethod;
    std::map<QString, Reaction> _alwaysByMethod;
    std::function<Reaction(const QJsonObject&)> _default;
};

}  // namespace quenla::test
