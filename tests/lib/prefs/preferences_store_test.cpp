/*
 * Checks the INI preferences store against real files in temporary folders. Values are written
 * through one store and read through another opened on the same path, which shows that they
 * reached the disk. Failing writes are provoked by a full disk or by a folder standing in the
 * file's place, and the earlier value must survive them. SmallDisk supplies the full disk and has
 * to be freed before writes can succeed again.
 */
#include "prefs/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quenla::prefs {
namespace {

// A folder whose disk can run out of room: a small tmpfs of its own where the test may mount
// one (root), else a limit on the size of files this process writes.
class SmallDisk {
public:
    SmallDisk() {
        _folder = _dir.filePath("disk");
        QDir().mkpath(_folder);
        // A refused mount is no failure: the flag steers fill, free and the destructor to the
        // file-size limit instead.
        _mounted = ::mount("tmpfs", QFile::encodeName(_folder).constData(), "tmpfs", 0, "size=128k") == 0;
    }
    // free comes first, so a test that returns early does not leave the whole process with the
    // tiny file-size limit. The unmount happens before _dir is destroyed, as members go after this
    // body, and so the temporary folder can be removed. MNT_DETACH detaches the disk even if
    // something still holds a file open on it.
    ~SmallDisk() {
        free();
        if (_mounted) ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
    }
    // A copy would unmount the folder and restore the limit a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    const QString& folder() const { return _folder; }
    const char* kind() const { return _mounted ? "tmpfs" : "file-size limit"; }

    void fill() {
        if (!_mounted) {
            ::getrlimit(RLIMIT_FSIZE, &_limit);
            // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
            // signal ignored, the write returns an error that the store can report.
            _previousSignal = std::signal(SIGXFSZ, SIG_IGN);
            rlimit tiny = _limit;
            // The soft limit alone is lowered. An unprivileged process could not raise the hard
            // limit again in free.
            tiny.rlim_cur = 8;
            ::setrlimit(RLIMIT_FSIZE, &tiny);
            _full = true;
            return;
        }
        QFile filler(_folder + "/filler");
        // Unbuffered, so write reports a short write at once instead of taking the block into
        // memory. A failed ASSERT_TRUE returns from fill but does not stop the test that called
        // it.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(1024, 'f');
        // Ends at the first block that does not fit whole, after at most 128 blocks of 1024 bytes
        // on the 128k disk.
        while (filler.write(block) == block.size()) {
        }
        _full = true;
    }
    void free() {
        // Makes a second call do nothing: the test frees the disk itself and the destructor calls
        // free again.
        if (!_full) return;
        _full = false;
        if (!_mounted) {
            ::setrlimit(RLIMIT_FSIZE, &_limit);
            std::signal(SIGXFSZ, _previousSignal);
            return;
        }
        QFile::remove(_folder + "/filler");
    }

private:
    QTemporaryDir _dir;
    QString _folder;
    bool _mounted = false;
    bool _full = false;
    // The limits in force before fill, kept for free to put back.
    rlimit _limit{};
    void (*_previousSignal)(int) = SIG_DFL;
};

TEST(IniPreferencesStore, WritesLandAgainOnceTheDiskHasRoom) {
    // Declared before the stores and so destroyed after them: the folder is still there while they
    // close.
    SmallDisk disk;
    SCOPED_TRACE(disk.kind());
    const QString path = disk.folder() + "/preferences.ini";
    IniPreferencesStore store(path);
    store.setString("locale", "uk_UA");

    disk.fill();
    EXPECT_THROW(store.setString("locale", "en_US"), PreferencesError);
    EXPECT_THROW(store.setBool("auto_lock_enabled", true), PreferencesError);
    disk.free();

    EXPECT_EQ(store.getString("locale"), QString("uk_UA"));
    EXPECT_NO_THROW(store.setString("locale", "ru_RU"));
    EXPECT_NO_THROW(store.setInt("auto_lock_timeout_seconds", 5));
    EXPECT_NO_THROW(store.remove("locale"));
    EXPECT_NO_THROW(store.setString("locale", "ar_SA"));
    IniPreferencesStore again(path);
    EXPECT_EQ(again.getString("locale"), QString("ar_SA"));
    EXPECT_EQ(again.getInt("auto_lock_timeout_seconds"), 5);
    // The refused setBool must not slip into the file along with a later write that succeeds.
    EXPECT_FALSE(again.contains("auto_lock_enabled"));
}

TEST(IniPreferencesStore, TheFileIsPrivateWhateverTheUmask) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    // A umask of 0 takes no permission bits away, so the private mode has to come from the store
    // itself.
    const ::mode_t old = ::umask(0);
    {
        IniPreferencesStore store(path);
        store.setString("locale", "uk_UA");
    }
    // A file of an older version is made private when opened.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    IniPreferencesStore reopened(path);
    reopened.setString("locale", "en_US");
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(IniPreferencesStore, EveryKindReadsBackAsItsKindAfterReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    // Texts that could upset an INI file: separators, quotes, a line break, the @ notation
    // QSettings uses for typed values, and an empty text. "true" and "42" look like other kinds.
    const QStringList texts = {"plain", "a, b; c", "@Variant(x)", "multi\nline \"q\"", "", "true", "42", "кириллица"};
    {
        IniPreferencesStore store(path);
        for (int i = 0; i < texts.size(); ++i) store.setString(QString("s%1").arg(i), texts[i]);
        store.setBool("b_true", true);
        store.setBool("b_false", false);
        // This is 2^53 + 1, the first whole number a double cannot hold, so a detour through a
        // double would change it.
        store.setInt("i_big", 9007199254740993LL);
        store.setInt("i_neg", -5);
        store.setStringList("list", {"1", "two, three", ""});
        store.setStringList("empty_list", {});
        store.setString("gone", "x");
        store.remove("gone");
    }
    IniPreferencesStore store(path);
    for (int i = 0; i < texts.size(); ++i) EXPECT_EQ(store.getString(QString("s%1").arg(i)), texts[i]) << i;
    EXPECT_EQ(store.getBool("b_true"), true);
    EXPECT_EQ(store.getBool("b_false"), false);
    EXPECT_EQ(store.getInt("i_big"), 9007199254740993LL);
    EXPECT_EQ(store.getInt("i_neg"), -5);
    EXPECT_EQ(store.getStringList("list"), (QStringList{"1", "two, three", ""}));
    // An empty list reads back as a list that is there, not as a missing value.
    EXPECT_EQ(store.getStringList("empty_list"), QStringList{});
    EXPECT_FALSE(store.contains("gone"));
    // Another kind reads as nothing.
    EXPECT_FALSE(store.getString("b_true").has_value());
    // s6 is the text "42" and s5 below is the text "true". The kind is the one written, not
    // guessed from how the text looks.
    EXPECT_FALSE(store.getInt("s6").has_value());
    EXPECT_FALSE(store.getBool("s5").has_value());

    store.clear();
    EXPECT_TRUE(IniPreferencesStore(path).keys().isEmpty());
}

TEST(IniPreferencesStore, AFailedWriteKeepsTheOldValue) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    IniPreferencesStore store(path);
    store.setString("locale", "uk_UA");
    // The file replaced by a folder: the next write cannot land, even for root.
    ASSERT_TRUE(QFile::rename(path, path + ".saved"));
    ASSERT_TRUE(QDir().mkpath(path + "/x"));
    EXPECT_THROW(store.setString("locale", "en_US"), PreferencesError);
    EXPECT_THROW(store.setInt("auto_lock_timeout_seconds", 5), PreferencesError);
    // The open store must not keep the refused value in memory either.
    EXPECT_EQ(store.getString("locale"), QString("uk_UA"));
    EXPECT_FALSE(store.contains("auto_lock_timeout_seconds"));
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(path + ".saved", path));
    // A fresh store reads the restored file, so this checks the disk and not the memory of the
    // first store.
    EXPECT_EQ(IniPreferencesStore(path).getString("locale"), QString("uk_UA"));
}

}  // namespace
}  // namespace quenla::prefs
