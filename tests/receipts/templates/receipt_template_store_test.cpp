/*
 * Checks how receipt templates are fetched from a server, cached per institution in the
 * preferences and served while the fetch is still running. The fixture chains a scripted HTTP
 * server, a client, a data source and a preferences file on disk. A typical test writes a cache,
 * queues a reply, runs use() and then compares templates() with what a reopened file holds. The
 * reply has to be queued before use() is called, and a delayed reply gives the test time to look
 * at the state before the answer. One test works on the process-wide service locator and resets it
 * at both ends; the last one talks to a real back office process.
 */
#include "core/di/service_locator.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/remote/receipt_template_remote_data_source.h"
#include "services/printing/receipt_template_store.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kKey = ReceiptTemplateStore::kCacheKey;

// Templates no default equals: the receipt without its QR code.
ReceiptTemplates marked(const char* footer) {
    ReceiptTemplates templates = ReceiptTemplates::builtIn();
    templates.receipt.isDefault = false;
    // Blocks are picked by position in the built-in receipt: index 8 is "qr" and index 9 is
    // "footer". A change in the default order would make this mark other blocks, and the footer
    // text that tells one marked set from another would move with it.
    templates.receipt.blocks[8].enabled = false;
    templates.receipt.blocks[9].text = {{QStringLiteral("en"), QLatin1String(footer)}};
    return templates;
}

// Builds the same two-member JSON that readCache() takes apart, so a test can plant a cache for a
// chosen institution without running a fetch first.
QString cacheText(qint64 institutionId, const ReceiptTemplates& templates) {
    const QJsonObject cache{{"institutionId", institutionId}, {"templates", templates.toJson()}};
    return QString::fromUtf8(QJsonDocument(cache).toJson(QJsonDocument::Compact));
}

struct Cache {
    qint64 institutionId = 0;
    ReceiptTemplates templates;
};

// Gives nothing only when the key is absent. Text that does not parse becomes an empty object and
// so an institution id of 0, which is why the tests compare the id as well as the templates.
std::optional<Cache> readCache(const prefs::PreferencesStore& store) {
    const std::optional<QString> text = store.getString(kKey);
    if (!text) return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(text->toUtf8()).object();
    return Cache{json.value("institutionId").toInteger(), ReceiptTemplates::fromJson(json.value("templates"))};
}

// A preferences file in a fresh folder, reopened the way a new start reads it.
struct PrefsFile {
    // The folder is deleted together with this object, so it has to outlive the stores that work
    // on the file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("prefs.ini")); }
    // Creates a new store object on the same path with each call. Reading through it shows what
    // reached the disk, not what the writing object still holds in memory.
    std::shared_ptr<prefs::IniPreferencesStore> open() const {
        return std::make_shared<prefs::IniPreferencesStore>(path());
    }
};

class StoreAgainstScriptedServer : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and each step needs the one before: the
    // client takes the server's address, the source takes the client, and the store takes the
    // preferences opened from the file.
    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    ReceiptTemplateRemoteDataSourceImpl source{client};
    PrefsFile file;
    std::shared_ptr<prefs::IniPreferencesStore> preferences = file.open();
    ReceiptTemplateStore store{preferences};
};

TEST_F(StoreAgainstScriptedServer, AnotherInstitutionsCacheIsIgnoredAndOverwritten) {
    preferences->setString(kKey, cacheText(7, marked("seven")));
    ScriptedReply reply = ScriptedReply::json(200, QJsonObject{{"data", marked("eight").toJson()}});
    // The delay holds the answer back long enough for the check made between the arrival of the
    // request and the end of the task.
    reply.delayMs = 300;
    server.enqueue(reply);

    // The task is kept instead of being awaited at once, so the state during the fetch can be
    // seen. The cache belongs to institution 7 while 8 is asked for.
    auto task = store.use(8, source);
    ASSERT_TRUE(server.waitForRequests(1));
    // While the request is under way the defaults are current, not institution 7's.
    EXPECT_EQ(store.templates(), ReceiptTemplates::builtIn());
    QCoro::waitFor(std::move(task));

    EXPECT_EQ(store.templates(), marked("eight"));
    const RecordedRequest& request = server.requests().at(0);
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QStringLiteral("/pos-api/receipt-templates"));
    EXPECT_TRUE(request.body.isEmpty());
    // Reopening the file shows that the entry of institution 7 was replaced on disk: one key holds
    // one cache, with the id inside it.
    const std::optional<Cache> cache = readCache(*file.open());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->institutionId, 8);
    EXPECT_EQ(cache->templates, marked("eight"));
}

TEST_F(StoreAgainstScriptedServer, OwnCacheServesAtOnceAndAFailedFetchKeepsIt) {
    // Kept to compare the stored text character by character later: a failed fetch must leave the
    // cache alone, not write an equal one again.
    const QString written = cacheText(7, marked("seven"));
    preferences->setString(kKey, written);
    struct Row {
        const char* name;
        ScriptedReply reply;
    };
    ScriptedReply slowError = ScriptedReply::json(500, QJsonObject{{"message", "down"}});
    slowError.delayMs = 300;
    const Row rows[] = {
        {"server error", slowError},
        {"not found", ScriptedReply::json(404, QJsonObject{})},
        {"dropped", ScriptedReply::dropped()},
        {"not JSON", textReply(200, "<html>maintenance</html>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store for each row forgets the templates held in memory, so the marked ones can
        // only come from the preferences. The cache is written once before the loop, and each row
        // relies on the earlier ones not having changed it.
        store = ReceiptTemplateStore(preferences);
        server.enqueue(row.reply);
        if (row.reply.drop) server.enqueue(row.reply);  // Qt repeats a GET once on a dropped connection
        LogCapture log;
        auto task = store.use(7, source);
        // Checked before the event loop is run for the reply: the cached templates are already
        // current when use() hands back its task.
        EXPECT_EQ(store.templates(), marked("seven"));
        QCoro::waitFor(std::move(task));
        EXPECT_EQ(store.templates(), marked("seven"));
        EXPECT_EQ(file.open()->getString(kKey), written);
        EXPECT_TRUE(log.contains(QStringLiteral("ReceiptTemplateStore: templates not updated: "))) << log.lines().join('\n').toStdString();
    }
}

TEST_F(StoreAgainstScriptedServer, AnAnswerThatIsNoMapGivesTheDefaultsAndCachesThem) {
    // These replies have status 200, so they count as an answer and replace the cache, unlike the
    // failures in the test above, which keep it. A list, a number and null all read as the default
    // templates.
    for (const QByteArray& body : {QByteArray("[1, 2]"), QByteArray("42"), QByteArray("null"), QByteArray("")}) {
        SCOPED_TRACE(body.toStdString());
        // Planted again in each round. Otherwise the second round would start from the defaults
        // cached by the first, and the check could not show that anything was replaced.
        preferences->setString(kKey, cacheText(7, marked("seven")));
        server.enqueue(textReply(200, body));
        QCoro::waitFor(store.use(7, source));
        EXPECT_EQ(store.templates(), ReceiptTemplates::builtIn());
        const std::optional<Cache> cache = readCache(*file.open());
        ASSERT_TRUE(cache);
        EXPECT_EQ(cache->institutionId, 7);
        EXPECT_EQ(cache->templates, ReceiptTemplates::builtIn());
    }
}

TEST_F(StoreAgainstScriptedServer, ABrokenCacheGivesTheDefaultsWithAWarning) {
    struct Row {
        const char* name;
        QString text;
        bool warned;
    };
    // Only text that does not parse is reported as damaged. Valid JSON of the wrong shape is
    // passed over without that warning, and an institution stored as the text "7" does not match
    // the number 7.
    const Row rows[] = {
        {"not JSON", QStringLiteral("{\"institutionId\": 7, "), true},
        {"a list", QStringLiteral("[7]"), false},
        {"institution as text", QStringLiteral(R"({"institutionId": "7", "templates": {}})"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        preferences->setString(kKey, row.text);
        // An error reply keeps the fetch from supplying templates, so the defaults seen before and
        // after it result from the rejected cache alone.
        ScriptedReply slowError = ScriptedReply::json(503, QJsonObject{});
        slowError.delayMs = 100;
        server.enqueue(slowError);
        LogCapture log;
        auto task = store.use(7, source);
        EXPECT_EQ(store.templates(), ReceiptTemplates::builtIn());
        QCoro::waitFor(std::move(task));
        EXPECT_EQ(store.templates(), ReceiptTemplates::builtIn());
        EXPECT_EQ(log.contains(QStringLiteral("ReceiptTemplateStore: the template cache is damaged: ")), row.warned);
    }
}

// Refuses every write, as a full disk does.
class FullDisk final : public prefs::PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override { return _memory.getString(key); }
    std::optional<bool> getBool(const QString&) const override { return std::nullopt; }
    std::optional<qint64> getInt(const QString&) const override { return std::nullopt; }
    std::optional<QStringList> getStringList(const QString&) const override { return std::nullopt; }
    // The one setter that throws; the others and remove() do nothing. As no write reaches _memory,
    // it stays empty and getString() finds no cache.
    void setString(const QString&, const QString&) override { throw prefs::PreferencesError("No space left on device"); }
    void setBool(const QString&, bool) override {}
    void setInt(const QString&, qint64) override {}
    void setStringList(const QString&, const QStringList&) override {}
    void remove(const QString&) override {}
    bool contains(const QString& key) const override { return _memory.contains(key); }
    QStringList keys() const override { return _memory.keys(); }

private:
    prefs::MemoryPreferencesStore _memory;
};

TEST_F(StoreAgainstScriptedServer, AFailedCacheWriteKeepsTheFetchedTemplates) {
    ReceiptTemplateStore onFullDisk(std::make_shared<FullDisk>());
    // Sent without the "data" wrapper that the first test uses, so both forms of the answer are
    // covered.
    server.enqueue(ScriptedReply::json(200, marked("fetched").toJson()));
    LogCapture log;
    QCoro::waitFor(onFullDisk.use(7, source));
    EXPECT_EQ(onFullDisk.templates(), marked("fetched"));
    EXPECT_TRUE(log.contains(QStringLiteral("ReceiptTemplateStore: the template cache was not written: ")));
}

TEST_F(StoreAgainstScriptedServer, TheProcessStoreCachesInTheRegisteredPreferences) {
    serviceLocator().reset();
    auto registered = std::make_shared<prefs::MemoryPreferencesStore>();
    // Created before the preferences are registered, as a print before start-up would.
    ReceiptTemplateStore& process = ReceiptTemplateStore::instance();
    EXPECT_EQ(&process, &ReceiptTemplateStore::instance());
    EXPECT_EQ(process.templates(), ReceiptTemplates::builtIn());
    // Registered only after the process store exists. The cache found below in this very object
    // shows that the store looks the preferences up later than at its creation.
    serviceLocator().registerSingleton<prefs::PreferencesStore>(registered);
    server.enqueue(ScriptedReply::json(200, marked("process").toJson()));
    QCoro::waitFor(process.use(5, source));
    EXPECT_EQ(process.templates(), marked("process"));
    const std::optional<Cache> cache = readCache(*registered);
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->institutionId, 5);
    serviceLocator().reset();
}

TEST(StoreAgainstBackoffice, TheDemoInstitutionsTemplates) {
    const QString token = QStringLiteral("receipt-templates-test-token");
    BackofficeProcess backoffice;
    // The process gets the same token that the login object below carries, which is what lets the
    // client's requests through.
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), token});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();
    LoggedIn tokens(token, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    ReceiptTemplateRemoteDataSourceImpl source(client);
    PrefsFile file;
    ReceiptTemplateStore store(file.open());

    QCoro::waitFor(store.use(3, source));
    const ReceiptTemplate& receipt = store.templates().receipt;
    EXPECT_FALSE(receipt.isDefault);
    EXPECT_TRUE(receipt.isOn(QStringLiteral("custom_header")));
    EXPECT_FALSE(receipt.option(QStringLiteral("info"), QStringLiteral("cashier")));
    EXPECT_TRUE(receipt.option(QStringLiteral("info"), QStringLiteral("date")));
    for (const char* language : {"uk", "ru", "en", "ar"}) {
        EXPECT_TRUE(receipt.text(QStringLiteral("custom_header"), QLatin1String(language))) << language;
        EXPECT_TRUE(receipt.text(QStringLiteral("footer"), QLatin1String(language))) << language;
    }
    // In the built-in order "client" stands before "qr". Finding them the other way round shows
    // that the order stored by the institution is used.
    QStringList order;
    for (const ReceiptTemplateBlock& block : receipt.printOrder()) order << block.id;
    EXPECT_LT(order.indexOf("qr"), order.indexOf("client"));
    // The fiscal template equals the built-in one, flag included, while the receipt differs:
    // templates are customised kind by kind.
    EXPECT_EQ(store.templates().fiscal, ReceiptTemplate::builtIn(QStringLiteral("fiscal")));
    EXPECT_TRUE(store.templates().kitchen.option(QStringLiteral("ticket_info"), QStringLiteral("time")));
    const std::optional<Cache> cache = readCache(*file.open());
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->institutionId, 3);
    EXPECT_EQ(cache->templates, store.templates());

    // Without a login the back office refuses; the cache of the institution stays current.
    ApiClient anonymous(settingsFor(backoffice.baseUrl()));
    ReceiptTemplateRemoteDataSourceImpl refused(anonymous);
    // A new store on the same file has nothing in memory, so after the refused request its
    // templates can only come from the cache written above.
    ReceiptTemplateStore restarted(file.open());
    QCoro::waitFor(restarted.use(3, refused));
    EXPECT_EQ(restarted.templates(), cache->templates);
}

}  // namespace
