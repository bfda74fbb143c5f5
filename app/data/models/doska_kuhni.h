#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// The state of one item on the kitchen board; the wire names are "cooking", "ready" and
// "cancelled", anything else is new.
enum class StatusKuhni { novoe, gotovitsya, gotovo, otmeneno };

StatusKuhni statusKuhniFromWire(const QString& wire);
QString toWire(StatusKuhni status);
size_t qHash(StatusKuhni value, size_t seed = 0);

// A workshop of the kitchen screen.
struct CehKuhni {
    qint64 id = 0;
    QString nazvanie;

    bool operator==(const CehKuhni&) const = default;
    static CehKuhni fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const CehKuhni& value, size_t seed = 0);

// The paired kitchen screen: its name, the minutes after sending at which a card turns to
// warning and to late, and the workshops it serves.
struct EkranKuhni {
    qint64 id = 0;
    QString nazvanie;
    qint64 preduprezhdenie = 0;
    qint64 opozdanie = 0;
    QList<CehKuhni> ceha;

    bool operator==(const EkranKuhni&) const = default;
    static EkranKuhni fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const EkranKuhni& value, size_t seed = 0);

// A modifier of a line; a quantity of zero or less means it was taken off.
struct ModifikatorKuhni {
    QString nazvanie;
    double kolichestvo = 0;
    bool izmeneno = false;

    bool operator==(const ModifikatorKuhni&) const = default;
    static ModifikatorKuhni fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;
};
size_t qHash(const ModifikatorKuhni& value, size_t seed = 0);

// One ticket line sent to the kitchen. `kolichestvo` is pieces, or grams when `vesovoj`;
// negative for a line taken back.
struct PoziciyaKuhni {
    qint64 id = 0;
    QString runnerUuid;
    QString ticketUuid;
    std::optional<qint64> ceh;
    double kolichestvo = 0;
    StatusKuhni status = StatusKuhni::novoe;
    std::optional<QString> gotovo;
    QString otpravleno;
    std::optional<QString> kommentarijBegunka;
    QString nazvanie;
    bool vesovoj = false;
    std::optional<QString> kommentarij;
    std::optional<QString> nomerCheka;
    std::optional<QString> vidCheka;
    std::optional<QString> stol;
    std::optional<QString> oficiant;
    QList<ModifikatorKuhni> modifikatory;

    bool operator==(const PoziciyaKuhni&) const = default;
    // Throws FormatException when "gotovo" is neither text nor null.
    static PoziciyaKuhni fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    PoziciyaKuhni sStatusom(StatusKuhni newStatus) const;
};
size_t qHash(const PoziciyaKuhni& value, size_t seed = 0);

// One read of the kitchen board. `sejchas` is the back office's clock at the read.
struct DoskaKuhni {
    EkranKuhni ekran;
    QString sejchas;
    QList<PoziciyaKuhni> pozicii;
    QList<PoziciyaKuhni> nedavnoGotovye;

    bool operator==(const DoskaKuhni&) const = default;
    // Throws FormatException when "ekran" is no object or an item is unreadable.
    static DoskaKuhni fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    QString toString() const;

    DoskaKuhni s(QList<PoziciyaKuhni> newPozicii, QList<PoziciyaKuhni> newNedavnoGotovye) const;
};
size_t qHash(const DoskaKuhni& value, size_t seed = 0);

// Milliseconds since the epoch of an ISO-8601 time of the board; 0 when unreadable. A time
// without a zone is the till's local time (the kitchen back office writes local times; the
// online-order readers take zone-less times as UTC instead, which is theirs).
qint64 msKuhni(const QString& time);

}  // namespace quenla
