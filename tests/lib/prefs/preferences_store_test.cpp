#include "prefs/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quenla::prefs {
namespace {

TEST(IniPreferencesStore, EveryKindReadsBackAsItsKindAfterReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.ini");
    const QStringList texts = {"plain", "a, b; c", "@Variant(x)", "multi\nline \"q\"", "", "true", "42", "кириллица"};
    {
        IniPreferencesStore store(path);
        for (int i = 0; i < texts.size(); ++i) store.setString(QString("s%1").arg(i), texts[i]);
        store.setBool("b_true", true);
        store.setBool("b_false", false);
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
    EXPECT_EQ(store.getStringList("empty_list"), QStringList{});
    EXPECT_FALSE(store.contains("gone"));
    // Another kind reads as nothing.
    EXPECT_FALSE(store.getString("b_true").has_value());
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
    EXPECT_EQ(store.getString("locale"), QString("uk_UA"));
    EXPECT_FALSE(store.contains("auto_lock_timeout_seconds"));
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QFile::rename(path + ".saved", path));
    EXPECT_EQ(IniPreferencesStore(path).getString("locale"), QString("uk_UA"));
}

}  // namespace
}  // namespace quenla::prefs
