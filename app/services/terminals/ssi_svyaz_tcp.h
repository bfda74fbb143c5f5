#pragma once

#include "services/terminals/ssi_ochered.h"
#include "services/terminals/ssi_protokol.h"
#include "services/terminals/ssi_svyaz.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace quenla {

class OdnorazovyjSignal;

// The SSI link over TCP. A request opens the connection when none is open; it stays open until
// the terminal closes it, an error, a failed write, a time-out or zakryt(). It never reconnects
// by itself.
class SsiSvyazTcp final : public QObject, public SsiSvyaz {
    Q_OBJECT
public:
    static constexpr int kTajmautPodklyucheniyaMs = 5000;

    SsiSvyazTcp(QString host, int port, QObject* parent = nullptr);
    ~SsiSvyazTcp() override;

    QCoro::Task<QJsonObject> zapros(OrderedJson request, std::chrono::milliseconds srok = kSrok) override;
    QCoro::Task<void> zakryt() override;

    const QString& host() const { return _host; }
    int port() const { return _port; }
    bool isOpen() const { return _socket != nullptr; }

private:
    QCoro::Task<QJsonObject> vypolnitZapros(OrderedJson request, std::chrono::milliseconds srok);
    QCoro::Task<void> otkryt();
    void prinyat();
    void sbrosit();
    QString adres() const;

    QString _host;
    int _port;
    SsiOchered _ochered;
    QPointer<QTcpSocket> _socket;
    SsiRazbor _razbor;
    QList<QJsonObject> _vhodyashchie;  // inbox: answers not taken by a request
    std::shared_ptr<OdnorazovyjSignal> _ozhidanie;  // completed by data or a reset
};

// A new link to that address; nothing is opened yet.
std::unique_ptr<SsiSvyazTcp> sozdatSsiSvyaz(const QString& host, int port);

}  // namespace quenla
