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
enum class SsiSboj {
    adresNeOtvechaet,  // the address does not answer (time-out, no route, no such name, ...)
    portZakryt,        // the connection was refused
    molchit,           // no answer of the request within its time limit
    oborvano,          // the connection closed while the request waited
    drugoe,            // the request could not be written
};

QString toString(SsiSboj vid);

// Every failure of an SSI link. `doOtpravki`: nothing of the request reached the terminal.
class SsiNetSvyazi : public std::runtime_error {
public:
    SsiNetSvyazi(QString tekst, SsiSboj vid, bool doOtpravki = false);

    const QString& tekst() const { return _tekst; }
    SsiSboj vid() const { return _vid; }
    bool doOtpravki() const { return _doOtpravki; }
    // "SSI: нет связи — <tekst>"
    QString toString() const;

private:
    QString _tekst;
    SsiSboj _vid;
    bool _doOtpravki;
};

// The kind of a failure to open the connection: refused gives portZakryt, anything else
// adresNeOtvechaet. (Qt reports ECONNREFUSED, whatever its number on the platform, as
// ConnectionRefusedError.)
SsiSboj ssiVidSboyaPodklyucheniya(QAbstractSocket::SocketError error);

// One SSI terminal: one request at a time, at least 250 ms apart.
class SsiSvyaz {
public:
    static constexpr std::chrono::milliseconds kSrok{20000};

    virtual ~SsiSvyaz() = default;
    // The answer that belongs to the request; fails only with SsiNetSvyazi.
    [[nodiscard]] virtual QCoro::Task<QJsonObject> zapros(OrderedJson request,
                                                          std::chrono::milliseconds srok = kSrok) = 0;
    // Closes the connection at once; a waiting request fails as cut.
    [[nodiscard]] virtual QCoro::Task<void> zakryt() = 0;
};

}  // namespace quenla
