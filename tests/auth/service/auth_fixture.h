#pragma once

#include "core/network/api_client.h"
#include "core/network/session_cut_off.h"
#include "services/auth/auth_service.h"
#include "services/auth/offline_pin.h"
#include "services/storage/storage_service.h"
#include "support/api_settings.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"
#include "support/task_result.h"

#include "prefs/preferences_store.h"
#include "securestore/secure_store.h"

#include <QCoroTask>
#include <QJsonObject>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quenla::test {

// A memory secure store that can be told to fail when it is emptied or read.
class FlakySecureStore final : public securestore::SecureStore {
public:
    std::optional<QString> read(const QString& key) const override {
        if (!failRead.isEmpty() && key == failRead) throw securestore::SecureStoreError("the store cannot be read");
        if (onRead) onRead(key);
        return _inner.read(key);
    }
    void write(const QString& key, const QString& value) override { _inner.write(key, value); }
    void remove(const QString& key) override { _inner.remove(key); }
    QMap<QString, QString> readAll() const override {
        if (failReadAll) throw securestore::SecureStoreError("the store cannot be read");
        return _inner.readAll();
    }
    void removeAll() override {
        if (failRemoveAll) throw securestore::SecureStoreError("the store refused");
        _inner.removeAll();
    }
    bool failRemoveAll = false;
    bool failReadAll = false;
    QString failRead;  // the one key whose read fails
    // Told of every read, before it is answered (a test times the back office by it).
    std::function<void(const QString& key)> onRead;

private:
    securestore::MemorySecureStore _inner;
};


// "Type: message" of an error, "none" without one.
inline std::string textOf(std::exception_ptr error) {
    if (!error) return "none";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e).toStdString();
    }
}

// The service wired as in the locator, against a given back office, with memory stores.
struct AuthRig {
    explicit AuthRig(const QUrl& base) : AuthRig(settingsFor(base)) {}
    explicit AuthRig(const ApiSettings& settings) : api(settings) { api.setupAuthInterceptor(auth, cutOff); }

    FlakySecureStore secure;
    prefs::MemoryPreferencesStore prefs;
    StorageService storage{secure, prefs};
    // The least count the store accepts keeps the tests quick.
    OfflinePin offlinePins{PinSecureStore(secure), OfflinePin::kMinIterations};
    ApiClient api;
    SessionCutOff cutOff;
    QList<qint64> switched;
    AuthService auth{api, storage,
                     [this](qint64 id) -> QCoro::Task<void> {
                         switched << id;
                         co_return;
                     },
                     offlinePins};
};

}  // namespace quenla::test
