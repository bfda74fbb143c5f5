#pragma once

#include "core/utils/logger.h"
#include "data/datasources/remote/ticket_remote_data_source.h"
#include "domain/fiscal/fiscal_receipt_state.h"
#include "presentation/providers/session_provider.h"
#include "services/websocket/websocket_service.h"

#include <QCoroTask>
#include "state/provider.h"
#include "state/state_notifier.h"

#include <chrono>
#include <memory>

namespace quenla {

// Waits for the back office to fiscalise a ticket and fetches its fiscal data into the state.
// One wait at a time: ending a wait removes every handler of the two fiscal events.
class FiscalReceiptNotifier : public state::StateNotifier<FiscalReceiptState> {
public:
    // After the event is missed, polling goes on for this span.
    static constexpr std::chrono::milliseconds kPollAfterTimeout{10'000};
    static constexpr std::chrono::milliseconds kPollInterval{1'000};

    FiscalReceiptNotifier(TicketRemoteDataSource& tickets, WebSocketService& webSocket);

    // True when the ticket's fiscal data are in the state; the reason of a false is in `error`.
    // The fiscal event is awaited for `timeout`, then the data are polled for 10 s more;
    // without a connected push channel they are polled for `timeout` alone. Never throws.
    [[nodiscard]] QCoro::Task<bool> waitForFiscalizationAndFetch(QString ticketUuid, std::chrono::milliseconds timeout);

private:
    struct Wait;
    QCoro::Task<bool> waitForEvent(QString ticketUuid, std::chrono::milliseconds timeout);
    QCoro::Task<bool> pollForFiscalData(QString ticketUuid, std::chrono::milliseconds span);
    QCoro::Task<bool> fetchFiscalData(QString ticketUuid);
    void onFiscalized(const std::shared_ptr<Wait>& wait, const QJsonValue& payload);
    void onFiscalizationFailed(const std::shared_ptr<Wait>& wait, const QJsonValue& payload);
    void removeHandlers();

    TicketRemoteDataSource& _tickets;
    WebSocketService& _webSocket;
    Logger _log{QStringLiteral("FiscalReceiptNotifier")};
    // Handlers and resumed waits do nothing once the holder is gone.
    std::shared_ptr<int> _life = std::make_shared<int>(0);
};

// The service locator's ticket REST client.
extern const state::Provider<TicketRemoteDataSource> ticketDataSourceProvider;

// The service locator's push channel, the one the session holder connects.
extern const state::Provider<WebSocketService> webSocketServiceProvider;

extern const state::Provider<FiscalReceiptNotifier> fiscalReceiptProvider;

}  // namespace quenla
