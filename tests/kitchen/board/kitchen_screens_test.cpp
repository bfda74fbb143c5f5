// The controllers of the kitchen pairing screen and of the board screen, over the test's own
// router and stores, against the scripted server and the demo back office.
#include "presentation/screens/kitchen/kitchen_board_screen_controller.h"
#include "presentation/screens/kitchen/kitchen_card_view.h"
#include "presentation/screens/kitchen/kitchen_pairing_controller.h"

#include "core/constants/storage_keys.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "presentation/providers/kitchen_providers.h"
#include "presentation/providers/table_provider.h"
#include "support/api_settings.h"
#include "support/backoffice_process.h"
#include "support/log_capture.h"
#include "support/waits.h"
#include "support/recording_audio_out.h"
#include "support/scripted_http_server.h"
#include "ui/start/start_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

using test::ScriptedReply;

// Stands in for the display's keep-awake and logs calls in the order they come. Tests compare the
// whole list, so a missing, repeated or swapped hold and release fails as surely as an absent one.
class RecordingKeepAwake final : public KeepAwake {
public:
    void hold() override { calls.append(QStringLiteral("hold")); }
    void release() override { calls.append(QStringLiteral("release")); }
    QStringList calls;
};

// The HTTP settings and the socket settings get the same base address, so requests and live
// updates go to one server. The fixture below takes only the `api` part, for its own pairing call.
KitchenServer kdsServerAt(const QUrl& base) {
    ApiSettings api = test::settingsFor(base);
    api.connectTimeoutMs = 15000;
    api.receiveTimeoutMs = 15000;
    return KitchenServer{api, KitchenSocket::Settings{base, 200, 400}};
}

// A start rig whose kitchen server is given and whose display keeps a record.
struct KitchenRig : test::StartRig {
    // The overrides go in while the rig is being built, before a test creates a controller from
    // the container. `awake` has a default initializer, which runs before this body, so the
    // pointer handed over here is already set.
    explicit KitchenRig(const QUrl& server) {
        container.overrideWith(kitchenServerProvider, std::make_shared<KitchenServer>(kdsServerAt(server)));
        // The provider holds the base type while the rig keeps the derived pointer. Both own the
        // same object, so what the screen calls shows up in `awake->calls`.
        container.overrideWith(keepAwakeProvider, std::static_pointer_cast<KeepAwake>(awake));
    }
    std::shared_ptr<RecordingKeepAwake> awake = std::make_shared<RecordingKeepAwake>();
};

// Separates what the field shows from what may be sent. The text is upper-cased, stripped of
// characters such as commas and Cyrillic letters, and held to seven characters, with spaces and
// dashes counted. Connecting needs six code characters without the separators: "ab c-2d9" is kept
// as "AB C-2D", which leaves the five of ABC2D, so it can't connect. "abc2d9xyz" fails the other
// way with seven. "ABC1D9" has the right length but still can't connect, because the field accepts
// a 1 and a code does not.
TEST(KitchenPairingController, TheFieldKeepsWhatACodeCanHold) {
    const struct {
        const char* typed;
        const char* kept;
        bool can;
    } rows[] = {
        {"abc def", "ABC DEF", true},   {"abc-de", "ABC-DE", false},  {"ab c-2d9", "AB C-2D", false},
        {"абв2d9", "2D9", false},       {"ABC,2D9!", "ABC2D9", true}, {"abc2d9xyz", "ABC2D9X", false},
        {"abc1d9", "ABC1D9", false},    {"", "", false},
    };
    test::ScriptedHttpServer server;
    KitchenRig rig(server.baseUrl());
    KitchenPairingController controller(rig.container);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        controller.setCode(QString::fromUtf8(row.typed));
        EXPECT_EQ(controller.code(), QString::fromUtf8(row.kept));
        EXPECT_EQ(controller.canConnect(), row.can);
    }
    controller.setCode(QStringLiteral("abc-de"));
    controller.connectScreen();  // five characters: nothing is sent
    // Refused within the call: no attempt runs that could send later.
    EXPECT_EQ(runningDetachedTasks(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(controller.busy());
}

// One controller goes through four attempts in a row, so the test also shows that a failed attempt
// leaves it ready for the next. The replies 404, 429 and 503 must end in three different message
// keys; the fourth reply is a 200 that can't be read.
TEST(KitchenPairingController, OneAttemptAtATimeAndItsThreeRefusals) {
    test::ScriptedHttpServer server;
    KitchenRig rig(server.baseUrl());
    rig.router().go(paths::kitchenPairing);
    KitchenPairingController controller(rig.container);
    controller.setCode(QStringLiteral("abc 2d9"));
    const struct {
        ScriptedReply reply;
        const char* key;
    } rows[] = {
        {ScriptedReply::json(404, QJsonObject{}), "kuhnya.privyazka.nevernyjKod"},
        {ScriptedReply::json(429, QJsonObject{}), "kuhnya.privyazka.mnogoPopytok"},
        {ScriptedReply::json(503, QJsonObject{}), "kuhnya.privyazka.netSvyazi"},
    };
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // A copy, because the rows are const. The delay holds the answer back for 100 ms, so the
        // attempt is still open when the busy checks and the second tap are made.
        ScriptedReply slow = row.reply;
        slow.delayMs = 100;
        server.enqueue(slow);
        // Made before the attempt starts, so the signal can't be missed, and made anew in each
        // round, so a signal from the round before doesn't count.
        QSignalSpy ended(&controller, &KitchenPairingController::attemptEnded);
        controller.connectScreen();
        EXPECT_TRUE(controller.busy());
        EXPECT_FALSE(controller.canConnect());
        controller.connectScreen();  // a second tap while one runs
        ASSERT_TRUE(ended.wait(test::kWaitBoundMs));
        // The total grows by one per round: 1, 2, 3. Had the second tap sent something too, the
        // first round would already show 2.
        EXPECT_EQ(server.requests().size(), ++sent);
        // The space is for reading only: the field shows "ABC 2D9" while the body carries
        // "ABC2D9".
        EXPECT_EQ(server.requests().last().json(), (QJsonObject{{"kod", "ABC2D9"}}));
        EXPECT_EQ(controller.errorKey(), QString::fromUtf8(row.key));
        EXPECT_FALSE(controller.busy());
        EXPECT_TRUE(controller.canConnect());
        // A refusal leaves the typed code in place, so a retry needs no new typing.
        EXPECT_EQ(controller.code(), QStringLiteral("ABC 2D9"));
    }
    EXPECT_EQ(rig.router().location(), paths::kitchenPairing);
    EXPECT_FALSE(rig.storage.getKitchenKey());

    // An answer in a bad format only ends the attempt; the error goes to the error handling.
    test::LogCapture logs;
    // Here `ekran` is a plain string, where a readable answer has an object with `nazvanie`
    // inside. The reply carries a key as well, so the check below that nothing is stored proves a
    // half-read answer is not kept.
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"klyuch", "k"}, {"ekran", "Hot"}}));
    QSignalSpy ended(&controller, &KitchenPairingController::attemptEnded);
    controller.connectScreen();
    ASSERT_TRUE(ended.wait(test::kWaitBoundMs));
    EXPECT_FALSE(controller.busy());
    // The 503 round left its message key set; an empty one here shows that a new attempt clears
    // the old message.
    EXPECT_TRUE(controller.errorKey().isEmpty());
    EXPECT_TRUE(logs.contains("FormatException"));
    EXPECT_FALSE(rig.storage.getKitchenKey());
    // The controller, the rig and the server are locals that are destroyed at the closing brace,
    // so the test waits until no detached task is left running.
    EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, test::kWaitBoundMs));
}

// `klyuch` becomes the stored kitchen key and `ekran.nazvanie` the stored name. They are checked
// right after `attemptEnded`, so storage and route must both be up to date by the time the signal
// arrives.
TEST(KitchenPairingController, APairingStoresTheKeyAndTheNameAndOpensTheBoard) {
    test::ScriptedHttpServer server;
    KitchenRig rig(server.baseUrl());
    rig.router().go(paths::kitchenPairing);
    KitchenPairingController controller(rig.container);
    server.enqueue(ScriptedReply::json(200, QJsonObject{{"klyuch", "k-77"}, {"ekran", QJsonObject{{"nazvanie", "Bar"}}}}));
    controller.setCode(QStringLiteral("abc2d9"));
    QSignalSpy ended(&controller, &KitchenPairingController::attemptEnded);
    controller.connectScreen();
    ASSERT_TRUE(ended.wait(test::kWaitBoundMs));
    EXPECT_EQ(rig.storage.getKitchenKey(), QStringLiteral("k-77"));
    EXPECT_EQ(rig.storage.readString(storage_keys::kKitchenName), QStringLiteral("Bar"));
    EXPECT_EQ(rig.router().location(), paths::kitchen);
    // Pairing is what yields the key, so its own request goes out without an authorization header.
    EXPECT_TRUE(server.requests().at(0).header("Authorization").isEmpty());

    // Back leads to the login even from the board's route, which the pairing has just opened.
    controller.back();
    EXPECT_EQ(rig.router().location(), paths::login);
}

// The rows fix the order of choice. A table wins over number and kind, as the first row, with all
// three set, shows. Next come takeaway, delivery and QR, with the number added after a dot if
// there is one. Other kinds use the check text, and with no number the fallback. Long numbers keep
// their last five characters: T0001234567 gives 34567, while 42 stays whole.
TEST(KitchenCardView, Titles) {
    const auto card = [](std::optional<QString> table, std::optional<QString> number, std::optional<QString> kind) {
        KitchenCard c;
        c.table = std::move(table);
        c.ticketNumber = std::move(number);
        c.ticketKind = std::move(kind);
        return c;
    };
    const std::function<QString(const QString&)> ticketText = [](const QString& n) { return QStringLiteral("Check %1").arg(n); };
    const struct {
        KitchenCard card;
        QString title;
    } rows[] = {
        {card(QStringLiteral("12"), QStringLiteral("T0001234567"), QStringLiteral("takeaway")), tableDisplayName(QStringLiteral("12"))},
        {card(std::nullopt, QStringLiteral("T0001234567"), QStringLiteral("takeaway")), QStringLiteral("Takeaway · #34567")},
        {card(std::nullopt, std::nullopt, QStringLiteral("delivery")), QStringLiteral("Delivery")},
        {card(std::nullopt, QStringLiteral("42"), QStringLiteral("qr_service")), QStringLiteral("QR · #42")},
        {card(std::nullopt, QStringLiteral("T0001234567"), QStringLiteral("in_the_institution")), QStringLiteral("Check 34567")},
        {card(std::nullopt, std::nullopt, QStringLiteral("in_the_institution")), QStringLiteral("No number")},
        {card(std::nullopt, std::nullopt, std::nullopt), QStringLiteral("No number")},
    };
    // The labels are passed in as arguments, so the expected English words don't depend on the
    // current locale. The table row takes its expected title from `tableDisplayName` for the same
    // reason.
    for (const auto& row : rows)
        EXPECT_EQ(cardTitle(row.card, QStringLiteral("No number"), ticketText, QStringLiteral("Delivery"),
                                     QStringLiteral("QR"), QStringLiteral("Takeaway")),
                  row.title);
}

// Lines made here share the ticket "t", so `cardsOf` puts them on one card. The runner tells a
// later addition from the first order, and a negative quantity stands for a removal.
KitchenItem kdsLine(qint64 id, const char* runner, KitchenStatus status, double quantity = 1) {
    KitchenItem p;
    p.id = id;
    p.ticketUuid = QStringLiteral("t");
    p.runnerUuid = QString::fromUtf8(runner);
    p.status = status;
    p.quantity = quantity;
    p.name = QStringLiteral("Dish %1").arg(id);
    return p;
}

TEST(KitchenCardView, LabelsFooterAndTaps) {
    switchLocale(QStringLiteral("en_US"));
    KitchenItem changed = kdsLine(2, "r2", KitchenStatus::cooking);
    // One modifier for each kind of label: quantity 1 without the flag is plain, quantity 0 is
    // removed, and 2.5 with the flag is changed and shows its amount as ×2.5.
    changed.modifiers = {{QStringLiteral("Cheese"), 1, false}, {QStringLiteral("Olives"), 0, false},
                            {QStringLiteral("Feta"), 2.5, true}};
    changed.comment = QStringLiteral("no salt");
    const KitchenCard mixed = cardsOf({kdsLine(1, "r1", KitchenStatus::newItem), changed,
                                            kdsLine(3, "r2", KitchenStatus::cancelled, -1)}, std::nullopt).at(0);
    // 75 seconds become "01:15", and `Urgency::warn` reaches the view as the number 1.
    const QVariantMap view = cardForView(mixed, 75, Urgency::warn);
    EXPECT_EQ(view["timer"].toString(), QStringLiteral("01:15"));
    EXPECT_EQ(view["urgency"].toInt(), 1);
    EXPECT_EQ(view["footer"].toString(), QStringLiteral("ready"));
    EXPECT_EQ(view["footerIds"].toList(), (QVariantList{1, 2}));
    const QVariantList items = view["items"].toList();
    ASSERT_EQ(items.size(), 3);
    const QVariantMap first = items.at(0).toMap(), second = items.at(1).toMap(), third = items.at(2).toMap();
    EXPECT_FALSE(first["addition"].toBool());
    EXPECT_EQ(first["tapAction"].toInt(), int(KitchenAction::take));
    EXPECT_TRUE(second["addition"].toBool());  // a later runner's line
    EXPECT_TRUE(second["inWork"].toBool());
    EXPECT_EQ(second["tapAction"].toInt(), int(KitchenAction::ready));
    EXPECT_EQ(second["comment"].toString(), QStringLiteral("«no salt»"));
    QStringList modifiers;
    for (const QVariant& m : second["modifiers"].toList()) modifiers << m.toMap()["text"].toString() + u'|' + m.toMap()["kind"].toString();
    EXPECT_EQ(modifiers, (QStringList{QStringLiteral("+ Cheese|plain"),
                                      QStringLiteral("+ Olives — ") + translate("kuhnya.kartochka.dobavkaSnyata") + QStringLiteral("|removed"),
                                      QStringLiteral("+ Feta ×2.5 — ") + translate("kuhnya.kartochka.dobavkaIzmenena") + QStringLiteral("|changed")}));
    EXPECT_FALSE(third["addition"].toBool());  // a removal is no addition
    EXPECT_TRUE(third["cancelled"].toBool());
    // The view writes -1 where `tapAction` returns nothing, since the map holds a plain number.
    // The quantity of -1 is shown without its sign, as "1×".
    EXPECT_EQ(third["tapAction"].toInt(), -1);
    EXPECT_EQ(third["quantity"].toString(), QStringLiteral("1×"));

    const KitchenCard takenOff = cardsOf({kdsLine(1, "r1", KitchenStatus::cancelled, -1),
                                               kdsLine(2, "r1", KitchenStatus::cancelled, -2)}, std::nullopt).at(0);
    const QVariantMap off = cardForView(takenOff, 0, Urgency::norm);
    EXPECT_EQ(off["cancelledLine"].toString(), translate("kuhnya.doska.snyatoSZakaza"));
    EXPECT_EQ(off["footer"].toString(), QStringLiteral("clear"));
    EXPECT_EQ(off["footerIds"].toList(), (QVariantList{1, 2}));
    // A cancelled quantity of 2 reads as a cancelled order, whereas the quantities -1 and -2 above
    // read as taken off the order.
    const KitchenCard cancelled = cardsOf({kdsLine(1, "r1", KitchenStatus::cancelled, 2)}, std::nullopt).at(0);
    const QVariantMap one = cardForView(cancelled, 0, Urgency::norm);
    EXPECT_EQ(one["cancelledLine"].toString(), translate("kuhnya.doska.zakazOtmenyon"));
    EXPECT_TRUE(one["footer"].toString().isEmpty());  // one cancelled item: only its own button

    EXPECT_EQ(tapAction(KitchenStatus::ready), std::nullopt);
    EXPECT_EQ(tapAction(KitchenStatus::cancelled), std::nullopt);
}

// The board screen against the demo back office.
class KitchenBoardScreen : public ::testing::Test {
protected:
    // One back office process serves the whole suite, so its state outlives a single test; `SetUp`
    // resets it for that reason.
    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice->start());
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }
    // The order matters. The reset comes first, so an unpairing done by an earlier test doesn't
    // carry over. The pairing then yields a real key, which must be stored before a screen starts,
    // because a board without a key leaves for the pairing route.
    void SetUp() override {
        backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"reset", true}});
        KitchenApi api({}, kdsServerAt(backoffice->baseUrl()).api);
        const auto paired = test::run(api.pair(QStringLiteral("ABC2D9")));
        ASSERT_TRUE(paired.value);
        key = paired.value->key;
        rig.storage.saveKitchenKey(key);
        rig.router().go(paths::kitchen);
    }

    static test::BackofficeProcess* backoffice;
    // Built anew for each test. The pointer can be followed here because GoogleTest runs
    // `SetUpTestSuite` before it constructs the first fixture object.
    KitchenRig rig{backoffice->baseUrl()};
    test::RecordingAudioOut speaker;
    QString key;
};
test::BackofficeProcess* KitchenBoardScreen::backoffice = nullptr;

TEST_F(KitchenBoardScreen, ShowsTheBoardKeepsTheDisplayAwakeAndStoresItsSettings) {
    // These widths fit a division by 340 rounded down, with at least one column: 339 would give 0
    // but yields 1, 692 gives 2, and 3000 / 340 is about 8.8, which gives 8.
    EXPECT_EQ(KitchenBoardScreenController::columns(339), 1);
    EXPECT_EQ(KitchenBoardScreenController::columns(340), 1);
    EXPECT_EQ(KitchenBoardScreenController::columns(692), 2);
    EXPECT_EQ(KitchenBoardScreenController::columns(1020), 3);
    EXPECT_EQ(KitchenBoardScreenController::columns(1400), 4);
    EXPECT_EQ(KitchenBoardScreenController::columns(3000), 8);

    rig.prefs.setString(storage_keys::kKitchenWorkshop, QStringLiteral("7"));  // a workshop the screen has not
    // Not a number, so the volume falls back to 100 below, just as the unknown workshop falls back
    // to -1. Both values are stored before the screen exists, so it meets them on its start.
    rig.prefs.setString(storage_keys::kKitchenVolume, QStringLiteral("loud"));
    {
        // The inner scope ends the screen's life before the test does: its destruction must add
        // the "release" checked after the block.
        KitchenBoardScreenController screen(rig.container);
        screen.start();
        EXPECT_EQ(rig.awake->calls, (QStringList{"hold"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.hasBoard(); }, test::kWaitBoundMs));
        EXPECT_EQ(screen.volume(), 100);
        EXPECT_EQ(screen.name(), QStringLiteral("Hot kitchen"));
        EXPECT_EQ(screen.activeWorkshopId(), -1);
        // The count without a workshop filter, kept as the baseline that the filtered board must
        // fall below.
        const int all = screen.cards().size();
        EXPECT_GT(all, 1);
        EXPECT_GT(screen.ready()->count(), 0);
        // The cards are built off the screens' thread and shown when done.
        screen.setWorkshop(2);
        EXPECT_EQ(screen.activeWorkshopId(), 2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen.cards().size() < all; }, test::kWaitBoundMs));
        EXPECT_EQ(rig.prefs.getString(storage_keys::kKitchenWorkshop), QStringLiteral("2"));
        screen.setWorkshop(-1);
        // -1 means no filter, and the preference then reads back as empty, not as "-1".
        EXPECT_EQ(rig.prefs.getString(storage_keys::kKitchenWorkshop), QString());

        screen.setVolume(40);
        EXPECT_EQ(rig.prefs.getString(storage_keys::kKitchenVolume), QStringLiteral("40"));
        screen.testChime();
        ASSERT_EQ(speaker.played.size(), 1);
        // The screen's volume runs to 100 and the audio output's to 1, so 40 is played at 0.4.
        EXPECT_DOUBLE_EQ(speaker.played.at(0).volume, 0.4);

        // A cook's tap on a new item.
        QVariantMap item;
        for (const QVariant& c : screen.cards())
            for (const QVariant& i : c.toMap()["items"].toList())
                if (item.isEmpty() && i.toMap()["tapAction"].toInt() == int(KitchenAction::take)) item = i.toMap();
        ASSERT_FALSE(item.isEmpty());
        screen.act({item["id"]}, item["tapAction"].toInt());
        // Looks the item up by id on every call, because the cards are rebuilt and the copy in
        // `item` keeps its old state. An item that is gone counts as not in work.
        const auto inWork = [&] {
            for (const QVariant& c : screen.cards())
                for (const QVariant& i : c.toMap()["items"].toList())
                    if (i.toMap()["id"] == item["id"]) return i.toMap()["inWork"].toBool();
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(inWork, test::kWaitBoundMs));  // applied here before the back office answers
        // The action and the read after it have ended: the back office has answered.
        EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, test::kWaitBoundMs));
        // Checked again after the answer, since a read that brought back the old state would undo
        // the change made in advance.
        EXPECT_TRUE(inWork());
    }
    // Exactly one pair: changing the workshop, the volume or an item neither holds the display
    // again nor lets it go early.
    EXPECT_EQ(rig.awake->calls, (QStringList{"hold", "release"}));
    EXPECT_EQ(rig.router().location(), paths::kitchen);
    EXPECT_TRUE(QTest::qWaitFor([] { return runningDetachedTasks() == 0; }, test::kWaitBoundMs));
}

// Unpairing from the till takes effect within the call, so the key and the route are checked
// without waiting. The route is the plain pairing path, unlike the one in the next test.
TEST_F(KitchenBoardScreen, UnpairingForgetsTheKey) {
    {
        KitchenBoardScreenController screen(rig.container);
        screen.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.hasBoard(); }, test::kWaitBoundMs));
        screen.disconnectScreen(false);
        EXPECT_FALSE(rig.storage.getKitchenKey());
        EXPECT_EQ(rig.router().location(), paths::kitchenPairing);
    }
    // Without a key the board sends the till to the pairing, without the notice.
    rig.router().go(paths::kitchen);
    KitchenBoardScreenController screen(rig.container);
    screen.start();
    EXPECT_EQ(rig.router().location(), paths::kitchenPairing);
    // The start is given up before the screen counts as started, and the route has already changed
    // when the call returns.
    EXPECT_FALSE(screen.started());
}

TEST_F(KitchenBoardScreen, AnUnpairingByTheBackOfficeLeadsToThePairingWithItsNotice) {
    KitchenBoardScreenController screen(rig.container);
    screen.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.hasBoard(); }, test::kWaitBoundMs));
    // Drops the key on the back office's side only. The till still has it stored and shows its
    // board, so the tap below is made by a screen that believes it is paired.
    backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"unpair", key}});
    const QVariantMap card = screen.cards().at(0).toMap();
    screen.act(card["footerIds"].toList(), int(KitchenAction::ready));
    // Waits for any change of route and compares afterwards, so a wrong target shows up as a
    // readable mismatch and not as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.router().location() != paths::kitchen; }, test::kWaitBoundMs));
    EXPECT_EQ(rig.router().location(), paths::kitchenPairing + QStringLiteral("?otvyazan=1"));
    EXPECT_FALSE(rig.storage.getKitchenKey());
}

}  // namespace
}  // namespace quenla
