#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// A profile of its own (home, data, config and cache folders) in a temp folder.
class TillProfile {
public:
    TillProfile() { QDir().mkpath(appData()); }

    QString root() const { return _dir.path(); }
    // Where the till keeps its files for this profile.
    QString appData() const { return _dir.filePath("data/Quenla/Quenla POS"); }
    QString boxes() const { return QDir(appData()).filePath("quenla_boxes"); }

    // The till on an offscreen screen of this size (a full HD one unless told).
    QProcessEnvironment environment(QSize screen = {1920, 1080}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", _dir.filePath("home"));
        env.insert("XDG_DATA_HOME", _dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
        env.insert("XDG_CACHE_HOME", _dir.filePath("cache"));
        const QString config = _dir.filePath(QStringLiteral("screen-%1x%2.json").arg(screen.width()).arg(screen.height()));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral(R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                      R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        env.insert("QT_QUICK_BACKEND", "software");
        env.insert("QT_FORCE_STDERR_LOGGING", "1");
        // No session bus: the secure store is the file.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + _dir.filePath("no-bus"));
        return env;
    }

private:
    QTemporaryDir _dir;
};

// The built program, started offscreen on a profile; killed when it goes out of scope.
class TillProcess {
public:
    explicit TillProcess(const TillProfile& profile, QProcessEnvironment env = {}, const QStringList& arguments = {}) {
        _process.setProcessEnvironment(env.isEmpty() ? profile.environment() : env);
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(QUENLA_POS_PATH), arguments);
    }
    ~TillProcess() { kill(); }
    TillProcess(const TillProcess&) = delete;
    TillProcess& operator=(const TillProcess&) = delete;

    // Waits until the output holds `text`; false when the program ended or went quiet too long.
    bool waitFor(const QString& text, int ms = 30000) {
        QDeadlineTimer deadline(ms);
        while (!output().contains(text)) {
            if (_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
                read();
                return output().contains(text);
            }
            _process.waitForReadyRead(100);
            read();
        }
        return true;
    }
    // Waits for the end; the exit code, or nothing when it did not end.
    std::optional<int> waitForEnd(int ms = 30000) {
        if (!_process.waitForFinished(ms)) return std::nullopt;
        read();
        return _process.exitCode();
    }
    bool running() const { return _process.state() == QProcess::Running; }
    void kill() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.kill();
        _process.waitForFinished(10000);
        read();
    }
    const QString& output() const { return _output; }
    qsizetype count(const QString& text) const { return _output.count(text); }

private:
    void read() { _output += QString::fromUtf8(_process.readAll()); }

    QProcess _process;
    QString _output;
};

}  // namespace quenla::test
