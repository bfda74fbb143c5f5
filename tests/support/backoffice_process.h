#pragma once

#include <QProcess>
#include <QUrl>

namespace quenla::test {

// The demo back office (Node.js) on a free loopback port, stopped with this object.
class BackofficeProcess {
public:
    BackofficeProcess();
    ~BackofficeProcess();
    BackofficeProcess(const BackofficeProcess&) = delete;
    BackofficeProcess& operator=(const BackofficeProcess&) = delete;

    // Starts it and waits until it listens; false when it did not come up.
    bool start(int timeoutMs = 15000);
    QUrl baseUrl() const;
    QString output() const { return _output; }

private:
    QProcess _process;
    QString _output;
    quint16 _port = 0;
};

}  // namespace quenla::test
