/*
 * Gives start-flow tests a provider container whose login state, storage and link opener the test
 * holds itself. Storage calls go through the storage service to in-memory stores, and the
 * preferences store can be switched to throw. A test sets the public flags or fakes first, acts
 * through the container or router, then reads back what was recorded.
 */
#pragma once

#include "core/routing/app_router.h"
#include "presentation/providers/start_providers.h"
#include "services/storage/storage_service.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QUrl>

#include <memory>

namespace quenla::test {

// A preferences store that can be told to fail on reads or writes.
class FlakyPreferences final : public prefs::PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override { check(failReads); return _inner.getString(key); }
    std::optional<bool> getBool(const QString& key) const override { check(failReads); return _inner.getBool(key); }
    std::optional<qint64> getInt(const QString& key) const override { check(failReads); return _inner.getInt(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { check(failReads); return _inner.getStringList(key); }
    void setString(const QString& key, const QString& value) override { check(failWrites); _inner.setString(key, value); }
    void setBool(const QString& key, bool value) override { check(failWrites); _inner.setBool(key, value); }
    void setInt(const QString& key, qint64 value) override { check(failWrites); _inner.setInt(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { check(failWrites); _inner.setStringList(key, value); }
    // Removing, clearing and the two lookups below ignore both flags, so a test can still inspect
    // or empty the store while reads and writes fail.
    void remove(const QString& key) override { _inner.remove(key); }
    void clear() override { _inner.clear(); }
    bool contains(const QString& key) const override { return _inner.contains(key); }
    QStringList keys() const override { return _inner.keys(); }

    bool failReads = false;
    bool failWrites = false;

private:
    // Runs before the inner store is touched, so a refused write leaves the old value in place.
    static void check(bool fail) {
        if (fail) throw prefs::PreferencesError("the store refused");
    }
    prefs::MemoryPreferencesStore _inner;
};

class FakeLinkOpener final : public LinkOpener {
public:
    bool openUrl(const QUrl& url) override {
        // The URL is recorded even when the answer is false, so a refused opening can still be
        // counted.
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

// A container whose router, login state and stores are the test's own.
struct StartRig {
    StartRig() {
        container.overrideWith(loginStateProvider, std::static_pointer_cast<LoginStateSource>(login));
        // Storage is a member of the rig, so the shared pointer gets a deleter that does nothing;
        // a normal one would delete memory it does not own.
        container.overrideWith(storageServiceProvider, std::shared_ptr<StorageService>(&storage, [](StorageService*) {}));
        container.overrideWith(linkOpenerProvider, std::static_pointer_cast<LinkOpener>(links));
    }
    router::Router& router() { return container.read(routerProvider); }

    std::shared_ptr<SimpleLoginState> login = std::make_shared<SimpleLoginState>();
    securestore::MemorySecureStore secure;
    FlakyPreferences prefs;
    // Holds on to the two stores above, so they must be declared before it.
    StorageService storage{secure, prefs};
    std::shared_ptr<FakeLinkOpener> links = std::make_shared<FakeLinkOpener>();
    state::ProviderContainer container;
};

}  // namespace quenla::test
