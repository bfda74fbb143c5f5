#include "securestore/keychain_secure_store.h"
#include "services/storage/local_stores.h"
#include "support/log_capture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::securestore {
namespace {

// A Secret Service of its own: a private session bus and gnome-keyring on it, its login keyring
// unlocked from stdin, all in a temp folder. Both processes stop with the suite.
class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new QTemporaryDir;
        bus = new QProcess;
        keyring = new QProcess;
        failure = start();
        if (!failure.isEmpty()) return;
        // This process talks to the private bus from now on (Qt and libsecret read it at first use).
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // The store of a profile uses the Secret Service only outside Qt's test mode.
        QStandardPaths::setTestModeEnabled(false);
    }
    static void TearDownTestSuite() {
        QStandardPaths::setTestModeEnabled(true);
        for (QProcess* process : {keyring, bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
            delete process;
        }
        delete home;
    }
    void SetUp() override {
        if (!failure.isEmpty()) GTEST_SKIP() << "The Secret Service could not start: " << failure.toStdString();
    }

    // An empty error when the service answers on the private bus.
    static QString start() {
        const QString dbusDaemon = QStandardPaths::findExecutable("dbus-daemon");
        const QString gnomeKeyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (dbusDaemon.isEmpty() || gnomeKeyring.isEmpty())
            return "dbus-daemon or gnome-keyring-daemon is not installed (see scripts/setup)";
        bus->start(dbusDaemon, {"--session", "--nofork", "--print-address=1"});
        if (!bus->waitForStarted(5000)) return "dbus-daemon: " + bus->errorString();
        QDeadlineTimer deadline(10000);
        while (!bus->canReadLine() && !deadline.hasExpired()) bus->waitForReadyRead(100);
        address = QString::fromUtf8(bus->readLine()).trimmed();
        if (address.isEmpty()) return "dbus-daemon gave no address: " + QString::fromUtf8(bus->readAllStandardError());

        QDir(home->path()).mkpath("run");
        QFile::setPermissions(home->filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        env.insert("HOME", home->path());
        env.insert("XDG_DATA_HOME", home->filePath("data"));
        env.insert("XDG_CONFIG_HOME", home->filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home->filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        keyring->setProcessEnvironment(env);
        keyring->start(gnomeKeyring, {"--foreground", "--unlock", "--components=secrets"});
        if (!keyring->waitForStarted(5000)) return "gnome-keyring-daemon: " + keyring->errorString();
        keyring->write("test-password");
        keyring->closeWriteChannel();

        QDBusConnection probe = QDBusConnection::connectToBus(address, "secret-service-probe");
        bool up = false;
        for (QDeadlineTimer wait(15000); !up && !wait.hasExpired(); QTest::qWait(100))
            up = probe.isConnected() && probe.interface()->isServiceRegistered("org.freedesktop.secrets");
        QDBusConnection::disconnectFromBus("secret-service-probe");
        if (!up)
            return "gnome-keyring-daemon did not register org.freedesktop.secrets: " +
                   QString::fromUtf8(keyring->readAllStandardError());
        return {};
    }

    // Every byte gnome-keyring keeps on disk.
    static QByteArray keyringFiles() {
        QByteArray all;
        QDirIterator it(home->filePath("data"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

    static inline QTemporaryDir* home = nullptr;
    static inline QProcess* bus = nullptr;
    static inline QProcess* keyring = nullptr;
    static inline QString address;
    static inline QString failure;
};

TEST_F(SecretServiceTest, ValuesLiveInTheServiceAcrossReopening) {
    const QString entry = "/profiles/reopen";
    {
        KeychainSecureStore store("Quenla POS test", entry);
        EXPECT_TRUE(store.readAll().isEmpty());
        store.write("access_token", "tok-secret-1");
        store.write("unicode", "ключ \"quoted\"\n");
        store.write("gone", "x");
        store.remove("gone");
        store.remove("never-there");
    }
    KeychainSecureStore again("Quenla POS test", entry);
    EXPECT_EQ(again.read("access_token"), QString("tok-secret-1"));
    EXPECT_EQ(again.read("unicode"), QString("ключ \"quoted\"\n"));
    EXPECT_EQ(again.readAll().keys(), (QStringList{"access_token", "unicode"}));
    // Encrypted at rest: the keyring files never hold the value in clear.
    const QByteArray onDisk = keyringFiles();
    EXPECT_FALSE(onDisk.isEmpty());
    EXPECT_FALSE(onDisk.contains("tok-secret-1"));

    // Another entry is another store.
    EXPECT_TRUE(KeychainSecureStore("Quenla POS test", "/profiles/other").readAll().isEmpty());
    again.removeAll();
    EXPECT_TRUE(KeychainSecureStore("Quenla POS test", entry).readAll().isEmpty());
}

TEST_F(SecretServiceTest, TheStoreOfAProfileMovesItsFileIntoTheService) {
    QTemporaryDir profile;
    {
        auto file = openFileSecureStore(profile.path());
        file->write("access_token", "tok-from-file");
        file->write("pin", "record");
    }
    const QString path = profile.filePath("secure_store.json");
    ASSERT_TRUE(QFile::exists(path));

    test::LogCapture log;
    {
        auto store = openSecureStore(profile.path());
        ASSERT_NE(dynamic_cast<KeychainSecureStore*>(store.get()), nullptr) << log.lines.join('\n').toStdString();
        EXPECT_EQ(store->read("access_token"), QString("tok-from-file"));
        store->write("pin", "newer");
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.contains("The secure-store file was moved into the Secret Service")) << log.lines.join('\n').toStdString();
    EXPECT_FALSE(log.contains("not encrypted at rest"));

    auto reopened = openSecureStore(profile.path());
    EXPECT_EQ(reopened->readAll(), (QMap<QString, QString>{{"access_token", "tok-from-file"}, {"pin", "newer"}}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(keyringFiles().contains("tok-from-file"));
    reopened->removeAll();
}

}  // namespace
}  // namespace quenla::securestore
