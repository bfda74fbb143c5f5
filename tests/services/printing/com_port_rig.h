#pragma once

#include "core/utils/clock.h"
#include "services/printing/com_port_finder.h"
#include "services/printing/serial_port_link.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace quenla::test {

// What scripted links did, shared by every link a factory made. Opens follow the script of
// their port: "ok", "false" or an error code ("433"); an empty script opens.
struct LinkScript {
    QHash<QString, QStringList> outcomes;
    bool writesFail = false;
    QStringList events;                          // "open COM5 @0", "close COM5", "write COM5 3"
    QList<std::pair<QString, QByteArray>> writes;
    QStringList openedPorts() const {
        QStringList ports;
        for (const QString& e : events)
            if (e.startsWith(QLatin1String("open "))) ports << e.section(u' ', 1, 1);
        return ports;
    }
};

class ScriptedLink final : public SerialPortLink {
public:
    ScriptedLink(std::shared_ptr<LinkScript> script, qint64 startMs) : _script(std::move(script)), _startMs(startMs) {}

    QCoro::Task<bool> open(QString portName) override {
        _port = portName;
        _script->events << QStringLiteral("open %1 @%2").arg(portName).arg(appClock().now().toMSecsSinceEpoch() - _startMs);
        QStringList& queue = _script->outcomes[portName];
        const QString outcome = queue.isEmpty() ? QStringLiteral("ok") : queue.takeFirst();
        if (outcome == QLatin1String("false")) co_return false;
        if (outcome != QLatin1String("ok")) throw SerialPortError::withCode(outcome.toULong());
        _open = true;
        co_return true;
    }
    QCoro::Task<bool> write(QByteArray bytes) override {
        _script->events << QStringLiteral("write %1 %2").arg(_port).arg(bytes.size());
        if (!_open || _script->writesFail) co_return false;
        _script->writes << std::pair(_port, bytes);
        co_return true;
    }
    void close() override {
        if (_open) _script->events << QStringLiteral("close %1").arg(_port);
        _open = false;
    }

private:
    std::shared_ptr<LinkScript> _script;
    qint64 _startMs;
    QString _port;
    bool _open = false;
};

// Answers each MAC from a table; records what it was asked.
class ScriptedFinder final : public ComPortFinder {
public:
    QCoro::Task<std::optional<QString>> find(QString macAddress) override {
        asked << macAddress;
        if (!ports.contains(macAddress)) co_return std::nullopt;
        co_return ports.value(macAddress);
    }
    QHash<QString, QString> ports;
    QStringList asked;
};

// Windows port names, for tests that use them on any platform.
inline bool windowsPortName(const QString& name) {
    return name.startsWith(QLatin1String("COM")) && name.size() <= 6 && name.size() > 3;
}

}  // namespace quenla::test
