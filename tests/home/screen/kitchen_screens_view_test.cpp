// The kitchen screens as a cook sees them: the pairing screen in its three states and the board
// with cards of each urgency, its volume dialog and its finished items, in light, dark and
// Arabic, at a phone's and a desk's width; readable and inside the window.
#include "dialog_rig.h"
#include "support/backoffice_process.h"
#include "support/kitchen_boards.h"
#include "support/long_lists.h"
#include "support/recording_audio_out.h"
#include "support/waits.h"

#include "core/localization/localization.h"
#include "core/routing/app_router.h"
#include "data/datasources/remote/kitchen_api.h"
#include "presentation/providers/kitchen_providers.h"
#include "presentation/providers/start_providers.h"
#include "presentation/screens/kitchen/kitchen_board_screen_controller.h"
#include "presentation/screens/kitchen/kitchen_pairing_controller.h"

#include <QJsonObject>
#include <QQmlComponent>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla {
namespace {

class KdsViewKeepAwake final : public KeepAwake {
public:
    void hold() override { ++held; }
    void release() override { --held; }
    int held = 0;
};

// The dialog rig with the kitchen server given and a screen of the kitchen shown at its path.
struct KdsViewRig : test::DialogRig {
    KdsViewRig(QSize size, bool dark, const QUrl& server) : DialogRig(size, dark) {
        ApiSettings api = test::settingsFor(server);
        container.overrideWith(kitchenServerProvider,
                               std::make_shared<KitchenServer>(KitchenServer{api, KitchenSocket::Settings{server, 200, 400}}));
        container.overrideWith(keepAwakeProvider, std::static_pointer_cast<KeepAwake>(awake));
        container.overrideWith(storageServiceProvider, detail::borrowed(storage()));
        test::mirrorLikeTheRootView(view);
    }
    void show(const QString& path, const char* file, bool unpaired = false) {
        container.read(routerProvider).go(path);
        QQmlComponent component(view.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quenla/") + QLatin1String(file)));
        screen.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(screen) << component.errorString().toStdString();
        screen->setProperty("unpaired", unpaired);
        screen->setParentItem(root.get());
        screen->setSize(view.size());
    }
    void inspect(const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QStringList faults = test::settledScreenFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ":\n" << faults.join(u'\n').toStdString();
        shot(name);
    }
    // The screen's popup of this name.
    QObject* popup(const char* name) const { return screen ? screen->findChild<QObject*>(QString::fromLatin1(name)) : nullptr; }
    ~KdsViewRig() { screen.reset(); }

    std::shared_ptr<KdsViewKeepAwake> awake = std::make_shared<KdsViewKeepAwake>();
    std::unique_ptr<QQuickItem> screen;
};

TEST(KitchenScreenLooks, PairingInEveryLook) {
    test::ScriptedHttpServer refusing;
    refusing.setHandler([](const test::RecordedRequest&) { return test::ScriptedReply::json(404, QJsonObject{}); });
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            const QString suffix = QStringLiteral("%1_%2").arg(look.name).arg(width);
            KdsViewRig rig({width, 720}, look.dark, refusing.baseUrl());
            rig.show(paths::kitchenPairing, "KitchenPairingScreen.qml");
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_FALSE(rig.item("kitchenUnpairedNotice"));
            rig.inspect(QStringLiteral("kitchen_pairing_empty_") + suffix);

            auto* controller = rig.screen->findChild<KitchenPairingController*>();
            ASSERT_TRUE(controller);
            controller->setCode(QStringLiteral("abc 2d9"));
            controller->connectScreen();
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenCodeError") != nullptr; }, test::kWaitBoundMs));
            EXPECT_EQ(rig.item("kitchenCodeError")->property("text").toString(), translate("kuhnya.privyazka.nevernyjKod"));
            rig.inspect(QStringLiteral("kitchen_pairing_error_") + suffix);

            KdsViewRig unpaired({width, 720}, look.dark, refusing.baseUrl());
            unpaired.show(paths::kitchenPairing, "KitchenPairingScreen.qml", true);
            ASSERT_TRUE(unpaired.item("kitchenUnpairedNotice"));
            unpaired.inspect(QStringLiteral("kitchen_pairing_unpaired_") + suffix);
        }
    }
    switchLocale(kFallbackLocale);
}

class KitchenBoardLooks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        backoffice = new test::BackofficeProcess;
        backoffice->setArguments({QStringLiteral("--test-hooks")});
        ASSERT_TRUE(backoffice->start());
    }
    static void TearDownTestSuite() {
        delete backoffice;
        backoffice = nullptr;
    }
    static QString pair() {
        backoffice->hook("POST", QStringLiteral("kds"), QJsonObject{{"reset", true}});
        KitchenApi api({}, test::settingsFor(backoffice->baseUrl()));
        const auto paired = test::run(api.pair(QStringLiteral("ABC2D9")));
        return paired.value ? paired.value->key : QString();
    }
    static test::BackofficeProcess* backoffice;
    test::RecordingAudioOut speaker;
};
test::BackofficeProcess* KitchenBoardLooks::backoffice = nullptr;

TEST_F(KitchenBoardLooks, TheBoardItsDialogsAndATap) {
    for (const test::Look& look : test::kLooks) {
        switchLocale(look.locale);
        for (const int width : {360, 1280}) {
            const QString suffix = QStringLiteral("%1_%2").arg(look.name).arg(width);
            KdsViewRig rig({width, 720}, look.dark, backoffice->baseUrl());
            rig.storage().saveKitchenKey(pair());
            rig.show(paths::kitchen, "KitchenBoardScreen.qml");
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenCard") != nullptr; }, test::kWaitBoundMs));
            EXPECT_EQ(rig.awake->held, 1);
            rig.inspect(QStringLiteral("kitchen_board_%1_%2").arg(width).arg(look.name));

            auto* controller = rig.screen->findChild<KitchenBoardScreenController*>();
            ASSERT_TRUE(controller);
            if (width == 1280) {
                // Three columns of cards at 1280.
                QQuickItem* card = rig.item("kitchenCard");
                EXPECT_NEAR(card->width(), (1280 - 4 * 12) / 3.0, 1);
            }

            QMetaObject::invokeMethod(rig.item("kitchenVolumeButton"), "clicked");
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenVolumeValue") != nullptr; }, test::kWaitBoundMs));
            rig.inspect(QStringLiteral("kitchen_volume_%1_%2").arg(look.name).arg(width));
            QMetaObject::invokeMethod(rig.item("kitchenMuteButton"), "clicked");
            EXPECT_EQ(controller->volume(), 0);
            EXPECT_EQ(rig.storage().readString(QStringLiteral("kuhnya_gromkost")), QStringLiteral("0"));
            QMetaObject::invokeMethod(rig.item("kitchenMuteButton"), "clicked");
            EXPECT_EQ(controller->volume(), 100);
            QTest::keyClick(&rig.view, Qt::Key_Escape);
            ASSERT_TRUE(rig.popup("kitchenVolumeDialog"));
            ASSERT_TRUE(test::waitClosed(rig.popup("kitchenVolumeDialog")));

            QMetaObject::invokeMethod(rig.item("kitchenFinishedButton"), "clicked");
            rig.inspect(QStringLiteral("kitchen_finished_%1_%2").arg(look.name).arg(width));
            QTest::keyClick(&rig.view, Qt::Key_Escape);
            ASSERT_TRUE(rig.popup("kitchenFinishedSheet"));
            ASSERT_TRUE(test::waitClosed(rig.popup("kitchenFinishedSheet")));

            if (width == 360 && look.dark) {
                // A tap on a new dish takes it.
                QQuickItem* item = rig.item("kitchenItem_9002");  // a new dish of the late card
                ASSERT_TRUE(item);
                QQuickItem* line = test::findShown(item, QStringLiteral("kitchenItemTap"));
                ASSERT_TRUE(line);
                EXPECT_TRUE(line->isEnabled());
                const QPointF centre = line->mapToScene(QPointF(line->width() / 2, line->height() / 2));
                ASSERT_LT(centre.y(), rig.view.height());
                QTest::mouseClick(&rig.view, Qt::LeftButton, {}, centre.toPoint());
                ASSERT_TRUE(QTest::qWaitFor([&] {
                    for (const QVariant& c : controller->cards())
                        for (const QVariant& i : c.toMap()["items"].toList())
                            if (i.toMap()["id"].toInt() == 9002) return i.toMap()["inWork"].toBool();
                    return false;
                }, test::kWaitBoundMs));
            }
        }
    }
    switchLocale(kFallbackLocale);
}

// The items of this name in the tree drawn from `from`, shown or not.
QList<QQuickItem*> namedIn(QQuickItem* from, const QString& name) {
    QList<QQuickItem*> out;
    if (!from) return out;
    if (from->objectName() == name) out << from;
    for (QQuickItem* child : from->childItems()) out << namedIn(child, name);
    return out;
}

// A board of 2 000 dishes opens as one of a screenful does: the cards are built off the
// screens' thread and only those in sight are made; the last card is reached by scrolling and
// its dishes are tapped there; a long card comes in parts, the last with the card's footer.
TEST(KitchenBoardOfThousands, OnlyTheCardsInSightAreMade) {
    constexpr int kDishes = 2000;
    test::ScriptedHttpServer kitchen;
    // The last ticket holds 20 dishes: a card too long for the screen, it comes in parts.
    const QJsonObject board = test::kitchenBoardOf(kDishes, 20);
    kitchen.setHandler([&board](const test::RecordedRequest& r) {
        if (r.path.endsWith(QStringLiteral("/kds/board"))) return test::ScriptedReply::json(200, board);
        return test::ScriptedReply::json(200, QJsonObject{});
    });
    switchLocale(QStringLiteral("en_US"));
    KdsViewRig rig({1280, 720}, false, kitchen.baseUrl());
    rig.storage().saveKitchenKey(QStringLiteral("k-large"));
    rig.show(paths::kitchen, "KitchenBoardScreen.qml");
    ASSERT_FALSE(HasFatalFailure());
    auto* controller = rig.screen->findChild<KitchenBoardScreenController*>();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenCard") != nullptr; }, test::kWaitBoundMs));
    // 495 cards of four, one of 20 in three parts.
    EXPECT_EQ(controller->cardCount(), 496);
    EXPECT_EQ(controller->board()->pieceCount(), 498);
    const auto made = [&] { return namedIn(rig.screen.get(), QStringLiteral("kitchenCard")).size(); };
    EXPECT_LT(made(), 60) << "cards made for a screen of three columns";
    rig.inspect(QStringLiteral("kitchen_board_2000"));

    // The end of the board: the long card's parts, the last with the footer for all its dishes.
    auto* cards = qobject_cast<QQuickItem*>(rig.item("kitchenCards"));
    ASSERT_TRUE(cards);
    QMetaObject::invokeMethod(cards, "positionViewAtEnd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenItem_101999") != nullptr; }, test::kWaitBoundMs));
    EXPECT_LT(made(), 60);
    QStringList parts;
    for (QQuickItem* part : namedIn(rig.screen.get(), QStringLiteral("kitchenCardPart")))
        if (part->isVisible()) parts << part->property("text").toString();
    parts.sort();
    EXPECT_EQ(parts, (QStringList{"Part 1 of 3", "Part 2 of 3", "Part 3 of 3"}));
    const QVariantMap last = controller->cards().last().toMap();
    EXPECT_EQ(last["footer"].toString(), QStringLiteral("ready"));
    EXPECT_EQ(last["footerIds"].toList().size(), 20);
    EXPECT_TRUE(controller->cards().at(controller->cards().size() - 2).toMap()["footer"].toString().isEmpty());
    rig.inspect(QStringLiteral("kitchen_board_2000_end"));

    // A tap on the last dish is a cook's action on it.
    QQuickItem* tap = test::findShown(rig.item("kitchenItem_101999"), QStringLiteral("kitchenItemTap"));
    ASSERT_TRUE(tap);
    const qsizetype before = kitchen.requests().size();
    QTest::mouseClick(&rig.view, Qt::LeftButton, {}, tap->mapToScene(QPointF(tap->width() / 2, tap->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (qsizetype i = before; i < kitchen.requests().size(); ++i)
            if (kitchen.requests().at(i).path.endsWith(QStringLiteral("/kds/items/status"))) return true;
        return false;
    }, test::kWaitBoundMs));
    switchLocale(kFallbackLocale);
}

// The board's long lists open with a thousand rows as with a few: the workshops' chips (a line
// that scrolls sideways) and the modifiers of one dish (scrolling within its line) make only
// those in sight, and the last is reached by scrolling, on a desk and a phone.
TEST(KitchenBoardOfThousands, TheWorkshopsAndADishsModifiersMakeOnlyThoseInSight) {
    constexpr int kRows = 1000;
    const struct Case {
        const char* name;
        std::function<void(KitchenBoard&)> fill;
        // The view, under the item of this name (the screen for none).
        const char* under;
        const char* view;
        const char* prefix;
    } cases[] = {
        {"the workshops",
         [](KitchenBoard& board) {
             for (int k = 0; k < kRows; ++k) board.screen.workshops << KitchenWorkshop{k + 1, QStringLiteral("Workshop %1").arg(k + 1)};
         },
         nullptr, "kitchenWorkshops", "kitchenWorkshop_"},
        {"a dish's modifiers",
         [](KitchenBoard& board) {
             board.items[0].modifiers.clear();
             for (int k = 0; k < kRows; ++k) board.items[0].modifiers << KitchenModifier{QStringLiteral("Extra %1").arg(k), 1, false};
         },
         "kitchenItem_100000", "kitchenItemModifiers", "kitchenModifier_"},
    };
    switchLocale(QStringLiteral("en_US"));
    for (const Case& c : cases) {
        for (const int width : {1280, 360}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QString::fromLatin1(c.name)).arg(width).toStdString());
            KitchenBoard board = test::kitchenBoardWith(8);
            c.fill(board);
            const QJsonObject answer = board.toJson();
            test::ScriptedHttpServer kitchen;
            kitchen.setHandler([&answer](const test::RecordedRequest& r) {
                if (r.path.endsWith(QStringLiteral("/kds/board"))) return test::ScriptedReply::json(200, answer);
                return test::ScriptedReply::json(200, QJsonObject{});
            });
            KdsViewRig rig({width, 720}, false, kitchen.baseUrl());
            rig.storage().saveKitchenKey(QStringLiteral("k-long"));
            rig.show(paths::kitchen, "KitchenBoardScreen.qml");
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(QTest::qWaitFor([&] { return rig.item("kitchenCard") != nullptr; }, test::kWaitBoundMs));
            QQuickItem* under = c.under ? rig.item(c.under) : rig.screen.get();
            ASSERT_TRUE(under);
            EXPECT_LT(test::madeUnder(under, QString::fromLatin1(c.prefix)), 80) << "rows made for one screen";
            QQuickItem* view = test::findShown(under, QString::fromLatin1(c.view));
            ASSERT_TRUE(view) << "no list view";
            EXPECT_TRUE(test::makesOnlyRowsInSight(view, 80));
            rig.inspect(QStringLiteral("kitchen_long_%1_%2").arg(QString::fromLatin1(c.view)).arg(width));
        }
    }
    switchLocale(kFallbackLocale);
}

}  // namespace
}  // namespace quenla
