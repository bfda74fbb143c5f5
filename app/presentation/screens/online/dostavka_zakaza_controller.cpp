/*
 * Holds the courier and delivery status of one order and sends changes to them through the courier
 * client. take() loads the order's values; choose(), left() and delivered() check that their step
 * is open and then hand sdelat() a request together with the local change that belongs to it.
 * sdelat() applies that change only after the request has succeeded, so a failed call leaves
 * courier and status as they were and sets _failed. The calls run detached, with _busy turning
 * away further actions meanwhile and _alive telling a resumed call whether the controller still
 * exists.
 */
#include "presentation/screens/online/dostavka_zakaza_controller.h"

#include "core/errors/entry_guard.h"
#include "core/errors/exceptions.h"
#include "core/localization/localization.h"
#include "core/utils/detached_task.h"
#include "core/utils/logger.h"
#include "presentation/providers/app_container.h"
#include "presentation/providers/kurery_provider.h"

namespace quenla {

namespace {
const Logger kLog(QStringLiteral("DostavkaZakaza"));
}  // namespace

DostavkaZakazaController::DostavkaZakazaController(QObject* parent) : DostavkaZakazaController(appContainer(), parent) {}

DostavkaZakazaController::DostavkaZakazaController(state::ProviderContainer& container, QObject* parent) : QObject(parent) {
    // Both pointers may be empty. Without the client a call ends as failed in sdelat(); without
    // the courier list, choices() holds just the "no courier" row.
    _api = readOrNone(container, kureryApiProvider, kLog);
    _kurery = readOrNone(container, kureryKassyProvider, kLog);
    if (_kurery) {
        // A new list can move the held courier to another row or make it appear for the first
        // time, so the chosen courier is announced along with the list.
        _listWatch = _kurery->listen([this](const KureryKassyState&, const KureryKassyState&) {
            emit changed();
            emit kurerChanged();
        });
        _watch = _kurery->watch();
    }
}

DostavkaZakazaController::~DostavkaZakazaController() { *_alive = false; }

QVariantList DostavkaZakazaController::choices() const {
    // Row 0 carries an invalid id that stands for "no courier". chosenIndex() and choose() both
    // count on it being first.
    QVariantList out{QVariantMap{{QStringLiteral("id"), QVariant()},
                                 {QStringLiteral("name"), translate(QStringLiteral("qr.delivery.noCourier"))}}};
    if (_kurery)
        for (const KurerKassy& kurer : _kurery->state().kurery)
            out.append(QVariantMap{{QStringLiteral("id"), kurer.id}, {QStringLiteral("name"), kurer.imya}});
    return out;
}

int DostavkaZakazaController::chosenIndex() const {
    if (!_kurer || !_kurery) return 0;
    const QList<KurerKassy>& list = _kurery->state().kurery;
    // Rows are shifted by one because of the "no courier" row: a courier at list position 2 is row
    // 3. A held courier that is not in the list shows as row 0, while _kurer keeps its id.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).id == *_kurer) return int(i) + 1;
    return 0;
}

bool DostavkaZakazaController::orderTaken() const {
    switch (_orderStatus) {
    case QrOrderStatus::accepted:
    case QrOrderStatus::preparing:
    case QrOrderStatus::ready:
    case QrOrderStatus::completed: return true;
    case QrOrderStatus::pending:
    case QrOrderStatus::rejected:
    case QrOrderStatus::cancelled: break;
    }
    return false;
}

QString DostavkaZakazaController::statusText() const {
    if (!_status) return {};
    // The status text becomes part of the translation key, so just the three known values are let
    // through; any other gets the common "unknown" label.
    if (*_status == kDostavkaNaznachen || *_status == kDostavkaVPuti || *_status == kDostavkaDostavlen)
        return translate(QStringLiteral("qr.delivery.state.") + *_status);
    return translate(QStringLiteral("qr.delivery.state.unknown"));
}

void DostavkaZakazaController::take(const QString& orderUuid, const QVariant& kurerId, const QString& status,
                                    const QString& orderStatus) {
    guardEntry("DostavkaZakazaController.take", [&] {
        std::optional<qint64> kurer;
        // Invalid, null and negative ids all become "no courier"; 0 is kept as a real id.
        if (kurerId.isValid() && !kurerId.isNull() && kurerId.toLongLong() >= 0) kurer = kurerId.toLongLong();
        const QrOrderStatus order = qrOrderStatusFromString(orderStatus);
        // Compares with the values last given, not with the current ones, which a successful call
        // may have changed. Given courier 3 and then choosing 5, another take() with 3 returns
        // here and 5 stays; resetting would undo the choice on screen.
        if (orderUuid == _uuid && kurer == _givenKurer && status == _givenStatus && order == _orderStatus) return;
        _uuid = orderUuid;
        _orderStatus = order;
        _givenKurer = kurer;
        _givenStatus = status;
        _kurer = kurer;
        _status = status.isEmpty() ? std::nullopt : std::optional<QString>(status);
        _failed = false;
        emit changed();
        emit kurerChanged();
    });
}

void DostavkaZakazaController::choose(int index) {
    guardEntry("DostavkaZakazaController.choose", [&] {
        const QVariantList list = choices();
        if (index < 0 || index >= list.size() || _busy || !pickerEnabled()) return;
        const QVariant id = list.at(index).toMap().value(QStringLiteral("id"));
        const std::optional<qint64> kurer = id.isValid() && !id.isNull() ? std::optional<qint64>(id.toLongLong()) : std::nullopt;
        // Copied because the request must name the order the choice was made for, even if take()
        // replaces _uuid later.
        const QString uuid = _uuid;
        startDetached(sdelat([uuid, kurer](KureryApi& api) { return api.naznachit(uuid, kurer); },
                             [this, kurer] {
                                 _kurer = kurer;
                                 // A newly chosen courier starts at the assigned state, and
                                 // removing the courier removes the status too.
                                 _status = kurer ? std::optional<QString>(kDostavkaNaznachen) : std::nullopt;
                             }),
                      QStringLiteral("DostavkaZakaza: courier"));
    });
}

void DostavkaZakazaController::left() {
    guardEntry("DostavkaZakazaController.left", [&] {
        if (_busy || !canLeave()) return;
        const QString uuid = _uuid;
        startDetached(sdelat([uuid](KureryApi& api) { return api.hod(uuid, kDostavkaVPuti); },
                             [this] { _status = kDostavkaVPuti; }),
                      QStringLiteral("DostavkaZakaza: left"));
    });
}

void DostavkaZakazaController::delivered() {
    guardEntry("DostavkaZakazaController.delivered", [&] {
        if (_busy || !canDeliver()) return;
        const QString uuid = _uuid;
        startDetached(sdelat([uuid](KureryApi& api) { return api.hod(uuid, kDostavkaDostavlen); },
                             [this] { _status = kDostavkaDostavlen; }),
                      QStringLiteral("DostavkaZakaza: delivered"));
    });
}

// Both functions are taken by value so that they live in the coroutine's frame; change runs after
// the suspension, when the caller's temporaries are gone.
QCoro::Task<void> DostavkaZakazaController::sdelat(std::function<QCoro::Task<void>(KureryApi&)> call,
                                                   std::function<void()> change) {
    // The copy keeps the flag itself alive past the destructor, which sets it to false.
    std::shared_ptr<bool> alive = _alive;
    _busy = true;
    _failed = false;
    emit changed();
    bool ok = false;
    try {
        // Thrown inside the try, so having no client is logged and shown like any failed call.
        if (!_api) throw StateError(QStringLiteral("No courier client"));
        co_await call(*_api);
        ok = true;
    } catch (...) {
        kLog.warning(QStringLiteral("Courier call failed: ") + describeError(std::current_exception()));
    }
    // The controller may have been destroyed during the wait; from here on no member may be
    // touched before this test.
    if (!*alive) co_return;
    if (ok)
        change();
    else
        _failed = true;
    _busy = false;
    emit changed();
    emit kurerChanged();  // a failed choice goes back to the courier held
    emit callEnded();
}

}  // namespace quenla
