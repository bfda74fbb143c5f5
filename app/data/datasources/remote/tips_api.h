#pragma once

#include "core/network/api_client.h"
#include "core/utils/kopecks.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quenla {

// How a tip's save ended, with the error status the last try was answered with (none when no
// answer came, or it was saved).
struct TipSave {
    // saved: answered, or read back; notSaved: refused, not sent, or read back as not saved;
    // unknown: it may have been saved and the read-back could not tell.
    enum class Outcome { saved, notSaved, unknown };
    Outcome outcome = Outcome::notSaved;
    std::optional<int> answeredStatus;
    // Unknown because the ticket's tips hold a new one of this amount and method.
    bool alikeThere = false;
};

// Tips recorded on a closed ticket, through the shared REST client's connection. The till keeps
// none of its own: the total always comes from the back office.
class TipsApi {
public:
    explicit TipsApi(ApiClient& client) : _client(client) {}
    virtual ~TipsApi() = default;

    // POST "/tips" with the tip request; any successful answer counts.
    [[nodiscard]] virtual QCoro::Task<void> record(qint64 ticketId, QString method, money::Kopecks amount);
    // GET "/tips/ticket/<id>": the sum of the tips' "summa". Throws on a failure or an answer
    // that cannot be read.
    [[nodiscard]] virtual QCoro::Task<money::Kopecks> ticketTotal(qint64 ticketId);

    // GET "/tips/ticket/<id>": the tips as the back office lists them. Throws on a failure or an
    // answer that cannot be read.
    [[nodiscard]] virtual QCoro::Task<QList<QJsonObject>> ticketTips(qint64 ticketId);

    // Records a tip once: the ticket's tips are read first, and a save whose answer may hide it
    // made is read back from them instead of being sent blind: saved when the ticket held no tip
    // before and holds exactly one now, of this amount and method (`isThisSavesTip`); not saved
    // (and sent once more) when they hold no new entry of this amount and method; unknown when
    // they hold one beside others (it may be another till's: a tip carries nothing of this
    // request) or cannot be read, kept so that the next save of this tip reads it back first
    // and, still unknown, says so once more without sending. Nothing throws.
    [[nodiscard]] QCoro::Task<TipSave> recordOnce(qint64 ticketId, QString method, money::Kopecks amount);

    // {"ticketId", "summa", "sposob"}: "sposob" is "cash" or "card".
    static QJsonObject tipRequest(qint64 ticketId, const QString& method, money::Kopecks amount);
    // The total of an answer body: a list of maps, each "summa" a number (missing: 0); no body
    // gives 0. Anything else throws FormatException.
    static money::Kopecks totalFromAnswer(const ApiResponse& answer);
    static money::Kopecks totalFromAnswer(const QByteArray& body) { return totalFromAnswer(ApiResponse{200, body, {}}); }
    // The entries of an answer body: a list of maps; no body gives none. Anything else throws
    // FormatException.
    static QList<QJsonObject> tipsFromAnswer(const ApiResponse& answer);
    static QList<QJsonObject> tipsFromAnswer(const QByteArray& body) { return tipsFromAnswer(ApiResponse{200, body, {}}); }
    // Whether `after` holds an entry of `amount` ("summa") paid by `method` ("sposob") that
    // `before` did not hold (entries compared whole, each counted once).
    static bool holdsNewTip(const QList<QJsonObject>& before, const QList<QJsonObject>& after, const QString& method,
                            money::Kopecks amount);
    // Whether the tips read after a save tell that save's own tip: `before` (read just before it
    // went) holds none, and `after` holds exactly one, of `amount` paid by `method`.
    static bool isThisSavesTip(const QList<QJsonObject>& before, const QList<QJsonObject>& after, const QString& method,
                               money::Kopecks amount);

private:
    ApiClient& _client;
};

}  // namespace quenla
