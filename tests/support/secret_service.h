/*
 * Gives a test a keyring apart from the user's own. The constructor does all the work and blocks:
 * start launches the bus, reads its address, launches the keyring with that address in its
 * environment and polls the bus until the secrets name appears. A step that fails ends start with
 * a message, so a test checks error() before it connects to address().
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace quenla::test {

// A Secret Service of its own: a private session bus and gnome-keyring on it, its login keyring
// unlocked from stdin, all in a temp folder. Both processes stop with the object.
class SecretService {
public:
    // A failed start doesn't throw, and a process already launched runs on until the destructor.
    SecretService() { _error = start(); }
    ~SecretService() {
        // The keyring stops first, while its bus is still there. Each process gets 5 seconds to
        // end by itself before it is killed.
        for (QProcess* process : {&_keyring, &_bus}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    SecretService(const SecretService&) = delete;
    SecretService& operator=(const SecretService&) = delete;

    // Why the service did not start; empty when it answers on the bus.
    const QString& error() const { return _error; }
    const QString& address() const { return _address; }

    // Every byte gnome-keyring keeps on disk.
    QByteArray keyringFiles() const {
        // Joins the files' contents so a test can search them for a secret in plain text; a file
        // that can't be opened is skipped.
        QByteArray all;
        QDirIterator it(_home.filePath("data"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

private:
    QString start() {
        const QString dbusDaemon = QStandardPaths::findExecutable("dbus-daemon");
        const QString gnomeKeyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (dbusDaemon.isEmpty() || gnomeKeyring.isEmpty())
            return "dbus-daemon or gnome-keyring-daemon is not installed (see scripts/setup)";
        // Without --nofork the daemon would detach and the destructor could not stop it through
        // `_bus`. The address is printed on descriptor 1, standard output, where it is read below.
        _bus.start(dbusDaemon, {"--session", "--nofork", "--print-address=1"});
        if (!_bus.waitForStarted(5000)) return "dbus-daemon: " + _bus.errorString();
        // Output may come in pieces, so this waits in 100 ms steps for a whole line, up to 10
        // seconds.
        for (QDeadlineTimer deadline(10000); !_bus.canReadLine() && !deadline.hasExpired();) _bus.waitForReadyRead(100);
        _address = QString::fromUtf8(_bus.readLine()).trimmed();
        if (_address.isEmpty()) return "dbus-daemon gave no address: " + QString::fromUtf8(_bus.readAllStandardError());

        QDir(_home.path()).mkpath("run");
        // The runtime folder has to be open to its owner alone, as the XDG rules ask.
        QFile::setPermissions(_home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Starts empty instead of from the test's own environment, so the user's session bus and
        // folders don't leak into the keyring.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", _home.path());
        env.insert("XDG_DATA_HOME", _home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", _home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", _home.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", _address);
        _keyring.setProcessEnvironment(env);
        _keyring.start(gnomeKeyring, {"--foreground", "--unlock", "--components=secrets"});
        if (!_keyring.waitForStarted(5000)) return "gnome-keyring-daemon: " + _keyring.errorString();
        _keyring.write("test-password");
        // The daemon reads the password up to the end of its input, so the channel has to be
        // closed.
        _keyring.closeWriteChannel();

        // Qt keeps connections by name for the whole process; the temp path keeps two of these
        // objects apart.
        const QString probeName = "secret-service-probe-" + _home.path();
        bool up = false;
        {
            // `probe` lives in a block of its own because no copy of a connection should be left
            // when disconnectFromBus runs.
            QDBusConnection probe = QDBusConnection::connectToBus(_address, probeName);
            // A started process may not have registered its name yet. isConnected comes first,
            // since interface() is null without a connection.
            up = QTest::qWaitFor(
                [&probe] { return probe.isConnected() && probe.interface()->isServiceRegistered("org.freedesktop.secrets"); }, 15000);
        }
        QDBusConnection::disconnectFromBus(probeName);
        if (!up)
            return "gnome-keyring-daemon did not register org.freedesktop.secrets: " +
                   QString::fromUtf8(_keyring.readAllStandardError());
        return {};
    }

    // Declared first and so destroyed last, after both processes that use the folder.
    QTemporaryDir _home;
    QProcess _bus;
    QProcess _keyring;
    QString _address;
    QString _error;
};

}  // namespace quenla::test
