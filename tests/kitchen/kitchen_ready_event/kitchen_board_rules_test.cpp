#include "core/errors/exceptions.h"
#include "data/datasources/remote/kuhnya_api.h"
#include "data/models/doska_kuhni.h"
#include "domain/kitchen/pravila_kuhni.h"
#include "services/audio/zvuk_kuhni.h"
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

const EkranKuhni kEkran{1, QStringLiteral("Hot"), 10, 20, {}};

PoziciyaKuhni item(qint64 id, const char* ticket, const char* runner, const char* sent,
                   StatusKuhni status = StatusKuhni::novoe, std::optional<qint64> ceh = 1) {
    PoziciyaKuhni p;
    p.id = id;
    p.ticketUuid = QString::fromUtf8(ticket);
    p.runnerUuid = QString::fromUtf8(runner);
    p.otpravleno = QString::fromUtf8(sent);
    p.status = status;
    p.ceh = ceh;
    p.kolichestvo = 1;
    p.nazvanie = QStringLiteral("Dish %1").arg(id);
    return p;
}

QList<qint64> idsOf(const QList<PoziciyaKuhni>& items) {
    QList<qint64> ids;
    for (const PoziciyaKuhni& p : items) ids.append(p.id);
    return ids;
}

TEST(KitchenBoardRead, ReadsTheBoardByItsRules) {
    const DoskaKuhni board = DoskaKuhni::fromJson(boardJson(R"({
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
    EXPECT_EQ(board.ekran.id, 3);
    EXPECT_EQ(board.ekran.nazvanie, QStringLiteral("5"));
    EXPECT_EQ(board.ekran.preduprezhdenie, 10);
    EXPECT_EQ(board.ekran.opozdanie, 0);
    ASSERT_EQ(board.ekran.ceha.size(), 1);
    EXPECT_EQ(board.sejchas, QStringLiteral("2024-05-01T12:00:00Z"));
    ASSERT_EQ(board.pozicii.size(), 2);
    const PoziciyaKuhni& first = board.pozicii.at(0);
    EXPECT_EQ(first.id, 12);
    EXPECT_EQ(first.ceh, 2);
    EXPECT_EQ(first.kolichestvo, 2.5);
    EXPECT_EQ(first.status, StatusKuhni::novoe);  // capitals are not the wire name
    EXPECT_EQ(first.gotovo, std::nullopt);
    EXPECT_EQ(first.kommentarijBegunka, std::nullopt);
    EXPECT_EQ(first.nazvanie, QStringLiteral("42"));
    EXPECT_FALSE(first.vesovoj);
    EXPECT_EQ(first.nomerCheka, QStringLiteral("123"));
    EXPECT_EQ(first.stol, QStringLiteral("5"));
    ASSERT_EQ(first.modifikatory.size(), 1);
    EXPECT_EQ(first.modifikatory.at(0), (ModifikatorKuhni{QStringLiteral("Cheese"), 0, true}));
    const PoziciyaKuhni& second = board.pozicii.at(1);
    EXPECT_EQ(second.status, StatusKuhni::gotovo);
    EXPECT_EQ(second.gotovo, QStringLiteral("2024-05-01T11:59:00Z"));
    EXPECT_EQ(second.ceh, std::nullopt);
    EXPECT_EQ(second.kolichestvo, -2);
    EXPECT_TRUE(second.runnerUuid.isEmpty());
    EXPECT_TRUE(board.nedavnoGotovye.isEmpty());
}

TEST(KitchenBoardRead, AnUnreadableBoardFailsAsAWhole) {
    for (const char* text : {R"({"pozicii": []})", R"({"ekran": null})", R"({"ekran": [1]})",
                             R"({"ekran": {}, "pozicii": [{"id": 1, "gotovo": 5}]})",
                             R"({"ekran": {}, "nedavnoGotovye": [{"id": 1, "gotovo": false}]})"}) {
        EXPECT_THROW(DoskaKuhni::fromJson(boardJson(text)), FormatException) << text;
    }
    EXPECT_NO_THROW(DoskaKuhni::fromJson(boardJson(R"({"ekran": {}, "pozicii": [{"gotovo": "later"}]})")));
}

TEST(KitchenBoardRead, TimesWithoutAZoneAreLocal) {
    EXPECT_EQ(msKuhni(QStringLiteral("2024-05-01T12:00:00Z")), 1714564800000);
    // The tests run in Kyiv, three hours ahead of UTC in May.
    EXPECT_EQ(msKuhni(QStringLiteral("2024-05-01T15:00:00")), 1714564800000);
    EXPECT_EQ(msKuhni(QStringLiteral("2024-05-01T14:00:00.250+02:00")), 1714564800250);
    EXPECT_EQ(msKuhni(QStringLiteral("soon")), 0);
    EXPECT_EQ(msKuhni(QString()), 0);
}

TEST(KitchenCards, GroupByTicketThenRunnerEarliestFirst) {
    const QList<PoziciyaKuhni> items{
        item(7, "t2", "r3", "2024-05-01T11:55:00Z"),
        item(5, "t1", "r2", "2024-05-01T11:56:00Z"),  // a later addition to t1
        item(4, "t1", "r1", "2024-05-01T11:50:00Z"),
        item(3, "", "r4", "2024-05-01T11:50:00Z"),
        item(9, "", "r4", "2024-05-01T11:52:00Z"),
        item(2, "", "", "2024-05-01T11:58:00Z"),
        item(1, "", "", "2024-05-01T11:59:00Z"),
        item(8, "t3", "r3", "2024-05-01T11:55:00Z"),  // another ticket in runner r3
    };
    const QList<KartochkaKuhni> cards = kartochki(items, std::nullopt);
    ASSERT_EQ(cards.size(), 5);
    // Equal times go by the id of the first item: r4's card (3) before t1's (4).
    EXPECT_EQ(idsOf(cards.at(0).pozicii), (QList<qint64>{3, 9}));
    EXPECT_EQ(idsOf(cards.at(1).pozicii), (QList<qint64>{4, 5}));
    EXPECT_EQ(cards.at(1).runnerUuid, QStringLiteral("r1"));
    EXPECT_EQ(idsOf(cards.at(2).pozicii), (QList<qint64>{7}));
    EXPECT_EQ(idsOf(cards.at(3).pozicii), (QList<qint64>{8}));
    EXPECT_EQ(idsOf(cards.at(4).pozicii), (QList<qint64>{2, 1}));
}

TEST(KitchenCards, WorkshopFilterCommentsAndCancelledCards) {
    QList<PoziciyaKuhni> items{item(1, "t1", "r1", "2024-05-01T11:50:00Z"),
                               item(2, "t1", "r1", "2024-05-01T11:51:00Z", StatusKuhni::novoe, 2),
                               item(3, "t1", "r2", "2024-05-01T11:52:00Z", StatusKuhni::novoe, std::nullopt),
                               item(4, "t1", "r2", "2024-05-01T11:53:00Z"),
                               item(5, "t1", "r3", "2024-05-01T11:54:00Z")};
    items[1].kommentarijBegunka = QStringLiteral("hurry");
    items[2].kommentarijBegunka = QStringLiteral("no salt");
    items[3].kommentarijBegunka = QStringLiteral("hurry");
    items[4].kommentarijBegunka = QStringLiteral("no salt");
    const QList<KartochkaKuhni> all = kartochki(items, std::nullopt);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.at(0).kommentarijBegunka, QStringLiteral("hurry · no salt"));
    EXPECT_FALSE(all.at(0).vseOtmeneny);

    const QList<KartochkaKuhni> hot = kartochki(items, 1);
    ASSERT_EQ(hot.size(), 1);
    EXPECT_EQ(idsOf(hot.at(0).pozicii), (QList<qint64>{1, 4, 5}));  // no workshop: dropped
    EXPECT_EQ(hot.at(0).kommentarijBegunka, QStringLiteral("hurry · no salt"));
    EXPECT_TRUE(kartochki(items, 9).isEmpty());

    const QList<KartochkaKuhni> cancelled =
        kartochki({item(1, "t1", "r1", "", StatusKuhni::otmeneno), item(2, "t1", "r1", "", StatusKuhni::otmeneno)}, std::nullopt);
    ASSERT_EQ(cancelled.size(), 1);
    EXPECT_TRUE(cancelled.at(0).vseOtmeneny);
    EXPECT_EQ(otmeny(cancelled.at(0)), (QList<qint64>{1, 2}));
    EXPECT_TRUE(nedodelannye(cancelled.at(0)).isEmpty());
}

TEST(KitchenCards, UrgencyByTheScreensThresholds) {
    const qint64 t = msKuhni(QStringLiteral("2024-05-01T12:00:00Z"));
    const struct {
        const char* sent;
        StatusKuhni status;
        Srochnost expected;
        qint64 seconds;
    } rows[] = {
        {"2024-05-01T11:50:01Z", StatusKuhni::novoe, Srochnost::norm, 599},
        {"2024-05-01T11:50:00Z", StatusKuhni::novoe, Srochnost::warn, 600},
        {"2024-05-01T11:40:00Z", StatusKuhni::gotovitsya, Srochnost::late, 1200},
        {"2024-05-01T12:05:00Z", StatusKuhni::novoe, Srochnost::norm, 0},       // sent after T
        {"2024-05-01T10:00:00Z", StatusKuhni::otmeneno, Srochnost::norm, 7200},  // all cancelled
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sent);
        const KartochkaKuhni card = kartochki({item(1, "t", "r", row.sent, row.status)}, std::nullopt).at(0);
        EXPECT_EQ(srochnost(card, t, kEkran), row.expected);
        EXPECT_EQ(proshloSekund(card, t), row.seconds);
    }
    const KartochkaKuhni mixed = kartochki({item(1, "t", "r", "2024-05-01T11:40:00Z", StatusKuhni::otmeneno),
                                            item(2, "t", "r", "2024-05-01T11:40:00Z")}, std::nullopt).at(0);
    EXPECT_EQ(srochnost(mixed, t, kEkran), Srochnost::late);
    const KartochkaKuhni fresh = kartochki({item(1, "t", "r", "2024-05-01T12:00:00Z")}, std::nullopt).at(0);
    EXPECT_EQ(srochnost(fresh, t, EkranKuhni{1, {}, 0, 0, {}}), Srochnost::late);   // late is tested first
    EXPECT_EQ(srochnost(fresh, t, EkranKuhni{1, {}, 0, 5, {}}), Srochnost::warn);
}

TEST(KitchenCards, NewUnfinishedAndActiveWorkshop) {
    const QList<PoziciyaKuhni> items{item(1, "t", "r", "", StatusKuhni::novoe), item(2, "t", "r", "", StatusKuhni::gotovitsya),
                                     item(3, "t", "r", "", StatusKuhni::novoe), item(4, "t", "r", "", StatusKuhni::otmeneno)};
    EXPECT_EQ(novyePozicii({1}, items), (QList<qint64>{3}));
    EXPECT_EQ(novyePozicii({}, items), (QList<qint64>{1, 3}));
    EXPECT_EQ(nedodelannye(kartochki(items, std::nullopt).at(0)), (QList<qint64>{1, 2, 3}));

    const QList<CehKuhni> two{{1, QStringLiteral("Hot")}, {7, QStringLiteral("Bar")}};
    const QList<CehKuhni> one{{7, QStringLiteral("Bar")}};
    EXPECT_EQ(aktivnyjCeh(7, two), 7);
    EXPECT_EQ(aktivnyjCeh(7, one), std::nullopt);
    EXPECT_EQ(aktivnyjCeh(9, two), std::nullopt);
    EXPECT_EQ(aktivnyjCeh(std::nullopt, two), std::nullopt);
}

TEST(KitchenCards, ActionsAppliedLocally) {
    DoskaKuhni board;
    board.ekran = kEkran;
    board.sejchas = QStringLiteral("2024-05-01T12:00:00Z");
    board.pozicii = {item(1, "t", "r", "", StatusKuhni::novoe), item(2, "t", "r", "", StatusKuhni::gotovitsya),
                     item(3, "t", "r", "", StatusKuhni::otmeneno)};
    PoziciyaKuhni done = item(4, "t", "r", "", StatusKuhni::gotovo);
    done.gotovo = QStringLiteral("2024-05-01T11:59:00Z");
    board.nedavnoGotovye = {done, item(5, "t", "r", "", StatusKuhni::gotovo)};

    const DoskaKuhni ready = primenit(board, {2, 1}, DejstvieKuhni::gotovo);
    EXPECT_EQ(idsOf(ready.pozicii), (QList<qint64>{3}));
    EXPECT_EQ(idsOf(ready.nedavnoGotovye), (QList<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(ready.nedavnoGotovye.at(0).status, StatusKuhni::gotovo);
    EXPECT_EQ(ready.ekran, board.ekran);
    EXPECT_EQ(ready.sejchas, board.sejchas);

    const DoskaKuhni dismissed = primenit(board, {3}, DejstvieKuhni::ubrat);
    EXPECT_EQ(idsOf(dismissed.pozicii), (QList<qint64>{1, 2}));
    EXPECT_EQ(dismissed.nedavnoGotovye, board.nedavnoGotovye);

    for (DejstvieKuhni action : {DejstvieKuhni::vzyat, DejstvieKuhni::vernut}) {
        const DoskaKuhni back = primenit(board, {4, 1}, action);
        EXPECT_EQ(idsOf(back.pozicii), (QList<qint64>{1, 2, 3, 4}));
        EXPECT_EQ(back.pozicii.at(0).status, StatusKuhni::gotovitsya);
        EXPECT_EQ(back.pozicii.at(3).status, StatusKuhni::gotovitsya);
        EXPECT_EQ(back.pozicii.at(3).gotovo, done.gotovo);  // the finishing time is kept
        EXPECT_EQ(idsOf(back.nedavnoGotovye), (QList<qint64>{5}));
    }
    EXPECT_EQ(primenit(board, {4}, DejstvieKuhni::gotovo), board);
    EXPECT_EQ(primenit(board, {99}, DejstvieKuhni::vernut), board);
}

TEST(KitchenCards, Texts) {
    const struct {
        double x;
        const char* text;
    } quantities[] = {{3.0, "3"}, {2.50, "2.5"}, {0.33333, "0.333"}, {-3, "3"}, {0.0001, "0"}, {-2.5, "2.5"}, {1000, "1000"}};
    for (const auto& row : quantities) EXPECT_EQ(kolichestvo(row.x), QString::fromUtf8(row.text)) << row.x;

    const struct {
        qint64 seconds;
        const char* text;
    } timers[] = {{59, "00:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {-5, "00:00"}, {36061, "10:01:01"}};
    for (const auto& row : timers) EXPECT_EQ(tajmer(row.seconds), QString::fromUtf8(row.text)) << row.seconds;

    PoziciyaKuhni pieces = item(1, "t", "r", "");
    pieces.kolichestvo = -2;
    EXPECT_EQ(skolko(pieces, QStringLiteral("g")), QStringLiteral("2×"));
    PoziciyaKuhni weighed = pieces;
    weighed.vesovoj = true;
    weighed.kolichestvo = 250.5;
    EXPECT_EQ(skolko(weighed, QStringLiteral("g")), QStringLiteral("250.5 g"));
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
    for (const auto& row : rows) EXPECT_EQ(razobratKod(QString::fromUtf8(row.typed)), row.code) << row.typed;
}

qint16 sampleAt(const QByteArray& wav, int index) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index); }
quint32 u32At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint32>(wav.constData() + offset); }
quint16 u16At(const QByteArray& wav, int offset) { return qFromLittleEndian<quint16>(wav.constData() + offset); }

TEST(KitchenChime, TheChimeFile) {
    const QByteArray wav = ZvukKuhni::sobratZapis();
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
    EXPECT_EQ(ZvukKuhni::sobratZapis(), wav);
}

TEST(KitchenChime, PlaysAtTheBoardsVolume) {
    test::RecordingAudioOut out;
    ZvukKuhni zvuk;
    zvuk.sygrat(0);
    zvuk.sygrat(-5);
    EXPECT_FALSE(zvuk.hasPlayer());
    EXPECT_TRUE(out.played.isEmpty());
    zvuk.sygrat(40);
    zvuk.sygrat(150);
    ASSERT_EQ(out.played.size(), 2);
    EXPECT_DOUBLE_EQ(out.played.at(0).volume, 0.4);
    EXPECT_DOUBLE_EQ(out.played.at(1).volume, 1.0);
    EXPECT_EQ(out.played.at(0).wav.size(), 55170);
    EXPECT_EQ(out.stops, 2);  // a chime still sounding starts again

    test::LogCapture logs;
    out.failure = QStringLiteral("no device");
    EXPECT_NO_THROW(zvuk.sygrat(100));
    EXPECT_TRUE(logs.contains("ZvukKuhni: Kitchen sound failed: AudioException: no device"));
    zvuk.dispose();
    EXPECT_FALSE(zvuk.hasPlayer());
    out.failure.reset();
    zvuk.sygrat(100);
    EXPECT_TRUE(zvuk.hasPlayer());
    EXPECT_EQ(out.played.size(), 3);
}

TEST(KitchenChime, ReadsTheStoredVolume) {
    const struct {
        std::optional<QString> text;
        int volume;
    } rows[] = {{std::nullopt, 100}, {QString(), 100}, {QStringLiteral("loud"), 100}, {QStringLiteral(" 40 "), 40},
                {QStringLiteral("55.5"), 56}, {QStringLiteral("-3"), 0}, {QStringLiteral("250"), 100},
                {QStringLiteral("nan"), 100}, {QStringLiteral("inf"), 100}, {QStringLiteral("0"), 0}};
    for (const auto& row : rows) EXPECT_EQ(ZvukKuhni::razobratGromkost(row.text), row.volume) << row.text.value_or("none").toStdString();
}

}  // namespace
}  // namespace quenla
