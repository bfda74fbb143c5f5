#pragma once

// The replay's progress record of one ticket ("completion_sync-progress::<u>"), kept between runs.

#include "data/repositories/ticket_repository.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quenla {

// What the replay of one ticket has got through to the back office, kept between attempts.
struct TicketRepositoryImpl::Progress {
    QMap<QString, QString> guests;
    QMap<QString, QString> products;
    QStringList modifiers;
    // Guests, lines and modifiers the back office refused for good: never sent again, and the
    // kitchen send goes without them.
    QStringList refused;
    // An edit of the ticket's guests, lines or modifiers was refused for good: the ticket is not
    // completed there with its lines other than sold; a cancel still goes.
    bool incomplete = false;
    // The back office's words for the last such refusal.
    QString whyIncomplete;
    // A person chose that the sale goes without its refused lines.
    bool closeWithout = false;
    // Kitchen sends made without a known outcome, read back before anything of them goes again.
    QJsonArray runnerTried;
    // A ticket the back office held and no longer does: it goes as a ticket made here.
    bool forgotten = false;
    // Lines the replay sent to the kitchen ({"uuid", "productId", "quantity", "workShop",
    // "modifiers"} each), kept while the ticket is pending: a back office that lost the ticket
    // gets them again.
    QJsonArray kitchenSent;
    // A ticket made here: its uuid at the back office once its creation was confirmed there (the
    // answer, or a read of it); from then on it is read, never created again.
    QString created;
    // A ticket made here: its uuid at the back office while its creation is on its way (written
    // before it is sent), so that a run after a kill reads it back before it sends it again; and
    // when it went (ISO-8601, UTC), around which the list of tickets is read for it.
    QString creating;
    QString creatingAt;
    // When the replay first tried the ticket (ISO-8601, UTC): a sale unsent long after is named.
    QString firstTried;
    int attempts = 0;

    static Progress read(const std::optional<QJsonObject>& stored);
    QJsonObject toJson() const;

    // What went is only a guess of what the back office holds: the guests, lines and modifiers
    // of `mine` (the ticket here) that its copy `there` does not show are taken off, so that they
    // go again, and so is the kitchen send when `there` has none. The uuids taken off, and
    // whether the kitchen send must go again.
    struct TakenBack {
        QStringList uuids;
        bool kitchen = false;
        bool any() const { return kitchen || !uuids.isEmpty(); }
    };
    TakenBack takeBackWhatIsNotIn(const TicketModel& mine, const TicketModel& there);
    // The other way round: the guests, lines and modifiers of `mine` that the copy `there` shows
    // went, whatever their answers said (`firstGuest`: the back office's name of the first guest,
    // which the creation made). True when something was taken in.
    bool takeInWhatIsIn(const TicketModel& mine, const TicketModel& there, const QString& firstGuest);
};

}  // namespace quenla
