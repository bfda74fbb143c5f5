/*
 * Carries SSI requests over one TCP connection that is opened on demand and reused. zapros puts
 * each request into _ochered; in its turn vypolnitZapros calls otkryt, writes the frame and waits
 * on _ozhidanie. prinyat decodes what arrives through _razbor into _vhodyashchie and completes
 * that signal; sbrosit drops the socket and completes it too, so the waiting loop looks again at
 * the messages, the connection and the time. The link can be destroyed during a wait, so the
 * coroutines check a QPointer to it before they go on using its members.
 */
#include "services/terminals/ssi_svyaz_tcp.h"

#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "data/models/card_redaction.h"
#include "data/models/json_fields.h"
#include "services/terminals/odnorazovyj_signal.h"

#include <QCoroSignal>

#include <exception>

namespace quenla {

namespace {

const Logger kLog(QStringLiteral("SsiSvyazTcp"));

// The "method" of a message as lower-case text; empty when missing.
QString metodOf(const QJsonValue& value) {
    return (value.isUndefined() || value.isNull()) ? QString() : json::textForm(value).toLower();
}

}  // namespace

QString toString(SsiSboj vid) {
    switch (vid) {
    case SsiSboj::adresNeOtvechaet: return QStringLiteral("SsiSboj.adresNeOtvechaet");
    case SsiSboj::portZakryt: return QStringLiteral("SsiSboj.portZakryt");
    case SsiSboj::molchit: return QStringLiteral("SsiSboj.molchit");
    case SsiSboj::oborvano: return QStringLiteral("SsiSboj.oborvano");
    case SsiSboj::drugoe: return QStringLiteral("SsiSboj.drugoe");
    }
    return {};
}

// The base is built before the members, so tekst is still whole when the prefixed text is made
// from it, and is moved out afterwards. what() carries the prefix as UTF-8, tekst() the bare
// detail.
SsiNetSvyazi::SsiNetSvyazi(QString tekst, SsiSboj vid, bool doOtpravki)
    : std::runtime_error((QStringLiteral("SSI: нет связи — ") + tekst).toStdString()),
      _tekst(std::move(tekst)),
      _vid(vid),
      _doOtpravki(doOtpravki) {}

QString SsiNetSvyazi::toString() const { return QStringLiteral("SSI: нет связи — ") + _tekst; }

SsiSboj ssiVidSboyaPodklyucheniya(QAbstractSocket::SocketError error) {
    return error == QAbstractSocket::ConnectionRefusedError ? SsiSboj::portZakryt : SsiSboj::adresNeOtvechaet;
}

SsiSvyazTcp::SsiSvyazTcp(QString host, int port, QObject* parent)
    : QObject(parent), _host(std::move(host)), _port(port) {}

SsiSvyazTcp::~SsiSvyazTcp() { sbrosit(); }

QString SsiSvyazTcp::adres() const { return _host + QLatin1Char(':') + QString::number(_port); }

QCoro::Task<QJsonObject> SsiSvyazTcp::zapros(OrderedJson request, std::chrono::milliseconds srok) {
    // The request may still be in line when the link is destroyed, so the task holds a guarded
    // pointer instead of this.
    QPointer<SsiSvyazTcp> self(this);
    // Built as a named local: g++ 12 destroys a lambda written inside co_await twice.
    std::function<QCoro::Task<QJsonObject>()> task = [self, request, srok]() -> QCoro::Task<QJsonObject> {
        if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыл соединение"), SsiSboj::oborvano);
        return self->vypolnitZapros(request, srok);
    };
    QJsonObject answer = co_await _ochered.vypolnit(task);
    co_return answer;
}

QCoro::Task<void> SsiSvyazTcp::zakryt() {
    sbrosit();
    co_return;
}

QCoro::Task<void> SsiSvyazTcp::otkryt() {
    if (_socket) co_return;
    QPointer<SsiSvyazTcp> self(this);
    const QString address = adres();
    // Checked before the cast to quint16, which would turn 70000 into 4464.
    if (_port < 1 || _port > 65535)
        throw SsiNetSvyazi(address + QStringLiteral(" не отвечает (invalid port)"), SsiSboj::adresNeOtvechaet, true);

    // Owned by the link: a link destroyed while connecting takes the socket with it.
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    auto settled = std::make_shared<OdnorazovyjSignal>();
    OdnorazovyjSignal* target = settled.get();
    connect(socket.data(), &QTcpSocket::connected, target, [target] { target->complete(); });
    connect(socket.data(), &QTcpSocket::errorOccurred, target, [target] { target->complete(); });
    socket->connectToHost(_host, quint16(_port));
    // Ends on connected, on an error or at the limit; the socket's state and error below tell
    // which.
    co_await podozhdatNaChasah(kTajmautPodklyucheniyaMs, settled);

    if (!self || !socket) {
        if (socket) socket->deleteLater();
        throw SsiNetSvyazi(address + QStringLiteral(" не отвечает (link closed)"), SsiSboj::adresNeOtvechaet, true);
    }
    socket->disconnect(target);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const bool timedOut = socket->error() == QAbstractSocket::UnknownSocketError;
        const QString detail = timedOut ? QStringLiteral("connection timed out") : socket->errorString();
        const SsiSboj vid = timedOut ? SsiSboj::adresNeOtvechaet : ssiVidSboyaPodklyucheniya(socket->error());
        socket->abort();
        socket->deleteLater();
        kLog.warning(address + QStringLiteral(" did not connect: ") + detail);
        throw SsiNetSvyazi(address + QStringLiteral(" не отвечает (") + detail + QLatin1Char(')'), vid, true);
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Half a frame left from the last connection must not be joined to the first bytes of this
    // one.
    _razbor = SsiRazbor();
    _socket = socket;
    connect(socket.data(), &QTcpSocket::readyRead, this, &SsiSvyazTcp::prinyat);
    connect(socket.data(), &QTcpSocket::errorOccurred, this, [this] { sbrosit(); });
    connect(socket.data(), &QTcpSocket::disconnected, this, [this] { sbrosit(); });
    // Bytes that came before readyRead was connected have raised their signal already, so they are
    // read here.
    if (socket->bytesAvailable() > 0) prinyat();
}

void SsiSvyazTcp::prinyat() {
    if (!_socket) return;
    const QByteArray bytes = _socket->readAll();
    const QList<QJsonObject> objects = _razbor.dobavit(bytes);
    for (const QJsonObject& object : objects) kLog.debug(QStringLiteral("<- ") + cardSafeText(object));
    _vhodyashchie.append(objects);
    if (_ozhidanie) {
        // Moved out before completing, because the woken request may run at once and set a new
        // _ozhidanie.
        std::shared_ptr<OdnorazovyjSignal> waiter = std::move(_ozhidanie);
        _ozhidanie.reset();
        waiter->complete();
    }
}

void SsiSvyazTcp::sbrosit() {
    if (QTcpSocket* socket = _socket.data()) {
        // Cleared and disconnected before abort(), whose disconnected signal would otherwise call
        // this method again. deleteLater is needed because the call may come from one of the
        // socket's own signals.
        _socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (_ozhidanie) {
        std::shared_ptr<OdnorazovyjSignal> waiter = std::move(_ozhidanie);
        _ozhidanie.reset();
        waiter->complete();
    }
}

QCoro::Task<QJsonObject> SsiSvyazTcp::vypolnitZapros(OrderedJson request, std::chrono::milliseconds srok) {
    QPointer<SsiSvyazTcp> self(this);
    co_await otkryt();
    if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыл соединение"), SsiSboj::oborvano);

    const QJsonValue methodValue = request.value(QStringLiteral("method"));
    const bool hasMethod = !methodValue.isUndefined();
    const QString awaited = metodOf(methodValue);
    const QString methodShown = hasMethod ? json::textForm(methodValue) : QString();
    // Leftovers of an earlier request, or messages that came unasked, must not pass for this
    // answer.
    _vhodyashchie.clear();

    QString writeError;
    try {
        const QByteArray frame = ssiKadr(request);
        if (!_socket) {
            writeError = QStringLiteral("connection closed");
        } else if (_socket->write(frame) != frame.size()) {
            writeError = _socket->errorString();
        } else {
            _socket->flush();
        }
    } catch (const SsiOshibkaArgumenta& e) {
        writeError = e.text();
    }
    if (!writeError.isNull()) {
        sbrosit();
        kLog.warning(adres() + QStringLiteral(" request not sent: ") + writeError);
        throw SsiNetSvyazi(QStringLiteral("запрос не ушёл (") + writeError + QLatin1Char(')'), SsiSboj::drugoe);
    }
    kLog.debug(QStringLiteral("-> ") + cardSafeText(request.toJsonValue()));

    // The limit runs from here, so time in the queue and time spent connecting are not part of it.
    // It is a fixed moment: with 20000 ms, an unrelated message after 5 s leaves 15 s.
    const QDateTime deadline = appClock().now().addMSecs(srok.count());
    for (;;) {
        // Messages are looked at before the connection and the time, so an answer that arrived
        // just before the terminal closed is still given.
        for (qsizetype i = 0; i < _vhodyashchie.size(); ++i) {
            const QJsonValue method = _vhodyashchie[i].value(QStringLiteral("method"));
            // A request without a method takes the first message. Otherwise the method must match
            // in any letter case, or be exactly "Unknown"; other messages stay in the list until
            // the next request clears it.
            const bool belongs = !hasMethod || metodOf(method) == awaited ||
                                 (method.isString() && method.toString() == QLatin1String("Unknown"));
            if (belongs) {
                QJsonObject answer = _vhodyashchie.takeAt(i);
                co_return answer;
            }
        }
        if (!_socket) {
            kLog.warning(adres() + QStringLiteral(" closed while waiting for ") + methodShown);
            throw SsiNetSvyazi(QStringLiteral("терминал закрыл соединение"), SsiSboj::oborvano);
        }
        const qint64 left = appClock().now().msecsTo(deadline);
        if (left <= 0) {
            // The connection goes too, so a late answer cannot reach the next request.
            sbrosit();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(srok).count();
            kLog.warning(adres() + QStringLiteral(" no answer to ") + methodShown);
            throw SsiNetSvyazi(QStringLiteral("нет ответа на %1 за %2 с").arg(methodShown).arg(seconds), SsiSboj::molchit);
        }
        if (!_ozhidanie) _ozhidanie = std::make_shared<OdnorazovyjSignal>();
        std::shared_ptr<OdnorazovyjSignal> waiter = _ozhidanie;
        co_await podozhdatNaChasah(left, waiter);
        if (!self) throw SsiNetSvyazi(QStringLiteral("терминал закрыл соединение"), SsiSboj::oborvano);
        // When the time ran out, the signal is completed yet still stored; kept, it would end the
        // next wait at once. After prinyat or sbrosit it is already gone.
        if (_ozhidanie == waiter) _ozhidanie.reset();
    }
}

std::unique_ptr<SsiSvyazTcp> sozdatSsiSvyaz(const QString& host, int port) {
    return std::make_unique<SsiSvyazTcp>(host, port);
}

}  // namespace quenla
