#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace quenla::test {

// The institution token the demo back office knows.
inline const QString kDemoToken = QStringLiteral("demo-kavarnia-2024");

// The demo back office (Node.js) on a free loopback port, stopped with this object.
class BackofficeProcess {
public:
    BackofficeProcess();
    ~BackofficeProcess();
    BackofficeProcess(const BackofficeProcess&) = delete;
    BackofficeProcess& operator=(const BackofficeProcess&) = delete;

    // Extra command-line options for the next start (e.g. "--test-hooks").
    void setArguments(const QStringList& arguments) { _arguments = arguments; }
    // Starts it and waits until it listens; false when it did not come up. The first start
    // takes a free port; a start after stop() listens on the same port again.
    bool start(int timeoutMs = 15000);
    void stop();
    // Freezes and thaws the process (it keeps its connections but answers nothing).
    void pause();
    void resume();
    // Takes it off the line (nothing listens; it keeps its data) and brings it back; true once
    // it says so and, off the line, once the clients here have seen their connections close.
    bool setOnLine(bool onLine, int timeoutMs = 10000);
    QUrl baseUrl() const;
    QString output() const { return _output; }
    // The back office says on its output each request of a route it does not have
    // (docs/backoffice-routes.md); stop() and the next start() report them.
    QStringList unlistedRoutes() const;
    // Where they are reported: the test programs fail the running test (test_main.cpp); else
    // a warning.
    static inline std::function<void(const QString&)> reportUnlisted;

    // Calls a /test-hooks endpoint (the server must run with --test-hooks); the JSON answer,
    // or an empty object after a failure.
    QJsonObject hook(const QByteArray& method, const QString& name, const QJsonObject& body = {});

private:
    void checkRoutes();

    QProcess _process;
    QString _output;
    QStringList _arguments;
    quint16 _port = 0;
    bool _paused = false;
    bool _offLine = false;
    qsizetype _unlistedSeen = 0;
};

}  // namespace quenla::test
