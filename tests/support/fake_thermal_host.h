#pragma once

#include "channel/method_channel.h"
#include "core/utils/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quenla::test {

// The host program's thermal-printer channel as the till sees it: "setup", "checkBleEnabled",
// "getBleDevices", "connectBle" and "printRawBle" with the host's argument checks and errors,
// a log line to the application ("onLogMessage") for what it does, and "onPrintSuccessWindows"
// or "onPrintFailedWindows" after a print. Any method can be scripted to answer later (on the
// application clock), with another value, an error, or not at all.
class FakeThermalHost {
public:
    struct Script {
        std::optional<QVariant> value;  // replaces the answer
        std::optional<std::pair<QString, QString>> error;
        int delayMs = 0;
        bool silent = false;  // never answers
        bool notImplemented = false;

        static Script answer(QVariant value) {
            Script s;
            s.value = std::move(value);
            return s;
        }
        static Script failing(QString code, QString message) {
            Script s;
            s.error = std::pair(std::move(code), std::move(message));
            return s;
        }
        static Script late(int delayMs) {
            Script s;
            s.delayMs = delayMs;
            return s;
        }
        static Script never() {
            Script s;
            s.silent = true;
            return s;
        }
        static Script unhandled() {
            Script s;
            s.notImplemented = true;
            return s;
        }
    };

    explicit FakeThermalHost(channel::Messenger& hostSide);
    ~FakeThermalHost();

    // The radio, the paired devices and which of them accept a connection.
    bool radio = true;
    QVariantList devices;
    QSet<QString> reachable;
    QHash<QString, Script> scripts;

    // What the host was asked, in order, and the bytes each print delivered.
    QList<channel::MethodCall> calls;
    QList<std::pair<QString, QByteArray>> printed;
    bool isSetUp() const { return _manager; }
    QStringList methods() const;

    // Calls the application.
    void call(const QString& method, const QVariant& arguments);
    void log(const QString& message, qint64 timestampMs);

private:
    void handle(const channel::MethodCall& call, channel::Responder responder);
    // The work of a call and its answer, before any script.
    channel::MethodResult work(const channel::MethodCall& request);

    channel::MethodChannel _channel;
    bool _manager = false;
    QList<std::shared_ptr<AppTimer>> _timers;
};

}  // namespace quenla::test
