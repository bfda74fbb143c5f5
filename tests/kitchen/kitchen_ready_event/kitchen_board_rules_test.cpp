#include "core/errors/exceptions.h"
#include "data/datasources/remote/kitchen_api.h"
#include "data/models/kitchen_board.h"
#include "domain/kitchen/kitchen_rules.h"
#include "services/audio/kitchen_chime.h"
#include "support/log_capture.h"
#include "support/recording_audio_out.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

namespace quenla {
namespace {

QJsonObject boardJson(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

const KitchenScreen kScreen{1, QStringLiteral("Hot"), 10, 20, {}};

KitchenItem item(qint64 id, const char* ticket, const char* runner, const char* sent,
                   KitchenStatus status = KitchenStatus::newItem, std::optional<qint64> workshop = 1) {
    KitchenItem p;
    p.id = id;
    p.ticketUuid = QString::fromUtf8(ticket);
    p.runnerUuid = QString::fromUtf8(runner);
    p.sentAt = QString::fromUtf8(sent);
    p.status = status;
    p.workshop = workshop;
    p.quantity = 1;
    p.name = QStringLiteral("Dish %1").arg(id);
    return p;
}

QList<qint64> idsOf(const QList<KitchenItem>& items) {
    QList<qint64> ids;
    for (const KitchenItem& p : items) ids.append(p.id);
    return ids;
}

TEST(KitchenBoardRead, ReadsTheBoardByItsRules) {
    const KitchenBoard board = KitchenBoard::fromJson(boardJson(R"({
        "ekran": {"id": 3, "nazvanie": 5, "preduprezhdenie": "10", "ceha": [{"id": 1, "nazvanie": "Hot"}, 7]},
        "sejchas": "2024-05-01T12:00:00Z",
        "pozicii": [
          {"id": "12", "runnerUuid": "r1", "ticketUuid": "t1", "ceh": 2.7, "kolichestvo": "2.5", "status": "COOKING",
           "gotovo": null, "otpravleno": "2024-05-01T11:50:00Z", "kommentarijBegunka": "  ", "nazvanie": 42,
           "vesovoj": "true", "nomerCheka": 123, "stol": " 5 ", "modifikatory": [{"nazvanie": "Cheese", "kolichestvo": "x", "izmeneno": true}, "bad"]},
          "not an item",
          {"id": 13, "status": "ready", "gotovo": "2024-05-01T11:59:00Z", "ceh": null, "kolichestvo": -2}
        ],
        "nedavnoGotovye": {"id": 1}
    })"));
    EXPECT_EQ(board.screen.id, 3);
    EXPECT_EQ(board.screen.name, QStringLiteral("5"));
    EXPECT_EQ(board.screen.warnMinutes, 10);
    EXPECT_EQ(board.screen.lateMinutes, 0);
    ASSERT_EQ(board.screen.workshops.size(), 1);
    EXPECT_EQ(board.serverNow, QStringLiteral("2024-05-01T12:00:00Z"));
    ASSERT_EQ(board.items.size(), 2);
    const KitchenItem& first = board.items.at(0);
    EXPECT_EQ(first.id, 12);
    EXPECT_EQ(first.workshop, 2);
    EXPECT_EQ(first.quantity, 2.5);
    EXPECT_EQ(first.status, KitchenStatus::newItem);  // capitals are not the wire name
    EXPECT_EQ(first.ready, std::nullopt);
    EXPECT_EQ(first.runnerComment, std::nullopt);
    EXPECT_EQ(first.name, QStringLiteral("42"));
    EXPECT_FALSE(first.weighed);
    EXPECT_EQ(first.ticketNumber, QStringLiteral("123"));
    EXPECT_EQ(first.table, QStringLiteral("5"));
    ASSERT_EQ(first.modifiers.size(), 1);
    EXPECT_EQ(first.modifiers.at(0), (KitchenModifier{QStringLiteral("Cheese"), 0, true}));
    const KitchenItem& second = board.items.at(1);
    EXPECT_EQ(second.status, KitchenStatus::ready);
    EXPECT_EQ(second.ready, QStringLiteral("2024-05-01T11:59:00Z"));
    EXPECT_EQ(second.workshop, std::nullopt);
    EXPECT_EQ(second.quantity, -2);
    EXPECT_TRUE(second.runnerUuid.isEmpty());
    EXPECT_TRUE(board.recentlyReady.isEmpty());
}

TEST(KitchenBoardRead, AnUnreadableBoardFailsAsAWhole) {
    for (const char* text : {R"({"pozicii": []})", R"({"ekran": null})", R"({"ekran": [1]})",
                             R"({"ekran": {}, "pozicii": [{"id": 1, "gotovo": 5}]})",
                             R"({"ekran": {}, "nedavnoGotovye": [{"id": 1, "gotovo": false}]})"}) {
        EXPECT_THROW(KitchenBoard::fromJson(boardJson(text)), FormatException) << text;
    }
    EXPECT_NO_THROW(KitchenBoard::fromJson(boardJson(R"({"ekran": {}, "pozicii": [{"gotovo": "later"}]})")));
}

TEST(KitchenBoardRead, TimesWithoutAZoneAreLocal) {
    EXPECT_EQ(kitchenMs(QStringLiteral("2024-05-01T12:00:00Z")), 1714564800000);
    // The tests run in Kyiv, three hours ahead of UTC in May.
    EXPECT_EQ(kitchenMs(QStringLiteral("2024-05-01T15:00:00")), 1714564800000);
    EXPECT_EQ(kitchenMs(QStringLiteral("2024-05-01T14:00:00.250+02:00")), 1714564800250);
    EXPECT_EQ(kitchenMs(QStringLiteral("soon")), 0);
    EXPECT_EQ(kitchenMs(QString()), 0);
}

TEST(KitchenCards, GroupByTicketThenRunnerEarliestFirst) {
    const QList<KitchenItem> items{
        item(7, "t2", "r3", "2024-05-01T11:55:00Z"),
        item(5, "t1", "r2", "2024-05-01T11:56:00Z"),  // a later addition to t1
        item(4, "t1", "r1", "2024-05-01T11:50:00Z"),
        item(3, "", "r4", "2024-05-01T11:50:00Z"),
        item(9, "", "r4", "2024-05-01T11:52:00Z"),
        item(2, "", "", "2024-05-01T11:58:00Z"),
        item(1, "", "", "2024-05-01T11:59:00Z"),
        item(8, "t3", "r3", "2024-05-01T11:55:00Z"),  // another ticket in runner r3
    };
    const QList<KitchenCard> cards = cardsOf(items, std::nullopt);
    ASSERT_EQ(cards.size(), 5);
    // Equal times go by the id of the first item: r4's card (3) before t1's (4).
    EXPECT_EQ(idsOf(cards.at(0).items), (QList<qint64>{3, 9}));
    EXPECT_EQ(idsOf(cards.at(1).items), (QList<qint64>{4, 5}));
    EXPECT_EQ(cards.at(1).runnerUuid, QStringLiteral("r1"));
    EXPECT_EQ(idsOf(cards.at(2).items), (QList<qint64>{7}));
    EXPECT_EQ(idsOf(cards.at(3).items), (QList<qint64>{8}));
    EXPECT_EQ(idsOf(cards.at(4).items), (QList<qint64>{2, 1}));
}

TEST(KitchenCards, WorkshopFilterCommentsAndCancelledCards) {
    QList<KitchenItem> items{item(1, "t1", "r1", "2024-05-01T11:50:00Z"),
                               item(2, "t1", "r1", "2024-05-01T11:51:00Z", KitchenStatus::newItem, 2),
                               item(3, "t1", "r2", "2024-05-01T11:52:00Z", KitchenStatus::newItem, std::nullopt),
                               item(4, "t1", "r2", "2024-05-01T11:53:00Z"),
                               item(5, "t1", "r3", "2024-05-01T11:54:00Z")};
    items[1].runnerComment = QStringLiteral("hurry");
    items[2].runnerComment = QStringLiteral("no salt");
    items[3].runnerComment = QStringLiteral("hurry");
    items[4].runnerComment = QStringLiteral("no salt");
    const QList<KitchenCard> all = cardsOf(items, std::nullopt);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.at(0).runnerComment, QStringLiteral("hurry · no salt"));
    EXPECT_FALSE(all.at(0).allCancelled);

    const QList<KitchenCard> hot = cardsOf(items, 1);
    ASSERT_EQ(hot.size(), 1);
    EXPECT_EQ(idsOf(hot.at(0).items), (QList<qint64>{1, 4, 5}));  // no workshop: dropped
    EXPECT_EQ(hot.at(0).runnerComment, QStringLiteral("hurry · no salt"));
    EXPECT_TRUE(cardsOf(items, 9).isEmpty());

    const QList<KitchenCard> cancelled =
        cardsOf({item(1, "t1", "r1", "", KitchenStatus::cancelled), item(2, "t1", "r1", "", KitchenStatus::cancelled)}, std::nullopt);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled.at(0).allCancelled);
    EXPECT_EQ(cancelledIds(cancelled.at(0)), (QList<qint64>{1, 2}));
    EXPECT_TRUE(unfinishedIds(cancelled.at(0)).isEmpty());
}

TEST(KitchenCards, UrgencyByTheScreensThresholds) {
    const qint64 t = kitchenMs(QStringLiteral("2024-05-01T12:00:00Z"));
    const struct {
        const char* sent;
        KitchenStatus status;
        Urgency expected;
        qint64 seconds;
    } rows[] = {
        {"2024-05-01T11:50:01Z", KitchenStatus::newItem, Urgency::norm, 599},
        {"2024-05-01T11:50:00Z", KitchenStatus::newItem, Urgency::warn, 600},
        {"2024-05-01T11:40:00Z", KitchenStatus::cooking, Urgency::late, 1200},
        {"2024-05-01T12:05:00Z", KitchenStatus::newItem, Urgency::norm, 0},       // sent after T
        {"2024-05-01T10:00:00Z", KitchenStatus::cancelled, Urgency::norm, 7200},  // all cancelled
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent);
        const KitchenCard card = cardsOf({item(1, "t", "r", row.sent, row.status)}, std::nullopt).at(0);
        EXPECT_EQ(urgencyOf(card, t, kScreen), row.expected);
        EXPECT_EQ(secondsElapsed(card, t), row.seconds);
    }
    const KitchenCard mixed = cardsOf({item(1, "t", "r", "2024-05-01T11:40:00Z", KitchenStatus::cancelled),
                                            item(2, "t", "r", "2024-05-01T11:40:00Z")}, std::nullopt).at(0);
    EXPECT_EQ(urgencyOf(mixed, t, kScreen), Urgency::late);
    const KitchenCard fresh = cardsOf({item(1, "t", "r", "2024-05-01T12:00:00Z")}, std::nullopt).at(0);
    EXPECT_EQ(urgencyOf(fresh, t, KitchenScreen{1, {}, 0, 0, {}}), Urgency::late);   // late is tested first
    EXPECT_EQ(urgencyOf(fresh, t, KitchenScreen{1, {}, 0, 5, {}}), Urgency::warn);
}

TEST(KitchenCards, NewUnfinishedAndActiveWorkshop) {
    const QList<KitchenItem> items{item(1, "t", "r", "", KitchenStatus::newItem), item(2, "t", "r", "", KitchenStatus::cooking),
                                     item(3, "t", "r", "", KitchenStatus::newItem), item(4, "t", "r", "", KitchenStatus::cancelled)};
    EXPECT_EQ(newItemIds({1}, items), (QList<qint64>{3}));
    EXPECT_EQ(newItemIds({}, items), (QList<qint64>{1, 3}));
    EXPECT_EQ(unfinishedIds(cardsOf(items, std::nullopt).at(0)), (QList<qint64>{1, 2, 3}));

    const QList<KitchenWorkshop> two{{1, QStringLiteral("Hot")}, {7, QStringLiteral("Bar")}};
    const QList<KitchenWorkshop> one{{7, QStringLiteral("Bar")}};
    EXPECT_EQ(activeWorkshop(7, two), 7);
    EXPECT_EQ(activeWorkshop(7, one), std::nullopt);
    EXPECT_EQ(activeWorkshop(9, two), std::nullopt);
    EXPECT_EQ(activeWorkshop(std::nullopt, two), std::nullopt);
}

TEST(KitchenCards, ActionsAppliedLocally) {
    KitchenBoard board;
    board.screen = kScreen;
    board.serverNow = QStringLiteral("2024-05-01T12:00:00Z");
    board.items = {item(1, "t", "r", "", KitchenStatus::newItem), item(2, "t", "r", "", KitchenStatus::cooking),
                     item(3, "t", "r", "", KitchenStatus::cancelled)};
    KitchenItem done = item(4, "t", "r", "", KitchenStatus::ready);
    done.ready = QStringLiteral("2024-05-01T11:59:00Z");
    board.recentlyReady = {done, item(5, "t", "r", "", KitchenStatus::ready)};

    const KitchenBoard ready = applyAction(board, {2, 1}, KitchenAction::ready);
    EXPECT_EQ(idsOf(ready.items), (QList<qint64>{3}));
    EXPECT_EQ(idsOf(ready.recentlyReady), (QList<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(ready.recentlyReady.at(0).status, KitchenStatus::ready);
    EXPECT_EQ(ready.screen, board.screen);
    EXPECT_EQ(ready.serverNow, board.serverNow);

    const KitchenBoard dismissed = applyAction(board, {3}, KitchenAction::dismiss);
    EXPECT_EQ(idsOf(dismissed.items), (QList<qint64>{1, 2}));
    EXPECT_EQ(dismissed.recentlyReady, board.recentlyReady);

    for (KitchenAction action : {KitchenAction::take, KitchenAction::bringBack}) {
        const KitchenBoard back = applyAction(board, {4, 1}, action);
        EXPECT_EQ(idsOf(back.items), (QList<qint64>{1, 2, 3, 4}));
        EXPECT_EQ(back.items.at(0).status, KitchenStatus::cooking);
        EXPECT_EQ(back.items.at(3).status, KitchenStatus::cooking);
        EXPECT_EQ(back.items.at(3).ready, done.ready);  // the finishing time is kept
        EXPECT_EQ(idsOf(back.recentlyReady), (QList<qint64>{5}));
    }
    EXPECT_EQ(applyAction(board, {4}, KitchenAction::ready), board);
    EXPECT_EQ(applyAction(board, {99}, KitchenAction::bringBack), board);
}

TEST(KitchenCards, Texts) {
    const struct {
        double x;
        const char* text;
    } quantities[] = {{3.0, "3"}, {2.50, "2.5"}, {0.33333, "0.333"}, {-3, "3"}, {0.0001, "0"}, {-2.5, "2.5"}, {1000, "1000"}};
    for (const auto& row : quantities) EXPECT_EQ(quantity(row.x), QString::fromUtf8(row.text)) << row.x;

    const struct {
        qint64 seconds;
        const char* text;
    } timers[] = {{59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {-5, "00:00"}, {36061, "10:01:01"}};
    for (const auto& row : timers) EXPECT_EQ(timerText(row.seconds), QString::fromUtf8(row.text)) << row.seconds;

    KitchenItem pieces = item(1, "t", "r", "");
    pieces.quantity = -2;
    EXPECT_EQ(amountText(pieces, QStringLiteral("g")), QStringLiteral("2×"));
    KitchenItem weighed = pieces;
    weighed.weighed = true;
    weighed.quantity = 250.5;
    EXPECT_EQ(amountText(weighed, QStringLiteral("g")), QStringLiteral("250.5 g"));
}

TEST(KitchenPairingCode, NormalisesTypedCodes) {
    const struct {
        const char* typed;
        std::optional<QString> code;
    } rows[] = {
        {" ab c-2d9 ", QStringLiteral("ABC2D9")}, {"abc-def", QStringLiteral("ABCDEF")}, {"ABC2D9", QStringLiteral("ABC2D9")},
        {"ABC1D9", std::nullopt}, {"ABCOD9", std::nullopt}, {"ABCID9", std::nullopt}, {"ABCLD9", std::nullopt},
        {"ABC0D9", std::nullopt}, {"ABC2D", std::nullopt}, {"ABC2D9X", std::nullopt}, {"ABC_D9", std::nullopt},
        {"АВС2D9", std::nullopt},  // Cyrillic look-alikes
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(parseCode(QString::fromUtf8(row.typed)), row.code) << row.typed;
}

qint16 sampleAt(const QByteArray& wav, int index) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index); }
quint32 u32At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint32>(wav.constData() + offset); }
quint16 u16At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint16>(wav.constData() + offset); }

TEST(KitchenChime, TheChimeFile) {
    const QByteArray wav = KitchenChime::buildRecording();
    ASSERT_EQ(wav.size(), 55170);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(u32At(wav, 4), 55162u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32At(wav, 16), 16u);
    EXPECT_EQ(u16At(wav, 20), 1);
    EXPECT_EQ(u16At(wav, 22), 1);
    EXPECT_EQ(u32At(wav, 24), 22050u);
    EXPECT_EQ(u32At(wav, 28), 44100u);
    EXPECT_EQ(u16At(wav, 32), 2);
    EXPECT_EQ(u16At(wav, 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32At(wav, 40), 55126u);

    // 29000 / 88 = 329.5..., rounded 330; the period of 2093 Hz is 10.535 samples.
    EXPECT_EQ(sampleAt(wav, 0), 0);
    EXPECT_EQ(sampleAt(wav, 1), 330);
    EXPECT_EQ(sampleAt(wav, 5), 1648);   // 29000 * 5 / 88 = 1647.7
    EXPECT_EQ(sampleAt(wav, 6), -1977);  // phase 6 is past half a period
    EXPECT_EQ(sampleAt(wav, 10), -3295);
    EXPECT_EQ(sampleAt(wav, 11), 3625);  // phase 0.465: positive again
    EXPECT_EQ(sampleAt(wav, 88), 29000);
    EXPECT_EQ(sampleAt(wav, 3086), -330);
    EXPECT_EQ(sampleAt(wav, 3087), 0);
    EXPECT_EQ(sampleAt(wav, 3748), 0);
    EXPECT_EQ(sampleAt(wav, 3750), 330);  // the second beep starts at 3749
    EXPECT_EQ(sampleAt(wav, 27562), 330);  // the last beep ends with the file
    EXPECT_EQ(KitchenChime::buildRecording(), wav);
}

TEST(KitchenChime, PlaysAtTheBoardsVolume) {
    test::RecordingAudioOut out;
    KitchenChime chime;
    chime.play(0);
    chime.play(-5);
    EXPECT_FALSE(chime.hasPlayer());
    EXPECT_TRUE(out.played.isEmpty());
    chime.play(40);
    chime.play(150);
    ASSERT_EQ(out.played.size(), 2);
    EXPECT_DOUBLE_EQ(out.played.at(0).volume, 0.4);
    EXPECT_DOUBLE_EQ(out.played.at(1).volume, 1.0);
    EXPECT_EQ(out.played.at(0).wav.size(), 55170);
    EXPECT_EQ(out.stops, 2);  // a chime still sounding starts again

    test::LogCapture logs;
    out.failure = QStringLiteral("no device");
    EXPECT_NO_THROW(chime.play(100));
    EXPECT_TRUE(logs.contains("ZvukKuhni: Kitchen sound failed: AudioException: no device"));
    chime.dispose();
    EXPECT_FALSE(chime.hasPlayer());
    out.failure.reset();
    chime.play(100);
    EXPECT_TRUE(chime.hasPlayer());
    EXPECT_EQ(out.played.size(), 3);
}

TEST(KitchenChime, ReadsTheStoredVolume) {
    const struct {
        std::optional<QString> text;
        int volume;
    } rows[] = {{std::nullopt, 100}, {QString(), 100}, {QStringLiteral("loud"), 100}, {QStringLiteral(" 40 "), 40},
                {QStringLiteral("55.5"), 56}, {QStringLiteral("-3"), 0}, {QStringLiteral("250"), 100},
                {QStringLiteral("nan"), 100}, {QStringLiteral("inf"), 100}, {QStringLiteral("0"), 0}};
    for (const auto& row : rows) EXPECT_EQ(KitchenChime::parseVolume(row.text), row.volume) << row.text.value_or("none").toStdString();
}

}  // namespace
}  // namespace quenla
