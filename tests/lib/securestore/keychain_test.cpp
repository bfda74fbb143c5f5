/*
 * Checks the secure store that keeps its values in the Secret Service. One private service is
 * started for the whole suite, and the session bus address of the process is pointed at it before
 * the tests open a store. The first test uses KeychainSecureStore directly; the second goes
 * through openSecureStore, which has to carry an existing file over. Both read back through a
 * second store and search the keyring files for the clear text.
 */
#include "securestore/keychain_secure_store.h"
#include "services/storage/local_stores.h"
#include "support/log_capture.h"
#include "support/secret_service.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla::securestore {
namespace {

// The tests talk to a Secret Service of their own for the whole suite.
class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service = new test::SecretService;
        // A failed start leaves the environment untouched, and SetUp then skips each test with the
        // reason.
        if (!service->error().isEmpty()) return;
        // This process talks to the private bus from now on (Qt and libsecret read it at first use).
        qputenv("DBUS_SESSION_BUS_ADDRESS", service->address().toUtf8());
        // The store of a profile uses the Secret Service only outside Qt's test mode.
        QStandardPaths::setTestModeEnabled(false);
    }
    static void TearDownTestSuite() {
        // Test mode goes back on for suites that run later in the same process.
        QStandardPaths::setTestModeEnabled(true);
        delete service;
        service = nullptr;
    }
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running.
        if (!service->error().isEmpty())
            GTEST_SKIP() << "The Secret Service could not start: " << service->error().toStdString();
    }
    static QByteArray keyringFiles() { return service->keyringFiles(); }

    // Static because gtest makes a new fixture object for each test, while the service is shared
    // by the suite.
    static inline test::SecretService* service = nullptr;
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
        // Removing a key that was never written is not an error.
        store.remove("never-there");
    }
    KeychainSecureStore again("Quenla POS test", entry);
    EXPECT_EQ(again.read("access_token"), QString("tok-secret-1"));
    EXPECT_EQ(again.read("unicode"), QString("ключ \"quoted\"\n"));
    // The keys come sorted from a map, not in the order of writing.
    EXPECT_EQ(again.readAll().keys(), (QStringList{"access_token", "unicode"}));
    // Encrypted at rest: the keyring files never hold the value in clear.
    const QByteArray onDisk = keyringFiles();
    // Without this, the next check would also pass if no keyring file had been found at all.
    EXPECT_FALSE(onDisk.isEmpty());
    EXPECT_FALSE(onDisk.contains("tok-secret-1"));

    // Another entry is another store.
    EXPECT_TRUE(KeychainSecureStore("Quenla POS test", "/profiles/other").readAll().isEmpty());
    // The service outlives the test, so each test empties the entry it used.
    again.removeAll();
    EXPECT_TRUE(KeychainSecureStore("Quenla POS test", entry).readAll().isEmpty());
}

TEST_F(SecretServiceTest, TheStoreOfAProfileMovesItsFileIntoTheService) {
    QTemporaryDir profile;
    {
        // The file store is closed at the end of this block, before openSecureStore takes over its
        // file.
        auto file = openFileSecureStore(profile.path());
        file->write("access_token", "tok-from-file");
        file->write("pin", "record");
    }
    const QString path = profile.filePath("secure_store.json");
    ASSERT_TRUE(QFile::exists(path));

    // Set up before the store is opened, so the messages about the move are caught.
    test::LogCapture log;
    {
        auto store = openSecureStore(profile.path());
        // openSecureStore returns its store behind a common type, so the cast tells which kind was
        // chosen. The log is printed on failure to show what happened.
        ASSERT_NE(dynamic_cast<KeychainSecureStore*>(store.get()), nullptr) << log.lines().join('\n').toStdString();
        EXPECT_EQ(store->read("access_token"), QString("tok-from-file"));
        store->write("pin", "newer");
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.contains("The secure-store file was moved into the Secret Service")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("not encrypted at rest"));

    auto reopened = openSecureStore(profile.path());
    // pin must be "newer": taking the old file in a second time would bring back "record".
    EXPECT_EQ(reopened->readAll(), (QMap<QString, QString>{{"access_token", "tok-from-file"}, {"pin", "newer"}}));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(keyringFiles().contains("tok-from-file"));
    reopened->removeAll();
}

}  // namespace
}  // namespace quenla::securestore
