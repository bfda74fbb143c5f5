/*
 * Checks the secure store kept in a JSON file and the one kept in memory. The file tests open a
 * second FileSecureStore on the same path to see what reached the disk, and put a folder in the
 * file's way to make writes fail. One test goes below the store to writeFileAtomically, with two
 * threads replacing the same file.
 */
#include "securestore/file_secure_store.h"
#include "securestore/value_protection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quenla::securestore {
namespace {

TEST(FileSecureStore, KeepsValuesAcrossReopeningInAFileOnlyTheUserCanRead) {
    QTemporaryDir dir;
    // The folder sub does not exist yet, so the store has to create it.
    const QString path = dir.filePath("sub/secure_store.json");
    const ::mode_t old = ::umask(0);  // the mode must not depend on the umask
    {
        FileSecureStore store(path);
        store.write("access_token", "tok-1");
        store.write("unicode", "ключ \"quoted\"\n");
        store.write("gone", "x");
        store.remove("gone");
        store.remove("never-there");
    }
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file-type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    FileSecureStore again(path);
    EXPECT_EQ(again.read("access_token"), QString("tok-1"));
    EXPECT_EQ(again.read("unicode"), QString("ключ \"quoted\"\n"));
    EXPECT_FALSE(again.read("gone").has_value());
    EXPECT_EQ(again.readAll().keys(), (QStringList{"access_token", "unicode"}));
    again.removeAll();
    // A new store reads the file again, so this shows that removeAll reached the disk.
    EXPECT_TRUE(FileSecureStore(path).readAll().isEmpty());
}

TEST(FileSecureStore, AFailedWriteKeepsTheOldValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("secure_store.json");
    FileSecureStore store(path);
    store.write("a", "1");
    // A folder in the file's place makes every write fail, even for root.
    ASSERT_TRUE(QFile::rename(path, path + ".saved"));
    ASSERT_TRUE(QDir().mkpath(path + "/x"));
    EXPECT_THROW(store.write("a", "2"), SecureStoreError);
    EXPECT_THROW(store.remove("a"), SecureStoreError);
    EXPECT_THROW(store.removeAll(), SecureStoreError);
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(path + ".saved", path));
    // The open store and the file must agree after the three refused changes: both still hold "1".
    EXPECT_EQ(store.read("a"), QString("1"));
    EXPECT_EQ(FileSecureStore(path).read("a"), QString("1"));
    // No temp file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"secure_store.json"});
}

TEST(FileSecureStore, WritersAtTheSameTimeNeverShareATempFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("secure_store.json");
    constexpr int kWrites = 400;
    std::atomic<int> failures{0};
    std::string firstFailure;
    std::mutex guard;
    // Each thread writes 2048 bytes of its own letter, so a file cut short or mixed from both
    // writers can be told from a whole one.
    auto writer = [&](char tag) {
        for (int i = 0; i < kWrites; ++i) {
            try {
                // The error is caught inside the thread, because an exception that leaves a
                // thread's function ends the process.
                writeFileAtomically(path, QByteArray(2048, tag));
            } catch (const SecureStoreError& error) {
                std::lock_guard lock(guard);
                // failures++ yields the old count, so the text of the first error is the one kept.
                // The lock protects the string, which both threads may want to write.
                if (failures++ == 0) firstFailure = error.what();
            }
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    // After both joins firstFailure can be read without the lock.
    a.join();
    b.join();
    EXPECT_EQ(failures, 0) << firstFailure;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Whichever writer came last, the file must be entirely its own.
    EXPECT_TRUE(content == QByteArray(2048, 'a') || content == QByteArray(2048, 'b')) << content.size();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"secure_store.json"});
}

TEST(FileSecureStore, RefusesAnUnreadableFile) {
    QTemporaryDir dir;
    // One text that is not JSON, one array where an object is needed, and one value that is not a
    // text.
    for (const QByteArray& content : {QByteArray("not json"), QByteArray("[1]"), QByteArray(R"({"a": 5})")}) {
        QFile file(dir.filePath("s.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing flushes the buffered text, so the store opened next sees it.
        file.close();
        // The refusal comes from the constructor, before a value is asked for.
        EXPECT_THROW(FileSecureStore{dir.filePath("s.json")}, SecureStoreError) << content.constData();
    }
}

TEST(MemorySecureStore, ReadsWritesAndLists) {
    MemorySecureStore store;
    store.write("b", "2");
    store.write("a", "1");
    EXPECT_EQ(store.read("a"), QString("1"));
    // Sorted by key although b was written first.
    EXPECT_EQ(store.readAll().keys(), (QStringList{"a", "b"}));
    store.remove("a");
    EXPECT_FALSE(store.read("a").has_value());
}

}  // namespace
}  // namespace quenla::securestore
