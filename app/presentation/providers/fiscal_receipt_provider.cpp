/*
 * Turns a ticket id into fiscal data held in the state, either by waiting for a push event or by
 * asking the back office repeatedly. With a connected channel the handlers come first, then one
 * fetch after the fiscal event or a short poll after a timeout; otherwise polling starts at once.
 * The handlers and the waiting coroutine meet in a shared Wait, whose latch carries the result.
 * Every successful path ends in the same fetch, which alone writes the receipt fields. Handlers
 * and resumed fetches lock a weak life token before they touch the holder.
 */
#include "presentation/providers/fiscal_receipt_provider.h"

#include "core/errors/exceptions.h"
#include "core/utils/clock.h"
#include "data/models/json_fields.h"
#include "services/printing/print_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenla {

// Shared by both handlers and the waiting coroutine, so it lasts until the last of them lets go.
struct FiscalReceiptNotifier::Wait {
    QString ticketUuid;
    // Settled true by the fiscal event, false by the failure event.
    Latch outcome;
};

namespace {

// A text member, none when absent or null; another kind throws FormatException.
std::optional<QString> textOf(const QJsonObject& payload, const QString& key) {
    const QJsonValue value = payload.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) throw FormatException(QStringLiteral("\"%1\" is not a text").arg(key));
    return json::text(value, key);
}

// The first key holding a text wins: a null ticketUuid falls through to ticket_uuid, then to uuid.
// A member of another kind throws instead of falling through.
std::optional<QString> ticketIdOf(const QJsonValue& payload) {
    if (!payload.isObject()) return std::nullopt;
    const QJsonObject map = payload.toObject();
    for (const QString& key : {QStringLiteral("ticketUuid"), QStringLiteral("ticket_uuid"), QStringLiteral("uuid")})
        if (auto id = textOf(map, key)) return id;
    return std::nullopt;
}

qint64 wholeSeconds(std::chrono::milliseconds span) {
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

}  // namespace

// Both arguments are kept as references and must outlive the holder.
FiscalReceiptNotifier::FiscalReceiptNotifier(TicketRemoteDataSource& tickets, WebSocketService& webSocket)
    : state::StateNotifier<FiscalReceiptState>(FiscalReceiptState{}), _tickets(tickets), _webSocket(webSocket) {}

QCoro::Task<bool> FiscalReceiptNotifier::waitForFiscalizationAndFetch(QString ticketUuid, std::chrono::milliseconds timeout) {
    try {
        // A fresh state wipes the previous ticket's data and error before the new wait.
        FiscalReceiptState fresh;
        fresh.ticketUuid = ticketUuid;
        setState(std::move(fresh));
        // The channel is checked only here; an event missed because it drops later is covered by
        // the poll that follows the timeout.
        const bool connected = _webSocket.isConnected();
        _log.info(QStringLiteral("WebSocket connected: %1").arg(connected ? "true" : "false"));
        if (!connected) {
            _log.warning(QStringLiteral("Push channel not connected, polling for fiscal data"));
            const bool polled = co_await pollForFiscalData(ticketUuid, timeout);
            co_return polled;
        }
        const bool waited = co_await waitForEvent(ticketUuid, timeout);
        co_return waited;
    } catch (const std::exception& error) {
        // Only reached if the holder itself fails; the wait still answers.
        _log.error(QStringLiteral("Fiscal wait failed - ") + errorText(error));
        co_return false;
    }
}

QCoro::Task<bool> FiscalReceiptNotifier::waitForEvent(QString ticketUuid, std::chrono::milliseconds timeout) {
    _log.info(QStringLiteral("Waiting for fiscalization event for ticket %1 (timeout: %2s)")
                  .arg(ticketUuid)
                  .arg(wholeSeconds(timeout)));
    auto wait = std::make_shared<Wait>();
    wait->ticketUuid = ticketUuid;
    // The handlers capture a plain this, so they lock this token first and do nothing when the
    // holder is gone.
    const std::weak_ptr<int> life = _life;
    _webSocket.onTicketFiscalized([this, life, wait](const QJsonValue& payload) {
        if (life.lock()) onFiscalized(wait, payload);
    });
    _webSocket.onTicketFiscalizationFailed([this, life, wait](const QJsonValue& payload) {
        if (life.lock()) onFiscalizationFailed(wait, payload);
    });

    // Three results: empty when the time runs out, true after the fiscal event, false after the
    // failure event. Only the empty one leads to the 10 s poll.
    const std::optional<bool> outcome = co_await wait->outcome.wait(static_cast<int>(timeout.count()));
    if (!life.lock()) co_return false;
    // After a timeout the handlers are still installed; removing them keeps a late failure event
    // from writing an error over the poll's result.
    removeHandlers();
    if (!outcome) {
        const bool polled = co_await pollForFiscalData(ticketUuid, kPollAfterTimeout);
        co_return polled;
    }
    if (!*outcome) co_return false;
    // No polling after the event: a failed fetch ends the wait.
    const bool fetched = co_await fetchFiscalData(ticketUuid);
    co_return fetched;
}

void FiscalReceiptNotifier::onFiscalized(const std::shared_ptr<Wait>& wait, const QJsonValue& payload) {
    try {
        _log.info(QStringLiteral("ticketFiscalized event: ") + json::textForm(payload));
        // Events of other tickets, and those without an id, compare unequal and leave the wait
        // running.
        if (ticketIdOf(payload) != wait->ticketUuid) return;
        _log.info(QStringLiteral("Fiscalization completed for ticket ") + wait->ticketUuid);
        removeHandlers();
        wait->outcome.settle(true);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Error processing fiscalization event: ") + errorText(error));
    }
}

void FiscalReceiptNotifier::onFiscalizationFailed(const std::shared_ptr<Wait>& wait, const QJsonValue& payload) {
    try {
        // Once the wait is settled, a late failure must not put an error over the fetched data.
        if (wait->outcome.isSettled()) return;
        const std::optional<QString> ticketId = ticketIdOf(payload);
        std::optional<QString> error;
        std::optional<QString> code;
        if (payload.isObject()) {
            // An error or code that is not text throws here, so the event is only logged and the
            // wait goes on.
            error = textOf(payload.toObject(), QStringLiteral("error"));
            code = textOf(payload.toObject(), QStringLiteral("errorCode"));
        }
        if (ticketId != wait->ticketUuid) return;
        const QString text = error.value_or(QStringLiteral("Fiscalization failed"));
        _log.warning(QStringLiteral("Fiscalization FAILED for ticket %1: %2 (code: %3)")
                         .arg(wait->ticketUuid, text, code.value_or(QStringLiteral("none"))));
        removeHandlers();
        // Stored before the latch settles, so the resumed caller finds the reason. The text "No
        // shift" with code "E12" becomes "No shift (Code: E12)".
        setState(state().withError(false, code ? text + QStringLiteral(" (Code: ") + *code + u')' : text));
        wait->outcome.settle(false);
    } catch (const std::exception& error) {
        _log.warning(QStringLiteral("Error processing fiscalization failed event: ") + errorText(error));
    }
}

void FiscalReceiptNotifier::removeHandlers() {
    // Every handler of the two events: only this holder listens to them.
    _webSocket.offTicketFiscalized();
    _webSocket.offTicketFiscalizationFailed();
}

QCoro::Task<bool> FiscalReceiptNotifier::pollForFiscalData(QString ticketUuid, std::chrono::milliseconds span) {
    const std::weak_ptr<int> life = _life;
    const QDateTime start = appClock().now();
    const auto elapsedMs = [start] { return start.msecsTo(appClock().now()); };
    _log.info(QStringLiteral("Starting polling for fiscal data (timeout: %1s)").arg(wholeSeconds(span)));
    int attempts = 0;
    // The span is tested before each attempt, so a zero span makes none, and an attempt already
    // running is not cut short. With instant answers and 1 s pauses, 10 s allow about ten
    // attempts, at 0 to 9 s.
    while (elapsedMs() < span.count()) {
        ++attempts;
        const bool fetched = co_await fetchFiscalData(ticketUuid);
        if (!life.lock()) co_return false;
        if (fetched) {
            _log.info(QStringLiteral("Fiscal data available after %1 attempts (%2s)").arg(attempts).arg(elapsedMs() / 1000));
            co_return true;
        }
        co_await pauseFor(static_cast<int>(kPollInterval.count()));
        if (!life.lock()) co_return false;
    }
    _log.warning(QStringLiteral("Polling timeout after %1 attempts (%2s)").arg(attempts).arg(elapsedMs() / 1000));
    // Replaces the error left by the last attempt, so the caller sees that the time ran out.
    setState(state().withError(false, QStringLiteral("Fiscal data not available within %1 seconds").arg(wholeSeconds(span))));
    co_return false;
}

// Makes one request for the ticket's receipt. A failed request or an unready answer leaves its
// reason in the error, and the poll treats both as a cause to try again.
QCoro::Task<bool> FiscalReceiptNotifier::fetchFiscalData(QString ticketUuid) {
    const std::weak_ptr<int> life = _life;
    FiscalReceiptResponse answer;
    try {
        QString fsType = QStringLiteral("real");
        answer = co_await _tickets.createFiscalReceipt(std::move(fsType), ticketUuid);
    } catch (const std::exception& error) {
        if (!life.lock()) co_return false;
        _log.warning(QStringLiteral("Error fetching fiscal data - ") + errorText(error));
        setState(state().withError(false, errorText(error)));
        co_return false;
    }
    if (!life.lock()) co_return false;
    // Success without a non-empty URL still counts as not ready.
    if (!answer.success || !answer.fiscalUrl || answer.fiscalUrl->isEmpty()) {
        _log.debug(QStringLiteral("Fiscal data not yet available for ticket ") + ticketUuid);
        setState(state().withError(false, QStringLiteral("Fiscal data not yet available")));
        co_return false;
    }
    // Starts from the current state and clears the error that earlier attempts left, then
    // publishes all the fields in one step.
    FiscalReceiptState next = state();
    next.isSuccess = true;
    next.receiptNumber = answer.receiptNumber;
    next.fiscalNumber = answer.fiscalNumber;
    next.fiscalUrl = answer.fiscalUrl;
    next.taxGroups = answer.taxGroups;
    next.ticketUuid = ticketUuid;
    next.error.reset();
    _log.info(QStringLiteral("Fiscal data received - URL: %1, fiscal number: %2")
                  .arg(*answer.fiscalUrl, answer.fiscalNumber.value_or(QString())));
    setState(std::move(next));
    co_return true;
}

// This provider and the next hand out the service locator's own objects; the notifier below is
// built from them.
const state::Provider<TicketRemoteDataSource> ticketDataSourceProvider{
    QStringLiteral("ticketDataSourceProvider"),
    [](state::ProviderContainer&) { return detail::borrowed(serviceLocator().get<TicketRemoteDataSource>()); }};
const state::Provider<WebSocketService> webSocketServiceProvider{
    QStringLiteral("webSocketServiceProvider"),
    [](state::ProviderContainer&) { return detail::borrowed(serviceLocator().get<WebSocketService>()); }};
const state::Provider<FiscalReceiptNotifier> fiscalReceiptProvider{
    QStringLiteral("fiscalReceiptProvider"), [](state::ProviderContainer& container) {
        return std::make_shared<FiscalReceiptNotifier>(container.read(ticketDataSourceProvider),
                                                       container.read(webSocketServiceProvider));
    }};

}  // namespace quenla
