#include "support/backoffice_process.h"

#include <QRegularExpression>
#include <QTest>

namespace quenla::test {

BackofficeProcess::BackofficeProcess() {
    _process.setWorkingDirectory(QStringLiteral(QUENLA_SIM_DIR));
    _process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&_process, &QProcess::readyRead, [this] {
        _output += QString::fromUtf8(_process.readAll());
    });
}

BackofficeProcess::~BackofficeProcess() {
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(3000)) _process.kill();
        _process.waitForFinished(3000);
    }
}

bool BackofficeProcess::start(int timeoutMs) {
    _process.start(QStringLiteral("node"), {QStringLiteral("server.js"), QStringLiteral("--port"), QStringLiteral("0")});
    if (!_process.waitForStarted(timeoutMs)) return false;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    return QTest::qWaitFor([this] {
        const auto match = listening.match(_output);
        if (match.hasMatch()) _port = static_cast<quint16>(match.captured(1).toUInt());
        return _port != 0 || _process.state() == QProcess::NotRunning;
    }, timeoutMs) && _port != 0;
}

QUrl BackofficeProcess::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port));
}

}  // namespace quenla::test
