#pragma once

#include "data/models/promotion.h"
#include "data/models/product_model.h"
#include "presentation/providers/promotions_provider.h"
#include "session/shifts/shift_test_support.h"
#include "support/fake_clock.h"
#include "support/scripted_http_server.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// A catalogue product read the way the catalogue reads its cache.
inline ProductModel productFromJson(const char* json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return ProductModel::fromJson(document.object());
}

// A list of promotions that tests set directly.
class FixedPromotions final : public state::StateNotifier<QList<Promotion>> {
public:
    FixedPromotions() : StateNotifier({}) {}
    void set(QList<Promotion> list) { setState(std::move(list)); }
};

// The real promotions holder, loading from a loopback back office on the fake clock. Its
// promotion gives `percent` off product 7 from `startsAt` ("HH:MM", local time) to the end of day.
struct LoadedPromotions {
    LoadedPromotions(FakeClock& clock, int percent, const QString& startsAt) {
        Q_UNUSED(clock);
        const QByteArray body = QStringLiteral(R"([{"id":4,"vid":"procent","procent":%1,"s_vremeni":"%2","po_vremya":"23:59","tovary":[7]}])")
                                    .arg(percent)
                                    .arg(startsAt)
                                    .toUtf8();
        server.setHandler([body](const RecordedRequest&) { return textReply(200, body); });
        notifier = std::make_unique<PromotionsNotifier>(api);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !notifier->state().isEmpty(); }, 20000)) << "promotions did not load";
    }
    ~LoadedPromotions() { notifier->dispose(); }

    ScriptedHttpServer server;
    ApiClient client{settingsFor(server.baseUrl())};
    PromotionsApi api{client};
    std::unique_ptr<PromotionsNotifier> notifier;
};

// Runs what the event loop has queued (the hand-over after a close).
inline void settleEvents() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace quenla::test
