#pragma once

#include "terminals/fake_ssi_terminal.h"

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

// A fake bank card terminal on 127.0.0.1. It reads the till's messages by hand (a JSON object
// ended by NUL or a line feed) and answers in one of two dialects: NUL-ended objects, or
// line-feed-ended ones with "reference" (the A-Bank kind). Between the objects of one answer it
// writes NUL, "\r\n" and a stray "}" in turn, and it splits what it writes into small chunks,
// one event-loop turn apart. It logs nothing.
namespace quenla::test {

class FakeBankTerminal : public QObject {
    Q_OBJECT
public:
    enum class Dialect { nul, lineFeed };

    // What the terminal does with one request.
    struct Reaction {
        enum class Kind { send, silence, closeConnection };
        Kind kind = Kind::silence;
        std::function<QList<QJsonObject>(const QJsonObject& request)> objects;
    };
    static Reaction answer(std::function<QList<QJsonObject>(const QJsonObject& request)> objects) {
        return {Reaction::Kind::send, std::move(objects)};
    }
    static Reaction answer(QList<QJsonObject> objects) {
        return {Reaction::Kind::send, [objects](const QJsonObject&) { return objects; }};
    }
    static Reaction silence() { return {}; }
    static Reaction closeConnection() { return {Reaction::Kind::closeConnection, {}}; }

    explicit FakeBankTerminal(Dialect dialect, QString tid = QStringLiteral("12345678;1"));
    ~FakeBankTerminal() override;

    quint16 port() const { return _port; }

    // Reactions for the next requests of one method, in order, before the built-in ones.
    void onMethod(const QString& method, Reaction reaction) { _byMethod[method].push_back(std::move(reaction)); }
    // What every further request of that method gets once its own reactions are used up.
    void alwaysOnMethod(const QString& method, Reaction reaction) { _always[method] = std::move(reaction); }
    // No answer to anything.
    void setSilent(bool silent) { _silent = silent; }
    void setChunkSize(int bytes) { _chunkSize = bytes; }

    // Built-in answers: identify, ping, a purchase (two intermediates and a final approval
    // with the test card), "TID" (with the tid given), "PUR" approval with its reference; an
    // interrupt cancels the purchase under way; a "PUR" with "status" is a confirmation and
    // gets no answer.
    QList<QJsonObject> builtIn(const QJsonObject& request) const;
    // An A-Bank "PUR" answer to that request: code "00" carries the test card.
    static QJsonObject purAnswer(const QJsonObject& request, const QString& code, const QJsonObject& extra = {});
    // A final purchase approval of the NUL dialect with the test card.
    static QJsonObject purchaseApproval(const QString& amount);

    // What arrived: each request's bytes with its terminator, and as objects.
    const QList<QByteArray>& rawRequests() const { return _raw; }
    QList<QJsonObject> requests() const;
    QStringList methods() const;
    int connections() const { return _connections; }
    bool clientConnected() const { return _client && _client->state() == QAbstractSocket::ConnectedState; }

    // Writes bytes to the client at once.
    void push(const QByteArray& bytes);
    // Writes these objects as an answer would be written (separators, chunks).
    void send(const QList<QJsonObject>& objects);
    // Closes the client's connection (end of stream for the till).
    void closeClient();
    // Resets the client's connection (the till's next write fails).
    void resetClient();
    // Stops accepting: connects are refused from now on.
    void stopListening();
    // Reads what the till has written without waiting for the event loop.
    void readNow();

signals:
    void requestReceived();

private:
    void accept();
    void read();
    void react(const QJsonObject& request);
    void pump();
    QByteArray frame(const QJsonObject& object) const;

    Dialect _dialect;
    QString _tid;
    QTcpServer _server;
    quint16 _port = 0;
    QPointer<QTcpSocket> _client;
    QByteArray _buffer;
    QList<QByteArray> _raw;
    int _connections = 0;
    bool _silent = false;
    int _chunkSize = 9;
    int _separator = 0;
    QList<QByteArray> _outbox;
    bool _pumping = false;
    QJsonObject _pending;  // the purchase under way
    std::map<QString, std::deque<Reaction>> _byMethod;
    std::map<QString, Reaction> _always;
};

}  // namespace quenla::test
