#pragma once

#include "core/errors/failures.h"
#include "core/utils/logger.h"
#include "data/datasources/local/qr_acceptances.h"
#include "data/datasources/remote/qr_remote_datasource.h"

#include <QCoroTask>
#include <QMap>
#include <QSet>

#include <memory>
#include <optional>

namespace quenla {

// What the back office holds of an order's link once this till linked it to its ticket.
struct QrLink {
    // The server id of the ticket the order names there now: this till's, or another till's that
    // linked it at the same moment (or before, so this till sent nothing); none when the order
    // could not be read back after a link that was made.
    std::optional<qint64> ticketId;

    bool operator==(const QrLink&) const = default;
};

// The QR orders for the state holder: the lists as read (a failed read throws), and every change
// on the one road with a closed outcome (change_outcome.h): made; may have been made
// (OutcomeUnknownFailure); refused, "success" not true, or read back as not made (ServerFailure
// with the back office's words); not sent (NetworkFailure). It keeps this till's acceptances
// (QrAcceptances): an accept is written before it goes and settled by what its answer, its
// read-back or a later list shows.
class QrRepository {
public:
    // `acceptances`: the box of this till's acceptances; none keeps them in memory only.
    explicit QrRepository(QrRemoteDatasource& source, std::shared_ptr<boxstore::Box> acceptances = nullptr,
                          Logger log = Logger(QStringLiteral("QrRepository")))
        : _source(source), _acceptances(std::move(acceptances)), _log(std::move(log)) {}
    virtual ~QrRepository() = default;

    [[nodiscard]] virtual QCoro::Task<QList<QrOrder>> getOrders(std::optional<QString> since);
    // The accept, marked "sending" before it goes: made, "here"; may have been made (its answer
    // lost while the order shows accepted, by this till or another), "maybeHere"; refused or not
    // sent, no mark.
    [[nodiscard]] virtual QCoro::Task<Result<void>> acceptOrder(QString uuid);
    // Links the order to the ticket of server id `ticketId`, without replacing the link of
    // another till: the order is read first and, when it names a ticket other than `replaces`
    // (a link this till knows to be stale), nothing is sent; after the link it is read back. The
    // value says which ticket the order names then.
    [[nodiscard]] virtual QCoro::Task<Result<QrLink>> linkOrder(QString uuid, qint64 ticketId,
                                                                std::optional<qint64> replaces = std::nullopt);
    [[nodiscard]] virtual QCoro::Task<Result<void>> rejectOrder(QString uuid, std::optional<QString> reason);
    [[nodiscard]] virtual QCoro::Task<Result<void>> rejectAddedItems(QString uuid, QList<qint64> itemIds);

    // This till's acceptances of orders whose ticket it has not made yet, by order uuid.
    const QMap<QString, QrAcceptance>& acceptances() const { return _acceptances.all(); }
    // The cashier's word that this till's accept, which may have been made, was: the order's
    // ticket may be made here. False when no accept of this till is known.
    bool takeInHere(const QString& uuid);
    // The order's ticket is made here: its acceptance is settled.
    void ticketMade(const QString& uuid);
    // Settles the acceptances of orders listed with a ticket (or with one this till made and has
    // not linked, `linkedHere`), ended, or still waiting after an accept that was not answered
    // (an answered one was made). True when one was settled.
    bool settleAcceptances(const QList<QrOrder>& listed, const QSet<QString>& linkedHere);

    // True exactly for {"success": true}.
    static bool succeeded(const QJsonObject& answer);

private:
    // The order as the whole list holds it now; none when it is not listed. Throws what the read threw.
    QCoro::Task<std::optional<QrOrder>> orderNow(QString uuid);
    // The closed outcome of one change of the data source.
    QCoro::Task<Result<void>> outcomeOf(QString what, QCoro::Task<QJsonObject> sending);

    QrRemoteDatasource& _source;
    QrAcceptances _acceptances;
    Logger _log;
};

}  // namespace quenla
