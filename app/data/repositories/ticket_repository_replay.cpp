#include "data/repositories/ticket_repository.h"

#include "data/models/completion_evidence.h"

#include "data/repositories/kitchen_read_back.h"

#include "core/network/network_info_service.h"
#include "core/utils/clock.h"
#include "data/models/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <memory>

namespace quenla {

namespace {

// The replay in progress, one for the whole process; callers that come meanwhile wait for it
// and get its outcome.
struct ReplayRun {
    bool done = false;
    Result<int> outcome = std::unexpected(ServerFailure(QStringLiteral("Failed to sync tickets")));
    QList<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        while (!waiters.isEmpty()) waiters.takeFirst().resume();
    }
};

std::shared_ptr<ReplayRun>& currentRun() {
    static std::shared_ptr<ReplayRun> run;
    return run;
}

// A caller's place on the waiting list; a frame destroyed while it waits takes itself off.
// The awaiter stays trivial, as g++ 12 may copy or destroy it twice.
class RunWait {
public:
    explicit RunWait(std::shared_ptr<ReplayRun> run) : _run(std::move(run)) {}
    RunWait(const RunWait&) = delete;
    RunWait& operator=(const RunWait&) = delete;
    ~RunWait() {
        if (_handle) _run->waiters.removeOne(_handle);
    }

    struct Awaiter {
        RunWait* wait;
        bool await_ready() const noexcept { return wait->_run->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            wait->_handle = handle;
            wait->_run->waiters.append(handle);
        }
        void await_resume() noexcept { wait->_handle = {}; }
    };
    Awaiter until() { return Awaiter{this}; }

private:
    std::shared_ptr<ReplayRun> _run;
    std::coroutine_handle<> _handle;
};

// Ends the run however its coroutine leaves; the waiters resume from the event loop.
class RunEnd {
public:
    explicit RunEnd(std::shared_ptr<ReplayRun> run) : _run(std::move(run)) {}
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;
    ~RunEnd() {
        if (currentRun() == _run) currentRun().reset();
        QTimer::singleShot(0, [run = _run] { run->finish(); });
    }

private:
    std::shared_ptr<ReplayRun> _run;
};

bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

QJsonValue required(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) throw FormatException(QStringLiteral("Missing \"%1\"").arg(key));
    return value;
}

QString requiredText(const QJsonObject& object, const QString& key) { return json::text(required(object, key), key); }

qint64 requiredWhole(const QJsonObject& object, const QString& key) {
    return json::truncated(required(object, key), key);
}

std::optional<qint64> optionalWhole(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) return std::nullopt;
    return json::truncated(value, key);
}

std::optional<QString> optionalText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (absent(value)) return std::nullopt;
    return json::text(value, key);
}

std::optional<QString> trimmed(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

QString nowUtc() { return appClock().now().toUTC().toString(Qt::ISODateWithMs); }


QMap<QString, QString> asStringMap(const QJsonValue& value) {
    QMap<QString, QString> map;
    if (!value.isObject()) return map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), json::textForm(it.value()));
    return map;
}

QStringList asStringList(const QJsonValue& value) {
    QStringList list;
    if (!value.isArray()) return list;
    for (const QJsonValue& item : value.toArray()) {
        const QString text = json::textForm(item);
        if (!list.contains(text)) list << text;
    }
    return list;
}

QJsonObject fromStringMap(const QMap<QString, QString>& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), it.value());
    return object;
}

const QString kProductCommentPrefix = QStringLiteral("productComment_");

// The values queued operations set, as the back office's copy shows them: "g:<guest>" and
// "l:<line>" (present), "q:<line>" (quantity), "m:<line>:<modifier>" (quantity).
using Fields = QHash<QString, QJsonValue>;

Fields fieldsOf(const TicketModel& ticket) {
    Fields fields;
    for (const TicketGuestModel& guest : ticket.guests) {
        fields.insert(QStringLiteral("g:") + guest.uuid, true);
        for (const TicketProductModel& line : guest.products) {
            fields.insert(QStringLiteral("l:") + line.uuid, true);
            fields.insert(QStringLiteral("q:") + line.uuid, static_cast<double>(line.quantity));
            for (const TicketModifierModel& m : line.modifiers)
                fields.insert(QStringLiteral("m:%1:%2").arg(line.uuid, m.uuid), static_cast<double>(m.quantity));
        }
    }
    return fields;
}

QJsonValue shown(const Fields& fields, const QString& key) {
    if (const auto it = fields.find(key); it != fields.end()) return *it;
    return key.startsWith(QLatin1String("g:")) || key.startsWith(QLatin1String("l:")) ? QJsonValue(false) : QJsonValue();
}

double wholeOf(const QJsonValue& value) { return std::trunc(value.toDouble()); }

// What one operation sets; false when it sets something the copy cannot show.
bool setBy(const QJsonObject& op, Fields& last, QHash<QString, QString>& lineGuest) {
    const QString kind = op.value(QStringLiteral("vid")).toString();
    const QString guest = op.value(QStringLiteral("gost")).toString();
    const QString line = op.value(QStringLiteral("poziciya")).toString();
    const QString modifier = op.value(QStringLiteral("modifikator")).toString();
    const QJsonValue quantity = op.value(QStringLiteral("quantity"));
    const auto dropLine = [&last](const QString& uuid) {
        last.insert(QStringLiteral("l:") + uuid, false);
        last.insert(QStringLiteral("q:") + uuid, QJsonValue());
        const QString prefix = QStringLiteral("m:%1:").arg(uuid);
        for (auto it = last.begin(); it != last.end(); ++it)
            if (it.key().startsWith(prefix)) *it = QJsonValue();
    };
    if (kind == QLatin1String("gost+")) {
        last.insert(QStringLiteral("g:") + guest, true);
    } else if (kind == QLatin1String("gost-")) {
        last.insert(QStringLiteral("g:") + guest, false);
        for (auto it = lineGuest.begin(); it != lineGuest.end(); ++it)
            if (*it == guest) dropLine(it.key());
    } else if (kind == QLatin1String("poziciya+") || kind == QLatin1String("kolichestvo")) {
        if (line.isEmpty() || !quantity.isDouble()) return false;
        if (kind == QLatin1String("poziciya+")) {
            dropLine(line);
            last.insert(QStringLiteral("l:") + line, true);
            lineGuest.insert(line, guest);
        }
        last.insert(QStringLiteral("q:") + line, wholeOf(quantity));
    } else if (kind == QLatin1String("poziciya-")) {
        dropLine(line);
    } else if (kind == QLatin1String("modifikatory+")) {
        for (const QJsonValue& item : op.value(QStringLiteral("modifikatory")).toArray()) {
            const QJsonValue uuid = item.toObject().value(QStringLiteral("uuid"));
            if (!uuid.isString()) return false;
            const QJsonValue count = item.toObject().value(QStringLiteral("quantity"));
            last.insert(QStringLiteral("m:%1:%2").arg(line, uuid.toString()), count.isDouble() ? wholeOf(count) : 1.0);
        }
    } else if (kind == QLatin1String("modifikator-")) {
        last.insert(QStringLiteral("m:%1:%2").arg(line, modifier), QJsonValue());
    } else if (kind == QLatin1String("modifikator=")) {
        if (!quantity.isDouble()) return false;
        last.insert(QStringLiteral("m:%1:%2").arg(line, modifier), wholeOf(quantity));
    } else {
        return false;
    }
    return true;
}

// The back office's copy holds what the till sent of the local one's lines, guest by guest (a
// guest found there by the uuid `named` gives it, whatever the order the guests arrived in):
// the same quantities, modifiers and comments.
bool sameLines(const TicketModel& local, const TicketModel& there, const QMap<QString, QString>& named) {
    const auto sameModifiers = [](const QList<TicketModifierModel>& mine, const QList<TicketModifierModel>& theirs) {
        if (mine.size() != theirs.size()) return false;
        return std::all_of(mine.begin(), mine.end(), [&theirs](const TicketModifierModel& m) {
            return std::any_of(theirs.begin(), theirs.end(), [&m](const TicketModifierModel& x) {
                return x.uuid == m.uuid && x.quantity == m.quantity;
            });
        });
    };
    if (local.guests.size() != there.guests.size()) return false;
    for (const TicketGuestModel& guest : local.guests) {
        const QString name = named.value(guest.uuid, guest.uuid);
        const auto found = std::find_if(there.guests.begin(), there.guests.end(),
                                        [&name](const TicketGuestModel& g) { return g.uuid == name; });
        if (found == there.guests.end()) return false;
        const QList<TicketProductModel>& mine = guest.products;
        const QList<TicketProductModel>& theirs = found->products;
        if (mine.size() != theirs.size()) return false;
        for (const TicketProductModel& line : mine)
            if (std::none_of(theirs.begin(), theirs.end(), [&](const TicketProductModel& p) {
                    return p.uuid == line.uuid && p.quantity == line.quantity && trimmed(p.comment) == trimmed(line.comment) &&
                           sameModifiers(line.modifiers, p.modifiers);
                }))
                return false;
    }
    return true;
}

// How many first operations of the queue the back office's copy already holds: the longest
// run of them whose last value for everything they set is what the copy shows. A run that
// matches by chance leaves the ticket as sending it would: each value it sets is already there.
int heldAlready(const QList<QJsonObject>& ops, const TicketModel& there) {
    const Fields actual = fieldsOf(there);
    Fields last;
    QHash<QString, QString> lineGuest;
    int held = 0;
    for (int k = 0; k < ops.size(); ++k) {
        if (!setBy(ops.at(k), last, lineGuest)) break;
        bool matches = true;
        for (auto it = last.cbegin(); matches && it != last.cend(); ++it) matches = *it == shown(actual, it.key());
        if (matches) held = k + 1;
    }
    return held;
}

// Waits for the end of a read whose copy is no longer needed; its failure does not matter.
QCoro::Task<void> setAside(QCoro::Task<TicketModel> reading) {
    try {
        co_await reading;
    } catch (...) {
    }
}

}  // namespace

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
    // Kitchen sends made without a known outcome, read back before anything of them goes again.
    QJsonArray runnerTried;
    // A ticket the back office held and no longer does: it goes as a ticket made here.
    bool forgotten = false;
    int attempts = 0;

    static Progress read(const std::optional<QJsonObject>& stored) {
        Progress progress;
        if (!stored) return progress;
        progress.guests = asStringMap(stored->value(QStringLiteral("guests")));
        progress.products = asStringMap(stored->value(QStringLiteral("products")));
        progress.modifiers = asStringList(stored->value(QStringLiteral("modifiers")));
        progress.refused = asStringList(stored->value(QStringLiteral("refused")));
        progress.incomplete = stored->value(QStringLiteral("incomplete")).toBool();
        progress.runnerTried = stored->value(kRunnerTried).toArray();
        progress.forgotten = stored->value(QStringLiteral("forgotten")).toBool();
        // Kept by an earlier version: the name of a send of the lines then stored.
        const QString legacy = stored->value(QStringLiteral("runnerUuid")).toString();
        if (!legacy.isEmpty()) progress.runnerTried.append(QJsonObject{{QStringLiteral("uuid"), legacy}});
        const QJsonValue attempts = stored->value(QStringLiteral("attempts"));
        if (attempts.isDouble()) progress.attempts = static_cast<int>(attempts.toDouble());
        return progress;
    }

    QJsonObject toJson() const {
        QJsonObject object{{QStringLiteral("guests"), fromStringMap(guests)},
                           {QStringLiteral("products"), fromStringMap(products)},
                           {QStringLiteral("modifiers"), QJsonArray::fromStringList(modifiers)},
                           {QStringLiteral("attempts"), attempts}};
        if (!refused.isEmpty()) object.insert(QStringLiteral("refused"), QJsonArray::fromStringList(refused));
        if (incomplete) object.insert(QStringLiteral("incomplete"), true);
        if (!runnerTried.isEmpty()) object.insert(kRunnerTried, runnerTried);
        if (forgotten) object.insert(QStringLiteral("forgotten"), true);
        return object;
    }
};

// ---- helpers ----

QString TicketRepositoryImpl::_serverUuidForOfflineTicket(const QString& ticketUuid) {
    QString rest = ticketUuid;
    const qsizetype at = rest.indexOf(QLatin1String("offline-"));
    if (at >= 0) rest.remove(at, 8);
    return QStringLiteral("pos-sync-") + rest;
}

bool TicketRepositoryImpl::_foreign(const std::optional<QJsonObject>& stored, const std::optional<QJsonObject>& current) {
    if (!stored || !current) return false;
    const QString institution = QStringLiteral("institution");
    const QString cashRegister = QStringLiteral("cashRegisterId");
    if (stored->value(institution) != current->value(institution)) return true;
    return stored->value(cashRegister) != current->value(cashRegister);
}

QCoro::Task<bool> TicketRepositoryImpl::_goneThere(QString ticketUuid) {
    int status = 0;
    try {
        auto reading = _remote.getTicketById(ticketUuid);
        co_await std::move(reading);
    } catch (const ServerException& error) {
        status = error.statusCode().value_or(0);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("ticket %1 not read - %2").arg(ticketUuid, errorText(error)));
    }
    if (status == 404) _log.warning(QStringLiteral("The back office no longer holds ticket ") + ticketUuid);
    co_return status == 404;
}

bool TicketRepositoryImpl::_forgottenThere(const QString& ticketUuid) const {
    if (isOfflineTicket(ticketUuid)) return false;
    return Progress::read(_local.getOfflineCompletionData(_syncProgressKey(ticketUuid))).forgotten;
}

TicketModel TicketRepositoryImpl::_mergeCompletionResponse(const TicketModel& local, const TicketModel& answer) {
    if (answer.number != TicketRemoteDataSourceImpl::kPreserveExisting && answer.price >= 0) return answer;
    TicketModel merged = local;
    merged.uuid = answer.uuid;
    merged.status = TicketStatus::COMPLETED;
    if (answer.type) merged.type = answer.type;
    if (answer.payType) merged.payType = answer.payType;
    merged.discountPercent = answer.discountPercent;
    merged.closeAt = answer.closeAt ? answer.closeAt : (local.closeAt ? local.closeAt : std::optional<QString>(nowUtc()));
    if (answer.ticketId) merged.ticketId = answer.ticketId;
    if (answer.clientId) merged.clientId = answer.clientId;
    if (!merged.completedType) merged.completedType = TicketCompletedType::PAID;
    return merged;
}

// ---- queued edits ----

QCoro::Task<void> TicketRepositoryImpl::_applyOperation(QString ticketUuid, QJsonObject operation) {
    const QString guest = requiredText(operation, QStringLiteral("gost"));
    const QString kind = operation.value(QStringLiteral("vid")).toString();
    const QString line = QStringLiteral("poziciya");
    const QString modifier = QStringLiteral("modifikator");
    const QString quantity = QStringLiteral("quantity");
    if (kind == QLatin1String("gost+")) {
        auto call = _remote.addGuest(ticketUuid, guest);
        co_await std::move(call);
    } else if (kind == QLatin1String("gost-")) {
        auto call = _remote.deleteGuest(guest, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("poziciya+")) {
        const QString amountType = optionalText(operation, QStringLiteral("amountType")).value_or(QStringLiteral("piece"));
        const std::optional<QString> comment = optionalText(operation, QStringLiteral("comment"));
        const QJsonValue weight = operation.value(QStringLiteral("isWeightGoods"));
        const bool isWeightGoods = absent(weight) ? false : json::flag(weight, QStringLiteral("isWeightGoods"));
        const qint64 productId = requiredWhole(operation, QStringLiteral("productId"));
        const double price = json::number(required(operation, QStringLiteral("price")), QStringLiteral("price"));
        const qint64 count = requiredWhole(operation, quantity);
        const QString title = requiredText(operation, QStringLiteral("title"));
        const std::optional<qint64> workShop = optionalWhole(operation, QStringLiteral("workShop"));
        const QString uuid = requiredText(operation, line);
        auto call = _remote.addProductToGuest(amountType, comment, guest, isWeightGoods, price, productId, count,
                                              ticketUuid, title, workShop, uuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("kolichestvo")) {
        const QString uuid = requiredText(operation, line);
        const qint64 count = requiredWhole(operation, quantity);
        auto call = _remote.changeProductQuantity(guest, uuid, count, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("poziciya-")) {
        const QString uuid = requiredText(operation, line);
        auto call = _remote.deleteProduct(guest, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikatory+")) {
        const QString uuid = requiredText(operation, line);
        QList<ModifierPayload> payload;
        for (const QJsonObject& m : json::objects(required(operation, QStringLiteral("modifikatory")),
                                                  QStringLiteral("modifikatory"))) {
            ModifierPayload one;
            one.modifierId = requiredWhole(m, QStringLiteral("modifierId"));
            one.title = requiredText(m, QStringLiteral("title"));
            one.price = json::number(required(m, QStringLiteral("price")), QStringLiteral("price"));
            one.quantity = optionalWhole(m, quantity).value_or(1);
            one.uuid = optionalText(m, QStringLiteral("uuid"));
            payload << one;
        }
        auto call = _remote.addModifiers(guest, payload, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikator-")) {
        const QString uuid = requiredText(operation, line);
        const QString mod = requiredText(operation, modifier);
        auto call = _remote.removeModifier(guest, mod, uuid, ticketUuid);
        co_await std::move(call);
    } else if (kind == QLatin1String("modifikator=")) {
        const QString uuid = requiredText(operation, line);
        const QString mod = requiredText(operation, modifier);
        const qint64 count = requiredWhole(operation, quantity);
        auto call = _remote.changeModifierQuantity(guest, mod, uuid, count, ticketUuid);
        co_await std::move(call);
    } else {
        throw ValidationException(QStringLiteral("неизвестная правка ") + kind);
    }
}

bool TicketRepositoryImpl::_readsBackofficeCopy(const QString& ticketUuid) const {
    if (isOfflineTicket(ticketUuid)) return false;
    try {
        return _queue.hasAny(ticketUuid) && !_forgottenThere(ticketUuid);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("queue of %1 not read - %2").arg(ticketUuid, errorText(error)));
        return false;
    }
}

QCoro::Task<bool> TicketRepositoryImpl::_sendQueuedOperations(QString ticketUuid, QCoro::Task<TicketModel>* copy,
                                                                Progress* progress) {
    _notWrittenOff.remove(ticketUuid);
    QList<QJsonObject> ops = _queue.operations(ticketUuid);
    if (ops.isEmpty()) co_return true;
    int accepted = 0;
    QString kind;
    std::optional<QString> unreachable;
    bool gone = false;  // the back office no longer holds the ticket
    std::exception_ptr failed;
    try {
        // A run cut off between answers and their write left them queued: the back office's
        // copy tells which it holds.
        std::optional<TicketModel> there;
        try {
            if (copy) {
                there = co_await *copy;
            } else {
                auto reading = _remote.getTicketById(ticketUuid);
                there = co_await std::move(reading);
            }
        } catch (const ServerException& error) {
            if (progress && error.statusCode() == 404) {
                gone = true;
                progress->forgotten = true;
            } else {
                _log.warning(QStringLiteral("copy of %1 not read, its queue is sent whole: %2").arg(ticketUuid, error.message()));
            }
        } catch (const NetworkException& error) {
            unreachable = error.message();
        }
        if (there) {
            accepted = heldAlready(ops, *there);
            if (accepted > 0)
                _log.info(QStringLiteral("%1 queued edits of %2 are already on the back office").arg(accepted).arg(ticketUuid));
        }
        while (!unreachable && !gone) {
            if (accepted >= ops.size()) {
                ops = _queue.operations(ticketUuid);  // edits queued meanwhile go in this run
                if (accepted >= ops.size()) break;
            }
            const QJsonObject operation = ops.at(accepted);
            kind = operation.value(QStringLiteral("vid")).toString();
            std::exception_ptr refusal;
            try {
                auto apply = _applyOperation(ticketUuid, operation);
                co_await std::move(apply);
            } catch (const CacheException&) {
                throw;
            } catch (const std::exception& error) {
                const auto* server = dynamic_cast<const ServerException*>(&error);
                const bool removal = kind == QLatin1String("gost-") || kind == QLatin1String("poziciya-") ||
                                     kind == QLatin1String("modifikator-");
                if (removal && server && server->statusCode() == 404) {
                    // gone there already
                } else if (refusedForGood(error)) {
                    refusal = std::current_exception();
                } else {
                    unreachable = errorText(error);  // an error answer or none: the edit stays owed
                }
            }
            if (unreachable) break;
            if (refusal) {
                // Refused for good: given up and shown; the edits behind it go.
                const OperationError e = classify(refusal);
                _log.warning(QStringLiteral("правка %1 чека %2 не принята: %3").arg(kind, ticketUuid, e.message));
                const std::optional<TicketModel> cachedTicket = _local.getTicketById(ticketUuid);
                _sayRefused(cachedTicket ? cachedTicket->number : ticketUuid, e.message);
                if (progress) {
                    const QString guest = operation.value(QStringLiteral("gost")).toString();
                    const QString line = operation.value(QStringLiteral("poziciya")).toString();
                    if (kind == QLatin1String("gost+")) progress->refused << guest;
                    if (kind == QLatin1String("poziciya+")) progress->refused << line;
                    if (kind == QLatin1String("modifikatory+"))
                        for (const QJsonValue& m : operation.value(QStringLiteral("modifikatory")).toArray())
                            progress->refused << m.toObject().value(QStringLiteral("uuid")).toString();
                    progress->refused.removeAll(QString());
                    progress->refused.removeDuplicates();
                    // The back office keeps lines other than those sold here: what a removal took
                    // off, or a guest or line this ticket still has.
                    bool held = kind.endsWith(QLatin1Char('-'));
                    for (const TicketGuestModel& g : cachedTicket ? cachedTicket->guests : QList<TicketGuestModel>{}) {
                        if (kind == QLatin1String("gost+") && g.uuid == guest && !g.products.isEmpty()) held = true;
                        for (const TicketProductModel& p : g.products)
                            if (kind != QLatin1String("gost+") && p.uuid == line) held = true;
                    }
                    if (held) progress->incomplete = true;
                }
            }
            ++accepted;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed && !unreachable && !gone) {
        _notWrittenOff.insert(ticketUuid, accepted);
        co_return true;
    }
    _queue.removeFirstN(ticketUuid, accepted);
    if (failed) std::rethrow_exception(failed);
    if (gone) {
        _log.warning(QStringLiteral("The back office no longer holds ticket %1; its queue is not sent").arg(ticketUuid));
        co_return false;
    }
    _log.warning(QStringLiteral("правка %1 чека %2 ждёт сети: %3").arg(kind, ticketUuid, *unreachable));
    co_return false;
}

void TicketRepositoryImpl::_sayRefused(const QString& number, const QString& message) {
    const QString shown = QStringLiteral("%1: %2").arg(number, message);
    if (!_refusals.contains(shown)) _refusals << shown;
}

// ---- deferred field edits ----

namespace {


// The back office's copy already shows what the deferred field edit sets.
bool heldBy(const TicketModel& copy, const QString& key, const QJsonValue& value) {
    if (key == QLatin1String("comment")) return trimmed(copy.comment) == trimmed(value.isString() ? std::optional(value.toString()) : std::nullopt);
    if (key == QLatin1String("type")) return copy.type && toWire(*copy.type).compare(value.toString(), Qt::CaseInsensitive) == 0;
    if (key == QLatin1String("staffId")) return value.isDouble() && copy.staffId == value.toInteger();
    if (key == QLatin1String("clientId")) return value.isNull() ? !copy.clientId : value.isDouble() && copy.clientId == value.toInteger();
    if (key == QLatin1String("tableId")) return value.isDouble() && copy.tableId.value_or(0) == value.toInteger();
    if (!key.startsWith(kProductCommentPrefix) || !value.isObject()) return false;
    const QJsonObject edit = value.toObject();
    const QString line = edit.value(QStringLiteral("productUuid")).toString();
    const QJsonValue comment = edit.value(QStringLiteral("comment"));
    for (const TicketGuestModel& guest : copy.guests)
        for (const TicketProductModel& product : guest.products)
            if (product.uuid == line)
                return trimmed(product.comment) == trimmed(comment.isString() ? std::optional(comment.toString()) : std::nullopt);
    return false;
}

}  // namespace

// The deferred field edits of one ticket the back office holds: true when none is owed any more
// (those refused for good are dropped and shown), false when one got no answer or an error
// answer (it stays, and the closing waits), none when the ticket has none. Refused on a ticket
// closed there, they are settled by its copy: what it shows went, the rest is dropped and shown.
QCoro::Task<std::optional<bool>> TicketRepositoryImpl::_sendDeferredFields(QString t, Progress* progress) {
    const std::optional<QJsonObject> fields = _local.getOfflineFieldUpdates(t);
    if (!fields) co_return std::nullopt;
    bool owed = false;            // an edit got no answer or an error answer
    bool notFound = false;        // an edit of the ticket itself answered 404
    QStringList refusals;         // messages of the refusals for good
    QJsonObject refusedEdits;
    QJsonObject sent;
    QStringList keys = fields->keys();
    keys.removeAll(QStringLiteral("updatedAt"));
    _log.info(QStringLiteral("Syncing field updates for ticket %1: %2").arg(t, keys.join(QStringLiteral(", "))));
    // Each edit on its own: one that fails keeps none of the others from going.
    const auto failed = [&](const QString& key, const std::exception& error) {
        const auto* server = dynamic_cast<const ServerException*>(&error);
        if (server && server->statusCode() == 404) notFound = true;
        if (key.startsWith(kProductCommentPrefix) && server && server->statusCode() == 404) {
            sent.insert(key, fields->value(key));  // the line is gone there
        } else if (refusedForGood(error)) {
            refusals << (dynamic_cast<const AppException*>(&error) ? static_cast<const AppException&>(error).message()
                                                                     : QString::fromUtf8(error.what()));
            refusedEdits.insert(key, fields->value(key));
        } else {
            owed = true;
        }
        _log.warning(QStringLiteral("Failed to sync field %1 of %2 - %3").arg(key, t, errorText(error)));
    };
    // The table before the type: a type other than dine-in takes the ticket off its table.
    const QStringList plain{QStringLiteral("comment"), QStringLiteral("tableId"), QStringLiteral("type"), QStringLiteral("staffId"),
                            QStringLiteral("clientId")};
    for (const QString& key : plain) {
        if (!fields->contains(key)) continue;
        try {
            if (key == QLatin1String("comment")) {
                const QString comment = json::text(fields->value(key), key);
                auto call = _remote.changeComment(comment, t);
                co_await std::move(call);
            } else if (key == QLatin1String("tableId")) {
                const qint64 table = requiredWhole(*fields, key);
                auto call = _remote.changeTable(table, t);
                co_await std::move(call);
            } else if (key == QLatin1String("type")) {
                const QString type = json::text(fields->value(key), key);
                auto call = _sendType(t, type);
                co_await std::move(call);
            } else if (key == QLatin1String("staffId")) {
                const qint64 staff = requiredWhole(*fields, key);
                auto call = _remote.changeStaff(staff, t);
                co_await std::move(call);
            } else {
                const std::optional<qint64> client = optionalWhole(*fields, key);
                auto call = _remote.changeClient(t, client);
                co_await std::move(call);
            }
            sent.insert(key, fields->value(key));
            _log.info(QStringLiteral("Synced %1 for %2").arg(key == QLatin1String("staffId")    ? QStringLiteral("staff")
                                                             : key == QLatin1String("clientId") ? QStringLiteral("client")
                                                             : key == QLatin1String("tableId")  ? QStringLiteral("table")
                                                                                                : key,
                                                             t));
        } catch (const CacheException&) {
            owed = true;
        } catch (const std::exception& error) {
            failed(key, error);
        }
    }
    QHash<QString, qint64> quantities;
    bool quantitiesRead = false;
    for (const QString& key : keys) {
        if (!key.startsWith(kProductCommentPrefix)) continue;
        const QJsonValue value = fields->value(key);
        if (!value.isObject()) {
            sent.insert(key, value);  // unreadable: dropped
            continue;
        }
        if (!quantitiesRead) {
            quantitiesRead = true;
            if (const std::optional<TicketModel> cachedTicket = _local.getTicketById(t))
                for (const TicketGuestModel& g : cachedTicket->guests)
                    for (const TicketProductModel& p : g.products) quantities.insert(p.uuid, p.quantity);
        }
        const QJsonObject edit = value.toObject();
        try {
            const QString guestUuid = requiredText(edit, QStringLiteral("guestUuid"));
            const QString productUuid = requiredText(edit, QStringLiteral("productUuid"));
            const QString comment = requiredText(edit, QStringLiteral("comment"));
            const qint64 quantity =
                quantities.contains(productUuid) ? quantities.value(productUuid) : requiredWhole(edit, QStringLiteral("quantity"));
            auto call = _remote.changeProductComment(comment, guestUuid, productUuid, quantity, t);
            co_await std::move(call);
            sent.insert(key, value);
            _log.info(QStringLiteral("Synced product comment for %1 - %2").arg(t, productUuid));
        } catch (const CacheException&) {
            owed = true;
        } catch (const std::exception& error) {
            failed(key, error);
        }
    }
    if (notFound && progress) {
        auto reading = _goneThere(t);
        if (co_await std::move(reading)) {
            progress->forgotten = true;  // the edits stay, the ticket goes as made here
            co_return false;
        }
    }
    _local.removeSentFieldUpdates(t, sent);
    if (!refusals.isEmpty()) {
        auto settling = _settleFieldsOfClosedTicket(t, refusals.first());
        if (co_await std::move(settling)) co_return true;
        // Open there: those edits are refused for what they are, given up and shown.
        _local.removeSentFieldUpdates(t, refusedEdits);
        const std::optional<TicketModel> cachedTicket = _local.getTicketById(t);
        for (const QString& refusal : refusals) _sayRefused(cachedTicket ? cachedTicket->number : t, refusal);
    }
    if (owed) co_return false;
    _log.info(QStringLiteral("Successfully synced field updates for ") + t);
    co_return true;
}

QCoro::Task<bool> TicketRepositoryImpl::_settleFieldsOfClosedTicket(QString t, QString refusal) {
    TicketModel copy;
    try {
        auto reading = _remote.getTicketById(t);
        copy = co_await std::move(reading);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("ticket %1 not read back after a refused field edit - %2").arg(t, errorText(error)));
        co_return false;
    }
    if (!isFinal(copy.status)) co_return false;
    const std::optional<QJsonObject> left = _local.getOfflineFieldUpdates(t);
    if (!left) co_return true;
    QStringList lost;
    for (auto it = left->begin(); it != left->end(); ++it)
        if (it.key() != QLatin1String("updatedAt") && !heldBy(copy, it.key(), it.value())) lost << it.key();
    _local.removeSentFieldUpdates(t, *left);
    if (lost.isEmpty()) {
        _log.info(QStringLiteral("Field edits of %1 are already on its closed copy").arg(t));
        co_return true;
    }
    _log.warning(QStringLiteral("Field edits of %1 given up, its ticket is closed there: %2 - %3")
                     .arg(t, lost.join(QStringLiteral(", ")), refusal));
    const std::optional<TicketModel> cachedTicket = _local.getTicketById(t);
    _sayRefused(cachedTicket ? cachedTicket->number : copy.number, refusal);
    co_return true;
}

QCoro::Task<int> TicketRepositoryImpl::_syncPendingFieldUpdates(QSet<QString> skip) {
    int count = 0;
    try {
        const QStringList uuids = _local.getTicketsWithPendingFieldUpdates();
        if (uuids.isEmpty()) co_return 0;
        _log.info(QStringLiteral("Found %1 tickets with pending field updates").arg(uuids.size()));
        for (const QString& t : uuids) {
            if (isOfflineTicket(t)) {
                _log.info(QStringLiteral("Skipping field updates for offline ticket %1 (will sync when ticket is created)").arg(t));
                continue;
            }
            if (skip.contains(t)) {
                _log.info(QStringLiteral("Field updates of %1 wait: the ticket is held or another till's").arg(t));
                continue;
            }
            if (_forgottenThere(t)) {
                _log.info(QStringLiteral("Field updates of %1 go with the ticket: the back office no longer holds it").arg(t));
                continue;
            }
            bool blocked = true;
            try {
                blocked = _queue.hasAny(t);
            } catch (const std::exception& error) {
                _log.warning(QStringLiteral("queue of %1 not read - %2").arg(t, errorText(error)));
            }
            if (blocked) {
                _log.info(QStringLiteral("Field updates of %1 wait for its queued edits").arg(t));
                continue;
            }
            auto one = _sendDeferredFields(t);
            const std::optional<bool> sent = co_await std::move(one);
            if (sent && *sent) ++count;
        }
        _log.info(QStringLiteral("Synced field updates for %1 tickets").arg(count));
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Error syncing field updates - ") + errorText(error));
    }
    co_return count;
}

// ---- pending tickets ----

QCoro::Task<bool> TicketRepositoryImpl::_reconcileCreated(TicketModel ticket, QString backUuid,
                                                          QMap<QString, QString> guests,
                                                          QMap<QString, QString> products, Progress* progress) {
    TicketModel there;
    try {
        auto reading = _remote.getTicketById(backUuid);
        there = co_await std::move(reading);
    } catch (const std::exception& error) {
        _log.error(QStringLiteral("Ticket %1 not read back - %2").arg(backUuid, errorText(error)));
        co_return false;
    }
    // The lines and guests as this till has them, under the back office's names.
    QHash<QString, TicketProductModel> wanted;
    QSet<QString> wantedGuests;
    for (const TicketGuestModel& guest : ticket.guests) {
        wantedGuests.insert(guests.value(guest.uuid, guest.uuid));
        for (const TicketProductModel& line : guest.products) wanted.insert(products.value(line.uuid, line.uuid), line);
    }
    bool ok = true;
    const auto failedStep = [&](const QString& what, const std::exception& error) {
        const auto* refused = dynamic_cast<const ServerException*>(&error);
        if (refused && refused->statusCode() == 404 && what.startsWith(QLatin1String("remove"))) return;
        if (refusedForGood(error)) {
            // Given up and shown; lines other than sold keep the completion back.
            _log.error(QStringLiteral("%1 of %2 refused, given up - %3").arg(what, backUuid, errorText(error)));
            _sayRefused(ticket.number, refused ? refused->message() : QString::fromUtf8(error.what()));
            if (progress && what != QLatin1String("type") && what != QLatin1String("customer")) progress->incomplete = true;
            return;
        }
        _log.error(QStringLiteral("%1 of %2 not sent - %3").arg(what, backUuid, errorText(error)));
        ok = false;
    };
    for (const TicketGuestModel& guest : there.guests) {
        for (const TicketProductModel& line : guest.products) {
            const auto mine = wanted.constFind(line.uuid);
            if (mine == wanted.constEnd()) {
                try {
                    auto removing = _remote.deleteProduct(guest.uuid, line.uuid, backUuid);
                    co_await std::move(removing);
                    _log.info(QStringLiteral("Removed line %1 of %2").arg(line.uuid, backUuid));
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("remove line ") + line.uuid, error);
                }
                continue;
            }
            if (mine->quantity != line.quantity) {
                try {
                    auto changing = _remote.changeProductQuantity(guest.uuid, line.uuid, mine->quantity, backUuid);
                    co_await std::move(changing);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("quantity of ") + line.uuid, error);
                }
            }
            QList<ModifierPayload> missing;
            for (const TicketModifierModel& m : mine->modifiers) {
                const auto same = std::find_if(line.modifiers.begin(), line.modifiers.end(),
                                               [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (same == line.modifiers.end()) {
                    missing << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                } else if (same->quantity != m.quantity) {
                    try {
                        auto changing = _remote.changeModifierQuantity(guest.uuid, m.uuid, line.uuid, m.quantity, backUuid);
                        co_await std::move(changing);
                    } catch (const std::exception& error) {
                        failedStep(QStringLiteral("quantity of modifier ") + m.uuid, error);
                    }
                }
            }
            for (const TicketModifierModel& m : line.modifiers) {
                const bool kept = std::any_of(mine->modifiers.begin(), mine->modifiers.end(),
                                              [&](const TicketModifierModel& x) { return x.uuid == m.uuid; });
                if (kept) continue;
                try {
                    auto removing = _remote.removeModifier(guest.uuid, m.uuid, line.uuid, backUuid);
                    co_await std::move(removing);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("remove modifier ") + m.uuid, error);
                }
            }
            if (!missing.isEmpty()) {
                try {
                    auto adding = _remote.addModifiers(guest.uuid, missing, line.uuid, backUuid);
                    co_await std::move(adding);
                } catch (const std::exception& error) {
                    failedStep(QStringLiteral("modifiers of ") + line.uuid, error);
                }
            }
        }
        if (!wantedGuests.contains(guest.uuid)) {
            try {
                auto removing = _remote.deleteGuest(guest.uuid, backUuid);
                co_await std::move(removing);
            } catch (const std::exception& error) {
                failedStep(QStringLiteral("remove guest ") + guest.uuid, error);
            }
        }
    }
    if (ticket.type && ticket.type != there.type) {
        try {
            auto changing = _sendType(backUuid, toWire(*ticket.type).toLower());
            co_await std::move(changing);
        } catch (const std::exception& error) {
            failedStep(QStringLiteral("type"), error);
        }
    }
    if (ticket.clientId != there.clientId) {
        try {
            auto changing = _remote.changeClient(backUuid, ticket.clientId);
            co_await std::move(changing);
        } catch (const std::exception& error) {
            failedStep(QStringLiteral("customer"), error);
        }
    }
    co_return ok;
}

QCoro::Task<bool> TicketRepositoryImpl::_replayKitchenSend(QString u, QString backUuid, QString number,
                                                           Progress* progress) {
    const std::optional<QList<QJsonObject>> stored = _local.getPendingRunnerData(u);
    if (!stored) co_return true;
    const auto storeProgress = [this, &u, progress] {
        try {
            _local.saveOfflineCompletionData(_syncProgressKey(u), progress->toJson());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("sync progress of %1 not stored - %2").arg(u, errorText(error)));
        }
    };
    // The stored lines under the back office's names, without what it refused for good.
    const auto owedOf = [progress](const QList<QJsonObject>& lines) {
        QList<RunnerProductPayload> owed;
        for (const QJsonObject& line : lines) {
            RunnerProductPayload one = kitchen::lineFromJson(line);
            if (progress->refused.contains(one.uuid)) continue;
            one.uuid = progress->products.value(one.uuid, one.uuid);
            one.modifiers.removeIf([progress](const RunnerModifierPayload& m) { return progress->refused.contains(m.uuid); });
            owed << one;
        }
        return kitchen::sendable(owed);
    };
    // What reached the kitchen leaves the stored lines; lines stored meanwhile stay.
    const auto sentOff = [this, &u, &owedOf](const QList<RunnerProductPayload>& went) {
        const QList<RunnerProductPayload> left =
            kitchen::without(owedOf(_local.getPendingRunnerData(u).value_or(QList<QJsonObject>{})), went);
        if (left.isEmpty()) {
            _local.removePendingRunnerData(u);
            _local.removeOfflineCompletionData(_pendingRunnerCommentKey(u));
            return;
        }
        QList<QJsonObject> list;
        for (const RunnerProductPayload& line : left) list << line.toJson();
        _local.savePendingRunnerData(u, list);
    };

    _log.info(QStringLiteral("Syncing offline send to runners for ") + backUuid);
    QList<RunnerProductPayload> owed = owedOf(*stored);
    const std::optional<QString> comment = _loadPendingRunnerComment(u);

    // Sends made before without an answer: the back office's list of sent lines tells which went.
    // One it shows, or that a list read now cannot tell, was made: it is never posted again.
    std::optional<QList<QJsonObject>> listed;
    bool listRead = false;
    QJsonArray untold;  // the list could not be read: they wait for the next run
    for (const QJsonValue& item : progress->runnerTried) {
        const QJsonObject attempt = item.toObject();
        const UnsettledSend tried = _triedFromJson(attempt, owed);
        if (!listRead) {
            auto reading = _readSentLines(backUuid);
            listed = co_await std::move(reading);
            listRead = true;
        }
        if (!listed) {
            untold.append(attempt);
            continue;
        }
        const kitchen::Seen seen = kitchen::sendSeen(tried.before, *listed, tried.lines);
        if (seen == kitchen::Seen::notThere) continue;  // it did not go: its lines stay owed
        if (seen == kitchen::Seen::there)
            _log.info(QStringLiteral("Send to runners %1 of %2 had reached the back office").arg(tried.runnerUuid, backUuid));
        else
            _log.warning(QStringLiteral("Send to runners %1 of %2 cannot be told from the back office's list; kept as made")
                             .arg(tried.runnerUuid, backUuid));
        owed = kitchen::without(owed, tried.lines);
        sentOff(tried.lines);
    }
    progress->runnerTried = untold;
    if (!untold.isEmpty()) {
        _log.warning(QStringLiteral("Send to runners of %1 waits: the back office's list of sent lines cannot be read").arg(backUuid));
        storeProgress();
        co_return false;
    }
    if (owed.isEmpty()) {
        _log.info(QStringLiteral("Nothing of the kitchen send of %1 is owed").arg(backUuid));
        _local.removePendingRunnerData(u);
        _local.removeOfflineCompletionData(_pendingRunnerCommentKey(u));
        storeProgress();
        co_return true;
    }

    // Under a name of its own, kept with the list read just before it until its outcome is known.
    if (!listRead) {
        auto reading = _readSentLines(backUuid);
        listed = co_await std::move(reading);
    }
    const UnsettledSend send{QUuid::createUuid().toString(QUuid::WithoutBraces), owed, listed};
    progress->runnerTried = QJsonArray{_triedToJson(send)};
    storeProgress();
    std::optional<QString> refusal;
    bool notFound = false;
    try {
        auto sending = _remote.sendToRunners(backUuid, comment, owed, send.runnerUuid);
        co_await std::move(sending);
        _log.info(QStringLiteral("Synced send to runners for ticket ") + backUuid);
    } catch (const CacheException&) {
        throw;
    } catch (const std::exception& error) {
        if (!refusedForGood(error)) {
            _log.error(QStringLiteral("Failed to sync send to runners - ") + errorText(error));
            co_return false;
        }
        _log.error(QStringLiteral("Send to runners of %1 refused - %2").arg(backUuid, errorText(error)));
        const auto* app = dynamic_cast<const AppException*>(&error);
        refusal = app ? app->message() : QString::fromUtf8(error.what());
        const auto* server = dynamic_cast<const ServerException*>(&error);
        notFound = server && server->statusCode() == 404;
    }
    if (notFound && !isOfflineTicket(u) && !progress->forgotten) {
        auto reading = _goneThere(backUuid);
        if (co_await std::move(reading)) {
            progress->forgotten = true;  // the send stays owed, to the ticket made here
            co_return false;
        }
    }
    // Never to go: dropped, and the refusal shown.
    if (refusal) _sayRefused(number, *refusal);
    progress->runnerTried = QJsonArray{};
    sentOff(owed);
    storeProgress();
    co_return true;
}

QCoro::Task<bool> TicketRepositoryImpl::_replayTicket(TicketModel ticket, QCoro::Task<TicketModel>* copy) {
    const QString u = ticket.uuid;
    Progress progress = Progress::read(_local.getOfflineCompletionData(_syncProgressKey(u)));
    progress.attempts += 1;
    // A ticket the back office forgot goes as one made here; its queued edits are in its copy.
    const bool forgotten = !isOfflineTicket(u) && progress.forgotten;
    const bool created = isOfflineTicket(u) || forgotten;
    // Found forgotten in this run, on the road of a ticket the back office holds.
    const auto lostThere = [&progress, forgotten] { return progress.forgotten && !forgotten; };
    // Written after each step the back office accepted, so that a run cut off anywhere
    // repeats none of them.
    const auto storeProgress = [this, &u, &progress] {
        try {
            _local.saveOfflineCompletionData(_syncProgressKey(u), progress.toJson());
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("sync progress of %1 not stored - %2").arg(u, errorText(error)));
        }
    };
    const auto saveProgress = [this, &u, &storeProgress] {
        storeProgress();
        try {
            _queue.removeFirstN(u, _notWrittenOff.take(u));
        } catch (const std::exception& error) {
            _log.error(QStringLiteral("accepted edits of %1 not written off - %2").arg(u, errorText(error)));
        }
    };
    // Refused for good: given up and shown; a guest, line or modifier refused leaves the ticket's
    // lines other than sold, which keeps the completion back.
    const auto givenUp = [this, &ticket, &progress](const QString& what, const std::exception& error, const QStringList& uuids) {
        _log.error(QStringLiteral("%1 refused, given up - %2").arg(what, errorText(error)));
        const auto* app = dynamic_cast<const AppException*>(&error);
        _sayRefused(ticket.number, app ? app->message() : QString::fromUtf8(error.what()));
        if (uuids.isEmpty()) return;
        progress.incomplete = true;
        for (const QString& uuid : uuids)
            if (!progress.refused.contains(uuid)) progress.refused << uuid;
    };
    _log.info(QStringLiteral("Syncing ticket %1 with %2 guests (attempt %3)").arg(u).arg(ticket.guests.size()).arg(progress.attempts));
    bool delivered = true;
    bool stays = false;
    bool fieldsWait = false;    // field edits not sent: the closing waits for them
    bool kitchenWaits = false;  // the kitchen send is owed: the closing waits for it
    std::optional<TicketStatus> closedThere;  // closed on the back office already, with the same lines
    QString backUuid = u;
    TicketModel keep = ticket;
    std::exception_ptr failed;
    try {
        const int foldedOps = forgotten ? static_cast<int>(_queue.operations(u).size()) : 0;
        const std::optional<QJsonObject> cancel = _local.getOfflineCompletionData(_pendingCancelKey(u));
        // Lines the kitchen send may name only once they are on the back office.
        QSet<QString> linesOwed;

        if (created) {
            const QString type = ticket.type ? toWire(*ticket.type).toLower() : QStringLiteral("takeaway");
            const QString number = ticket.number.isEmpty() ? QStringLiteral("SYNC-") + u.right(8) : ticket.number;
            const QString serverUuid = _serverUuidForOfflineTicket(u);
            const QString firstGuest = serverUuid + QStringLiteral("-g0");
            const std::optional<QString> createdAt =
                ticket.createdAt.isEmpty() ? std::nullopt : std::optional<QString>(ticket.createdAt);
            auto creating = _remote.createTicket(ticket.tableId, number, type, serverUuid, firstGuest, createdAt, true);
            const TicketModel answer = co_await std::move(creating);
            backUuid = answer.uuid.isEmpty() ? serverUuid : answer.uuid;
            _log.info(QStringLiteral("Created remote ticket ") + backUuid);
            // The back office's names of the guests: the first is the one the creation made.
            QMap<QString, QString> guestNames = progress.guests;
            if (!ticket.guests.isEmpty() && !guestNames.contains(ticket.guests.first().uuid))
                guestNames.insert(ticket.guests.first().uuid, answer.guests.isEmpty() ? firstGuest : answer.guests.first().uuid);
            // Closed there already (a run cut off after the closing, before its clean-up): with
            // the same lines it was delivered, and nothing is added to it again. Guests are
            // matched by uuid: an add that came late puts them in another order there.
            if ((answer.status == TicketStatus::COMPLETED || answer.status == TicketStatus::CANCELED) &&
                sameLines(ticket, answer, guestNames)) {
                closedThere = answer.status;
                _log.info(QStringLiteral("Ticket %1 is already closed on the back office with the same lines").arg(backUuid));
                for (const TicketGuestModel& guest : ticket.guests) {
                    progress.guests.insert(guest.uuid, guestNames.value(guest.uuid, guest.uuid));
                    for (const TicketProductModel& line : guest.products) {
                        progress.products.insert(line.uuid, line.uuid);
                        if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) progress.modifiers << line.uuid;
                    }
                }
                keep = answer;
            }

            for (int k = 0; k < ticket.guests.size(); ++k) {
                const TicketGuestModel& guest = ticket.guests.at(k);
                if (progress.guests.contains(guest.uuid) || progress.refused.contains(guest.uuid)) continue;
                if (k == 0) {
                    if (!answer.guests.isEmpty()) {
                        progress.guests.insert(guest.uuid, answer.guests.first().uuid);
                    } else {
                        _log.error(QStringLiteral("Created ticket %1 came back without a guest").arg(backUuid));
                        delivered = false;
                    }
                    continue;
                }
                try {
                    auto adding = _remote.addGuest(backUuid, guest.uuid);
                    const TicketGuestModel added = co_await std::move(adding);
                    progress.guests.insert(guest.uuid, added.uuid.isEmpty() ? guest.uuid : added.uuid);
                    storeProgress();
                    _log.info(QStringLiteral("Added guest ") + progress.guests.value(guest.uuid));
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGood(error)) {
                        QStringList uuids{guest.uuid};
                        for (const TicketProductModel& line : guest.products) uuids << line.uuid;
                        givenUp(QStringLiteral("Guest ") + guest.uuid, error, uuids);
                        storeProgress();
                    } else {
                        _log.error(QStringLiteral("Failed to add guest - ") + errorText(error));
                        delivered = false;
                    }
                }
            }

            for (const TicketGuestModel& guest : ticket.guests) {
                for (const TicketProductModel& line : guest.products)
                    if (!progress.refused.contains(line.uuid)) linesOwed.insert(line.uuid);
                if (!progress.guests.contains(guest.uuid)) continue;
                const QString guestBack = progress.guests.value(guest.uuid);
                for (const TicketProductModel& line : guest.products) {
                    if (progress.refused.contains(line.uuid)) continue;
                    if (!progress.products.contains(line.uuid)) {
                        try {
                            auto adding = _remote.addProductToGuest(line.amountType, line.comment, guestBack,
                                                                    line.isWeightGoods, line.price, line.productId,
                                                                    line.quantity, backUuid, line.title, line.workShop,
                                                                    line.uuid);
                            const TicketProductModel added = co_await std::move(adding);
                            progress.products.insert(line.uuid, added.uuid.isEmpty() ? line.uuid : added.uuid);
                            storeProgress();
                            _log.info(QStringLiteral("Synced product ") + line.title);
                        } catch (const CacheException&) {
                            throw;
                        } catch (const std::exception& error) {
                            if (refusedForGood(error)) {
                                givenUp(QStringLiteral("Product ") + line.title, error, {line.uuid});
                                storeProgress();
                            } else {
                                _log.error(QStringLiteral("Failed to sync product %1 - %2").arg(line.title, errorText(error)));
                                delivered = false;
                            }
                            continue;
                        }
                    }
                    const QString lineBack = progress.products.value(line.uuid);
                    if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(line.comment)) {
                        try {
                            auto commenting = _remote.changeProductComment(*comment, guestBack, lineBack, line.quantity, backUuid);
                            co_await std::move(commenting);
                        } catch (const CacheException&) {
                            throw;
                        } catch (const std::exception& error) {
                            if (refusedForGood(error)) {
                                givenUp(QStringLiteral("Comment of ") + line.title, error, {});
                            } else {
                                _log.error(QStringLiteral("Failed to sync comment of %1 - %2").arg(line.title, errorText(error)));
                                delivered = false;
                            }
                        }
                    }
                    if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) {
                        QList<ModifierPayload> payload;
                        QStringList uuids;
                        for (const TicketModifierModel& m : line.modifiers) {
                            payload << ModifierPayload{m.modifierId, m.title, m.price, m.quantity, m.uuid};
                            uuids << m.uuid;
                        }
                        try {
                            auto adding = _remote.addModifiers(guestBack, payload, lineBack, backUuid);
                            co_await std::move(adding);
                            progress.modifiers << line.uuid;
                            storeProgress();
                            _log.info(QStringLiteral("Synced %1 modifiers for %2").arg(payload.size()).arg(line.title));
                        } catch (const CacheException&) {
                            throw;
                        } catch (const std::exception& error) {
                            if (refusedForGood(error)) {
                                givenUp(QStringLiteral("Modifiers of ") + line.title, error, uuids);
                                progress.modifiers << line.uuid;
                                storeProgress();
                            } else {
                                _log.error(QStringLiteral("Failed to sync modifiers for %1 - %2").arg(line.title, errorText(error)));
                                delivered = false;
                            }
                        }
                    }
                    if (!line.modifiers.isEmpty() && !progress.modifiers.contains(line.uuid)) continue;
                    linesOwed.remove(line.uuid);
                }
            }

            // Edits made here after parts went: the back office's copy is brought in line. After a
            // refusal for good the ticket stays as it is there.
            if (delivered && !closedThere && !progress.incomplete) {
                auto reconciling = _reconcileCreated(ticket, backUuid, progress.guests, progress.products, &progress);
                if (!co_await std::move(reconciling)) delivered = false;
            }

            if (const std::optional<QString> comment = closedThere ? std::nullopt : trimmed(ticket.comment)) {
                try {
                    auto commenting = _remote.changeComment(*comment, backUuid);
                    co_await std::move(commenting);
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGood(error)) {
                        givenUp(QStringLiteral("Ticket comment"), error, {});
                    } else {
                        _log.error(QStringLiteral("Failed to sync ticket comment - ") + errorText(error));
                        delivered = false;
                    }
                }
            }
            if (!closedThere && ticket.staffId > 0 && ticket.staffId != answer.staffId) {
                try {
                    auto changing = _remote.changeStaff(ticket.staffId, backUuid);
                    co_await std::move(changing);
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    if (refusedForGood(error)) {
                        givenUp(QStringLiteral("Ticket staff"), error, {});
                    } else {
                        _log.error(QStringLiteral("Failed to sync ticket staff - ") + errorText(error));
                        delivered = false;
                    }
                }
            }

            // The local copy under the back office's names: its uuid and its guests' uuids.
            keep.uuid = backUuid;
            for (TicketGuestModel& guest : keep.guests) guest.uuid = progress.guests.value(guest.uuid, guest.uuid);
            if (!keep.cashRegisterId) keep.cashRegisterId = answer.cashRegisterId;
        } else {
            _log.info(QStringLiteral("Syncing offline modifications for existing online ticket ") + u);
            auto queued = _sendQueuedOperations(u, copy, &progress);
            if (!co_await std::move(queued)) {
                delivered = false;
                stays = true;
            }
            // What the queue still owes the back office: lines added and their modifiers.
            const QList<QJsonObject> left = _queue.operations(u).mid(_notWrittenOff.value(u));
            for (const QJsonObject& op : left) {
                const QString kind = op.value(QStringLiteral("vid")).toString();
                if (kind == QLatin1String("poziciya+") || kind == QLatin1String("modifikatory+"))
                    linesOwed.insert(op.value(QStringLiteral("poziciya")).toString());
            }
            // Field edits (comments and the like) go before the closing: the back office
            // refuses them on a closed ticket.
            if (delivered) {
                auto fields = _sendDeferredFields(u, &progress);
                const std::optional<bool> sent = co_await std::move(fields);
                if (sent && *sent) ++_fieldsInTicketTurn;
                if (sent && !*sent) {
                    fieldsWait = true;
                    stays = true;
                }
            }
        }

        // The kitchen send goes once the lines it names are on the back office; the closing
        // waits for it. A ticket closed there had its kitchen send before its closing.
        if (closedThere) {
            _local.removePendingRunnerData(u);
            _local.removeOfflineCompletionData(_pendingRunnerCommentKey(u));
            progress.runnerTried = QJsonArray{};
        }
        if (!cancel && !closedThere && !lostThere() && _local.getPendingRunnerData(u)) {
            QStringList waitsFor;
            for (const QJsonObject& line : _local.getPendingRunnerData(u).value_or(QList<QJsonObject>{})) {
                const QString uuid = line.value(QStringLiteral("uuid")).toString();
                if (linesOwed.contains(uuid) && !waitsFor.contains(uuid)) waitsFor << uuid;
            }
            if (!waitsFor.isEmpty()) {
                _log.warning(QStringLiteral("Send to runners of %1 waits for its lines: %2").arg(u, waitsFor.join(QStringLiteral(", "))));
                kitchenWaits = true;
                stays = true;
            } else {
                try {
                    auto sending = _replayKitchenSend(u, backUuid, ticket.number, &progress);
                    if (!co_await std::move(sending)) {
                        kitchenWaits = true;
                        stays = true;
                    }
                } catch (const CacheException&) {
                    throw;
                } catch (const std::exception& error) {
                    _log.error(QStringLiteral("Failed to sync send to runners - ") + errorText(error));
                    kitchenWaits = true;
                    stays = true;
                }
            }
        }

        const std::optional<QJsonObject> completion = _local.getOfflineCompletionData(u);
        std::optional<QString> refusedCancel;
        // The ticket's closing is on the back office: its records leave.
        const auto dropClosing = [&] {
            _local.removeOfflineCompletionData(_pendingCancelKey(u));
            _local.removeOfflineCompletionData(u);
            _local.removePendingRunnerData(u);
            _local.removeOfflineCompletionData(_pendingRunnerCommentKey(u));
        };
        if (cancel && closedThere == TicketStatus::CANCELED) {
            _log.info(QStringLiteral("Cancel of %1 is already on the back office").arg(backUuid));
            dropClosing();
        } else if (cancel && (fieldsWait || !delivered)) {
            _log.warning(QStringLiteral("Cancel of %1 waits until all of the ticket reached the back office").arg(u));
            stays = true;
        } else if (cancel) {
            _log.info(QStringLiteral("Syncing offline cancel for ") + backUuid);
            try {
                const QJsonValue reasonValue = cancel->value(QStringLiteral("reason"));
                const QString reason = reasonValue.isString() ? reasonValue.toString() : QStringLiteral("staff_mistake");
                const std::optional<QString> comment = optionalText(*cancel, QStringLiteral("comment"));
                const std::optional<QString> canceledAt = optionalText(*cancel, QStringLiteral("canceledAt"));
                auto cancelling = _remote.deleteTicket(backUuid, comment, reason, canceledAt);
                co_await std::move(cancelling);
                dropClosing();
                _log.info(QStringLiteral("Synced offline cancel for ticket ") + backUuid);
            } catch (const CacheException&) {
                throw;
            } catch (const std::exception& error) {
                if (refusedForGood(error)) {
                    _log.error(QStringLiteral("Server refused offline cancel for %1 - %2").arg(backUuid, errorText(error)));
                    const auto* app = dynamic_cast<const AppException*>(&error);
                    refusedCancel = app ? app->message() : QString::fromUtf8(error.what());
                } else {
                    // An error answer or none: the cancel stays owed.
                    _log.error(QStringLiteral("Failed to sync offline cancel - ") + errorText(error));
                    stays = true;
                }
            }
            if (refusedCancel) {
                // Given up, but not as sent: the till takes the back office's copy back, and
                // the refusal is shown. Without that copy the cancel is tried again next run.
                try {
                    auto reading = _remote.getTicketById(backUuid);
                    keep = co_await std::move(reading);
                    _local.removeOfflineCompletionData(_pendingCancelKey(u));
                    if (keep.status == TicketStatus::CANCELED) {
                        // A repeat of a cancel whose answer was lost: it went.
                        _log.info(QStringLiteral("Cancel of %1 is already on the back office").arg(backUuid));
                        refusedCancel.reset();
                        dropClosing();
                    } else {
                        _sayRefused(ticket.number, *refusedCancel);
                    }
                } catch (const std::exception& error) {
                    _log.error(QStringLiteral("ticket %1 not read back after the refused cancel - %2").arg(backUuid, errorText(error)));
                    const auto* server = dynamic_cast<const ServerException*>(&error);
                    if (!created && server && server->statusCode() == 404) progress.forgotten = true;
                    stays = true;
                }
            }
        } else if (completion && ticket.status == TicketStatus::COMPLETED) {
            // The back office had it closed by another sale or a cancel meanwhile: this closing
            // is not made there; the back office's copy is kept and the money taken here stands.
            const auto closedByAnother = [&](TicketModel theirs) {
                if (theirs.guests.isEmpty()) theirs.guests = keep.guests;
                keep = theirs;
                dropClosing();
                _sayRefused(ticket.number, QStringLiteral("closed at the back office by another sale; this till's completion was not recorded"));
                _tellClosingSettled({u, ticket.number, true, theirs});
            };
            // What this completion sent, by which the back office's copy tells it from another.
            const auto sentOf = [&] {
                CompletionSent sent;
                sent.payType = completion->value(QStringLiteral("payType")).toString();
                for (const QJsonValue& item : completion->value(QStringLiteral("payments")).toArray())
                    if (item.isObject()) sent.payments << PaymentLine::fromJson(item.toObject());
                sent.closeAt = completion->value(QStringLiteral("completedAt")).toString();
                return sent;
            };
            // A card charged here: what the back office holds is read before it goes.
            std::optional<CompletionThere> found;
            std::optional<TicketModel> theirs;
            if (closedThere) {
                // Closed there already: by this completion (a run cut off after it) or by another sale.
                theirs = keep;
                found = completionThere(keep, sentOf());
            } else if (!created && completion->value(QStringLiteral("cardCharged")).toBool()) {
                auto reading = _readBack(backUuid, QStringLiteral("completion owed for a card charge"));
                const ReadBack there = co_await std::move(reading);
                if (there.ticket) {
                    theirs = there.ticket;
                    found = completionThere(*there.ticket, sentOf());
                }
            }
            if (found == CompletionThere::ours) {
                _log.info(QStringLiteral("Completion of %1 is already on the back office").arg(backUuid));
                if (theirs) keep = _mergeCompletionResponse(keep, *theirs);
                dropClosing();
                _tellClosingSettled({u, ticket.number, false, keep});
            } else if (found == CompletionThere::another || found == CompletionThere::cancelled) {
                closedByAnother(*theirs);
            } else if (fieldsWait) {
                _log.warning(QStringLiteral("Completion of %1 waits for its field edits").arg(u));
            } else if (kitchenWaits) {
                _log.warning(QStringLiteral("Completion of %1 waits for its kitchen send").arg(u));
            } else if (!delivered) {
                _log.error(QStringLiteral("Ticket %1 not completed on server — some products did not reach it; will retry").arg(u));
                stays = true;
            } else if (progress.incomplete) {
                _log.error(QStringLiteral("Ticket %1 not completed on server — the back office refused some of its lines").arg(u));
                stays = true;
            } else {
                _log.info(QStringLiteral("Syncing offline ticket completion for ") + backUuid);
                std::optional<QString> refusal;
                bool notFound = false;
                bool closedElsewhere = false;
                try {
                    const QString ticketType = requiredText(*completion, QStringLiteral("ticketType"));
                    const QString payType = requiredText(*completion, QStringLiteral("payType"));
                    const bool isFiscal = json::flag(required(*completion, QStringLiteral("isFiscal")), QStringLiteral("isFiscal"));
                    std::optional<QList<PaymentLine>> payments;
                    const QJsonValue paymentsValue = completion->value(QStringLiteral("payments"));
                    if (!absent(paymentsValue)) {
                        QList<PaymentLine> lines;
                        for (const QJsonValue& item : json::array(paymentsValue, QStringLiteral("payments")))
                            if (item.isObject()) lines << PaymentLine::fromJson(item.toObject());
                        payments = lines;
                    }
                    const double discountPercent =
                        json::number(required(*completion, QStringLiteral("discountPercent")), QStringLiteral("discountPercent"));
                    const bool byQueue = json::flag(required(*completion, QStringLiteral("shouldBeFiscalByQueue")),
                                                    QStringLiteral("shouldBeFiscalByQueue"));
                    const bool printTicket =
                        json::flag(required(*completion, QStringLiteral("printTicket")), QStringLiteral("printTicket"));
                    const std::optional<qint64> clientId = optionalWhole(*completion, QStringLiteral("clientId"));
                    const std::optional<QString> completedAt = optionalText(*completion, QStringLiteral("completedAt"));
                    auto completing = _remote.completeTicket(clientId, isFiscal, payType, payments, printTicket,
                                                             discountPercent, byQueue, ticketType, backUuid,
                                                             completedAt, true);
                    const TicketModel answer = co_await std::move(completing);
                    keep = _mergeCompletionResponse(keep, answer);
                    _log.info(QStringLiteral("Synced offline completion for ticket ") + keep.uuid);
                    _local.removeOfflineCompletionData(u);
                    _tellClosingSettled({u, ticket.number, false, keep});
                } catch (const ClosedElsewhereException& error) {
                    _log.warning(QStringLiteral("Completion of %1 answered with another sale's - %2").arg(backUuid, error.message()));
                    closedElsewhere = true;
                } catch (const std::exception& error) {
                    // Money taken is never given up: a refusal is shown and the completion stays owed.
                    _log.error(QStringLiteral("Failed to sync ticket completion - ") + errorText(error));
                    if (refusedForGood(error)) {
                        const auto* app = dynamic_cast<const AppException*>(&error);
                        refusal = app ? app->message() : QString::fromUtf8(error.what());
                        const auto* server = dynamic_cast<const ServerException*>(&error);
                        notFound = server && server->statusCode() == 404;
                    }
                    stays = true;
                }
                if (closedElsewhere) {
                    auto reading = _readBack(backUuid, QStringLiteral("completion answered with another sale's"));
                    const ReadBack there = co_await std::move(reading);
                    if (there.ticket && completionThere(*there.ticket, sentOf()) != CompletionThere::ours &&
                        completionThere(*there.ticket, sentOf()) != CompletionThere::open)
                        closedByAnother(*there.ticket);
                    else
                        stays = true;
                }
                if (notFound && !created) {
                    auto reading = _goneThere(backUuid);
                    if (co_await std::move(reading)) progress.forgotten = true;
                }
                if (refusal && !lostThere()) _sayRefused(ticket.number, *refusal);
            }
        } else if (completion) {
            _log.warning(QStringLiteral("Completion of %1 waits: the cached ticket is not completed").arg(u));
            stays = true;
        }

        if (lostThere()) {
            // From now on it goes as a ticket made here, from its cached copy.
            _log.warning(QStringLiteral("Ticket %1 is not on the back office any more; it goes as a ticket made here").arg(u));
            Progress fresh;
            fresh.forgotten = true;
            fresh.attempts = progress.attempts - 1;
            progress = fresh;
            storeProgress();
            _notWrittenOff.remove(u);
            if (!_forgottenThere(u)) co_return false;  // not kept: found again next run
            auto again = _replayTicket(ticket, nullptr);
            co_return co_await std::move(again);
        }

        // Nothing recorded for the ticket is dropped: what was written meanwhile keeps it pending.
        if (delivered && !stays) {
            const std::optional<TicketModel> now = _local.getTicketById(u);
            if (!now || *now != ticket) {
                _log.warning(QStringLiteral("Ticket %1 changed during the replay; it stays for the next run").arg(u));
                stays = true;
            } else if ((!created && _queue.operations(u).size() > _notWrittenOff.value(u)) || _local.getOfflineCompletionData(u) ||
                       _local.getOfflineCompletionData(_pendingCancelKey(u)) || _local.getPendingRunnerData(u)) {
                _log.warning(QStringLiteral("Ticket %1 got new work during the replay; it stays for the next run").arg(u));
                stays = true;
            }
        }

        if (!delivered || stays) {
            saveProgress();
            _log.warning(QStringLiteral("Ticket %1 stays in sync queue after attempt %2").arg(u).arg(progress.attempts));
            if (progress.attempts >= 5)
                _log.error(QStringLiteral("Ticket %1 has not synced after %2 attempts — needs a human: the sale is closed "
                                          "on the POS but not on the server")
                               .arg(u)
                               .arg(progress.attempts));
            co_return false;
        }

        // The cached copy is written only when it changed; its records leave in one write.
        if (created) {
            _local.finishCreatedSync(u, keep, forgotten ? _queue.writeOff(u, foldedOps) : boxstore::BoxBatch{});
            _log.info(QStringLiteral("Replaced offline ticket %1 with synced ticket %2").arg(u, keep.uuid));
        } else {
            if (keep != ticket) _local.saveTicket(keep);
            _local.finishSync(u, false, _queue.writeOff(u, _notWrittenOff.value(u)));
            _log.info(QStringLiteral("Updated local ticket %1 with synced data").arg(keep.uuid));
        }
        _notWrittenOff.remove(u);
        _tellDelivered(u, keep);
        if (refusedCancel) {
            _log.warning(QStringLiteral("Ticket %1 left the sync queue with its cancel refused").arg(u));
            co_return false;
        }
        _log.info(QStringLiteral("Successfully synced ticket ") + u + (created ? QStringLiteral(" -> ") + keep.uuid : QString()));
        co_return true;
    } catch (...) {
        failed = std::current_exception();
    }
    const OperationError e = classify(failed);
    if (e.kind == OperationError::Kind::Server)
        _log.error(QStringLiteral("Failed to sync ticket %1 - %2").arg(u, e.message));
    else
        _log.error(QStringLiteral("Unexpected error syncing ticket %1 - %2").arg(u, e.text));
    saveProgress();
    co_return false;
}

QCoro::Task<Result<int>> TicketRepositoryImpl::_replayRun() {
    if (!_network.isOnline()) {
        _log.warning(QStringLiteral("No internet connection - sync skipped"));
        co_return std::unexpected(NetworkFailure(QStringLiteral("No internet connection")));
    }
    std::exception_ptr failed;
    // Reads of the back office's copies: the current ticket's, and the next one's (at
    // `nextCopyAt` of the tickets replayed).
    std::optional<QCoro::Task<TicketModel>> copy;
    std::optional<QCoro::Task<TicketModel>> nextCopy;
    qsizetype nextCopyAt = -1;
    try {
        auto ownerTask = _currentOwnerRecord();
        const QJsonObject current = co_await std::move(ownerTask);
        const QJsonValue institution = current.value(QStringLiteral("institution"));
        if (!institution.isString() || institution.toString().isEmpty() ||
            !current.value(QStringLiteral("cashRegisterId")).isDouble()) {
            _log.warning(QStringLiteral("No institution or cash register on this till - sync not started"));
            co_return std::unexpected(ServerFailure(QStringLiteral("No institution or cash register to sync for")));
        }
        const QJsonObject owner = digestOwner(current);
        _notOurs.clear();
        _fieldsInTicketTurn = 0;
        const QList<TicketModel> pending = _local.getPendingSyncTickets();
        QStringList held;
        if (pending.isEmpty()) {
            _held = held;
            auto fields = _syncPendingFieldUpdates();
            const int count = co_await std::move(fields);
            co_return count;
        }
        _log.info(QStringLiteral("Found %1 pending tickets to sync").arg(pending.size()));
        int synced = 0;
        int foreign = 0;
        QList<TicketModel> ours;
        for (const TicketModel& ticket : pending) {
            const std::optional<QJsonObject> stored = _local.getTicketOwner(ticket.uuid);
            if (!stored) {
                _log.warning(QStringLiteral("чек %1 без записи владельца, досылка удержана").arg(ticket.uuid));
                held << ticket.uuid;
                _notOurs.insert(ticket.uuid);
                continue;
            }
            if (_foreign(stored, owner)) {
                _log.warning(QStringLiteral("чек %1 заведён другой сменой (касса %2), эта смена его не досылает")
                                 .arg(ticket.uuid, json::textForm(stored->value(QStringLiteral("cashRegisterId")))));
                ++foreign;
                _notOurs.insert(ticket.uuid);
                continue;
            }
            ours << ticket;
        }
        // The back office's copy of the next ticket whose queued edits wait for it is read
        // while the ticket before is sent: the edits of one ticket never change another's copy,
        // and a ticket with queued edits takes none straight from the till meanwhile.
        for (qsizetype k = 0; k < ours.size(); ++k) {
            if (nextCopyAt == k) {
                copy = std::move(nextCopy);
                nextCopy.reset();
                nextCopyAt = -1;
            } else if (_readsBackofficeCopy(ours.at(k).uuid)) {
                copy = _remote.getTicketById(ours.at(k).uuid);
            }
            for (qsizetype j = k + 1; nextCopyAt < 0 && j < ours.size(); ++j) {
                if (!_readsBackofficeCopy(ours.at(j).uuid)) continue;
                nextCopy = _remote.getTicketById(ours.at(j).uuid);
                nextCopyAt = j;
            }
            auto one = _replayTicket(ours.at(k), copy ? &*copy : nullptr);
            if (co_await std::move(one)) ++synced;
            if (copy) {
                auto done = setAside(std::move(*copy));
                co_await std::move(done);
                copy.reset();
            }
        }
        _held = held;
        _log.info(QStringLiteral("Synced %1/%2 tickets").arg(synced).arg(pending.size()));
        if (foreign > 0)
            _log.warning(QStringLiteral("%1 записей заведены другой сменой и ждут её; эта смена их не отправляет").arg(foreign));
        auto fields = _syncPendingFieldUpdates(_notOurs);
        const int count = co_await std::move(fields);
        const int total = synced + count + _fieldsInTicketTurn;
        co_return total;
    } catch (...) {
        failed = std::current_exception();
    }
    if (copy) {
        auto done = setAside(std::move(*copy));
        co_await std::move(done);
    }
    if (nextCopy) {
        auto done = setAside(std::move(*nextCopy));
        co_await std::move(done);
    }
    const OperationError e = classify(failed);
    if (e.kind == OperationError::Kind::Cache) {
        _log.error(QStringLiteral("Cache error during sync - ") + e.message);
        co_return std::unexpected(CacheFailure(e.message));
    }
    _log.error(QStringLiteral("Unexpected error during sync - ") + e.text);
    co_return std::unexpected(ServerFailure(QStringLiteral("Failed to sync tickets")));
}

state::Subscription TicketRepositoryImpl::onTicketDelivered(DeliveredListener listener) {
    const int id = _delivered->nextId++;
    _delivered->entries.emplace(id, std::move(listener));
    std::weak_ptr<DeliveredListeners> weak = _delivered;
    return state::Subscription([weak, id] {
        if (const auto listeners = weak.lock()) listeners->entries.erase(id);
    });
}

void TicketRepositoryImpl::_tellDelivered(const QString& localUuid, const TicketModel& delivered) {
    // A copy: a listener may subscribe or cancel while being told.
    const auto entries = _delivered->entries;
    for (const auto& [id, listener] : entries) {
        if (!_delivered->entries.contains(id)) continue;
        try {
            listener(localUuid, delivered);
        } catch (...) {
            _log.error(QStringLiteral("A listener of delivered tickets failed - ") + describeError(std::current_exception()));
        }
    }
}

QCoro::Task<Result<int>> TicketRepositoryImpl::syncPendingTickets() {
    if (const std::shared_ptr<ReplayRun> running = currentRun()) {
        _log.warning(QStringLiteral("Sync already in progress - waiting for its outcome"));
        RunWait wait(running);
        co_await wait.until();
        const Result<int> outcome = running->outcome;
        co_return outcome;
    }
    const auto run = std::make_shared<ReplayRun>();
    currentRun() = run;
    RunEnd end(run);
    auto task = _replayRun();
    const Result<int> outcome = co_await std::move(task);
    run->outcome = outcome;
    co_return outcome;
}

}  // namespace quenla
