#pragma once

#include "core/utils/ordered_json.h"

#include <QAbstractSocket>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace quenla {

// The kind of a link failure.
enum class SsiFailure {
    noAnswer,          // the address does not answer (time-out, no route, no such name, ...)
    portClosed,        // the connection was refused
    silent,            // no answer of the request within its time limit
    cutOff,            // the connection closed while the request waited
    other,             // the request could not be written
};

QString toString(SsiFailure kind);

// Every failure of an SSI link. `beforeSending`: nothing of the request reached the terminal.
class SsiLinkError : public std::runtime_error {
public:
    SsiLinkError(QString text, SsiFailure kind, bool beforeSending = false);

    const QString& text() const { return _text; }
    SsiFailure kind() const { return _kind; }
    bool beforeSending() const { return _beforeSending; }
    // "SSI: нет связи — <tekst>"
    QString toString() const;

private:
    QString _text;
    SsiFailure _kind;
    bool _beforeSending;
};

// The kind of a failure to open the connection: refused gives portClosed, anything else
// noAnswer. (Qt reports ECONNREFUSED, whatever its number on the platform, as
// ConnectionRefusedError.)
SsiFailure ssiConnectFailureKind(QAbstractSocket::SocketError error);

// One SSI terminal: one request at a time, at least 250 ms apart.
class SsiLink {
public:
    static constexpr std::chrono::milliseconds kTimeLimit{20000};

    virtual ~SsiLink() = default;
    // The answer that belongs to the request; fails only with SsiLinkError.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> call(OrderedJson request,
                                                        std::chrono::milliseconds timeLimit = kTimeLimit) = 0;
    // Closes the connection at once; a waiting request fails as cut.
    [[nodiscard]] virtual QCoro::Task<void> close() = 0;
};

}  // namespace quenla
