/*
 * Runs the Node.js back office as a child process and steers it with signals, learning its state
 * from what it prints. The readyRead handler gathers the output in one string, in which start()
 * finds the port, setOnLine() the change of line and checkRoutes() the unlisted routes. The waits
 * use QTest::qWaitFor, which keeps the event loop running so that the output can arrive.
 */
#include "support/backoffice_process.h"

#include "support/test_paths.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <signal.h>

namespace quenla::test {

namespace {

// Whether a connection to `port` is still open on this side after its far end closed it
// (CLOSE_WAIT in the kernel's table): its client has not yet seen the close.
bool closeUnseen(quint16 port) {
    // The kernel's table writes ports as four upper-case hex digits: 8080 becomes ":1F90".
    const QByteArray end = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> rows = file.readAll().split('\n');
        // Starts at 1 because row 0 holds the column titles.
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> fields = rows.at(i).simplified().split(' ');
            // Field 2 is the far address with its port and field 3 the state, where "08" is
            // CLOSE_WAIT.
            if (fields.size() > 3 && fields.at(3) == "08" && fields.at(2).endsWith(end)) return true;
        }
    }
    return false;
}

}  // namespace

BackofficeProcess::BackofficeProcess() {
    // The start names "server.js" without a path, so it is found through this directory.
    _process.setWorkingDirectory(simDir());
    _process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&_process, &QProcess::readyRead, [this] {
        _output += QString::fromUtf8(_process.readAll());
    });
}

BackofficeProcess::~BackofficeProcess() { stop(); }

void BackofficeProcess::stop() {
    // A frozen process does not act on SIGTERM until it continues, so it is thawed first.
    resume();
    if (_process.state() != QProcess::NotRunning) {
        _process.terminate();
        if (!_process.waitForFinished(3000)) _process.kill();
        _process.waitForFinished(3000);
    }
    // Takes in the last output before the routes are checked.
    _output += QString::fromUtf8(_process.readAll());
    checkRoutes();
}

QStringList BackofficeProcess::unlistedRoutes() const {
    static const QRegularExpression said(QStringLiteral("^unlisted route: (.*)$"), QRegularExpression::MultilineOption);
    QStringList routes;
    for (auto match = said.globalMatch(_output); match.hasNext();) routes << match.next().captured(1);
    return routes;
}

void BackofficeProcess::checkRoutes() {
    // Skips the routes already reported: with three found and two seen, only the third is told.
    const QStringList routes = unlistedRoutes().mid(_unlistedSeen);
    _unlistedSeen += routes.size();
    if (routes.isEmpty()) return;
    const QString said = QStringLiteral("the till called routes the back office does not have: ") + routes.join(QStringLiteral(", "));
    if (reportUnlisted) reportUnlisted(said);
    else qWarning("%s", qPrintable(said));
}

void BackofficeProcess::pause() {
    if (_process.state() == QProcess::Running && !_paused) _paused = ::kill(static_cast<pid_t>(_process.processId()), SIGSTOP) == 0;
}

void BackofficeProcess::resume() {
    if (_paused && _process.state() == QProcess::Running) ::kill(static_cast<pid_t>(_process.processId()), SIGCONT);
    // Cleared even when the process is gone, so the next one does not count as paused.
    _paused = false;
}

bool BackofficeProcess::setOnLine(bool onLine, int timeoutMs) {
    // The two flags have opposite senses, so when they differ the wanted state is already there.
    if (onLine != _offLine) return true;
    if (_process.state() != QProcess::Running) return false;
    const QString said = onLine ? QStringLiteral("back on 127.0.0.1:") : QStringLiteral("off the line");
    // Noted before the signal, so that only a line printed after it counts, not one from an
    // earlier switch.
    const qsizetype before = _output.lastIndexOf(said);
    if (::kill(static_cast<pid_t>(_process.processId()), SIGUSR1) != 0) return false;
    _offLine = !onLine;
    // Off the line, its clients have also seen their kept connections close: a request made
    // next finds nothing listening rather than a connection going down under it.
    return QTest::qWaitFor([&] { return _output.lastIndexOf(said) > before && (onLine || !closeUnseen(_port)); }, timeoutMs);
}

bool BackofficeProcess::start(int timeoutMs) {
    const quint16 port = _port;
    // Zero means "not listening yet" to the wait below; the old port was saved above to be asked
    // for again.
    _port = 0;
    // Must come before the output is cleared, or routes not yet reported would be lost.
    checkRoutes();
    _output.clear();
    _unlistedSeen = 0;
    _offLine = false;
    _process.start(QStringLiteral("node"), QStringList{QStringLiteral("server.js"), QStringLiteral("--port"),
                                                       QString::number(port)} + _arguments);
    if (!_process.waitForStarted(timeoutMs)) return false;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    return QTest::qWaitFor([this] {
        const auto match = listening.match(_output);
        if (match.hasMatch()) _port = static_cast<quint16>(match.captured(1).toUInt());
        // Also ends the wait when the process exits early, rather than sitting out the time-out.
        return _port != 0 || _process.state() == QProcess::NotRunning;
    }, timeoutMs) && _port != 0;
}

QJsonObject BackofficeProcess::hook(const QByteArray& method, const QString& name, const QJsonObject& body) {
    QNetworkAccessManager manager;
    QNetworkRequest request(baseUrl().resolved(QUrl(QStringLiteral("/test-hooks/") + name)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Declared after the manager, so the reply is destroyed first.
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson()));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000)) return {};
    if (reply->error() != QNetworkReply::NoError) return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

QUrl BackofficeProcess::baseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_port));
}

}  // namespace quenla::test
